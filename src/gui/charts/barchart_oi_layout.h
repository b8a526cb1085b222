#pragma once
// Geometry of the exposure bar chart's open-interest bars: the rectangles, each tagged call or
// put, that the two painters draw. Pure functions of the painter inputs, so the layout is tested
// without pixels. Any thread.

#include <span>
#include <string_view>
#include <vector>

#include <QRectF>

#include "gui/charts/affine_map.h"

namespace pelko {

// One open-interest bar: its rectangle (positive width and height) and its side.
struct OiBar {
    QRectF rect;
    bool call = true;
};

// The open-interest data of a frame. The arrays are read up to the shortest of the three.
struct OiInputs {
    std::span<const double> strikes;
    std::span<const double> call_oi;
    std::span<const double> put_oi;
    double session_max_oi = 0.0;  // the scale; 0 or less draws nothing, below 1 counts as 1
    bool show_call = true;
    bool show_put = true;
};

// Strikes up the side, bars run horizontally. Per strike in index order: the call bar, then the
// put bar. "middle" diverges from x_center (calls right, beginning cgap plus the margin inside
// the exposure bar); "low" and "high" grow from plot_left or plot_right, calls above the row
// centre and puts below it. Strikes whose pixel lies more than 2 px inside neither plot edge,
// non-finite strikes and values that are not finite and above 0 give no bar.
std::vector<OiBar> oi_bar_rects(const OiInputs& in, double x_center, double cgap, double gamma_bar_h, double half_w,
                                double plot_top, double plot_bottom, const AffineMap& y_of, std::string_view profile,
                                double plot_left, double plot_right);

// Strikes along the bottom, bars run vertically: "middle" diverges from y_center with no gap
// (calls rise, puts hang); "low" grows up from plot_bottom and "high" down from plot_top, calls
// left of the column centre and puts right of it.
std::vector<OiBar> oi_bar_rects_h(const OiInputs& in, double y_center, double gamma_bar_w, double half_h,
                                  double plot_left, double plot_right, const AffineMap& x_of, std::string_view profile,
                                  double plot_top, double plot_bottom);

}  // namespace pelko
