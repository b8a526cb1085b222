#pragma once
// The chart-geometry constants that every strike chart and time axis shares: paddings around a
// strike chart's plot and the metrics, steps and format of the intraday time axis. Constants only.

#include <array>
#include <string_view>

namespace pelko {

// Padding above the plot of a strike chart, and below the plot of the exposure bar chart (px).
inline constexpr int STRIKE_AXIS_PAD_TOP = 8;
inline constexpr int STRIKE_AXIS_PAD_BOTTOM = 24;

// Height of a clock-label box, gap between the plot bottom and the labels, length of a tick mark
// below the plot (px), and the labels' point size.
inline constexpr int TIME_AXIS_LABEL_H = 16;
inline constexpr int TIME_AXIS_PAD_TOP = 2;
inline constexpr int TIME_AXIS_TICK_LEN = 3;
inline constexpr int TIME_AXIS_FONT_PT = 8;
// Clock-label format in strftime notation.
inline constexpr std::string_view TIME_AXIS_FMT = "%H:%M";
// Candidate interior tick steps (s), ascending: 1, 2, 5, 10, 15, 30 min, 1, 2, 4, 6 h.
inline constexpr std::array<int, 10> TIME_AXIS_STEPS = {60, 120, 300, 600, 900, 1800, 3600, 7200, 14400, 21600};
// Most ticks across a time axis.
inline constexpr int TIME_AXIS_TARGET_TICKS = 16;
// Least clear gap between two clock labels (px); with the label width it forms the label pitch.
inline constexpr double TIME_AXIS_LABEL_GAP = 4.0;

}  // namespace pelko
