// process_live_frame against a real store: a day file in a temp folder with its writer running,
// 1,000 frames 1 s apart at a 10 s recording interval, every live series pre-filled to 8,280
// points (23 h at 10 s) and the 7 heatmaps to 8,280 items x 300 strikes.
//
// - BM_CoordinatorRawFrame: a raw-feed frame of 150 strikes (greeks, open interest, option table).
// - BM_CoordinatorPrecomputedFrame: a pre-computed-feed frame of 300 strikes (curves, state
//   levels, order flow, futures conversion).
//
// The frames run back to back; between two frames the loop waits (untimed) for the writer to
// finish, as the second between two real frames does, so the figures are the GUI thread's own work
// and not waits for the writer's commit.
//
// Counters, in microseconds per frame: `due_*` (a row and every series commit are due: 1 frame
// in 10), `not_due_*` (between commits), `rv_*` (not due, but the 15 s session-RV read of the
// live day file runs: about 1 frame in 16, less those due), each as mean and p99; `heap_MB` is
// what the pre-filled series hold, `resident_MB` the pages that added (0 when a run before freed
// enough for the allocator to reuse).

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <benchmark/benchmark.h>

#include "bench_live_day.h"
#include "bench_memory.h"

#include "analytics/gamma_calculator.h"
#include "data/history_manager.h"
#include "managers/coordinator_probe.h"
#include "managers/data_coordinator.h"
#include "support/clocks.h"
#include "support/fake_providers.h"
#include "support/frame_builder.h"

namespace pelko {

namespace {

constexpr int DAY_POINTS = 8'280;
constexpr double INTERVAL_S = 10.0;
constexpr int FRAMES = 1'000;
constexpr int HEATMAP_STRIKES = 300;

using bench::heap_in_use;
using bench::resident_bytes;

// Sixty days of closes up to the day before, today's bar, a ticker at 18.5.
DailyReferences references() {
    DailyReferences r;
    for (int i = 0; i < 60; ++i) {
        r.index_daily_closes.push_back(5700.0 + 25.0 * std::sin(0.7 * i) + 0.8 * i);
        r.vol_index_daily_closes.push_back(0.16 + 0.02 * std::cos(0.5 * i));
    }
    r.index_daily_ohlc = {{"2026-01-08", 5795.0, 5810.0, 5790.0, 5800.0}};
    auto ticker = std::make_shared<test::FakeQuoteTicker>();
    ticker->last_price = 18.5;
    r.vol_index_ticker = VolIndexQuote(std::shared_ptr<const QuoteTicker>(ticker));
    return r;
}

// A fresh folder for the day file, removed at the end.
struct BenchDir {
    std::filesystem::path path;
    explicit BenchDir(const char* name)
        : path(std::filesystem::temp_directory_path() / fmt::format("{}_{}", name, ::getpid())) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct Stats {
    std::vector<double> us;
    void add(double v) { us.push_back(v); }
    double mean() const { return us.empty() ? 0.0 : std::accumulate(us.begin(), us.end(), 0.0) / us.size(); }
    double max() const { return us.empty() ? 0.0 : *std::max_element(us.begin(), us.end()); }
    double p99() const {
        if (us.empty()) return 0.0;
        std::vector<double> s = us;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * s.size())) - 1)];
    }
};

