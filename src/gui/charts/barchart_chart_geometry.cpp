// Overlay contexts of both orientations and the level display modes of the exposure bar chart.
#include <cmath>

#include "gui/appearance_registry.h"
#include "gui/charts/barchart_chart.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

// Leads the horizontal context's view key (the letter 'h'), so a key of one orientation never
// equals a key of the other.
constexpr double HORIZONTAL_KEY_TAG = 'h';

bool known_mode(std::string_view mode) { return mode == "line" || mode == "path" || mode == "both"; }

// The strike and exposure facts both contexts share; absent and zero inputs take safe stand-ins,
// so neither builder divides by zero.
struct LadderScale {
    double px_per_strike = 0.0;
    double ma = 0.0;
};

LadderScale ladder_scale(std::optional<double> step_hint, std::optional<double> s_min, std::optional<double> s_max,
                         double strike_extent_px, double max_abs) {
    const double step = step_hint && *step_hint != 0.0 ? *step_hint : 5.0;
    const double top = s_max && *s_max != 0.0 ? *s_max : 1.0;
    const double bottom = s_min && *s_min != 0.0 ? *s_min : 0.0;
    const double s_span = std::max(1.0, top - bottom);
    const double ma = (max_abs != 0.0 ? max_abs : 1.0) * (1.0 + HORIZONTAL_MARGIN_PCT);
    return {std::abs(step / s_span) * strike_extent_px, ma};
}

// The fields both orientations fill alike.
OverlayContext ladder_context(double plot_left, double plot_right, double plot_top, double plot_bottom,
                              const LadderScale& s, const QPen& no_pen) {
    OverlayContext ctx;
    ctx.plot_left = plot_left;
    ctx.plot_right = plot_right;
    ctx.plot_top = plot_top;
    ctx.plot_bottom = plot_bottom;
    ctx.plot_w = plot_right - plot_left;
    ctx.plot_h = plot_bottom - plot_top;
    ctx.strike_pixel_spacing = s.px_per_strike;
    ctx.value_min = -s.ma;
    ctx.value_max = s.ma;
    ctx.line_thickness = 1;
    ctx.no_pen = no_pen;
    return ctx;
}

}  // namespace

OverlayContext BarChart::_overlay_ctx(double plot_left, double plot_right, double plot_top, double plot_bottom,
                                      double x_center, double cgap, AffineMap y_of, double max_abs) const {
    const LadderScale s = ladder_scale(_strike_step_hint, _s_min, _s_max, plot_bottom - plot_top, max_abs);
    const double half_w = (plot_right - plot_left) / 2.0;
    OverlayContext ctx = ladder_context(plot_left, plot_right, plot_top, plot_bottom, s, _no_pen);
    ctx.y_of = y_of;
    ctx.x_of = AffineMap{x_center, half_w / s.ma};  // +ma at x_center + half_w, positive to the right
    ctx.x_center = x_center;
    ctx.center_gap = cgap;
    ctx.view_key = {plot_top, plot_bottom, plot_left, plot_right, x_center, s.ma, _s_min, _s_max};
    return ctx;
}

OverlayContext BarChart::_overlay_ctx_h(double plot_left, double plot_right, double plot_top, double plot_bottom,
                                        AffineMap x_of, double max_abs) const {
    const LadderScale s = ladder_scale(_strike_step_hint, _s_min, _s_max, plot_right - plot_left, max_abs);
    const double half_h = (plot_bottom - plot_top) / 2.0;
    const double y_center = plot_top + half_h;
    OverlayContext ctx = ladder_context(plot_left, plot_right, plot_top, plot_bottom, s, _no_pen);
    ctx.y_of = x_of;
    ctx.x_of = AffineMap{y_center, -half_h / s.ma};  // +ma at plot_top: positive exposure rises
    ctx.x_center = y_center;
    ctx.center_gap = 0.0;
    ctx.view_key = {HORIZONTAL_KEY_TAG, plot_top, plot_bottom, plot_left, plot_right, y_center, s.ma, _s_min, _s_max};
    ctx.transposed = true;
    return ctx;
}

std::string BarChart::_mode(std::string_view name) const {
    if (!_path_columns.contains(name)) return "line";
    const auto it = _display_mode.find(legend_element(name));
    return it == _display_mode.end() ? "line" : it->second;
}

bool BarChart::_show_line(std::string_view name) const {
    if (!_element_shown(name)) return false;
    const std::string mode = _mode(name);
    return mode == "line" || mode == "both" || (mode == "path" && !_path_points->contains(name));
}

bool BarChart::_show_path(std::string_view name) const {
    if (!_element_shown(name)) return false;
    const std::string mode = _mode(name);
    return mode == "path" || mode == "both";
}

bool BarChart::_level_line_visible(std::string_view name) const {
    return _vertical_orientation ? _show_line(name) : _element_shown(name);
}

void BarChart::set_level_display_mode(const std::string& name, const std::string& mode) {
    if (!known_mode(mode)) return;
    const auto it = _display_mode.find(name);
    // An element without a stored mode is in "line" already.
    if ((it == _display_mode.end() ? std::string_view("line") : std::string_view(it->second)) == mode) return;
    _display_mode[name] = mode;
    update();
}

}  // namespace pelko
