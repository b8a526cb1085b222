#pragma once
// Test and benchmark seam of the time-series family chart: its spellings, toggles, colour
// settings, the column width and the scene cache.

#include <span>
#include <string>
#include <vector>

#include <utility>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/timeseries_family_chart.h"

namespace pelko::detail {

struct TimeseriesFamilyChartProbe {
    using Chart = TimeseriesFamilyChart;
    static decltype(auto) signed_runs(auto&&... a) {
        return TimeseriesFamilyChart::_signed_runs(std::forward<decltype(a)>(a)...);
    }
    static std::string spot_text(const Chart& c, double v) { return c._spot_text(v); }
    static std::string axis_tick_text(const Chart& c, double v) { return c._axis_tick_text(v); }
    static bool element_shown(const Chart& c, const std::string& name) { return c._element_shown(name); }
    static std::vector<ExtraLine> signed_extras(const Chart& c) { return c._signed_extras(); }
    static const QPen& fixed_pen(const Chart& c, const std::string& key, bool solid) { return c._fixed_pen(key, solid); }
    static double bar_width(const Chart& c, std::vector<double> xs) { return c._bar_width(xs); }
    static double bar_fill(const Chart& c) { return c._bar_fill; }
    static int fill_alpha(const Chart& c) { return c._fill_alpha; }
    static const QPen& pen_call(const Chart& c) { return c._pen_call; }
    static const QPen& pen_put(const Chart& c) { return c._pen_put; }
    static int scene_renders(const Chart& c) { return c._scene_renders; }
    static const std::map<std::string, QPointF, std::less<>>& tails(const Chart& c) { return c._scene_tails; }
    static void invalidate_scene(Chart& c) { c._invalidate_scene(); }
    static QFont axis_font(const Chart& c) { return c.base_theme().font_ax; }
    // The gutter rule alone, over labels of the caller's choice.
    static bool fit_gutter(Chart& c, const std::vector<QString>& labels) {
        std::vector<Chart::ValueTick> ticks;
        for (const QString& t : labels) ticks.push_back({0.0, t});
        return c._fit_gutter(ticks);
    }
    // The value axis alone: its ticks over `b`, and its grid and labels over a plot.
    static std::vector<Chart::ValueTick> value_ticks(const Chart& c, ValueBounds b, int target, bool money, bool pct) {
        return c._value_ticks(b, target, money, pct);
    }
    static void value_grid(const Chart& c, QPainter& p, const PlotRect& r, const AffineMap& vy,
                           const std::vector<Chart::ValueTick>& ticks) {
        c._value_grid(p, r, vy, ticks);
    }
    static void draw_bars(const Chart& c, QPainter& p, std::span<const double> xs, std::span<const double> vs,
                          const AffineMap& vy, double bar_w) {
        c._draw_bars(p, xs, vs, vy, bar_w);
    }
    static void fill_under(const Chart& c, QPainter& p, std::span<const double> xs, std::span<const double> ys,
                           double base_y, double pt, double pb) {
        c._fill_under(p, xs, ys, base_y, pt, pb);
    }
    // The backdrop hook alone, without the host's own pixmap around it.
    static bool paint_backdrop(Chart& c, QPainter& p) {
        const bool framed = c._paint_backdrop(p).has_value();
        CrosshairHostProbe::run_after_backdrop(c);
        return framed;
    }
};

}  // namespace pelko::detail
