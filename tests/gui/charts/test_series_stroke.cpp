// Series stroke renderers: the density rule, the per-column reduction's boundaries, non-finite
// points, and which Qt primitive a stroke reaches (recorded by a paint engine of our own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QTransform>

#include "gui/charts/series_stroke.h"

namespace pelko::test {
namespace {

// Records the primitives the painter hands its engine.
class RecordingEngine final : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& s) override {
        if (s.state() & DirtyPen) pen = s.pen();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { ++images; }
    void drawLines(const QLineF*, int count) override {
        lines += count;
        line_caps.push_back(pen.capStyle());
    }
    void drawPolygon(const QPointF*, int count, PolygonDrawMode mode) override {
        if (mode == PolylineMode) polyline_points += count;
    }
    void drawPath(const QPainterPath&) override { ++paths; }
    Type type() const override { return QPaintEngine::User; }
    int lines = 0, polyline_points = 0, paths = 0, images = 0;
    QPen pen;
    std::vector<Qt::PenCapStyle> line_caps;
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
        {3000, 600, true, true, 0},   // forced: a path at any density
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
        // A dashed pen draws its dash pieces, cut from the reduced batch, as separate segments.
        RecordingDevice dev;
        QPen dashed(Qt::black, 1.0, Qt::DashLine);
        stroke(dev, dashed, dense.xs, dense.ys);
        EXPECT_EQ(dev.engine.paths + dev.engine.polyline_points, 0);
        EXPECT_GT(dev.engine.lines, 0);
    }
    {
        // A sparse curve at most one device pixel wide is its joined path.
        RecordingDevice dev;
        stroke(dev, QPen(Qt::black, 1.0), sparse.xs, sparse.ys);
        EXPECT_EQ(dev.engine.paths, 1);
        EXPECT_EQ(dev.engine.lines, 0);
    }
    for (const double dpr : {1.0, 2.0}) {
        // Wider (3 px, or 1 px at ratio 2): separate segments with flat caps, not the joined path;
        // the caller's pen is back on the painter afterwards.
        RecordingDevice dev(dpr);
        const double w = dpr == 1.0 ? 3.0 : 1.0;
        QPainter p(&dev);
        const QPen pen(Qt::black, w);
        p.setPen(pen);
        stroke_series(p, pen, sparse.xs, sparse.ys);
        EXPECT_EQ(p.pen(), pen);
        p.end();
        EXPECT_EQ(dev.engine.paths, 0) << dpr;
        EXPECT_EQ(dev.engine.lines, 199) << dpr;
        EXPECT_EQ(dev.engine.line_caps, std::vector<Qt::PenCapStyle>{Qt::FlatCap}) << dpr;
    }
    {
        // A dense batch in a wide pen keeps the pen's own caps.
        RecordingDevice dev;
        stroke(dev, QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap), dense.xs, dense.ys);
        EXPECT_EQ(dev.engine.line_caps, std::vector<Qt::PenCapStyle>{Qt::RoundCap});
    }
    RecordingDevice empty;
    stroke(empty, QPen(Qt::black, 1.0), {}, {});
    EXPECT_EQ(empty.engine.paths + empty.engine.lines + empty.engine.polyline_points, 0);
}

// Points of the dash pieces, as (start x, end x) along a horizontal batch.
std::vector<std::pair<double, double>> spans_of(const QPolygonF& pieces) {
    std::vector<std::pair<double, double>> out;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) out.emplace_back(pieces[i].x(), pieces[i + 1].x());
    return out;
}

