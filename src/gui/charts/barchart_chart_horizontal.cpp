// The horizontal layout of the exposure bar chart: strikes along the bottom, vertical bars.
#include <algorithm>
#include <cmath>
#include <utility>

#include <QLineF>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_horizontal_layout.h"
#include "gui/charts/painter_state.h"
#include "gui/charts/text_marks.h"
#include "gui/ui_constants.h"

namespace pelko {

// Lays out and paints the chart with strikes running left to right and exposure along the height.
// horizontal_layout turns the widget size and strike window into one geometry record,
// horizontal_bars turns the series into rectangles on it, and place_tags_along fixes the level
// tags early so that tick labels can avoid them. _paint_horizontal drives these and stops before
// publishing plot edges if the geometry is refused. Its draw order is the stacking order: ticks,
// bars, lower overlays, flip, spot, upper overlays, then the edge and tags.
std::optional<HorizontalLayout> horizontal_layout(double w, double h, double s_min, double s_max, int n_bars,
                                                  double max_abs,
                                                  const std::function<double(double, int)>& bar_span) {
    HorizontalLayout g;
    g.plot_left = BarChart::PAD_LEFT;
    g.plot_right = w - BarChart::PAD_RIGHT;
    g.plot_top = BarChart::PAD_TOP;
    g.plot_bottom = h - BarChart::PAD_BOTTOM;
    g.plot_w = g.plot_right - g.plot_left;
    g.plot_h = g.plot_bottom - g.plot_top;
    // Written as negated comparisons so that a NaN size is refused as well.
    if (!(g.plot_w >= HORIZONTAL_MIN_PLOT_PX) || !(g.plot_h >= HORIZONTAL_MIN_PLOT_PX)) return std::nullopt;
    // At least one strike unit, so the pixels-per-strike division below stays finite for a window
    // of a single price.
    g.s_span = std::max(s_max - s_min, 1.0);
    g.x_of = AffineMap::through(s_min, g.plot_left, g.plot_w / g.s_span);
    g.n_bars = n_bars;
    g.bar_w = bar_span ? bar_span(g.plot_w, n_bars) : 1.0;
    // The margin keeps a full-scale bar short of the plot edge; the overlay contexts widen their
    // scale by the same factor, so both read alike.
    g.eff_max = max_abs * (1.0 + HORIZONTAL_MARGIN_PCT);
    g.half_h = g.plot_h / 2.0;
    g.y_center = g.plot_top + g.half_h;
    return g;
}

// Other profiles pass through as a view of the caller's text, which must therefore outlive the
// result.
std::string_view value_anchor_of(std::string_view profile) {
    return profile == "middle" ? std::string_view("center") : profile;
}

std::vector<HorizontalBar> horizontal_bars(const HorizontalLayout& g, std::span<const double> strikes,
                                           std::span<const double> values, double max_abs,
                                           std::string_view profile, bool show_pos, bool show_neg) {
    std::vector<HorizontalBar> out;
    const std::size_t n = std::min(strikes.size(), values.size());
    out.reserve(n);
    const bool middle = profile == "middle";
    // In the middle profile each sign has only half the height: with a 400 px plot, a value at
    // half of eff_max is 100 px long there and 200 px in the other profiles.
    const double extent = middle ? g.half_h : g.plot_h;
    for (std::size_t i = 0; i < n; ++i) {
        const double raw = values[i];
        // An unknown exposure is not a full-scale bar: it draws nothing, like a zero.
        if (raw == 0.0 || !std::isfinite(raw) || !std::isfinite(strikes[i])) continue;
        // The percentile scale lets values exceed max_abs; they are cut to a full-length bar, and
        // the cut value is also what later picks the brush.
        const double val = std::clamp(raw, -max_abs, max_abs);
        if (val >= 0.0 ? !show_pos : !show_neg) continue;
        // The minimum keeps a tiny but non-zero exposure visible.
        const double len = std::max(HORIZONTAL_MIN_BAR_PX, std::abs(val) / g.eff_max * extent);
        const double left = g.x_of(strikes[i]) - g.bar_w / 2.0;
        double top = 0.0;
        // Low and high grow both signs from one edge, so only the middle profile shows the sign by
        // direction.
        if (profile == "low") {
            top = g.plot_bottom - len;
        } else if (profile == "high") {
            top = g.plot_top;
        } else {
            top = val >= 0.0 ? g.y_center - len : g.y_center;
        }
        out.push_back({QRectF(left, top, g.bar_w, len).normalized(), val});
    }
    return out;
}

bool AlongTags::covers(double tx) const {
    const std::size_t n = std::min(placed.size(), reach.size());
    for (std::size_t i = 0; i < n; ++i) {
        // A label collides when its centre is nearer than the tag's half width plus its own half
        // width.
        if (std::abs(tx - placed[i]) < reach[i] + STRIKE_TICK_LABEL_W / 2.0) return true;
    }
    return false;
}

AlongTags place_tags_along(LevelTags& tags, std::vector<LevelTag> priced, const AffineMap& x_of, double lo,
                           double hi) {
    // Positions arrive as prices and become pixels here, in the function's own copy, before the
    // placement compares them with lo and hi.
    for (LevelTag& t : priced) t.pos = x_of(t.pos);
    TagPlacement placement = tags.place_along(priced, lo, hi);
    AlongTags out;
    out.kept = std::move(placement.kept);
    out.placed = std::move(placement.centers);
    out.reach.reserve(out.kept.size());
    for (const LevelTag& t : out.kept) out.reach.push_back(tags.width(t, false, false) / 2.0);
    return out;
}

void BarChart::_paint_horizontal(QPainter& painter, const std::vector<double>& strikes,
                                 const std::vector<double>& values, double spot, double w, double h, double max_abs) {
    // The hook calls this only with a window; without one there is nothing to map.
    if (!_s_min || !_s_max) return;
    const double s_min = *_s_min;
    const double s_max = *_s_max;
    const auto geometry = horizontal_layout(w, h, s_min, s_max, static_cast<int>(strikes.size()), max_abs,
                                            [this](double px, int n) { return _bar_span(px, n); });
    // The backdrop hook has already reset _px_bounds, so leaving here means no crosshair for this
    // paint.
    if (!geometry) return;
    const HorizontalLayout& g = *geometry;
    _px_bounds = PlotEdges{.left = g.plot_left, .top = g.plot_top, .right = g.plot_right, .bottom = g.plot_bottom};
    const AffineMap& x_of = g.x_of;

    // Placed before the ticks are drawn, since the ticks ask which labels are covered, but painted
    // last.
    const AlongTags tags = place_tags_along(_tags, _axis_tags(spot, s_min, s_max), x_of, g.plot_left, g.plot_right);
    const std::function<bool(double)> covered = [&tags](double tx) { return tags.covers(tx); };

    _draw_strike_ticks_x(painter, strikes, s_min, s_max, x_of, g.plot_top, g.plot_bottom, covered);
    _draw_value_ticks_y(painter, max_abs, value_anchor_of(_profile), g.plot_left, g.plot_right, g.plot_top,
                        g.plot_bottom, g.plot_h);

    if (_profile == "middle") {
        painter.setPen(_pen_zero);
        painter.drawLine(QLineF(g.plot_left, g.y_center, g.plot_right, g.y_center));
    }

    const bool show_pos = _element_shown("pos_bars");
    const bool show_neg = _element_shown("neg_bars");
    {
        PainterState state(painter);
        // Bars are centred on their strikes, so one at the window's edge would otherwise spill
        // half its width outside the plot.
        painter.setClipRect(g.plot_rect());
        painter.setPen(_no_pen);
        for (const HorizontalBar& bar : horizontal_bars(g, strikes, values, max_abs, _profile, show_pos, show_neg)) {
            painter.setBrush(_brush_for_value(bar.value));
            _draw_bar(painter, bar.rect);
        }
        _paint_oi_bars_h(painter, g.y_center, g.bar_w, g.half_h, g.plot_left, g.plot_right, x_of, _profile,
                         g.plot_top, g.plot_bottom);
    }

    // The context is built once, and only when a band has something to draw.
    const bool lower_band = _layers.wants_any(std::nullopt, Z_SPOT_LINE);
    std::optional<OverlayContext> overlay_ctx;
    if (lower_band || _layers.wants_any(Z_CURVES, std::nullopt)) {
        overlay_ctx = _overlay_ctx_h(g.plot_left, g.plot_right, g.plot_top, g.plot_bottom, x_of, max_abs);
    }
    // Painted before the flip and spot lines, which therefore stay on top of this band.
    if (overlay_ctx && lower_band) {
        PainterState state(painter);
        painter.setClipRect(g.plot_rect());
        _layers.paint(painter, *overlay_ctx, std::nullopt, Z_SPOT_LINE);
    }

    // An empty mode matches neither branch below, and then no flip is drawn.
    const std::optional<std::string> flip_mode = _flip_draw_mode(_element_shown("flip"), s_min, s_max);
    if (flip_mode == "line") {
        const double fx = x_of(_flip_level);
        painter.setPen(_pen_flip);
        painter.drawLine(QLineF(fx, g.plot_top, fx, g.plot_bottom));
        if (_flip_label && !_flip_label->empty()) {
            painter.setFont(_font_axis);
            painter.setPen(QPen(_flip_label_color));
            draw_text(painter, QRectF(fx + 2.0, g.plot_top, 62.0, 12.0), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::fromStdString(*_flip_label), TextKind::Tag);
        }
    } else if (flip_mode == "edge") {
        // The flag tells which side the flip lies on: true when it is above the window.
        _draw_flip_edge_marker(painter, _flip_level > s_max, false, g.plot_left, g.plot_right, g.plot_top,
                               g.plot_bottom);
    }

    // After the flip, so at the same strike the spot line lies on top.
    if (s_min <= spot && spot <= s_max && _element_shown("spot_price")) {
        const double sx = x_of(spot);
        painter.setPen(_pen_spot);
        painter.drawLine(QLineF(sx, g.plot_top, sx, g.plot_bottom));
    }

    // The context may exist for the lower band alone, and this call covers the layers from
    // Z_CURVES up, which end above the flip and spot lines.
    if (overlay_ctx) {
        PainterState state(painter);
        painter.setClipRect(g.plot_rect());
        _layers.paint(painter, *overlay_ctx, Z_CURVES, std::nullopt);
    }

    _axis.paint_edge(painter, {.x0 = g.plot_left, .y0 = g.plot_bottom, .x1 = g.plot_right, .y1 = g.plot_bottom});
    // Uses the same kept tags and centres the ticks were tested against, so the gaps left in the
    // labels match the tags.
    _tags.paint_below(painter, tags.kept, tags.placed, {.edge_y = g.plot_bottom});
}

}  // namespace pelko
