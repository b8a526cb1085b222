// The append-only series log behind the live intraday series and heatmaps.
//
// - BM_SeriesLogAppendDay: one series of a 23 h day at 1 s, 82,800 points appended.
// - BM_SeriesLogDayWithViews: the same day with a fresh view taken after every frame, as the
//   display takes one per frame; the time per iteration is per frame.
// - BM_SeriesLogView/N: the cost of one fresh view (after a replacement of the last point) of a
//   series of N points, against BM_VectorCopy/N, the flat copy it replaces.
// - BM_HeatmapLogsResident: 7 heatmaps of 8,280 items x 300 strikes on one interned axis; the
//   resident memory they add is reported in MB (one iteration: a second would reuse the heap).

#include <cstdio>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "managers/live_heatmap.h"
#include "managers/series_log.h"

namespace {

using namespace pelko;

using Point = std::tuple<double, double, double>;
constexpr int DAY_POINTS = 82'800;

void BM_SeriesLogAppendDay(benchmark::State& state) {
    for (auto _ : state) {
        SeriesLog<Point> log;
        for (int i = 0; i < DAY_POINTS; ++i) log.append({i, 1.0 * i, 0.2});
        benchmark::DoNotOptimize(log.size());
    }
    state.SetItemsProcessed(state.iterations() * DAY_POINTS);
}
BENCHMARK(BM_SeriesLogAppendDay)->Unit(benchmark::kMillisecond);

void BM_SeriesLogDayWithViews(benchmark::State& state) {
    for (auto _ : state) {
        SeriesLog<Point> log;
        for (int i = 0; i < DAY_POINTS; ++i) {
            log.append({i, 1.0 * i, 0.2});
            auto v = log.view();
            benchmark::DoNotOptimize(v->back());
        }
    }
    state.SetItemsProcessed(state.iterations() * DAY_POINTS);
}
BENCHMARK(BM_SeriesLogDayWithViews)->Unit(benchmark::kMillisecond);

void BM_SeriesLogView(benchmark::State& state) {
    SeriesLog<Point> log;
    for (int i = 0; i < state.range(0); ++i) log.append({i, 1.0 * i, 0.2});
    double x = 0;
    for (auto _ : state) {
        log.replace_last({state.range(0), x, 0.3});
        x += 1;
        auto v = log.view();
        benchmark::DoNotOptimize(v->back());
    }
}
BENCHMARK(BM_SeriesLogView)->Arg(8'280)->Arg(DAY_POINTS)->Unit(benchmark::kMicrosecond);

void BM_VectorCopy(benchmark::State& state) {
    std::vector<Point> series;
    for (int i = 0; i < state.range(0); ++i) series.emplace_back(i, 1.0 * i, 0.2);
    for (auto _ : state) {
        std::vector<Point> copy = series;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_VectorCopy)->Arg(8'280)->Arg(DAY_POINTS)->Unit(benchmark::kMicrosecond);

double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_HeatmapLogsResident(benchmark::State& state) {
    constexpr int ITEMS = 8'280;
    constexpr int STRIKES = 300;
    std::vector<double> strikes(STRIKES);
    for (int s = 0; s < STRIKES; ++s) strikes[s] = 5500.0 + 5.0 * s;
    double added = 0;
    for (auto _ : state) {
        const double before = resident_mb();
        StrikeAxisPool pool;
        std::vector<LiveHeatmapLog> logs(7);
        for (int i = 0; i < ITEMS; ++i) {
            for (auto& log : logs) {
                std::vector<double> values(STRIKES, 1.0 * i);
                log.append(make_heatmap_item(pool, 1.0 * i, 5800.0, strikes, std::move(values),
                                             LiveHeatmapLevels{5790.0, 5850.0, 5750.0}));
            }
        }
        added = resident_mb() - before;
        auto v = logs[0].view();
        benchmark::DoNotOptimize(v->back());
    }
    state.counters["resident_MB"] = added;
}
BENCHMARK(BM_HeatmapLogsResident)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
