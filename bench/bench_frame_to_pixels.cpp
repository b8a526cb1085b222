// From one frame to pixels in the whole window: the real panels of the default workspace (the
// curated layout's eleven and a second time series, twelve in all) in a 1600 x 900 window
// offscreen, each frame through the coordinator's chart record, the workspace's fan-out to the
// panels on screen and the paint of every panel on screen.
//
// - BM_FrameToPixels/replay:0: a raw-feed live frame of 400 strikes on a live day whose series and
//   heatmaps already hold 6.5 hours at the recording interval; each frame is a new one (its own
//   tables, a moved spot), so no panel is served its previous picture.
// - BM_FrameToPixels/replay:1: one replay step on the shipped sample day: the seek to the next
//   position (three rows on, so the store's snapshot cache stays cold), the chart record,
//   the fan-out and the paints. The day's full-day frames are built once first, as the
//   window's warm does after the start-up load.
// - each step ends with one screen update: every panel on screen is repainted through the
//   window's backing store, with what the frame left dirty in the window's chrome.
// - layout 0 is the curated default (tabs hide most panels); layout 1 puts every panel alone in
//   its own area, so all twelve are fed and painted each frame.
//
// The pixel ratio is the screen's: run once as is and once with QT_SCALE_FACTOR=2 for ratio 2
// (the panels' cached backdrops are keyed on the screen's ratio, so painting into a canvas of
// another ratio would not measure what a ratio-2 screen costs).
//
// Counters: `p99_ms` / `p50_ms` of the whole step; `display_p99_ms` the display step alone
// (seek included on replay); `paint_p99_ms` the screen update of one frame; `panels` open,
// `painted` panels on screen; `dpr`; `slowest_paint_ms` the mean paint of the slowest panel,
// named in the label with every other panel's; `chrome_paint_ms` the mean paint outside the panels;
// `backdrops_ms` the mean time the window spends painting stale chart backdrops side by side
// before its first paint event (then not in the panels' figures).

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include "controllers/session_probe.h"
#include "bench_live_day.h"
#include "controllers/history_controller.h"
#include "data/history_manager.h"
#include "gui/sliders/time_slider.h"
#include "main_window_bench.h"
#include "managers/data_coordinator.h"
#include "support/frame_builder.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr QSize WINDOW_SIZE(1600, 900);
constexpr int LIVE_STRIKES = 400;
constexpr int DAY_POINTS = 2'340;  // 6.5 hours at 10 s
constexpr double INTERVAL_S = 10.0;
constexpr int REPLAY_STRIDE = 3;

const std::vector<std::string> TWELVE = {"metrics",      "exposure_1",   "exposure_2", "timeseries_1",
                                         "timeseries_2", "gamma_regime", "heatmap_1",  "heatmap_2",
                                         "atm_straddle", "vol_skew",     "vol_spread", "daily_vrp"};

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The window on the default workspace with a second time series (layout 1 tiles all twelve),
// its data folder empty or holding the sample day; null when the build has no sample day.
std::unique_ptr<MainWindow> bench_window(ScopedUiState& ui, int layout, const std::string& name, bool with_sample) {
    ensure_gui();
    register_fake_raw_feed();
    open_slots(ui, default_family_slots(), {});
    if (layout == 0) {
        ui.erase(STATE_KEY);  // the curated default; the second time series joins the largest area
        ui.erase(STATE_VERSION_KEY);
    } else {
        ui.put(STATE_KEY, tiled_layout(TWELVE, 4, WINDOW_SIZE.width(), WINDOW_SIZE.height() - 140));
        ui.put(STATE_VERSION_KEY, 1);
    }
    const std::optional<fs::path> dir = bench_data_dir(name + "_" + std::to_string(layout), with_sample);
    if (!dir) return nullptr;
    return shown_window(*dir, WINDOW_SIZE);
}

// Paint events seen while the window repaints, each charged to the panel that holds the widget.
// Qt paints one widget after another (a parent's paintEvent returns before its children's begin),
// so the time from one paint event's start to the next one's is that widget's paint.
class PaintTally : public QObject {
public:
    explicit PaintTally(const std::vector<BasePanel*>& panels) : _panels(panels.begin(), panels.end()) {}

