/*
 * Opens private chart state to tests through static functions, with no state of its own.
 * DailyVRPChart names its probe as a friend, which is what lets these functions reach the private
 * members.
 */
#pragma once
// Test access to the daily VRP histogram and the daily candlestick chart.

#include <utility>

#include "gui/charts/daily_candlestick_chart.h"
#include "gui/charts/daily_vrp_chart.h"

namespace pelko::detail {

struct DailyVRPChartProbe {
    // Forwards its arguments unchanged, so a test can check the colour interpolation without
    // painting.
    static decltype(auto) bar_color(const DailyVRPChart& c, auto&&... a) {
        return c._bar_color(std::forward<decltype(a)>(a)...);
    }
    // Returns a mutable reference. Writing through it bypasses set_data, so no comparison is made,
    // no repaint is requested and the count stays the same.
    static auto& bars(DailyVRPChart& c) { return c._bars; }
    static auto& live_vrp(DailyVRPChart& c) { return c._live_vrp; }
    static double mean(const DailyVRPChart& c) { return c._mean; }
    static double std_dev(const DailyVRPChart& c) { return c._std; }
    static const std::string& live_day(const DailyVRPChart& c) { return c._live_day; }
    // Reading this before and after a set_data call shows whether the chart took the input as a
    // change.
    static int repaints(const DailyVRPChart& c) { return c._repaints; }
    static QFrame* legend(DailyVRPChart& c) { return c._legend; }
    static QLabel* overval_label(DailyVRPChart& c) { return c._overval_label; }
    static const QColor& pos_color(const DailyVRPChart& c) { return c._pos_color; }
    static const QPen& pen_grid(const DailyVRPChart& c) { return c._pen_grid; }
    static const QPen& pen_today(const DailyVRPChart& c) { return c._pen_today; }
    static const QPen& pen_max_threshold(const DailyVRPChart& c) { return c._pen_max_threshold; }
};

struct DailyCandlestickChartProbe {
    static const std::vector<DailyBar>& bars(const DailyCandlestickChart& c) { return c._bars; }
    static const std::optional<double>& live_price(const DailyCandlestickChart& c) { return c._live_price; }
    static int repaints(const DailyCandlestickChart& c) { return c._repaints; }
    static const QColor& bull_color(const DailyCandlestickChart& c) { return c._bull_color; }
};

}  // namespace pelko::detail
