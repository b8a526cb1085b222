/*
 * Draws a vertical dotted line by copying part of a ready-made one-pixel-wide image. rebuild must
 * run before paint, which draws nothing without the image.
 */
#include "gui/charts/dotted_column.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "gui/charts/painter_state.h"

namespace pelko {

void DottedColumn::rebuild(const QColor& color) {
    _column = QImage(1, MAX_PX, QImage::Format_ARGB32_Premultiplied);
    _column.fill(Qt::transparent);
    const QRgb ink = color.rgba();
    const QRgb premultiplied = qPremultiply(ink);
    for (int y = 0; y < MAX_PX; y += 3) _column.setPixel(0, y, premultiplied);
    _fallback = QPen(color, 1, Qt::DotLine);
}

void DottedColumn::paint(QPainter& painter, double x, double y0, double y1) const {
    if (!std::isfinite(x) || !std::isfinite(y0) || !std::isfinite(y1) || _column.isNull()) return;
    const QTransform t = painter.deviceTransform();
    // An upright image cannot follow a rotated or sheared painter, so a dotted pen draws the line
    // instead.
    if (t.type() > QTransform::TxScale) {
        painter.setPen(_fallback);
        painter.drawLine(QLineF(x, y0, x, y1));
        return;
    }
    const QPointF a = t.map(QPointF(x, std::min(y0, y1)));
    const QPointF b = t.map(QPointF(x, std::max(y0, y1)));
    // Both end rows count, so 10 to 20 takes 11 rows, limited to the rows the image has.
    const int h = std::min(MAX_PX, static_cast<int>(std::lround(b.y() - a.y())) + 1);
    if (h <= 0) return;
    PainterState state(painter);
    painter.resetTransform();
    painter.drawImage(QPointF(std::floor(a.x()), std::round(a.y())), _column, QRectF(0, 0, 1, h));
}

}  // namespace pelko