TEST(SeriesStroke, DashPatternRunsOnAcrossSegments) {
    // Three 5 px segments end to end, then one after a gap: a 4-on 2-off pattern (1 px, flat
    // caps) restarted per segment would begin every segment with a dash.
    const QPolygonF batch{{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 0}, {15, 0}, {20, 0}, {25, 0}};
    QPen pen(Qt::black, 1.0, Qt::DashLine, Qt::FlatCap);
    using Spans = std::vector<std::pair<double, double>>;
    EXPECT_EQ(spans_of(dash_segments(batch, pen)), (Spans{{0, 4}, {6, 10}, {12, 15}, {20, 21}, {23, 25}}));

    // Lengths are in pen widths; a square cap lengthens each dash by half a width at both ends,
    // as Qt draws it: dashes [0, 8] and [12, 20] of a 2 px pen ink [-1, 9] and [11, 21].
    const QPolygonF line{{0, 0}, {30, 0}};
    EXPECT_EQ(spans_of(dash_segments(line, QPen(Qt::black, 2.0, Qt::DashLine, Qt::SquareCap))),
              (Spans{{0, 9}, {11, 21}, {23, 30}}));
    // The pen's dash offset shifts the phase; dotted is 1 on, 2 off.
    pen.setDashOffset(2.0);
    EXPECT_EQ(spans_of(dash_segments(line, pen)).front(), (std::pair<double, double>{0, 2}));
    EXPECT_EQ(spans_of(dash_segments(QPolygonF{{0, 0}, {7, 0}}, QPen(Qt::black, 1.0, Qt::DotLine, Qt::FlatCap))),
              (Spans{{0, 1}, {3, 4}, {6, 7}}));
    // Solid pens and zero-length segments pass through untouched or are skipped.
    EXPECT_EQ(dash_segments(batch, QPen(Qt::black, 1.0)), batch);
    EXPECT_TRUE(dash_segments(QPolygonF{{3, 3}, {3, 3}}, pen).isEmpty());
}

// Inked pixels of row `y` between x0 and x1, as runs.
int ink_runs(const QImage& img, int y, int x0, int x1) {
    int runs = 0;
    bool inked = false;
    for (int x = x0; x < x1; ++x) {
        const bool now = qAlpha(img.pixel(x, y)) > 64;
        if (now && !inked) ++runs;
        inked = now;
    }
    return runs;
}

TEST(SeriesStroke, DenseDashedSeriesKeepsItsPattern) {
    // 5,000 points along a flat line 500 px wide: the reduced batch is ~500 connectors well under
    // a dash long, which a per-segment restart would draw solid.
    std::vector<double> xs, ys;
    for (int i = 0; i < 5000; ++i) {
        xs.push_back(10.0 + 500.0 * i / 4999);
        ys.push_back(50.5);
    }
    for (const double dpr : {1.0, 2.0}) {
        QImage img(static_cast<int>(600 * dpr), static_cast<int>(100 * dpr), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter p(&img);
        const QPen pen(Qt::black, 2.0, Qt::DashLine, Qt::FlatCap);  // 8 on, 4 off
        p.setPen(pen);
        stroke_series(p, pen, xs, ys);
        p.end();
        const int runs = ink_runs(img, static_cast<int>(50.5 * dpr), static_cast<int>(20 * dpr), static_cast<int>(500 * dpr));
        EXPECT_NEAR(runs, 480 / 12, 2) << dpr;
    }
}

TEST(SeriesStroke, TranslucentWidePenDoesNotDarkenAtJoints) {
    // A 300-point zig-zag, 4 px wide at alpha 100: pieces overlap at every joint.
    const Series curve = spread(300, 590.0, 30.0);
    for (const Qt::PenStyle style : {Qt::SolidLine, Qt::DashLine}) {
        QImage img(1200, 400, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2.0);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QPen pen(QColor(0, 0, 255, 100), 4.0, style);
        p.setPen(pen);
        p.setOpacity(0.5);
        stroke_series(p, pen, curve.xs, curve.ys);
        EXPECT_EQ(p.opacity(), 0.5);
        EXPECT_EQ(p.pen(), pen);
        p.end();
        int max_alpha = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) max_alpha = std::max(max_alpha, qAlpha(img.pixel(x, y)));
        EXPECT_NEAR(max_alpha, 50, 2) << style;  // the pen's alpha times the painter's opacity
    }
    // Through the engine: one composited image, no lines drawn on the device itself.
    RecordingDevice dev;
    stroke(dev, QPen(QColor(0, 0, 255, 100), 3.0), curve.xs, curve.ys);
    EXPECT_EQ(dev.engine.images, 1);
    EXPECT_EQ(dev.engine.lines, 0);
}


