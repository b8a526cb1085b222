#pragma once
// An implied volatility counts only when it is priced: finite and at least MIN_IV. Feeds mark an
// unpriced side with 0 and some ship near-zero noise beside a real reading; no listed index option
// trades below 2 % a year, so such values are never averaged with real ones.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analytics/oi_prep.h"

namespace pelko {

class StrikeTable;

// Least IV (decimal per year) that counts as priced; 0.02 itself is priced.
inline constexpr double MIN_IV = 0.02;
// IV of a strike with no priced side.
inline constexpr double DEFAULT_IV = 0.2;

// True when the reading converts to a finite number of at least MIN_IV.
template <class T>
bool is_priced_iv(const T& v) {
    std::optional<double> d = detail::to_number(v);
    return d && std::isfinite(*d) && *d >= MIN_IV;
}
inline bool is_priced_iv(double v) { return std::isfinite(v) && v >= MIN_IV; }

// Row `i`: mean of the priced sides, none when neither side is priced. A null column is a missing side.
inline std::optional<double> priced_side_mean(const std::vector<double>* call_iv, const std::vector<double>* put_iv,
                                              std::size_t i) {
    double sum = 0.0;
    int sides = 0;
    if (call_iv && is_priced_iv((*call_iv)[i])) {
        sum += (*call_iv)[i];
        ++sides;
    }
    if (put_iv && is_priced_iv((*put_iv)[i])) {
        sum += (*put_iv)[i];
        ++sides;
    }
    if (sides == 0) return std::nullopt;
    return sum / sides;
}

// Every unpriced reading turned into NaN, rows kept in order.
void priced_ivs_into(const double* in, double* out, std::size_t n);
std::vector<double> priced_ivs(std::span<const double> column);

// Per row: mean of the priced sides, one priced side as it is, none priced gives DEFAULT_IV.
// A null pointer stands for a missing column (an absent reading on every row). In the span form an
// empty side beside a non-empty one is a missing column.
void per_strike_iv_into(const double* call_iv, const double* put_iv, double* out, std::size_t n);
std::vector<double> per_strike_iv(std::span<const double> call_iv, std::span<const double> put_iv);

// Table form: a missing column is an absent side, never a default.
std::vector<double> per_strike_iv(const StrikeTable& table, std::string_view call_column = "call_iv",
                                  std::string_view put_column = "put_iv");

}  // namespace pelko
