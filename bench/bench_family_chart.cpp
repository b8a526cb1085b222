// The time-series family chart at a full session (2,340 one-minute-ish buckets, 1200 x 400):
// the live-only backdrop (last row rewritten, the scene blitted) against a scene rebuild.
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/timeseries_family_chart.h"
#include "gui/charts/timeseries_family_chart_probe.h"
#include "gui_bench_support.h"

namespace pelko {
namespace {

constexpr int N = 2340;
constexpr double T0 = 1'767'000'600.0;

std::vector<TimeseriesRow> split_rows(int n) {
    std::vector<TimeseriesRow> r;
    r.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        const double s = i / 40.0;
        r.push_back({T0 + 10.0 * i,
                     {0.52 + 0.06 * std::sin(s) + 0.01 * std::sin(i * 1.7), 0.47 - 0.05 * std::sin(s * 0.8),
                      6000.0 + 15.0 * std::sin(s * 0.3) + 0.01 * i, 0.14 + 0.01 * std::cos(s * 0.2)}});
    }
    return r;
}

std::vector<TimeseriesRow> signed_rows(int n) {
    std::vector<TimeseriesRow> r;
    r.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        const double v = 1.0e6 * std::sin(i / 60.0) + 1.5e5 * std::sin(i * 1.3);
        r.push_back({T0 + 10.0 * i, {v, 6000.0 + 15.0 * std::sin(i / 120.0), 0.6 * v, 0.4 * v}});
    }
    return r;
}

struct Canvas {
    Canvas(const TimeseriesFamilyChart& c, double dpr)
        : image(static_cast<int>(c.width() * dpr), static_cast<int>(c.height() * dpr), QImage::Format_ARGB32_Premultiplied),
          dpr(dpr) {
        image.setDevicePixelRatio(dpr);
    }
    // The backdrop hook as the host runs it, into a canvas at the chart's ratio.
    void paint(TimeseriesFamilyChart& c) {
        QPainter p(&image);
        detail::TimeseriesFamilyChartProbe::paint_backdrop(c, p);
    }
    QImage image;
    double dpr;
};

// Arg 0: device pixel ratio; arg 1: 0 live-only tick, 1 one row appended (scene rebuild).
void BM_FamilyChartSplit(benchmark::State& state) {
    bench::ensure_gui();
    const double dpr = static_cast<double>(state.range(0));
    const bool append = state.range(1) != 0;
    TimeseriesFamilyChart chart;
    chart.resize(1200, 400);
    chart.set_traits(*find_traits("sell_pressure"));
    std::vector<TimeseriesRow> day = split_rows(N);
    chart.set_data(std::make_shared<const TimeseriesRows>(day));
    Canvas canvas(chart, dpr);
    canvas.paint(chart);
    const int renders_before = detail::TimeseriesFamilyChartProbe::scene_renders(chart);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TimeseriesRow> next = day;
        if (append) {
            // Alternate between N and N + 1 rows so the day does not grow without bound.
            if (i % 2 == 0) next.push_back({day.back().epoch + 10.0, day.back().values});
        } else {
            next.back().values[0] = 0.5 + 0.001 * (i % 7);
        }
        auto rows = std::make_shared<const TimeseriesRows>(std::move(next));
        chart.set_data(rows);
        state.ResumeTiming();
        canvas.paint(chart);
        ++i;
    }
    state.counters["scene_renders"] =
        static_cast<double>(detail::TimeseriesFamilyChartProbe::scene_renders(chart) - renders_before);
}
BENCHMARK(BM_FamilyChartSplit)
    ->ArgNames({"dpr", "append"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// The signed scene rebuild (arg 1: 0 signed, 1 bars), with the blit and live layer it comes with.
void BM_FamilyChartSigned(benchmark::State& state) {
    bench::ensure_gui();
    const double dpr = static_cast<double>(state.range(0));
    const bool bars = state.range(1) != 0;
    TimeseriesFamilyChart chart;
    chart.resize(1200, 400);
    TimeseriesTraits traits = *find_traits("delta_flow");
    traits.render_mode = bars ? "bars" : "signed";
    chart.set_traits(traits);
    chart.set_data(std::make_shared<const TimeseriesRows>(signed_rows(N)));
    Canvas canvas(chart, dpr);
    canvas.paint(chart);
    for (auto _ : state) {
        detail::TimeseriesFamilyChartProbe::invalidate_scene(chart);
        canvas.paint(chart);
    }
}
BENCHMARK(BM_FamilyChartSigned)
    ->ArgNames({"dpr", "bars"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko
