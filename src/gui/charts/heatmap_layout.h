#pragma once
// Where the heatmap chart puts its plot, strike labels, Latest Tick band and colour bar: one pure
// function of the widget size and the few choices that move them. The backdrop paint computes
// the record once and the crosshair frame reads the same record, so the read-out maps columns
// over exactly the pixels painted.

#include <optional>
#include <string>

#include "gui/charts/chart_geometry.h"
#include "gui/charts/strike_axis.h"

namespace pelko::heatmap_layout {

// px
inline constexpr int AXIS_OUTER_PAD = STRIKE_AXIS_OUTER_PAD;
inline constexpr int TICK_GAP = 4;
inline constexpr int TICK_BAND_W = 24;
inline constexpr int TICK_BAND_GAP = 4;
inline constexpr int PAD_TOP = STRIKE_AXIS_PAD_TOP;
inline constexpr int PAD_RIGHT = 6;
inline constexpr int PAD_BOTTOM = 20;
inline constexpr int COLORBAR_H = 10;
inline constexpr int COLORBAR_GAP = 4;
inline constexpr int COLORBAR_LABEL_H = 14;
inline constexpr int BOTTOM_STRIP = PAD_BOTTOM + COLORBAR_GAP + COLORBAR_H + COLORBAR_LABEL_H;
// Smallest plot side that is painted at all.
inline constexpr double MIN_PLOT_SIDE = 20.0;
// The colour bar is drawn only when wider than this.
inline constexpr double MIN_COLORBAR_W = 40.0;

struct Input {
    double w = 0.0;
    double h = 0.0;
    double gutter = 0.0;  // the strike axis gutter, labels and tag badges
    bool tabified = false;
    bool latest_tick = true;
    bool right_axis = false;
    bool projected = false;  // a forecast axis runs to the close and keeps no endpoint room
    double halo_r = 0.0;     // endpoint halo radius of a recorded path
};

struct Geometry {
    double w = 0.0;
    double h = 0.0;
    double gutter = 0.0;
    double band_w = 0.0;  // band plus its gap; 0 with the band off
    double plot_left = 0.0;
    double plot_right = 0.0;
    double plot_top = 0.0;
    double plot_bottom = 0.0;
    double plot_w = 0.0;
    double plot_h = 0.0;
    double line_right = 0.0;  // grid, level lines and the crosshair's horizontal line end here
    double time_w = 0.0;      // the time axis from plot_left; plot_w less the endpoint room
    double band_x = 0.0;      // the Latest Tick band's left edge
    double tick_rect_x = 0.0;  // the strike labels' box
    double tick_rect_w = 0.0;
    bool labels_left_aligned = false;  // right axis: labels hug the band side
    double cb_left = 0.0;
    double cb_top = 0.0;
    double cb_w = 0.0;
    double cb_h = 0.0;

    bool fits() const { return plot_w >= MIN_PLOT_SIDE && plot_h >= MIN_PLOT_SIDE; }
    bool has_colorbar() const { return cb_w > MIN_COLORBAR_W; }
    bool operator==(const Geometry&) const = default;
};

Geometry layout(const Input& in);

// Strike to pixel row: bottom at lo, bottom - h at lo + span. A plain value, so a path of a
// full day maps without a call through a function object per point.
struct StrikeY {
    double bottom = 0.0;
    double lo = 0.0;
    double span = 1.0;
    double h = 0.0;
    double operator()(double strike) const { return bottom - (strike - lo) / span * h; }
    bool operator==(const StrikeY&) const = default;
};

// The colour bar's short magnitude: "91.5B", "1.5M", "12K", "999".
std::string fmt(double v);

// The colour bar's three labels: (left, centre, right).
struct ColorbarLabels {
    std::string left;
    std::string center;
    std::string right;
};
ColorbarLabels colorbar_labels(double vmax, const std::string& per);

// Where the colour bar's labels go: each box as wide as its text, all inside the bar's width. The
// ends hug the bar's ends and the centre stands under the bar's middle; the centre is left out
// when it would come within COLORBAR_LABEL_GAP of an end, and both ends when they do not fit
// side by side. A left-out label has no box.
inline constexpr double COLORBAR_LABEL_GAP = 4.0;
struct ColorbarBox {
    double x = 0.0;
    double w = 0.0;
    bool operator==(const ColorbarBox&) const = default;
};
struct ColorbarBoxes {
    std::optional<ColorbarBox> left;
    std::optional<ColorbarBox> center;
    std::optional<ColorbarBox> right;
};
// The three texts' widths in the font they are drawn in.
ColorbarBoxes colorbar_boxes(double cb_left, double cb_w, double left_w, double center_w, double right_w);

}  // namespace pelko::heatmap_layout
