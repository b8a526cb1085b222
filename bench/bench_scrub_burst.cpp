// A scrub of the whole shipped sample day in one burst: every one of its positions handed to the
// window's slider handler back to back, with one turn of the event loop between two positions
// (as between two mouse moves), so the window's own pacing timer decides what renders. The
// window holds the real panels of the default workspace at 1600 x 900 offscreen.
//
// Each iteration is one burst, alternately forwards and backwards over the day. A render runs
// from the moment the pacing (the handler for the first position, the timer's expiry after)
// asks the history controller for a position until its snapshot has gone through the display
// step; the paints follow in the event loop and count in `elapsed_ms`.
//
// Counters: `positions` per burst; `renders` per burst; `allowed` = elapsed / 16 ms + 1 of the
// burst; `over_target` bursts that rendered more than allowed; `last_missed` bursts whose last
// position was not the last rendered (both must stay 0); `p95_render_ms` over every render of
// every burst; `p95_render_paint_ms` the same with the window's paint that follows each render
// added (a render the next one overtakes before any paint counts alone); `elapsed_ms` per burst,
// from the first position to the end of the last render.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include <QEvent>
#include <QWidget>

#include "controllers/session_probe.h"
#include "controllers/history_controller.h"
#include "data/history_manager.h"
#include "main_window_bench.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Notes when the pacing timer fires, before the window's slot runs.
class TimerWatch final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) fired = Clock::now();
        return QObject::eventFilter(watched, event);
    }
    std::optional<Clock::time_point> fired;
};

// Times each screen update of the window: the update request is delivered once, from inside the
// filter, so its paints can be timed to their end.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget& window) : _window(window) { _window.installEventFilter(this); }
    ~PaintWatch() override { _window.removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &_window || event->type() != QEvent::UpdateRequest || _delivering) return false;
        const auto t0 = Clock::now();
        _delivering = true;
        QCoreApplication::sendEvent(&_window, event);
        _delivering = false;
        if (on_paint) on_paint(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        return true;
    }
    std::function<void(double)> on_paint;

private:
    QWidget& _window;
    bool _delivering = false;
};

void BM_ScrubBurstSample(benchmark::State& state) {
    ensure_gui();
    register_fake_raw_feed();
    ScopedUiState ui;
    open_slots(ui, default_family_slots(), {});
    ui.erase(STATE_KEY);  // the curated default layout
    ui.erase(STATE_VERSION_KEY);
    const std::optional<fs::path> dir = bench_data_dir("scrub_burst", true);
    if (!dir) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return;
    }
    auto window = shown_window(*dir, QSize(1600, 900));
    MainWindow& w = *window;
    HistoryController& ctrl = *SessionProbe::history_ctrl(*w.session());
    const int count = static_cast<int>(ctrl.snapshot_count());
    if (SessionProbe::is_live_mode(*w.session()) || count < 100) {
        state.SkipWithError("the sample day did not open in the history view");
        return;
    }
    // The window's warm after the start-up load.
    SessionProbe::history(*w.session())->get_full_day_level_data();
    SessionProbe::history(*w.session())->get_full_day_spot_data();
    QCoreApplication::processEvents();

    QTimer& pacing = MainWindowProbe::scrub_throttle(w);
    TimerWatch watch;
    pacing.installEventFilter(&watch);
    // Connected after the window's own slot, so it runs once the display step is done.
    int renders = 0;
    std::optional<Clock::time_point> started;
    Clock::time_point last_render_end;
    std::vector<double> render_ms, render_paint_ms;
    std::optional<double> unpainted;  // the last render's time while its paint is to come
    QObject::connect(&ctrl, &HistoryController::snapshot_loaded, &watch, [&](const DataPackagePtr&) {
        last_render_end = Clock::now();
        const std::optional<Clock::time_point> from = started ? started : watch.fired;
        if (unpainted) render_paint_ms.push_back(*unpainted);
        unpainted.reset();
        if (from) {
            render_ms.push_back(std::chrono::duration<double, std::milli>(last_render_end - *from).count());
            unpainted = render_ms.back();
        }
        watch.fired.reset();
        ++renders;
    });
    auto paints = std::make_unique<PaintWatch>(w);
    paints->on_paint = [&](double ms) {
        if (unpainted) render_paint_ms.push_back(*unpainted + ms);
        unpainted.reset();
    };

    double renders_sum = 0, allowed_sum = 0, elapsed_sum = 0;
    int over_target = 0, last_missed = 0, bursts = 0;
    for (auto _ : state) {
        const bool forwards = bursts % 2 == 0;
        renders = 0;
        watch.fired.reset();
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i) {
            const int position = forwards ? i : count - 1 - i;
            started = Clock::now();
            MainWindowProbe::slider_moved(w, position);
            started.reset();
            QCoreApplication::processEvents();
        }
        // The newest position waits for the pacing timer.
        while (pacing.isActive() || MainWindowProbe::pending_slider_pos(w))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double elapsed = std::chrono::duration<double, std::milli>(last_render_end - t0).count();
        const int allowed = static_cast<int>(std::floor(elapsed / SCRUB_THROTTLE_MS)) + 1;
        const int last = forwards ? count - 1 : 0;
        over_target += renders > allowed;
        last_missed += ctrl.current_index() != last;
        renders_sum += renders;
        allowed_sum += allowed;
        elapsed_sum += elapsed;
        ++bursts;
    }
    pacing.removeEventFilter(&watch);
    paints.reset();
    if (unpainted) render_paint_ms.push_back(*unpainted);
    state.counters["positions"] = count;
    state.counters["renders"] = renders_sum / bursts;
    state.counters["allowed"] = allowed_sum / bursts;
    state.counters["elapsed_ms"] = elapsed_sum / bursts;
    state.counters["over_target"] = over_target;
    state.counters["last_missed"] = last_missed;
    state.counters["p95_render_ms"] = percentile(render_ms, 0.95);
    state.counters["p50_render_ms"] = percentile(render_ms, 0.50);
    state.counters["p95_render_paint_ms"] = percentile(render_paint_ms, 0.95);
    state.counters["dpr"] = w.devicePixelRatioF();
    if (over_target > 0 || last_missed > 0) state.SkipWithError("the pacing rendered too often or missed the last position");
    window.reset();
    clear_feed_registrations();
}
BENCHMARK(BM_ScrubBurstSample)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
