// The whole main window on the shipped sample day at midday, at the sizes a trader meets: a large
// screen, a laptop's and the smallest the window lets itself be made. Every text of it is to be
// read whole, none cut and none drawn over another.
#include <memory>
#include <string>


#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

std::string size_text(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

std::unique_ptr<QWidget> window_at(std::optional<QSize> size) {
    auto host = std::make_unique<WindowSceneHost>(size.value_or(QSize(1600, 900)), true, 0.5);
    if (!size) host->fit_to_minimum();
    return host;
}

// The minimum scene's size is what the window asks for once it is laid out.
void probe_size(QWidget& host, Probes& p, std::optional<QSize> size) {
    auto& w = *static_cast<WindowSceneHost&>(host).window;
    const QSize want = size.value_or(host.size());
    p.expect_true("the window at " + size_text(want), w.size() == want, size_text(w.size()));
    p.expect_true("a snapshot shown", MainWindowProbe::last_snapshot(w) != nullptr);
}

}  // namespace

PELKO_SCREENSHOT_SCENE(window_size_1920) {
    scene.build = [](const SceneContext&) { return window_at(QSize(1920, 1200)); };
    scene.probe = [](QWidget& host, Probes& p, const SceneContext&) { probe_size(host, p, QSize(1920, 1200)); };
}

PELKO_SCREENSHOT_SCENE(window_size_1280) {
    scene.build = [](const SceneContext&) { return window_at(QSize(1280, 800)); };
    scene.probe = [](QWidget& host, Probes& p, const SceneContext&) { probe_size(host, p, QSize(1280, 800)); };
}

PELKO_SCREENSHOT_SCENE(window_size_min) {
    scene.build = [](const SceneContext&) { return window_at(std::nullopt); };
    scene.probe = [](QWidget& host, Probes& p, const SceneContext&) { probe_size(host, p, std::nullopt); };
}

}  // namespace pelko::screenshots
