// Costs of the chart machinery: stroking a series (a noisy walk 1,000 px wide, 2,340 and 23,400
// points, 1 and 2 px, solid and dashed, at device pixel ratio 1 and 2) into an image; the two
// batch primitives compared at ratio 2; the nearest-time lookup over a session of 23,400 epochs
// under 10^6 random queries; and a cursor-only repaint of a crosshair host (synthetic mouse move,
// cached backdrop) at 1200 x 400, ratio 2.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/crosshair_host.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/time_axis.h"
#include "gui/charts/time_lookup.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;

constexpr double WIDTH_PX = 1000.0;
constexpr double SESSION_START = 1772461800.0;

struct Walk {
    std::vector<double> xs, ys;
};

// A noisy random walk spread evenly over the width, kept inside 20..380 px.
Walk noisy_walk(int n) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> step(0.0, 3.0);
    Walk w;
    double y = 200.0;
    for (int i = 0; i < n; ++i) {
        w.xs.push_back(WIDTH_PX * i / (n - 1));
        y = std::clamp(y + step(rng), 20.0, 380.0);
        w.ys.push_back(y);
    }
    return w;
}

QImage canvas(double dpr) {
    QImage img(static_cast<int>(WIDTH_PX * dpr), static_cast<int>(400 * dpr), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// Args: points, pen width (px), dashed (0/1), device pixel ratio, pen alpha (255: opaque; a
// translucent pen goes through a layer).
void BM_StrokeSeries(benchmark::State& state) {
    bench::ensure_gui();
    const Walk walk = noisy_walk(static_cast<int>(state.range(0)));
    const double width = static_cast<double>(state.range(1));
    const bool dashed = state.range(2) != 0;
    const double dpr = static_cast<double>(state.range(3));
    QImage img = canvas(dpr);
    QPen pen(QColor(80, 160, 255, static_cast<int>(state.range(4))), width, dashed ? Qt::DashLine : Qt::SolidLine);
    // The same ink lands on the same pixels each time: the image is cleared once, outside the
    // measured loop (clearing 2000 x 800 pixels would cost more than a 1 px stroke).
    for (auto _ : state) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        stroke_series(p, pen, walk.xs, walk.ys);
    }
    const ColumnSeries built = build_column_series(walk.xs, walk.ys);
    state.counters["batch_points"] = static_cast<double>(built.batch.size());
    state.counters["path_elements"] = static_cast<double>(built.path.elementCount());
    if (dashed && !built.batch.isEmpty())
        state.counters["dash_pieces"] = static_cast<double>(dash_segments(built.batch, pen, dpr).size() / 2);
}
BENCHMARK(BM_StrokeSeries)
    ->ArgNames({"points", "px", "dashed", "dpr", "alpha"})
    ->ArgsProduct({{2340, 23400}, {1, 2}, {0, 1}, {1, 2}, {255}})
    // A sparse curve (an overlay's), wide and translucent, at ratio 2: segments through a layer.
    ->Args({300, 2, 0, 2, 120})
    ->Args({300, 2, 0, 2, 255})
    ->Args({300, 2, 1, 2, 120})
    ->Unit(benchmark::kMillisecond);

// The reduced batch of a dense series drawn as one polyline (0) or as separate segments (1).
// Args: points, pen width, primitive, device pixel ratio.
void BM_StrokeBatchPrimitive(benchmark::State& state) {
    bench::ensure_gui();
    const Walk walk = noisy_walk(static_cast<int>(state.range(0)));
    const double dpr = static_cast<double>(state.range(3));
    const QPolygonF batch = build_column_series(walk.xs, walk.ys).batch;
    QImage img = canvas(dpr);
    const QPen pen(QColor(80, 160, 255), static_cast<double>(state.range(1)));
    for (auto _ : state) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
        if (state.range(2) == 0)
            p.drawPolyline(batch);
        else
            p.drawLines(batch.constData(), static_cast<int>(batch.size() / 2));
    }
    state.counters["batch_points"] = static_cast<double>(batch.size());
}
BENCHMARK(BM_StrokeBatchPrimitive)
    ->ArgNames({"points", "px", "lines", "dpr"})
    ->ArgsProduct({{2340, 23400}, {1}, {0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

// Column reduction alone (no painting).
void BM_BuildColumnSeries(benchmark::State& state) {
    const Walk walk = noisy_walk(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(build_column_series(walk.xs, walk.ys));
}
BENCHMARK(BM_BuildColumnSeries)->Arg(2340)->Arg(23400)->Unit(benchmark::kMicrosecond);

struct LookupFixture {
    std::shared_ptr<const std::vector<double>> epochs;
    std::vector<double> queries;
    LookupFixture() {
        auto e = std::make_shared<std::vector<double>>();
        for (int i = 0; i < 23'400; ++i) e->push_back(SESSION_START + i);
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> t(SESSION_START - 300.0, SESSION_START + 23'700.0);
        queries.resize(1'000'000);
        for (double& q : queries) q = t(rng);
        epochs = std::move(e);
    }
};
const LookupFixture& lookup_fixture() {
    static const LookupFixture f;
    return f;
}

// One iteration is one query; the queries cycle through 10^6 random moments.
void BM_TimeLookupNearest(benchmark::State& state) {
    const auto& f = lookup_fixture();
    const TimeLookup lookup(f.epochs);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup.nearest(f.queries[i]));
        if (++i == f.queries.size()) i = 0;
    }
}
BENCHMARK(BM_TimeLookupNearest);

void BM_TimeLookupFollow(benchmark::State& state) {
    const auto& f = lookup_fixture();
    const TimeLookup lookup(f.epochs);
    (void)lookup.follow(f.queries[0]);  // the one-off tolerance pass stays out of the loop
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup.follow(f.queries[i]));
        if (++i == f.queries.size()) i = 0;
    }
}
BENCHMARK(BM_TimeLookupFollow);

// A time chart that strokes one dense series and samples it through a lookup.
class BenchChart final : public CrosshairHost {
public:
    BenchChart() {
        _crosshair_init({.SYNCS_TIME = false});
        resize(1200, 400);
        auto e = std::make_shared<std::vector<double>>();
        for (int i = 0; i < 23'400; ++i) e->push_back(SESSION_START + i);
        epochs = std::move(e);
        const Walk w = noisy_walk(23'400);
        values = w.ys;
    }
    std::shared_ptr<const std::vector<double>> epochs;
    std::vector<double> values;
    int renders = 0;

protected:
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override {
        ++renders;
        const QRectF plot(40, 10, 1120, 360);
        painter.fillRect(rect(), QColor(20, 24, 30));
        axis.set_view(epochs->front(), epochs->back(), plot.left(), plot.right());
        const std::vector<double> xs = axis.x_of(*epochs);
        const QPen pen(QColor(80, 160, 255), 1.0);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        stroke_series(painter, pen, xs, values);
        axis.draw_grid(painter, plot.top(), plot.bottom(), QPen(QColor(60, 60, 60)), Qt::gray);
        const AffineMap x_of = axis.mapping();
        const TimeLookup lookup(epochs);
        auto vals = std::make_shared<const std::vector<double>>(values);
        return CrosshairFrame{plot,
                              [x_of, lookup, vals, e = epochs](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
                                  const auto i = q.t ? lookup.follow(*q.t) : lookup.nearest(x_of.inverse()(*q.x));
                                  if (!i) return std::nullopt;
                                  CrosshairSample s;
                                  s.x = x_of((*e)[*i]);
                                  s.t = (*e)[*i];
                                  s.readout = {QStringLiteral("14:32"), QStringLiteral("Spot 6301.20"),
                                               QStringLiteral("Flow 1.2B")};
                                  s.dots = {{(*vals)[*i], QColor(80, 160, 255)}};
                                  return s;
                              },
                              std::nullopt};
    }
    TimeAxis axis;
};

void BM_CrosshairCursorRepaint(benchmark::State& state) {
    bench::ensure_gui();
    const double dpr = static_cast<double>(state.range(0));
    BenchChart chart;
    const BackdropKey key{chart.width(), chart.height(), dpr};
    QImage img(static_cast<int>(1200 * dpr), static_cast<int>(400 * dpr), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    {
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(chart, p, key);  // the backdrop, once
    }
    double x = 41.0;
    for (auto _ : state) {
        detail::CrosshairHostProbe::move(chart, {x, 150.0});
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(chart, p, key);
        x = x >= 1150.0 ? 41.0 : x + 3.0;
    }
    state.counters["backdrop_renders"] = chart.renders;
}
BENCHMARK(BM_CrosshairCursorRepaint)->ArgName("dpr")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same host's full backdrop render, for scale.
void BM_CrosshairBackdropRender(benchmark::State& state) {
    bench::ensure_gui();
    BenchChart chart;
    const BackdropKey key{chart.width(), chart.height(), 2.0};
    QImage img(2400, 800, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2.0);
    for (auto _ : state) {
        chart.update();
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(chart, p, key);
    }
}
BENCHMARK(BM_CrosshairBackdropRender)->Unit(benchmark::kMillisecond);

}  // namespace
