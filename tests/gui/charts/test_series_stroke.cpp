// Series stroke renderers: the density rule, the per-column reduction's boundaries, non-finite
// points, and which Qt primitive a stroke reaches (recorded by a paint engine of our own).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include "gui/charts/series_stroke.h"

namespace pelko::test {
namespace {

// Records the primitives the painter hands its engine.
class RecordingEngine final : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawLines(const QLineF*, int count) override { lines += count; }
    void drawPolygon(const QPointF*, int count, PolygonDrawMode mode) override {
        if (mode == PolylineMode) polyline_points += count;
    }
    void drawPath(const QPainterPath&) override { ++paths; }
    Type type() const override { return QPaintEngine::User; }
    int lines = 0, polyline_points = 0, paths = 0;
};

class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(double dpr = 1.0) : _dpr(dpr) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return 1000;
            case PdmHeight: return 400;
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return static_cast<int>(_dpr);
            case PdmDevicePixelRatioScaled: return static_cast<int>(_dpr * devicePixelRatioFScale());
            case PdmDepth: return 32;
            default: return 0;
        }
    }

private:
    double _dpr;
};

RecordingEngine& stroke(RecordingDevice& dev, const QPen& pen, const std::vector<double>& xs,
                        const std::vector<double>& ys) {
    QPainter p(&dev);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    stroke_series(p, pen, xs, ys);
    return dev.engine;
}

struct Series {
    std::vector<double> xs, ys;
};
// n points spread evenly over `width` px, zig-zagging `amp` px.
Series spread(int n, double width, double amp = 10.0) {
    Series s;
    for (int i = 0; i < n; ++i) {
        s.xs.push_back(n > 1 ? width * i / (n - 1) : 0.0);
        s.ys.push_back(100.0 + (i % 2 ? amp : -amp));
    }
    return s;
}

TEST(SeriesStroke, PrimitivesCarryThePointsInOrder) {
    const std::vector<double> xs{1, 2, 3}, ys{4, 5, 6};
    const QPolygonF poly = polygon_of(xs, ys);
    ASSERT_EQ(poly.size(), 3);
    EXPECT_EQ(poly[2], QPointF(3, 6));
    const QPolygonF segs = segments_of(xs, ys, ys, xs);
    ASSERT_EQ(segs.size(), 6);
    EXPECT_EQ(segs[0], QPointF(1, 4));
    EXPECT_EQ(segs[1], QPointF(4, 1));
    EXPECT_TRUE(polygon_of({}, {}).isEmpty());
    EXPECT_TRUE(segments_of({}, {}, {}, {}).isEmpty());
    EXPECT_TRUE(path_of({}, {}).isEmpty());
    const std::vector<double> one{5};
    EXPECT_TRUE(path_of(one, one).isEmpty());  // a lone starting point
    EXPECT_EQ(path_of(xs, ys).elementCount(), 3);
}

TEST(SeriesStroke, DensityDecidesBetweenPathAndBatch) {
    struct Case {
        int n;
        double width;
        bool force;
        bool path;
        int batch_points;
    };
    const Case cases[] = {
        {0, 0, false, false, 0},      {3, 2.0, false, true, 0},   // 1.5 per column: sparse
        {300, 600, false, true, 0},   {301, 600, false, false, 600},
        {2, 0.3, false, false, 0},    // two points in one column: dense, no vertical under 0.5 px amplitude
        {3000, 600, true, true, 0},   // forced (a dashed pen): a path at any density
    };
    for (const auto& c : cases) {
        const Series s = spread(c.n, c.width, 0.2);
        const ColumnSeries out = build_column_series(s.xs, s.ys, c.force);
        EXPECT_EQ(!out.path.isEmpty(), c.path) << c.n;
        EXPECT_EQ(out.batch.size(), c.batch_points) << c.n;
        EXPECT_TRUE(out.batch.isEmpty() || out.path.isEmpty());
    }
}

