// The workspace as the window opens it: the sidebar on the left at its own width and the default
// tabs on the right with the first exposure panel in front; one area maximized over the window,
// its header showing the restore icon and no splitter handle left beside it; and three spawned
// floating windows stepped down and right from the window's centre (the shot is taken from the
// screen, so windows of their own show in it).
#include <cstdlib>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QTest>

#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockSplitter.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>

#include "config/config_manager.h"
#include "gui/panels/base_panel.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

// A main window that is its own workspace host and owns its workspace.
class WorkspaceWindow final : public QMainWindow, public WorkspaceHost {
public:
    WorkspaceWindow() {
        // Every open-slot list falls back to the default set.
        for (const auto& k : config::UI_STATE().keys()) config::UI_STATE().erase(k);
        resize(1920, 1080);
        ws = std::make_unique<Workspace>(*this);
        ws->create_panels(nullptr);
        show();
        if (!QTest::qWaitForWindowExposed(this)) std::fprintf(stderr, "workspace scene was not exposed\n");
        settle();
    }
    ~WorkspaceWindow() override { ws.reset(); }
    QMainWindow* main_window() override { return this; }
    bool has_last_snapshot() const override { return false; }
    void update_chart_display() override {}
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    std::unique_ptr<Workspace> ws;
};

}  // namespace
}  // namespace pelko::screenshots

PELKO_SCREENSHOT_SCENE(workspace_first_run) {
    using namespace pelko;
    using namespace pelko::screenshots;
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> { return std::make_unique<WorkspaceWindow>(); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext&) {
        auto& w = static_cast<WorkspaceWindow&>(window);
        ads::CDockWidget* sidebar = w.ws->dock("metrics");
        ads::CDockWidget* front = w.ws->dock("exposure_1");
        p.expect_true("the sidebar and the first exposure panel exist", sidebar && front);
        if (!sidebar || !front) return;
        const QPoint s = sidebar->dockAreaWidget()->mapTo(&window, QPoint(0, 0));
        const QPoint f = front->dockAreaWidget()->mapTo(&window, QPoint(0, 0));
        p.expect_true("the sidebar left of the tabs", s.x() < f.x());
        p.expect_true("ten tabs on the right", front->dockAreaWidget()->dockWidgetsCount() == 10,
                      std::to_string(front->dockAreaWidget()->dockWidgetsCount()));
        p.expect_true("exposure_1 in front", front->isCurrentTab());
    };
}

PELKO_SCREENSHOT_SCENE(workspace_maximized) {
    using namespace pelko;
    using namespace pelko::screenshots;
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto w = std::make_unique<WorkspaceWindow>();
        detail::WorkspaceProbe::toggle_maximize(*w->ws, w->ws->dock("exposure_1"));
        WorkspaceWindow::settle();
        return w;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext&) {
        auto& w = static_cast<WorkspaceWindow&>(window);
        ads::CDockManager* m = w.ws->manager();
        p.expect_true("one area shows", m->visibleDockAreaCount() == 1);
        ads::CDockAreaWidget* area = w.ws->dock("exposure_1")->dockAreaWidget();
        p.expect_true("the area fills the manager's width", area->width() >= m->width() - 8,
                      std::to_string(area->width()) + " of " + std::to_string(m->width()));
        bool stray = false;
        for (auto* s : m->findChildren<ads::CDockSplitter*>())
            stray = stray || (s->isVisibleTo(m) && !s->hasVisibleContent());
        p.expect_true("no emptied splitter shows", !stray);
    };
}

PELKO_SCREENSHOT_SCENE(workspace_cascade) {
    using namespace pelko;
    using namespace pelko::screenshots;
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto w = std::make_unique<WorkspaceWindow>();
        w->ws->restore_state();
        w->ws->spawn_family_instance("exposure", "gex");
        w->ws->spawn_singleton_instance("atm_straddle");
        w->ws->spawn_singleton_instance("daily_vrp");
        WorkspaceWindow::settle();
        return w;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext&) {
        auto& w = static_cast<WorkspaceWindow&>(window);
        std::vector<QRect> frames;
        for (const char* id : {"exposure_3", "atm_straddle#2", "daily_vrp#2"}) {
            ads::CDockWidget* d = w.ws->dock(id);
            ads::CFloatingDockContainer* fw = d && d->dockContainer() ? d->dockContainer()->floatingWidget() : nullptr;
            p.expect_true(std::string(id) + " floats in a window of its own", fw && fw->isVisible());
            if (fw) frames.push_back(fw->frameGeometry());
        }
        if (frames.size() != 3) return;
        const QPoint centre = window.frameGeometry().center();
        const QPoint first = frames[0].center();
        p.expect_true("the first window centred on the main window",
                      std::abs(first.x() - centre.x()) <= 1 && std::abs(first.y() - centre.y()) <= 1,
                      std::to_string(first.x()) + "," + std::to_string(first.y()));
        for (std::size_t i = 1; i < frames.size(); ++i) {
            // Windows of different sizes step their centres, not their corners (within the pixel
            // a half size rounds away).
            const QPoint off = frames[i].center() - frames[0].center();
            const int want = SPAWN_STAGGER * static_cast<int>(i);
            p.expect_true("window " + std::to_string(i + 1) + " stepped down and right",
                          std::abs(off.x() - want) <= 1 && std::abs(off.y() - want) <= 1,
                          std::to_string(off.x()) + "," + std::to_string(off.y()));
        }
    };
}
