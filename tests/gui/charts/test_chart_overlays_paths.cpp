// Intraday paths (free-axis mapping, dot, halo and label), level segments and scatter points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "gui/charts/chart_overlays.h"
#include "gui/charts/chart_overlays_probe.h"
#include "gui/charts/overlay_test_support.h"
#include "gui/charts/recording_painter.h"

namespace pelko::test {
namespace {

// Stands for a missing sample in the columns and for a missing coordinate of an endpoint or
// segment.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// --- paths ----------------------------------------------------------------------------------------

// The ladder of the normalized examples: value -100..100 over x 100..500, prices as plain_context.
OverlayContext ladder(int thickness = 2) {
    OverlayContext ctx = plain_context();
    // Two pixels per value unit, or 0.5 units per pixel: x = 100 + 2 * (value + 100). The value
    // range set below must span the same interval, as normalized mode computes with both.
    ctx.x_of = AffineMap::between(-100.0, 100.0, 100.0, 500.0);
    ctx.value_min = -100.0;
    ctx.value_max = 100.0;
    ctx.line_thickness = thickness;
    return ctx;
}

struct Painted {
    std::vector<QLineF> line;
    std::vector<DrawnPath> ellipses;
    std::vector<DrawnText> texts;
};

// Paints directly, without asking wants(), and reads the recording once the inner scope has ended
// the painter.
Painted paint_path(PathOverlay& path, const OverlayContext& ctx) {
    RecordingDevice dev;
    {
        QPainter p(&dev);
        path.paint(p, ctx);
    }
    return {drawn_segments(dev.engine), dev.engine.ellipses, dev.engine.texts};
}

TEST(PathOverlay, WantsTwoPointsWhileVisible) {
    PathOverlay path;
    EXPECT_EQ(path.Z_INDEX, Z_PRICE_PATH);
    EXPECT_EQ(PathOverlay(Z_LEVEL_PATHS).Z_INDEX, Z_LEVEL_PATHS);
    path.set_visible(true);
    path.set_data(column({1.0}), column({1.0}), std::nullopt);
    EXPECT_FALSE(path.wants());
    path.set_data(column({1.0, 2.0}), column({1.0, 2.0}), std::nullopt);  // no endpoint needed
    EXPECT_TRUE(path.wants());
    // An endpoint does not make up for a missing column: there is still no line to draw.
    path.set_data(column({1.0, 2.0}), nullptr, PathOverlay::Endpoint{2.0, 2.0});
    EXPECT_FALSE(path.wants());
    path.set_data(column({1.0, 2.0}), column({1.0, 2.0}), std::nullopt);
    path.set_visible(false);
    EXPECT_FALSE(path.wants());
}

TEST(PathOverlay, NormalizedModeEndsTheHaloInsideTheRange) {
    const OverlayContext ctx = ladder(2);
    PathOverlay path;
    path.set_visible(true);
    path.set_pen(QPen(QColor(0, 200, 0, 200), 1.0));
    path.set_data(column({0.0, 50.0, 100.0}), column({100.0, 150.0, 200.0}), PathOverlay::Endpoint{100.0, 200.0});
    const PathOverlay::FreeAxis fa = detail::PathOverlayProbe::free_axis(path, ctx);
    EXPECT_EQ(fa.x_min, -100.0);
    EXPECT_EQ(fa.x_span, 200.0);
    // The halo radius of 10 px is 5 value units at 0.5 units per pixel, which leaves 200 - 5 = 195
    // units for the samples.
    EXPECT_EQ(fa.halo_r, 10.0);
    EXPECT_EQ(fa.inset_span, 195.0);  // data_per_px 0.5
    const auto [first, last] = path.pixel_span(ctx);
    EXPECT_EQ(first, ctx.x_of(-100.0));
    // Value 95 lies on x 490, so a halo of radius 10 centred there just touches the right edge at
    // 500.
    EXPECT_EQ(last, ctx.x_of(95.0));
    const Painted out = paint_path(path, ctx);
    ASSERT_EQ(out.line.size(), 2u);
    // All samples are squeezed, not just the last. Value 0 is halfway through the range, so it
    // moves to -100 + 0.5 * 195 = -2.5, and value 100 moves to 95.
    EXPECT_TRUE(near(out.line.front().p1(), QPointF(ctx.x_of(-2.5), ctx.y_of(100.0))));
    EXPECT_TRUE(near(out.line.back().p2(), QPointF(ctx.x_of(95.0), ctx.y_of(200.0))));
    // Halo then dot, centred on the endpoint, no outline; the halo at alpha 50, the dot at the pen's.
    ASSERT_EQ(out.ellipses.size(), 2u);
    const QPointF centre(ctx.x_of(95.0), ctx.y_of(200.0));
    EXPECT_TRUE(near(out.ellipses[0].bounds.center(), centre));
    // Bounds are diameters: 20 for the halo of radius 10, and 8 for the dot of radius 4.
    EXPECT_EQ(out.ellipses[0].bounds.width(), 20.0);
    EXPECT_EQ(out.ellipses[0].brush.color(), QColor(0, 200, 0, 50));
    EXPECT_EQ(out.ellipses[1].bounds.width(), 8.0);
    EXPECT_EQ(out.ellipses[1].brush.color(), QColor(0, 200, 0, 200));
    for (const auto& e : out.ellipses) EXPECT_EQ(e.pen.style(), Qt::NoPen);
    EXPECT_TRUE(out.texts.empty());
}

TEST(PathOverlay, DotSizesAndDegenerateRanges) {
    // These three cases fit five pixels of radius per unit of thickness, with a floor of 7.5 that
    // takes effect at thickness 1.
    for (const auto& [thickness, halo] : {std::pair{1, 7.5}, std::pair{2, 10.0}, std::pair{3, 15.0}})
        EXPECT_EQ(detail::PathOverlayProbe::free_axis(PathOverlay(), ladder(thickness)).halo_r, halo);
    OverlayContext narrow = ladder(1);
    narrow.plot_w = 0.25;  // taken as 1 px
    // At one pixel of width a pixel is worth 200 units, so the span becomes 200 - 1500 = -1300.
    // The result is negative and is not clamped.
    EXPECT_EQ(detail::PathOverlayProbe::free_axis(PathOverlay(), narrow).inset_span, 200.0 - 7.5 * 200.0);

    OverlayContext flat = ladder(1);
    // A position within the range would mean a division by zero here. Instead, all samples and the
    // dot go to the range's lower end, at x 100.
    flat.value_max = flat.value_min;  // a range of zero width
    PathOverlay path;
    path.set_visible(true);
    path.set_data(column({0.0, 50.0}), column({100.0, 200.0}), PathOverlay::Endpoint{50.0, 200.0});
    Painted out = paint_path(path, flat);
    for (const QLineF& l : out.line) EXPECT_EQ(l.x1(), flat.x_of(-100.0));
    ASSERT_EQ(out.ellipses.size(), 2u);
    EXPECT_EQ(out.ellipses[1].bounds.center().x(), flat.x_of(-100.0));

    // The second argument turns normalizing off, so the samples go through x_of unchanged. With
    // equal X values the line is vertical, and here too nothing may be divided by the span.
    PathOverlay direct(Z_PRICE_PATH, false);  // all X values equal
    direct.set_visible(true);
    direct.set_data(column({7.0, 7.0, 7.0}), column({100.0, 150.0, 200.0}), PathOverlay::Endpoint{7.0, 200.0});
    out = paint_path(direct, plain_context());
    for (const QLineF& l : out.line) EXPECT_EQ(l.x1(), 7.0);
    EXPECT_EQ(out.ellipses[1].bounds.center().x(), 7.0);
}

TEST(PathOverlay, DirectModeClampsTheDotOnly) {
    const OverlayContext ctx = plain_context();  // x_of the identity, plot_right 500
    PathOverlay path(Z_PRICE_PATH, false);
    path.set_visible(true);
    path.set_data(column({300.0, 400.0, 495.0}), column({100.0, 150.0, 200.0}), PathOverlay::Endpoint{495.0, 200.0});
    // In direct mode the span is simply the first and last sample, without the inset for the halo.
    EXPECT_EQ(path.pixel_span(ctx), (std::pair{300.0, 495.0}));
    const Painted out = paint_path(path, ctx);
    EXPECT_TRUE(near(out.line.front().p1(), QPointF(300.0, ctx.y_of(100.0))));
    EXPECT_TRUE(near(out.line.back().p2(), QPointF(495.0, ctx.y_of(200.0))));  // the line runs to its end
    ASSERT_EQ(out.ellipses.size(), 2u);
    // The endpoint at 495 is pulled back to 492.5, so that the halo of radius 7.5 ends on the plot
    // edge. The line still runs on to 495, under the dot.
    EXPECT_EQ(out.ellipses[0].bounds.center().x(), 500.0 - 7.5);
}

TEST(PathOverlay, LabelEndsBeforeTheHaloAndIsCentredOnTheDot) {
    const OverlayContext ctx = ladder(2);
    PathOverlay path;
    path.set_visible(true);
    path.set_pen(QPen(QColor(10, 20, 200), 1.0));
    path.set_data(column({0.0, 100.0}), column({100.0, 200.0}), PathOverlay::Endpoint{100.0, 200.0});
    QFont font;
    font.setPointSize(13);
    path.set_label(QStringLiteral("SPX 6001.25"), std::nullopt, font);
    RecordingDevice dev;
    // Differs from the label's 13 points, so the checks can tell which font was used and whether
    // the painter got its own back.
    QFont painter_font;
    painter_font.setPointSize(7);
    {
        QPainter p(&dev);
        p.setFont(painter_font);
        path.paint(p, ctx);
        EXPECT_EQ(p.font(), painter_font);  // the label's font and pen are restored
    }
    ASSERT_EQ(dev.engine.texts.size(), 1u);
    const DrawnText& t = dev.engine.texts[0];
    const QFontMetricsF fm(font, &dev);
    const double ex = ctx.x_of(95.0), ey = ctx.y_of(200.0);
    // The dot is at x 490. Taking off the halo of 10 px and a gap of 4 px, the text must end at
    // 476.
    EXPECT_NEAR(t.baseline.x() + fm.horizontalAdvance(t.text), ex - 10.0 - 4.0, 1e-6);
    // Centres the text box on the dot. With an ascent of 12 and a descent of 4 the baseline lies 4
    // px below the dot, and the text reaches 8 px to each side.
    EXPECT_NEAR(t.baseline.y(), ey + (fm.ascent() - fm.descent()) / 2.0, 1e-6);
    EXPECT_EQ(t.pen, QColor(10, 20, 200));  // no colour: the pen's
    EXPECT_EQ(t.font.pointSize(), 13);

    // Leaving out the font drops the one set earlier: the text takes the painter's 7 points, not
    // the former 13.
    path.set_label(QStringLiteral("SPX"), QColor(Qt::white));
    RecordingDevice plain;
    {
        QPainter p(&plain);
        p.setFont(painter_font);
        path.paint(p, ctx);
    }
    ASSERT_EQ(plain.engine.texts.size(), 1u);
    EXPECT_EQ(plain.engine.texts[0].pen, QColor(Qt::white));
    EXPECT_EQ(plain.engine.texts[0].font.pointSize(), 7);  // no font: the painter's

    path.set_label(QString());
    EXPECT_TRUE(paint_path(path, ctx).texts.empty());
    path.set_label(QStringLiteral("SPX"));
    // The label hangs on the endpoint. Without one there is neither dot nor text, although a label
    // is set.
    path.set_data(column({0.0, 100.0}), column({100.0, 200.0}), std::nullopt);  // line only
    const Painted line_only = paint_path(path, ctx);
    EXPECT_FALSE(line_only.line.empty());
    EXPECT_TRUE(line_only.ellipses.empty());
    EXPECT_TRUE(line_only.texts.empty());
}

TEST(PathOverlay, MissingValuesBreakTheLineAndHideTheDot) {
    const OverlayContext ctx = ladder(1);
    PathOverlay path;
    path.set_visible(true);
    path.set_label(QStringLiteral("SPX"));
    // The absent price leaves the first sample alone, and a run of one point joins nothing. The
    // endpoint's own price is absent too, so there is no place for the dot or its label.
    path.set_data(column({0.0, 25.0, 50.0, 75.0}), column({100.0, NaN, 150.0, 160.0}), PathOverlay::Endpoint{75.0, NaN});
    Painted out = paint_path(path, ctx);
    EXPECT_EQ(out.line.size(), 1u);  // only the run 50..75 joins
    EXPECT_TRUE(out.ellipses.empty());
    EXPECT_TRUE(out.texts.empty());
    // Now both columns are complete and only the endpoint's X is absent, so this coordinate alone
    // must be enough to hide the dot and the label.
    path.set_data(column({0.0, 75.0}), column({100.0, 160.0}), PathOverlay::Endpoint{NaN, 160.0});
    out = paint_path(path, ctx);
    EXPECT_TRUE(out.ellipses.empty());
    EXPECT_TRUE(out.texts.empty());
}

// This layer ignores the transposed flag: line, halo and dot keep the same coordinates with and
// without it.
TEST(PathOverlay, TransposedContextChangesNothing) {
    PathOverlay path;
    path.set_visible(true);
    path.set_label(QStringLiteral("SPX"));
    path.set_data(column({0.0, 40.0, 100.0}), column({100.0, 130.0, 200.0}), PathOverlay::Endpoint{100.0, 200.0});
    OverlayContext t = ladder(2);
    t.transposed = true;
    const Painted a = paint_path(path, ladder(2)), b = paint_path(path, t);
    EXPECT_EQ(a.line, b.line);
    // Has to stop the test on a mismatch, as the loop below uses the same index for both lists.
    ASSERT_EQ(a.ellipses.size(), b.ellipses.size());
    for (std::size_t i = 0; i < a.ellipses.size(); ++i) EXPECT_EQ(a.ellipses[i].bounds, b.ellipses[i].bounds);
    EXPECT_EQ(a.texts.size(), b.texts.size());
}

// --- segments -------------------------------------------------------------------------------------

std::vector<QLineF> paint_segments(std::vector<LevelSegment> segments, bool transposed = false) {
    SegmentOverlay overlay;
    overlay.set_visible(true);
    overlay.set_pen(QPen(Qt::magenta, 2.0));
    overlay.set_data(std::make_shared<const std::vector<LevelSegment>>(std::move(segments)));
    OverlayContext ctx = plain_context();  // x 100..500 (identity), prices 0..300 on y 350..50
    ctx.transposed = transposed;
    RecordingDevice dev;
    // Kept open until the end of the function, because the checks ask this painter for the state
    // that the overlay left behind.
    QPainter p(&dev);
    const QPen before(Qt::cyan, 5.0);
    p.setPen(before);
    p.setBrush(Qt::yellow);
    overlay.paint(p, ctx);
    if (dev.engine.lines.empty()) {
        EXPECT_EQ(p.pen(), before);  // nothing visible: the painter is left untouched
        EXPECT_EQ(p.brush(), QBrush(Qt::yellow));
    } else {
        EXPECT_EQ(dev.engine.order, "L");  // one batch
        // Once something is drawn, the yellow brush is gone and not put back. Code that paints
        // after this layer has to set its own brush.
        EXPECT_EQ(p.brush().style(), Qt::NoBrush);
    }
    std::vector<QLineF> out;
    for (const DrawnLine& l : dev.engine.lines) out.push_back(l.line);
    return out;
}

TEST(SegmentOverlay, WantsAnyVisibleList) {
    SegmentOverlay s;
    EXPECT_EQ(s.Z_INDEX, Z_LEVEL_SEGMENTS);
    s.set_visible(true);
    EXPECT_FALSE(s.wants());
    s.set_data(std::make_shared<const std::vector<LevelSegment>>());
    EXPECT_FALSE(s.wants());
    // Price 9999 is far above the view. wants() looks only at whether the list has entries; the
    // range test is left to paint.
    s.set_data(std::make_shared<const std::vector<LevelSegment>>(std::vector<LevelSegment>{{0.0, 1.0, 9999.0}}));
    EXPECT_TRUE(s.wants());  // even though nothing will turn out visible
    s.set_visible(false);
    EXPECT_FALSE(s.wants());
}

TEST(SegmentOverlay, ClipsToTheViewAndKeepsOnePixelAtLeast) {
    struct Case {
        const char* what;
        LevelSegment seg;
        // nullopt means that nothing may be drawn for this segment.
        std::optional<QLineF> line;
    };
    const double y150 = 200.0;  // price 150
    // A segment is first cut to x 100..500 and then widened to at least one pixel. 10..100 shrinks
    // to 100..100 and becomes 100..101. 500..600 shrinks to 500..500 and, having no room on the
    // right, becomes 499..500. A reversed one keeps its start: 260..250 gives 260..261.
    const Case cases[] = {
        {"inside", {200, 300, 150.0}, QLineF(200, y150, 300, y150)},
        {"price on plot_top", {200, 300, 300.0}, QLineF(200, 50, 300, 50)},
        {"price on plot_bottom", {200, 300, 0.0}, QLineF(200, 350, 300, 350)},
        {"price just above", {200, 300, 300.5}, std::nullopt},
        {"price absent", {200, 300, std::nullopt}, std::nullopt},
        {"price NaN", {200, 300, NaN}, std::nullopt},
        {"from before the view", {50, 300, 150.0}, QLineF(100, y150, 300, y150)},
        {"past the view", {200, 900, 150.0}, QLineF(200, y150, 500, y150)},
        {"wholly left", {10, 99, 150.0}, std::nullopt},
        {"wholly right", {501, 600, 150.0}, std::nullopt},
        {"ends on plot_left", {10, 100, 150.0}, QLineF(100, y150, 101, y150)},
        {"starts on plot_right", {500, 600, 150.0}, QLineF(499, y150, 500, y150)},
        {"no length", {250, 250, 150.0}, QLineF(250, y150, 251, y150)},
        {"reversed", {260, 250, 150.0}, QLineF(260, y150, 261, y150)},
        {"no length at the edge", {499.5, 499.5, 150.0}, QLineF(499, y150, 500, y150)},
        {"time NaN", {NaN, 300, 150.0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto lines = paint_segments({c.seg});
        if (!c.line) {
            EXPECT_TRUE(lines.empty()) << c.what;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_EQ(lines[0], *c.line) << c.what;
        }
    }
    // One batch in list order, the skipped ones left out; transposed changes nothing.
    const std::vector<LevelSegment> mixed{{200, 300, 150.0}, {200, 300, std::nullopt}, {400, 450, 30.0}};
    // Price 30 lies on y 350 - 30 = 320. The segment without a price between the two leaves no gap
    // in the batch.
    const std::vector<QLineF> want{QLineF(200, y150, 300, y150), QLineF(400, 320, 450, 320)};
    EXPECT_EQ(paint_segments(mixed), want);
    EXPECT_EQ(paint_segments(mixed, true), want);
}

// --- points ---------------------------------------------------------------------------------------

TEST(PointsOverlay, DotPenIsADiscOfTheRadius) {
    const PointsOverlay small(Z_POINTS, 0.1);
    // A radius of 0.1 is raised to 0.5, so the pen does not get thinner than one pixel.
    EXPECT_EQ(small.radius(), 0.5);
    EXPECT_EQ(small.pen().widthF(), 1.0);
    PointsOverlay dots;
    EXPECT_EQ(dots.Z_INDEX, Z_POINTS);
    // The pen is twice the radius wide, so the default radius is 2. The round cap makes each point
    // a disc instead of a square.
    EXPECT_EQ(dots.pen().widthF(), 4.0);
    EXPECT_EQ(dots.pen().capStyle(), Qt::RoundCap);
    EXPECT_EQ(dots.pen().color(), QColor("#ffffff"));
    dots.set_color(QColor(1, 2, 3));
    dots.set_radius(3.0);
    EXPECT_EQ(dots.pen(), QPen(QColor(1, 2, 3), 6.0, Qt::SolidLine, Qt::RoundCap));
}

TEST(PointsOverlay, WantsOneSampleWhileVisible) {
    PointsOverlay dots;
    dots.set_visible(true);
    EXPECT_FALSE(dots.wants());
    dots.set_data(column({}), column({}));
    EXPECT_FALSE(dots.wants());
    dots.set_data(column({1.0}), nullptr);
    EXPECT_FALSE(dots.wants());
    // One sample is enough here, while a path needs two: a dot needs no neighbour.
    dots.set_data(column({1.0}), column({2.0}));
    EXPECT_TRUE(dots.wants());
    dots.set_visible(false);
    EXPECT_FALSE(dots.wants());
}

TEST(PointsOverlay, DropsWhatLiesOutsideAndStopsAtTheShorterColumn) {
    PointsOverlay dots;
    dots.set_visible(true);
    dots.set_color(QColor(Qt::yellow));
    // x on the left edge, absent, inside, outside; prices on the top edge, inside x3; extra xs.
    dots.set_data(column({100.0, NaN, 300.0, 501.0, 200.0}), column({300.0, 150.0, 150.0, 150.0}));
    // Of the five X values, NaN and 501 are dropped and 200 has no price to go with it. That
    // leaves (100, 300) on y 50 and (300, 150) on y 200, the same in both orientations.
    for (const bool transposed : {false, true}) {
        OverlayContext ctx = plain_context();
        ctx.transposed = transposed;
        RecordingDevice dev;
        {
            QPainter p(&dev);
            dots.paint(p, ctx);
        }
        // One letter, so all the dots go out in a single call and nothing else is drawn.
        EXPECT_EQ(dev.engine.order, "D");
        EXPECT_EQ(dev.engine.points, (std::vector<QPointF>{{100.0, 50.0}, {300.0, 200.0}}));
        EXPECT_EQ(dev.engine.pen.widthF(), 4.0);
    }
    // 50 lies left of the plot and 600 right of it. With no point left, even an empty draw call is
    // to be avoided.
    dots.set_data(column({50.0, 600.0}), column({150.0, 150.0}));  // none visible: nothing drawn
    RecordingDevice none;
    {
        QPainter p(&none);
        dots.paint(p, plain_context());
    }
    EXPECT_TRUE(none.engine.order.empty());
}

}  // namespace
}  // namespace pelko::test
