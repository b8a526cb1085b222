#pragma once
// The strike rows of the exposure bar chart's strike axis, computed without a painter: the grid
// rows and inline ladder labels of the vertical orientation and the ticks under the plot of the
// horizontal one. Ticks are whole multiples of their step counted from strike 0; labels sit at
// index strikes and only their text follows the futures mapping. Pure; any thread.

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "contract/futures_transform.h"
#include "gui/charts/affine_map.h"

namespace pelko {

// The most rows one strike pass visits; a window that would need more draws nothing.
inline constexpr double STRIKE_ROWS_MAX = 10000.0;
// The box of a strike label under a horizontal axis, centred on its tick, 2 px below the plot.
inline constexpr double STRIKE_TICK_LABEL_W = 48.0;
inline constexpr double STRIKE_TICK_LABEL_H = 14.0;

// The strike interval as the chart reads its hint: none or 0 stands for 5.0.
double strike_interval_of(std::optional<double> hint);

// A label on the strike axis: its pixel along the axis (y or x) and its text.
struct StrikeRow {
    double pos = 0.0;
    QString text{};
};

// A tick of the horizontal axis: every tick has its grid line; a covered one has no label.
struct StrikeTick {
    double pos = 0.0;
    std::optional<QString> text{};
};

// The y of every grid line of the vertical orientation: the multiples of `tick_step` inside
// [s_min, s_max] whose row lies in [plot_top, plot_bottom], edges included.
std::vector<double> strike_grid_rows(double s_min, double s_max, double tick_step, const AffineMap& y_of,
                                     double plot_top, double plot_bottom);

// The inline labels of the vertical orientation: the multiples of `tick_step` over the window
// (one step past its top), kept when their row lies in [y_min, y_max] and is not `covered`. The
// text shows `to_display` of the strike when given.
std::vector<StrikeRow> strike_ladder_rows(double s_min, double s_max, double tick_step, const AffineMap& y_of,
                                          double y_min, double y_max, const std::optional<FuturesTransform>& to_display,
                                          int decimals, const std::function<bool(double)>& covered);

// The ticks of the horizontal orientation: from the first multiple of `step` at or above s_min
// up to s_max included, each labelled with `xf.to_display` of its strike unless `covered`.
std::vector<StrikeTick> strike_ticks_x(double s_min, double s_max, double step, const AffineMap& x_of,
                                       const FuturesTransform& xf, int decimals,
                                       const std::function<bool(double)>& covered);

}  // namespace pelko
