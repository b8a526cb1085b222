#pragma once
// The volatility smile and the put skew of one displayed frame, read from its chain. This is the one
// definition of put skew: the skew panel's header and the metrics sidebar both call
// _compute_put_skew, so the two never disagree. Plain functions of their arguments, GUI thread,
// one sort and a few linear passes per call; a malformed chain gives empty lists or no value.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "contract/strike_table.h"

namespace pelko {

// Three parallel lists in ascending strike order: every strike with a priced IV on at least one
// side. A kept side may still be unpriced (0, below MIN_IV or NaN); readers test each side again.
struct SkewData {
    std::vector<double> strikes;
    std::vector<double> call_iv;
    std::vector<double> put_iv;

    bool empty() const { return strikes.empty(); }
    bool operator==(const SkewData&) const = default;
};

// (strike, IV) pairs in ascending strike order.
using SmilePoints = std::vector<std::pair<double, double>>;

// Least chain size (rows, priced or not) for a put skew.
inline constexpr std::size_t PUT_SKEW_MIN_ROWS = 5;
inline constexpr double PUT_SKEW_TARGET_DELTA = -0.25;
// A best delta this far from the target or farther falls back to the strike count.
inline constexpr double PUT_SKEW_DELTA_TOLERANCE = 0.1;
// Fewer smile points than this are drawn as they are.
inline constexpr std::size_t SMOOTH_MIN_POINTS = 7;

// Readings as numbers, NaN where a reading is absent or not a number. A table column holds
// numbers already (an absent reading is NaN), so this copies it; the smile and the put skew both
// read their IVs through it, so the two convert alike.
std::vector<double> _iv_floats(std::span<const double> values);

// The smile's data; empty lists for no chain, no (or a non-finite) spot, or a table without
// "strike", "call_iv" or "put_iv". Rows whose strike is not finite are dropped.
SkewData _extract_skew_data(const StrikeTablePtr& options_data, std::optional<double> spot_price);

// (put IV nearest to 25 delta − ATM IV) × 100 in vol points, unrounded; no value when the chain,
// the spot or a priced ATM IV is missing, or when fewer than five rows or five priced puts below
// the spot leave nothing to measure.
std::optional<double> _compute_put_skew(const StrikeTablePtr& options_data, std::optional<double> spot_price,
                                        std::optional<double> atm_iv);

// Median of three, then a Gaussian of sigma 1.5 points cut at ±3, renormalised at the ends.
// Fewer than seven points come back unchanged.
SmilePoints _smooth_smile(const SmilePoints& points);

}  // namespace pelko
