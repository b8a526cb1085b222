/*
 * Forwards calls from tests and benchmarks to the underscore-named members of StraddleChart, so
 * they can be driven and inspected one at a time instead of through a whole paint. It holds no
 * state of its own: what changes between calls lives in the chart passed in. Functions taking a
 * const chart only read it, while those taking a mutable one may change it. Results returned by
 * reference are not copies, so they must not be used after the chart is gone.
 */
#pragma once
// Test and benchmark seam of the straddle chart: its prepared day, caches, layout and painters.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/charts/straddle_chart.h"

namespace pelko::detail {

struct StraddleChartProbe {
    using Regions = std::vector<std::pair<double, QPainterPath>>;

    // Spans do not own their data, so the arrays behind ts and vs must stay alive for the length
    // of the call. An empty optional means there is no value, so check it before dereferencing.
    static std::optional<std::pair<double, double>> value_back(std::span<const double> ts, std::span<const double> vs,
                                                               double t, double back) {
        return StraddleChart::_value_back(ts, vs, t, back);
    }
    static int step_decimals(double step) { return StraddleChart::_step_decimals(step); }
    static std::vector<double> fit(std::span<const double> shares, double avail, std::span<const double> mins) {
        return StraddleChart::_fit(shares, avail, mins);
    }
    static QLinearGradient gradient(std::span<const double> xs, std::span<const double> strength,
                                    std::span<const RgbaRow> rgba) {
        return StraddleChart::_gradient(xs, strength, rgba);
    }
    static QImage strip_image(std::span<const double> xs, std::span<const double> strength,
                              std::span<const RgbaRow> rgba, double x_left, double x_right, double dpr) {
        return StraddleChart::_strip_image(xs, strength, rgba, x_left, x_right, dpr);
    }
    static RgbaRows level_rgba(const StraddleChart& c, std::span<const double> z, int alpha = 255) {
        return c._level_rgba(z, alpha);
    }
    // Both thresholds are doubles and both colours are QColor, so a swapped pair still compiles;
    // keep calm before full and up before down.
    static RgbaRows ramp_rgba(const StraddleChart& c, std::span<const double> z, double calm, double full,
                              const QColor& up, const QColor& down) {
        return c._ramp_rgba(z, calm, full, up, down);
    }
    static QColor level_point_color(const StraddleChart& c, std::optional<double> z) { return c._level_point_color(z); }
    static QPainterPath area_path(std::span<const double> xs, std::span<const double> ys, double bottom) {
        return StraddleChart::_area_path(xs, ys, bottom);
    }
    // The field readers below do not trigger preparation themselves. They return whatever the
    // chart holds at that moment, so run this first when a check depends on prepared data.
    static void prepare(StraddleChart& c) { c._prepared(); }
    // Returns the chart's own pointer without adding an owner. Copy the shared_ptr to keep these
    // readings alive, or to compare them after the chart has moved on to others.
    static const std::shared_ptr<Readings>& readings(const StraddleChart& c) { return c._readings; }
    static int preparations(const StraddleChart& c) { return c._preparations; }
    static bool has_arrays(const StraddleChart& c) { return c._arr.has_value(); }
    // Counts kinds, not rows: two kinds of 300 rows each give 2.
    static std::size_t cached_colors(const StraddleChart& c) { return c._color_cache.size(); }
    // The rows each cached colour kind holds, as kept (none computed).
    static std::map<std::string, std::size_t, std::less<>> cached_rows(const StraddleChart& c) {
        std::map<std::string, std::size_t, std::less<>> out;
        // Walks the cache directly instead of asking for colours by kind, so counting cannot fill
        // it. A kind kept with no rows still appears, with the value 0.
        for (const auto& [kind, rows] : c._color_cache) out[kind] = rows.size();
        return out;
    }
    static bool has_backdrop_cache(const StraddleChart& c) { return c._backdrop.has_value(); }
    // Everything a backdrop keeps for the next, so that the next paints from scratch.
    static void drop_caches(StraddleChart& c) {
        // All three go together, since a surviving strength or colour entry could be reused by the
        // next backdrop. Clearing destroys the entries, so references into these caches must not
        // be used afterwards. The readings and arrays are left in place.
        c._backdrop.reset();
        c._strength_cache.clear();
        c._color_cache.clear();
    }
    static const RgbaRows& colors(StraddleChart& c, std::string_view kind) { return c._colors(kind); }
    // Returns a vector the caller owns and leaves the chart const, whereas strengths takes a
    // mutable chart and returns a reference.
    static std::vector<double> strength(const StraddleChart& c, std::string_view kind) { return c._strength(kind); }
    static const std::vector<double>& strengths(StraddleChart& c, std::string_view kind) { return c._strengths(kind); }

