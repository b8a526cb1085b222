#pragma once
// The one fixed-point formatter for every number the interface shows (spot, strikes, levels,
// read-outs, axis ticks) and the whole-number rounding the painters use. Halves go to the even
// neighbour on the exact binary value, the way std::to_chars rounds; QString::number and
// QString::asprintf round halves away from zero and are not used for shown numbers.
// Pure functions apart from a per-thread watch of non-finite values; any thread.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <QString>

namespace pelko {

// What a number that is not finite reads where its display gives no placeholder of its own.
inline constexpr std::string_view NO_NUMBER_TEXT = "--";

// `value` with exactly `decimals` digits after the point (0: no point), a leading minus for
// negatives, no grouping separators. NaN and the infinities never read as a number: they give
// NO_NUMBER_TEXT and spoil the text a surrounding finite_or is building.
std::string format_fixed(double value, int decimals);
QString format_fixed_q(double value, int decimals);

// The integer closest to `value`, a half going to the even neighbour (19.5 -> 20, 22.5 -> 22).
// Non-finite values give 0.
int nearest(double value);

namespace detail {
// Set by format_fixed on a non-finite value; one per thread.
bool& non_finite_formatted();
}  // namespace detail

// One shown text made from numbers: what `build` returns, or `placeholder` when a number it
// formatted through format_fixed was not finite (an absurd reading, or one that overflowed on
// the way), so no sign, unit or suffix is left around a bare placeholder. Watches nest: a text
// built inside another spoils the outer one too.
template <class Placeholder, class Build>
std::decay_t<std::invoke_result_t<Build&>> finite_or(Placeholder&& placeholder, Build&& build) {
    using Text = std::decay_t<std::invoke_result_t<Build&>>;
    bool& seen = detail::non_finite_formatted();
    struct Restore {
        bool& flag;
        bool outer;
        ~Restore() { flag = flag || outer; }
    } restore{seen, seen};
    seen = false;
    Text text = build();
    if (seen) return Text(std::forward<Placeholder>(placeholder));
    return text;
}

// The same with the common placeholder, for a display that gives none of its own.
template <class Build>
std::decay_t<std::invoke_result_t<Build&>> finite_or_placeholder(Build&& build) {
    using Text = std::decay_t<std::invoke_result_t<Build&>>;
    if constexpr (std::is_same_v<Text, QString>) {
        return finite_or(QString::fromLatin1(NO_NUMBER_TEXT.data(), static_cast<qsizetype>(NO_NUMBER_TEXT.size())),
                         std::forward<Build>(build));
    } else {
        return finite_or(Text(NO_NUMBER_TEXT), std::forward<Build>(build));
    }
}

}  // namespace pelko
