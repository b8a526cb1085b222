#pragma once
// A dotted 1 px vertical grid line drawn as one image blit. Qt's raster engine strokes a long
// vertical line scanline by scanline and hands every batch of a hundred spans to its thread pool;
// a bar chart's handful of value-axis lines cost it 8 ms a frame that way. The blit writes the
// same pixels (one device pixel on, two off, as a 1 px DotLine pen) straight into the target.
//
// Built in a chart's paint cache; drawn on the GUI thread inside a paint.

#include <QColor>
#include <QImage>
#include <QPen>

class QPainter;

namespace pelko {

class DottedColumn final {
public:
    static constexpr int MAX_PX = 8192;  // device pixels; a taller line is cut

    void rebuild(const QColor& color);
    // From (x, y0) down to (x, y1) in the painter's coordinates. Under a rotation or shear it
    // falls back to stroking with the equivalent pen.
    void paint(QPainter& painter, double x, double y0, double y1) const;

private:
    QImage _column;
    QPen _fallback;
};

}  // namespace pelko
