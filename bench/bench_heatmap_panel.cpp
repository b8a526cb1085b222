// The heatmap panel's frame update on a full recorded day: 12,960 columns of 300 strikes, the
// newest column rewritten by every tick (a new frame record around the same shared surface), the
// Source and Expiry lists and the legend rows unchanged. Each frame runs the seven availability
// checks, the pass over the far-expiry keys, the resolution and the chart's intake with its
// change detection; the paint and the render job are excluded (the panel is never shown). The
// far variant shows a next-expiry surface of the same size through its own levels, which copies
// the frame record once per frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/config_manager.h"
#include "gui/panels/heatmap_panel.h"
#include "gui_bench_support.h"
#include "managers/live_heatmap.h"

namespace pelko {
namespace {

constexpr std::size_t COLUMNS = 12'960;
constexpr std::size_t STRIKES = 300;

StrikeAxisPtr day_axis() {
    auto a = std::make_shared<std::vector<double>>();
    for (std::size_t i = 0; i < STRIKES; ++i) a->push_back(4750.0 + 5.0 * static_cast<double>(i));
    return a;
}

LiveHeatmapItem column(const StrikeAxisPtr& axis, std::size_t j, double wobble = 0.0) {
    auto v = std::make_shared<std::vector<double>>(STRIKES);
    for (std::size_t i = 0; i < STRIKES; ++i)
        (*v)[i] = std::sin(0.03 * static_cast<double>(i) + 0.001 * static_cast<double>(j) + wobble) * 1e6;
    return LiveHeatmapItem{1772461800.0 + 2.0 * static_cast<double>(j), 5500.0, axis, std::move(v),
                           LiveHeatmapLevels{5490.0, 5550.0, 5450.0}};
}

void BM_HeatmapPanelFrame(benchmark::State& state) {
    const bool far = state.range(0) != 0;
    bench::ensure_gui();
    config::UI_SETTINGS().put("heatmap_1_spec", far ? "gamma/oi/next" : "gamma/oi/zero");
    auto panel = BasePanel::create<HeatmapPanel>("heatmap_1");
    panel->resize(1200, 500);

    const StrikeAxisPtr axis = day_axis();
    LiveHeatmapLog today;
    LiveHeatmapLog next;
    for (std::size_t j = 0; j < COLUMNS; ++j) {
        today.append(column(axis, j));
        next.append(column(axis, j, 0.5));
    }
    ChartParams base;
    base.feed.precomputed_feed = FeedFamily::Raw;
    base.feed.feed_precomputed = FeedFamily::Raw;
    base.frame.spot_price = 5500.0;
    base.frame.is_live_mode = true;
    base.instrument.strike_step = 5.0;
    base.levels.zero_gamma = 5490.0;
    base.levels.call_wall = 5550.0;
    base.levels.put_wall = 5450.0;
    base.levels.max_pain = 5500.0;
    base.levels.expected_move_upper = 5540.0;
    base.levels.expected_move_lower = 5460.0;
    base.gtbr.upper = 5530.0;
    base.gtbr.lower = 5470.0;
    PanelView view;
    view.panel_strike_count = Tri<int>(200);
    view.time_window_seconds = Tri<int>(0);

    const auto frame = [&] {
        ChartParams p = base;
        p.heatmaps.gex_heatmap_series_oi = HeatmapSeriesChoice{today.view(), nullptr};
        p.heatmaps.gex_heatmap_series = HeatmapSeriesChoice{today.view(), nullptr};
        if (far) p.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_oi", "next"}] = next.view();
        return std::make_shared<const ChartParams>(std::move(p));
    };
    panel->update_data(frame(), view);

    std::vector<double> times;
    std::size_t n = 0;
    for (auto _ : state) {
        // The feed's tick, not timed: the newest column rewritten and a new frame record.
        const double wobble = 0.1 * static_cast<double>(++n % 7);
        today.replace_last(column(axis, COLUMNS - 1, wobble));
        if (far) next.replace_last(column(axis, COLUMNS - 1, 0.5 + wobble));
        const ChartParamsPtr cp = frame();
        const auto t0 = std::chrono::steady_clock::now();
        panel->update_data(cp, view);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        times.push_back(dt);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_us"] = 1e6 * times[times.size() / 2];
        state.counters["max_us"] = 1e6 * times.back();
    }
    config::UI_SETTINGS().erase("heatmap_1_spec");
}
BENCHMARK(BM_HeatmapPanelFrame)->ArgName("far")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
