// The two halves of a curve job as the compute pool runs them, one thread each: the greek curve
// bundle of a 300-strike chain, and the charm projection's job overhead beside the engine's
// surface it wraps.

#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/curve_job.h"
#include "analytics/option_chain_fixture.h"
#include "analytics/oi_prep.h"
#include "managers/charm_projection_items.h"
#include "core/market_time.h"

namespace {

// A same-day chain of `n` strikes 5 points apart centred on 6000 (the tests' fixture).
pelko::StrikeTablePtr job_chain(int n) { return pelko::share(pelko::test::option_chain(n)); }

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

// The projection half of a job over the full day: 289 columns, 200 scanned spots (the engine's
// fixed count), `range(0)` strikes. 2026-12-28 closes at 21:00 UTC; the left edge lies more than
// a day before it, so the grid takes all 289 columns.
const double BENCH_CLOSE = static_cast<double>(pelko::days_from_civil(2026, 12, 28)) * 86400.0 + 21 * 3600.0;

pelko::CurveJobInput projection_job(int strikes) {
    pelko::CurveJobInput input;
    input.options_data = job_chain(strikes);
    input.spot_price = 6001.3;
    input.ttm = 3600.0 / pelko::SECONDS_PER_YEAR;
    input.compute_proj = true;
    input.calculators = pelko::CurveCalculators::for_multiplier(100);
    input.projection.projection_step = 5.0;
    input.projection.data_strike_step = 5.0;
    input.projection.base_epoch = BENCH_CLOSE - 3600.0;
    input.projection.start_hint = BENCH_CLOSE - 90000.0;
    input.projection.expiration = "20261228";
    input.projection.market_session = std::nullopt;
    return input;
}

// The whole job as the pool runs it, delivery included: the input copied at launch (the
// instrument facts' snapshot), the grids, the engine's surface, the heatmap items.
void BM_CharmProjectionJob(benchmark::State& state) {
    const pelko::CurveJobInput launch = projection_job(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const pelko::CurveJobInput input = launch;
        const pelko::CurvePayload p = pelko::compute_curves_blocking(input);
        benchmark::DoNotOptimize(pelko::charm_projection_items(*p.projection));
    }
}
BENCHMARK(BM_CharmProjectionJob)->Arg(300)->Unit(benchmark::kMillisecond);

// The engine's matrix alone on the same two grids: what the job wraps.
void BM_CharmProjectionEngine(benchmark::State& state) {
    const pelko::CurveJobInput input = projection_job(static_cast<int>(state.range(0)));
    const pelko::ProjectionTimeGrid times = pelko::projection_time_grid(
        BENCH_CLOSE - 3600.0, BENCH_CLOSE, input.projection.start_hint);
    const std::vector<double> grid =
        pelko::charm_projection_grid(input.options_data->column("strike"), input.projection.data_strike_step);
    const pelko::CharmProfile engine(0.05, 0.0, 1.0, 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.calculate_projection_matrix(*input.options_data, 6000.0, times.ttms, grid));
}
BENCHMARK(BM_CharmProjectionEngine)->Arg(300)->Unit(benchmark::kMillisecond);

// The job's own share alone: the launch copy, the reference minute's expiry close, the open
// interest check, both grids and the heatmap items of an already computed surface.
void BM_CharmProjectionOverhead(benchmark::State& state) {
    const pelko::CurveJobInput launch = projection_job(static_cast<int>(state.range(0)));
    const pelko::CurvePayload computed = pelko::compute_curves_blocking(launch);
    for (auto _ : state) {
        const pelko::CurveJobInput input = launch;
        const double close = pelko::expiry_close(pelko::Expiration(input.projection.expiration),
                                                 pelko::Moment(pelko::UtcTime::from_unix(
                                                     static_cast<std::int64_t>(*input.projection.base_epoch))))
                                 .utc.seconds();
        benchmark::DoNotOptimize(pelko::has_known_oi(*input.options_data));
        benchmark::DoNotOptimize(pelko::projection_time_grid(*input.projection.base_epoch, close,
                                                             input.projection.start_hint));
        benchmark::DoNotOptimize(pelko::charm_projection_grid(input.options_data->column("strike"),
                                                              input.projection.data_strike_step));
        benchmark::DoNotOptimize(pelko::charm_projection_items(*computed.projection));
    }
}
BENCHMARK(BM_CharmProjectionOverhead)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
