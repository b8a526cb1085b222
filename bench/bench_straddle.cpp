// Cost of the straddle chart: preparing a day's IV readings (a rebuild, a one-point extension and
// a replaced last point), painting the backdrop of a 23-hour session, and the crosshair sample.
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "config/config_manager.h"
#include "gui/charts/straddle_chart.h"
#include "gui/charts/straddle_chart_probe.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;

constexpr double T0 = 1'767'000'000.0;

// A session on a 1 s grid with a 400 s hole every 5,000 points and one unpriced frame in 50.
std::vector<StraddlePoint> session(std::size_t n) {
    std::vector<StraddlePoint> out;
    out.reserve(n);
    double t = T0;
    for (std::size_t i = 0; i < n; ++i) {
        t += (i > 0 && i % 5000 == 0) ? 400.0 : 1.0;
        std::optional<double> iv = 0.15 + 0.01 * std::sin(static_cast<double>(i) / 900.0) +
                                   0.002 * std::sin(static_cast<double>(i) / 37.0);
        if (i % 50 == 17) iv.reset();
        out.emplace_back(t, 25.0 - 15.0 * static_cast<double>(i) / static_cast<double>(n) +
                                0.4 * std::sin(static_cast<double>(i) / 300.0),
                         iv);
    }
    return out;
}

// Arg 0: points; arg 1: 0 a rebuild of the whole day, 1 an extension by one point, 2 the last
// point replaced.
void BM_StraddleReadings(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    constexpr std::size_t SPARE = 200'000;
    std::vector<StraddlePoint> day = session(n + (mode == 1 ? SPARE : 0));
    const StraddleParams params;
    std::shared_ptr<detail::Readings> r;
    std::size_t shown = n;
    detail::prepare_readings(r, std::span<const StraddlePoint>(day.data(), shown), params);
    long replaced = 0;
    for (auto _ : state) {
        if (mode == 0) {
            r.reset();
            detail::prepare_readings(r, std::span<const StraddlePoint>(day.data(), n), params);
        } else if (mode == 1) {
            if (shown == day.size()) {
                state.PauseTiming();
                r.reset();
                shown = n;
                detail::prepare_readings(r, std::span<const StraddlePoint>(day.data(), shown), params);
                state.ResumeTiming();
            }
            ++shown;
            detail::prepare_readings(r, std::span<const StraddlePoint>(day.data(), shown), params);
        } else {
            auto& [t, straddle, iv] = day[n - 1];
            straddle += (replaced % 2 == 0) ? 0.01 : -0.01;
            iv = 0.15 + 0.0001 * static_cast<double>(replaced % 7);
            ++replaced;
            const auto how = detail::prepare_readings(r, std::span<const StraddlePoint>(day.data(), n), params);
            if (how != detail::Preparation::Replaced) state.SkipWithError("the replacement rebuilt the day");
        }
        benchmark::DoNotOptimize(r->z_p().data());
    }
}
BENCHMARK(BM_StraddleReadings)
    ->ArgNames({"points", "mode"})
    ->ArgsProduct({{8'280, 23'400, 82'800}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// A chart over the whole 23-hour day at 1600 x 600, both readings as panes, readings prepared.
struct ChartBench {
    explicit ChartBench(bool dashed) {
        bench::ensure_gui();
        Section& cs = config_manager().CHART_SETTINGS;
        cs.put("ivhv_iv_style", dashed ? "dash" : "solid");
        cs.put("line_thickness", dashed ? 2 : 1);
        chart = std::make_unique<StraddleChart>();
        cs.erase("ivhv_iv_style");
        cs.erase("line_thickness");
        chart->resize(1600, 600);
        chart->set_close_epoch(std::get<0>(points->back()) + 1800.0);
        chart->set_data(SeriesSlice<StraddlePoint>(points));
        chart->latest();
    }
    std::optional<CrosshairFrame> render(QImage& image) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        return detail::StraddleChartProbe::backdrop(*chart, p);
    }
    std::shared_ptr<const std::vector<StraddlePoint>> points =
        std::make_shared<const std::vector<StraddlePoint>>(session(82'800));
    std::unique_ptr<StraddleChart> chart;
};

QImage canvas(double dpr) {
    QImage image(static_cast<int>(1600 * dpr), static_cast<int>(600 * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    return image;
}

// Arg 0: device pixel ratio; arg 1: 1 a dashed 2 px IV pen; arg 2: 1 sixty renders of a divider
// drag per iteration.
void BM_StraddleBackdrop(benchmark::State& state) {
    const double dpr = static_cast<double>(state.range(0));
    const bool drag = state.range(2) != 0;
    ChartBench b(state.range(1) != 0);
    QImage image = canvas(dpr);
    b.render(image);
    using Probe = detail::StraddleChartProbe;
    for (auto _ : state) {
        if (!drag) {
            benchmark::DoNotOptimize(b.render(image));
            continue;
        }
        const double y0 = Probe::divider_ys(*b.chart).front();
        Probe::press(*b.chart, QPointF(800, y0));
        for (int k = 0; k < 60; ++k) {
            Probe::drag(*b.chart, QPointF(800, y0 + (k < 30 ? -k : k - 60) * 3.0));
            benchmark::DoNotOptimize(b.render(image));
        }
        Probe::release(*b.chart);
    }
}
BENCHMARK(BM_StraddleBackdrop)
    ->ArgNames({"dpr", "dashed", "drag"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond);

// Arg 0: 0 the pointer's x on the hovered chart, 1 a synced moment.
void BM_StraddleSample(benchmark::State& state) {
    ChartBench b(false);
    QImage image = canvas(1.0);
    const auto frame = b.render(image);
    const bool synced = state.range(0) != 0;
    const double t0 = std::get<0>(b.points->front());
    const double span = std::get<0>(b.points->back()) - t0;
    int k = 0;
    for (auto _ : state) {
        const double f = static_cast<double>(k++ % 1543) / 1543.0;
        const CrosshairQuery q = synced ? CrosshairQuery{.t = t0 + f * span} : CrosshairQuery{.x = 48.0 + f * 1544.0};
        benchmark::DoNotOptimize(frame->sample(q));
    }
}
BENCHMARK(BM_StraddleSample)->ArgName("synced")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
