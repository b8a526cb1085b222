// The strike axis: plot bottom, plot-rectangle announcement, gutter, window half-height on
// regular and mixed grids, label density, the ladder's rows and texts, and the edge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QWidget>

#include "gui/charts/recording_painter.h"
#include "gui/charts/strike_axis.h"
#include "gui/charts/strike_axis_probe.h"
#include "gui/theme/theme_manager.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

// Smallest widget that can carry the broadcaster, which gets the host type as its template
// argument. Tests write the bounds directly and count the signal. Q_OBJECT inside a .cpp is why
// the file ends by including its own .moc; without it the signal has no definition to link
// against.
class BroadcastHost final : public QWidget, public PlotRectBroadcaster<BroadcastHost> {
    Q_OBJECT

public:
    std::optional<PlotEdges> _px_bounds;

signals:
    void resized();
};

TEST(StrikeAxis, PlotBottomKeepsLoneAndGroupedPlotsOnOneRow) {
    // Of a height of 400, the first case keeps 70 px below the plot and the second 48.
    EXPECT_DOUBLE_EQ(strike_plot_bottom(400, false), 330.0);
    EXPECT_DOUBLE_EQ(strike_plot_bottom(400, true), 352.0);
}

TEST(StrikeAxis, AnnouncesEachChangeOfThePublishedRectOnce) {
    BroadcastHost host;
    QSignalSpy spy(&host, &BroadcastHost::resized);
    detail::PlotRectBroadcasterProbe::announce(host);  // nothing published yet
    EXPECT_EQ(spy.count(), 0);
    host._px_bounds = PlotEdges{10, 8, 300, 200};
    detail::PlotRectBroadcasterProbe::announce(host);
    EXPECT_EQ(spy.count(), 1);
    detail::PlotRectBroadcasterProbe::announce(host);  // steady state
    EXPECT_EQ(spy.count(), 1);
    // One edge moving by one pixel is enough to count as a change.
    host._px_bounds->right = 301;
    detail::PlotRectBroadcasterProbe::announce(host);
    EXPECT_EQ(spy.count(), 2);
    // Withdrawing the rectangle is a change too: it is signalled once, and the remembered bounds
    // become empty with it.
    host._px_bounds.reset();
    detail::PlotRectBroadcasterProbe::announce(host);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(detail::PlotRectBroadcasterProbe::reported_bounds(host).has_value());
}

TEST(StrikeAxis, GutterHoldsTheWiderOfLabelAndTags) {
    StrikeAxis axis;
    const double label = axis.fm.horizontalAdvance("5850");
    EXPECT_DOUBLE_EQ(axis.gutter_width("5850"), STRIKE_AXIS_OUTER_PAD + label + STRIKE_AXIS_TICK_GAP);
    const double tags = label + 3.5;  // wider than label + tick gap - 1
    // The tag sum comes to label + 8.5 and replaces the label sum; the two widths are not added
    // together.
    EXPECT_DOUBLE_EQ(axis.gutter_width("5850", tags), 4 + tags + 1);
}

std::vector<double> ladder(double from, double to, double step) {
    // The small slack keeps the last strike when repeated addition lands a hair above the end.
    std::vector<double> out;
    for (double s = from; s <= to + 1e-9; s += step) out.push_back(s);
    return out;
}

