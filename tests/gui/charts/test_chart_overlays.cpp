// The layer stack's band, order and gate rules (recording fakes), a layer's failure inside a host,
// edge-marker geometry and painter state, expected-move bands, level lines and the curve cache.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "gui/charts/chart_overlays.h"
#include "gui/charts/chart_overlays_probe.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/overlay_test_host.h"
#include "gui/charts/overlay_test_support.h"
#include "gui/charts/recording_painter.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using detail::CrosshairHostProbe;
using detail::CurveOverlayProbe;

// --- layer stack ----------------------------------------------------------------------------------

// Writes "wants:<tag>", "gate:<tag>" and "paint:<tag>" into a shared log.
struct Log {
    // Entries stand in call order across all the fakes that share this log, so one comparison
    // checks both which calls were made and in what sequence.
    std::vector<std::string> lines;
    // Picks the entries that start with "paint:" and cuts off those six characters: "wants:em",
    // "paint:em" gives just "em". rfind with position 0 is a starts-with test.
    std::vector<std::string> painted() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind("paint:", 0) == 0) out.push_back(l.substr(6));
        return out;
    }
};

// A layer whose answers and failures the test scripts. It logs before it throws, so a failing call
// still leaves its entry. The log is held by reference and must outlive the layer.
class FakeOverlay final : public ChartOverlay {
public:
    // The parameters hide the members of the same name: tag is moved from the parameter, and log
    // binds the reference to the caller's object, not to a copy.
    FakeOverlay(int z, std::string tag, Log& log, bool wants = true) : ChartOverlay(z), tag(std::move(tag)), log(log), wanting(wants) {}
    bool wants() const override {
        log.lines.push_back("wants:" + tag);
        // The flag is tested ahead of the answer, so a layer with wanting false can still fail
        // here.
        if (throw_in_wants) throw std::runtime_error("wants broke");
        return wanting;
    }
    void paint(QPainter&, const OverlayContext&) override {
        log.lines.push_back("paint:" + tag);
        if (throw_in_paint) throw std::runtime_error("layer broke");
    }
    std::string tag;
    Log& log;
    bool wanting;
    bool throw_in_wants = false;
    bool throw_in_paint = false;
};

// Keeps the base's wants().
class NoWants final : public ChartOverlay {
public:
    void paint(QPainter&, const OverlayContext&) override { ++paints; }
    int paints = 0;
};

// Named after the class under test; inside it, the class is pelko::LayerStack.
class LayerStack : public ::testing::Test {
protected:
    // The stack takes ownership, but the reference that comes back has the concrete fake type.
    // Tests use it to set the throw flags or Z_INDEX after the layer has been registered.
    FakeOverlay& add(int z, const std::string& tag, bool wants = true, pelko::LayerStack::Gate gate = {}) {
        return stack.add(tag, std::make_unique<FakeOverlay>(z, tag, log, wants), std::move(gate));
    }
    // Clears the log first, so the result covers this call alone, including any wants() entries
    // logged by an earlier wants_any. A bound of nullopt leaves that side of the band open.
    std::vector<std::string> paint(pelko::LayerStack::Z from = std::nullopt, pelko::LayerStack::Z to = std::nullopt) {
        log.lines.clear();
        QPainter p(&dev);
        stack.paint(p, plain_context(), from, to);
        return log.painted();
    }
    // Declared before the stack on purpose: members are destroyed in reverse order, so the layers
    // go before the log they refer to.
    Log log;
    pelko::LayerStack stack;
    RecordingDevice dev;
};

// With no layers each query has a plain answer: false, zero, an empty list, or a null pointer for
// an unknown name. Painting must not reach the paint engine at all.
TEST_F(LayerStack, EmptyStack) {
    EXPECT_FALSE(stack.wants_any());
    EXPECT_FALSE(stack.wants_any(0, 100));
    EXPECT_TRUE(paint().empty());
    EXPECT_TRUE(stack.names().empty());
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_EQ(stack.get("expected_move"), nullptr);
    EXPECT_TRUE(dev.engine.order.empty());
}

