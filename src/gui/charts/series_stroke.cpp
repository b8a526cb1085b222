// Series stroke renderers with the per-column reduction of dense series.
#include "gui/charts/series_stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include "gui/charts/painter_state.h"

namespace pelko {

namespace {

constexpr double DENSE_POINTS_PER_COLUMN = 1.5;
constexpr std::size_t PATH_MAX_POINTS = 300;
constexpr double MIN_VERTICAL_PX = 0.5;

bool finite_point(double x, double y) { return std::isfinite(x) && std::isfinite(y); }


// The dense reduction: per pixel column a vertical over the column's y extremes (when taller than
// half a pixel) at the column's last x, then a connector to the next column's first point.
QPolygonF reduce_columns(std::span<const double> xs, std::span<const double> ys, std::size_t n) {
    QPolygonF out;
    out.reserve(static_cast<qsizetype>(std::min<std::size_t>(n * 2, 8192)));
    auto seg = [&out](double ax, double ay, double bx, double by) {
        out.append(QPointF(ax, ay));
        out.append(QPointF(bx, by));
    };
    std::size_t i = 0;
    // Skip to the first finite point.
    while (i < n && !finite_point(xs[i], ys[i])) ++i;
    while (i < n) {
        const double column = pixel_column(xs[i]);
        double y_min = ys[i], y_max = ys[i];
        std::size_t end = i;
        std::size_t j = i + 1;
        bool broken = false;
        for (; j < n; ++j) {
            if (!finite_point(xs[j], ys[j])) {
                broken = true;
                break;
            }
            if (pixel_column(xs[j]) != column) break;
            y_min = std::min(y_min, ys[j]);
            y_max = std::max(y_max, ys[j]);
            end = j;
        }
        if (y_max - y_min > MIN_VERTICAL_PX) seg(xs[end], y_min, xs[end], y_max);
        if (broken) {
            // No connector across a non-finite point; the next run starts at the next finite one.
            while (j < n && !finite_point(xs[j], ys[j])) ++j;
        } else if (j < n) {
            seg(xs[end], ys[end], xs[j], ys[j]);
        }
        i = j;
    }
    return out;
}

QPolygonF consecutive_segments(std::span<const double> xs, std::span<const double> ys, std::size_t n) {
    QPolygonF out;
    out.reserve(static_cast<qsizetype>(2 * (n - 1)));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!finite_point(xs[i], ys[i]) || !finite_point(xs[i + 1], ys[i + 1])) continue;
        out.append(QPointF(xs[i], ys[i]));
        out.append(QPointF(xs[i + 1], ys[i + 1]));
    }
    return out;
}

}  // namespace

double pixel_column(double x) {
    // Without SSE4.1 std::trunc is a long branchy sequence, and this runs once per point of a day.
    return std::fabs(x) < 0x1p52 ? static_cast<double>(static_cast<std::int64_t>(x)) : x;
}

QPolygonF polygon_of(std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    QPolygonF poly(static_cast<qsizetype>(n));
    QPointF* p = poly.data();
    for (std::size_t i = 0; i < n; ++i) p[i] = QPointF(xs[i], ys[i]);
    return poly;
}

QPolygonF segments_of(std::span<const double> x0, std::span<const double> y0, std::span<const double> x1,
                      std::span<const double> y1) {
    const std::size_t n = std::min({x0.size(), y0.size(), x1.size(), y1.size()});
    QPolygonF poly(static_cast<qsizetype>(2 * n));
    QPointF* p = poly.data();
    for (std::size_t i = 0; i < n; ++i) {
        p[2 * i] = QPointF(x0[i], y0[i]);
        p[2 * i + 1] = QPointF(x1[i], y1[i]);
    }
    return poly;
}

QPainterPath path_of(std::span<const double> xs, std::span<const double> ys) {
    QPainterPath path;
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return path;
    const bool all_finite = std::all_of(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n), [](double v) {
        return std::isfinite(v);
    }) && std::all_of(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(n), [](double v) { return std::isfinite(v); });
    if (all_finite) {
        path.addPolygon(polygon_of(xs.first(n), ys.first(n)));
        return path;
    }
    bool open = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite_point(xs[i], ys[i])) {
            open = false;
            continue;
        }
        if (open)
            path.lineTo(xs[i], ys[i]);
        else
            path.moveTo(xs[i], ys[i]);
        open = true;
    }
    return path;
}

bool dense_series(const SeriesCounts& c) {
    const double x_span = std::max(c.last_x - c.first_x, 1.0);
    return static_cast<double>(c.finite) / x_span > DENSE_POINTS_PER_COLUMN;
}

