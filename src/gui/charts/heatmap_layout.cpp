#include "gui/charts/heatmap_layout.h"

#include <cmath>

#include "gui/number_format.h"

namespace pelko::heatmap_layout {

static_assert(BOTTOM_STRIP <= STRIKE_PLOT_BOTTOM, "heatmap strip outgrew the strike plot band");

Geometry layout(const Input& in) {
    Geometry g;
    g.w = in.w;
    g.h = in.h;
    g.gutter = in.gutter;
    g.band_w = in.latest_tick ? TICK_BAND_W + TICK_BAND_GAP : 0.0;
    if (in.right_axis) {
        g.plot_left = PAD_RIGHT;
        g.plot_right = in.w - in.gutter - g.band_w;
    } else {
        g.plot_left = in.gutter;
        g.plot_right = in.w - PAD_RIGHT - g.band_w;
    }
    g.line_right = g.plot_right + g.band_w;
    g.plot_top = PAD_TOP;
    g.plot_bottom = strike_plot_bottom(in.h, in.tabified);
    g.plot_w = g.plot_right - g.plot_left;
    g.plot_h = g.plot_bottom - g.plot_top;
    g.time_w = in.projected ? g.plot_w : g.plot_w - std::ceil(in.halo_r);
    g.band_x = g.plot_right + TICK_BAND_GAP;
    if (in.right_axis) {
        g.tick_rect_x = g.line_right + TICK_GAP;
        g.tick_rect_w = in.w - g.tick_rect_x - AXIS_OUTER_PAD;
        g.labels_left_aligned = true;
    } else {
        g.tick_rect_x = AXIS_OUTER_PAD;
        g.tick_rect_w = g.plot_left - TICK_GAP - AXIS_OUTER_PAD;
        g.labels_left_aligned = false;
    }
    g.cb_top = g.plot_bottom + PAD_BOTTOM + COLORBAR_GAP;
    g.cb_left = g.plot_left;
    g.cb_w = g.plot_right - g.plot_left;
    g.cb_h = COLORBAR_H;
    return g;
}

std::string fmt(double v) {
    // The shared formatter rounds a decimal tie of the binary value to even, as the bar's texts
    // want, and writes a point whatever the locale. A value that is not finite reads as the bare
    // placeholder, with no magnitude letter after it.
    return finite_or_placeholder([v] {
        const double a = std::fabs(v);
        std::string s;
        if (a >= 1'000'000'000.0)
            s = format_fixed(v / 1'000'000'000.0, 1) + "B";
        else if (a >= 1'000'000.0)
            s = format_fixed(v / 1'000'000.0, 1) + "M";
        else if (a >= 1'000.0)
            s = format_fixed(v / 1'000.0, 0) + "K";
        else
            s = format_fixed(v, 0);
        // A value that rounds to zero reads "0", never "-0".
        if (s.rfind("-0", 0) == 0 && s.find_first_not_of("-0.KMB") == std::string::npos) s.erase(0, 1);
        return s;
    });
}

ColorbarLabels colorbar_labels(double vmax, const std::string& per) {
    // An end whose magnitude is not a number shows the placeholder alone: no sign, no unit.
    return {finite_or_placeholder([&] { return "\u2212" + fmt(vmax) + per; }), "0",
            finite_or_placeholder([&] { return "+" + fmt(vmax) + per; })};
}

ColorbarBoxes colorbar_boxes(double cb_left, double cb_w, double left_w, double center_w, double right_w) {
    ColorbarBoxes out;
    const double right_edge = cb_left + cb_w;
    if (left_w + COLORBAR_LABEL_GAP + right_w > cb_w) return out;
    out.left = ColorbarBox{cb_left, left_w};
    out.right = ColorbarBox{right_edge - right_w, right_w};
    const double cx = cb_left + cb_w / 2 - center_w / 2;
    if (cx >= cb_left + left_w + COLORBAR_LABEL_GAP && cx + center_w <= right_edge - right_w - COLORBAR_LABEL_GAP)
        out.center = ColorbarBox{cx, center_w};
    return out;
}

}  // namespace pelko::heatmap_layout
