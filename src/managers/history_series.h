#pragma once
// The per-day history series of the open day file, read back for replay and for seeding today's
// live series: the straddle, gamma-regime, sell-pressure and net-GEX-by-volume series, the
// classified order-flow bundle, and the strike-by-time heatmaps of the session's own expiry (the
// GEX surfaces and the greek surfaces, every column in one scan of the file).
//
// Scalar series are put on the live recording grid when they are read: rows carry their true
// event time while live points sit at the start of their slot, so without the snap a replayed
// point would land up to one interval away from where it stood live. The file is never rewritten.
//
// Everything read is handed out as shared immutable vectors: a replay step shares the day, never
// copies it, and a reload gives every series a new object (views handed out before keep theirs).
//
// Thread rules: the reads run on the GUI thread, like the history store they read. The results
// are immutable and may be read from any thread.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/history_readers.h"

namespace pelko {

class HistoryManager;

template <class T>
using SharedSeries = std::shared_ptr<const std::vector<T>>;

// One shared empty series per type, so an absent series is never a null pointer.
template <class T>
const SharedSeries<T>& empty_series() {
    static const SharedSeries<T> empty = std::make_shared<const std::vector<T>>();
    return empty;
}

template <class T>
SharedSeries<T> share_series(std::vector<T> series) {
    if (series.empty()) return empty_series<T>();
    return std::make_shared<const std::vector<T>>(std::move(series));
}

using SharedHeatmap = SharedSeries<HeatmapItem>;

// Greek heatmap key -> the strike_greeks column that holds it, visited in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> GREEK_HEATMAP_DB_COLS = {{
    {"vanna", "vex"},
    {"delta", "dex"},
    {"charm_hist", "charm"},
    {"gamma_state", "gamma_state"},
}};

// The same-day heatmaps of a day file.
struct HistoryHeatmaps {
    SharedHeatmap gex = empty_series<HeatmapItem>();        // by volume ("gex_vol")
    SharedHeatmap gex_oi = empty_series<HeatmapItem>();     // by open interest ("gex_oi")
    SharedHeatmap gex_state = empty_series<HeatmapItem>();  // flow-classified, pre-computed files only
    // Greek key of GREEK_HEATMAP_DB_COLS -> series; a key is absent when its series is empty or
    // its last item is all zero. Never null; in the form the live series' seeding reads.
    std::shared_ptr<const HeatmapBundle> greek = std::make_shared<const HeatmapBundle>();

    // The key's series, sharing the bundle (the shared empty one when the key is absent).
    SharedHeatmap greek_series(std::string_view key) const;
};

// Every per-day series of a day file.
struct HistorySeries {
    SharedSeries<StraddlePoint> straddle = empty_series<StraddlePoint>();
    SharedSeries<GammaRegimePoint> gamma_regime = empty_series<GammaRegimePoint>();
    SharedSeries<OrderFlowPoint> order_flow = empty_series<OrderFlowPoint>();  // sell pressure
    SharedSeries<NetGammaVolPoint> net_gamma_vol = empty_series<NetGammaVolPoint>();
    // Only the pairs the file holds, in registry order; never null.
    std::shared_ptr<const OrderflowBundle> orderflow = std::make_shared<const OrderflowBundle>();
    HistoryHeatmaps heatmaps;

    // The pair's series, sharing the bundle (the shared empty one when the file holds none).
    SharedSeries<ScalarPoint> orderflow_series(std::string_view series_key, std::string_view category) const;
};

namespace detail {
inline double& point_epoch(ScalarPoint& p) { return p.epoch; }
template <class... T>
double& point_epoch(std::tuple<T...>& p) {
    return std::get<0>(p);
}
}  // namespace detail

// The series on the recording grid of `interval_s` seconds: each point's epoch floored to its
// slot start, the last point of a slot standing for it, slots in the order they first appear
// (ascending for a sorted series). Values other than the epoch pass through unchanged. An empty
// series, or an interval of 0 or less (or not a number), comes back as it was.
template <class Point>
std::vector<Point> snap_series_to_grid(std::vector<Point> series, double interval_s) {
    if (series.empty() || !(interval_s > 0.0)) return series;
    const auto slot_of = [&](Point& p) { return static_cast<std::int64_t>(std::floor(detail::point_epoch(p) / interval_s)); };
    // Compacted in place: the kept slots are written over the front of the series. Only the last
    // point of a run within one slot is moved; the ones before it would be replaced anyway.
    const std::size_t n = series.size();
    std::size_t kept = 0;
    std::int64_t last_slot = 0;
    // Slot -> position among the kept ones, built only once a point arrives out of time order.
    std::unordered_map<std::int64_t, std::size_t> seen;
    bool ordered = true;
    std::int64_t slot = slot_of(series[0]);
    for (std::size_t i = 0; i < n; ++i) {
        const bool more = i + 1 < n;
        const std::int64_t next = more ? slot_of(series[i + 1]) : 0;
        if (more && next == slot) continue;
        Point& p = series[i];
        detail::point_epoch(p) = static_cast<double>(slot) * interval_s;
        if (ordered && (kept == 0 || slot > last_slot)) {
            if (kept != i) series[kept] = std::move(p);
            ++kept;
            last_slot = slot;
        } else {
            if (ordered) {
                ordered = false;
                // A kept epoch is a whole number of intervals, so rounding recovers its slot exactly.
                for (std::size_t k = 0; k < kept; ++k) {
                    seen.emplace(std::llround(detail::point_epoch(series[k]) / interval_s), k);
                }
            }
            auto [it, fresh] = seen.emplace(slot, kept);
            if (fresh) {
                if (kept != i) series[kept] = std::move(p);
                ++kept;
            } else {
                series[it->second] = std::move(p);
            }
        }
        slot = next;
    }
    series.erase(series.begin() + static_cast<std::ptrdiff_t>(kept), series.end());
    // A file recorded much finer than the grid would otherwise keep its whole length reserved.
    if (kept < series.capacity() / 2) series.shrink_to_fit();
    return series;
}

// Every series of the open day file: the four scalar series and the order-flow pairs of
// `registry` (all in one scan) snapped to `interval_s`, then the heatmaps (not snapped). The
// store's readers log their own failures and give empty series; nothing is caught here.
HistorySeries reload_history_series(HistoryManager& history, double interval_s, const OrderflowRegistry& registry);

// The sell-pressure series alone, snapped like the others (the daily references' reload of it).
SharedSeries<OrderFlowPoint> load_order_flow_history(HistoryManager& history, double interval_s);

// The same-day heatmaps of the open day file in one scan. The file's recorded feed decides its
// columns (a file of the other feed reads its own): GEX by volume and by open interest, the
// flow-classified GEX of a pre-computed file, then the greeks: vanna, delta and charm history for
// either feed (a raw-feed file records its charm too, so a raw day replays as it looked live),
// the state gamma of a pre-computed file.
HistoryHeatmaps load_history_heatmap_series(HistoryManager& history);

// The strike_greeks columns load_history_heatmap_series asks for, in order.
std::vector<std::string> history_heatmap_columns(bool precomputed_file);

}  // namespace pelko
