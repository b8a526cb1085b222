// The time-series family panel's frame update in replay: a differencing source (the delta flow
// rate) over a 12,960-point session, a new frame record for every step. The series is resolved
// (and differenced) once per frame however many legend reads ask for it; the run fails when the
// count per frame is not exactly one. Paint is excluded: the panel is never shown.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "config/config_manager.h"
#include "gui/panels/timeseries_panel.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui_bench_support.h"
#include "support/timeseries_frames.h"

namespace pelko {
namespace {

constexpr int POINTS = 12'960;

void BM_TimeseriesPanelFrame(benchmark::State& state) {
    bench::ensure_gui();
    config::UI_SETTINGS().put("timeseries_1_spec", "delta_flow_rate/zero");
    auto panel = BasePanel::create<TimeseriesPanel>("timeseries_1");
    panel->resize(900, 500);
    const ChartParams day = test::TimeseriesFrame{.precomputed = true, .delta_flow = POINTS, .step = 2.0}.build();
    PanelView view;
    view.time_window_seconds = Tri<int>(0);
    panel->update_data(std::make_shared<const ChartParams>(day), view);

    const std::uint64_t before = detail::TimeseriesPanelProbe::resolutions(*panel);
    for (auto _ : state) {
        state.PauseTiming();
        // A replay step builds a new record around the same shared series.
        ChartParamsPtr frame = std::make_shared<const ChartParams>(day);
        state.ResumeTiming();
        panel->update_data(frame, view);
        benchmark::DoNotOptimize(frame);
    }
    const double per_frame = static_cast<double>(detail::TimeseriesPanelProbe::resolutions(*panel) - before) /
                             static_cast<double>(state.iterations());
    state.counters["resolutions_per_frame"] = per_frame;
    if (per_frame != 1.0) state.SkipWithError("the series was not resolved exactly once per frame");
    config::UI_SETTINGS().erase("timeseries_1_spec");
}
BENCHMARK(BM_TimeseriesPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
