/*
 * Converts a previous close and a volatility close into a symmetric one-day price range. Inputs
 * are checked first, then the annual volatility is scaled down to a day and applied to the close.
 * Refused input and exceptions both yield the same error record, so a caller tells success by the
 * method label or by valid(). The calculator holds no state.
 */
#include "analytics/expected_move_calculator.h"

#include <cmath>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "core/literal.h"
#include "core/logger.h"

namespace pelko {
namespace {

const Logger& em_log() {
    static const Logger log = get_logger("analytics.expected_move_calculator");
    return log;
}

// Trading days in a year: turns an annualised volatility into a one-day one.
const double SQRT_TRADING_DAYS = std::sqrt(252.0);

}  // namespace

ExpectedMoveLevels ExpectedMoveCalculator::_default_levels() {
    ExpectedMoveLevels r;
    // The numbers are present zeros, not empty optionals; valid() still rejects the record because
    // its move is not above 0.
    r.upper_level = 0.0;
    r.lower_level = 0.0;
    r.reference_price = 0.0;
    r.expected_move = 0.0;
    r.method = std::string(em_method::CALCULATION_ERROR);
    r.vix_used = 0.0;
    return r;
}

ExpectedMoveLevels ExpectedMoveCalculator::get_expected_move_levels(double prev_close, double prev_vix) const {
    // A NaN or infinite close would otherwise pass the sign test and yield NaN levels labelled
    // as calculated.
    if (!(prev_close > 0.0) || !(prev_vix > 0.0) || !std::isfinite(prev_close) || !std::isfinite(prev_vix)) {
        em_log()->error("[EM] Invalid inputs: Price=" + literal(prev_close) + ", VIX=" + literal(prev_vix));
        return _default_levels();
    }
    try {
        // A close of 5000 with a volatility of 16 gives 0.16 / 15.8745 = 0.01008 a day, a move of
        // about 50.40 and levels near 5050.40 and 4949.60.
        const double daily_vol = (prev_vix / 100.0) / SQRT_TRADING_DAYS;
        const double move = prev_close * daily_vol;
        ExpectedMoveLevels r;
        r.upper_level = prev_close + move;
        r.lower_level = prev_close - move;
        r.reference_price = prev_close;
        r.expected_move = move;
        r.method = std::string(em_method::THEORETICAL_VIX);
        r.vix_used = prev_vix;
        em_log()->info(fmt::format("[EM] VIX: {:.2f} -> Daily Vol: {:.2f}% -> Move: +/- {:.2f} pts", prev_vix,
                                   daily_vol * 100.0, move));
        return r;
    } catch (const std::exception& e) {
        em_log()->error(std::string("[EM] Calculation error: ") + e.what());
        return _default_levels();
    }
}

}  // namespace pelko