// The layers are registered from the topmost down to the lowest, the exact reverse of the expected
// paint order, so a stack that merely kept registration order would fail the first case.
TEST_F(LayerStack, BandsAreInclusiveAndOpenWhereAbsent) {
    for (const auto& [z, tag] : std::vector<std::pair<int, std::string>>{
             {Z_CURVES, "curve"}, {Z_POINTS, "points"}, {Z_PRICE_PATH, "spot_path"}, {Z_LEVEL_PATHS, "level_path"},
             {Z_LEVEL_SEGMENTS, "segments"}, {Z_LEVEL_LINES, "level"}, {Z_EXPECTED_MOVE, "em"}})
        add(z, tag);
    using V = std::vector<std::string>;
    struct Case {
        pelko::LayerStack::Z from, to;
        V painted;
    };
    // Z_SPOT_LINE has no layer of its own here. Used as an upper bound it cuts between "segments"
    // and "level_path", which shows that a bound need not match a registered layer.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"em", "level", "segments", "level_path", "spot_path", "points", "curve"}},
        {std::nullopt, Z_SPOT_LINE, {"em", "level", "segments"}},
        {Z_LEVEL_PATHS, Z_PRICE_PATH, {"level_path", "spot_path"}},
        {Z_CURVES, std::nullopt, {"curve"}},
        {Z_LEVEL_LINES, Z_LEVEL_LINES, {"level"}},
        {Z_LEVEL_LINES, std::nullopt, {"level", "segments", "level_path", "spot_path", "points", "curve"}},
        {std::nullopt, Z_LEVEL_LINES, {"em", "level"}},
        {51, 59, {}},
        {Z_CURVES, Z_EXPECTED_MOVE, {}},  // from above to: empty
    };
    for (const Case& c : cases) {
        // In the failure message an open bound is printed as -1.
        EXPECT_EQ(paint(c.from, c.to), c.painted) << c.from.value_or(-1) << ".." << c.to.value_or(-1);
        // All layers here want to paint and have no gate of their own, so wants_any must be true
        // exactly when the band paints something. With gates the two can differ.
        EXPECT_EQ(stack.wants_any(c.from, c.to), !c.painted.empty());
    }
    // The stack's own order stays the registration order.
    EXPECT_EQ(stack.names(), (V{"curve", "points", "spot_path", "level_path", "segments", "level", "em"}));
}

// Three layers share one Z_INDEX, with a higher one registered among them. The sort has to be
// stable: "flip" comes after "put_wall" although "curve" was added in between.
TEST_F(LayerStack, EqualPaintOrderKeepsRegistrationOrder) {
    add(Z_LEVEL_LINES, "call_wall");
    add(Z_LEVEL_LINES, "put_wall");
    add(Z_CURVES, "curve");
    add(Z_LEVEL_LINES, "flip");
    add(Z_EXPECTED_MOVE, "em");  // later, lower: paints first
    EXPECT_EQ(paint(), (std::vector<std::string>{"em", "call_wall", "put_wall", "flip", "curve"}));
}

TEST_F(LayerStack, GatesAreAskedOnlyOfLayersThatWantToPaint) {
    int gate_calls = 0;
    // This gate would let the layer through, so only the false wants() keeps it from painting.
    // Were the gate asked first, gate_calls would end at 2.
    add(Z_LEVEL_LINES, "hidden", false, [&] {
        ++gate_calls;
        return true;
    });
    add(Z_CURVES, "gated_off", true, [&] {
        ++gate_calls;
        return false;
    });
    add(Z_CURVES, "open", true, [] { return true; });
    EXPECT_EQ(paint(), std::vector<std::string>{"open"});
    EXPECT_EQ(gate_calls, 1);  // the hidden layer's gate is never called
    // wants() is asked again in paint, and the gate is not consulted by wants_any.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"wants:hidden", "wants:gated_off", "wants:open", "paint:open"}));
    log.lines.clear();
    // "hidden" lies outside this band and is not even asked. The answer is true because of
    // "gated_off", whose gate would refuse it, so a true result does not promise that paint draws
    // anything.
    EXPECT_TRUE(stack.wants_any(Z_CURVES, Z_CURVES));
    EXPECT_EQ(log.lines, std::vector<std::string>{"wants:gated_off"});  // stops at the first true
    EXPECT_EQ(gate_calls, 1);
}

TEST_F(LayerStack, DuplicateNamesBaseDefaultsAndLiveZ) {
    FakeOverlay& first = add(Z_LEVEL_LINES, "level");
    // Built by hand instead of through the helper, so the raw address is known before ownership
    // moves and can be compared with what add returns.
    auto second_owned = std::make_unique<FakeOverlay>(Z_LEVEL_LINES, "level", log);
    FakeOverlay* second = second_owned.get();
    EXPECT_EQ(&stack.add("level", std::move(second_owned)), second);  // add hands back the very overlay
    // Names need not be unique. A lookup gives the layer registered first, while both stay in the
    // stack and both paint.
    EXPECT_EQ(stack.get("level"), &first);
    EXPECT_EQ(stack.names(), (std::vector<std::string>{"level", "level"}));
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(paint().size(), 2u);

    // The base sits at 0 and never wants to paint.
    NoWants& base = stack.add("base", std::make_unique<NoWants>());
    EXPECT_EQ(base.Z_INDEX, 0);
    // The band up to 0 holds only the base layer, as the two level layers sit higher. The false
    // result therefore comes from the base's own wants().
    EXPECT_FALSE(stack.wants_any(std::nullopt, 0));
    paint();
    EXPECT_EQ(base.paints, 0);
    FakeOverlay& zero = add(0, "zero");
    // Both "base" and "zero" sit at 0, but only "zero" wants to paint, so it leads the log ahead
    // of the two level layers.
    EXPECT_EQ(paint(std::nullopt, std::nullopt).front(), "zero");
    // A lower bound of 1 drops "zero" at 0 and leaves the two layers named "level".
    EXPECT_EQ(paint(1, std::nullopt).size(), 2u);

    // A changed Z_INDEX moves the layer at the next query.
    zero.Z_INDEX = Z_CURVES + 1;
    // The move from 0 to just above Z_CURVES takes "zero" from first to last. No call tells the
    // stack about it, so the order cannot be one that was fixed at registration.
    EXPECT_EQ(paint().back(), "zero");
    EXPECT_EQ(paint(std::nullopt, Z_CURVES).size(), 2u);
}