    void start() {
        // Until the first paint event: the charts' backdrops painted side by side.
        _current = "backdrops";
        _mark = Clock::now();
        qApp->installEventFilter(this);
    }
    void stop() {
        qApp->removeEventFilter(this);
        charge();
    }
    const std::map<std::string, double>& per_panel() const { return _ms; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            charge();
            _current = owner(static_cast<QWidget*>(o));
        }
        return false;
    }

private:
    void charge() {
        const auto now = Clock::now();
        if (!_current.empty()) _ms[_current] += std::chrono::duration<double, std::milli>(now - _mark).count();
        _mark = now;
    }
    std::string owner(QWidget* w) const {
        for (; w != nullptr; w = w->parentWidget())
            if (auto* p = qobject_cast<BasePanel*>(w); p != nullptr && _panels.contains(p)) return p->PANEL_ID;
        return "window";  // the window's own chrome: bars, dock frames, slider
    }

    std::set<BasePanel*> _panels;
    std::map<std::string, double> _ms;
    std::string _current;
    Clock::time_point _mark;
};

// Times one step: `display` (the frame to the panels), then one screen update of the window: every
// panel on screen marked for repaint (a frame repaints every visible panel, cached backdrops or
// not) and painted through the window's backing store as the event loop's update request does,
// with whatever else the frame left dirty (clock, slider, status line).
class StepTimer {
public:
    explicit StepTimer(MainWindow& w) : _window(w) {}

    template <class Display>
    void step(Display&& display) {
        const auto t0 = Clock::now();
        display();
        const double shown = ms_since(t0);
        const std::vector<BasePanel*> on_screen = panels_on_screen(_window);
        PaintTally tally(on_screen);
        const auto tp = Clock::now();
        for (BasePanel* p : on_screen) p->update();
        tally.start();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&_window, &request);
        tally.stop();
        const double paints = ms_since(tp);
        for (const auto& [id, ms] : tally.per_panel()) _per_panel[id].push_back(ms);
        _display.push_back(shown);
        _paint.push_back(paints);
        _total.push_back(shown + paints);
        _painted = on_screen.size();
    }

    void report(benchmark::State& state) const {
        state.counters["p99_ms"] = percentile(_total, 0.99);
        state.counters["p50_ms"] = percentile(_total, 0.50);
        state.counters["display_p99_ms"] = percentile(_display, 0.99);
        state.counters["paint_p99_ms"] = percentile(_paint, 0.99);
        state.counters["panels"] = static_cast<double>(MainWindowProbe::workspace(_window)->panels().size());
        state.counters["painted"] = static_cast<double>(_painted);
        state.counters["dpr"] = _window.devicePixelRatioF();
        const double steps = static_cast<double>(_total.size());
        std::vector<std::pair<double, std::string>> means;
        for (const auto& [id, v] : _per_panel)
            if (id != "window" && id != "backdrops") means.emplace_back(std::accumulate(v.begin(), v.end(), 0.0) / steps, id);
        std::sort(means.rbegin(), means.rend());
        std::string label = "paint, slowest first:";
        for (std::size_t i = 0; i < means.size(); ++i)
            label += " " + means[i].second + " " + std::to_string(means[i].first).substr(0, 5) + " ms";
        if (!means.empty()) state.counters["slowest_paint_ms"] = means.front().first;
        if (const auto it = _per_panel.find("backdrops"); it != _per_panel.end())
            state.counters["backdrops_ms"] = std::accumulate(it->second.begin(), it->second.end(), 0.0) / steps;
        if (const auto it = _per_panel.find("window"); it != _per_panel.end())
            state.counters["chrome_paint_ms"] = std::accumulate(it->second.begin(), it->second.end(), 0.0) / steps;
        state.SetLabel(label);
    }

private:
    MainWindow& _window;
    std::map<std::string, std::vector<double>> _per_panel;
    std::vector<double> _display, _paint, _total;
    std::size_t _painted = 0;
};

