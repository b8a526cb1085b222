// The layer stack, edge markers, expected-move bands, level lines and curves.
#include "gui/charts/chart_overlays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include "gui/charts/painter_state.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/text_marks.h"

namespace pelko {

// --- layer stack --------------------------------------------------------------------------------

ChartOverlay* LayerStack::get(std::string_view name) const {
    // Names are not checked for uniqueness when a layer is added, so a later layer under a
    // repeated name still paints but cannot be reached through this lookup.
    for (const Layer& layer : _layers) {
        if (layer.name == name) return layer.overlay.get();
    }
    return nullptr;
}

std::vector<std::string> LayerStack::names() const {
    std::vector<std::string> out;
    out.reserve(_layers.size());
    for (const Layer& layer : _layers) out.push_back(layer.name);
    return out;
}

std::vector<std::pair<std::string, ChartOverlay*>> LayerStack::items() const {
    std::vector<std::pair<std::string, ChartOverlay*>> out;
    out.reserve(_layers.size());
    // The pointers are borrowed from the stack. Each overlay has its own heap allocation, so they
    // survive later additions, which move only the Layer records.
    for (const Layer& layer : _layers) out.emplace_back(layer.name, layer.overlay.get());
    return out;
}

// The result points into _layers itself, so it is good only until the next add, which may
// reallocate that vector.
std::vector<const LayerStack::Layer*> LayerStack::_in_band(Z z_from, Z z_to) const {
    std::vector<const Layer*> band;
    for (const Layer& layer : _layers) {
        const int z = layer.overlay->Z_INDEX;
        // Both bounds are inclusive, so two passes that share a bound paint its layers twice:
        // bands ending at 50 and starting at 50 both contain a layer at 50.
        if (z_from && z < *z_from) continue;
        if (z_to && z > *z_to) continue;
        band.push_back(&layer);
    }
    // Stability keeps registration order among equal values: layers registered with 45, 40, 45
    // come out as 40, first 45, second 45.
    std::stable_sort(band.begin(), band.end(),
                     [](const Layer* a, const Layer* b) { return a->overlay->Z_INDEX < b->overlay->Z_INDEX; });
    return band;
}

bool LayerStack::wants_any(Z z_from, Z z_to) const {
    // Since gates are ignored here, a true answer can still be followed by a paint call that draws
    // nothing.
    for (const Layer* layer : _in_band(z_from, z_to)) {
        if (layer->overlay->wants()) return true;
    }
    return false;
}

void LayerStack::paint(QPainter& painter, const OverlayContext& ctx, Z z_from, Z z_to) const {
    for (const Layer* layer : _in_band(z_from, z_to)) {
        // This test must come before paint, because overlays rely on it: LevelLineOverlay::paint
        // dereferences its value unchecked. The gate is asked last, and an empty gate lets the
        // layer through.
        if (!layer->overlay->wants()) continue;
        if (layer->gate && !layer->gate()) continue;
        layer->overlay->paint(painter, ctx);
    }
}

// --- edge markers -------------------------------------------------------------------------------

void paint_edge_marker(QPainter& painter, const EdgeMarker& m) {
    const PainterState saved(painter);
    painter.setFont(m.font);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(m.color));
    // Further markers on one edge move along by whole steps: inset 0 gives 0 px, inset 1 gives 14
    // px.
    const double s = m.inset * EDGE_MARKER_STEP_PX;
    std::array<QPointF, 3> tri;
    QRectF box;
    int align = Qt::AlignVCenter;
    if (!m.transposed) {
        const double x = m.left + 10.0;
        // The tip points out of the plot; the label's centre sits on the triangle's base line.
        const double dir = m.beyond_max ? 1.0 : -1.0;
        const double edge = m.beyond_max ? m.top : m.bottom;
        // At the top edge with inset 0 the tip is at top + 2 and the base at top + 7, while the
        // label box spans top + 1 to top + 13 and so centres on top + 7. The bottom edge mirrors
        // this with dir = -1.
        tri = {QPointF(x, edge + dir * (2.0 + s)), QPointF(x - 4.0, edge + dir * (7.0 + s)),
               QPointF(x + 4.0, edge + dir * (7.0 + s))};
        box = m.beyond_max ? QRectF(x + 8.0, m.top + 1.0 + s, 60.0, 12.0)
                           : QRectF(x + 8.0, m.bottom - 13.0 - s, 60.0, 12.0);
        align |= Qt::AlignLeft;
    } else {
        // On the left and right edges markers stack upward from the bottom: inset 0 sits at bottom
        // - 10, inset 1 at bottom - 24.
        const double y = m.bottom - 10.0 - s;
        // Measured with the marker font set above, so the setFont call has to come first. The
        // width lets the right-edge box end 9 px inside the edge, clear of the triangle.
        const double w = QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(m.label) + 2.0;
        if (m.beyond_max) {
            tri = {QPointF(m.right - 2.0, y), QPointF(m.right - 7.0, y - 4.0), QPointF(m.right - 7.0, y + 4.0)};
            box = QRectF(m.right - 9.0 - w, y - 6.0, w, 12.0);
        } else {
            tri = {QPointF(m.left + 2.0, y), QPointF(m.left + 7.0, y - 4.0), QPointF(m.left + 7.0, y + 4.0)};
            box = QRectF(m.left + 9.0, y - 6.0, w, 12.0);
        }
    }
    painter.drawPolygon(tri.data(), static_cast<int>(tri.size()));
    // The triangle is filled without an outline, but text is drawn with the pen, so a real pen is
    // needed from here on.
    painter.setPen(QPen(m.color, 1.0));
    draw_text(painter, box, align, m.label, TextKind::Tag);
}

