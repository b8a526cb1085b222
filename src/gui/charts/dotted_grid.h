#pragma once
// Dotted 1 px grid lines (and solid axis lines) drawn as one image blit each. Qt's raster engine strokes a dotted line
// dot by dot, and a long vertical line scanline by scanline, and hands every batch of a hundred
// spans to its thread pool; a bar chart's handful of grid lines cost it 8 ms a frame that way.
// The blit writes the same pixels (one device pixel on, two off, as a 1 px DotLine pen) straight
// into the target; at a device pixel ratio above 1 a dotted line stays one device pixel, a hairline.
//
// Built in a chart's paint cache; drawn on the GUI thread inside a paint.

#include <QColor>
#include <QImage>
#include <QPen>
#include <QPointF>

class QPainter;

namespace pelko {

class DottedGrid final {
public:
    static constexpr int MAX_PX = 8192;  // device pixels; a longer line is cut

    // `dotted` false: a solid line, `width` px wide (a rounded number of device pixels, at least 1).
    void rebuild(const QColor& color, bool dotted = true, double width = 1.0);
    // From (x, y0) to (x, y1), and from (x0, y) to (x1, y), in the painter's coordinates, both
    // ends included. Under a rotation or shear they fall back to stroking with the same pen.
    void vline(QPainter& painter, double x, double y0, double y1) const;
    void hline(QPainter& painter, double y, double x0, double x1) const;

private:
    void _blit(QPainter& painter, QPointF from, QPointF to, bool vertical) const;

    QImage _column;  // 1 x MAX_PX
    QImage _row;     // MAX_PX x 1
    QPen _fallback;
    double _width = 1.0;
    bool _dotted = true;
};

}  // namespace pelko
