#pragma once
// Gamma-theta breakeven range: the move at which the dealer book's gamma P&L equals the theta
// left to the close. With theta = -1/2 sigma^2 S^2 gamma per option, the book's ratio collapses to
// a |GEX|-weighted implied variance, so the band is anchor +/- anchor x sigma_book x sqrt(tau),
// tau the time left to the session close in 365-day years, anchored on the session open.
//
// Stateless; the data coordinator holds the anchor, the book volatility and the open epoch.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <date/date.h>

#include "core/utc_time.h"
#include "contract/strike_table.h"
#include "core/market_clock.h"

namespace pelko {

// Seconds after the open within which a spot print may serve as the anchor.
inline constexpr double ANCHOR_TOLERANCE_S = 300.0;
// Default spacing of the forward cone's points.
inline constexpr double CONE_STEP_S = 60.0;

// One print of the day's spot path: UTC epoch seconds and price (NaN: no price).
struct SpotPrint {
    double epoch = 0.0;
    double price = 0.0;
};

// One daily bar of the index as the anchor reads it (the connection's daily bars convert to it).
// The date is a calendar date, an instant (its UTC date) or text holding an ISO calendar date; the
// open a number or text holding one. Only date and open are read.
struct AnchorBar {
    using Date = std::variant<date::year_month_day, UtcTime, std::string>;
    using Open = std::variant<double, std::string>;
    Date date;
    Open open;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
};

// (epoch, upper, lower).
using ConePoint = std::tuple<double, double, double>;

// sqrt(sum |w| sigma^2 / sum |w|) over the strikes with a positive weight and a priced IV (mean
// of the priced sides; nothing substituted). None when no strike qualifies.
std::optional<double> book_implied_vol(const StrikeTable* gex_data, std::string_view weight_col = "net_gex");
inline std::optional<double> book_implied_vol(const StrikeTable& gex_data, std::string_view weight_col = "net_gex") {
    return book_implied_vol(&gex_data, weight_col);
}

// The regular open of the reference's trading day as UTC epoch seconds; none when the clock fails.
std::optional<double> session_open_epoch(const MarketClock& clock, Moment reference_time = {});

// The session-open price: today's daily bar's open, else the first positive spot print within
// ANCHOR_TOLERANCE_S after the open. None when neither tells (or the clock fails).
std::optional<double> resolve_anchor(std::span<const SpotPrint> spot_path, std::span<const AnchorBar> daily_ohlc,
                                     const MarketClock& clock, Moment reference_time = {});

// anchor x sigma x sqrt(seconds / 86400 / 365); 0.0 at exactly 0 s with a positive sigma; none
// for a missing or non-positive anchor or sigma, or seconds that are missing (a clock that could
// not tell) or negative.
std::optional<double> breakeven_half_width(std::optional<double> anchor, std::optional<double> sigma,
                                           std::optional<double> seconds_remaining);

// The half-width for the time left to the close of the reference's trading day: 0.0 exactly at
// the close, none after it. A clock that cannot tell the time left gives none (no band), never a
// band closed on the anchor.
std::optional<double> breakeven_half_width_at(std::optional<double> anchor, std::optional<double> sigma,
                                              const MarketClock& clock, Moment reference_time = {});

// The band ahead: a point at `from_epoch`, one every `step` strictly before the close, and the
// close itself at zero width. Empty when an input is missing or the close is not after the start.
std::vector<ConePoint> forward_cone(std::optional<double> anchor, std::optional<double> sigma,
                                    std::optional<double> from_epoch, std::optional<double> close_epoch,
                                    double step = CONE_STEP_S);

}  // namespace pelko
