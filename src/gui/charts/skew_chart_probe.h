/*
 * Opens the private state of a SkewChart to outside code, which works because the chart befriends
 * this struct. The functions are static and the struct holds no data: they hand out references to
 * live members, copies of plain values, or the result of a private method run on the given chart.
 * Reading the two counters before and after a call shows whether it asked for a repaint, rebuilt
 * the smile, or did neither.
 */
#pragma once
// Test access to the skew chart's private state.

#include <QPainter>

#include <utility>

#include "gui/charts/skew_chart.h"
#include "gui/legend/color_label.h"

namespace pelko::detail {

struct SkewChartProbe {
    // A reference to the live member, so it shows later set_data calls and must not outlive the
    // chart.
    static const std::vector<double>& call_ivs(const SkewChart& c) { return c._call_ivs; }
    // Passes on whatever arguments it gets and keeps the exact return type, so it need not follow
    // a change of the method's signature.
    static decltype(auto) spot_label(const SkewChart& c, auto&&... a) {
        return c._spot_label(std::forward<decltype(a)>(a)...);
    }
    static const std::vector<double>& strikes(const SkewChart& c) { return c._strikes; }
    static const std::vector<double>& put_ivs(const SkewChart& c) { return c._put_ivs; }
    static double spot(const SkewChart& c) { return c._spot_price; }
    static const FuturesTransform& transform(const SkewChart& c) { return c._futures_xf; }
    static int decimals(const SkewChart& c) { return c._strike_decimals; }
    static const SmilePoints& smile_points(const SkewChart& c) { return c._smile_points; }
    static const SmilePoints& smooth_points(const SkewChart& c) { return c._smooth_points; }
    static const std::optional<IvSurface>& surface(const SkewChart& c) { return c._surface_data; }
    static bool surface_mode(const SkewChart& c) { return c._surface_mode; }
    static int repaints(const SkewChart& c) { return c._repaints; }
    static int rebuilds(const SkewChart& c) { return c._rebuilds; }
    static const QPen& pen_smile(const SkewChart& c) { return c._pen_smile; }
    static const QColor& smile_color(const SkewChart& c) { return c._smile_color; }
    static const QColor& dot_color(const SkewChart& c) { return c._dot_color; }
    static QFrame* legend(SkewChart& c) { return c._legend; }
    static ClickableColorLabel* lbl_line(SkewChart& c) { return c._lbl_line; }
    static ClickableColorLabel* lbl_dots(SkewChart& c) { return c._lbl_dots; }
    static std::optional<CrosshairFrame> backdrop(SkewChart& c, QPainter& p) { return c._paint_backdrop(p); }
};

}  // namespace pelko::detail
