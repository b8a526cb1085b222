// The heatmap chart's paint on a full recorded day: 12,960 snapshots over 128 strikes in a
// 1200 x 800 chart with the surface landed and cached, four level paths and the spot path from a
// recorded day of as many rows, the level tags, the colour bar and the Latest Tick band. A backdrop
// paint (device pixel ratio 1 and 2), a replay scrub step (cursor moved, nothing re-rendered) and
// the crosshair read-out under the pointer and at a synced moment.
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/charts/recorded_day.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;
using Probe = detail::HeatmapChartProbe;
using HostProbe = detail::CrosshairHostProbe;
using testing::RecordedDay;

constexpr std::size_t COLS = 12'960;
constexpr std::size_t STRIKES = 128;
// Row j is stamped T0 + 2 * j seconds, so the last of the 12,960 rows falls 25,918 s after the
// first. Both constants are cast to whole seconds for the recorded table, so a fractional value
// here would put the table and the items on different times.
constexpr double T0 = 1'772'461'800.0;
constexpr double STEP_S = 2.0;
constexpr int W = 1200;
constexpr int H = 800;

// Swings between 5460 and 5540. With the level offsets used below (-70 to +60) every path stays
// within 5390 to 5600, inside the strike axis of 5180 to 5815.
double spot_at(std::size_t j) { return 5500.0 + 40.0 * std::sin(static_cast<double>(j) / 900.0); }

struct Day {
    RecordedDay recorded;
    std::shared_ptr<std::vector<LiveHeatmapItem>> items = std::make_shared<std::vector<LiveHeatmapItem>>();
    std::unique_ptr<HeatmapChart> chart;
    HeatmapFrame f;

