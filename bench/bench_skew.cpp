// The skew chart's backdrop and the skew data of one frame.
// BM_SkewChartBackdrop: 400 strikes and a 5 x 200 surface at 1200 x 500 into a QImage; args: dpr
// x 10 and the line thickness.
// BM_SkewData: _compute_put_skew and _extract_skew_data on a 400-strike table (arg 0: put skew
// with deltas, 1: put skew by the strike-count fallback, 2: the smile's data).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "analytics/skew_data.h"
#include "config/config_manager.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/skew_chart.h"
#include "gui_bench_support.h"

namespace pelko {
namespace {

constexpr int N_STRIKES = 400;
constexpr double SPOT = 5800.0;

struct Chain {
    std::vector<double> strikes, calls, puts, deltas;
};
// Strikes run from 4800 to 6795 in steps of 5, with index 200 exactly at the spot. There m is 0,
// so both volatilities sit near 0.14; at 4800 m is -1 and the put side reaches about 0.30. The
// sines add a ripple of at most 0.002, so neighbouring points don't lie on a smooth curve.
Chain chain() {
    Chain c;
    for (int i = 0; i < N_STRIKES; ++i) {
        const double s = SPOT - 1000.0 + 5.0 * i;
        const double m = (s - SPOT) / 1000.0;
        c.strikes.push_back(s);
        c.calls.push_back(0.14 + 0.05 * m * m + 0.002 * std::sin(i * 1.7));
        c.puts.push_back(0.14 + 0.12 * m * m - 0.04 * m + 0.002 * std::sin(i * 2.3));
        // A logistic curve from near 0 at low strikes to near -1 at high ones: -0.5 at 5800, about
        // -0.27 at 5740.
        c.deltas.push_back(-1.0 / (1.0 + std::exp(-(s - SPOT) / 60.0)));
    }
    return c;
}

// Five curves keyed 20990105 to 20990109. The base rises with e while the curvature falls, so they
// spread from 0.15 to 0.19 at the spot and meet at 0.26 at strike 4800.
IvSurface surface() {
    IvSurface out;
    for (int e = 0; e < 5; ++e) {
        SmilePoints pts;
        for (int i = 0; i < 200; ++i) {
            const double s = SPOT - 1000.0 + 10.0 * i;
            const double m = (s - SPOT) / 1000.0;
            pts.emplace_back(s, 0.15 + 0.01 * e + (0.08 - 0.01 * e) * m * m - 0.03 * m);
        }
        out["2099010" + std::to_string(5 + e)] = std::move(pts);
    }
    return out;
}

void BM_SkewChartBackdrop(benchmark::State& state) {
    bench::ensure_gui();
    const double dpr = state.range(0) / 10.0;
    config_manager().CHART_SETTINGS.put("line_thickness", static_cast<int>(state.range(1)));
    SkewChart chart;
    chart.refresh_theme();
    chart.resize(1200, 500);
    const Chain c = chain();
    chart.set_data(c.strikes, c.calls, c.puts, SPOT);
    chart.set_surface_data(surface(), SPOT);
    // At dpr 2 the image has 2400 x 1000 pixels, while the painter still works in 1200 x 500
    // logical units.
    QImage img(QSize(1200, 500) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    for (auto _ : state) {
        chart.update();  // stale: the paint redraws the backdrop
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(chart, p, {1200, 500, dpr});
    }
    // The settings object outlives this run; without the reset a thickness of 3 would carry over
    // to whatever runs next.
    config_manager().CHART_SETTINGS.put("line_thickness", 1);
    state.SetLabel((dpr == 1.0 ? std::string("dpr 1") : std::string("dpr 2")) + ", thickness " +
                   std::to_string(state.range(1)));
}

void BM_SkewData(benchmark::State& state) {
    const Chain c = chain();
    auto t = std::make_shared<StrikeTable>(StrikeTable::from_strikes(c.strikes));
    t->set_column("call_iv", c.calls);
    t->set_column("put_iv", c.puts);
    // Only arg 0 gets the delta column; its absence is what sends arg 1 down the fallback.
    if (state.range(0) == 0) t->set_column("put_delta", c.deltas);
    const StrikeTablePtr table = t;
    for (auto _ : state) {
        if (state.range(0) == 2)
            benchmark::DoNotOptimize(_extract_skew_data(table, SPOT));
        else
            benchmark::DoNotOptimize(_compute_put_skew(table, SPOT, 0.15));
    }
    state.SetLabel(state.range(0) == 0 ? "put skew, deltas" : state.range(0) == 1 ? "put skew, fallback" : "extract");
}

BENCHMARK(BM_SkewChartBackdrop)->Args({10, 1})->Args({20, 1})->Args({10, 3})->Args({20, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkewData)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