ColumnSeries build_column_series(std::span<const double> xs, std::span<const double> ys, bool force_path,
                                 const SeriesCounts* whole) {
    ColumnSeries out;
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return out;
    // The density counts finite points over the finite extent.
    SeriesCounts counts{.n = n};
    if (whole) {
        counts = *whole;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (!finite_point(xs[i], ys[i])) continue;
            if (counts.finite == 0) counts.first_x = xs[i];
            counts.last_x = xs[i];
            ++counts.finite;
        }
    }
    out.broken = counts.finite != counts.n;
    if (counts.finite == 0) return out;
    const bool sparse = !dense_series(counts);
    if (sparse || force_path) {
        if (counts.finite <= PATH_MAX_POINTS || force_path)
            out.path = path_of(xs.first(n), ys.first(n));
        else
            out.batch = consecutive_segments(xs, ys, n);
        return out;
    }
    out.batch = reduce_columns(xs, ys, n);
    out.reduced = true;
    return out;
}

QPolygonF dash_segments(const QPolygonF& batch, const QPen& pen, double dpr) {
    if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen) return batch;
    const QList<qreal> pattern = pen.dashPattern();
    if (pattern.size() < 2) return batch;
    // Pattern lengths in logical pixels: the pen's width (a cosmetic pen's in device pixels).
    const double width = pen.widthF() > 0.0 ? pen.widthF() : 1.0;
    const double unit = pen.isCosmetic() ? width / std::max(dpr, 1e-9) : width;
    // A square cap lengthens every dash by half the width at both ends; the pieces themselves are
    // drawn with flat caps so that a dash running over a joint does not grow there.
    const double ext = pen.capStyle() == Qt::SquareCap ? unit / 2.0 : 0.0;
    std::vector<double> lengths;
    lengths.reserve(static_cast<std::size_t>(pattern.size()));
    double period = 0.0;
    for (qsizetype i = 0; i + 1 < pattern.size(); i += 2) {
        const double on = pattern[i] * unit + 2.0 * ext;
        const double off = pattern[i + 1] * unit - 2.0 * ext;
        if (!(on > 0.0) || !(off > 0.0)) return batch;  // the caps close every gap: a solid line
        lengths.push_back(on);
        lengths.push_back(off);
        period += on + off;
    }
    if (!(period > 0.0) || !std::isfinite(period)) return batch;

    // Where the pattern stands at the first point: the pen's offset, shifted by the cap.
    double phase = std::fmod(pen.dashOffset() * unit + ext, period);
    if (phase < 0.0) phase += period;
    std::size_t index = 0;
    while (phase >= lengths[index]) {
        phase -= lengths[index];
        index = (index + 1) % lengths.size();
    }
    double left = lengths[index] - phase;  // of the current pattern element

    QPolygonF out;
    out.reserve(2 * batch.size());
    const auto advance = [&] {
        index = (index + 1) % lengths.size();
        left = lengths[index];
    };
    // Cuts one straight piece of the path, carrying the phase on.
    const auto walk = [&](const QPointF a, const QPointF b) {
        const QPointF d = b - a;
        // No over- or underflow to guard against at pixel scale: the plain root is enough.
        const double len = std::sqrt(d.x() * d.x() + d.y() * d.y());
        if (!(len > 0.0) || !std::isfinite(len)) return;
        double t = 0.0;
        for (;;) {
            const double rest = len - t;
            const bool on = index % 2 == 0;
            if (left >= rest) {
                if (on) {
                    out.append(a + d * (t / len));
                    out.append(b);
                }
                left -= rest;
                if (left <= 0.0) advance();
                return;
            }
            if (on) {
                out.append(a + d * (t / len));
                out.append(a + d * ((t + left) / len));
            }
            t += left;
            advance();
        }
    };
    for (qsizetype k = 0; k + 1 < batch.size(); k += 2) {
        // The path runs through the batch's points in order, as its polyline would: a pair joins
        // the one before when both ends meet in one pixel column (the reduction's steps inside a
        // column); otherwise the series is broken there and only the phase runs on.
        // A step straight back along a column's vertical (to the column's last point) retraces
        // ink already drawn and is left out, so the pattern reads on along the visible line.
        if (k > 0) {
            const QPointF end = batch[k - 1];
            const QPointF start = batch[k];
            const bool retrace = k >= 2 && end.x() == start.x() && batch[k - 2].x() == end.x();
            if (!retrace && pixel_column(end.x()) == pixel_column(start.x())) walk(end, start);
        }
        walk(batch[k], batch[k + 1]);
    }
    return out;
}

