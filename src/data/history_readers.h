#pragma once
// What the history store's replay readers hand back: replayed snapshots, intraday series,
// per-strike heatmap series and the index of recorded multi-expiry samples, plus the helpers
// that read them out of a day file. The readers themselves are members of HistoryManager
// (history_manager.h); their definitions live in history_readers.cpp and history_replay.cpp.
//
// Every series item's element 0 is the tick's time in seconds since the Unix epoch; items come
// in ascending time order. "No value" is std::nullopt, never a guessed 0.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "data/history_rows.h"
#include "data/sqlite_db.h"
#include "contract/strike_table.h"

namespace pelko {

// ---------------------------------------------------------------- replayed snapshot

// The state model's greek levels a tick recorded (either member may be unknown).
struct ReplayedGreekLevels {
    std::optional<double> z_mlgamma;
    std::optional<double> z_msgamma;
    bool operator==(const ReplayedGreekLevels&) const = default;
};

using ReplayedBundles = std::map<ExpiryBundleKey, ExpiryBundlePtr>;
using AvailableExpiries = std::map<std::string, std::vector<std::string>, std::less<>>;

// One recorded tick turned back into the frame a replay shows: the display keys of a live frame,
// the enrichment values recorded with it, and the multi-expiry bundles as they stood at the tick.
struct ReplayedSnapshot {
    UtcTime timestamp;
    // One table serves both keys (the same object).
    StrikeTablePtr gex_data;
    StrikeTablePtr options_data;
    std::optional<double> spot_price;
    std::optional<double> net_gamma;
    std::optional<double> zero_gamma;  // the displayed flip (stored `pflip`)
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> futures_price;
    std::optional<double> futures_mult;
    std::optional<double> futures_additive;
    std::optional<double> futures_drift;
    OiData oi_data;
    std::optional<std::string> oi_expiration;
    // The 25 keys below mirrored into the metrics store; every other metrics key is absent.
    MetricsPtr metrics;
    double atm_iv = 0.0;
    double vpr = 0.0;
    std::optional<double> vrp_global;
    std::optional<double> vrp_zscore;
    std::optional<double> atm_straddle;
    std::optional<double> daily_change_pct;
    std::optional<double> max_pain;
    double expected_move = 0.0;
    std::optional<double> expected_move_upper;
    std::optional<double> expected_move_lower;
    std::optional<double> gtbr_sigma;
    std::optional<double> gtbr_anchor;
    std::optional<double> gtbr_upper;
    std::optional<double> gtbr_lower;
    std::optional<double> vol_index_price;
    std::optional<double> hv20;
    std::optional<double> session_rv;
    // No `zero_gamma` member is restored.
    std::optional<StateLevels> state_levels;
    std::optional<ReplayedGreekLevels> state_greek_levels;
    std::optional<double> charm_total;
    // Set only when a recorded sample lies at or before the tick.
    std::optional<ReplayedBundles> expiry_bundles;
    std::optional<AvailableExpiries> available_expiries;
};
using SnapshotPtr = std::shared_ptr<const ReplayedSnapshot>;

// Least-recently-used map from timeline position to snapshot; a hit hands out the stored object.
class SnapshotLru {
public:
    explicit SnapshotLru(std::size_t max_size = 30) : _max(max_size) {}
    // True with the entry in `out`, which becomes the most recently used; false when absent.
    bool get(std::int64_t index, SnapshotPtr& out);
    // Stores at the most-recently-used end, then evicts the single oldest entry when over size.
    void put(std::int64_t index, SnapshotPtr snapshot);
    bool contains(std::int64_t index) const { return _pos.count(index) > 0; }
    std::size_t size() const { return _order.size(); }
    void clear();
    void set_max_size(std::size_t n) { _max = n; }
    // Positions, least recently used first.
    std::vector<std::int64_t> keys() const;

private:
    std::size_t _max;
    std::list<std::pair<std::int64_t, SnapshotPtr>> _order;
    std::unordered_map<std::int64_t, std::list<std::pair<std::int64_t, SnapshotPtr>>::iterator> _pos;
};

// ---------------------------------------------------------------- intraday series

// (epoch, straddle, ATM IV)
using StraddlePoint = std::tuple<double, double, std::optional<double>>;
// (epoch, net GEX)
using GammaRegimePoint = std::tuple<double, double>;
// (epoch, call sell fraction, put sell fraction, spot, ATM IV or 0.0)
using OrderFlowPoint = std::tuple<double, double, double, std::optional<double>, double>;
// (epoch, volume-weighted net GEX, spot, open-interest-weighted net GEX)
using NetGammaVolPoint = std::tuple<double, double, std::optional<double>, std::optional<double>>;

// (epoch, value, spot, extras...) of the generic reader and the order-flow bundle.
struct ScalarPoint {
    double epoch = 0.0;
    double value = 0.0;
    std::optional<double> spot;
    std::vector<std::optional<double>> extras;
    bool operator==(const ScalarPoint&) const = default;
};

// Series key -> category -> field names (the first is the net series), in the caller's order.
using OrderflowRegistry = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>>;
// (series key, category) -> series, in registry order; an entry without items is absent.
using OrderflowBundle = std::vector<std::pair<std::pair<std::string, std::string>, std::vector<ScalarPoint>>>;

// ---------------------------------------------------------------- heatmap series

// Exactly the keys zero_gamma, call_wall, put_wall.
struct HeatmapLevels {
    std::optional<double> zero_gamma;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    bool operator==(const HeatmapLevels&) const = default;
};
// (strike, value) in ascending strike order; never empty in an item.
using StrikeValues = std::vector<std::pair<double, double>>;
struct HeatmapItem {
    double epoch = 0.0;
    double spot = 0.0;  // 0.0 for an unknown spot
    StrikeValues strikes;
    HeatmapLevels levels;
};
using HeatmapSeries = std::vector<HeatmapItem>;
using HeatmapBundle = std::map<std::string, HeatmapSeries, std::less<>>;

// ---------------------------------------------------------------- recorded multi-expiry samples

using ExpirySamplePtr = std::shared_ptr<const history_rows::ExpirySample>;
// One (source, category) pair's samples: stored timestamps ascending, samples in the same order.
struct ExpirySampleSeries {
    std::vector<std::string> timestamps;
    std::vector<ExpirySamplePtr> samples;
};
using ExpirySampleIndex = std::map<ExpiryBundleKey, ExpirySampleSeries>;

namespace history_readers {

// A number that stays the same for as long as the connection is open and is never given to
// another connection (0 for none). Caches tied to a connection compare it.
std::uint64_t connection_token(const sql::Database* db);

// The tick time of a stored timestamp text in epoch seconds; throws on text that does not parse.
double epoch_of(std::string_view iso);
// The same from a statement column (NULL or a number fails).
double epoch_of(const sql::Statement& st, int col);

// A REAL column as a value; NULL is none.
inline std::optional<double> opt_real(const sql::Statement& st, int col) {
    if (st.is_null(col)) return std::nullopt;
    return st.get_double(col);
}

}  // namespace history_readers
}  // namespace pelko
