// The history store's GUI-thread cost per recorded frame: building the rows, and the whole
// save_snapshot call (rows built, one duplicate probe, the job queued), and the writer's drain.

#include <filesystem>
#include <random>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "data/history_manager.h"
#include "data/history_rows.h"

namespace {

using namespace pelko;

// The strikes sit 5 points apart from 5500, so n = 200 runs to 6495 and the 6000 spot used below
// falls inside the ladder.
StrikeTable chain(std::size_t n) {
    std::vector<double> strikes(n);
    for (std::size_t i = 0; i < n; ++i) strikes[i] = 5500.0 + 5.0 * static_cast<double>(i);
    StrikeTable t = StrikeTable::from_strikes(strikes);
    // A fixed seed gives repeated runs the same values, so their timings can be compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1e8, 1e8);
    for (const char* c : {"net_gex", "call_gex", "put_gex", "net_gex_vol", "net_vanna", "net_charm", "net_delta",
                          "call_iv", "put_iv", "call_delta", "put_delta", "cum_gamma", "call_volume", "put_volume"}) {
        std::vector<double> v(n);
        for (auto& x : v) x = u(rng);
        t.set_column(c, std::move(v));
    }
    return t;
}

void BM_BuildGexTuples(benchmark::State& state) {
    const StrikeTable t = chain(static_cast<std::size_t>(state.range(0)));
    const auto& cols = strike_greeks_columns_for(false);
    for (auto _ : state) benchmark::DoNotOptimize(history_rows::build_gex_tuples(&t, cols));
    // Counts strikes, not calls, so the rates at 200 and 800 strikes compare directly if the cost
    // grows linearly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildGexTuples)->Arg(200)->Arg(800);

void BM_SaveSnapshot(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("pelko_bench_history_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        const UtcTime base = *parse_utc("2026-01-09T15:00:00+00:00");
        // The clock stays at base for the whole run. The inner block destroys the store before its
        // folder is removed.
        HistoryManager m(dir, "SPX", std::nullopt, "ibkr", [base] { return base; });
        const StrikeTable t = chain(200);
        DataPackage frame;
        frame.gex_data = std::make_shared<const StrikeTable>(t);
        Metrics metrics;
        metrics.spot_price = 6000.0;
        frame.metrics = std::make_shared<const Metrics>(std::move(metrics));
        std::int64_t i = 0;
        for (auto _ : state) {
            // Stamps start one hour before the clock and step by 1 ms, so 2000 iterations span two
            // seconds, with no stamp repeated or ahead of the clock.
            frame.timestamp = UtcTime{base.us - 3'600'000'000LL + i * 1000};
            benchmark::DoNotOptimize(m.save_snapshot(frame));
            ++i;
        }
        // Waiting here, after the loop, keeps the final drain out of the per-frame time.
        m.wait_for_writes();
        m.close();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveSnapshot)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