namespace {

bool translucent(const QPen& pen) { return pen.brush().style() == Qt::SolidPattern && pen.color().alpha() < 255; }

// Separate segments in `pen`. Pieces of a translucent pen overlap at their shared ends, where
// their alphas would add up: they are drawn opaque into a layer that is composited at the alpha.
// A prepared stroke passes its `kept` layer, which is reused while its key holds.
void draw_pieces(QPainter& painter, const QPen& pen, const QPolygonF& pieces, double dpr,
                 std::optional<PreparedStroke::Layer>* kept = nullptr) {
    const int count = static_cast<int>(pieces.size() / 2);
    if (count == 0) return;
    const QPen caller_pen = painter.pen();
    if (!translucent(pen) || count == 1) {
        const WholeDeviceClip clip(painter);
        painter.setPen(pen);
        painter.drawLines(pieces.constData(), count);
        painter.setPen(caller_pen);
        return;
    }
    if (pen.color().alpha() == 0) return;
    const double reach = std::max(pen.widthF(), 1.0) + 2.0;
    QRectF area = painter.worldTransform().mapRect(pieces.boundingRect().adjusted(-reach, -reach, reach, reach));
    if (painter.hasClipping()) area = area.intersected(painter.worldTransform().mapRect(painter.clipBoundingRect()));
    const QRect px = QRectF(area.left() * dpr, area.top() * dpr, area.width() * dpr, area.height() * dpr).toAlignedRect();
    if (px.isEmpty()) return;
    constexpr qint64 LAYER_MAX_PIXELS = 32'000'000;
    if (static_cast<qint64>(px.width()) * px.height() > LAYER_MAX_PIXELS) {
        // Nothing sensible is that large; draw it directly rather than allocate.
        painter.setPen(pen);
        painter.drawLines(pieces.constData(), count);
        painter.setPen(caller_pen);
        return;
    }
    const QPointF origin(px.left() / dpr, px.top() / dpr);
    const auto composite = [&](const QImage& layer) {
        painter.save();
        painter.resetTransform();
        painter.setOpacity(painter.opacity() * pen.color().alphaF());
        painter.drawImage(origin, layer);
        painter.restore();
    };
    if (kept && *kept && (*kept)->px == px && (*kept)->world == painter.worldTransform() &&
        (*kept)->hints == painter.renderHints()) {
        composite((*kept)->image);
        return;
    }
    QImage layer(px.size(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setWorldTransform(painter.worldTransform() * QTransform::fromTranslate(-origin.x(), -origin.y()));
        QPen opaque = pen;
        QColor color = pen.color();
        color.setAlpha(255);
        opaque.setColor(color);
        lp.setPen(opaque);
        lp.setBrush(Qt::NoBrush);
        const WholeDeviceClip clip(lp);
        lp.drawLines(pieces.constData(), count);
    }
    composite(layer);
    if (kept) *kept = PreparedStroke::Layer{std::move(layer), px, painter.worldTransform(), painter.renderHints()};
}

QPen with_cap(QPen pen, Qt::PenCapStyle cap) {
    pen.setCapStyle(cap);
    return pen;
}

}  // namespace

PreparedStroke prepare_stroke(const QPen& pen, std::span<const double> xs, std::span<const double> ys,
                              double dpr, const SeriesCounts* whole) {
    PreparedStroke out;
    out.dpr = dpr;
    out.pen = pen;
    if (pen.style() == Qt::NoPen) return out;
    ColumnSeries series = build_column_series(xs, ys, false, whole);
    if (series.batch.isEmpty() && series.path.isEmpty()) return out;
    const bool solid = pen.style() == Qt::SolidLine;
    const bool thin = pen.widthF() * dpr <= 1.0;

    if (solid && thin) {
        // One primitive, no overlapping pieces: a polyline through the batch, or the joined path.
        if (!series.path.isEmpty()) {
            out.kind = PreparedStroke::Kind::path;
            out.path = std::move(series.path);
        } else {
            out.kind = series.broken ? PreparedStroke::Kind::pieces : PreparedStroke::Kind::polyline;
            out.points = std::move(series.batch);
        }
        return out;
    }
    const std::size_t n = std::min(xs.size(), ys.size());
    QPolygonF segments = series.path.isEmpty() ? std::move(series.batch) : consecutive_segments(xs, ys, n);
    out.kind = PreparedStroke::Kind::pieces;
    if (!solid) {
        // The dashes are cut here; each piece is a solid stroke.
        out.pen = with_cap(pen, pen.capStyle() == Qt::RoundCap ? Qt::RoundCap : Qt::FlatCap);
        out.pen.setStyle(Qt::SolidLine);
        out.points = dash_segments(segments, pen, dpr);
        return out;
    }
    // Wide and solid: a sparse curve's segments meet flat; a dense batch keeps the pen's caps.
    if (!series.reduced) out.pen = with_cap(pen, Qt::FlatCap);
    out.points = std::move(segments);
    return out;
}

void draw_prepared(QPainter& painter, const PreparedStroke& stroke) {
    switch (stroke.kind) {
        case PreparedStroke::Kind::none:
            return;
        case PreparedStroke::Kind::path: {
            const WholeDeviceClip clip(painter);
            painter.drawPath(stroke.path);
            return;
        }
        case PreparedStroke::Kind::polyline: {
            const WholeDeviceClip clip(painter);
            painter.drawPolyline(stroke.points);
            return;
        }
        case PreparedStroke::Kind::pieces:
            draw_pieces(painter, stroke.pen, stroke.points, stroke.dpr, &stroke.layer);
            return;
    }
}

void stroke_series(QPainter& painter, const QPen& pen, std::span<const double> xs, std::span<const double> ys) {
    if (pen.style() == Qt::NoPen) return;
    const QPaintDevice* device = painter.device();
    const double dpr = device ? device->devicePixelRatioF() : 1.0;
    draw_prepared(painter, prepare_stroke(pen, xs, ys, dpr));
}

}  // namespace pelko