    static int time_window(const StraddleChart& c) { return c._time_window; }
    static std::optional<double> close_epoch(const StraddleChart& c) { return c._close_epoch; }
    static const std::vector<double>& spot_t(const StraddleChart& c) { return c._spot_t; }
    static const std::vector<double>& spot_v(const StraddleChart& c) { return c._spot_v; }
    static const straddle::ReadingFlags& visible(const StraddleChart& c) { return c._visible; }
    static const straddle::ReadingStyles& styles(const StraddleChart& c) { return c._styles; }
    static const std::map<std::string, std::vector<double>, std::less<>>& splits(const StraddleChart& c) {
        return c._splits;
    }
    static const QString& currency(const StraddleChart& c) { return c._currency; }

    static StraddleLayout layout(StraddleChart& c, double top, double bottom, const straddle::ReadingFlags& has) {
        return c._layout(top, bottom, has);
    }
    static const std::optional<StraddleSplit>& split(const StraddleChart& c) { return c._split; }
    static std::vector<double> divider_ys(const StraddleChart& c) { return c._divider_ys(); }
    // Tells only whether a drag is held, not where it is.
    static bool dragging(const StraddleChart& c) { return c._drag.has_value(); }
    static bool hit(StraddleChart& c, QPointF p) { return c._handle_hit(p); }
    // Mouse handling without Qt events: the points go straight to the handlers. Call press, then
    // drag as often as needed, then release, as a user's gesture would.
    static void press(StraddleChart& c, QPointF p) { c._handle_press(p); }
    static void drag(StraddleChart& c, QPointF p) { c._handle_drag(p); }
    static void release(StraddleChart& c) { c._handle_release(); }

    static void stroke(StraddleChart& c, QPainter& p, const QPen& pen, std::span<const double> xs,
                       std::span<const double> ys) {
        c._stroke(p, pen, xs, ys);
    }
    static void pane_label(StraddleChart& c, QPainter& p, std::string_view s, double top, double bottom) {
        c._paint_pane_label(p, s, top, bottom);
    }
    // The painter belongs to the caller and must be active on a device. The result may be empty,
    // so test it before use.
    static std::optional<CrosshairFrame> backdrop(StraddleChart& c, QPainter& p) { return c._paint_backdrop(p); }

    // A reference to the live field: after set_calm it shows the new colour. Copy the QColor to
    // compare before and after.
    static const QColor& calm(const StraddleChart& c) { return c._calm_color; }
    static const QColor& rise(const StraddleChart& c) { return c._iv_rise_color; }
    static const QColor& fall(const StraddleChart& c) { return c._iv_fall_color; }
    // Assigns the two fields and nothing else. Colour rows already cached stay as they are, so
    // call drop_caches afterwards when the next backdrop must be built from the new colours.
    static void set_level_colors(StraddleChart& c, QColor low, QColor high) {
        c._low_color = low;
        c._high_color = high;
    }
    static void set_calm(StraddleChart& c, QColor calm) { c._calm_color = calm; }
};

}  // namespace pelko::detail