// Adding layers while looping over items() must be harmless: the loop sees the layers that were
// present at its start and nothing added later.
TEST_F(LayerStack, IterationCopiesThePairsWhenItStarts) {
    add(Z_CURVES, "curve");
    add(Z_LEVEL_LINES, "level");
    int seen = 0;
    for (const auto& [name, overlay] : stack.items()) {
        ++seen;
        EXPECT_EQ(stack.get(name), overlay);
        // Runs once per pair seen, so two layers named "late" are added: 2 at the start plus 2
        // makes the final size of 4. A walk over live storage could meet the new entries or lose
        // its place when the storage grows.
        add(Z_POINTS, "late");
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(stack.size(), 4u);
}

// The stack does not catch what a layer throws. Layers below the failing one have already painted,
// those above it are skipped, and no layer is removed.
TEST_F(LayerStack, AFailureEndsTheBandAndReachesTheCaller) {
    add(Z_EXPECTED_MOVE, "em");
    add(Z_LEVEL_LINES, "broken").throw_in_paint = true;
    add(Z_CURVES, "curve");
    QPainter p(&dev);
    // Calls the stack directly, since the fixture's helper would lose its return value to the
    // exception. The log is read afterwards instead.
    EXPECT_THROW(stack.paint(p, plain_context()), std::runtime_error);
    EXPECT_EQ(log.painted(), (std::vector<std::string>{"em", "broken"}));
    EXPECT_EQ(stack.size(), 3u);
    log.lines.clear();
    // Registered last but with the lowest Z_INDEX, and yet it is the only one asked. So wants_any
    // goes through the layers in paint order, and an exception from wants() passes through it too.
    stack.add("asks_first", std::make_unique<FakeOverlay>(0, "asks_first", log, false)).throw_in_wants = true;
    EXPECT_THROW(stack.wants_any(), std::runtime_error);
    EXPECT_EQ(log.lines, std::vector<std::string>{"wants:asks_first"});
}

TEST_F(LayerStack, AFailingLayerFallsToTheHostsBackdropGuard) {
    LogCapture capture;
    // Hides the fixture's log, because the layers belong to a local host here. It is declared
    // before the host so that it outlives those layers.
    Log log;
    OverlayHost host;
    host.layers.add("em", std::make_unique<FakeOverlay>(Z_EXPECTED_MOVE, "em", log));
    FakeOverlay& broken = host.layers.add("broken", std::make_unique<FakeOverlay>(Z_LEVEL_PATHS, "broken", log));
    broken.throw_in_paint = true;
    host.layers.add("curve", std::make_unique<FakeOverlay>(Z_CURVES, "curve", log));
    QImage img(host.size(), QImage::Format_ARGB32_Premultiplied);
    // Three failing frames in a row. Each one tries the backdrop again, as the render count of 3
    // shows, but the same failure is reported in the log only once.
    for (int i = 0; i < 3; ++i) {
        img.fill(Qt::white);
        // Lives for one pass only, so it has finished with the image before the next pass refills
        // it.
        QPainter p(&img);
        EXPECT_FALSE(CrosshairHostProbe::paint(host, p, {host.width(), host.height(), 1.0}));
        host.update();
    }
    EXPECT_FALSE(host.frame());
    EXPECT_FALSE(host.backdrop_valid());
    EXPECT_EQ(host.renders, 3);
    EXPECT_EQ(capture.count("[CROSSHAIR] OverlayHost backdrop failed: layer broke"), 1);
    // Each round paints "em", enters "broken" and stops there; "curve" does not appear in any of
    // them.
    EXPECT_EQ(log.painted(), (std::vector<std::string>{"em", "broken", "em", "broken", "em", "broken"}));
    // Once the layer paints again, so does the chart.
    broken.throw_in_paint = false;
    QPainter p(&img);
    EXPECT_TRUE(CrosshairHostProbe::paint(host, p, {host.width(), host.height(), 1.0}));
    EXPECT_TRUE(host.frame());
}

// A context built without the ladder fields must still be usable. The designated initialisers
// leave those fields out, so the struct's own defaults are what the checks read.
TEST_F(LayerStack, GenericContextHasNeutralLadderFields) {
    const OverlayContext ctx{.y_of = AffineMap{}, .x_of = AffineMap{}, .plot_left = 0, .plot_right = 10,
                             .plot_top = 0, .plot_bottom = 10, .plot_w = 10, .plot_h = 10, .view_key = {},
                             .line_thickness = 1, .no_pen = QPen(Qt::NoPen)};
    EXPECT_EQ(ctx.x_center, 0.0);
    EXPECT_EQ(ctx.center_gap, 0.0);
    EXPECT_EQ(ctx.strike_pixel_spacing, 0.0);
    EXPECT_EQ(ctx.value_min, -1.0);
    EXPECT_EQ(ctx.value_max, 1.0);
    EXPECT_FALSE(ctx.transposed);
    // A default QPen draws a solid line, so this holds only because the struct gives no_pen its
    // own initial value.
    EXPECT_EQ(OverlayContext{}.no_pen.style(), Qt::NoPen);
}

// --- edge markers ---------------------------------------------------------------------------------

constexpr double L = 100, R = 500, T = 50, B = 350;

// Builds a marker on the fixed plot rectangle L, R, T, B. The inset counts the markers already
// stacked on the same edge, so 0 is the place nearest the corner or edge where the stack begins.
EdgeMarker marker(bool beyond_max, bool transposed, int inset, QString label = QStringLiteral("+1σ")) {
    QFont font;
    font.setPointSize(8);
    return {.beyond_max = beyond_max, .transposed = transposed, .left = L, .right = R, .top = T, .bottom = B,
            .color = QColor(200, 40, 40), .label = std::move(label), .font = font, .inset = inset};
}

// The tip lies 2 px inside the edge that was passed, the base 5 px further in and 4 px to each
// side. Each inset step moves the marker by 14 px: down from the top, up from the bottom, and up
// along either side edge when transposed.
TEST(EdgeMarker, TrianglesPointOutOfThePlotAndStack) {
    struct Case {
        bool beyond_max, transposed;
        int inset;
        QPolygonF tri;
    };
    // Worked for a transposed marker below the minimum with inset 2: the tip is at x 100 + 2 =
    // 102, and y is 350 - 10 - 2 * 14 = 312. The base is at x 107, from y 308 to 316.
    const Case cases[] = {
        {true, false, 0, QPolygonF({{110, 52}, {106, 57}, {114, 57}})},
        {true, false, 1, QPolygonF({{110, 66}, {106, 71}, {114, 71}})},
        {false, false, 0, QPolygonF({{110, 348}, {106, 343}, {114, 343}})},
        {false, false, 1, QPolygonF({{110, 334}, {106, 329}, {114, 329}})},
        {true, true, 0, QPolygonF({{498, 340}, {493, 336}, {493, 344}})},
        {true, true, 1, QPolygonF({{498, 326}, {493, 322}, {493, 330}})},
        {false, true, 0, QPolygonF({{102, 340}, {107, 336}, {107, 344}})},
        {false, true, 2, QPolygonF({{102, 312}, {107, 308}, {107, 316}})},
    };
    for (const Case& c : cases) {
        RecordingDevice dev;
        {
            // The inner scope ends the painter before the recording is read.
            QPainter p(&dev);
            paint_edge_marker(p, marker(c.beyond_max, c.transposed, c.inset));
        }
        const auto& e = dev.engine;
        ASSERT_EQ(e.paths.size(), 1u);
        // Polygons compare point by point, so the order of the corners counts too. The tip comes
        // first, and the expected-move tests rely on that when they read corner 0.
        EXPECT_EQ(e.paths[0].polygon, c.tri) << c.beyond_max << c.transposed << c.inset;
        EXPECT_EQ(e.paths[0].brush.color(), QColor(200, 40, 40));
        EXPECT_EQ(e.paths[0].pen.style(), Qt::NoPen);
        ASSERT_EQ(e.texts.size(), 1u);
        EXPECT_EQ(e.texts[0].pen, QColor(200, 40, 40));
    }
}

TEST(EdgeMarker, LabelsSitBesideTheTriangle) {
    QFont font;
    font.setPointSize(8);
    for (const bool transposed : {false, true}) {
        for (const bool beyond_max : {false, true}) {
            RecordingDevice dev;
            const EdgeMarker m = marker(beyond_max, transposed, 1);
            {
                QPainter p(&dev);
                paint_edge_marker(p, m);
            }
            ASSERT_EQ(dev.engine.texts.size(), 1u);
            const DrawnText& t = dev.engine.texts[0];
            // Measured against the recording device, so that the point size is turned into pixels
            // at the same resolution as in the drawing.
            const QFontMetricsF fm(font, &dev);
            const double tw = fm.horizontalAdvance(m.label);
            // Vertically centred in a 12 px box: the text's middle is the box's middle.
            const double mid = t.baseline.y() - fm.ascent() + fm.height() / 2.0;
            // The marker is built with inset 1, so the label has to move by exactly one step along
            // with its triangle.
            const double s = EDGE_MARKER_STEP_PX;
            if (!transposed) {
                // The triangle's base ends at x 114, so the text starts 4 px to the right of it,
                // at 118.
                EXPECT_NEAR(t.baseline.x(), L + 18, 0.01);
                // At the top this is 50 + 7 + 14 = 71, the y of the triangle's base for inset 1.
                // At the bottom it is 350 - 7 - 14 = 329, again the base.
                EXPECT_NEAR(mid, beyond_max ? T + 7 + s : B - 7 - s, 1.0);  // on the base line
            } else {
                // The row of the triangle's tip: 350 - 10 - 14 = 326 for inset 1.
                const double y = B - 10 - s;
                EXPECT_NEAR(mid, y, 1.0);
                // On the right edge the text has to end before the triangle, so its width enters
                // the check. On the left edge the text starts after the triangle and the width
                // does not matter.
                if (beyond_max)
                    EXPECT_NEAR(t.baseline.x() + tw, R - 11, 0.01);  // ends 9 px (2 of padding) inside
                else
                    EXPECT_NEAR(t.baseline.x(), L + 9, 0.01);
            }
        }
    }
}

// Pen, brush and font are given unusual values beforehand, so that a setting left behind by the
// marker in either orientation shows up in the comparison.
TEST(EdgeMarker, PainterStateIsRestoredAndLowerLabelUsesTheMinusSign) {
    QImage img(600, 400, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    const QPen pen(Qt::blue, 3.0, Qt::DashLine);
    const QBrush brush(Qt::green, Qt::Dense4Pattern);
    QFont font;
    font.setPointSize(17);
    p.setPen(pen);
    p.setBrush(brush);
    p.setFont(font);
    for (const bool t : {false, true}) paint_edge_marker(p, marker(true, t, 0));
    EXPECT_EQ(p.pen(), pen);
    EXPECT_EQ(p.brush(), brush);
    EXPECT_EQ(p.font(), font);
    // The label must begin with the typographic minus sign U+2212, not with the ASCII hyphen,
    // which looks much the same in the source.
    EXPECT_EQ(to_qstring(EM_LOWER_LABEL).at(0).unicode(), 0x2212);
    EXPECT_EQ(to_qstring(EM_UPPER_LABEL), QString::fromUtf8("+1\xCF\x83"));
}

// --- expected move ----------------------------------------------------------------------------------

struct EmResult {
    // Triangles and labels are kept in paint order, so equal indexes belong to the same marker,
    // and corner 0 of a triangle is its tip.
    std::vector<QPolygonF> triangles;
    std::vector<QString> labels;
    std::vector<QRectF> bands;
};

// Paints straight away without asking wants(), as the stack would. The context is taken by value,
// so each test can pass its own variant.
EmResult paint_em(std::optional<double> upper, std::optional<double> lower, OverlayContext ctx = plain_context()) {
    ExpectedMoveOverlay em;
    em.set_levels(upper, lower);
    em.set_visible(true);
    em.set_brush(QBrush(QColor(0, 0, 255, 40)));
    // The marker colour is handed over at alpha 40, like the band's. The check on the recorded
    // paths below expects 255, so the overlay itself has to make the marker opaque.
    em.set_marker_style(QColor(0, 0, 255, 40), QFont());
    RecordingDevice dev;
    {
        QPainter p(&dev);
        em.paint(p, ctx);
    }
    EmResult out;
    for (const auto& path : dev.engine.paths) {
        out.triangles.push_back(path.polygon);
        EXPECT_EQ(path.brush.color().alpha(), 255);  // opaque so the label reads
    }
    for (const auto& t : dev.engine.texts) out.labels.push_back(t.text);
    for (const auto& r : dev.engine.rects) out.bands.push_back(r.rect);
    return out;
}

TEST(ExpectedMoveOverlay, OffViewLevelsBecomeStackedMarkers) {
    OverlayContext ctx = plain_context();  // prices 0..300 over y 350..50
    // The spacing is the band's reach to each side of its level, so a band is 10 px thick here.
    ctx.strike_pixel_spacing = 5.0;
    const QString up = to_qstring(EM_UPPER_LABEL), down = to_qstring(EM_LOWER_LABEL);
    {
        // Prices 320 and 310 both lie above the top price of 300. The upper level takes inset 0
        // with its tip at y 52, and the lower one stacks below it at 66.
        const EmResult r = paint_em(320.0, 310.0, ctx);  // both above
        ASSERT_EQ(r.triangles.size(), 2u);
        EXPECT_EQ(r.triangles[0][0], QPointF(110, T + 2));
        EXPECT_EQ(r.triangles[1][0], QPointF(110, T + 16));
        EXPECT_EQ(r.labels, (std::vector<QString>{up, down}));
        EXPECT_TRUE(r.bands.empty());
    }
    {
        const EmResult r = paint_em(320.0, 150.0, ctx);  // upper above, lower in view
        EXPECT_EQ(r.triangles.size(), 1u);
        EXPECT_EQ(r.bands.size(), 1u);
    }
    {
        OverlayContext shifted = ctx;  // prices 100..400 in view: a level at 50 lies below
        // A price p now lands on y = 350 - (p - 100). So 450 gives 0, above the plot, and 50 gives
        // 400, below it.
        shifted.y_of = AffineMap::between(100.0, 400.0, 350.0, 50.0);
        const EmResult r = paint_em(450.0, 50.0, shifted);
        ASSERT_EQ(r.triangles.size(), 2u);
        EXPECT_EQ(r.triangles[0][0], QPointF(110, T + 2));  // each inset 0 on its own edge
        EXPECT_EQ(r.triangles[1][0], QPointF(110, B - 2));
        const EmResult one = paint_em(250.0, 50.0, shifted);  // upper in view, lower below
        ASSERT_EQ(one.bands.size(), 1u);
        // Price 250 lies on y 200, so the band runs from y 195 to 205 over the full plot width of
        // 400 px.
        EXPECT_EQ(one.bands[0], QRectF(L, shifted.y_of(250.0) - 5.0, 400.0, 10.0));
        ASSERT_EQ(one.triangles.size(), 1u);
        EXPECT_EQ(one.triangles[0][0], QPointF(110, B - 2));
        EXPECT_EQ(one.labels, std::vector<QString>{down});
    }
}

TEST(ExpectedMoveOverlay, LevelsOnTheEdgeAbsentOrZero) {
    OverlayContext ctx = plain_context();
    ctx.strike_pixel_spacing = 5.0;
    const EmResult edge = paint_em(300.0, std::nullopt, ctx);  // exactly plot_top: in view
    ASSERT_EQ(edge.bands.size(), 1u);
    // The level is on y 50 and the band spans 45 to 55: the recorded rectangle reaches beyond the
    // plot top and is not trimmed to it.
    EXPECT_EQ(edge.bands[0], QRectF(L, T - 5.0, 400.0, 10.0));
    EXPECT_TRUE(edge.triangles.empty());
    // Absent, zero, negative and NaN all count as no level. None of them may leave a marker, and
    // none may push the lower level's marker to another inset.
    for (const std::optional<double> upper : {std::optional<double>{}, std::optional<double>{0.0},
                                              std::optional<double>{-3.0}, std::optional<double>{std::nan("")}}) {
        const EmResult r = paint_em(upper, 400.0, ctx);
        // Price 400 leaves the plot at the top, yet the label is still the lower one: the text
        // follows the level, not the edge it passed.
        EXPECT_EQ(r.labels, std::vector<QString>{to_qstring(EM_LOWER_LABEL)});
        EXPECT_TRUE(r.bands.empty());
    }
    ctx.strike_pixel_spacing = 0.0;  // no visible band, markers still placed
    const EmResult flat = paint_em(150.0, 400.0, ctx);
    EXPECT_EQ(flat.triangles.size(), 1u);
    // Accepts either no rectangle at all or one of zero height, since neither of them can be seen.
    for (const QRectF& band : flat.bands) EXPECT_EQ(band.height(), 0.0);
}

TEST(ExpectedMoveOverlay, TransposedMarkersStackUpTheRightEdge) {
    OverlayContext ctx = plain_context();
    ctx.transposed = true;
    // One pixel per price unit from x 100, so 420 and 410 land on 520 and 510, both beyond the
    // right edge at 500.
    ctx.y_of = AffineMap::between(0.0, 400.0, L, R);  // prices grow to the right
    ctx.strike_pixel_spacing = 4.0;
    const EmResult r = paint_em(420.0, 410.0, ctx);
    ASSERT_EQ(r.triangles.size(), 2u);
    EXPECT_EQ(r.triangles[0][0], QPointF(R - 2, B - 10));
    // Markers on a side edge stack upwards: 350 - 10 = 340 for the first tip, 14 px less for the
    // second.
    EXPECT_EQ(r.triangles[1][0], QPointF(R - 2, B - 24));
    const EmResult band = paint_em(200.0, -1.0, ctx);
    ASSERT_EQ(band.bands.size(), 1u);
    // Price 200 lies on x 300, so the band is 8 px wide from 296 and runs the full plot height.
    // The lower level of -1 would fall just left of the plot, but it counts as absent and gives no
    // marker.
    EXPECT_EQ(band.bands[0], QRectF(ctx.y_of(200.0) - 4.0, T, 8.0, 300.0));
    EXPECT_TRUE(band.triangles.empty());
}

// --- level lines ------------------------------------------------------------------------------------

std::vector<QLineF> paint_level(std::optional<double> value, const OverlayContext& ctx, QPen pen = QPen(Qt::red, 1.0)) {
    LevelLineOverlay level;
    level.set_value(value);
    level.set_visible(true);
    level.set_pen(pen);
    RecordingDevice dev;
    // Asks first, as the stack does, so an absent value gives an empty result without paint being
    // called.
    if (level.wants()) {
        QPainter p(&dev);
        level.paint(p, ctx);
    }
    return drawn_segments(dev.engine);
}

TEST(LevelLineOverlay, DrawnInsideTheViewWithTheCentreGapOpen) {
    OverlayContext ctx = plain_context();  // price 300 on plot_top, 0 on plot_bottom
    const auto full = [](double y) { return std::vector<QLineF>{QLineF(L, y, R, y)}; };
    EXPECT_EQ(paint_level(300.0, ctx), full(T));
    EXPECT_EQ(paint_level(0.0, ctx), full(B));
    EXPECT_TRUE(paint_level(300.5, ctx).empty());  // a fraction outside: nothing, not clamped
    EXPECT_TRUE(paint_level(-0.5, ctx).empty());
    EXPECT_TRUE(paint_level(std::nan(""), ctx).empty());
    // A centre alone opens nothing: with a gap of zero or below, the line stays in one piece.
    ctx.x_center = 300.0;
    for (const double no_gap : {0.0, -4.0}) {
        ctx.center_gap = no_gap;
        EXPECT_EQ(paint_level(150.0, ctx), full(200.0));
    }
    ctx.center_gap = 12.0;
    // The gap is measured to each side of the centre: 300 - 12 = 288 and 300 + 12 = 312, so 24 px
    // stay open in all.
    const std::vector<QLineF> two{QLineF(L, 200, 288, 200), QLineF(312, 200, R, 200)};
    EXPECT_EQ(paint_level(150.0, ctx), two);
    // A dashed pen is cut into its dashes by the stroke: every dash lies on one of the two spans,
    // none in the gap.
    const std::vector<QLineF> dashes = paint_level(150.0, ctx, QPen(Qt::red, 2.0, Qt::DashLine));
    // More than two pieces proves that the dashes were really cut. Two undashed spans would pass
    // the loop below as well.
    ASSERT_GT(dashes.size(), 2u);
    for (const QLineF& d : dashes) {
        EXPECT_EQ(d.y1(), 200.0);
        EXPECT_EQ(d.y2(), 200.0);
        // The ends are sorted first, so that the check does not depend on the direction in which a
        // dash was recorded.
        const double lo = std::min(d.x1(), d.x2()), hi = std::max(d.x1(), d.x2());
        EXPECT_TRUE((lo >= L && hi <= 288.0) || (lo >= 312.0 && hi <= R)) << lo << "-" << hi;
    }
}

TEST(LevelLineOverlay, TransposedLineIsVerticalWithAVerticalGap) {
    OverlayContext ctx = plain_context();
    ctx.transposed = true;
    ctx.y_of = AffineMap::between(0.0, 400.0, L, R);
    EXPECT_EQ(paint_level(200.0, ctx), std::vector<QLineF>{QLineF(300, T, 300, B)});
    EXPECT_TRUE(paint_level(401.0, ctx).empty());
    // In a transposed view x_center is a position along the vertical free axis. The gap therefore
    // runs from y 190 to 210, on the line at x 300.
    ctx.x_center = 200.0;
    ctx.center_gap = 10.0;
    EXPECT_EQ(paint_level(200.0, ctx), (std::vector<QLineF>{QLineF(300, T, 300, 190), QLineF(300, 210, 300, B)}));
}

TEST(LevelLineOverlay, WantsAPresentValueOnly) {
    LevelLineOverlay level;
    level.set_value(5000.0);
    EXPECT_FALSE(level.wants());  // hidden
    level.set_visible(true);
    EXPECT_TRUE(level.wants());
    level.set_value(0.0);
    // Unlike the expected-move levels, where zero means absent.
    EXPECT_TRUE(level.wants());  // 0 is a value: the range test decides
    level.set_value(std::nullopt);
    EXPECT_FALSE(level.wants());
    EXPECT_EQ(level.Z_INDEX, Z_LEVEL_LINES);
}

// --- curves -----------------------------------------------------------------------------------------

TEST(CurveOverlay, WantsVisibleDataWithPoints) {
    CurveOverlay curve;
    EXPECT_EQ(curve.Z_INDEX, Z_CURVES);
    curve.set_visible(true);
    EXPECT_FALSE(curve.wants());
    // Empty columns, and below a missing second column, are both refused. Visibility alone is not
    // enough.
    curve.set_data(column({}), column({}));
    EXPECT_FALSE(curve.wants());
    curve.set_data(column({1.0}), nullptr);
    EXPECT_FALSE(curve.wants());
    // One sample is enough to be asked to paint, even though a single point draws nothing.
    curve.set_data(column({1.0}), column({2.0}));
    EXPECT_TRUE(curve.wants());
    curve.set_visible(false);
    EXPECT_FALSE(curve.wants());
}

// The geometry is cached under the two array addresses and the view key. The build counter shows
// which changes invalidate it: pen and visibility do not, new arrays or a new key do.
TEST(CurveOverlay, GeometryIsBuiltOncePerDataAndView) {
    CurveOverlay curve;
    curve.set_visible(true);
    auto xs = column({-0.5, 0.0, 0.5}), ys = column({10.0, 20.0, 30.0});
    curve.set_data(xs, ys);
    RecordingDevice dev;
    QPainter p(&dev);
    OverlayContext ctx = plain_context();
    curve.paint(p, ctx);
    curve.paint(p, ctx);
    EXPECT_EQ(CurveOverlayProbe::builds(curve), 1);
    curve.set_pen(QPen(Qt::green, 2.0));
    curve.set_visible(false);
    curve.set_visible(true);
    curve.set_data(xs, ys);  // the same arrays again
    curve.paint(p, ctx);
    EXPECT_EQ(CurveOverlayProbe::builds(curve), 1);
    // Only the key changes, the axis maps stay as they were, and still the geometry is rebuilt. So
    // whoever changes the maps must change the key as well, or the old geometry would be painted.
    ctx.view_key = {0.0, 301.0};
    curve.paint(p, ctx);
    curve.paint(p, ctx);
    EXPECT_EQ(CurveOverlayProbe::builds(curve), 2);
    // Arrays are compared by identity, not by content: equal copies cost a rebuild, but no
    // element-wise comparison is needed on each paint.
    curve.set_data(column(*xs), column(*ys));  // equal values, new arrays
    curve.paint(p, ctx);
    EXPECT_EQ(CurveOverlayProbe::builds(curve), 3);
    // The cache entry keeps the arrays it compares alive: a new array cannot take a freed
    // address and pass for the old one.
    std::weak_ptr<const std::vector<double>> old_x;
    {
        Column x = column({1.0, 2.0}), y = column({3.0, 4.0});
        old_x = x;
        curve.set_data(x, y);
        curve.paint(p, ctx);
    }
    // The overlay now refers to other arrays and the block's own pointers are gone, so the cache
    // entry is all that still holds the first ones.
    curve.set_data(column({1.0, 2.0}), column({3.0, 4.0}));
    EXPECT_FALSE(old_x.expired());
    curve.paint(p, ctx);
    // The count was 3 before the block, the paint inside it made 4, and this paint makes 5. The
    // rebuild replaces the entry, which releases the old arrays.
    EXPECT_EQ(CurveOverlayProbe::builds(curve), 5);
    EXPECT_TRUE(old_x.expired());
}

// A curve standing at exposure 0.5 from price 50 to 250, then leaning left: where its pixels land.
TEST(CurveOverlay, PointsLieAtFreeAxisAndPriceCoordinates) {
    std::vector<double> xs, ys;
    // Prices run from 50 to 250 in steps of 1. The value stays at 300 up to price 149 and then
    // falls by 1 per step: at i = 140 the price is 190 and the value 260, the point tested on the
    // leaning part.
    for (int i = 0; i <= 200; ++i) {
        ys.push_back(50.0 + i);
        xs.push_back(i < 100 ? 300.0 : 300.0 - (i - 100));
    }
    for (const bool translucent : {false, true}) {
        CurveOverlay curve;
        curve.set_visible(true);
        curve.set_data(column(xs), column(ys));
        curve.set_pen(QPen(QColor(255, 0, 0, translucent ? 128 : 255), 2.0));
        for (const bool transposed : {false, true}) {
            OverlayContext ctx = plain_context();
            ctx.transposed = transposed;
            // Transposed, price 100 lands on x 200 and value 300 on y 150. Otherwise they land on
            // y 250 and x 300.
            ctx.y_of = transposed ? AffineMap{100.0, 1.0} : AffineMap::between(0.0, 300.0, 350.0, 50.0);
            ctx.x_of = transposed ? AffineMap{300.0, -0.5} : AffineMap{0.0, 1.0};
            // The same overlay is painted in both orientations, so the key has to differ, or the
            // second pass would reuse the geometry cached by the first.
            ctx.view_key = {transposed ? 1.0 : 0.0};
            QImage img(600, 400, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::white);
            {
                QPainter p(&img);
                curve.paint(p, ctx);
            }
            // Turns a value and a price into a pixel. In a transposed view the price gives the
            // horizontal position, so the two coordinates change places.
            const auto at = [&](double value, double price) {
                const double px = ctx.x_of(value), py = ctx.y_of(price);
                return transposed ? QPoint(int(py), int(px)) : QPoint(int(px), int(py));
            };
            const QColor on_line = img.pixelColor(at(300.0, 100.0));
            // On white, the opaque pen gives a red-green difference of about 255 and the
            // translucent one about 127. A limit of 60 accepts both and leaves room for smoothed
            // edges.
            EXPECT_GT(on_line.red() - on_line.green(), 60) << transposed << translucent;
            const QColor on_lean = img.pixelColor(at(260.0, 190.0));
            EXPECT_GT(on_lean.red() - on_lean.green(), 60) << transposed << translucent;
            // Well away from the curve, which reaches value 200 only at price 250, so the
            // background must be untouched.
            EXPECT_EQ(img.pixelColor(at(200.0, 100.0)), QColor(Qt::white));
        }
    }
}

TEST(CurveOverlay, OnePointShowsNothing) {
    CurveOverlay curve;
    curve.set_visible(true);
    curve.set_data(column({0.0}), column({100.0}));
    QImage img(600, 400, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        curve.set_pen(QPen(Qt::red, 1.0));
        curve.paint(p, plain_context());
    }
    // Same size and format as the painted image, since an image comparison needs both to match
    // before the pixels can.
    QImage white(600, 400, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    EXPECT_EQ(img, white);
}

}  // namespace
}  // namespace pelko::test
