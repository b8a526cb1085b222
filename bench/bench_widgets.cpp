// Costs of the shared widgets: the colour picker's saturation/value square (180 x 180, rendered on
// every hue change), its alpha strip (rebuilt on every change), and handing the timeline bar a
// whole day of snapshot stamps (23,400: one a second over a 6.5-hour session).
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/sliders/time_slider.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/color_picker_probe.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;
using Probe = detail::HSVColorPickerProbe;

void BM_PickerSquareBackground(benchmark::State& state) {
    bench::ensure_gui();
    HSVColorPicker picker(QColor::fromHsv(10, 200, 200));
    int hue = 0;
    for (auto _ : state) {
        Probe::hue(picker) = hue = (hue + 7) % 360;  // a new hue: the cached background is stale
        Probe::render_sv_square(picker);
        benchmark::DoNotOptimize(Probe::sv_bg_pixmap(picker));
    }
    state.SetItemsProcessed(state.iterations() * HSVColorPicker::SQ_SIZE * HSVColorPicker::SQ_SIZE);
}
BENCHMARK(BM_PickerSquareBackground)->Unit(benchmark::kMicrosecond);

void BM_PickerSquareConversionOnly(benchmark::State& state) {
    const int n = HSVColorPicker::SQ_SIZE;
    const std::vector<float> sats = even_samples(0, 255, n), vals = even_samples(255, 0, n);
    std::vector<float> sat_arr(static_cast<std::size_t>(n * n)), val_arr(sat_arr.size());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            sat_arr[static_cast<std::size_t>(y * n + x)] = sats[static_cast<std::size_t>(x)];
            val_arr[static_cast<std::size_t>(y * n + x)] = vals[static_cast<std::size_t>(y)];
        }
    int hue = 0;
    for (auto _ : state) {
        hue = (hue + 7) % 360;
        benchmark::DoNotOptimize(hsv_to_argb32(hue, sat_arr, val_arr));
    }
}
BENCHMARK(BM_PickerSquareConversionOnly)->Unit(benchmark::kMicrosecond);

void BM_PickerAlphaStrip(benchmark::State& state) {
    bench::ensure_gui();
    HSVColorPicker picker(QColor::fromHsv(200, 180, 180, 120));
    for (auto _ : state) Probe::render_alpha_slider(picker);
}
BENCHMARK(BM_PickerAlphaStrip)->Unit(benchmark::kMicrosecond);

void BM_TimeSliderUpdateTimestamps(benchmark::State& state) {
    bench::ensure_gui();
    TimeSlider bar;
    std::vector<SliderTimestamp> day;
    for (int i = 0; i < 23'400; ++i) day.push_back({UtcTime::from_unix(1'766'759'400 + i), true});
    for (auto _ : state) {
        bar.update_timestamps(day);  // the copy is part of the owner's hand-over
        state.PauseTiming();
        bar.update_timestamps({});  // back to an empty bar, so every round does the full work
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimeSliderUpdateTimestamps)->Unit(benchmark::kMicrosecond);

}  // namespace
