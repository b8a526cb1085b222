// The straddle chart's backdrop on a replay step: the day's series handed as a prefix three points
// longer than the last one (as a replay seek does), then one backdrop render at 700 x 360. The
// readings extend; whatever the chart keeps from the previous step is what it keeps.
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/straddle_chart.h"
#include "gui/charts/straddle_chart_probe.h"
#include "gui_bench_support.h"

namespace pelko {
namespace {

constexpr double T0 = 1'767'015'600.0;
constexpr int STRIDE = 3;

// Arg: points in the day (on a 1 s grid).
void BM_StraddleReplayStep(benchmark::State& state) {
    bench::ensure_gui();
    const auto n = static_cast<std::size_t>(state.range(0));
    auto day = std::make_shared<std::vector<StraddlePoint>>();
    day->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        day->emplace_back(T0 + x, 30.0 - 5.0 * x / static_cast<double>(n) + 0.3 * std::sin(x / 97.0),
                          0.16 + 0.004 * std::sin(x / 300.0));
    }
    const std::shared_ptr<const std::vector<StraddlePoint>> shared = day;
    const SeriesSlice<StraddlePoint> all(shared);
    StraddleChart chart;
    chart.resize(700, 360);
    chart.set_close_epoch(T0 + static_cast<double>(n) + 600.0);
    QImage image(700, 360, QImage::Format_ARGB32_Premultiplied);
    std::size_t shown = n / 2;
    const auto render = [&] {
        chart.set_data(all.up_to(T0 + static_cast<double>(shown)));
        chart.latest();
        image.fill(Qt::transparent);
        QPainter p(&image);
        benchmark::DoNotOptimize(detail::StraddleChartProbe::backdrop(chart, p));
    };
    render();
    for (auto _ : state) {
        shown += STRIDE;
        if (shown >= n) {
            state.PauseTiming();
            shown = n / 2;
            render();
            state.ResumeTiming();
        }
        render();
    }
}
BENCHMARK(BM_StraddleReplayStep)->ArgName("points")->Arg(2'340)->Arg(23'400)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
