/*
 * Computes a breakeven band around the session's opening price. resolve_anchor finds that price,
 * book_implied_vol condenses a strike table into one volatility, and breakeven_half_width turns
 * anchor, volatility and time left into a distance. forward_cone repeats that distance over a time
 * grid up to the close. Missing inputs travel as empty optionals, so a gap at one step yields no
 * band at the next instead of an error.
 */
#include "analytics/gtbr.h"

#include <chrono>
#include <cmath>

#include "analytics/atm_expected_move.h"
#include "analytics/iv_prep.h"
#include "analytics/oi_prep.h"
#include "core/logger.h"
#include "core/market_holidays.h"

namespace pelko {

namespace {

const Logger& gtbr_log() {
    static const Logger log = get_logger("analytics.gtbr");
    return log;
}

// "YYYY-MM-DD" (a time part after it is ignored); none when it is not a real calendar date.
std::optional<date::year_month_day> parse_iso_date(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // The length test must come first, since the index tests after it read up to position 7.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (text.size() > 10 && text[10] != 'T' && text[10] != ' ') return std::nullopt;
    // Only plain digits count, so a sign or a blank inside a field makes the whole date
    // unreadable.
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int v = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (!y || !m || !d) return std::nullopt;
    const date::year_month_day ymd{date::year{*y}, date::month{static_cast<unsigned>(*m)},
                                   date::day{static_cast<unsigned>(*d)}};
    // Digits alone can still spell a day that does not exist, such as 2023-02-30.
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

// An instant is dated by its UTC calendar day, with no shift to exchange time. Flooring, unlike
// truncation, also puts instants before 1970 on the right day.
std::optional<date::year_month_day> bar_date(const AnchorBar::Date& d) {
    if (const auto* ymd = std::get_if<date::year_month_day>(&d)) return *ymd;
    if (const auto* t = std::get_if<UtcTime>(&d)) {
        return date::year_month_day{date::floor<date::days>(
            date::sys_time<std::chrono::microseconds>{std::chrono::microseconds{t->us}})};
    }
    return parse_iso_date(std::get<std::string>(d));
}

// Zero and negative opens pass through; resolve_anchor decides what they mean.
std::optional<double> bar_open(const AnchorBar::Open& o) {
    std::optional<double> v;
    if (const auto* d = std::get_if<double>(&o)) {
        v = *d;
    } else {
        v = detail::parse_number_text(std::get<std::string>(o));
    }
    if (!v || std::isnan(*v)) return std::nullopt;
    return v;
}

}  // namespace

// A weighted root mean square: variances are averaged, not volatilities. Weights 100 and 300 with
// vols 0.20 and 0.40 give (4 + 48) / 400 = 0.13, whose root is about 0.36.
std::optional<double> book_implied_vol(const StrikeTable* gex_data, std::string_view weight_col) {
    if (gex_data == nullptr || gex_data->empty()) return std::nullopt;
    const std::vector<double>* weight = gex_data->find(weight_col);
    if (weight == nullptr) return std::nullopt;
    const std::vector<double>* call_col = gex_data->find("call_iv");
    const std::vector<double>* put_col = gex_data->find("put_iv");
    if (call_col == nullptr && put_col == nullptr) return std::nullopt;
    double total = 0.0;
    double weighted_var = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < weight->size(); ++i) {
        // Signed weights count by size, so large negative and positive strikes do not cancel.
        const double w = std::fabs((*weight)[i]);
        // Written as a negated test so that a NaN weight is skipped along with zero.
        if (!(w > 0.0)) continue;
        const std::optional<double> priced = priced_side_mean(call_col, put_col, i);
        // A row without a usable vol adds to neither sum, so it does not drag the average towards
        // zero.
        if (!priced) continue;
        const double iv = *priced;
        any = true;
        total += w;
        weighted_var += w * iv * iv;
    }
    if (!any || !(total > 0.0)) return std::nullopt;
    return std::sqrt(weighted_var / total);
}

std::optional<double> session_open_epoch(const MarketClock& clock, Moment reference_time) {
    try {
        return clock.session_day(reference_time).open.utc.seconds();
    } catch (const std::exception& e) {
        gtbr_log()->debug("[GTBR] session open epoch failed: {}", e.what());
        return std::nullopt;
    }
}

std::optional<double> resolve_anchor(std::span<const SpotPrint> spot_path, std::span<const AnchorBar> daily_ohlc,
                                     const MarketClock& clock, Moment reference_time) {
    ExchangeTime open;
    try {
        open = clock.session_day(reference_time).open;
    } catch (const std::exception& e) {
        gtbr_log()->debug("[GTBR] anchor clock failed: {}", e.what());
        return std::nullopt;
    }
    const date::year_month_day trading_day = open.date();

    // Today's daily bar is the most trusted open; newer bars are skipped, an older one ends the scan.
    for (auto it = daily_ohlc.rbegin(); it != daily_ohlc.rend(); ++it) {
        const std::optional<date::year_month_day> d = bar_date(it->date);
        const std::optional<double> o = bar_open(it->open);
        // An unreadable bar is passed over even if it is today's, which leaves the spot path as
        // the fallback.
        if (!d || !o) continue;
        // Today's bar settles the matter: with an open of zero or less there is no anchor, and the
        // spot path is not tried.
        if (*d == trading_day) {
            if (*o > 0.0) return *o;
            return std::nullopt;
        }
        // Stopping here relies on the bars being in ascending date order.
        if (*d < trading_day) break;
    }

    const double open_epoch = open.utc.seconds();
    for (const SpotPrint& p : spot_path) {
        if (p.epoch < open_epoch) continue;
        // Prints must be in time order, as the first one past the tolerance ends the search. One
        // exactly at the tolerance still counts, and prints inside the window without a positive
        // price are passed over.
        if (p.epoch - open_epoch > ANCHOR_TOLERANCE_S) return std::nullopt;
        if (p.price > 0.0) return p.price;
    }
    return std::nullopt;
}

std::optional<double> breakeven_half_width(std::optional<double> anchor, std::optional<double> sigma,
                                           std::optional<double> seconds_remaining) {
    if (!anchor || !(*anchor > 0.0)) return std::nullopt;
    // Exactly at the close the band has zero width, which is a real result and differs from no
    // band. Negative or absent seconds go on to expected_move.
    if (seconds_remaining && *seconds_remaining == 0.0 && sigma && *sigma > 0.0) return 0.0;
    return expected_move(anchor, sigma, seconds_remaining);
}

std::optional<double> breakeven_half_width_at(std::optional<double> anchor, std::optional<double> sigma,
                                              const MarketClock& clock, Moment reference_time) {
    // Unclamped: after the close the seconds are negative and there is no band, not a closed one.
    return breakeven_half_width(anchor, sigma, signed_seconds_to_session_close(clock, reference_time));
}

std::vector<ConePoint> forward_cone(std::optional<double> anchor, std::optional<double> sigma,
                                    std::optional<double> from_epoch, std::optional<double> close_epoch,
                                    double step) {
    std::vector<ConePoint> out;
    if (!anchor || !(*anchor > 0.0) || !sigma || !(*sigma > 0.0)) return out;
    if (!from_epoch || !close_epoch || !std::isfinite(*from_epoch) || !std::isfinite(*close_epoch)) return out;
    // A step that is zero, negative or NaN has to be refused, because the loop below could not
    // reach the close with it.
    if (!(*close_epoch > *from_epoch) || !(step > 0.0)) return out;
    const double a = *anchor;
    // Room for the starting point and the closing point: from 0 to 100 in steps of 30 gives 3 + 2
    // = 5 points, at 0, 30, 60, 90 and 100.
    out.reserve(static_cast<std::size_t>((*close_epoch - *from_epoch) / step) + 2);
    for (double t = *from_epoch; t < *close_epoch; t += step) {
        // If no width can be computed, the point collapses onto the anchor and the time grid keeps
        // its full length.
        const double half = breakeven_half_width(a, sigma, *close_epoch - t).value_or(0.0);
        out.emplace_back(t, a + half, a - half);
    }
    // Added outside the loop so the cone ends exactly at the close even when the step does not
    // land on it; the strict comparison above prevents a second point there.
    out.emplace_back(*close_epoch, a, a);
    return out;
}

}  // namespace pelko