void run_session(benchmark::State& state, bool precomputed, int strikes) {
    for (auto _ : state) {
        state.PauseTiming();
        BenchDir dir("pelko_bench_coordinator");
        test::FakeClocks clocks(test::utc(2026, 1, 8, 15, 0, 0));
        auto provider = std::make_shared<test::FakeMarketProvider>(test::test_instrument(), precomputed);
        provider->set_oi({{5800.0, 500.0, 400.0}, {5805.0, 300.0, 200.0}}, "20260108");
        provider->previous_close = 5750.0;
        auto calculator = std::make_shared<GammaCalculatorEnhanced>(100, 5.0, clocks.wall_fn());
        auto store = std::make_unique<HistoryManager>(dir.path, "SPX", std::nullopt,
                                                      precomputed ? "gexbot" : "ibkr", clocks.wall_fn());
        DataCoordinator::Options o;
        o.wall_clock = clocks.wall_fn();
        o.monotonic_clock = clocks.mono_fn();
        o.snapshot_interval_s = static_cast<int>(INTERVAL_S);
        auto coordinator = std::make_unique<DataCoordinator>(provider, calculator, store.get(), nullptr, o);
        CoordinatorProbe::set_first_snapshot_saved(*coordinator, true);  // open interest is known
        coordinator->initialize_vrp(references());

        // The day so far: every series and the 7 heatmaps, 10 s apart, ending now.
        const double before = resident_bytes();
        const double heap_before = heap_in_use();
        bench::fill_live_day(*coordinator, clocks, DAY_POINTS, INTERVAL_S, HEATMAP_STRIKES);
        const double resident = resident_bytes() - before;
        const double heap = heap_in_use() - heap_before;

        test::FrameBuilder live;
        live.strikes(strikes, 5800.0 - 2.5 * strikes).futures_price(precomputed ? std::nullopt : std::optional(5830.0));
        if (precomputed) live.precomputed();
        const DataPackage frame = live.build();
        state.ResumeTiming();

        Stats due, not_due, rv;
        int rows = 0;
        // Which frames run the session-RV read: the slow pair refreshes at most every 2 s and the
        // RV inside it at most every 15 s (the volatility unit's cadence, mirrored to sort frames).
        std::optional<double> last_slow, last_rv;
        for (int i = 0; i < FRAMES; ++i) {
            clocks.advance(1.0);
            auto p = std::make_shared<DataPackage>(frame);
            p->timestamp = clocks.wall.now();
            const auto t0 = std::chrono::steady_clock::now();
            const bool saved = coordinator->process_live_frame(p)->snapshot_saved;
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            rows += saved ? 1 : 0;
            // Frames 1 s apart leave the writer a second to commit; the loop runs them back to back,
            // so it lets the writer finish (untimed) instead of measuring waits for its lock.
            store->wait_for_writes();
            const double t = clocks.mono.now();
            bool rv_frame = false;
            if (!last_slow || t - *last_slow >= LiveVolatility::VOL_CALC_INTERVAL_S) {
                last_slow = t;
                if (!last_rv || t - *last_rv >= LiveVolatility::RV_CALC_INTERVAL_S) {
                    last_rv = t;
                    rv_frame = true;
                }
            }
            // The first frame and then one in 10 are due (a row and every series commit).
            if ((i % 10) == 0) {
                due.add(us);
            } else if (rv_frame) {
                rv.add(us);
            } else {
                not_due.add(us);
            }
        }

        state.PauseTiming();
        store->wait_for_writes();
        state.counters["rows"] = rows;
        state.counters["due_max_us"] = due.max();
        state.counters["rv_frames"] = static_cast<double>(rv.us.size());
        state.counters["due_mean_us"] = due.mean();
        state.counters["due_p99_us"] = due.p99();
        state.counters["not_due_mean_us"] = not_due.mean();
        state.counters["not_due_p99_us"] = not_due.p99();
        state.counters["rv_mean_us"] = rv.mean();
        state.counters["rv_p99_us"] = rv.p99();
        state.counters["resident_MB"] = resident / (1024.0 * 1024.0);
        state.counters["heap_MB"] = heap / (1024.0 * 1024.0);
        state.counters["heatmap_items"] =
            static_cast<double>(CoordinatorProbe::series(*coordinator).gex_heatmap()->size());
        coordinator.reset();
        store->close();
        state.ResumeTiming();
    }
}

void BM_CoordinatorRawFrame(benchmark::State& state) { run_session(state, false, 150); }
BENCHMARK(BM_CoordinatorRawFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CoordinatorPrecomputedFrame(benchmark::State& state) { run_session(state, true, 300); }
BENCHMARK(BM_CoordinatorPrecomputedFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pelko
