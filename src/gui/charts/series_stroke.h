#pragma once
// The one way a series line is stroked on every series chart. A series is two arrays of pixel
// coordinates (logical px, xs ascending). A dense series (more than 1.5 points per pixel column)
// is reduced per pixel column to a batch of short segments in which every vertical extreme
// survives, so a stroke costs what the chart is wide, not what the day recorded; a sparse one is
// drawn as a joined path (or, beyond 300 points, as its segments).
//
// Dashed and dotted series are reduced the same way; the reduced segments are cut into dashes
// here, with the pattern's phase carried from one segment to the next, so the pattern runs on
// along the whole series (Qt would restart it on every segment and draw short segments solid).
// A pen wider than one device pixel strokes separate segments with flat caps instead of a joined
// path; a translucent pen drawing separate pieces is drawn opaque into a layer and composited at
// its alpha, so overlapping ends at the joints do not darken.
//
// A point with a non-finite coordinate breaks the line there: no segment, connector or path
// piece touches it. Otherwise the renderers join the points given, in order; a caller that must
// not join across a recording gap passes each run separately.
//
// Stateless free functions; any thread that owns the painter (the GUI thread in practice).

#include <cstddef>
#include <optional>
#include <span>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

namespace pelko {

// n points, point i = (xs[i], ys[i]), written in one pass.
QPolygonF polygon_of(std::span<const double> xs, std::span<const double> ys);
// A segment batch of 2n points: segment i from (x0[i], y0[i]) to (x1[i], y1[i]).
QPolygonF segments_of(std::span<const double> x0, std::span<const double> y0, std::span<const double> x1,
                      std::span<const double> y1);
// One open subpath through the points in order (a new subpath after each non-finite point).
QPainterPath path_of(std::span<const double> xs, std::span<const double> ys);

// The pixel column the dense reduction puts x in, for comparing with == only: std::trunc's value
// (a zero's sign aside).
double pixel_column(double x);

// What the density test reads of a series: its points, its finite points and their x extent. A
// caller that hands a dense series over thinned (only the points its column reduction reads)
// passes the counts of the whole series, so the result is the whole series' result.
struct SeriesCounts {
    std::size_t n = 0;
    std::size_t finite = 0;
    double first_x = 0.0;  // of the first and last finite points
    double last_x = 0.0;
};
// True when the series is reduced per pixel column (more than 1.5 finite points per column).
bool dense_series(const SeriesCounts& counts);

// At most one of the two holds anything.
struct ColumnSeries {
    QPolygonF batch;     // segment batch (point pairs)
    QPainterPath path;   // joined path
    bool broken = false; // the input held a non-finite point: the batch must not be drawn as one polyline
    bool reduced = false; // the batch is the per-column reduction of a dense series
};
ColumnSeries build_column_series(std::span<const double> xs, std::span<const double> ys, bool force_path = false,
                                 const SeriesCounts* whole = nullptr);

// The "on" pieces of `pen`'s dash pattern along a segment batch (point pairs), as a new batch.
// The path is the batch's polyline: a pair joins the one before where the two meet in one pixel
// column (how the column reduction steps inside a column; a step straight back along a column's
// vertical is left out, its ink being there already); elsewhere the series is broken and only
// the pattern's phase runs on, so the pattern never restarts per segment. Lengths are in units of
// the pen's width (one device pixel for a cosmetic pen, at `dpr`); a square cap lengthens each
// dash by half the width at both ends, as Qt draws it. The pieces are meant to be stroked with
// flat caps (round caps for a round-capped pen). A solid or degenerate pattern gives the batch
// unchanged.
QPolygonF dash_segments(const QPolygonF& batch, const QPen& pen, double dpr = 1.0);

// Strokes the series with the painter's current pen, which the caller has set to `pen` with no
// brush. A pen at most one device pixel wide (widthF × the device's pixel ratio ≤ 1, a cosmetic 0
// included) draws a solid dense batch as one polyline and a sparse series as its joined path; a
// wider pen draws separate segments (drawLines, flat caps on a sparse series): a wide polyline or
// path pays for every join. A dashed or dotted pen draws its dash pieces (dash_segments) as
// separate segments. Separate pieces in a translucent pen go through an opaque layer composited at
// the pen's alpha. The painter's state is the same after the call.
void stroke_series(QPainter& painter, const QPen& pen, std::span<const double> xs, std::span<const double> ys);

// What stroke_series draws for one series, worked out ahead: the reduction, the dash pieces and
// the primitive, for a pen at a device pixel ratio. A chart that repaints unchanged pixel
// coordinates keeps it and draws it again; drawing it is exactly what stroke_series draws.
struct PreparedStroke {
    enum class Kind { none, path, polyline, pieces };
    Kind kind = Kind::none;
    QPainterPath path;  // Kind::path
    QPolygonF points;   // the polyline (Kind::polyline) or a segment batch (Kind::pieces)
    QPen pen;           // the pen the pieces are drawn with
    double dpr = 1.0;
    // The opaque layer translucent pieces are drawn into, kept with what its pixels depend on
    // besides the pieces: its device rect, the painter's transform and its render hints.
    struct Layer {
        QImage image;
        QRect px;
        QTransform world;
        QPainter::RenderHints hints;
    };
    mutable std::optional<Layer> layer;
};
// `whole`: the series is a dense one thinned, these are its counts (see SeriesCounts).
PreparedStroke prepare_stroke(const QPen& pen, std::span<const double> xs, std::span<const double> ys,
                              double dpr, const SeriesCounts* whole = nullptr);
// Draws a prepared stroke; the painter's pen was set as for stroke_series, and its state is the
// same after the call.
void draw_prepared(QPainter& painter, const PreparedStroke& stroke);

}  // namespace pelko
