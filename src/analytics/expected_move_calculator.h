#pragma once
// The daily expected-move levels: the one-standard-deviation range of the trading day, fixed from
// the previous session's closes and centred on the previous index close (not on the live spot).
//
//   expected move = previous close x (previous volatility close / 100) / sqrt(252)
//   upper = previous close + expected move, lower = previous close - expected move
//
// The volatility close is in volatility-index units (18.5 for an index of 18.5 %).

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// Where a levels record comes from.
namespace em_method {
inline constexpr std::string_view THEORETICAL_VIX = "theoretical_vix";
inline constexpr std::string_view FROM_HISTORY = "from_history";
inline constexpr std::string_view CALCULATION_ERROR = "error";
inline constexpr std::string_view UNAVAILABLE = "unavailable";
}  // namespace em_method

// One day's levels. Values are exact (never rounded); none where unknown.
struct ExpectedMoveLevels {
    std::optional<double> upper_level;
    std::optional<double> lower_level;
    std::optional<double> reference_price;  // the previous index close the levels are centred on
    std::optional<double> expected_move;    // half-width, index points
    std::string method;
    std::optional<double> vix_used;  // volatility close used, volatility-index units

    // A record worth holding and showing: an expected move above 0.
    bool valid() const { return expected_move.has_value() && *expected_move > 0.0; }
    bool operator==(const ExpectedMoveLevels&) const = default;
};

class ExpectedMoveCalculator {
public:
    ExpectedMoveCalculator() = default;

    // The levels from the previous index close (points) and volatility close (index units); the
    // "error" record of zeros when either is not a positive number. Never throws.
    ExpectedMoveLevels get_expected_move_levels(double prev_close, double prev_vix) const;

private:
    friend struct ExpectedMoveCalculatorProbe;

    // The "error" record: every number 0.0.
    static ExpectedMoveLevels _default_levels();
};

}  // namespace pelko
