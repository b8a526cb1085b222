#include "gui/number_format.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace pelko {

namespace detail {
bool& non_finite_formatted() {
    thread_local bool seen = false;
    return seen;
}
}  // namespace detail

std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        detail::non_finite_formatted() = true;
        return std::string(NO_NUMBER_TEXT);
    }
    if (decimals < 0) decimals = 0;
    // A double has at most 309 integer digits; the buffer holds those plus the decimals.
    char buf[std::numeric_limits<double>::max_exponent10 + 64 + 4];
    const int places = decimals > 64 ? 64 : decimals;
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, places);
    if (res.ec != std::errc{}) return std::string(NO_NUMBER_TEXT);  // cannot happen: the buffer holds any double
    return std::string(buf, res.ptr);
}

QString format_fixed_q(double value, int decimals) { return QString::fromStdString(format_fixed(value, decimals)); }

int nearest(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    const double r = std::nearbyint(value);  // the default rounding mode: halves to even
    if (r <= lo) return std::numeric_limits<int>::min();
    if (r >= hi) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

}  // namespace pelko
