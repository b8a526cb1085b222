// The ATM straddle panel's frame update on an unchanged frame: a 23,400-point session already
// prepared by the first frame, handed again as a new record of the same content (as replay hands
// out). It must write no label text or style and ask the chart for no repaint.
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/straddle_chart.h"
#include "gui/panels/atm_straddle_panel.h"
#include "gui/panels/atm_straddle_panel_probe.h"
#include "gui/panels/panel_view.h"
#include "gui_bench_support.h"
#include "managers/chart_params.h"

namespace pelko {
namespace {

using Probe = detail::ATMStraddlePanelProbe;
constexpr int POINTS = 23'400;
constexpr double T0 = 1'767'015'600.0;

ChartParamsPtr frame(const std::shared_ptr<const std::vector<StraddlePoint>>& day) {
    auto p = std::make_shared<ChartParams>();
    p->series.straddle_chart_series = SeriesSlice<StraddlePoint>(day);
    p->frame.spot_price = 5900.0;
    p->levels.atm_straddle = 24.9;
    return p;
}

void BM_ATMStraddlePanelFrame(benchmark::State& state) {
    bench::ensure_gui();
    auto day = std::make_shared<std::vector<StraddlePoint>>();
    for (int i = 0; i < POINTS; ++i)
        day->emplace_back(T0 + i, 30.0 - 5.0 * i / POINTS, 0.16 + 0.004 * std::sin(i / 300.0));
    const std::shared_ptr<const std::vector<StraddlePoint>> shared = day;
    auto panel = BasePanel::create<ATMStraddlePanel>();
    panel->resize(700, 360);
    PanelView view;
    view.time_window_seconds = 0;
    panel->update_data(frame(shared), view);
    StraddleChart& chart = *Probe::chart(*panel);
    {
        QImage img(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(chart, p, {chart.width(), chart.height(), 1.0});
    }
    const ChartParamsPtr frames[2] = {frame(shared), frame(shared)};
    const RowWrites before = Probe::label_writes(*panel);
    std::size_t i = 0;
    for (auto _ : state) panel->update_data(frames[i++ % 2], view);
    const RowWrites after = Probe::label_writes(*panel);
    state.counters["setText"] = after.texts - before.texts;
    state.counters["setStyleSheet"] = after.styles - before.styles;
    state.counters["chart_updates"] = chart.backdrop_valid() ? 0 : 1;
    if (after.texts != before.texts || after.styles != before.styles || !chart.backdrop_valid())
        state.SkipWithError("an unchanged frame wrote a label or repainted the chart");
}

BENCHMARK(BM_ATMStraddlePanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
