// Intraday paths, level segments and scatter points of the overlay layers.
#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>

#include "gui/charts/chart_overlays.h"
#include "gui/charts/painter_state.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/text_marks.h"

namespace pelko {

// --- intraday paths -----------------------------------------------------------------------------

namespace {

// Draws three overlays on a chart: a polyline with an optional haloed end dot and label,
// horizontal level segments cut to the plot, and round points. The setters store the data, and
// each paint maps it to pixels through the context's x_of and y_of. The path's line and its
// reported pixel span both start from _free_axis, so they agree. The paints dereference their
// stored data directly, so it must be set before they run.
double dot_radius(const OverlayContext& ctx) { return std::max(3.0, ctx.line_thickness * 2.0); }

}  // namespace

void PathOverlay::set_data(Column x_vals, Column y_vals, std::optional<Endpoint> endpoint) {
    _x = std::move(x_vals);
    _y = std::move(y_vals);
    _endpoint = endpoint;
}

void PathOverlay::set_label(std::optional<QString> text, std::optional<QColor> color, std::optional<QFont> font) {
    _label = std::move(text);
    _label_color = std::move(color);
    _label_font = std::move(font);
}

// A line needs two samples. paint() dereferences both columns, so it may only run while this
// holds.
bool PathOverlay::wants() const { return _visible && _x && _y && _x->size() >= 2; }

PathOverlay::FreeAxis PathOverlay::_free_axis(const OverlayContext& ctx) const {
    FreeAxis fa;
    fa.halo_r = dot_radius(ctx) * 2.5;
    if (_normalize) {
        fa.x_min = ctx.value_min;
        fa.x_span = ctx.value_max - fa.x_min;
        // With values 0 to 100 on 500 px and a line thickness of 2, the dot radius is 4, the halo
        // 10 px, one pixel is 0.2 units and the inset span is 98. The floor of 1 keeps a plot
        // without width from dividing by zero.
        const double data_per_px = fa.x_span / std::max(1.0, ctx.plot_w);
        // The range shortened by the halo's radius, so the halo ends inside the far end.
        fa.inset_span = fa.x_span - fa.halo_r * data_per_px;
    } else if (_x && !_x->empty()) {
        fa.x_min = _x->front();
        fa.x_span = _x->back() - fa.x_min;
        fa.inset_span = fa.x_span;
    }
    return fa;
}

std::pair<double, double> PathOverlay::pixel_span(const OverlayContext& ctx) const {
    const FreeAxis fa = _free_axis(ctx);
    return {ctx.x_of(fa.x_min), ctx.x_of(fa.x_min + fa.inset_span)};
}

void PathOverlay::paint(QPainter& painter, const OverlayContext& ctx) {
    const double dot_r = dot_radius(ctx);
    const FreeAxis fa = _free_axis(ctx);
    painter.setPen(_pen);
    painter.setBrush(Qt::NoBrush);
    const auto position = [&fa](double x) {
        // Places x at the same fraction of the inset span: with a span of 100 inset to 98, 50 goes
        // to 49 and 100 to 98. Outside normalized mode both spans are equal and x keeps its place.
        // A zero span puts every sample at x_min.
        const double t = fa.x_span != 0.0 ? (x - fa.x_min) / fa.x_span : 0.0;
        return fa.x_min + t * fa.inset_span;
    };
    // One pass per axis into the kept buffers.
    const std::vector<double>& x = *_x;
    const std::vector<double>& y = *_y;
    _px.resize(x.size());
    _py.resize(y.size());
    for (std::size_t i = 0; i < x.size(); ++i) _px[i] = ctx.x_of(position(x[i]));
    for (std::size_t i = 0; i < y.size(); ++i) _py[i] = ctx.y_of(y[i]);
    stroke_series(painter, _pen, _px, _py);
    if (!_endpoint) return;

    double ex = ctx.x_of(position(_endpoint->x));
    const double ey = ctx.y_of(_endpoint->price);
    // The normalized axis has already made room for the halo; here the dot is pulled left instead,
    // to 590 at most for a plot ending at 600 and a halo of 10. With ex as the first argument,
    // std::min passes a NaN through to the test below.
    if (!_normalize) ex = std::min(ex, ctx.plot_right - fa.halo_r);
    // The line breaks at a missing value by itself; a dot there would be an ellipse at NaN.
    if (!std::isfinite(ex) || !std::isfinite(ey)) return;
    const QColor color = _pen.color();
    QColor halo = color;
    halo.setAlpha(HALO_ALPHA);
    const QPointF centre(ex, ey);
    // The translucent halo goes first so that the solid dot lies on top of it.
    painter.setPen(ctx.no_pen);
    painter.setBrush(QBrush(halo));
    painter.drawEllipse(centre, fa.halo_r, fa.halo_r);
    painter.setBrush(QBrush(color));
    painter.drawEllipse(centre, dot_r, dot_r);
    if (!_label || _label->isEmpty()) return;

    const PainterState saved(painter);
    if (_label_font) painter.setFont(*_label_font);
    const QFontMetricsF fm(painter.font(), painter.device());
    const double tw = fm.horizontalAdvance(*_label);
    // Centres the text on the dot: with ascent 10 and descent 2 the baseline sits 4 px below ey,
    // and the text reaches 6 px either way.
    const double baseline_off = (fm.ascent() - fm.descent()) / 2.0;
    painter.setPen(QPen(_label_color.value_or(color)));
    draw_text(painter, QPointF(ex - fa.halo_r - LABEL_GAP_PX - tw, ey + baseline_off), *_label, TextKind::Tag);
}

// --- level segments -----------------------------------------------------------------------------

void SegmentOverlay::paint(QPainter& painter, const OverlayContext& ctx) {
    std::vector<QLineF> lines;
    for (const LevelSegment& seg : *_segments) {
        if (!seg.value) continue;
        // A NaN level fails the range test below, so it is skipped too.
        const double y = ctx.y_of(*seg.value);
        // A level outside the view is not clamped to the edge.
        if (!(ctx.plot_top <= y && y <= ctx.plot_bottom)) continue;
        double x0 = ctx.x_of(seg.t_start);
        double x1 = ctx.x_of(seg.t_end);
        if (!std::isfinite(x0) || !std::isfinite(x1)) continue;
        if (x1 < ctx.plot_left || x0 > ctx.plot_right) continue;
        x0 = std::max(x0, ctx.plot_left);
        x1 = std::min(x1, ctx.plot_right);
        if (x1 <= x0) {
            // No length, reversed in time, or only touching an edge: one pixel long.
            x1 = std::min(x0 + 1.0, ctx.plot_right);
            // Counted back from x1 so a mark at the right edge still has its pixel: with the edge
            // at 500 and x0 at 500, it runs from 499 to 500.
            x0 = x1 - 1.0;
        }
        lines.emplace_back(x0, y, x1, y);
    }
    if (lines.empty()) return;
    painter.setPen(_pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// --- scatter points -----------------------------------------------------------------------------

PointsOverlay::PointsOverlay(int z_index, double radius)
    : ChartOverlay(z_index), _radius(std::max(MIN_RADIUS, radius)) {
    _rebuild_pen();
}

void PointsOverlay::set_data(Column x_vals, Column y_vals) {
    _x = std::move(x_vals);
    _y = std::move(y_vals);
}

void PointsOverlay::set_color(const QColor& color) {
    _color = color;
    _rebuild_pen();
}

void PointsOverlay::set_radius(double radius) {
    _radius = std::max(MIN_RADIUS, radius);
    _rebuild_pen();
}

void PointsOverlay::_rebuild_pen() {
    // drawPoints draws each point as the pen's cap, so a round cap of twice the radius gives a
    // disc. Colour and radius live in the pen, hence the rebuild after either changes.
    _pen = QPen(_color, 2.0 * _radius, Qt::SolidLine, Qt::RoundCap);
}

void PointsOverlay::paint(QPainter& painter, const OverlayContext& ctx) {
    QPolygonF points;
    // With columns of unequal length the surplus values are ignored.
    const std::size_t n = std::min(_x->size(), _y->size());
    for (std::size_t i = 0; i < n; ++i) {
        // NaN fails both range tests: an absent sample is skipped.
        const double y = ctx.y_of((*_y)[i]);
        if (!(ctx.plot_top <= y && y <= ctx.plot_bottom)) continue;
        const double x = ctx.x_of((*_x)[i]);
        if (!(ctx.plot_left <= x && x <= ctx.plot_right)) continue;
        points.append(QPointF(x, y));
    }
    if (points.isEmpty()) return;
    painter.setPen(_pen);
    painter.drawPoints(points);
}

}  // namespace pelko
