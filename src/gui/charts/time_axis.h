#pragma once
// The value-axis step rule of every non-strike value axis, and the intraday time axis one chart
// widget owns: epoch seconds to pixel x and back, the adaptive interior tick step, and the two
// clock-tick presentations (a strip below the plot with pinned end labels, or grid lines with
// centred labels). Clock labels are strftime text in the machine's local time zone.
//
// A chart calls set_view once per paint, then maps and draws. GUI thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>

#include "gui/charts/affine_map.h"
#include "gui/charts/chart_geometry.h"

class QPainter;
class QPen;

namespace pelko {

// A round tick step (1, 2 or 5 times a power of ten) for about target_ticks ticks over data_range.
// The thresholds are inclusive: a residual of exactly 1.5 gives 1, 3.5 gives 2, 7.5 gives 5.
// A zero, negative or non-finite range gives 1.0; a target below 1 counts as 1.
double nice_step(double data_range, int target_ticks = 5);

// An epoch second as the machine's local clock in strftime `fmt`; empty for a non-finite or
// out-of-range moment.
std::string local_clock_text(double t, std::string_view fmt = TIME_AXIS_FMT);

class TimeAxis final {
public:
    explicit TimeAxis(double label_w = 40.0, std::string fmt = std::string(TIME_AXIS_FMT));

    // Width of one clock-label box; also the base of the label pitch the tick step fits.
    const double label_w;
    const std::string fmt;
    QFont font;
    QColor tick_color;

    // Re-reads tick_color from the theme; charts call it from their theme pass.
    void refresh_theme();

    // Stores the view as given (nothing validated or reordered).
    TimeAxis& set_view(double t_min, double t_max, double plot_left, double plot_right);

    // Seconds and pixels across the view, both floored at 1.
    double span() const { return std::max(_t_max - _t_min, 1.0); }
    double plot_w() const { return std::max(_right - _left, 1.0); }
    double t_min() const { return _t_min; }
    double t_max() const { return _t_max; }
    double left() const { return _left; }
    double right() const { return _right; }

    // Epoch to x: the mapping of the current view, for sample functions to capture by value.
    const AffineMap& mapping() const { return _map; }
    double x_of(double t) const { return _map(t); }
    std::vector<double> x_of(std::span<const double> epochs) const { return _map.map(epochs); }
    // x back to the epoch.
    double t_of(double x) const { return _inverse(x); }

    // The interior tick step (s): the finest of TIME_AXIS_STEPS that the plot can label.
    int tick_step() const;
    // Interior tick epochs, ascending, multiples of the step counted from the Unix epoch.
    std::vector<std::int64_t> ticks() const;
    // The clock text of an epoch in the local zone; empty for a non-finite epoch.
    std::string label(double t) const;

    // A vertical grid line at every tick inside the plot, and its label centred on it, moved in at
    // the plot's edges and left out where it would touch the one before. The painter's font is
    // the caller's; label_w (absent: the axis's own) sizes the label boxes only.
    void draw_grid(QPainter& painter, double plot_top, double plot_bottom, const QPen& grid_pen,
                   const QColor& label_color, std::optional<double> label_w = std::nullopt) const;
    // The tick strip below the plot: end labels pinned to the plot edges (when asked), interior
    // labels that keep clear of them and of each other, each with its tick mark. Leaves the
    // painter's font and pen set to the axis's own.
    void draw_strip(QPainter& painter, double plot_bottom, bool end_labels = true) const;

private:
    double _t_min = 0.0;
    double _t_max = 1.0;
    double _left = 0.0;
    double _right = 1.0;
    AffineMap _map;
    AffineMap _inverse;
};

}  // namespace pelko
