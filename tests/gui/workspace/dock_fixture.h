/*
 * Lets a test build a docked window in a few calls: construct DockHost, add panels with dock() or
 * group(), then call next_turn() or show() so the chrome's deferred passes run before anything is
 * checked. dock() only wraps a panel; group() or the test itself places it in an area.
 */
#pragma once
// A dock host for the chrome tests: a main window with its dock manager, the chrome attached, and
// small panels wrapped as the workspace wraps them.
#include <memory>
#include <string>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <DockAreaTabBar.h>
#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>

#include "gui/panels/base_panel.h"
#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/theme/theme_manager.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_flags.h"
#include "gui/workspace/dock_widgets.h"
#include "gui/workspace/workspace_probe.h"

namespace pelko::test {

class DockTestPanel final : public BasePanel {
    Q_OBJECT

public:
    explicit DockTestPanel(const PanelClass& cls) : BasePanel(cls) {}
    void update_data(const ChartParamsPtr&, const PanelView&) override {}
    int tabified_calls = 0;
    // Counts each call, even one that repeats the current state, and still lets the base class act
    // on it.
    void set_tabified(bool tabified) override {
        ++tabified_calls;
        BasePanel::set_tabified(tabified);
    }

protected:
    void _init_ui() override {}
};

// Runs what the chrome deferred to the next turn of the event loop.
inline void next_turn() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Deferred deletions are not delivered by the two calls above and must be asked for by type.
    // Coming last, they let pending passes run while the old objects still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class DockHost {
public:
    explicit DockHost(MaximizeHandler maximize = {}) {
        get_theme_manager().apply_theme("tallmere");
        // Must come before the manager is created, or attach_chrome() throws.
        configure_framework();
        main = std::make_unique<QMainWindow>();
        manager = new ads::CDockManager(main.get());
        // Attached before any panel is added, since areas that already exist are not dressed.
        chrome = attach_chrome(manager, std::move(maximize));
        main->resize(900, 500);
    }
    // The window owns the manager, and the manager the chrome, so both raw pointers die here.
    ~DockHost() { main.reset(); }

    ads::CDockWidget* dock(const std::string& id, const std::string& title = {},
                           PanelCategory category = PanelCategory::Intraday) {
        PanelClass cls{.PANEL_ID = id, .PANEL_TITLE = title.empty() ? id : title, .PANEL_CATEGORY = category};
        auto panel = BasePanel::create<DockTestPanel>(cls);
        return make_dock_widget(manager, panel.release(), id);
    }
    // A group of `n` panels in one area, left of the container.
    ads::CDockAreaWidget* group(int n, const std::string& prefix = "p") {
        ads::CDockAreaWidget* area = nullptr;
        for (int i = 0; i < n; ++i) {
            ads::CDockWidget* d = dock(prefix + std::to_string(i));
            // The first panel opens the area and the others join it as tabs; n = 0 returns null.
            area = i == 0 ? manager->addDockWidget(ads::LeftDockWidgetArea, d)
                          : manager->addDockWidget(ads::CenterDockWidgetArea, d, area);
        }
        return area;
    }
    void show() {
        main->show();
        (void)QTest::qWaitForWindowExposed(main.get());
        next_turn();
    }

    std::unique_ptr<QMainWindow> main;
    ads::CDockManager* manager = nullptr;
    WorkspaceChrome* chrome = nullptr;
};

// Null for an area that the chrome has not dressed.
inline AreaChrome* chrome_of(ads::CDockAreaWidget* area) {
    return area->findChild<AreaChrome*>(QString(), Qt::FindDirectChildrenOnly);
}
inline DockTestPanel* test_panel(ads::CDockWidget* dock) { return qobject_cast<DockTestPanel*>(panel_of(dock)); }

}  // namespace pelko::test
