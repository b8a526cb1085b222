// The workspace as the window opens it: the sidebar on the left at its own width and the default
// tabs on the right with the first exposure panel in front; and one area maximized over the
// window, its header showing the restore icon and no splitter handle left beside it.
#include <QMainWindow>
#include <QTest>

#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockSplitter.h>
#include <DockWidget.h>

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
