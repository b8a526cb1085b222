// The Overall View's update cycle, shown and hidden, and its layout switch.
// BM_MetricsSidebarSteady: the same frame again and again; no label may be written.
// BM_MetricsSidebarThreshold: two frames in turn whose every numeric text differs and five of
// whose colours flip (daily change, gamma and its regime, the z-score level, the vanna regime).
// BM_MetricsSidebarHidden: hidden, 3 pins: only those rows are formatted (arg 1: their colours flip).
// BM_MetricsSidebarSwitch: portrait <-> landscape with a last frame to replay.
// BM_MetricsSidebarPaint: one screen update of the shown sidebar after a frame, through the
// window's backing store as the event loop's update request does (arg 0: the same frame again,
// arg 1: the threshold pair in turn, so every number and five colours move).
// Counters: Qt writes per call (setText, setStyleSheet, setToolTip; `colours` a plain value's own
// text colour); `label_builds` the label
// pictures drawn anew per call; `replayed` the share of screen updates the whole panel replayed.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QToolButton>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/metrics_sidebar_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/widgets/subtree_replay_probe.h"
#include "gui_bench_support.h"
#include "managers/chart_params.h"

namespace pelko {
namespace {

using Probe = detail::MetricsSidebarProbe;
using Pairs = std::vector<std::pair<std::string, double>>;
constexpr double CLOSE = 1'773'691'200.0;  // a session close on 2026-03-16

std::shared_ptr<const Pairs> daily_series() {
    auto p = std::make_shared<Pairs>();
    for (int i = 0; i < 250; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 2025 + i / 336, 1 + (i / 28) % 12, 1 + i % 28);
        p->emplace_back(buf, 0.03 + 0.015 * std::sin(i * 0.21));
    }
    return p;
}

// `flip` moves every number and crosses five thresholds.
ChartParamsPtr frame(const std::shared_ptr<const Pairs>& series, bool flip) {
    auto p = std::make_shared<ChartParams>();
    const double s = flip ? -1.0 : 1.0;
    p->gtbr.session_close_epoch = CLOSE;
    p->daily.vrp_daily_series = series;
    p->daily.vol_index_symbol = "VIX";
    p->daily.vol_index_30d_mean = 0.185;
    p->daily.vol_index_prev_close = 18.0;
    p->daily.iv_rank = flip ? 0.41 : 0.45;
    p->daily.iv_percentile = flip ? 0.62 : 0.66;
    p->daily.live_vol_index_decimal = flip ? 0.19 : 0.185;
    p->daily.live_hv20 = 0.12;
    p->daily.session_rv_reference = 0.2;
    p->levels.daily_change_pct = s * 0.84;
    p->levels.vol_index_price = flip ? 19.1 : 18.5;
    p->levels.net_gamma = s * 2.4e9;
    p->levels.atm_iv = flip ? 0.161 : 0.152;
    p->levels.hv20 = flip ? 0.121 : 0.12;
    p->levels.session_rv = flip ? 0.143 : 0.131;
    p->levels.atm_straddle = flip ? 41.3 : 40.2;
    p->levels.vrp_global = flip ? 0.041 : 0.033;
    p->levels.vpr = flip ? 0.019 : 0.021;
    p->levels.vrp_zscore = flip ? 2.3 : 1.4;
    p->curves.net_vanna = s * 3.1e8;
    p->curves.net_charm = flip ? -2.2e6 : -2.1e6;
    p->curves.net_delta = flip ? 4.4e9 : 4.3e9;
    return p;
}

struct Rig {
    bool gui = (bench::ensure_gui(), true);  // the application before any widget
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    MetricsSidebar* sidebar = nullptr;
    explicit Rig(bool shown) {
        host->resize(300, 800);
        auto owned = BasePanel::create<MetricsSidebar>(host.get());
        sidebar = owned.release();
        sidebar->resize(260, 760);
        if (shown) host->show();
    }
};

void report(benchmark::State& state, const SidebarWrites& before, const SidebarWrites& after) {
    const double n = static_cast<double>(state.iterations());
    state.counters["setText"] = (after.texts - before.texts) / n;
    state.counters["setStyleSheet"] = (after.styles - before.styles) / n;
    state.counters["setToolTip"] = (after.tooltips - before.tooltips) / n;
    state.counters["colours"] = (after.colours - before.colours) / n;
}

void BM_MetricsSidebarSteady(benchmark::State& state) {
    Rig rig(true);
    const ChartParamsPtr f = frame(daily_series(), false);
    const PanelView view;
    rig.sidebar->update_data(f, view);
    const SidebarWrites before = Probe::writes(*rig.sidebar);
    for (auto _ : state) rig.sidebar->update_data(f, view);
    report(state, before, Probe::writes(*rig.sidebar));
}
BENCHMARK(BM_MetricsSidebarSteady)->Iterations(10'000)->Unit(benchmark::kMicrosecond);

void BM_MetricsSidebarThreshold(benchmark::State& state) {
    Rig rig(true);
    const auto series = daily_series();
    const ChartParamsPtr frames[2] = {frame(series, false), frame(series, true)};
    const PanelView view;
    rig.sidebar->update_data(frames[0], view);
    const SidebarWrites before = Probe::writes(*rig.sidebar);
    int i = 1;
    for (auto _ : state) rig.sidebar->update_data(frames[i++ & 1], view);
    report(state, before, Probe::writes(*rig.sidebar));
}
BENCHMARK(BM_MetricsSidebarThreshold)->Unit(benchmark::kMicrosecond);

// A live tick while hidden: the pinned readings move, their colours hold. `recolour` also flips
// the pinned rows' colours, which costs one style sheet per pinned row and frame.
void BM_MetricsSidebarHidden(benchmark::State& state) {
    const bool recolour = state.range(0) != 0;
    Rig rig(false);
    const char* pins[] = {"atm_iv", "net_gamma", "vol_index_price"};
    for (const char* key : pins) Probe::pin(*rig.sidebar, "portrait", key)->click();
    const auto series = daily_series();
    ChartParamsPtr frames[2];
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_shared<ChartParams>(*frame(series, recolour && i == 1));
        p->levels.atm_iv = 0.152 + 0.001 * i;
        p->levels.vol_index_price = 18.5 + 0.1 * i;
        if (!recolour) p->levels.net_gamma = 2.4e9 + 1e8 * i;
        frames[i] = std::move(p);
    }
    const PanelView view;
    int payloads = 0;
    QObject::connect(rig.sidebar, &MetricsSidebar::pinned_metrics_updated, [&](const PinnedPills&) { ++payloads; });
    rig.sidebar->update_data(frames[0], view);
    const SidebarWrites before = Probe::writes(*rig.sidebar);
    int i = 1;
    for (auto _ : state) rig.sidebar->update_data(frames[i++ & 1], view);
    report(state, before, Probe::writes(*rig.sidebar));
    state.counters["payloads"] = static_cast<double>(payloads) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_MetricsSidebarHidden)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MetricsSidebarSwitch(benchmark::State& state) {
    Rig rig(true);
    rig.sidebar->update_data(frame(daily_series(), false), PanelView{});
    const SidebarWrites before = Probe::writes(*rig.sidebar);
    int i = 0;
    for (auto _ : state) Probe::switch_layout_mode(*rig.sidebar, (i++ & 1) ? "portrait" : "landscape");
    report(state, before, Probe::writes(*rig.sidebar));
}
BENCHMARK(BM_MetricsSidebarSwitch)->Unit(benchmark::kMicrosecond);

void BM_MetricsSidebarPaint(benchmark::State& state) {
    Rig rig(true);
    const auto series = daily_series();
    const ChartParamsPtr frames[2] = {frame(series, false), frame(series, state.range(0) != 0)};
    const PanelView view;
    rig.sidebar->update_data(frames[0], view);
    QCoreApplication::processEvents();
    const SidebarWrites before = Probe::writes(*rig.sidebar);
    int i = 1;
    const auto builds = [&] {
        int n = 0;
        for (const CachedTextLabel* l : rig.sidebar->findChildren<CachedTextLabel*>()) n += l->cache_builds();
        return n;
    };
    const int builds_before = builds();
    const SubtreeReplay* replay = detail::SubtreeReplayProbe::of(*rig.sidebar);
    const int replays_before = replay ? detail::SubtreeReplayProbe::replays(*replay) : 0;
    for (auto _ : state) {
        rig.sidebar->update_data(frames[i++ & 1], view);
        rig.sidebar->update();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(rig.host.get(), &request);
    }
    report(state, before, Probe::writes(*rig.sidebar));
    state.counters["label_builds"] = (builds() - builds_before) / static_cast<double>(state.iterations());
    const int replays = replay ? detail::SubtreeReplayProbe::replays(*replay) - replays_before : 0;
    state.counters["replayed"] = replays / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MetricsSidebarPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