TEST(SeriesStroke, ColumnReductionKeepsEveryExtremeAtTwoSegmentsPerColumn) {
    // Columns 0 and 1 with three points each, then column 2 with one point.
    const std::vector<double> xs{0.1, 0.5, 0.9, 1.2, 1.5, 1.8, 2.5};
    const std::vector<double> ys{10, 30, 20, 25, 25.5, 25.2, 5};
    const ColumnSeries out = build_column_series(xs, ys);
    ASSERT_TRUE(out.path.isEmpty());
    const std::vector<QPointF> expected{
        {0.9, 10}, {0.9, 30},  // column 0's vertical at its last x
        {0.9, 20}, {1.2, 25},  // connector to column 1's first point
        // column 1 spans exactly 0.5 px: no vertical
        {1.8, 25.2}, {2.5, 5},  // connector; column 2 holds one point: no vertical
    };
    EXPECT_EQ(std::vector<QPointF>(out.batch.begin(), out.batch.end()), expected);

    // All points in one column: at most its vertical, no connector.
    const std::vector<double> one_col_x{3.0, 3.2, 3.4, 3.6}, one_col_y{1, 9, 4, 2};
    const ColumnSeries single = build_column_series(one_col_x, one_col_y);
    EXPECT_EQ(std::vector<QPointF>(single.batch.begin(), single.batch.end()),
              (std::vector<QPointF>{{3.6, 1}, {3.6, 9}}));

    // 23,400 points over 1,000 px: the batch is bounded by the width, not the count.
    const Series dense = spread(23400, 999.0);
    EXPECT_LE(build_column_series(dense.xs, dense.ys).batch.size(), 4 * 1000);
}

TEST(SeriesStroke, NonFinitePointsBreakTheLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> xs{0.1, 0.5, nan, 1.2, 1.5, 2.2, 2.6};
    const std::vector<double> ys{10, 30, 5, 25, 40, 7, 8};
    const ColumnSeries dense = build_column_series(xs, ys);
    EXPECT_TRUE(dense.broken);
    for (const QPointF& p : dense.batch) EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    // No connector from column 0 across the gap: its first segment is column 0's vertical.
    ASSERT_GE(dense.batch.size(), 2);
    EXPECT_EQ(dense.batch[0], QPointF(0.5, 10));
    EXPECT_EQ(dense.batch[1], QPointF(0.5, 30));
    EXPECT_EQ(dense.batch[2], QPointF(1.5, 25));

    const std::vector<double> sx{0, 10, 20, 30, 40}, sy{1, 2, nan, 4, 5};
    const QPainterPath path = build_column_series(sx, sy).path;
    EXPECT_EQ(path.elementCount(), 4);  // 0-10, then a new subpath 30-40
    EXPECT_TRUE(path.elementAt(2).isMoveTo());
    RecordingDevice dev;
    stroke(dev, QPen(Qt::black, 1.0), xs, ys);
    EXPECT_EQ(dev.engine.polyline_points, 0);  // a broken batch is never one polyline
    EXPECT_GT(dev.engine.lines, 0);
}

TEST(SeriesStroke, PenDecidesThePrimitive) {
    const Series dense = spread(5000, 999.0);
    const Series sparse = spread(200, 900.0);
    {
        RecordingDevice dev;
        stroke(dev, QPen(Qt::black, 1.0), dense.xs, dense.ys);
        EXPECT_GT(dev.engine.polyline_points, 0);
        EXPECT_EQ(dev.engine.lines, 0);
    }
    {
        RecordingDevice dev;
        stroke(dev, QPen(Qt::black, 0.0), dense.xs, dense.ys);  // cosmetic
        EXPECT_GT(dev.engine.polyline_points, 0);
    }
    {
        RecordingDevice dev;
        stroke(dev, QPen(Qt::black, 1.01), dense.xs, dense.ys);
        EXPECT_EQ(dev.engine.polyline_points, 0);
        EXPECT_GT(dev.engine.lines, 0);
    }
    {
        // A logical 1 px pen is two device pixels wide at ratio 2: separate segments.
        RecordingDevice dev(2.0);
        stroke(dev, QPen(Qt::black, 1.0), dense.xs, dense.ys);
        EXPECT_EQ(dev.engine.polyline_points, 0);
        EXPECT_GT(dev.engine.lines, 0);
    }
    {
        RecordingDevice dev;
        QPen dashed(Qt::black, 1.0, Qt::DashLine);
        stroke(dev, dashed, dense.xs, dense.ys);
        EXPECT_EQ(dev.engine.paths, 1);
        EXPECT_EQ(dev.engine.lines + dev.engine.polyline_points, 0);
    }
    for (const double w : {1.0, 3.0}) {
        RecordingDevice dev;
        stroke(dev, QPen(Qt::black, w), sparse.xs, sparse.ys);
        EXPECT_EQ(dev.engine.paths, 1) << w;
    }
    RecordingDevice empty;
    stroke(empty, QPen(Qt::black, 1.0), {}, {});
    EXPECT_EQ(empty.engine.paths + empty.engine.lines + empty.engine.polyline_points, 0);
}

}  // namespace
}  // namespace pelko::test
