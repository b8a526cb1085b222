// The window's frame around the panels: the first frame a user sees (the saved layout already
// restored, nothing covered), and the frame with both bars saved hidden, where the dock area
// keeps its 4 px gap on every side.
#include <memory>
#include <string>

#include <QStatusBar>
#include <QToolBar>

#include "config/config_manager.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/ui_constants.h"
#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

using P = MainWindowProbe;

// The cast is unchecked: it holds because both scenes of this file build a WindowSceneHost.
MainWindow& window_of(QWidget& host) { return *static_cast<WindowSceneHost&>(host).window; }

// Run first by both scenes, since measuring gaps makes sense only once the first show is over and
// no cover is left.
void probe_finished(MainWindow& w, Probes& p) {
    p.expect_true("the first show has completed", w.first_show_completed());
    p.expect_true("nothing covers the dock area", P::first_show_cover(w) == nullptr);
    // isHidden() asks about the card itself; isVisible() would also be false if only a parent were
    // hidden.
    p.expect_true("the card stays away on the recorded day", P::overlay(w)->isHidden());
}

// The dock area's distance to the window's sides, and to the bar or status bar below it.
struct Gaps {
    // dock_gaps() fills these by position, so their order must match its return statement.
    int left, top, right, bottom;
};
// Measures from the bars when they are visible, otherwise from the window's top and the status
// bar. QRect's right() and bottom() name the last pixel inside, hence the ones added and taken
// away. A toolbar 40 px high at the top has bottom 39, so its edge is 40, and a dock area starting
// at 44 has a gap of 4. At the right, a width of 1600 and a last column of 1595 also give 4.
Gaps dock_gaps(MainWindow& w) {
    const QRect dock = w.centralWidget()->geometry();
    const int top_edge = P::control_toolbar(w)->isVisible() ? P::control_toolbar(w)->geometry().bottom() + 1 : 0;
    const int bottom_edge = P::slider_toolbar(w)->isVisible() ? P::slider_toolbar(w)->geometry().top()
                                                              : w.statusBar()->geometry().top();
    return {dock.left(), dock.top() - top_edge, w.width() - 1 - dock.right(), bottom_edge - dock.bottom() - 1};
}

std::string describe(const Gaps& g) {
    return "left " + std::to_string(g.left) + ", top " + std::to_string(g.top) + ", right " + std::to_string(g.right) +
           ", bottom " + std::to_string(g.bottom);
}

// A window built while both bars are stored hidden; the stored values go back right after, so
// the scenes that follow open with their bars.
std::unique_ptr<QWidget> build_bars_hidden() {
    Section& ui = config::UI_SETTINGS();
    // Both values are read before either is overwritten, as they are what gets restored.
    const auto controls = ui.get("control_bar_visible");
    const auto timeline = ui.get("history_bar_visible");
    ui.put("control_bar_visible", false);
    ui.put("history_bar_visible", false);
    // Must stay between the writes and the restore: the window is to be built while both settings
    // say hidden.
    auto host = std::make_unique<WindowSceneHost>(QSize(1600, 900), true, 0.5);
    for (const auto& [key, value] : {std::pair{"control_bar_visible", controls}, std::pair{"history_bar_visible", timeline}}) {
        // A null means nothing was stored, so the key is removed again rather than left behind
        // holding a null.
        if (value.is_null()) ui.erase(key);
        else ui.put(key, value);
    }
    return host;
}

}  // namespace

PELKO_SCREENSHOT_SCENE(window_first_frame) {
    scene.build = [](const SceneContext&) { return std::make_unique<WindowSceneHost>(QSize(1600, 900), true, 0.5); };
    scene.probe = [](QWidget& host, Probes& p, const SceneContext& ctx) {
        MainWindow& w = window_of(host);
        probe_finished(w, p);
        const Gaps g = dock_gaps(w);
        // With both bars shown the dock area touches them, so the gap is 0 above and below and
        // only the sides keep COMPONENT_GAP.
        p.expect_true("the rows carry the gaps above and below the dock area",
                      g.left == COMPONENT_GAP && g.top == 0 && g.right == COMPONENT_GAP && g.bottom == 0, describe(g));
        p.expect_true("both bars shown, the spacer strip hidden",
                      P::control_toolbar(w)->isVisible() && P::slider_toolbar(w)->isVisible() &&
                          !P::spacer_toolbar(w)->isVisible());
        const QRect dock = w.centralWidget()->geometry();
        // One pixel in from the window's edge, which is inside the side gap; the next check
        // mirrors it at the right.
        p.expect_pixel("window ground left of the dock area", &w, {1, dock.center().y()}, ctx.token("bg_main"));
        p.expect_pixel("window ground right of the dock area", &w, {w.width() - 2, dock.center().y()},
                       ctx.token("bg_main"));
        p.expect_contrast("the status bar's texts read", w.statusBar(), QRect(4, 4, 400, w.statusBar()->height() - 8),
                          ctx.token("bg_main"), 3.0);
    };
}

PELKO_SCREENSHOT_SCENE(window_bars_hidden) {
    scene.build = [](const SceneContext&) { return build_bars_hidden(); };
    scene.probe = [](QWidget& host, Probes& p, const SceneContext& ctx) {
        MainWindow& w = window_of(host);
        probe_finished(w, p);
        // The spacer strip is visible only in this scene; with the bars shown, the other scene
        // expects it hidden.
        p.expect_true("both bars hidden, the spacer strip shown",
                      !P::control_toolbar(w)->isVisible() && !P::slider_toolbar(w)->isVisible() &&
                          P::spacer_toolbar(w)->isVisible());
        const Gaps g = dock_gaps(w);
        // Here the top is measured from the window's edge and the bottom from the status bar, as
        // no toolbar is visible to measure from.
        p.expect_true("4 px on every side of the dock area",
                      g.left == COMPONENT_GAP && g.top == COMPONENT_GAP && g.right == COMPONENT_GAP &&
                          g.bottom == COMPONENT_GAP,
                      describe(g));
        const QRect dock = w.centralWidget()->geometry();
        const std::string ground = ctx.token("bg_main");
        // Each sample lies two pixels outside the dock area, midway along its side, and so within
        // a 4 px gap. A gap of the right size but painted in another colour passes the measurement
        // above and fails here.
        p.expect_pixel("gap above", &w, {dock.center().x(), dock.top() - 2}, ground);
        p.expect_pixel("gap left", &w, {dock.left() - 2, dock.center().y()}, ground);
        p.expect_pixel("gap right", &w, {dock.right() + 2, dock.center().y()}, ground);
        p.expect_pixel("gap above the status bar", &w, {dock.center().x(), dock.bottom() + 2}, ground);
    };
}

}  // namespace pelko::screenshots