// The half-height is the distance to the farthest strike counted plus half a step. Ten strikes
// around 150 on the 5-point grid reach 25 away, so 25 + 2.5 = 27.5; an eleventh sits at the same
// distance on the other side, so the result stays the same.
TEST(StrikeAxis, WindowHalfHeightCountsRealStrikes) {
    const auto regular = ladder(100, 200, 5);
    // 41 strikes lie between 400 and 600, so 60 around 500 need 19 more from the 10-point wings.
    // The 60th is 200 away, and half of the wing's step gives 205. Taking 5 points as the step
    // everywhere would show far too few strikes.
    std::vector<double> mixed = ladder(200, 390, 10);
    for (double s : ladder(400, 600, 5)) mixed.push_back(s);
    for (double s : ladder(610, 800, 10)) mixed.push_back(s);
    std::vector<double> with_nan = regular;
    // The NaN goes between 110 and 115, not at an end, so it also sits in the way of any search or
    // step taken between neighbours. The expected result is the one for the unspoiled grid.
    with_nan.insert(with_nan.begin() + 3, std::numeric_limits<double>::quiet_NaN());
    with_nan.push_back(std::numeric_limits<double>::infinity());
    const std::vector<double> none;
    const std::vector<double> only_nan{std::numeric_limits<double>::quiet_NaN()};
    struct Case {
        const char* what;
        const std::vector<double>& strikes;
        double center;
        int count;
        // Near an end the window shrinks instead of running past the chain: from 195 the end at
        // 200 is 5 away, giving 5 + 2.5 = 7.5 although 20 strikes are asked for. A count of 999
        // stops at 50 + 2.5. With no finite strike at all the answer is a fixed 100.
        double expected;
    } cases[] = {
        {"ten on a 5-point grid", regular, 150, 10, 27.5},
        {"equal distances give the fallback step", regular, 150, 11, 27.5},
        {"the nearer end limits", regular, 195, 20, 7.5},
        {"centre outside the chain", regular, 250, 10, 5.0},
        {"count 0 counts as 1", regular, 150, 0, 2.5},
        {"count 1", regular, 150, 1, 2.5},
        {"count beyond the chain", regular, 150, 999, 52.5},
        {"no strikes", none, 0.0, 40, 100.0},
        {"mixed 5- and 10-point grid", mixed, 500, 60, 205.0},
        {"strikes that are not numbers are ignored", with_nan, 150, 10, 27.5},
        {"only strikes that are not numbers", only_nan, 150, 40, 100.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrikeAxis::window_half_height(c.strikes, c.center, c.count), c.expected) << c.what;
}

TEST(StrikeAxis, LabelDensityAndGridStep) {
    StrikeAxis axis;
    // Vertical room one label needs. The label interval is this height divided by the pixels per
    // strike step, rounded up and at least 1.
    const double air = axis.fm.height() + 2;
    EXPECT_EQ(axis.label_every(air), 1);
    EXPECT_EQ(axis.label_every(air * 4), 1);
    EXPECT_EQ(axis.label_every(air / 3), 3);
    // A hundredth of a pixel less per step and three steps no longer hold a label, so the interval
    // goes up to 4.
    EXPECT_EQ(axis.label_every(air / 3 - 0.01), 4);
    EXPECT_GE(axis.label_every(0.0), 1000000);  // a collapsed mapping does not fail
    for (double px : {0.3, 1.0, 2.7, 5.0, 9.9, 15.0, 40.0}) {
        const double g = axis.grid_step(5.0, px);
        // Grid lines have to fall on strikes, so the step must be a whole multiple of 5 at
        // whatever zoom.
        EXPECT_DOUBLE_EQ(std::fmod(g, 5.0), 0.0) << px;
        EXPECT_GE(g, 5.0);
    }
}

// Each test gets a fresh fixture, so it can change the ladder arguments without affecting the
// others.
class LadderTest : public ::testing::Test {
protected:
    // Pixels grow downwards while strikes grow upwards: 5100 maps to 200 and 4900 to 600. That is
    // why y_min below is taken from the high strike and y_max from the low one.
    static double y_of(double s) { return (5200.0 - s) * 2.0; }  // 10 px per 5-point step
    StrikeAxis axis;
    RecordingDevice device{400, 900};
    StrikeAxis::LadderArgs args{.y_of = y_of, .step = 5.0, .view_lo = 4900, .view_hi = 5100, .decimals = 0,
                                .plot_left = 60, .plot_right = 340, .y_min = y_of(5100), .y_max = y_of(4900)};

    std::vector<double> expected_strikes(double tick) const {
        std::vector<double> out;
        // Starts at the first multiple of the tick at or above 4900; a tick of 15 would start at
        // 4905, not at 4900.
        for (double s = std::ceil(4900 / tick) * tick; s <= 5100; s += tick) out.push_back(s);
        return out;
    }
};

TEST_F(LadderTest, LabelsMultiplesOfTheTickStepInsideTheBoundsIncluded) {
    // How many rows a label needs depends on the font, so the tick is asked from the axis rather
    // than written as a number.
    const double tick = 5.0 * axis.label_every(10.0);
    QPainter p(&device);
    axis.paint_ladder(p, args);
    EXPECT_EQ(p.font(), axis.font);  // left set on the painter
    EXPECT_EQ(p.pen().color(), axis.tick_color);
    p.end();
    const auto want = expected_strikes(tick);
    ASSERT_EQ(device.engine.texts.size(), want.size());
    // Moving the baseline down by half of ascent minus descent centres the text on its row.
    const double baseline_off = (axis.fm.ascent() - axis.fm.descent()) / 2.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& t = device.engine.texts[i];
        const QString text = QString::number(static_cast<int>(want[i]));
        EXPECT_EQ(t.text, text);
        EXPECT_NEAR(t.baseline.y(), y_of(want[i]) + baseline_off, 1e-9);
        // Left-side labels are right-aligned: each ends one tick gap before the plot, so its start
        // depends on its own width.
        EXPECT_NEAR(t.baseline.x(), 60 - STRIKE_AXIS_TICK_GAP - axis.fm.horizontalAdvance(text), 1e-9);
    }
    // Needs a tick that divides both 4900 and 5100, as 5, 10 and 20 do.
    EXPECT_EQ(device.engine.texts.front().text, "4900");  // the row exactly on y_max
    EXPECT_EQ(device.engine.texts.back().text, "5100");   // and on y_min
}

