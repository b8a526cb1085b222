// Series stroke renderers with the per-column reduction of dense series.
#include "gui/charts/series_stroke.h"

#include <algorithm>
#include <cmath>

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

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
        const double column = std::trunc(xs[i]);
        double y_min = ys[i], y_max = ys[i];
        std::size_t end = i;
        std::size_t j = i + 1;
        bool broken = false;
        for (; j < n; ++j) {
            if (!finite_point(xs[j], ys[j])) {
                broken = true;
                break;
            }
            if (std::trunc(xs[j]) != column) break;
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

ColumnSeries build_column_series(std::span<const double> xs, std::span<const double> ys, bool force_path) {
    ColumnSeries out;
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return out;
    // The density counts finite points over the finite extent.
    std::size_t finite_n = 0;
    double first_x = 0.0, last_x = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite_point(xs[i], ys[i])) continue;
        if (finite_n == 0) first_x = xs[i];
        last_x = xs[i];
        ++finite_n;
    }
    out.broken = finite_n != n;
    if (finite_n == 0) return out;
    const double x_span = std::max(last_x - first_x, 1.0);
    const bool sparse = static_cast<double>(finite_n) / x_span <= DENSE_POINTS_PER_COLUMN;
    if (sparse || force_path) {
        if (finite_n <= PATH_MAX_POINTS || force_path)
            out.path = path_of(xs.first(n), ys.first(n));
        else
            out.batch = consecutive_segments(xs, ys, n);
        return out;
    }
    out.batch = reduce_columns(xs, ys, n);
    return out;
}

void stroke_series(QPainter& painter, const QPen& pen, std::span<const double> xs, std::span<const double> ys) {
    const bool solid = pen.style() == Qt::SolidLine;
    const ColumnSeries series = build_column_series(xs, ys, !solid);
    if (!series.batch.isEmpty()) {
        const QPaintDevice* device = painter.device();
        const double dpr = device ? device->devicePixelRatioF() : 1.0;
        if (pen.widthF() * dpr <= 1.0 && !series.broken)
            painter.drawPolyline(series.batch);
        else
            painter.drawLines(series.batch.constData(), static_cast<int>(series.batch.size() / 2));
    }
    if (!series.path.isEmpty()) painter.drawPath(series.path);
}

}  // namespace pelko
