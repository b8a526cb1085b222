// Shows every screenshot scene in every theme in a real X server, writes the PNGs into the folder
// given as the first argument and checks the scenes' pixel probes. Exit code 0 when every probe
// holds, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QThreadPool>

#include "gui/fonts.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "managers/compute_pool.h"
#include "config/config_manager.h"
#include "screenshots/scene.h"
#include "support/locale_from_env.h"
#include "support/temp_dir.h"

namespace pelko::screenshots {

// The list is created on the first call, so code that adds scenes during static initialization
// finds it ready whatever the order of the files.
std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}

// name() gives lower-case "#rrggbb" without alpha, the same form the probes read from the shot, so
// the two can be compared as texts. An unknown token throws instead of yielding a wrong colour.
std::string SceneContext::token(const std::string& name) const {
    return QColor(QString::fromStdString(theme.colors.at(name))).name().toStdString();
}

void Probes::expect_pixel(const std::string& what, QWidget* widget, QPoint at, const std::string& hex) {
    // Counted before the widget is checked, so a missing widget is a failed probe and not one that
    // silently didn't happen.
    ++_checked;
    if (!widget) {
        _failures.push_back(what + ": widget not found");
        return;
    }
    // Widget coordinates become window coordinates and then image pixels. At a device pixel ratio
    // of 2, window point (10, 20) is read at pixel (20, 40). The point must lie inside the shot.
    const QPoint p = widget->mapTo(&_window, at) * _shot.devicePixelRatio();
    const std::string got = _shot.pixelColor(p).name().toStdString();
    if (got != hex) _failures.push_back(what + ": expected " + hex + ", got " + got);
}

void Probes::expect_contrast(const std::string& what, QWidget* widget, QRect area, const std::string& ground_hex,
                             double min_ratio) {
    ++_checked;
    if (!widget) {
        _failures.push_back(what + ": widget not found");
        return;
    }
    // 1.0 is the ratio of a colour with itself, the lowest there is, so an area with no pixel in
    // the shot fails any minimum above 1. The best pixel decides, because antialiased edges of
    // text blend into the ground and only the core of a stroke shows its full colour.
    double best = 1.0;
    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPoint p = widget->mapTo(&_window, QPoint(x, y)) * _shot.devicePixelRatio();
            if (!_shot.rect().contains(p)) continue;
            best = std::max(best, contrast_ratio(_shot.pixelColor(p).name().toStdString(), ground_hex));
        }
    if (best < min_ratio)
        _failures.push_back(what + ": best contrast " + std::to_string(best) + " on " + ground_hex + ", below " +
                            std::to_string(min_ratio));
}

void Probes::expect_colour_in(const std::string& what, QWidget* widget, QRect area, const std::string& hex) {
    ++_checked;
    if (!widget) {
        _failures.push_back(what + ": widget not found");
        return;
    }
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPoint p = widget->mapTo(&_window, QPoint(x, y)) * _shot.devicePixelRatio();
            // One exact match is enough and ends the search. Pixels outside the shot are skipped
            // and don't count as a failure by themselves.
            if (_shot.rect().contains(p) && _shot.pixelColor(p).name().toStdString() == hex) return;
        }
    _failures.push_back(what + ": no pixel of " + hex);
}

void Probes::expect_true(const std::string& what, bool ok, const std::string& detail) {
    ++_checked;
    if (!ok) _failures.push_back(what + (detail.empty() ? std::string() : ": " + detail));
}

namespace {

// The store needs a vault; screenshots never touch secrets.
class NoSecrets final : public ConfigSecrets {
public:
    std::optional<std::string> get_secret(std::string_view) override { return std::nullopt; }
    // Reports success but keeps nothing, so a later get_secret still finds no value.
    bool set_secret(std::string_view, std::string_view) override { return true; }
};

// Qt warnings raised while the scenes run count as failures, as in the widget tests.
std::vector<std::string>& qt_warnings() {
    static std::vector<std::string> seen;
    return seen;
}

void on_qt_message(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const std::string msg = text.toStdString();
    // An installed handler replaces Qt's own output, so every message is printed here, including
    // those that don't count as failures.
    std::fprintf(stderr, "[qt] %s\n", msg.c_str());
    if (type != QtDebugMsg && type != QtInfoMsg) qt_warnings().push_back(msg);
}

// The compute pool's jobs (the heatmap's raster and blur) and the timers that coalesce them land
// before the shot: a shot taken mid-render shows part of a raster, and two runs then differ.
void settle() {
    QThreadPool& pool = heavy_pool();
    int idle_rounds = 0;
    // Two idle rounds in a row are required, since a timer may start a new job just after the pool
    // fell idle. Idle, busy, idle, idle ends after the fourth round. The limit of 50 rounds keeps
    // a scene that never rests from hanging the run.
    for (int round = 0; round < 50 && idle_rounds < 2; ++round) {
        QTest::qWait(5);
        if (pool.activeThreadCount() == 0) {
            ++idle_rounds;
        } else {
            idle_rounds = 0;
            pool.waitForDone(5000);
        }
        // Lets results that finished jobs queued for this thread arrive, which may in turn start
        // more work for the next round to see.
        QCoreApplication::processEvents();
    }
}

QImage shoot(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "window was not exposed\n");
    settle();
    // Paints at once with the settled state, so the grab doesn't depend on a paint event that is
    // still waiting.
    window.repaint();
    QCoreApplication::processEvents();
    QImage shot;
    // The screen's copy shows what the X server really displays. Rendering the widget into an
    // image is the fallback when there is no screen or the grab comes back empty.
    if (QScreen* screen = window.screen()) shot = screen->grabWindow(window.winId()).toImage();
    if (shot.isNull()) shot = window.grab().toImage();
    return shot;
}

}  // namespace

}  // namespace pelko::screenshots

