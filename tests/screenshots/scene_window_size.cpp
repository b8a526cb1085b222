// The whole main window on the shipped sample day at midday, at the sizes a trader meets: a large
// screen, a laptop's and the smallest the window lets itself be made. Every text of it is to be
// read whole, none cut and none drawn over another.
#include <memory>
#include <string>

#include <QStatusBar>

#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

std::string size_text(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// Without a size the scene starts smaller than the window goes and takes the window's minimum.
std::unique_ptr<QWidget> window_at(std::optional<QSize> size) {
    auto host = std::make_unique<WindowSceneHost>(size.value_or(QSize(1, 1)), true, 0.5);
    if (!size) host->show_at_minimum();
    return host;
}

// The minimum scene's size is what the window asked for at its first show, and it still is once
// the day's panels are laid out; at that size the status bar lies wholly inside the window.
void probe_size(QWidget& host, Probes& p, std::optional<QSize> size) {
    auto& scene = static_cast<WindowSceneHost&>(host);
    auto& w = *scene.window;
    const QSize want = size.value_or(host.size());
    p.expect_true("the window at " + size_text(want), w.size() == want, size_text(w.size()));
    p.expect_true("a snapshot shown", MainWindowProbe::last_snapshot(w) != nullptr);
    if (size) return;
    const QSize settled = WindowSceneHost::minimum_of(w);
    p.expect_true("the minimum at the first show is the settled one", settled == scene.shown_minimum,
                  size_text(scene.shown_minimum) + " then " + size_text(settled));
    const QStatusBar* bar = w.statusBar();
    const QRect in_window(bar->mapTo(&w, QPoint(0, 0)), bar->size());
    p.expect_true("the status bar wholly inside the window", bar->isVisible() && w.rect().contains(in_window),
                  std::to_string(in_window.bottom()) + " in " + std::to_string(w.height()));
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
