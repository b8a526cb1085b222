// The pinned legend card's per-frame update: nine rows whose values did not change since the
// last frame, as most frames of a quiet market are. The counter shows how many cells the loop
// wrote (the change gate keeps it at 0).
#include <string>
#include <vector>

#include <QWidget>
#include <benchmark/benchmark.h>

#include "gui/legend/constants.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_legend_pin_probe.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;

void BM_LegendPinSetValues(benchmark::State& state) {
    bench::ensure_gui();
    QWidget chart;
    ChartLegendPin pin(&chart, [](const std::string&) {}, [] { return std::optional<PlotEdges>{}; });
    std::vector<LegendItem> items;
    ChartLegendPin::Values values;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "element_" + std::to_string(i);
        const std::string text = format_spot(6000.0 + 12.25 * i);
        items.push_back({.name = name, .label = "Element " + std::to_string(i), .color_hex = std::string("#00ffb7"),
                         .value = text});
        values.emplace_back(name, text);
    }
    values.front().second = "29309.56";
    pin.set_items(items);
    pin.set_values(values);
    const auto before = detail::ChartLegendPinProbe::label_writes(pin);
    for (auto _ : state) pin.set_values(values);
    state.counters["label_writes"] =
        static_cast<double>(detail::ChartLegendPinProbe::label_writes(pin) - before);
}
BENCHMARK(BM_LegendPinSetValues)->Unit(benchmark::kNanosecond);

}  // namespace