int main(int argc, char** argv) {
    using namespace pelko;
    using namespace pelko::screenshots;
    // Read before QApplication exists, because that takes Qt's own options out of argc and argv.
    // The folder must therefore come first on the command line.
    const std::filesystem::path out = argc > 1 ? argv[1] : "screenshots";
    std::filesystem::create_directories(out);
    QApplication app(argc, argv);
    test::take_locale_from_env();
    install_font_substitutions();

    test::TempDir tmp;
    ConfigManagerOptions options;
    options.config_dir = tmp.path();
    options.secrets = std::make_shared<NoSecrets>();
    install_config_manager(options);

    ThemeManager& tm = get_theme_manager();
    tm.set_app(&app);
    qInstallMessageHandler(on_qt_message);
    int failures = 0, probes = 0;
    // A name prefix in PELKO_SCENE_FILTER shoots only those scenes (a quick look at one change).
    const char* filter_env = std::getenv("PELKO_SCENE_FILTER");
    // An empty prefix matches every name, so without the variable all scenes are shot.
    const std::string filter = filter_env ? filter_env : "";
    // "i/n" in PELKO_SCENE_SHARD shoots every n-th theme from the i-th on, so slow builds can
    // split the run into entries that run side by side.
    int shard = 0, shards = 1;
    // Both numbers must be read. A value such as "2" has already set shard by then, so both are
    // put back to a full run.
    if (const char* s = std::getenv("PELKO_SCENE_SHARD"); s != nullptr && std::sscanf(s, "%d/%d", &shard, &shards) != 2)
        shard = 0, shards = 1;
    // The index counts from 0, so "3/3" is out of range and also falls back to a full run. This
    // check also keeps the modulo below from dividing by zero.
    if (shards < 1 || shard < 0 || shard >= shards) shard = 0, shards = 1;
    int theme_index = -1;
    for (const auto& [id, label] : tm.get_themes_list()) {
        // The index advances for skipped themes too. With "1/3" the themes at 1, 4, 7 and so on
        // are shot, and the entries 0/3, 1/3 and 2/3 together cover each theme once.
        if (++theme_index % shards != shard) continue;
        apply_chart_defaults(id, false);
        tm.apply_theme(id);
        // Taken after apply_theme, so that token() looks up the colours of the theme being shot.
        const SceneContext ctx{tm.get_current_theme(), app.devicePixelRatio()};
        for (const Scene& scene : scenes()) {
            if (!scene.name.starts_with(filter)) continue;
            std::unique_ptr<QWidget> window = scene.build(ctx);
            const QImage shot = shoot(*window);
            const auto file = out / (scene.name + "_" + id + ".png");
            // A file that can't be written counts as a failure, but the probes still run, since
            // they read the image in memory.
            if (!shot.save(QString::fromStdString(file.string()))) {
                std::fprintf(stderr, "cannot write %s\n", file.c_str());
                ++failures;
            }
            // The probes map points through the live window, so it has to stay alive until they're
            // done.
            Probes p(shot, *window);
            if (scene.probe) scene.probe(*window, p, ctx);
            probes += p.checked();
            for (const auto& f : p.failures()) {
                std::fprintf(stderr, "FAIL %s/%s: %s\n", scene.name.c_str(), id.c_str(), f.c_str());
                ++failures;
            }
            std::printf("%s: %d probe(s)\n", file.string().c_str(), p.checked());
        }
    }
    // Puts Qt's default handler back before the collected warnings are read, so the list no longer
    // grows during the loop.
    qInstallMessageHandler(nullptr);
    for (const auto& w : qt_warnings()) {
        std::fprintf(stderr, "FAIL unexpected Qt warning: %s\n", w.c_str());
        ++failures;
    }
    // Teardown runs while app and tmp still exist: the theme manager lets go of the application,
    // then the configuration is flushed, and only then is its manager released.
    tm.set_app(nullptr);
    config::flush_config();
    release_config_manager();
    std::printf("%d passed, %d failed\n", probes - failures, failures);
    // Unwritten files and Qt warnings count as failures too, so the result can be 1 although every
    // probe held.
    return failures == 0 ? 0 : 1;
}
