// Panels in a real dock host: a tabbed group whose card opens its bottom border over the selected
// tab, a lone docked panel, and a panel in a floating window. Each area's title bar holds the
// header of its current panel; a group's tab strip hangs under the card and a lone panel shows
// none. The docking chrome that does this in the window is not part of these scenes: they dress
// the framework's own title bars and tab strips the same way, through its public interface.
#include <QBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <DockAreaTabBar.h>
#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockContainerWidget.h>
#include <DockManager.h>
#include <DockSplitter.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>
#include <FloatingDockContainer.h>

#include "gui/theme/docking_style.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

class DockScenePanel final : public BasePanel {
    Q_OBJECT

public:
    explicit DockScenePanel(const PanelClass& cls) : BasePanel(cls) {}
    void update_data(const ChartParamsPtr&, const PanelView&) override {}

protected:
    void _init_ui() override {
        auto* label = new QLabel(QString::fromStdString(PANEL_TITLE));
        label->setProperty("role", "legend-label");
        main_layout()->addWidget(label);
        main_layout()->addStretch();
    }
};

ads::CDockWidget* dock_for(const PanelClass& cls) {
    auto panel = BasePanel::create<DockScenePanel>(cls);
    panel->setObjectName(QString::fromStdString("scene_panel_" + cls.PANEL_ID));
    auto* dock = new ads::CDockWidget(QString::fromStdString(panel->DOCK_TAB_TITLE.value_or(panel->PANEL_TITLE)));
    dock->setObjectName(QString::fromStdString("dock_" + cls.PANEL_ID));
    dock->setWidget(panel.release(), ads::CDockWidget::ForceNoScrollArea);
    dock->setFeature(ads::CDockWidget::DockWidgetClosable, false);  // the header has the close button
    return dock;
}

BasePanel* panel_of(ads::CDockWidget* dock) { return dock ? qobject_cast<BasePanel*>(dock->widget()) : nullptr; }

// The current panel's header in the title bar, the framework's buttons hidden, the tab strip
// under the card for a group and gone for a lone panel.
void dress_area(ads::CDockAreaWidget* area, bool docked) {
    ads::CDockAreaTitleBar* bar = area->titleBar();
    bar->setFixedHeight(PANEL_HEADER_HEIGHT);
    for (auto which : {ads::TitleBarButtonTabsMenu, ads::TitleBarButtonUndock, ads::TitleBarButtonClose}) {
        if (QAbstractButton* b = bar->button(which)) b->hide();
    }
    BasePanel* current = panel_of(area->currentDockWidget());
    // First in the title bar's row, taking its free width.
    auto* row = qobject_cast<QBoxLayout*>(bar->layout());
    if (current && row) row->insertWidget(0, current->create_panel_header(), 1);
    const bool grouped = area->dockWidgetsCount() > 1;
    ads::CDockAreaTabBar* tabs = bar->tabBar();
    if (grouped) {
        if (auto* box = qobject_cast<QBoxLayout*>(area->layout())) box->addWidget(tabs);
        tabs->setFixedHeight(TAB_STRIP_HEIGHT);
    } else {
        tabs->hide();
    }
    for (int i = 0; i < area->dockWidgetsCount(); ++i) {
        if (BasePanel* p = panel_of(area->dockWidget(i))) p->set_tabified(grouped);
    }
    if (current) current->set_header_docked(docked);
}

// Hands the group's current panel the span of its selected tab, in the panel's coordinates.
void hand_tab_gap(ads::CDockAreaWidget* area) {
    BasePanel* panel = panel_of(area->currentDockWidget());
    ads::CDockWidgetTab* tab = area->currentDockWidget()->tabWidget();
    if (!panel || !tab) return;
    const double x1 = tab->mapToGlobal(QPoint(0, 0)).x() - panel->mapToGlobal(QPoint(0, 0)).x();
    const double x2 = x1 + tab->width();
    panel->set_tab_gap(TabGapSpan{x1, x2, x1 <= 0.0, x2 >= panel->width()});
}

}  // namespace
}  // namespace pelko::screenshots