    // The GUI set-up has to come before the chart is built, which is why chart starts as an empty
    // pointer and is filled here.
    Day() {
        bench::ensure_gui();
        auto axis = std::make_shared<std::vector<double>>();
        for (std::size_t i = 0; i < STRIKES; ++i) axis->push_back(5180.0 + 5.0 * static_cast<double>(i));
        // The order of these names fixes the indices written in the loop below: values[0] is
        // price, values[5] is gtbr_lower. Change both together.
        auto table = RecordedDay::table(static_cast<std::int64_t>(T0), static_cast<std::int64_t>(STEP_S), COLS,
                                        {"price", "zero_gamma", "call_wall", "put_wall", "gtbr_upper", "gtbr_lower"});
        for (std::size_t j = 0; j < COLS; ++j) {
            auto v = std::make_shared<std::vector<double>>(STRIKES);
            for (std::size_t i = 0; i < STRIKES; ++i)
                (*v)[i] = 1e6 * std::sin(0.05 * static_cast<double>(i) + 0.0007 * static_cast<double>(j));
            // All items share the one axis, while each owns its column of 128 values.
            items->push_back(LiveHeatmapItem{T0 + STEP_S * static_cast<double>(j), spot_at(j), axis, std::move(v),
                                             std::nullopt});
            const double s = spot_at(j);
            table->values[0][j] = s;
            table->values[1][j] = s - 22.0;
            table->values[2][j] = s + 60.0;
            table->values[3][j] = s - 70.0;
            table->values[4][j] = s + 25.0;
            table->values[5][j] = s - 25.0;
        }
        recorded.set(*table);
        chart = std::make_unique<HeatmapChart>();
        chart->resize(W, H);
        chart->set_traits(heatmap_spec::find_traits("gamma"), "bench_heatmap");
        for (const char* n : {"zero_gamma", "call_wall", "put_wall", "spot_price", "gtbr"})
            chart->set_level_display_mode(n, "both");
        // The frame's levels use the newest column's spot (about 5538.6) and the same offsets as
        // the table, so each recorded path ends at its current level.
        const double s = spot_at(COLS - 1);
        f.spot = s;
        f.visual_range = 120;
        f.levels = {{"zero_gamma", s - 22.0}, {"call_wall", s + 60.0}, {"put_wall", s - 70.0},
                    {"max_pain", s + 5.0},    {"gtbr_upper", s + 25.0}, {"gtbr_lower", s - 25.0}};
        f.expected_move_upper = s + 45.0;
        f.expected_move_lower = s - 45.0;
        f.day_paths = recorded.slice();
        chart->set_data(heatmap_spec::HeatmapSeriesRef(std::shared_ptr<const std::vector<LiveHeatmapItem>>(items)), f);
        // Land the surface and let the settle work finish, so the timed paints only blit.
        for (int pass = 0; pass < 3; ++pass) {
            // A paint can leave a render job running, so each pass paints, then pumps this
            // thread's events until the job is done. The 60 s deadline keeps a stuck job from
            // hanging the run.
            paint(1.0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (Probe::state(*chart)._render_job_active && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // The target image is made once per ratio: the timed work is the chart's, not the allocation.
    QImage target;
    void paint(double dpr) {
        // A null image reports a ratio of 1, so the ratio test alone would miss the first paint at
        // 1. At ratio 2 the image is 2400 x 1600 pixels, still addressed as 1200 x 800.
        if (target.devicePixelRatio() != dpr || target.isNull()) {
            target = QImage(static_cast<int>(W * dpr), static_cast<int>(H * dpr), QImage::Format_ARGB32_Premultiplied);
            target.setDevicePixelRatio(dpr);
            target.fill(Qt::transparent);
        }
        QPainter p(&target);
        chart->update();
        HostProbe::paint(*chart, p, {W, H, dpr});
    }
};

// Built on first use and shared by the benchmarks here, so one that changes the chart's frame must
// put the live one back.
Day& day() {
    static Day d;
    return d;
}

void BM_HeatmapBackdrop(benchmark::State& state) {
    Day& d = day();
    const double dpr = static_cast<double>(state.range(0));
    // Read before the loop so that the counter shows only the generations added by the timed
    // paints.
    const int gen = Probe::render_gen(*d.chart);
    for (auto _ : state) d.paint(dpr);
    state.counters["render_jobs"] = Probe::render_gen(*d.chart) - gen;
    state.counters["tags"] = static_cast<double>(Probe::axis_tags(*d.chart, -1e9, 1e9, true).size());
}
BENCHMARK(BM_HeatmapBackdrop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HeatmapScrubStep(benchmark::State& state) {
    Day& d = day();
    // A copy, so that d.f keeps the live frame for the restore at the end.
    HeatmapFrame f = d.f;
    const auto series = heatmap_spec::HeatmapSeriesRef(std::shared_ptr<const std::vector<LiveHeatmapItem>>(d.items));
    std::size_t cursor = COLS / 2;
    f.snapshot_timestamp = UtcTime::from_seconds(T0 + STEP_S * static_cast<double>(cursor));
    f.day_paths = d.recorded.up_to(*f.snapshot_timestamp);
    d.chart->set_data(series, f);
    // This untimed paint absorbs the switch from live to replay before the generation is read.
    d.paint(1.0);
    const int gen = Probe::render_gen(*d.chart);
    for (auto _ : state) {
        // Moves 7 columns a step from 6480 up to 12,955; the next would be 12,962, past the end,
        // so the cursor returns to 6480.
        cursor = cursor + 7 < COLS ? cursor + 7 : COLS / 2;
        f.snapshot_timestamp = UtcTime::from_seconds(T0 + STEP_S * static_cast<double>(cursor));
        f.day_paths = d.recorded.up_to(*f.snapshot_timestamp);
        d.chart->set_data(series, f);
        d.paint(1.0);
    }
    state.counters["render_jobs"] = Probe::render_gen(*d.chart) - gen;
    d.chart->set_data(series, d.f);  // back to live for the other benchmarks
    d.paint(1.0);
}
BENCHMARK(BM_HeatmapScrubStep)->Unit(benchmark::kMillisecond);

void BM_HeatmapSample(benchmark::State& state) {
    Day& d = day();
    d.paint(1.0);
    const auto& frame = d.chart->frame();
    if (!frame) {
        state.SkipWithError("no crosshair frame");
        return;
    }
    const QRectF plot = frame->plot;
    std::size_t i = 0;
    for (auto _ : state) {
        // Steps 37 pixels and wraps at the plot's width, so x stays inside the plot however many
        // iterations run.
        const double x = plot.left() + std::fmod(37.0 * static_cast<double>(i), plot.width());
        benchmark::DoNotOptimize(frame->sample({.x = x, .y = plot.center().y()}));
        // 131 shares no factor with 12,960, so every column is visited once before any repeats; i
        // = 99 gives 12,969, which wraps to column 9.
        benchmark::DoNotOptimize(frame->sample({.t = T0 + STEP_S * static_cast<double>((i * 131) % COLS)}));
        ++i;
    }
    // One untimed sample at the centre supplies the counter, with 0 standing for no sample.
    const auto s = frame->sample({.x = plot.center().x(), .y = plot.center().y()});
    state.counters["dots"] = s ? static_cast<double>(s->dots.size()) : 0.0;
}
BENCHMARK(BM_HeatmapSample)->Unit(benchmark::kMicrosecond);

}  // namespace