// Qt draws the primitive the stroke prepared, on a painter that is left exactly as given.
void draw_directly(QPainter& p, const PreparedStroke& s) {
    switch (s.kind) {
        case PreparedStroke::Kind::none: return;
        case PreparedStroke::Kind::path: p.drawPath(s.path); return;
        case PreparedStroke::Kind::polyline: p.drawPolyline(s.points); return;
        case PreparedStroke::Kind::pieces:
            p.setPen(s.pen);
            p.drawLines(s.points.constData(), static_cast<int>(s.points.size() / 2));
            return;
    }
}

TEST(SeriesStroke, UnclippedStrokeGivesThePixelsQtDrawsAndLeavesNoClip) {
    // Thin strokes take a faster road inside Qt on a painter without a clip; the pixels must be
    // the ones Qt draws for the same primitive, up to the device's edges, and the painter must
    // come back without a clip. The series run past every edge of the 300 x 200 device.
    Series zig = spread(2000, 340.0, 90.0);
    for (double& x : zig.xs) x -= 20.0;
    const Series sparse = spread(60, 360.0, 110.0);
    struct Case {
        const char* name;
        const Series* series;
        QPen pen;
        double dpr;
        QTransform world;
        bool pixmap;
    };
    const Case cases[] = {
        {"dense thin", &zig, QPen(QColor(30, 200, 90, 230), 1.0), 1.0, {}, false},
        {"dense cosmetic on a pixmap", &zig, QPen(QColor(200, 30, 90), 0.0), 1.0, {}, true},
        {"dense thin at ratio 2", &zig, QPen(QColor(30, 200, 90, 180), 0.5), 2.0, {}, false},
        {"sparse path, shifted and scaled", &sparse, QPen(QColor(20, 20, 240, 200), 1.0), 1.0,
         QTransform::fromTranslate(7.5, -3.0).scale(0.9, 1.1), false},
        {"dotted pieces", &zig, QPen(QColor(240, 120, 0), 1.0, Qt::DotLine), 1.0, {}, false},
        {"wide opaque pieces at ratio 2", &sparse, QPen(QColor(240, 120, 0), 1.5), 2.0, {}, false},
    };
    for (const Case& c : cases) {
        const PreparedStroke prepared = prepare_stroke(c.pen, c.series->xs, c.series->ys, c.dpr);
        ASSERT_NE(prepared.kind, PreparedStroke::Kind::none) << c.name;
        const auto render = [&](bool through_stroke) {
            QImage img(static_cast<int>(300 * c.dpr), static_cast<int>(200 * c.dpr), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(c.dpr);
            img.fill(QColor(10, 20, 30, 120));
            QPixmap pix = QPixmap::fromImage(img);
            QPainter p;
            if (c.pixmap) p.begin(&pix); else p.begin(&img);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setWorldTransform(c.world);
            p.setPen(c.pen);
            p.setBrush(Qt::NoBrush);
            if (through_stroke) {
                stroke_series(p, c.pen, c.series->xs, c.series->ys);
                EXPECT_FALSE(p.hasClipping()) << c.name;
                EXPECT_EQ(p.pen(), c.pen) << c.name;
                EXPECT_EQ(p.worldTransform(), c.world) << c.name;
            } else {
                draw_directly(p, prepared);
            }
            p.end();
            return c.pixmap ? pix.toImage() : img;
        };
        const QImage via_stroke = render(true);
        const QImage direct = render(false);
        EXPECT_TRUE(via_stroke == direct) << c.name;
    }
    // A caller's own clip is kept and honoured.
    QImage img(300, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setClipRect(QRect(0, 0, 100, 200));
    stroke_series(p, QPen(Qt::black, 1.0), zig.xs, zig.ys);
    EXPECT_EQ(p.clipBoundingRect(), QRectF(0, 0, 100, 200));
    p.end();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 100; x < img.width(); ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << x << "," << y;
}

}  // namespace
}  // namespace pelko::test
