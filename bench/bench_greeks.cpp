// Greek curves and profiles at the sizes the live pipeline feeds them.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/charm_curve.h"
#include "analytics/charm_profile.h"
#include "analytics/delta_curve.h"
#include "analytics/vanna_curve.h"
#include "analytics/vanna_profile.h"

namespace {

using pelko::StrikeTable;

// A same-day chain of `n` strikes 5 points apart around 6000 with a smile, mixed call/put OI and
// the feed's deltas.
StrikeTable make_chain(int n) {
    std::vector<double> strike, call_oi, put_oi, call_iv, put_iv, call_delta, put_delta;
    const double spot = 6000.0;
    for (int i = 0; i < n; ++i) {
        const double k = spot - 2.5 * n + 5.0 * i;
        const double m = (k - spot) / spot;
        strike.push_back(k);
        call_oi.push_back(200.0 + std::fmod(i * 37.0, 900.0));
        put_oi.push_back(150.0 + std::fmod(i * 53.0, 1100.0));
        call_iv.push_back(0.14 + 0.8 * m * m - 0.1 * m);
        put_iv.push_back(0.15 + 0.8 * m * m - 0.12 * m);
        const double d = 0.5 - 10.0 * m;
        call_delta.push_back(std::clamp(d, 0.0, 1.0));
        put_delta.push_back(std::clamp(d, 0.0, 1.0) - 1.0);
    }
    StrikeTable t = StrikeTable::from_strikes(strike);
    t.set_column("call_oi", call_oi);
    t.set_column("put_oi", put_oi);
    t.set_column("call_iv", call_iv);
    t.set_column("put_iv", put_iv);
    t.set_column("call_delta", call_delta);
    t.set_column("put_delta", put_delta);
    return t;
}

void BM_StrikeCurves_VannaCharmDelta(benchmark::State& state) {
    const StrikeTable t = make_chain(static_cast<int>(state.range(0)));
    const pelko::VannaCurve vanna;
    const pelko::CharmCurve charm;
    const pelko::DeltaCurve delta;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vanna.calculate_curve_at(t, 6001.3, 0.5 / 365.0));
        benchmark::DoNotOptimize(charm.calculate_curve_at(t, 6001.3, 0.5 / 365.0));
        benchmark::DoNotOptimize(delta.calculate_curve(t, 6001.3));
    }
}
BENCHMARK(BM_StrikeCurves_VannaCharmDelta)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_VannaProfile(benchmark::State& state) {
    const StrikeTable t = make_chain(static_cast<int>(state.range(0)));
    const pelko::VannaProfile vp;
    for (auto _ : state) benchmark::DoNotOptimize(vp.calculate_curve_at(t, 6001.3, 0.5 / 365.0));
}
BENCHMARK(BM_VannaProfile)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_CharmProfile(benchmark::State& state) {
    const StrikeTable t = make_chain(static_cast<int>(state.range(0)));
    const pelko::CharmProfile cp;
    for (auto _ : state) benchmark::DoNotOptimize(cp.calculate_curve_at(&t, 6001.3, 0.5 / 365.0));
}
BENCHMARK(BM_CharmProfile)->Arg(400)->Unit(benchmark::kMillisecond);

// Args: number of 5-minute columns, number of strikes (200 scanned prices are fixed).
void BM_CharmProjection(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const StrikeTable t = make_chain(static_cast<int>(state.range(1)));
    std::vector<double> times, grid;
    for (int i = 0; i < m; ++i) times.push_back(std::max(300.0 * (m - i), 8.64) / 31'536'000.0);
    for (double k : t.column("strike")) grid.push_back(k);
    const pelko::CharmProfile cp;
    for (auto _ : state) benchmark::DoNotOptimize(cp.calculate_projection_matrix(t, 6000.0, times, grid));
}
BENCHMARK(BM_CharmProjection)->Args({78, 150})->Args({288, 400})->Unit(benchmark::kMillisecond);

}  // namespace
