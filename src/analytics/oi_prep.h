#pragma once
// Open interest is known or unknown, never a made-up zero. Every computation that needs a number
// for an unknown side substitutes 0 contracts here, side by side, so the assumption lives in one
// place.

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pelko {

class StrikeTable;

// The in-memory value of an open-interest side the broker never answered for.
inline constexpr double UNKNOWN_OI = std::numeric_limits<double>::quiet_NaN();

namespace detail {

// Text that spells a number (surrounding blanks allowed), else none.
inline std::optional<double> parse_number_text(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double out = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        // from_chars rejects "inf"/"nan" spelled in other cases; treat those as numbers too.
        std::string lower;
        for (char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        if (lower == "inf" || lower == "infinity") return std::numeric_limits<double>::infinity();
        if (lower == "-inf" || lower == "-infinity") return -std::numeric_limits<double>::infinity();
        if (lower == "nan" || lower == "-nan") return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    }
    return out;
}

// A reading converted to a double: numbers (and booleans, as 0/1) are themselves, text that spells
// a number counts as that number, anything else is not convertible.
template <class T>
std::optional<double> to_number(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) {
        return static_cast<double>(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return parse_number_text(std::string_view(v));
    } else {
        return std::nullopt;
    }
}

template <class T>
std::optional<double> to_number(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return to_number(*v);
}

template <class... Ts>
std::optional<double> to_number(const std::variant<Ts...>& v) {
    return std::visit([](const auto& x) { return to_number(x); }, v);
}

}  // namespace detail

// True when the reading is a number (not a boolean flag, not text) and finite; 0 is known.
template <class T>
bool oi_is_known(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return false;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::isfinite(static_cast<double>(v));
    } else {
        return false;
    }
}
template <class T>
bool oi_is_known(const std::optional<T>& v) {
    return v.has_value() && oi_is_known(*v);
}
template <class... Ts>
bool oi_is_known(const std::variant<Ts...>& v) {
    return std::visit([](const auto& x) { return oi_is_known(x); }, v);
}

// "There is open interest here": known and above 0.
template <class T>
bool oi_known_positive(const T& v) {
    if (!oi_is_known(v)) return false;
    return *detail::to_number(v) > 0.0;
}

// The reading as contracts; unknown, unconvertible or non-finite counts 0.0 (negatives pass).
template <class T>
double oi_contracts(const T& v) {
    std::optional<double> d = detail::to_number(v);
    if (!d || !std::isfinite(*d)) return 0.0;
    return *d;
}
inline double oi_contracts(double v) { return std::isfinite(v) ? v : 0.0; }

// Column forms. One pass each, no per-row allocation.
// Writes the column as contracts into `out` (unknown and non-finite as 0.0); `out` may alias `in`.
void oi_side_into(const double* in, double* out, std::size_t n);
std::vector<double> oi_side(std::span<const double> column);

// Table forms: a missing column reads as all zeros, one per row.
std::vector<double> oi_side(const StrikeTable& table, std::string_view column);
std::pair<std::vector<double>, std::vector<double>> per_strike_oi(const StrikeTable& table,
                                                                   std::string_view call_column = "call_oi",
                                                                   std::string_view put_column = "put_oi");
// "Has this frame got OI yet?": some strike has a known, non-zero side.
bool has_known_oi(const StrikeTable& table, std::string_view call_column = "call_oi",
                  std::string_view put_column = "put_oi");
bool has_known_oi(std::span<const double> call_oi, std::span<const double> put_oi);

}  // namespace pelko
