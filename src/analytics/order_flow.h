#pragma once
// Order-flow sell pressure of the raw feed's option chain, per side: the fraction of traded
// volume that was selling, by the OHLC split volume x (high - close) / (high - low). The
// session high and low are replaced by the extremes of each contract's last price over a rolling
// window, so the fraction follows recent price action rather than the session's extremes.
//
// A tracker belongs to its owner's thread and takes no lock.

#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "contract/strike_table.h"

namespace pelko {

inline constexpr double ROLLING_WINDOW_SECONDS = 7200.0;

class RollingStrikeTracker final {
public:
    explicit RollingStrikeTracker(double window = ROLLING_WINDOW_SECONDS) : _window(window) {}

    // Adds the table's last prices at `timestamp` (epoch seconds), drops entries older than the
    // window and keeps each strike's extremes current. A table without "strike" throws
    // StrikeTableError.
    void record(double timestamp, const StrikeTable* options_df);
    void record(double timestamp, const StrikeTable& options_df) { record(timestamp, &options_df); }

    // A copy whose call/put high and low hold the window's extremes; a strike without recorded
    // prices gets NaN extremes and 0 volume on both sides. No table or no rows: the same table back.
    StrikeTablePtr build_rolling_df(const StrikeTablePtr& options_df);
    StrikeTable build_rolling_df(const StrikeTable& options_df);

    void reset();

    double window() const { return _window; }
    // For inspection: the strikes tracked and those whose extremes await a rescan.
    std::size_t tracked_strikes() const { return _buffers.size(); }
    bool is_dirty(double strike) const { return _dirty.count(strike) != 0; }

private:
    struct Entry {
        double timestamp;
        double call_last;
        double put_last;
    };
    // Call high, call low, put high, put low; NaN where no price above 0 is known.
    struct Extremes {
        double call_high = std::numeric_limits<double>::quiet_NaN();
        double call_low = std::numeric_limits<double>::quiet_NaN();
        double put_high = std::numeric_limits<double>::quiet_NaN();
        double put_low = std::numeric_limits<double>::quiet_NaN();
    };

    void _rescan_strike(double strike);
    void fill_rolling(StrikeTable& copy);

    double _window;
    std::unordered_map<double, std::deque<Entry>> _buffers;
    std::unordered_map<double, Extremes> _hl;
    std::unordered_set<double> _dirty;
};

struct SellPressure {
    std::optional<double> call_sell_pct;  // fraction 0.0 .. 1.0, despite the name
    std::optional<double> put_sell_pct;
    bool operator==(const SellPressure&) const = default;
};

// Both sides' sell fractions; (none, none) for no table, no rows or any of the eight columns
// missing.
SellPressure compute_sell_pressure(const StrikeTable* options_df);
inline SellPressure compute_sell_pressure(const StrikeTable& options_df) { return compute_sell_pressure(&options_df); }

// One side's volume-weighted sell fraction over its valid rows (volume > 0; high, low and close
// known and above 0); none when no row is valid.
std::optional<double> _side_sell_pct(const StrikeTable& df, std::string_view vol_col, std::string_view high_col,
                                    std::string_view low_col, std::string_view close_col);

}  // namespace pelko
