/*
 * Forwards to the private steps of LiveVolatility, which grants this struct friendship, so a step
 * can run without the rest of enrich_frame. Nothing is stored here: whatever a step changes stays
 * in the object passed in and carries over to the next call on it.
 */
#pragma once
// Test seams of the live volatility unit: its single enrichment steps, run one at a time. Only
// tests and benchmarks include this header.

#include <optional>
#include <string>
#include <vector>

#include "managers/live_volatility.h"

namespace pelko {

// The friend declaration in LiveVolatility names this struct in namespace pelko, so renaming or
// moving it cuts off access.
struct LiveVolatilityProbe {
    static void read_straddle_quote(LiveVolatility& v, double mono_now) { v._read_straddle_quote(mono_now); }
    static bool quote_is_fresh(const LiveVolatility& v, double mono_now) { return v._quote_is_fresh(mono_now); }
    // To follow the per-frame order, run read_straddle_quote on the same object first, with the
    // same mono_now.
    static StraddleReading resolve_live_straddle(LiveVolatility& v, const DataPackage& frame,
                                                 std::optional<double> atm_iv, double mono_now) {
        return v._resolve_live_straddle(frame, atm_iv, mono_now);
    }
    static std::optional<double> vrp_intraday(LiveVolatility& v, std::optional<double> atm_iv) {
        return v._vrp_intraday(atm_iv);
    }
    static SlowVolMetrics slow_vol_metrics(LiveVolatility& v, double mono_now) { return v._slow_vol_metrics(mono_now); }
    static VolIndexRank vol_index_rank(const LiveVolatility& v, std::optional<double> vol_index_now) {
        return v._vol_index_rank(vol_index_now);
    }
    static std::optional<int> prev_close_index(const std::vector<std::string>& dates,
                                               const std::vector<double>& closes, SessionRef session,
                                               const WallClock& clock = {}) {
        return LiveVolatility::_prev_close_index(dates, closes, session, clock);
    }
};

}  // namespace pelko
