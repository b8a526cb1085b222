#pragma once
// Per-frame readings every feed can supply: the 3-strike smoothed ATM implied volatility, the
// seconds to the session close on the instrument's own exchange clock, the one-sigma expected
// move to that close (spot x IV x sqrt(days left / 365), days of 86,400 s), and the ATM straddle
// such a move implies with its theta, so a feed without quotes still has a straddle reading.
//
// A reading that cannot be formed is none, never 0.0, so a missing reading is told from a tiny
// one at the bell. Stateless; "now" comes from the injected clock.

#include <optional>
#include "core/utc_time.h"
#include "contract/strike_table.h"
#include "core/market_clock.h"

namespace pelko {

// ATM straddle price per one-sigma move, sqrt(2 / pi).
extern const double STRADDLE_PER_SIGMA;

// 0.5 x the IV of the priced strike nearest the spot + 0.25 x each priced neighbour (renormalised
// at the ends); a strike's IV is the mean of its priced sides. None for no table, no strike
// column, no IV column, no usable spot or no priced strike.
std::optional<double> weighted_atm_iv(const StrikeTable* gex_data, std::optional<double> spot_price);
inline std::optional<double> weighted_atm_iv(const StrikeTable& gex_data, std::optional<double> spot_price) {
    return weighted_atm_iv(&gex_data, spot_price);
}

// Seconds from the reference moment to the close of its trading day, never below 0: 0.0 after
// the close and, with a DEBUG line, when the clock fails. Use seconds_to_session_close_checked
// where a failure must not read as "at the close".
double seconds_to_session_close(const MarketClock& clock, Moment reference_time = {});
// The same, but none when the clock fails.
std::optional<double> seconds_to_session_close_checked(const MarketClock& clock, Moment reference_time = {});
// The close minus the reference moment in seconds, negative after the close; none when the clock
// fails (with the same DEBUG line).
std::optional<double> signed_seconds_to_session_close(const MarketClock& clock, Moment reference_time = {});

// The close as UTC epoch seconds; none when the clock fails.
std::optional<double> session_close_epoch(const MarketClock& clock, Moment reference_time = {});

// One-sigma half-width in index points; none unless spot, IV and seconds are all above 0.
std::optional<double> expected_move(std::optional<double> spot_price, std::optional<double> iv_weighted,
                                    std::optional<double> seconds_remaining);
// move x sqrt(2 / pi); none unless the move is above 0.
std::optional<double> straddle_equivalent(std::optional<double> expected_move_value);
// -P / (2 T), T in days: the decay per day of a straddle that grows with sqrt(T). None unless the
// price is above 0 and more than 60 s remain.
std::optional<double> synthetic_theta(std::optional<double> straddle_price, std::optional<double> seconds_remaining);

}  // namespace pelko
