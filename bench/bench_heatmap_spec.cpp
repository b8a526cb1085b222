// Cost of the heatmap's per-frame data path over a full recorded day: which of the seven sources
// can show anything, and the surface a spec resolves to when its weighting's newest column is all
// zero (the other weighting is shown). 12,960 items of 300 strikes per series; the resolution
// reads only the newest items and hands out the frame's own series.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/charts/heatmap_spec.h"
#include "managers/chart_params.h"

namespace {

using namespace pelko;

constexpr int DAY_ITEMS = 12'960;
constexpr int STRIKES = 300;
constexpr double DAY_START = 1772461800.0;

// A day of items on one shared axis; every item but the newest shares one value column, the
// newest holds `last`.
template <class Item, class Add>
void fill_day(StrikeAxisPool& pool, double last, Add add) {
    std::vector<double> strikes(STRIKES), values(STRIKES), newest(STRIKES, last);
    for (int i = 0; i < STRIKES; ++i) {
        strikes[i] = 5000.0 + 5.0 * i;
        values[i] = (i % 9 - 4) * 1.0e6;
    }
    const Item first = make_heatmap_item(pool, DAY_START, 5700.0, strikes, values, std::nullopt);
    for (int t = 0; t + 1 < DAY_ITEMS; ++t) {
        Item item = first;
        item.epoch = DAY_START + 2.0 * t;
        add(std::move(item));
    }
    Item tail = make_heatmap_item(pool, DAY_START + 2.0 * DAY_ITEMS, 5700.0, strikes, newest, std::nullopt);
    add(std::move(tail));
}

// The open file's recorded items.
SharedHeatmap recorded_day(StrikeAxisPool& pool, double last) {
    std::vector<HeatmapItem> items;
    items.reserve(DAY_ITEMS);
    fill_day<LiveHeatmapItem>(pool, last, [&](LiveHeatmapItem item) {
        items.push_back(HeatmapItem{item.epoch, item.spot, item.axis, item.values, {}});
    });
    return std::make_shared<const std::vector<HeatmapItem>>(std::move(items));
}

// The live accumulation's view.
LiveHeatmapLog::ViewPtr live_day(StrikeAxisPool& pool, double last) {
    LiveHeatmapLog log;
    fill_day<LiveHeatmapItem>(pool, last, [&](LiveHeatmapItem item) { log.append(std::move(item)); });
    return log.view();
}

void BM_HeatmapResolve(benchmark::State& state) {
    StrikeAxisPool pool;
    ChartParams params;
    params.feed.gex_has_state = true;
    const SharedHeatmap zero_vol = recorded_day(pool, 0.0);  // the fallback's trigger
    const LiveHeatmapLog::ViewPtr oi = live_day(pool, 3.0e6);
    const SharedHeatmap other = recorded_day(pool, 1.0e6);
    params.heatmaps.gex_heatmap_series.history = zero_vol;
    params.heatmaps.gex_heatmap_series_oi.live = oi;
    for (HeatmapSeriesChoice* c : {&params.heatmaps.gex_heatmap_series_state, &params.heatmaps.gamma_state_heatmap_series,
                                   &params.heatmaps.vanna_heatmap_series, &params.heatmaps.delta_heatmap_series,
                                   &params.heatmaps.charm_hist_heatmap_series})
        c->history = other;

    const heatmap_spec::HeatmapSpec spec{"gamma", "vol", "zero"};
    const long items_before = oi->back().values.use_count();
    for (auto _ : state) {
        int available = 0;
        for (const heatmap_spec::HeatmapTraits& t : heatmap_spec::HEATMAP_TRAITS)
            available += heatmap_spec::source_available(t.key, spec, params);
        benchmark::DoNotOptimize(available);
        heatmap_spec::HeatmapResolution r = heatmap_spec::resolve_heatmap_series(spec, params);
        benchmark::DoNotOptimize(r);
    }
    const heatmap_spec::HeatmapResolution r = heatmap_spec::resolve_heatmap_series(spec, params);
    if (r.series.source() != oi.get() || oi->back().values.use_count() != items_before)
        state.SkipWithError("the resolution copied items or chose another series");
    state.counters["items"] = static_cast<double>(r.series.size());
}
BENCHMARK(BM_HeatmapResolve)->Unit(benchmark::kMicrosecond);

}  // namespace
