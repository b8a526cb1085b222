// The whole window as narrow as it goes (900 px, or its minimum where that is more) on the sample day, with a status message far longer than the
// room left for it: the message leaves out its long detail whole and the controls row on the right
// (the connect button last) stays whole inside the window.
#include <algorithm>

#include <memory>
#include <string>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "gui/widgets/source_badge.h"
#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

using P = MainWindowProbe;

QRect in_window(QWidget& w, QWidget& child) { return {child.mapTo(&w, QPoint(0, 0)), child.size()}; }

void probe_narrow(QWidget& host, Probes& p, const SceneContext& ctx) {
    MainWindow& w = *static_cast<WindowSceneHost&>(host).window;
    const int least = std::max(900, w.minimumSize().expandedTo(w.minimumSizeHint()).width());
    p.expect_true("window is narrow", w.width() == least, std::to_string(w.width()));
    QPushButton& button = *P::connect_button(w);
    const QRect b = in_window(w, button);
    p.expect_true("connect button whole inside the window", b.left() >= 0 && b.right() <= w.width() - 1,
                  std::to_string(b.left()) + ".." + std::to_string(b.right()));
    p.expect_true("connect button at its fixed width", button.width() == button.minimumWidth(),
                  std::to_string(button.width()));
    p.expect_true("connect button reads whole",
                  button.fontMetrics().horizontalAdvance(button.text()) + 24 <= button.width());

    ElidedLabel& label = *P::status_label(w);
    const QString shown = static_cast<QLabel&>(label).text();
    p.expect_true("status text leaves out whole parts", label.text().startsWith(shown + STATUS_PART_SEPARATOR.toString()),
                  shown.toStdString());
    p.expect_true("whole message in the tooltip", !label.toolTip().isEmpty());
    const QRect l = in_window(w, label);
    const QRect version = in_window(w, *P::version_label(w));
    p.expect_true("status text ends before the controls", l.right() < version.left(),
                  std::to_string(l.right()) + " vs " + std::to_string(version.left()));
    const QRect badge = in_window(w, *P::source_badge(w));
    p.expect_true("badge left of the text", badge.right() < l.left());
    p.expect_true("loading bar hidden while idle", P::loading_bar(w)->isHidden());

    // The connect button's idle ground, inside its left padding.
    p.expect_pixel("connect button ground", &button, {4, button.height() / 2}, ctx.token("bg_overlay"));
    p.expect_contrast("status text reads", &label, QRect(0, 0, std::min(label.width(), 200), label.height()),
                      ctx.token("bg_main"), 2.0);
    p.expect_contrast("connect label reads", &button, button.rect().adjusted(12, 6, -12, -6), ctx.token("bg_overlay"),
                      3.0);
}

// The live line at a laptop's 1262 px while another program holds the day file: the rows-waiting
// note reads whole after the data status.
void probe_rows_waiting(QWidget& host, Probes& p, const SceneContext&) {
    MainWindow& w = *static_cast<WindowSceneHost&>(host).window;
    p.expect_true("window at 1262 px", w.width() == 1262, std::to_string(w.width()));
    ElidedLabel& label = *P::status_label(w);
    const QString shown = static_cast<QLabel&>(label).text();
    const QString note = QString::fromUtf8(ROWS_WAITING_NOTE);
    p.expect_true("the rows-waiting note reads whole", shown.contains(note), shown.toStdString());
    const QRect l = in_window(w, label);
    p.expect_true("status text ends before the controls", l.right() < in_window(w, *P::version_label(w)).left());
}

}  // namespace

PELKO_SCREENSHOT_SCENE(window_status_rows_waiting_1262) {
    scene.build = [](const SceneContext&) {
        auto host = std::make_unique<WindowSceneHost>(QSize(1262, 720), true);
        // Laid out first, so the day's frame is on screen before the live line is written.
        host->fit_to_minimum(QSize(1262, 720));
        host->window->update_status("Live Update",
                                    std::string(ROWS_WAITING_NOTE) + " - Market open - 0DTE (Jan09)", "LIVE");
        return host;
    };
    scene.probe = probe_rows_waiting;
}

PELKO_SCREENSHOT_SCENE(window_narrow) {
    scene.build = [](const SceneContext&) {
        auto host = std::make_unique<WindowSceneHost>(QSize(900, 720), true);
        // As narrow as the window lets itself be made (the top bar without its pins box), tall
        // enough for the whole status bar: this scene is about the width.
        host->fit_to_minimum(QSize(900, 900));
        host->window->update_status(
            "Historical data loaded",
            "2,340 snapshots from the recorded day; drag the timeline to replay it, or connect a feed for live data",
            "HISTORY");
        return host;
    };
    scene.probe = probe_narrow;
}

}  // namespace pelko::screenshots
