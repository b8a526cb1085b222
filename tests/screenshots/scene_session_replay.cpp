// The whole main window on the shipped sample day, as a user sees it after choosing the demo: the
// recorded day in the history view at 10 %, 50 % and 90 % of its timeline.
#include <memory>

#include "controllers/session_probe.h"
#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

void probe_replay(QWidget& host, Probes& p, const SceneContext&) {
    auto& w = *static_cast<WindowSceneHost&>(host).window;
    auto& slider = *MainWindowProbe::time_slider(w);
    p.expect_true("history view on the recorded day", !SessionProbe::is_live_mode(*w.session()));
    p.expect_true("the day's snapshots on the timeline", slider.slider && slider.slider->maximum() > 1000,
                  slider.slider ? std::to_string(slider.slider->maximum()) : "no slider");
    p.expect_true("a snapshot shown", MainWindowProbe::last_snapshot(w) != nullptr);
}

}  // namespace

PELKO_SCREENSHOT_SCENE(session_replay_open) {
    scene.build = [](const SceneContext&) { return std::make_unique<WindowSceneHost>(QSize(1600, 900), true, 0.1); };
    scene.probe = probe_replay;
}

PELKO_SCREENSHOT_SCENE(session_replay_midday) {
    scene.build = [](const SceneContext&) { return std::make_unique<WindowSceneHost>(QSize(1600, 900), true, 0.5); };
    scene.probe = probe_replay;
}

PELKO_SCREENSHOT_SCENE(session_replay_close) {
    scene.build = [](const SceneContext&) { return std::make_unique<WindowSceneHost>(QSize(1600, 900), true, 0.9); };
    scene.probe = probe_replay;
}

}  // namespace pelko::screenshots
