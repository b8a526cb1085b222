#pragma once
// The one way a series line is stroked on every series chart. A series is two arrays of pixel
// coordinates (logical px, xs ascending). A dense series (more than 1.5 points per pixel column)
// is reduced per pixel column to a batch of short segments in which every vertical extreme
// survives, so a stroke costs what the chart is wide, not what the day recorded; a sparse one is
// drawn as a joined path (or, beyond 300 points, as its segments).
//
// A point with a non-finite coordinate breaks the line there: no segment, connector or path
// piece touches it. Otherwise the renderers join the points given, in order; a caller that must
// not join across a recording gap passes each run separately.
//
// Stateless free functions; any thread that owns the painter (the GUI thread in practice).

#include <span>

#include <QPainterPath>
#include <QPolygonF>

class QPainter;
class QPen;

namespace pelko {

// n points, point i = (xs[i], ys[i]), written in one pass.
QPolygonF polygon_of(std::span<const double> xs, std::span<const double> ys);
// A segment batch of 2n points: segment i from (x0[i], y0[i]) to (x1[i], y1[i]).
QPolygonF segments_of(std::span<const double> x0, std::span<const double> y0, std::span<const double> x1,
                      std::span<const double> y1);
// One open subpath through the points in order (a new subpath after each non-finite point).
QPainterPath path_of(std::span<const double> xs, std::span<const double> ys);

// At most one of the two holds anything.
struct ColumnSeries {
    QPolygonF batch;     // segment batch (point pairs)
    QPainterPath path;   // joined path
    bool broken = false; // the input held a non-finite point: the batch must not be drawn as one polyline
};
ColumnSeries build_column_series(std::span<const double> xs, std::span<const double> ys, bool force_path = false);

// Strokes the series with the painter's current pen, which the caller has set to `pen` with no
// brush. A dashed or dotted pen always takes the joined path (Qt restarts the dash pattern on
// every segment). A solid batch is one polyline when the pen is at most one device pixel wide
// (widthF × the device's pixel ratio ≤ 1, a cosmetic 0 included), else separate segments
// (drawLines): a wide polyline pays for every join. No painter state changes.
void stroke_series(QPainter& painter, const QPen& pen, std::span<const double> xs, std::span<const double> ys);

}  // namespace pelko
