// The Daily VRP panel's frame update and the backdrops of its two charts.
// BM_DailyVRPPanelFrame: 250 stored days and their bars, the live spot changing every frame and
// the live VRP every 10th; counts the charts' repaint requests per changed input.
// BM_DailyVRPChartBackdrop / BM_DailyCandlestickBackdrop: 1200 x 300 into a QImage at dpr 1 and 2
// (arg: dpr x 10), 63 days and a live bar.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/daily_candlestick_chart.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/charts/daily_vrp_chart_probe.h"
#include "gui/panels/daily_vrp_panel.h"
#include "gui/panels/daily_vrp_panel_probe.h"
#include "gui/panels/panel_view.h"
#include "gui_bench_support.h"
#include "managers/chart_params.h"

namespace pelko {
namespace {

using Pairs = std::vector<std::pair<std::string, double>>;
// 20:00 UTC, which is 16:00 in New York under daylight time. Every prepared frame carries the same
// value.
constexpr double CLOSE = 1'773'691'200.0;  // a session close on 2026-03-16

// Every synthetic month has 28 days, so each index gives a valid date and later indices sort later
// as text. For i = 249 the month is 1 + 8 = 9 and the day 1 + 25 = 26: "2025-09-26".
std::string day_text(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 2025 + i / 336, 1 + (i / 28) % 12, 1 + i % 28);
    return buf;
}

std::shared_ptr<const Pairs> vrp_series(int n) {
    auto p = std::make_shared<Pairs>();
    for (int i = 0; i < n; ++i) p->emplace_back(day_text(i), 0.03 + 0.015 * std::sin(i * 0.21));
    return p;
}
// Dates come from the same day_text(i) as the VRP series, so equal indices mean equal days. The
// 6-point margins keep high and low outside the body: at i = 0 open and close are 5600, high 5606,
// low 5594.
std::shared_ptr<const std::vector<DailyBar>> ohlc_series(int n) {
    auto p = std::make_shared<std::vector<DailyBar>>();
    for (int i = 0; i < n; ++i) {
        const double o = 5600.0 + 40.0 * std::sin(i * 0.1);
        const double c = o + 15.0 * std::sin(i * 1.7);
        p->push_back({day_text(i), o, std::max(o, c) + 6.0, std::min(o, c) - 6.0, c});
    }
    return p;
}

void BM_DailyVRPPanelFrame(benchmark::State& state) {
    bench::ensure_gui();
    const auto series = vrp_series(250);
    const auto ohlc = ohlc_series(250);
    auto panel = BasePanel::create<DailyVRPPanel>();
    panel->resize(600, 400);
    // Frames prepared beforehand: the producer builds them, the panel only reads them.
    constexpr int FRAMES = 200;
    // All frames share the two series pointers, so only spot and VRP differ between them. Spot
    // moves 0.25 per frame; i / 10 is an integer division, so VRP holds 0.031 for frames 0 to 9
    // and becomes 0.0311 at frame 10.
    std::vector<ChartParamsPtr> frames;
    for (int i = 0; i < FRAMES; ++i) {
        auto p = std::make_shared<ChartParams>();
        p->daily.vrp_daily_series = series;
        p->daily.index_daily_ohlc = ohlc;
        p->daily.vrp_dist_std = 0.01;
        p->frame.spot_price = 5650.0 + 0.25 * i;
        p->levels.vrp_global = 0.031 + 0.0001 * (i / 10);
        p->gtbr.session_close_epoch = CLOSE;
        frames.push_back(std::move(p));
    }
    PanelView view;
    // Priming with the last frame makes frame 0 a change of both inputs, on the first pass as on
    // every wrap. The repaint counts are read after it, so the initial fill stays out of the
    // counters.
    panel->update_data(frames[FRAMES - 1], view);
    DailyVRPChart& chart = *detail::DailyVRPPanelProbe::chart(*panel);
    DailyCandlestickChart& candles = *detail::DailyVRPPanelProbe::candle_chart(*panel);
    const int hist0 = detail::DailyVRPChartProbe::repaints(chart);
    const int candle0 = detail::DailyCandlestickChartProbe::repaints(candles);
    std::size_t i = 0;
    for (auto _ : state) panel->update_data(frames[i++ % FRAMES], view);
    const auto n = static_cast<double>(i);
    // VRP changes at frames 0, 10, 20 and so on, hence the rounding up: 25 frames hold 3 changes.
    state.counters["hist_updates_per_vrp_change"] =
        (detail::DailyVRPChartProbe::repaints(chart) - hist0) / std::ceil(n / 10.0);
    state.counters["candle_updates_per_frame"] =
        (detail::DailyCandlestickChartProbe::repaints(candles) - candle0) / n;
}

template <class Chart>
void backdrop(benchmark::State& state, Chart& chart) {
    // Benchmark arguments are integers, so the ratio arrives in tenths. At 20 the image has 2400 x
    // 600 pixels while painting stays in 1200 x 300 logical units.
    const double dpr = state.range(0) / 10.0;
    chart.resize(1200, 300);
    QImage img(QSize(1200, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    for (auto _ : state) {
        chart.update();  // stale: the paint redraws the backdrop
        // The painter lives for one iteration, so its setup and end are part of the measured time.
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(chart, p, {1200, 300, dpr});
    }
    state.SetLabel(dpr == 1.0 ? "dpr 1" : "dpr 2");
}

void BM_DailyVRPChartBackdrop(benchmark::State& state) {
    bench::ensure_gui();
    DailyVRPChart chart;
    // The date passed lies after the last stored day, 2025-03-07 at i = 62, so it matches none of
    // them.
    chart.set_data(vrp_series(63), 0.045, 0.03, 0.01, "2026-03-16");
    backdrop(state, chart);
}

void BM_DailyCandlestickBackdrop(benchmark::State& state) {
    bench::ensure_gui();
    DailyCandlestickChart chart;
    chart.set_data(*ohlc_series(63), 5660.0);
    backdrop(state, chart);
}

BENCHMARK(BM_DailyVRPPanelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DailyVRPChartBackdrop)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DailyCandlestickBackdrop)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
