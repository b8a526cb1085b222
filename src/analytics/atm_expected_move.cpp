/*
 * Turns a strike table and a market clock into a chain of optional readings: volatility near the
 * spot, time to the close, expected move, straddle and theta. The later steps accept the optionals
 * the earlier ones return and pass an empty one on, so a caller can chain them without checks
 * between. Exceptions from the clock stop in the two functions that query it directly. The logger
 * is the one object kept between calls.
 */
#include "analytics/atm_expected_move.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "analytics/iv_prep.h"
#include "core/logger.h"

namespace pelko {

namespace {

constexpr double W_ATM = 0.5;
constexpr double W_WING = 0.25;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double DAYS_PER_YEAR = 365.0;

const Logger& em_log() {
    static const Logger log = get_logger("analytics.atm_expected_move");
    return log;
}

}  // namespace

const double STRADDLE_PER_SIGMA = std::sqrt(2.0 / M_PI);

std::optional<double> weighted_atm_iv(const StrikeTable* gex_data, std::optional<double> spot_price) {
    // Written as !(x > 0.0) so that a NaN spot is refused along with zero and negative ones.
    if (gex_data == nullptr || !spot_price || !(*spot_price > 0.0) || gex_data->empty()) return std::nullopt;
    const std::vector<double>* strikes = gex_data->find("strike");
    if (strikes == nullptr) return std::nullopt;
    const std::vector<double>* call_col = gex_data->find("call_iv");
    const std::vector<double>* put_col = gex_data->find("put_iv");
    if (call_col == nullptr && put_col == nullptr) return std::nullopt;

    std::vector<std::pair<double, double>> priced;
    priced.reserve(strikes->size());
    for (std::size_t i = 0; i < strikes->size(); ++i) {
        const double k = (*strikes)[i];
        if (std::isnan(k)) continue;
        const std::optional<double> iv = priced_side_mean(call_col, put_col, i);
        if (!iv) continue;
        priced.emplace_back(k, *iv);
    }
    if (priced.empty()) return std::nullopt;
    // Neighbours are taken by position, so the list must be in strike order. Unpriced strikes are
    // already gone, so a neighbour may lie more than one listed step away.
    std::stable_sort(priced.begin(), priced.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const double spot = *spot_price;
    std::size_t atm = 0;
    double best = std::fabs(priced[0].first - spot);
    for (std::size_t i = 1; i < priced.size(); ++i) {
        const double d = std::fabs(priced[i].first - spot);
        // The strict comparison keeps the lower strike on a tie: with the spot at 6000, 5995 wins
        // over 6005.
        if (d < best) {
            best = d;
            atm = i;
        }
    }
    double weighted = 0.0;
    double total = 0.0;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(priced.size());
    const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(atm);
    // IVs of 0.20, 0.16 and 0.18 around the middle strike give 0.05 + 0.08 + 0.045 = 0.175. If
    // 0.16 is the lowest strike, the left wing drops out and the result is 0.125 / 0.75, about
    // 0.167.
    for (const auto& [pos, w] : {std::pair{a, W_ATM}, std::pair{a - 1, W_WING}, std::pair{a + 1, W_WING}}) {
        if (pos < 0 || pos >= n) continue;
        weighted += w * priced[static_cast<std::size_t>(pos)].second;
        total += w;
    }
    // The nearest strike is always in range, so the divisor is at least 0.5.
    return weighted / total;
}

std::optional<double> signed_seconds_to_session_close(const MarketClock& clock, Moment reference_time) {
    try {
        const MarketClock::SessionDay day = clock.session_day(reference_time);
        return day.close.utc - day.now.utc;
    } catch (const std::exception& e) {
        em_log()->debug("[ATM_EM] session close resolution failed: {}", e.what());
        return std::nullopt;
    }
}

std::optional<double> seconds_to_session_close_checked(const MarketClock& clock, Moment reference_time) {
    const std::optional<double> left = signed_seconds_to_session_close(clock, reference_time);
    if (!left) return std::nullopt;
    return std::max(0.0, *left);
}

double seconds_to_session_close(const MarketClock& clock, Moment reference_time) {
    return seconds_to_session_close_checked(clock, reference_time).value_or(0.0);
}

std::optional<double> session_close_epoch(const MarketClock& clock, Moment reference_time) {
    try {
        return clock.session_day(reference_time).close.utc.seconds();
    } catch (const std::exception& e) {
        em_log()->debug("[ATM_EM] session close epoch failed: {}", e.what());
        return std::nullopt;
    }
}

std::optional<double> expected_move(std::optional<double> spot_price, std::optional<double> iv_weighted,
                                    std::optional<double> seconds_remaining) {
    if (!spot_price || !(*spot_price > 0.0)) return std::nullopt;
    if (!iv_weighted || !(*iv_weighted > 0.0)) return std::nullopt;
    if (!seconds_remaining || !(*seconds_remaining > 0.0)) return std::nullopt;
    const double days = *seconds_remaining / SECONDS_PER_DAY;
    // With spot 6000, IV 0.16 and 23,400 s left, days is about 0.271 and the move about 26.15
    // points.
    return *spot_price * *iv_weighted * std::sqrt(days / DAYS_PER_YEAR);
}

std::optional<double> straddle_equivalent(std::optional<double> expected_move_value) {
    if (!expected_move_value || !(*expected_move_value > 0.0)) return std::nullopt;
    return *expected_move_value * STRADDLE_PER_SIGMA;
}

std::optional<double> synthetic_theta(std::optional<double> straddle_price, std::optional<double> seconds_remaining) {
    if (!straddle_price || !(*straddle_price > 0.0)) return std::nullopt;
    if (!seconds_remaining || !(*seconds_remaining > 0.0)) return std::nullopt;
    const double days = *seconds_remaining / SECONDS_PER_DAY;
    // The cutoff is 60 seconds expressed in days, and exactly 60 s is refused too. Theta grows as
    // 1 / days, so it would run away close to the bell.
    if (days <= 60.0 / SECONDS_PER_DAY) return std::nullopt;
    // A straddle of 20.86 with 0.271 days left gives about -38.5. This is a rate per full day, so
    // it can exceed the price when less than a day remains.
    return -*straddle_price / (2.0 * days);
}

}  // namespace pelko