// A few steps outside the figures: the first screen updates after the load paint what a session
// paints once (the heatmaps' first surfaces, the first text of every label), not a step's cost.
template <class Step>
void warm_up(MainWindow& w, Step&& step) {
    StepTimer untimed(w);
    for (int i = 0; i < 5; ++i) {
        step(untimed);
        QCoreApplication::processEvents();
    }
}

// Today's New York date as the feed writes an expiry (the frames expire today).
std::string todays_expiry(UtcTime now) {
    const std::time_t t = static_cast<std::time_t>(now.seconds()) - 5 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

// Eight live frames of 400 strikes, each with its own tables and spot, cycled through.
std::vector<DataPackagePtr> live_frames(UtcTime now) {
    std::vector<DataPackagePtr> out;
    for (int i = 0; i < 8; ++i) {
        test::FrameBuilder b;
        b.strikes(LIVE_STRIKES, 4800.0).spot(5800.0 + 0.75 * i).futures_price(5830.0 + 0.75 * i).expiration(todays_expiry(now));
        auto p = std::make_shared<DataPackage>(b.at(now).build());
        out.push_back(std::move(p));
    }
    return out;
}

void live_steps(benchmark::State& state) {
    ScopedUiState ui;
    auto window = bench_window(ui, static_cast<int>(state.range(1)), "frame_to_pixels_live", false);
    MainWindow& w = *window;
    // Live, after the connection's first frame.
    MainWindowProbe::time_slider(w)->set_live_mode(true);
    SessionProbe::is_live_mode(*w.session()) = true;
    SessionProbe::has_received_live_data(*w.session()) = true;
    const UtcTime now = utc_now();
    test::FakeClocks clocks(now);
    fill_live_day(*SessionProbe::coordinator(*w.session()), clocks, DAY_POINTS, INTERVAL_S, LIVE_STRIKES);
    std::vector<DataPackagePtr> frames = live_frames(now);
    w.update_chart_display(frames.back());  // the strike ceiling is set once
    QCoreApplication::processEvents();

    std::size_t n = 0;
    const auto live_step = [&](StepTimer& timer) {
        auto frame = std::make_shared<DataPackage>(*frames[n++ % frames.size()]);
        frame->timestamp = UtcTime::from_seconds(now.seconds() + static_cast<double>(n));
        const DataPackagePtr shown = frame;
        timer.step([&] { w.update_chart_display(shown); });
    };
    warm_up(w, live_step);
    StepTimer timer(w);
    for (auto _ : state) {
        live_step(timer);
        state.PauseTiming();
        QCoreApplication::processEvents();  // posted repaints and curve results, outside the figure
        state.ResumeTiming();
    }
    timer.report(state);
    window.reset();
    clear_feed_registrations();
}

void replay_steps(benchmark::State& state) {
    ScopedUiState ui;
    auto window = bench_window(ui, static_cast<int>(state.range(1)), "frame_to_pixels_replay", true);
    if (!window) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return;
    }
    MainWindow& w = *window;
    HistoryController& ctrl = *SessionProbe::history_ctrl(*w.session());
    const std::int64_t count = ctrl.snapshot_count();
    if (SessionProbe::is_live_mode(*w.session()) || count < 100) {
        state.SkipWithError("the sample day did not open in the history view");
        return;
    }
    // The window's warm after the start-up load.
    SessionProbe::history(*w.session())->get_full_day_level_data();
    SessionProbe::history(*w.session())->get_full_day_spot_data();
    std::int64_t index = count / 10;
    ctrl.go_to_index(index);
    QCoreApplication::processEvents();

    const auto replay_step = [&](StepTimer& timer) {
        index = (index + REPLAY_STRIDE) % count;
        timer.step([&] { ctrl.go_to_index(index); });
    };
    warm_up(w, replay_step);
    StepTimer timer(w);
    for (auto _ : state) {
        replay_step(timer);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    timer.report(state);
    state.counters["snapshots"] = static_cast<double>(count);
    window.reset();
    clear_feed_registrations();
}
void BM_FrameToPixels(benchmark::State& state) {
    if (state.range(0) == 0) live_steps(state);
    else replay_steps(state);
}
BENCHMARK(BM_FrameToPixels)
    ->ArgNames({"replay", "layout"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
