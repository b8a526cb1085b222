// Costs of the overlay layers: the bar chart's path band (seven intraday paths of a full day's
// 23,400 points, 1 px, normalized mode) painted through the layer stack at 1600 x 900, ratio 1
// and 2; and the cumulative curve of 800 points with its geometry cache cold (dropped before
// every paint) and warm.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/chart_overlays.h"
#include "gui/charts/chart_overlays_probe.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;

// Both benchmarks share this value range: it sets the y mapping, bounds the random walks and spans
// the curve's levels.
constexpr double LO = 5800.0, HI = 6200.0;

// Takes the size in logical pixels and allocates w * dpr by h * dpr real ones, so callers paint in
// the same coordinates at either ratio. The fill is needed because a new QImage starts with
// undefined pixels.
QImage canvas(int w, int h, double dpr) {
    QImage img(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// Fixed margins leave the plot area: at 1600 x 900 it runs from x 50 to 1550 and y 8 to 876, so
// plot_w is 1500 and plot_h 868. LO is paired with the bottom edge because y grows downward on
// screen.
OverlayContext ladder_context(double w, double h) {
    const double left = 50.0, right = w - 50.0, top = 8.0, bottom = h - 24.0;
    return {.y_of = AffineMap::between(LO, HI, bottom, top),
            .x_of = AffineMap::between(-1.0, 1.0, left, right),
            .plot_left = left,
            .plot_right = right,
            .plot_top = top,
            .plot_bottom = bottom,
            .plot_w = right - left,
            .plot_h = bottom - top,
            .view_key = {left, right, top, bottom, LO, HI},
            .line_thickness = 1,
            .x_center = (left + right) / 2.0,
            .value_min = -1.0,
            .value_max = 1.0};
}

// The generator is taken by reference, so successive calls continue one random stream and give
// different paths that repeat from run to run. Clamping keeps each point within 5810..6190.
Column walk(int n, double start, std::mt19937_64& rng) {
    std::normal_distribution<double> step(0.0, 0.4);
    auto v = std::make_shared<std::vector<double>>();
    v->reserve(static_cast<std::size_t>(n));
    double y = start;
    for (int i = 0; i < n; ++i) {
        y = std::clamp(y + step(rng), LO + 10.0, HI - 10.0);
        v->push_back(y);
    }
    return v;
}

// Args: device pixel ratio.
void BM_OverlayPathBand(benchmark::State& state) {
    bench::ensure_gui();
    const double dpr = static_cast<double>(state.range(0));
    constexpr int N = 23400, PATHS = 7;
    std::mt19937_64 rng(7);
    auto xs = std::make_shared<std::vector<double>>();
    // Runs from -1 to exactly 1 at the last index, which is the x the endpoint below uses.
    for (int i = 0; i < N; ++i) xs->push_back(-1.0 + 2.0 * i / (N - 1));
    LayerStack stack;
    for (int k = 0; k < PATHS; ++k) {
        auto& path = stack.add("path", std::make_unique<PathOverlay>(k == 0 ? Z_PRICE_PATH : Z_LEVEL_PATHS));
        // Starts are 50 apart, from 5850 to 6150, all inside the walk's clamp.
        const Column ys = walk(N, LO + 50.0 * (k + 1), rng);
        path.set_data(xs, ys, PathOverlay::Endpoint{1.0, ys->back()});
        path.set_pen(QPen(QColor::fromHsv(k * 45, 200, 230), 1.0));
        path.set_visible(true);
    }
    QImage img = canvas(1600, 900, dpr);
    const OverlayContext ctx = ladder_context(1600.0, 900.0);
    for (auto _ : state) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The painter is new in each iteration, so the hint and clip must be set again, and their
        // cost is part of the timing.
        p.setClipRect(QRectF(ctx.plot_left, ctx.plot_top, ctx.plot_w, ctx.plot_h));
        stack.paint(p, ctx, Z_LEVEL_PATHS, Z_PRICE_PATH);
    }
}
BENCHMARK(BM_OverlayPathBand)->ArgNames({"dpr"})->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Args: cold (1: the cache is dropped before each paint), device pixel ratio.
void BM_CurveOverlay(benchmark::State& state) {
    bench::ensure_gui();
    const bool cold = state.range(0) != 0;
    const double dpr = static_cast<double>(state.range(1));
    constexpr int N = 800;
    auto cx = std::make_shared<std::vector<double>>(), cy = std::make_shared<std::vector<double>>();
    for (int i = 0; i < N; ++i) {
        const double k = LO + (HI - LO) * i / (N - 1);
        cy->push_back(k);
        // The levels go into y and the values into x. The tanh crosses zero at 6000 and reaches
        // about ±0.898 at the ends, inside the context's -1..1.
        cx->push_back(0.9 * std::tanh((k - 6000.0) / 60.0));
    }
    CurveOverlay curve;
    curve.set_data(cx, cy);
    curve.set_visible(true);
    curve.set_pen(QPen(QColor(255, 200, 0, 200), 2.0));
    QImage img = canvas(1200, 400, dpr);
    const OverlayContext ctx = ladder_context(1200.0, 400.0);
    for (auto _ : state) {
        // Dropping happens inside the timed loop, so its own cost counts towards the cold figure.
        if (cold) detail::CurveOverlayProbe::drop_cache(curve);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        curve.paint(p, ctx);
    }
    // A total over the whole run, not divided by the iteration count.
    state.counters["builds"] = detail::CurveOverlayProbe::builds(curve);
}
BENCHMARK(BM_CurveOverlay)
    ->ArgNames({"cold", "dpr"})
    ->ArgsProduct({{1, 0}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
