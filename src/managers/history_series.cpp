/*
 * Reads a day file's recorded series through the HistoryManager and turns them into shared
 * immutable vectors. A full reload snaps the scalar series and the order-flow pairs to the
 * recording grid, then loads the heatmaps unsnapped. The heatmap loader first asks which kind of
 * feed recorded the file, because that decides the columns it requests, and then moves the series
 * out of the returned bundle. Lookups by key give pointers into a shared bundle, or the shared
 * empty series when the key is absent.
 */
#include "managers/history_series.h"

#include <algorithm>

#include "data/history_manager.h"

namespace pelko {
namespace {

constexpr std::string_view GEX_VOL = "gex_vol";
constexpr std::string_view GEX_OI = "gex_oi";
constexpr std::string_view GEX_STATE = "gex_state";

// The greeks only a pre-computed feed records.
bool precomputed_only(std::string_view greek_key) { return greek_key == "gamma_state"; }

SharedHeatmap take(HeatmapBundle& bundle, std::string_view column) {
    auto it = bundle.find(column);
    if (it == bundle.end()) return empty_series<HeatmapItem>();
    // The series is moved out of the bundle, so a column can be taken only once.
    return share_series(std::move(it->second));
}

// Something to show: the last recorded item holds a value other than 0.
bool shows_something(const HeatmapSeries& series) {
    if (series.empty()) return false;
    const HeatmapItem& last = series.back();
    if (!last.values) return false;
    // One nonzero strike is enough: {0, 0, -2.5} shows, {0, 0, 0} does not. Earlier items are not
    // looked at.
    return std::any_of(last.values->begin(), last.values->end(), [](double v) { return v != 0.0; });
}

}  // namespace

SharedHeatmap HistoryHeatmaps::greek_series(std::string_view key) const {
    auto it = greek->find(key);
    if (it == greek->end()) return empty_series<HeatmapItem>();
    // The pointer aims at one series but shares ownership of the whole bundle, so nothing is
    // copied and the series outlives this object if a view still holds it.
    return SharedHeatmap(greek, &it->second);
}

SharedSeries<ScalarPoint> HistorySeries::orderflow_series(std::string_view series_key, std::string_view category) const {
    for (const auto& [key, series] : *orderflow) {
        if (key.first == series_key && key.second == category) return SharedSeries<ScalarPoint>(orderflow, &series);
    }
    return empty_series<ScalarPoint>();
}

std::vector<std::string> history_heatmap_columns(bool precomputed_file) {
    std::vector<std::string> columns = {std::string(GEX_VOL), std::string(GEX_OI)};
    if (precomputed_file) columns.emplace_back(GEX_STATE);
    // A raw file yields gex_vol, gex_oi, vex, dex, charm. A pre-computed one adds gex_state after
    // gex_oi and gamma_state at the end.
    for (const auto& [key, column] : GREEK_HEATMAP_DB_COLS) {
        if (precomputed_file || !precomputed_only(key)) columns.emplace_back(column);
    }
    return columns;
}

HistoryHeatmaps load_history_heatmap_series(HistoryManager& history) {
    // The file's recorded provenance, not the feed connected now.
    const bool precomputed = history.detect_precomputed_gex();
    HeatmapBundle bundle = history.get_heatmap_series_bundle(history_heatmap_columns(precomputed));
    HistoryHeatmaps out;
    out.gex = take(bundle, GEX_VOL);
    out.gex_oi = take(bundle, GEX_OI);
    // For a raw file the member keeps its shared empty series, so readers need no null test.
    if (precomputed) out.gex_state = take(bundle, GEX_STATE);
    auto greek = std::make_shared<HeatmapBundle>();
    for (const auto& [key, column] : GREEK_HEATMAP_DB_COLS) {
        if (!precomputed && precomputed_only(key)) continue;
        auto it = bundle.find(column);
        // The test must come before the move below, which empties the bundle's entry.
        if (it == bundle.end() || !shows_something(it->second)) continue;
        greek->emplace(std::string(key), std::move(it->second));
    }
    out.greek = std::move(greek);
    return out;
}

SharedSeries<OrderFlowPoint> load_order_flow_history(HistoryManager& history, double interval_s) {
    // With a 5 s interval, points at 61.5 and 64 both fall in slot 12, so one point remains, at
    // epoch 60 with the later point's values.
    return share_series(snap_series_to_grid(history.get_order_flow_series(), interval_s));
}

HistorySeries reload_history_series(HistoryManager& history, double interval_s, const OrderflowRegistry& registry) {
    HistorySeries out;
    out.straddle = share_series(snap_series_to_grid(history.get_straddle_chart_series(), interval_s));
    out.gamma_regime = share_series(snap_series_to_grid(history.get_gamma_regime_series(), interval_s));
    out.order_flow = load_order_flow_history(history, interval_s);
    out.net_gamma_vol = share_series(snap_series_to_grid(history.get_net_gamma_vol_series(), interval_s));
    auto orderflow = std::make_shared<OrderflowBundle>(history.get_orderflow_series_bundle(registry));
    // The bundle is still private and mutable here. Each series is replaced under its own key
    // before the pointer to const is published below.
    for (auto& [key, series] : *orderflow) series = snap_series_to_grid(std::move(series), interval_s);
    out.orderflow = std::move(orderflow);
    out.heatmaps = load_history_heatmap_series(history);
    return out;
}

}  // namespace pelko
