#include "gui/charts/dotted_grid.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "gui/charts/painter_state.h"

namespace pelko {

namespace {

bool finite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

}  // namespace

void DottedGrid::rebuild(const QColor& color, bool dotted, double width) {
    _width = std::isfinite(width) ? std::max(width, 1.0) : 1.0;
    _dotted = dotted;
    _column = QImage(1, MAX_PX, QImage::Format_ARGB32_Premultiplied);
    _row = QImage(MAX_PX, 1, QImage::Format_ARGB32_Premultiplied);
    _column.fill(Qt::transparent);
    _row.fill(Qt::transparent);
    const QRgb ink = qPremultiply(color.rgba());
    for (int i = 0; i < MAX_PX; i += dotted ? 3 : 1) {
        _column.setPixel(0, i, ink);
        _row.setPixel(i, 0, ink);
    }
    _fallback = QPen(color, _width, dotted ? Qt::DotLine : Qt::SolidLine);
}

void DottedGrid::vline(QPainter& painter, double x, double y0, double y1) const {
    if (!finite(x, y0, y1) || _column.isNull()) return;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale) {
        painter.setPen(_fallback);
        painter.drawLine(QLineF(x, y0, x, y1));
        return;
    }
    const QPointF a = t.map(QPointF(x, std::min(y0, y1)));
    const QPointF b = t.map(QPointF(x, std::max(y0, y1)));
    const int h = std::min(MAX_PX, static_cast<int>(std::lround(b.y() - a.y())) + 1);
    if (h <= 0) return;
    // A wider line is that many device columns, centred on x.
    const int n = _dotted ? 1 : std::max(1, static_cast<int>(std::lround(_width * t.m11())));
    const double left = std::floor(a.x() - (n - 1) / 2.0);
    PainterState state(painter);
    painter.resetTransform();
    for (int i = 0; i < n; ++i)
        painter.drawImage(QPointF(left + i, std::round(a.y())), _column, QRectF(0, 0, 1, h));
}

void DottedGrid::hline(QPainter& painter, double y, double x0, double x1) const {
    if (!finite(y, x0, x1) || _row.isNull()) return;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale) {
        painter.setPen(_fallback);
        painter.drawLine(QLineF(x0, y, x1, y));
        return;
    }
    const QPointF a = t.map(QPointF(std::min(x0, x1), y));
    const QPointF b = t.map(QPointF(std::max(x0, x1), y));
    const int w = std::min(MAX_PX, static_cast<int>(std::lround(b.x() - a.x())) + 1);
    if (w <= 0) return;
    const int n = _dotted ? 1 : std::max(1, static_cast<int>(std::lround(_width * t.m22())));
    const double top = std::floor(a.y() - (n - 1) / 2.0);
    PainterState state(painter);
    painter.resetTransform();
    for (int i = 0; i < n; ++i)
        painter.drawImage(QPointF(std::round(a.x()), top + i), _row, QRectF(0, 0, w, 1));
}

}  // namespace pelko
