// Cost of resolving a time-series panel's series from a frame's chart parameters: a rate source
// routed to its far expiry and differenced, over a full session of 2,340 ten-second buckets.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/charts/timeseries_spec.h"
#include "managers/chart_params.h"

namespace {

using namespace pelko;

constexpr int SESSION_POINTS = 2'340;
constexpr double SESSION_START = 1772461800.0;

SeriesSlice<ScalarPoint> session_flow() {
    auto points = std::make_shared<std::vector<ScalarPoint>>();
    double total = 0.0;
    for (int i = 0; i < SESSION_POINTS; ++i) {
        total += (i % 7 - 3) * 1.5e6;
        points->push_back({SESSION_START + 10.0 * i, total, 6300.0 + 0.01 * i, {total * 0.6, total * 0.4}});
    }
    return SeriesSlice<ScalarPoint>(std::shared_ptr<const std::vector<ScalarPoint>>(std::move(points)));
}

// Args: differenced (0: the cumulative source, 1: its rate twin).
void BM_TimeseriesResolve(benchmark::State& state) {
    ChartParams params;
    params.series.delta_flow_series = session_flow();
    params.series.orderflow_expiry_series[{"delta_flow_series", "next"}] = session_flow();
    const TimeseriesSpec spec{state.range(0) ? "delta_flow_rate" : "delta_flow", "next"};
    for (auto _ : state) benchmark::DoNotOptimize(resolve_series(spec, params));
    state.counters["rows"] = static_cast<double>(resolve_series(spec, params).series->size());
}
BENCHMARK(BM_TimeseriesResolve)->ArgName("rate")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// difference alone over rows already resolved.
void BM_TimeseriesDifference(benchmark::State& state) {
    ChartParams params;
    params.series.delta_flow_series = session_flow();
    const TimeseriesRowsPtr rows = resolve_series({"delta_flow", "zero"}, params).series;
    for (auto _ : state) benchmark::DoNotOptimize(difference(*rows));
}
BENCHMARK(BM_TimeseriesDifference)->Unit(benchmark::kMicrosecond);

}  // namespace