TEST_F(LadderTest, CoveredRowsDisplayValuesDecimalsAndTheRightSide) {
    const double tick = 5.0 * axis.label_every(10.0);
    // The callback receives a pixel row, not a strike. Rows are at least 10 px apart, so half a
    // pixel of tolerance hides 5000 at y = 400 and nothing else.
    args.covered = [](double y) { return std::abs(y - y_of(5000)) < 0.5; };
    args.to_display = [](double s) { return s * 2 + 0.25; };
    args.decimals = 1;
    args.side = AxisSide::right;
    QPainter p(&device);
    axis.paint_ladder(p, args);
    p.end();
    const auto want = expected_strikes(tick);
    ASSERT_EQ(device.engine.texts.size(), want.size() - 1);
    for (const auto& t : device.engine.texts) {
        EXPECT_NE(t.text, "10000.2");  // 5000's row is covered
        // On the right side labels start one tick gap after the plot, so their width plays no
        // part.
        EXPECT_DOUBLE_EQ(t.baseline.x(), 340 + STRIKE_AXIS_TICK_GAP);
    }
    // The shown number changes, its row does not; x.25 shows as x.2 (ties to even).
    EXPECT_EQ(device.engine.texts.front().text, "9800.2");
    const double baseline_off = (axis.fm.ascent() - axis.fm.descent()) / 2.0;
    EXPECT_NEAR(device.engine.texts.front().baseline.y(), y_of(4900) + baseline_off, 1e-9);
}

// The labels are drawn from laid-out texts; on a raster image they match plain text drawn at
// the baseline the ladder promises.
TEST_F(LadderTest, CachedLabelsMatchTextDrawnAtTheBaseline) {
    for (const double dpr : {1.0, 2.0}) {
        const auto fresh = [&] {
            QImage img(static_cast<int>(400 * dpr), static_cast<int>(900 * dpr), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            // A new QImage has uninitialised pixels; without the fill the comparison below would
            // count noise.
            img.fill(Qt::black);
            return img;
        };
        QImage cached = fresh(), plain = fresh();
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&cached);
            axis.paint_ladder(p, args);
            axis.paint_ladder(p, args);  // again, from the cache
        }
        {
            QPainter p(&plain);
            p.setFont(axis.font);
            const double tick = 5.0 * axis.label_every(10.0);
            for (const double s : expected_strikes(tick)) {
                const QString text = QString::number(static_cast<int>(s));
                // The ladder was painted twice, and a second pass strengthens the blended glyph
                // edges, so the reference has to draw each text twice as well.
                for (int twice = 0; twice < 2; ++twice) {
                    p.setPen(axis.tick_color);
                    p.drawText(QPointF(60 - 4 - axis.fm.horizontalAdvance(text),
                                       y_of(s) + (axis.fm.ascent() - axis.fm.descent()) / 2.0),
                               text);
                }
            }
        }
        int differing = 0;
        for (int y = 0; y < cached.height(); ++y)
            for (int x = 0; x < cached.width(); ++x) differing += cached.pixel(x, y) != plain.pixel(x, y);
        EXPECT_EQ(differing, 0) << "dpr " << dpr;
    }
}

