// Stage A of the heatmap chart on a full recorded day: 600 strikes x 12,960 snapshots drawn over
// about 204 visible strike rows. A live tick (intake plus the grid rebuild of one column), an
// appended snapshot, a pan of the strike window (the normalised window rebuilt from the cached
// raw grid) and a build from nothing. The render job is not started.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui_bench_support.h"
#include "managers/live_heatmap.h"

namespace {

using namespace pelko;
using Probe = detail::HeatmapChartProbe;
using Series = heatmap_spec::HeatmapSeriesRef;

constexpr std::size_t DAY_COLUMNS = 12'960;
constexpr std::size_t STRIKES = 600;
constexpr int VISUAL_RANGE = 200;  // + the gutters: about 204 rows

StrikeAxisPtr day_axis() {
    auto a = std::make_shared<std::vector<double>>();
    for (std::size_t i = 0; i < STRIKES; ++i) a->push_back(4000.0 + 5.0 * static_cast<double>(i));
    return a;
}

LiveHeatmapItem column(const StrikeAxisPtr& axis, std::size_t j, double wobble = 0.0) {
    auto v = std::make_shared<std::vector<double>>(STRIKES);
    for (std::size_t i = 0; i < STRIKES; ++i)
        (*v)[i] = std::sin(0.03 * static_cast<double>(i) + 0.001 * static_cast<double>(j) + wobble) * 1e6;
    return LiveHeatmapItem{1772461800.0 + 2.0 * static_cast<double>(j), 5500.0, axis, std::move(v), std::nullopt};
}

HeatmapFrame frame(double spot = 5500.0) {
    HeatmapFrame f;
    f.spot = spot;
    f.visual_range = VISUAL_RANGE;
    f.series_identity = "gex_oi";
    return f;
}

struct Day {
    StrikeAxisPtr axis = day_axis();
    LiveHeatmapLog log;
    std::unique_ptr<HeatmapChart> chart;

    Day() {
        bench::ensure_gui();
        for (std::size_t j = 0; j < DAY_COLUMNS; ++j) log.append(column(axis, j));
        chart = std::make_unique<HeatmapChart>();
        chart->resize(1600, 600);
        feed();
        Probe::rebuild_normalized_grid(*chart);
    }
    void feed(double spot = 5500.0) { chart->set_data(Series(log.view()), frame(spot)); }
    void rows(benchmark::State& state) {
        state.counters["rows"] = static_cast<double>(Probe::state(*chart)._sorted_strikes.size());
        state.counters["cols"] = static_cast<double>(Probe::state(*chart)._series.size());
    }
};

// Each iteration: `change` the log (as the feed does it, not timed), then the chart's intake and
// its grid rebuild, timed by hand.
template <class Change>
void run_frames(benchmark::State& state, Day& day, Change&& change) {
    std::vector<double> times;
    for (auto _ : state) {
        change();
        const Series s(day.log.view());
        const auto t0 = std::chrono::steady_clock::now();
        day.chart->set_data(s, frame());
        Probe::rebuild_normalized_grid(*day.chart);
        benchmark::DoNotOptimize(Probe::state(*day.chart)._normalized_grid);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        times.push_back(dt);
    }
    day.rows(state);
    // The slowest frames are those where a cache outgrows its reserved room (a copy, amortised).
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_us"] = 1e6 * times[times.size() / 2];
        state.counters["max_us"] = 1e6 * times.back();
    }
}

void BM_HeatmapStageA_TailTick(benchmark::State& state) {
    Day day;
    std::size_t n = 0;
    run_frames(state, day, [&] {
        day.log.replace_last(column(day.axis, DAY_COLUMNS - 1, 0.1 * static_cast<double>(++n % 7)));
    });
}
BENCHMARK(BM_HeatmapStageA_TailTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HeatmapStageA_AppendColumn(benchmark::State& state) {
    Day day;
    std::size_t j = DAY_COLUMNS;
    run_frames(state, day, [&] { day.log.append(column(day.axis, j++)); });
}
BENCHMARK(BM_HeatmapStageA_AppendColumn)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The window moves by one strike: the raw grid and the maxima stay, every column is gathered.
void BM_HeatmapStageA_Pan(benchmark::State& state) {
    Day day;
    auto& s = Probe::state(*day.chart);
    std::vector<double> a = s._sorted_strikes, b = a;
    for (double& x : b) x += 5.0;
    bool flip = false;
    for (auto _ : state) {
        s._sorted_strikes = (flip = !flip) ? b : a;
        Probe::rebuild_normalized_grid(*day.chart);
        benchmark::DoNotOptimize(s._normalized_grid);
    }
    day.rows(state);
}
BENCHMARK(BM_HeatmapStageA_Pan)->Unit(benchmark::kMillisecond);

// No cache at all: the strike set, the raw grid, the maxima and the window, from the series.
void BM_HeatmapStageA_FullBuild(benchmark::State& state) {
    Day day;
    for (auto _ : state) {
        day.chart->clear_data();
        day.feed();
        Probe::rebuild_normalized_grid(*day.chart);
        benchmark::DoNotOptimize(Probe::state(*day.chart)._normalized_grid);
    }
    day.rows(state);
}
BENCHMARK(BM_HeatmapStageA_FullBuild)->Unit(benchmark::kMillisecond);

}  // namespace
