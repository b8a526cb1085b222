#pragma once
// The words the straddle chart and its panel share: the two readings and their drawing order,
// the two drawing styles, their defaults, and the names the chart and the legend show. Fixed for
// the life of the program. Header-only, standard C++.

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace pelko::straddle {

// Reading ids.
inline constexpr std::string_view STRADDLE = "straddle";
inline constexpr std::string_view IV = "iv";
// Every reading, in drawing, layout, legend and read-out order.
inline constexpr std::array<std::string_view, 2> SERIES{STRADDLE, IV};

// Style ids and the words a legend row shows for them, index-aligned.
inline constexpr std::string_view PANE = "pane";
inline constexpr std::string_view RIBBON = "ribbon";
inline constexpr std::array<std::string_view, 2> STYLES{PANE, RIBBON};
inline constexpr std::array<std::string_view, 2> STYLE_OPTIONS{"Pane", "Ribbon"};

using ReadingFlags = std::map<std::string, bool, std::less<>>;
using ReadingStyles = std::map<std::string, std::string, std::less<>>;
using ReadingWords = std::map<std::string, std::string, std::less<>>;

// Every reading a pane, every reading shown.
inline const ReadingStyles& DEFAULT_STYLES() {
    static const ReadingStyles m{{std::string(STRADDLE), std::string(PANE)}, {std::string(IV), std::string(PANE)}};
    return m;
}
inline const ReadingFlags& DEFAULT_VISIBLE() {
    static const ReadingFlags m{{std::string(STRADDLE), true}, {std::string(IV), true}};
    return m;
}
// The legend's row titles, and the chart's own names (ribbons, crosshair read-out).
inline const ReadingWords& LABELS() {
    static const ReadingWords m{{std::string(STRADDLE), "Straddle"}, {std::string(IV), "IV"}};
    return m;
}
inline const ReadingWords& SHORT() {
    static const ReadingWords m{{std::string(STRADDLE), "Straddle"}, {std::string(IV), "IV"}};
    return m;
}

// The tooltip of the panel's compact straddle row: six lines, no break after the last.
inline constexpr std::string_view TIP_STRADDLE =
    "ATM 0DTE straddle: call mid + put mid at the at-the-money strike for\n"
    "today's expiry (Implied: derived from ATM IV where the feed has no quotes).\n"
    "The move priced from now to the close, also shown as \u00b1 % of spot (the\n"
    "breakevens). The chart colours it by IV vs its 30-minute norm\n"
    "(Z, the z-score): IV high / low right now. IV = the feed's ATM implied vol.\n"
    "The last hour is hatched: 0DTE IV rises by nature into the close.";

inline bool is_style(std::string_view s) { return s == PANE || s == RIBBON; }

}  // namespace pelko::straddle
