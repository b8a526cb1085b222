// The two halves of a curve job as the compute pool runs them, one thread each: the greek curve
// bundle of a 300-strike chain, and the charm projection's job overhead beside the engine's
// surface it wraps.

#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/curve_job.h"

namespace {

using pelko::StrikeTable;

// A same-day chain of `n` strikes 5 points apart centred on 6000: smile, open interest on both
// sides, the feed's deltas.
pelko::StrikeTablePtr job_chain(int n) {
    StrikeTable t(static_cast<std::size_t>(n));
    std::vector<double> k(n), coi(n), poi(n), civ(n), piv(n), cd(n), pd(n);
    for (int i = 0; i < n; ++i) {
        k[i] = 6000.0 + 5.0 * (i - n / 2);
        const double m = k[i] / 6000.0 - 1.0;
        coi[i] = 120.0 + (i * 29 % 800);
        poi[i] = 90.0 + (i * 47 % 1000);
        civ[i] = 0.13 + 0.9 * m * m - 0.08 * m;
        piv[i] = civ[i] + 0.01;
        cd[i] = std::clamp(0.5 - 12.0 * m, 0.0, 1.0);
        pd[i] = cd[i] - 1.0;
    }
    t.set_column("strike", k);
    t.set_column("call_oi", coi);
    t.set_column("put_oi", poi);
    t.set_column("call_iv", civ);
    t.set_column("put_iv", piv);
    t.set_column("call_delta", cd);
    t.set_column("put_delta", pd);
    return pelko::share(std::move(t));
}

// The bundle half of a live request (vanna bars wanted) on one thread.
void BM_CurveBundleJob(benchmark::State& state) {
    pelko::CurveJobInput input;
    input.options_data = job_chain(static_cast<int>(state.range(0)));
    input.spot_price = 6001.3;
    input.ttm = 3.5 / 24.0 / 365.0;
    input.compute_bundle = true;
    input.calculators = pelko::CurveCalculators::for_multiplier(100);
    for (auto _ : state) benchmark::DoNotOptimize(pelko::compute_curves_blocking(input));
}
BENCHMARK(BM_CurveBundleJob)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
