// The exposure bar chart: the panel's per-frame setter sequence, a full vertical frame at
// 1600 x 900 (ratio, line thickness), four charts following one shared strike view through a pan,
// and the crosshair read-out of a time-axis frame.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "config/config_manager.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/strike_view_probe.h"
#include "gui_bench_support.h"
#include "support/barchart_frames.h"

namespace pelko {
namespace {

using testing::BarFrameSpec;

// Renders the backdrop as the host does, into a canvas at `dpr`.
void render(BarChart& chart, QImage& image, double dpr) {
    chart.update();
    QPainter p(&image);
    detail::CrosshairHostProbe::paint(chart, p, {chart.width(), chart.height(), dpr});
}

QImage canvas(const BarChart& chart, double dpr) {
    QImage image(static_cast<int>(chart.width() * dpr), static_cast<int>(chart.height() * dpr),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    return image;
}

// 200 strikes in the window, a 100-point curve resampled to 800, open interest, levels, EM.
void BM_BarChartFrameSetters(benchmark::State& state) {
    bench::ensure_gui();
    BarChart chart;
    chart.resize(1200, 800);
    BarFrameSpec f{.lo = 5500.0, .hi = 6495.0, .strike_count = 200};
    for (auto _ : state) {
        testing::feed_bar_frame(chart, f);
        f.spot += 0.25;
    }
}
BENCHMARK(BM_BarChartFrameSetters)->Unit(benchmark::kMicrosecond);

// Arg 0: device pixel ratio; arg 1: line thickness. 120 windowed strikes, open interest,
// 6 levels with EM and GTBR, labels in the middle, the 800-point curve, 7 paths of 23,400 samples.
void BM_BarChartPaintVertical(benchmark::State& state) {
    bench::ensure_gui();
    const double dpr = static_cast<double>(state.range(0));
    config_manager().CHART_SETTINGS.put("line_thickness", static_cast<int>(state.range(1)));
    BarChart chart;
    chart.resize(1600, 900);
    chart.set_strike_label_position("middle");
    BarFrameSpec f{.strike_count = 120};
    f.day_paths = testing::bar_path_day(f, 23'400);
    testing::enable_bar_paths(chart);
    testing::feed_bar_frame(chart, f);
    QImage image = canvas(chart, dpr);
    for (auto _ : state) render(chart, image, dpr);
    config_manager().CHART_SETTINGS.put("line_thickness", 1);
}
BENCHMARK(BM_BarChartPaintVertical)->Args({1, 1})->Args({1, 3})->Args({2, 1})->Unit(benchmark::kMillisecond);

// One shared view, four charts (120 strikes, open interest, 6 levels, EM, the curve, no paths);
// one step is a setCurrentTime of the pan and one render per chart.
void BM_BarChartPanRun(benchmark::State& state) {
    bench::ensure_gui();
    StrikeView view;
    std::vector<std::unique_ptr<BarChart>> charts;
    std::vector<QImage> images;
    BarFrameSpec f{.strike_count = 120, .view = &view};
    const std::vector<double> ladder = [&] {
        std::vector<double> v;
        for (double k = f.lo; k <= f.hi; k += f.step) v.push_back(k);
        return v;
    }();
    view.update({.spot = f.spot, .ladder = ladder, .step = f.step, .count = 120});
    for (int i = 0; i < 4; ++i) {
        charts.push_back(std::make_unique<BarChart>());
        charts.back()->resize(800, 900);
        testing::feed_bar_frame(*charts.back(), f);
        images.push_back(canvas(*charts.back(), 1.0));
    }
    double spot = f.spot;
    int step = 0;
    for (auto _ : state) {
        if (step == 0) {
            state.PauseTiming();
            spot = spot > 6150.0 ? 6050.0 : spot + 60.0;  // past the deadzone: a pan starts
            view.update({.spot = spot, .ladder = ladder, .step = f.step, .count = 120});
            state.ResumeTiming();
        }
        detail::StrikeViewProbe::anim(view)->setCurrentTime(detail::StrikeViewProbe::anim(view)->duration() *
                                                            (step + 1) / 42);
        for (std::size_t i = 0; i < charts.size(); ++i) render(*charts[i], images[i], 1.0);
        step = (step + 1) % 42;
    }
}
BENCHMARK(BM_BarChartPanRun)->Unit(benchmark::kMillisecond);

// A time-axis frame (7 drawn paths over 23,400 samples): one read-out per iteration.
void BM_BarChartHover(benchmark::State& state) {
    bench::ensure_gui();
    BarChart chart;
    chart.resize(1600, 900);
    BarFrameSpec f{.strike_count = 120};
    f.day_paths = testing::bar_path_day(f, 23'400);
    testing::enable_bar_paths(chart);
    testing::feed_bar_frame(chart, f);
    QImage image = canvas(chart, 1.0);
    render(chart, image, 1.0);
    if (!chart.frame() || !chart.frame()->sample) {
        state.SkipWithError("no crosshair frame");
        return;
    }
    const QRectF plot = chart.frame()->plot;
    int i = 0;
    for (auto _ : state) {
        const double x = plot.left() + plot.width() * ((i * 7919) % 1000) / 1000.0;
        benchmark::DoNotOptimize(chart.frame()->sample(CrosshairQuery{.x = x, .y = plot.center().y()}));
        ++i;
    }
}
BENCHMARK(BM_BarChartHover)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
