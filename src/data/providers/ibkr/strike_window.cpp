/*
 * Computes strike ladders and the half-width of the streamed strike window. Both rest on the
 * helpers in `detail`: `round_to` cleans each strike of binary noise, and `floor_div` turns line
 * counts and point ranges into whole strikes. Nothing is kept between calls; the range calculation
 * also logs its outcome when a limit is set.
 */
#include "data/providers/ibkr/strike_window.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace {
Logger options_log() { return get_logger("data.providers.ibkr.options_subscription"); }
}  // namespace

namespace detail {

double floor_div(double a, double b) {
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    // `fmod` takes the sign of `a`, so opposite signs mean the quotient was cut toward zero: -7 by
    // 2 gives mod -1, div -3, then -4.
    if (mod != 0.0 && ((b < 0) != (mod < 0))) div -= 1.0;
    if (div == 0.0) return std::copysign(0.0, a / b);
    double floored = std::floor(div);
    // The division can land just under a whole number, where `floor` alone would lose one.
    if (div - floored > 0.5) floored += 1.0;
    return floored;
}

// Goes through decimal text because scaling by a power of ten would add its own rounding error:
// 2.675 is stored slightly below that and gives 2.67.
double round_to(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return value;
    double out = value;
    std::from_chars(buf, res.ptr, out);
    return out;
}

}  // namespace detail

std::vector<double> _strike_range(double min_s, double max_s, double step) {
    std::vector<double> out;
    // Written as a negation so that a NaN step also ends here.
    if (!(step > 0.0)) return out;
    const double n = std::nearbyint((max_s - min_s) / step) + 1.0;  // ties to even
    if (!(n > 0.0)) return out;
    out.reserve(static_cast<std::size_t>(n));
    for (long long i = 0; i < static_cast<long long>(n); ++i) {
        out.push_back(detail::round_to(min_s + static_cast<double>(i) * step, 2));
    }
    return out;
}

double calculate_subscription_range(int max_data_lines, double strike_step, int reserved_lines, double default_range) {
    if (max_data_lines <= 0) return default_range;
    const int available = max_data_lines - reserved_lines;
    const double minimum = strike_step * 10;
    if (available <= 0) {
        options_log()->warn("[OPTIONS] Data line limit ({}) too low for options streaming", max_data_lines);
        return minimum;
    }
    const int max_strikes = available / 2;  // available > 0: truncation is the floor
    // One strike is the centre and the rest split evenly. Limit 100, step 5, one reserved: 99
    // lines, 49 strikes, 24 per side, 120 points.
    const double budget_range = detail::floor_div(max_strikes - 1, 2) * strike_step;
    const double clamped = std::max(budget_range, minimum);
    const double clamped_strikes = 2 * detail::floor_div(clamped, strike_step) + 1;
    const double clamped_lines = reserved_lines + 2 * clamped_strikes;
    // The ten-step minimum can overrun a small limit. Limit 30, step 5, one reserved: the budget
    // gives 30 points, the minimum 50 needs 43 lines, so 30 is returned.
    if (clamped_lines > max_data_lines) {
        const double strikes = 2 * detail::floor_div(budget_range, strike_step) + 1;
        options_log()->info("[OPTIONS] Data line budget: {} limit \u2192 {} strikes (\u00b1{} pts, min={:.0f} exceeds budget)",
                            max_data_lines, literal(strikes), literal(budget_range), minimum);
        return budget_range;
    }
    options_log()->info("[OPTIONS] Data line budget: {} limit \u2192 {} strikes (\u00b1{} pts) = {} lines used",
                        max_data_lines, literal(clamped_strikes), literal(clamped), literal(clamped_lines));
    return clamped;
}

}  // namespace pelko
