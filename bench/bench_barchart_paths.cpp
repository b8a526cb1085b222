// The exposure bar chart's intraday paths per frame: seven paths over a day of one-second level
// rows (about 3 % price back-fill rows without levels at the head) with a 30-minute window.
// A miss is a live snapshot (one row appended, the count moved); a hit keeps the count, with the
// snapshot moving (replay) or absent (live, the window alone).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/fake_path_store.h"
#include "gui_bench_support.h"

namespace pelko {
namespace {

using Probe = detail::BarChartProbe;
using testing::FakePathStore;

constexpr std::int64_t OPEN = 1'772'461'800;
constexpr int WINDOW_S = 1800;
const std::vector<std::string> COLUMNS = {"price",          "zero_gamma",     "call_wall",  "put_wall",
                                          "state_call_wall", "state_put_wall", "gtbr_upper", "gtbr_lower"};

std::shared_ptr<DayFrame> level_day(std::size_t rows) {
    auto f = FakePathStore::table(OPEN, 1, rows, COLUMNS);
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

void append_row(DayFrame& f) {
    const std::int64_t t = f.index.back().unix_seconds() + 1;
    f.index.push_back(UtcTime::from_unix(t));
    for (auto& col : f.values) col.push_back(col.back() + 0.25);
}

void truncate(DayFrame& f, std::size_t rows) {
    f.index.resize(rows);
    for (auto& col : f.values) col.resize(rows);
}

struct PathsBench {
    explicit PathsBench(std::size_t rows) : frame(level_day(rows)) {
        bench::ensure_gui();
        store->count = 1000;
        store->frame = frame;
        chart.set_history_manager(store);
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
        chart.update_paths(std::nullopt, WINDOW_S);
    }
    std::size_t drawn() { return Probe::path_points(chart)->size(); }

    std::shared_ptr<DayFrame> frame;
    std::shared_ptr<FakePathStore> store = std::make_shared<FakePathStore>();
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
            truncate(*b.frame, rows);
            ++b.store->count;
            b.chart.update_paths(std::nullopt, WINDOW_S);
            state.ResumeTiming();
        }
        append_row(*b.frame);
        ++b.store->count;
        b.chart.update_paths(std::nullopt, WINDOW_S);
    }
    state.counters["paths"] = static_cast<double>(b.drawn());
}
BENCHMARK(BM_ComputePathsMiss)->ArgName("rows")->Arg(3600)->Arg(23400)->Unit(benchmark::kMicrosecond);

// The count stays: a replay step moving the snapshot, or a live frame with the window alone.
void BM_ComputePathsHit(benchmark::State& state) {
    const bool replay = state.range(0) != 0;
    constexpr std::size_t rows = 23400;
    PathsBench b(rows);
    std::int64_t step = 0;
    for (auto _ : state) {
        std::optional<UtcTime> snap;
        if (replay) snap = UtcTime::from_unix(OPEN + 1800 + (step++ * 37) % static_cast<std::int64_t>(rows - 1800));
        b.chart.update_paths(snap, WINDOW_S);
    }
    state.counters["paths"] = static_cast<double>(b.drawn());
    state.counters["table_reads"] = static_cast<double>(b.store->table_reads);
}
BENCHMARK(BM_ComputePathsHit)
    ->ArgName("replay")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
