// Speed of the Black-Scholes array pass on each path this CPU can run, against the engine's
// gamma kernel as it stands (bsm_gamma_into), on one same-day chain with a smile.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/black_scholes.h"
#include "analytics/gamma_calculator.h"

namespace {

using pelko::SimdPath;

constexpr double SPOT = 5000.0;
constexpr double TTM = 2.0 / 365.0;

struct Chain {
    std::vector<double> strike, iv;
};

// `n` strikes 5 points apart around the spot with a skewed smile.
Chain bs_chain(std::size_t n) {
    Chain c;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = SPOT + 5.0 * (static_cast<double>(i) - static_cast<double>(n / 2));
        const double m = (k - SPOT) / SPOT;
        c.strike.push_back(k);
        c.iv.push_back(0.13 + 0.9 * m * m - 0.15 * m);
    }
    return c;
}

void per_option(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["ns_per_option"] = benchmark::Counter(
        static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BsGammaOldScalar(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Chain c = bs_chain(n);
    std::vector<double> out(n);
    for (auto _ : state) {
        pelko::bsm_gamma_into(SPOT, c.strike.data(), c.iv.data(), n, TTM, 0.05, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_option(state);
}
BENCHMARK(BM_BsGammaOldScalar)->Arg(400)->Arg(2000);

// Gamma alone, or every greek of the pass (d1, d2, n(d1), gamma, vanna, charm, both deltas).
void BM_BsPass(benchmark::State& state, SimdPath path, bool every_greek) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Chain c = bs_chain(n);
    std::vector<double> d1(n), d2(n), pdf(n), gamma(n), vanna(n), charm(n), call_delta(n), put_delta(n);
    pelko::BsOutputs out;
    out.gamma = gamma.data();
    if (every_greek) out = {d1.data(), d2.data(), pdf.data(), gamma.data(), vanna.data(), charm.data(),
                            call_delta.data(), put_delta.data()};
    const pelko::BsMarket market{.spot = SPOT, .ttm = TTM, .r = 0.05, .q = 0.0};
    for (auto _ : state) {
        pelko::black_scholes_into(market, c.strike.data(), c.iv.data(), n, out, path);
        benchmark::DoNotOptimize(gamma.data());
        benchmark::ClobberMemory();
    }
    per_option(state);
}

// One benchmark per path the CPU can run: BM_BsGamma/avx512/400, BM_BsEveryGreek/portable/400, ...
const bool registered = [] {
    for (SimdPath path : pelko::supported_simd_paths()) {
        const std::string name = pelko::simd_path_name(path);
        benchmark::RegisterBenchmark(("BM_BsGamma/" + name).c_str(), BM_BsPass, path, false)->Arg(400)->Arg(2000);
        benchmark::RegisterBenchmark(("BM_BsEveryGreek/" + name).c_str(), BM_BsPass, path, true)->Arg(400);
    }
    return true;
}();

}  // namespace
