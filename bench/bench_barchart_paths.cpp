// The exposure bar chart's intraday paths per frame: seven paths over a day of one-second level
// rows (about 3 % price back-fill rows without levels at the head) with a 30-minute window.
// A live step appends one recorded row to the day paths; a replay step moves the snapshot over the
// same day (the slice cut there, as the chart record hands it), a still live step keeps both.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/recorded_day.h"
#include "gui_bench_support.h"

namespace pelko {
namespace {

using Probe = detail::BarChartProbe;
using testing::RecordedDay;

constexpr std::int64_t OPEN = 1'772'461'800;
constexpr int WINDOW_S = 1800;
const std::vector<std::string> COLUMNS = {"price",          "zero_gamma",     "call_wall",  "put_wall",
                                          "state_call_wall", "state_put_wall", "gtbr_upper", "gtbr_lower"};

std::shared_ptr<DayFrame> level_day(std::size_t rows) {
    auto f = RecordedDay::table(OPEN, 1, rows, COLUMNS);
    const std::size_t head = rows * 3 / 100;
    for (std::size_t i = 0; i < rows; ++i) {
        const double s = static_cast<double>(i);
        f->values[0][i] = 6000.0 + 12.0 * std::sin(s / 900.0);
        if (i < head) continue;
        for (std::size_t c = 1; c < COLUMNS.size(); ++c)
            f->values[c][i] = 5950.0 + 10.0 * static_cast<double>(c) + 5.0 * std::sin(s / (300.0 * static_cast<double>(c)));
    }
    return f;
}

LevelPathPoint row_after(const LevelPathPoint& last) {
    LevelPathPoint p = last;
    p.time = UtcTime::from_unix(last.time.unix_seconds() + 1);
    p.epoch = static_cast<double>(p.time.unix_seconds());
    p.price += 0.25;
    for (double& v : p.levels) v += 0.25;
    return p;
}

struct PathsBench {
    explicit PathsBench(std::size_t rows) : frame(level_day(rows)), recorded(*frame) {
        bench::ensure_gui();
        chart.set_path_columns({{"spot_price", "price"},
                                {"flip", "zero_gamma"},
                                {"call_wall", "call_wall"},
                                {"put_wall", "put_wall"},
                                {"zero_gamma", "zero_gamma"},
                                {"gtbr_upper", "gtbr_upper"},
                                {"gtbr_lower", "gtbr_lower"}});
        for (const char* name : {"spot_price", "flip", "call_wall", "put_wall", "zero_gamma", "gtbr"})
            chart.set_level_display_mode(name, "path");
        Probe::max_abs(chart) = 2.5e9;
        Probe::spot_price(chart) = 6001.25;
        Probe::flip_level(chart) = 5990.0;
        Probe::level_values(chart)["call_wall"] = 6050.0;
        chart.update_paths(recorded.slice(), std::nullopt, WINDOW_S);
    }
    std::size_t drawn() { return Probe::path_points(chart)->size(); }

    std::shared_ptr<DayFrame> frame;
    RecordedDay recorded;
    BarChart chart;
};

// Arg 0: the day's rows (3,600 one hour, 23,400 a whole session).
void BM_ComputePathsMiss(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    PathsBench b(rows);
    int i = 0;
    for (auto _ : state) {
        if (++i % 2000 == 0) {
            // Keep the day from growing without bound; the rebuild is not timed.
            state.PauseTiming();
            b.recorded.set(*b.frame);
            b.chart.update_paths(b.recorded.slice(), std::nullopt, WINDOW_S);
            state.ResumeTiming();
        }
        b.recorded.paths.append_recorded(row_after(b.recorded.slice().back()));
        b.chart.update_paths(b.recorded.slice(), std::nullopt, WINDOW_S);
    }
    state.counters["paths"] = static_cast<double>(b.drawn());
}
BENCHMARK(BM_ComputePathsMiss)->ArgName("rows")->Arg(3600)->Arg(23400)->Unit(benchmark::kMicrosecond);

// The day stays: a replay step moving the snapshot, or a live frame with the window alone.
void BM_ComputePathsHit(benchmark::State& state) {
    const bool replay = state.range(0) != 0;
    constexpr std::size_t rows = 23400;
    PathsBench b(rows);
    std::int64_t step = 0;
    for (auto _ : state) {
        std::optional<UtcTime> snap;
        if (replay) snap = UtcTime::from_unix(OPEN + 1800 + (step++ * 37) % static_cast<std::int64_t>(rows - 1800));
        b.chart.update_paths(snap ? b.recorded.up_to(*snap) : b.recorded.slice(), snap, WINDOW_S);
    }
    state.counters["paths"] = static_cast<double>(b.drawn());
}
BENCHMARK(BM_ComputePathsHit)
    ->ArgName("replay")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