// --- expected-move bands ------------------------------------------------------------------------

void ExpectedMoveOverlay::set_levels(std::optional<double> upper, std::optional<double> lower) {
    _upper = upper;
    _lower = lower;
}

void ExpectedMoveOverlay::set_marker_style(const QColor& color, const QFont& font) {
    _marker_color = color;
    _marker_color.setAlpha(255);
    _font = font;
}

void ExpectedMoveOverlay::paint(QPainter& painter, const OverlayContext& ctx) {
    const double band = ctx.strike_pixel_spacing * 2.0;
    const double half = band / 2.0;
    // Pixel ends of the price axis. In the vertical orientation lo is the top of the plot and
    // therefore the high-price end.
    const double lo = ctx.transposed ? ctx.plot_left : ctx.plot_top;
    const double hi = ctx.transposed ? ctx.plot_right : ctx.plot_bottom;
    std::array<int, 2> placed{0, 0};  // markers so far on the low-end and the high-end edge
    const std::array<std::pair<std::optional<double>, std::u16string_view>, 2> levels{
        {{_upper, EM_UPPER_LABEL}, {_lower, EM_LOWER_LABEL}}};
    for (const auto& [level, label] : levels) {
        // Written as a negation so that a NaN level is skipped along with zero and negative ones.
        if (!level || !(*level > 0.0)) continue;
        const double p = ctx.y_of(*level);
        if (!(lo <= p && p <= hi)) {
            if (std::isnan(p)) continue;  // a degenerate map places nothing, not even a marker
            const bool beyond_max = ctx.transposed ? p > hi : p < lo;
            // Counting per edge keeps labels apart when both levels lie beyond the same end: the
            // first gets inset 0, the second inset 1. Levels off opposite ends both get 0.
            int& inset = placed[beyond_max ? 1 : 0];
            paint_edge_marker(painter, {.beyond_max = beyond_max, .transposed = ctx.transposed, .left = ctx.plot_left,
                                        .right = ctx.plot_right, .top = ctx.plot_top, .bottom = ctx.plot_bottom,
                                        .color = _marker_color, .label = to_qstring(label), .font = _font,
                                        .inset = inset});
            ++inset;
            continue;
        }
        painter.setPen(ctx.no_pen);
        painter.setBrush(_brush);
        // Only the centre was tested against the plot, so a band near an edge can reach up to half
        // its height past it. With a strike spacing of 12 px and p = 200 it covers 188 to 212.
        if (!ctx.transposed)
            painter.drawRect(QRectF(ctx.plot_left, p - half, ctx.plot_w, band));
        else
            painter.drawRect(QRectF(p - half, ctx.plot_top, band, ctx.plot_h));
    }
}

// --- level lines --------------------------------------------------------------------------------

