/*
 * Prepares one long column and one long row of ink pixels, then draws each grid line by copying a
 * stretch of one of them. The rebuild step must run first, since drawing without its images does
 * nothing. Vertical and horizontal lines share one routine, which maps the end points to device
 * pixels and picks the matching strip.
 */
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
    // A NaN or infinite width becomes 1, and anything thinner is raised to 1.
    _width = std::isfinite(width) ? std::max(width, 1.0) : 1.0;
    _dotted = dotted;
    _column = QImage(1, MAX_PX, QImage::Format_ARGB32_Premultiplied);
    _row = QImage(MAX_PX, 1, QImage::Format_ARGB32_Premultiplied);
    _column.fill(Qt::transparent);
    _row.fill(Qt::transparent);
    const QRgb ink = qPremultiply(color.rgba());
    // Dotted strips get ink at 0, 3, 6 and so on; the pixels between stay transparent, so the
    // background shows through.
    for (int i = 0; i < MAX_PX; i += dotted ? 3 : 1) {
        _column.setPixel(0, i, ink);
        _row.setPixel(i, 0, ink);
    }
    _fallback = QPen(color, _width, dotted ? Qt::DotLine : Qt::SolidLine);
}

void DottedGrid::vline(QPainter& painter, double x, double y0, double y1) const {
    // Ordering the ends makes the caller's argument order irrelevant.
    _blit(painter, QPointF(x, std::min(y0, y1)), QPointF(x, std::max(y0, y1)), true);
}

void DottedGrid::hline(QPainter& painter, double y, double x0, double x1) const {
    _blit(painter, QPointF(std::min(x0, x1), y), QPointF(std::max(x0, x1), y), false);
}

void DottedGrid::_blit(QPainter& painter, QPointF from, QPointF to, bool vertical) const {
    const QImage& line = vertical ? _column : _row;
    if (!finite(from.x(), from.y(), to.x()) || !std::isfinite(to.y()) || line.isNull()) return;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale) {
        painter.setPen(_fallback);
        painter.drawLine(QLineF(from, to));
        return;
    }
    const QPointF a = t.map(from);
    const QPointF b = t.map(to);
    // Along the line: its length in device pixels, both ends included; across it: a dotted line
    // is one device pixel, a solid one its width, centred on the line.
    const double along_a = vertical ? a.y() : a.x();
    const double along_b = vertical ? b.y() : b.x();
    // The +1 counts both end pixels: 10 to 20 gives 11.
    const int length = std::min(MAX_PX, static_cast<int>(std::lround(along_b - along_a)) + 1);
    if (length <= 0) return;
    const double scale = vertical ? t.m11() : t.m22();
    // A solid width of 2 at scale 1.5 gives 3 strips side by side.
    const int n = _dotted ? 1 : std::max(1, static_cast<int>(std::lround(_width * scale)));
    // With n = 3 and a centre of 10.0 this gives 9, covering pixels 9 to 11.
    const double first = std::floor((vertical ? a.x() : a.y()) - (n - 1) / 2.0);
    const double start = std::round(along_a);
    const QRectF source = vertical ? QRectF(0, 0, 1, length) : QRectF(0, 0, length, 1);
    PainterState state(painter);
    // The points are already mapped, so the painter's transform must not apply again.
    painter.resetTransform();
    for (int i = 0; i < n; ++i) {
        const QPointF at = vertical ? QPointF(first + i, start) : QPointF(start, first + i);
        painter.drawImage(at, line, source);
    }
}

}  // namespace pelko