PELKO_SCREENSHOT_SCENE(panels_docked) {
    using namespace pelko;
    using namespace pelko::screenshots;
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto main = std::make_unique<QMainWindow>();
        auto* manager = new ads::CDockManager(main.get());
        manager->setObjectName("docked_scene_manager");
        manager->setStyleSheet("");  // the application sheet decides
        const PanelClass gex{.PANEL_ID = "gex_chart", .PANEL_TITLE = "GEX", .USES_FUTURES_SCALE = true,
                             .HAS_SETTINGS_COG = true};
        const PanelClass heat{.PANEL_ID = "heatmap", .PANEL_TITLE = "Heatmap", .HAS_SETTINGS_COG = true};
        const PanelClass vrp{.PANEL_ID = "daily_vrp", .PANEL_TITLE = "Daily VRP", .PANEL_CATEGORY = PanelCategory::BigPicture};
        ads::CDockWidget* gex_dock = dock_for(gex);
        ads::CDockAreaWidget* group = manager->addDockWidget(ads::LeftDockWidgetArea, gex_dock);
        manager->addDockWidget(ads::CenterDockWidgetArea, dock_for(heat), group);
        group->setCurrentDockWidget(gex_dock);
        ads::CDockAreaWidget* lone = manager->addDockWidget(ads::RightDockWidgetArea, dock_for(vrp));
        dress_area(group, true);
        dress_area(lone, true);
        std::vector<QPointer<QSplitter>> splitters;
        for (auto* s : manager->findChildren<ads::CDockSplitter*>()) splitters.emplace_back(s);
        dress_handles(splitters);
        main->resize(820, 380);
        // The tab's place is known once the window is laid out.
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) std::fprintf(stderr, "docked scene was not exposed\n");
        hand_tab_gap(group);
        return main;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto* grouped = window.findChild<BasePanel*>("scene_panel_gex_chart");
        auto* lone = window.findChild<BasePanel*>("scene_panel_daily_vrp");
        if (!grouped || !lone || !detail::BasePanelProbe::tab_gap_span(*grouped)) {
            p.expect_pixel("panels and tab gap", nullptr, {}, "");
            return;
        }
        const int h = grouped->height();
        const TabGapSpan gap = *detail::BasePanelProbe::tab_gap_span(*grouped);
        const int mid = static_cast<int>((gap.x1 + gap.x2) / 2);
        p.expect_pixel("grouped card body", grouped, {grouped->width() / 2, h / 2}, ctx.token("bg_main"));
        p.expect_pixel("bottom border open over the selected tab", grouped, {mid, h - 1}, ctx.token("bg_main"));
        p.expect_pixel("bottom border closed past the tab", grouped, {static_cast<int>(gap.x2) + 12, h - 1},
                       ctx.token("ui_panel_border"));
        p.expect_pixel("grouped side border", grouped, {0, h / 2}, ctx.token("ui_panel_border"));
        p.expect_pixel("lone big-picture border", lone, {0, lone->height() / 2}, ctx.token("text_secondary"));
        p.expect_pixel("lone card closed at the bottom", lone, {lone->width() / 2, lone->height() - 1},
                       ctx.token("text_secondary"));
        if (auto* bar = detail::BasePanelProbe::header_bar(*grouped); bar && bar->isVisible()) {
            p.expect_pixel("header ground", bar, {bar->width() / 2, bar->height() - 2}, ctx.token("bg_overlay"));
            p.expect_pixel("docked header's top corner is rounded", bar, {0, 0}, ctx.token("bg_main"));
        } else {
            p.expect_pixel("grouped header", nullptr, {}, "");
        }
    };
}

PELKO_SCREENSHOT_SCENE(panel_floating) {
    using namespace pelko;
    using namespace pelko::screenshots;
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        // The dock host stays hidden; the scene's window is its floating container. Deleting the
        // container first takes it off the manager's list, then the host goes.
        // A lone panel in a floating window keeps its area's title bar (the header is the window's
        // only bar): the framework hides it unless told to always show tabs. The flag is the
        // process's; it is put back once the window is up.
        const bool always_show = ads::CDockManager::testConfigFlag(ads::CDockManager::AlwaysShowTabs);
        ads::CDockManager::setConfigFlag(ads::CDockManager::AlwaysShowTabs, true);
        auto* host = new QMainWindow();
        auto* manager = new ads::CDockManager(host);
        manager->setStyleSheet("");
        const PanelClass cls{.PANEL_ID = "atm_straddle", .PANEL_TITLE = "ATM Straddle", .HAS_SETTINGS_COG = true};
        ads::CFloatingDockContainer* floating = manager->addDockWidgetFloating(dock_for(cls));
        floating->setObjectName("floating_scene_window");
        QObject::connect(floating, &QObject::destroyed, host, &QObject::deleteLater);
        dress_area(floating->dockContainer()->dockArea(0), false);
        floating->resize(420, 300);
        floating->show();
        if (!QTest::qWaitForWindowExposed(floating)) std::fprintf(stderr, "floating scene was not exposed\n");
        ads::CDockManager::setConfigFlag(ads::CDockManager::AlwaysShowTabs, always_show);
        return std::unique_ptr<QWidget>(floating);
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto* panel = window.findChild<BasePanel*>("scene_panel_atm_straddle");
        auto* bar = panel ? detail::BasePanelProbe::header_bar(*panel) : nullptr;
        if (!panel || !bar || !bar->isVisible()) {
            p.expect_pixel("floating panel and a visible header", nullptr, {}, "");
            return;
        }
        const int h = panel->height();
        p.expect_pixel("floating card body", panel, {panel->width() / 2, h / 2}, ctx.token("bg_main"));
        p.expect_pixel("floating card's bottom corner is square", panel, {0, h - 1}, ctx.token("ui_panel_border"));
        p.expect_pixel("floating header's top corner is square", bar, {0, 0}, ctx.token("ui_panel_border"));
        p.expect_pixel("no tab strip under a lone panel: the card ends the window", panel, {panel->width() / 2, h - 1},
                       ctx.token("ui_panel_border"));
    };
}

#include "scene_panel_docking.moc"
