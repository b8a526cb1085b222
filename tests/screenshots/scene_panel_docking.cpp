// Panels in a real dock host dressed by the docking chrome: a tabbed group whose card opens its
// bottom border over the selected tab, a lone docked panel without a strip, and a panel in a
// frameless floating window whose header is its only bar.
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <DockAreaTabBar.h>
#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockContainerWidget.h>
#include <DockManager.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>
#include <FloatingDockContainer.h>

#include "gui/panels/base_panel.h"
#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/ui_constants.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_flags.h"
#include "gui/workspace/dock_widgets.h"
#include "screenshots/scene.h"
#include "screenshots/scene_docking_support.h"

// Shows panels inside real dock containers and samples single pixels of their borders, corners and
// grounds against theme tokens. Each scene's build creates the window, shows it, waits for
// exposure and settles the chrome before returning, because the probe derives its sample points
// from the live widget sizes. The probe shares no pointers with the build: it finds panels again
// by object name, so the panel ids and those names must stay in step. If a needed widget is
// missing, the probe records an expectation on a null widget and skips the points that depend on
// it.
PELKO_SCREENSHOT_SCENE(panels_docked) {
    using namespace pelko;
    using namespace pelko::screenshots;
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto main = std::make_unique<QMainWindow>();
        ads::CDockManager* manager = dressed_manager(main.get());
        manager->setObjectName("docked_scene_manager");
        const PanelClass gex{.PANEL_ID = "gex_chart", .PANEL_TITLE = "GEX", .USES_FUTURES_SCALE = true,
                             .HAS_SETTINGS_COG = true};
        const PanelClass heat{.PANEL_ID = "heatmap", .PANEL_TITLE = "Heatmap", .HAS_SETTINGS_COG = true};
        const PanelClass vrp{.PANEL_ID = "daily_vrp", .PANEL_TITLE = "Daily VRP",
                             .PANEL_CATEGORY = PanelCategory::BigPicture};
        ads::CDockWidget* gex_dock = scene_dock(manager, gex);
        ads::CDockAreaWidget* group = manager->addDockWidget(ads::LeftDockWidgetArea, gex_dock);
        // Passing the existing area with CenterDockWidgetArea stacks the heatmap as a second tab
        // in that group, where the VRP dock below gets an area of its own.
        manager->addDockWidget(ads::CenterDockWidgetArea, scene_dock(manager, heat), group);
        // The probe measures only the GEX panel of this group, so that tab must be the one in
        // front.
        group->setCurrentDockWidget(gex_dock);
        manager->addDockWidget(ads::RightDockWidgetArea, scene_dock(manager, vrp));
        main->resize(820, 380);
        main->show();
        // A timeout is only printed; the build carries on and still returns the window.
        if (!QTest::qWaitForWindowExposed(main.get())) std::fprintf(stderr, "docked scene was not exposed\n");
        settle_chrome(main.get());
        return main;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto* grouped = window.findChild<BasePanel*>("scene_panel_gex_chart");
        auto* lone = window.findChild<BasePanel*>("scene_panel_daily_vrp");
        // The null tests come first because the gap lookup dereferences the grouped panel.
        if (!grouped || !lone || !detail::BasePanelProbe::tab_gap_span(*grouped)) {
            p.expect_pixel("panels and tab gap", nullptr, {}, "");
            return;
        }
        const int h = grouped->height();
        const TabGapSpan gap = *detail::BasePanelProbe::tab_gap_span(*grouped);
        // Middle of the gap in the panel's own x coordinates, cut to a whole pixel: a gap from 10
        // to 91 gives 50.
        const int mid = static_cast<int>((gap.x1 + gap.x2) / 2);
        p.expect_pixel("grouped card body", grouped, {grouped->width() / 2, h / 2}, ctx.token("bg_main"));
        p.expect_pixel("bottom border open over the selected tab", grouped, {mid, h - 1}, ctx.token("bg_main"));
        // Twelve pixels beyond the gap's right end, so the panel must be wider than the gap's end
        // by more than that for the point to fall on its border.
        p.expect_pixel("bottom border closed past the tab", grouped, {static_cast<int>(gap.x2) + 12, h - 1},
                       ctx.token("ui_panel_border"));
        p.expect_pixel("grouped side border", grouped, {0, h / 2}, ctx.token("ui_panel_border"));
        // This point lies below the panel's own rectangle. Rows h to h + TAB_STRIP_HEIGHT - 1 are
        // the strip under it, so this is the strip's last row.
        p.expect_pixel("the selected tab's card closes under the strip", grouped,
                       {mid, h + TAB_STRIP_HEIGHT - 1}, ctx.token("ui_panel_border"));
        p.expect_pixel("the selected tab's side runs down from the card", grouped,
                       {static_cast<int>(gap.x1), h + TAB_STRIP_HEIGHT / 2}, ctx.token("ui_panel_border"));
        // A BigPicture panel takes its border from text_secondary, while the GEX panel above uses
        // ui_panel_border.
        p.expect_pixel("lone big-picture border", lone, {0, lone->height() / 2}, ctx.token("text_secondary"));
        p.expect_pixel("lone card closed at the bottom", lone, {lone->width() / 2, lone->height() - 1},
                       ctx.token("text_secondary"));
        // A hidden header is treated like a missing one and goes to the else branch.
        if (auto* bar = detail::BasePanelProbe::header_bar(*grouped); bar && bar->isVisible()) {
            p.expect_pixel("header ground", bar, {bar->width() / 2, bar->height() - 2}, ctx.token("bg_overlay"));
            // The page colour at the very corner means the header's ground and border do not reach
            // it; the floating scene expects the border colour at the same point.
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
        auto* host = new QMainWindow();
        ads::CDockManager* manager = dressed_manager(host);
        const PanelClass cls{.PANEL_ID = "atm_straddle", .PANEL_TITLE = "ATM Straddle", .HAS_SETTINGS_COG = true};
        ads::CFloatingDockContainer* floating = manager->addDockWidgetFloating(scene_dock(manager, cls));
        floating->setObjectName("floating_scene_window");
        // The returned pointer owns only the container, so the host's life is tied to it here. The
        // signal comes from the QObject destructor, after the container's own destructor has run,
        // and deleteLater then leaves the host to the event loop.
        QObject::connect(floating, &QObject::destroyed, host, &QObject::deleteLater);
        floating->resize(420, 300);
        floating->show();
        if (!QTest::qWaitForWindowExposed(floating)) std::fprintf(stderr, "floating scene was not exposed\n");
        settle_chrome(floating);
        return std::unique_ptr<QWidget>(floating);
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto* panel = window.findChild<BasePanel*>("scene_panel_atm_straddle");
        auto* bar = panel ? detail::BasePanelProbe::header_bar(*panel) : nullptr;
        // The points below assume a frameless window, so a missing flag ends the probe just as a
        // missing panel or header does.
        if (!panel || !bar || !bar->isVisible() || !window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
            p.expect_pixel("frameless floating panel and a visible header", nullptr, {}, "");
            return;
        }
        const int h = panel->height();
        // Sampled on the window, not the header, so anything placed above the header would show up
        // here.
        p.expect_pixel("the header is the window's first row", &window, QPoint(window.width() / 2, 0),
                       ctx.token("ui_panel_border"));
        p.expect_pixel("floating card body", panel, {panel->width() / 2, h / 2}, ctx.token("bg_main"));
        p.expect_pixel("floating card's bottom corner is square", panel, {0, h - 1}, ctx.token("ui_panel_border"));
        p.expect_pixel("floating header's top corner is square", bar, {0, 0}, ctx.token("ui_panel_border"));
        // The docked scene expects an open border at the middle of a grouped card's bottom; here
        // the same edge must be closed.
        p.expect_pixel("no tab strip under a lone panel: the card ends the window", panel, {panel->width() / 2, h - 1},
                       ctx.token("ui_panel_border"));
    };
}