TEST_F(LadderTest, AFailingMappingIsLoggedOnceAndNeverLeavesThePaint) {
    LogCapture log;
    // Qt does not support exceptions escaping from an event handler, so the ladder has to stop
    // them itself.
    args.y_of = [](double) -> double { throw std::runtime_error("mapping gone"); };
    QPainter p(&device);
    EXPECT_NO_THROW(axis.paint_ladder(p, args));
    // The second paint fails in the same way but adds no log line; otherwise a broken mapping
    // would write one on every repaint.
    EXPECT_NO_THROW(axis.paint_ladder(p, args));
    p.end();
    EXPECT_EQ(log.count("mapping gone"), 1);
    EXPECT_TRUE(device.engine.texts.empty());
}

TEST_F(LadderTest, RefusesAStepThatIsNotPositive) {
    args.step = 0.0;
    QPainter p(&device);
    axis.paint_ladder(p, args);
    // NaN compares false with everything, so a check for step <= 0 would let it through; the step
    // has to be tested as greater than zero.
    args.step = std::numeric_limits<double>::quiet_NaN();
    axis.paint_ladder(p, args);
    p.end();
    EXPECT_TRUE(device.engine.texts.empty());
}

TEST(StrikeAxis, EdgeIsOneCrispPixelRoundedHalfToEven) {
    StrikeAxis axis;
    RecordingDevice device;
    QPainter p(&device);
    // Antialiasing and a 3 px pen are set beforehand so that the checks can tell restored painter
    // state from defaults.
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPen before(QColor("#123456"), 3);
    p.setPen(before);
    // Ties go to the even pixel: 10.5 becomes 10 and 20.5 becomes 20, but 11.5 becomes 12.
    // Rounding halves upwards would give 11 and 21 for the first two.
    axis.paint_edge(p, {.x0 = 10.5, .y0 = 20.5, .x1 = 11.5, .y1 = 300.4});
    EXPECT_EQ(p.pen(), before);
    EXPECT_TRUE(p.renderHints() & QPainter::Antialiasing);
    p.end();
    ASSERT_EQ(device.engine.lines.size(), 1u);
    const auto& l = device.engine.lines.front();
    EXPECT_EQ(l.line, QLineF(10, 20, 12, 300));
    EXPECT_FALSE(l.antialiased);
    EXPECT_EQ(l.pen.color(), QColor(QString::fromStdString(get_theme_color("ui_panel_border"))));
    EXPECT_DOUBLE_EQ(l.pen.widthF(), 1.0);
}

TEST(StrikeAxis, ThemeRefreshRereadsBothColours) {
    auto& tm = get_theme_manager();
    tm.apply_theme("light");
    StrikeAxis axis;
    tm.apply_theme("tallmere");
    // The axis keeps the colours it read when built, so a theme switch alone leaves them stale.
    // This check also proves that the two themes differ here, without which the equality after the
    // refresh would show nothing.
    EXPECT_NE(axis.tick_color, QColor(QString::fromStdString(get_theme_color("text_secondary"))));
    axis.refresh_theme();
    EXPECT_EQ(axis.tick_color, QColor(QString::fromStdString(get_theme_color("text_secondary"))));
    EXPECT_EQ(axis.edge_pen.color(), QColor(QString::fromStdString(get_theme_color("ui_panel_border"))));
}

}  // namespace
}  // namespace pelko::test

#include "test_strike_axis.moc"