void LevelLineOverlay::paint(QPainter& painter, const OverlayContext& ctx) {
    const double p = ctx.y_of(*_value);
    painter.setPen(_pen);
    const bool gap = ctx.center_gap > 0.0;
    // The gap lies on the free axis, so these are x positions normally and y positions when
    // transposed. With a centre of 300 and a gap of 20 on a plot from 50 to 550, the line runs 50
    // to 280 and 320 to 550.
    const double gap_lo = ctx.x_center - ctx.center_gap;
    const double gap_hi = ctx.x_center + ctx.center_gap;
    constexpr double BREAK = std::numeric_limits<double>::quiet_NaN();
    // Along the line: plot edge, (gap, break, gap,) plot edge; a NaN breaks the stroke.
    if (!ctx.transposed) {
        // A NaN position fails this comparison too, so a degenerate map draws no line.
        if (!(ctx.plot_top <= p && p <= ctx.plot_bottom)) return;
        if (!gap) {
            const std::array<double, 2> xs{ctx.plot_left, ctx.plot_right}, ys{p, p};
            stroke_series(painter, _pen, xs, ys);
        } else {
            const std::array<double, 5> xs{ctx.plot_left, gap_lo, BREAK, gap_hi, ctx.plot_right};
            const std::array<double, 5> ys{p, p, BREAK, p, p};
            stroke_series(painter, _pen, xs, ys);
        }
        return;
    }
    if (!(ctx.plot_left <= p && p <= ctx.plot_right)) return;
    if (!gap) {
        const std::array<double, 2> xs{p, p}, ys{ctx.plot_top, ctx.plot_bottom};
        stroke_series(painter, _pen, xs, ys);
    } else {
        const std::array<double, 5> xs{p, p, BREAK, p, p};
        const std::array<double, 5> ys{ctx.plot_top, gap_lo, BREAK, gap_hi, ctx.plot_bottom};
        stroke_series(painter, _pen, xs, ys);
    }
}

// --- curves -------------------------------------------------------------------------------------

void CurveOverlay::set_data(Column x_vals, Column y_vals) {
    _x_vals = std::move(x_vals);
    _y_vals = std::move(y_vals);
}

bool CurveOverlay::wants() const { return _visible && _x_vals && _y_vals && !_x_vals->empty(); }

const CurveOverlay::Geometry* CurveOverlay::_geometry(const OverlayContext& ctx) {
    if (!_x_vals || !_y_vals || _x_vals->empty()) return nullptr;
    // Columns are compared by pointer, not by content, which is enough because they are immutable.
    // An equal but newly allocated column causes a rebuild.
    if (_cache && _cache->x_vals == _x_vals && _cache->y_vals == _y_vals && _cache->view_key == ctx.view_key)
        return &*_cache;
    ++_builds;
    Geometry g{_x_vals, _y_vals, ctx.view_key, ctx.y_of.map(*_y_vals), ctx.x_of.map(*_x_vals)};
    // The stroke reduces along its first axis, which must ascend: prices mapped to a y that grows
    // downward come reversed.
    const std::size_t n = std::min(g.along.size(), g.across.size());
    // Both arrays are cut to the shorter length before any reversal; reversing unequal lengths
    // first would pair prices with the wrong values.
    g.along.resize(n);
    g.across.resize(n);
    // Only the two ends are compared, which relies on the input being ordered by price. Prices
    // 100, 105, 110 mapped to y 300, 200, 100 are reversed to 100, 200, 300, and their values with
    // them.
    if (n > 1 && g.along.front() > g.along.back()) {
        std::reverse(g.along.begin(), g.along.end());
        std::reverse(g.across.begin(), g.across.end());
    }
    _cache = std::move(g);
    // The pointer refers to the cache entry and holds until the next rebuild.
    return &*_cache;
}

void CurveOverlay::paint(QPainter& painter, const OverlayContext& ctx) {
    const Geometry* g = _geometry(ctx);
    if (!g) return;
    painter.setPen(_pen);
    painter.setBrush(Qt::NoBrush);
    if (ctx.transposed) {
        stroke_series(painter, _pen, g->along, g->across);
        return;
    }
    // The price axis is vertical: stroke in swapped axes (a reflection keeps pen widths), so the
    // stroke's per-column reduction runs along the curve's own axis.
    const QTransform before = painter.worldTransform();
    // The matrix swaps the coordinates, so the point (along 200, across 60) lands at x 60, y 200.
    // It stands on the left of the product so that the swap applies first and the painter's
    // existing transform after it.
    painter.setWorldTransform(QTransform(0.0, 1.0, 1.0, 0.0, 0.0, 0.0) * before);
    stroke_series(painter, _pen, g->along, g->across);
    // Without this, layers painted afterwards would be drawn with x and y exchanged.
    painter.setWorldTransform(before);
}

}  // namespace pelko
