// Speed of the GEX engine's hot paths: the raw feed's per-tick exposure and metrics, and the
// Black-Scholes gamma behind the multi-expiry profile.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/gamma_calculator.h"
#include "analytics/gamma_cumulative_curve.h"
#include "analytics/max_pain.h"
#include "data/multi_expiry_manager.h"
#include "contract/strike_table.h"
#include "support/chain_fixtures.h"

namespace {

using pelko::StrikeTable;

// A chain of `n` ascending strikes around 5000 with realistic greeks, volumes and OI.
StrikeTable make_chain(std::size_t n, double spot = 5000.0) { return pelko::test::raw_option_chain(n, spot); }

// Inputs and the output buffer are built before the loop, so only the gamma kernel is timed and no
// allocation is counted. The kernel gets raw pointers plus `n`, so both columns and `out` must
// hold at least `n` values.
void BM_BsmGamma(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const StrikeTable chain = make_chain(n);
    const std::vector<double>& k = chain.column("strike");
    const std::vector<double>& iv = chain.column("call_iv");
    std::vector<double> out(n);
    for (auto _ : state) {
        pelko::bsm_gamma_into(5000.0, k.data(), iv.data(), n, 2.0 / 365.0, 0.05, out.data());
        // Letting the pointer escape and then clobbering memory forces the results to be written;
        // otherwise the compiler could drop stores nobody reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    // The rate multiplies the option count by the iterations and divides by time; the inversion
    // turns that into seconds per option. 400 options in 2 us give 5e-9, printed as 5n.
    state.counters["ns_per_option"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_BsmGamma)->Arg(100)->Arg(400)->Arg(2000);

// One raw-feed tick: per-strike exposure, then the metrics step (walls, curve and flip, max pain).
void BM_GexTick(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const StrikeTable chain = make_chain(n);
    pelko::GammaCalculator calc(100, 5.0);
    pelko::OiData oi;
    // Keyed by strike, call OI first and put OI second; a repeated strike would overwrite the
    // earlier entry.
    for (std::size_t i = 0; i < n; ++i) oi[chain.column("strike")[i]] = {chain.column("call_oi")[i], chain.column("put_oi")[i]};
    calc.capture_baseline_oi(oi);
    for (int i = 0; i < 3; ++i) calc.calculate_gex(chain, 5000.0);  // past the warm-up
    for (auto _ : state) {
        // The exposure table feeds straight into the metrics at the same spot, and `calc` keeps
        // its state from one iteration to the next.
        StrikeTable gex = calc.calculate_gex(chain, 5000.0);
        auto metrics = calc.calculate_all_metrics(gex, 5000.0);
        benchmark::DoNotOptimize(metrics);
    }
}
BENCHMARK(BM_GexTick)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);

// Same sizes and spot as BM_GexTick but without the metrics step, so the gap between the two
// roughly prices that step. No baseline OI is captured here.
void BM_GexExposureOnly(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const StrikeTable chain = make_chain(n);
    pelko::GammaCalculator calc(100, 5.0);
    for (int i = 0; i < 3; ++i) calc.calculate_gex(chain, 5000.0);
    for (auto _ : state) {
        StrikeTable gex = calc.calculate_gex(chain, 5000.0);
        benchmark::DoNotOptimize(gex);
    }
}
BENCHMARK(BM_GexExposureOnly)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_MaxPain(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const StrikeTable chain = make_chain(n);
    for (auto _ : state) benchmark::DoNotOptimize(pelko::calculate_max_pain(chain));
}
BENCHMARK(BM_MaxPain)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);

// The multi-expiry profile of one displayed frame: five expirations of 400 strikes each, a new
// spot every frame (so the memo never answers), then its levels.
void BM_MultiExpiryProfile(benchmark::State& state) {
    const pelko::UtcTime wed = pelko::UtcTime::from_unix(pelko::days_from_civil(2026, 12, 16) * 86400 + 17 * 3600);
    // The clock is pinned to the instant also passed to the profile call, so the time to each
    // expiry doesn't depend on the day the benchmark runs.
    pelko::MultiExpiryManager m(100, pelko::MarketClock(std::nullopt, [wed] { return wed; }));
    const StrikeTable chain = make_chain(400);
    for (const char* exp : {"20261216", "20261217", "20261218", "20261221", "20261222"}) {
        // Declared inside the loop because each map is moved into the manager; every expiration
        // needs a fresh one.
        pelko::ExpiryStrikeData d;
        for (std::size_t i = 0; i < chain.row_count(); ++i) {
            pelko::ExpiryChainStrike r;
            r.call_oi = chain.column("call_oi")[i];
            r.put_oi = chain.column("put_oi")[i];
            r.call_iv = chain.column("call_iv")[i];
            r.put_iv = chain.column("put_iv")[i];
            d[chain.column("strike")[i]] = r;
        }
        m.store_expiration(exp, std::move(d));
    }
    double spot = 5000.0;
    for (auto _ : state) {
        // Steps of 0.25 are exact in binary: 400 of them reach 5100.0, the next resets to 5000.0,
        // so 401 spots pass before one repeats and neighbouring frames always differ.
        spot += 0.25;
        if (spot > 5100.0) spot = 5000.0;
        auto profile = m.compute_gex_profile(spot, pelko::ExpiryGroup::FiveDte, 0.05, wed);
        auto levels = m.get_metrics(spot);
        benchmark::DoNotOptimize(profile);
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(BM_MultiExpiryProfile)->Unit(benchmark::kMicrosecond);

}  // namespace
