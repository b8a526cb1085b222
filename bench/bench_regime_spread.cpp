// The Regime panel's series resolution and the IV-versus-HV chart's backdrop.
// BM_GammaRegimeResolve: a whole day of combined points (86,400, one a second).
//   /0 Synthetic: the sum built for every frame (the frames alternate between two cursor
//      positions, so no frame can reuse the other's rows);
//   /1 Split: a new frame record over the same points each time: counts heap allocations per
//      resolution, which must be none;
//   /2 Split on a grown series: the rows built anew every frame, for comparison;
//   /3 the frame update with the pinned legend reading values: counts resolutions per frame,
//      which must be one.
// BM_IVvsHVChartBackdrop: 252 trading days whose lines cross every few days, 1600 x 500 into a
// QImage at dpr 1 and 2 (arg: dpr x 10).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/iv_hv_chart.h"
#include "gui/panels/gamma_regime_panel.h"
#include "gui/panels/gamma_regime_panel_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui_bench_support.h"
#include "managers/chart_params.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Counts allocations while a benchmark asks for it; otherwise the plain allocator.
void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pelko {
namespace {

using Probe = detail::GammaRegimePanelProbe;
constexpr int DAY_POINTS = 86'400;
constexpr double T0 = 1'767'000'600.0;

SharedSeries<NetGammaVolPoint> day_points(int n) {
    auto out = std::make_shared<std::vector<NetGammaVolPoint>>();
    out->reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out->emplace_back(T0 + i, 1.5e9 * std::sin(i / 3000.0), 5800.0 + std::sin(i / 700.0),
                          i % 97 == 0 ? std::nullopt : std::optional<double>(8.0e8 * std::cos(i / 5000.0)));
    return out;
}

ChartParamsPtr frame_of(const SeriesSlice<NetGammaVolPoint>& slice) {
    auto p = std::make_shared<ChartParams>();
    p->series.net_gamma_vol_series = slice;
    return p;
}

void BM_GammaRegimeResolve(benchmark::State& state) {
    bench::ensure_gui();
    const int mode = static_cast<int>(state.range(0));
    auto panel = BasePanel::create<GammaRegimePanel>();
    panel->resize(900, 500);
    Probe::drawer_set(*panel, "regime_view", std::string(mode == 0 ? "Synthetic" : "Split"));
    const SeriesSlice<NetGammaVolPoint> whole(day_points(DAY_POINTS));
    const SeriesSlice<NetGammaVolPoint> shorter = whole.up_to(T0 + DAY_POINTS - 2);
    panel->update_data(frame_of(whole), PanelView{});

    if (mode == 3) {
        detail::TimeseriesPanelBaseProbe::on_legend_pin_toggled(*panel, true);
        const std::uint64_t before = Probe::resolutions(*panel);
        for (auto _ : state) {
            state.PauseTiming();
            ChartParamsPtr frame = frame_of(whole);
            state.ResumeTiming();
            panel->update_data(frame, PanelView{});
        }
        const double per_frame = static_cast<double>(Probe::resolutions(*panel) - before) /
                                 static_cast<double>(state.iterations());
        state.counters["resolutions_per_frame"] = per_frame;
        if (per_frame != 1.0) state.SkipWithError("the series was not resolved exactly once per frame");
        Probe::drawer_set(*panel, "regime_view", std::string("Split"));
        state.SetLabel("frame update, Split, legend pinned");
        return;
    }

    std::uint64_t allocations = 0;
    std::uint64_t builds = Probe::builds(*panel);
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ChartParamsPtr frame = frame_of(mode == 1 || (i++ % 2 == 0) ? whole : shorter);
        state.ResumeTiming();
        g_allocations.store(0, std::memory_order_relaxed);
        g_counting.store(true, std::memory_order_relaxed);
        TimeseriesRowsPtr rows = Probe::resolve_series(*panel, frame);
        g_counting.store(false, std::memory_order_relaxed);
        allocations += g_allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        rows.reset();
        frame.reset();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    builds = Probe::builds(*panel) - builds;
    state.counters["allocations_per_resolve"] = static_cast<double>(allocations) / n;
    state.counters["builds_per_resolve"] = static_cast<double>(builds) / n;
    if (mode == 1 && allocations != 0) state.SkipWithError("Split allocated for a frame over unchanged points");
    Probe::drawer_set(*panel, "regime_view", std::string("Split"));
    state.SetLabel(mode == 0 ? "Synthetic, built each frame" : mode == 1 ? "Split, same points" : "Split, grown");
}

// 252 trading days, IV and HV crossing every few days.
IvHvSeries year_of_days() {
    auto out = std::make_shared<std::vector<IvHvPoint>>();
    for (int i = 0; i < 252; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 2025, 1 + i / 21, 1 + i % 21);
        out->emplace_back(buf, 0.18 + 0.03 * std::sin(i * 0.05) + 0.015 * std::sin(i * 1.1),
                          0.18 + 0.03 * std::sin(i * 0.05 + 0.2));
    }
    return out;
}

void BM_IVvsHVChartBackdrop(benchmark::State& state) {
    bench::ensure_gui();
    const double dpr = static_cast<double>(state.range(0)) / 10.0;
    IVvsHVChart chart;
    chart.resize(1600, 500);
    chart.set_data(year_of_days(), 0.19, 0.17);
    QImage img(QSize(1600, 500) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    for (auto _ : state) {
        chart.update();  // stale: the paint redraws the backdrop
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(chart, p, {1600, 500, dpr});
    }
    state.SetLabel(dpr == 1.0 ? "dpr 1" : "dpr 2");
}

BENCHMARK(BM_GammaRegimeResolve)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IVvsHVChartBackdrop)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
