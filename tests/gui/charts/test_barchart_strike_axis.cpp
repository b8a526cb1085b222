// Exposure bar chart strike axis: the horizontal tick step with interval detection, the grid rows
// and ladder labels of the vertical orientation (gutter and inline, covered rows, futures text),
// and the ticks under a horizontal plot.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_strike_rows.h"
#include "gui/number_format.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;

// A strike chart painted into a recorder. Vertically strikes 4900..5100 at 2 px per point;
// horizontally strikes 100..300 over x 48..792.
class BarChartStrikeAxis : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so the sandbox is in place
    // before the chart is constructed and outlives it. Keep it first.
    ThemeSandbox sandbox;
    BarChart chart;
    RecordingDevice device{800, 900};

    // Higher strikes higher up; strike 5100 at y 20, 4900 at y 420.
    AffineMap y_of = AffineMap::through(5100.0, 20.0, -2.0);
    // The third argument is the slope: 744 px over 200 points is 3.72 px per point, so strike 105
    // lands at x 48 + 5 * 3.72 = 66.6.
    AffineMap x_of = AffineMap::through(100.0, 48.0, 744.0 / 200.0);
    std::vector<double> strikes{100, 105, 110, 115, 120};
    double plot_top = 20.0;
    double plot_bottom = 420.0;
    // The predicate for tests without covered labels. It receives a pixel position, not a strike.
    std::function<bool(double)> none = [](double) { return false; };

    StrikeAxis& axis() { return Probe::axis(chart); }
    // Gives the tick the chart itself should use, so the tests need not fix a font height. The map
    // is affine, so the pixel height of one step is the same at any strike: for step 5 it is 10
    // px.
    double tick_step(double step) { return axis().grid_step(step, std::abs(y_of(0.0) - y_of(step))); }
    // Builds the expected strikes independently of the chart, both ends included. Each value is
    // index times tick rather than a running sum, so rounding errors do not add up. The tick must
    // be positive, or the loop condition makes no sense.
    static std::vector<double> multiples(double lo, double hi, double tick) {
        std::vector<double> out;
        for (double i = std::ceil(lo / tick); i * tick <= hi; i += 1.0) out.push_back(i * tick);
        return out;
    }
};

// The expected steps follow one rule: plot length over label gap gives the label count, at least
// two; window length over that count gives the raw step; the result is the raw step rounded up to
// a whole multiple of the interval. With a hint of 7 and a raw step of 15 that is three intervals,
// 21. The interval is the smallest positive gap among the first ten, then the hint, then 5.
TEST_F(BarChartStrikeAxis, ChooseStrikeStepDetectsTheIntervalFromTheFirstTenGaps) {
    struct Case {
        const char* what;
        double s_min, s_max, plot;
        // An absent ladder and an empty one are separate cases: the first reaches the function as
        // a null pointer, the second as a pointer to an empty vector.
        std::optional<std::vector<double>> strikes;
        std::optional<double> hint;
        double want;
    };
    // 100..400 over 800 px at 40 px: 20 labels fit, raw step 15.
    std::vector<double> tens_then_fine;  // eleven strikes 10 apart, then a 5 gap past the tenth gap
    // Strikes 0 to 100 give exactly ten gaps of 10. The 5 gap up to 105 is the eleventh, so the
    // interval stays 10 and the raw step 15 rounds up to 20.
    for (int i = 0; i <= 10; ++i) tens_then_fine.push_back(i * 10.0);
    tens_then_fine.push_back(105.0);
    std::vector<double> fine_at_tenth;  // the tenth gap is the fine one
    // One strike fewer than above: 0 to 90 holds nine gaps, so 90 to 95 is the tenth and still
    // counts. The interval becomes 5 and the step 15, which pins the limit from the other side.
    for (int i = 0; i <= 9; ++i) fine_at_tenth.push_back(i * 10.0);
    fine_at_tenth.push_back(95.0);
    const std::vector<Case> cases = {
        {"ten labels, interval 5", 100, 300, 400, std::vector<double>{100, 105, 110, 115}, std::nullopt, 20.0},
        {"narrow plot keeps two labels", 100, 300, 60, std::vector<double>{100, 105, 110, 115}, std::nullopt, 100.0},
        {"gaps 10 10 5 5", 100, 400, 800, std::vector<double>{100, 110, 120, 125, 130}, std::nullopt, 15.0},
        {"finer gap after the eleventh strike", 100, 400, 800, tens_then_fine, std::nullopt, 20.0},
        {"finer gap as the tenth gap", 100, 400, 800, fine_at_tenth, std::nullopt, 15.0},
        {"repeated strikes fall back to 5", 100, 400, 800, std::vector<double>{100, 100, 100}, std::nullopt, 15.0},
        {"repeated strikes fall back to the hint", 100, 400, 800, std::vector<double>{100, 100}, 7.0, 21.0},
        {"descending ladder", 100, 400, 800, std::vector<double>{300, 295, 290}, 10.0, 20.0},
        {"unknown strikes give no gap", 100, 400, 800, std::vector<double>{NAN, 100, NAN}, 4.0, 16.0},
        {"single strike", 100, 400, 800, std::vector<double>{100}, 4.0, 16.0},
        {"empty ladder", 100, 400, 800, std::vector<double>{}, 4.0, 16.0},
        {"no ladder", 100, 400, 800, std::nullopt, 4.0, 16.0},
        {"hint 0 counts as none", 100, 400, 800, std::nullopt, 0.0, 15.0},
        {"gap wins over the hint", 100, 400, 800, std::vector<double>{100, 102.5, 105}, 10.0, 15.0},
        {"any whole multiple", 0, 300, 800, std::vector<double>{0, 5}, std::nullopt, 15.0},
        {"empty window gives the hint unscaled", 300, 300, 800, std::vector<double>{0, 1}, 4.0, 4.0},
        {"reversed window gives 5", 300, 100, 800, std::nullopt, std::nullopt, 5.0},
        {"zero plot gives the hint", 100, 400, 0, std::vector<double>{0, 1}, 2.5, 2.5},
        {"dense plot keeps one interval", 100, 110, 800, std::vector<double>{100, 105}, std::nullopt, 5.0},
    };
    for (const Case& c : cases) {
        // The pointer refers to the vector inside the case, which lives through the call.
        const std::vector<double>* ladder = c.strikes ? &*c.strikes : nullptr;
        EXPECT_DOUBLE_EQ(Probe::choose_strike_step(c.s_min, c.s_max, c.plot, 40.0, ladder, c.hint), c.want)
            << c.what;
    }
    // The default gap is 14 px: 400 px hold 28.57 labels over 200 points, raw 7, two intervals.
    EXPECT_DOUBLE_EQ(Probe::choose_strike_step(100.0, 300.0, 400.0), 10.0);
}

// The expected tick comes from the same interval the chart should settle on: the hint if there is
// one, otherwise 5.
TEST_F(BarChartStrikeAxis, GridLinesAtLabelledStrikesUpToThePlotEdges) {
    Probe::pen_grid(chart) = QPen(QColor(1, 2, 3));
    for (const std::optional<double> hint : {std::optional<double>{}, std::optional<double>{2.5}}) {
        // A fresh recorder per hint, so the rows of the first pass do not count towards the
        // second.
        RecordingDevice dev{400, 900};
        Probe::strike_step_hint(chart) = hint;
        QPainter p(&dev);
        Probe::draw_strike_grid_y(chart, p, 4900.0, 5100.0, y_of, 40.0, 360.0, plot_top, plot_bottom);
        p.end();
        const double tick = tick_step(hint.value_or(5.0));
        const auto want = multiples(4900.0, 5100.0, tick);
        // Dotted rows blitted across the plot, one per labelled strike.
        ASSERT_EQ(dev.engine.images.size(), want.size()) << tick;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const QRectF& r = dev.engine.images[i];
            // Rows sit on whole pixels, hence the floor. The width of 321 counts the pixels at
            // both x 40 and x 360.
            EXPECT_DOUBLE_EQ(r.y(), std::floor(y_of(want[i])));
            EXPECT_DOUBLE_EQ(r.x(), 40.0);
            EXPECT_DOUBLE_EQ(r.width(), 360.0 - 40.0 + 1.0);
            EXPECT_DOUBLE_EQ(r.height(), 1.0);
        }
        // Only the interval of 5 is checked at the ends. With 2.5 the tick may not divide 4900: a
        // tick of 7.5, for example, would start at 4905. Rows come in rising strike order, so the
        // front one is the lowest on screen.
        if (!hint) {  // both window ends sit exactly on the plot edges and keep their lines
            EXPECT_DOUBLE_EQ(dev.engine.images.front().y(), std::floor(plot_bottom));
            EXPECT_DOUBLE_EQ(dev.engine.images.back().y(), std::floor(plot_top));
        }
    }
}

TEST_F(BarChartStrikeAxis, LabelDensityFollowsTheFontHeight) {
    // One label per step when a step holds the label height plus 2 px, every second below that.
    const double need = axis().fm.height() + 2.0;
    // The slope makes 5 points exactly px_per_step tall, and the huge y limits keep clipping out
    // of the count. What remains is the density alone: 0 to 100 by 5 is 21 rows, by 10 it is 11.
    const auto rows = [&](double px_per_step) {
        const AffineMap y = AffineMap::through(0.0, 1000.0, -px_per_step / 5.0);
        return strike_grid_rows(0.0, 100.0, axis().grid_step(5.0, px_per_step), y, -1e9, 1e9);
    };
    EXPECT_EQ(rows(need).size(), 21u);
    EXPECT_EQ(rows(need * 0.75).size(), 11u);  // (h + 2) / px = 1.33, up to 2
    // A step of zero must give no rows, since no multiple of it can walk through the window.
    EXPECT_EQ(strike_grid_rows(0.0, 100.0, 0.0, y_of, 0, 1000).size(), 0u);
}

TEST_F(BarChartStrikeAxis, NoStepDrawsNothing) {
    // Unlike an absent hint, which falls back to 5, a negative one leaves no usable step. Neither
    // the grid nor the ladder in its three positions may then record a line or a text.
    Probe::strike_step_hint(chart) = -5.0;
    QPainter p(&device);
    Probe::draw_strike_grid_y(chart, p, 4900.0, 5100.0, y_of, 40.0, 360.0, plot_top, plot_bottom);
    for (const char* pos : {"left", "right", "middle"}) {
        Probe::draw_strike_ladder_y(chart, p, 4900.0, 5100.0, y_of, pos, 40.0, 360.0, plot_top, plot_bottom, 200.0,
                                    none);
    }
    p.end();
    EXPECT_TRUE(device.engine.lines.empty());
    EXPECT_TRUE(device.engine.texts.empty());
}

TEST_F(BarChartStrikeAxis, InlineLabelsCentredInTheGapAtLeastTwoPxInside) {
    // 4900's row lies exactly 2 px inside the bottom edge: drawn; 5100's 1 px inside the top: not.
    const double tick = tick_step(5.0);
    // The plot edges are moved instead of the strikes: 4900 stays at y 420 with the bottom at 422,
    // and 5100 at y 20 with the top at 19. This puts one row on each side of the 2 px limit.
    const double bottom = y_of(4900.0) + 2.0;
    const double top = y_of(5100.0) - 1.0;
    QPainter p(&device);
    Probe::draw_strike_ladder_y(chart, p, 4900.0, 5100.0, y_of, "middle", 40.0, 360.0, top, bottom, 200.0, none);
    p.end();
    const auto& fm = axis().fm;
    // Centring text on a row puts the baseline below it by half of ascent minus descent. With
    // ascent 10 and descent 3 that is 3.5 px.
    const double baseline_off = (fm.ascent() - fm.descent()) / 2.0;
    // Stopping one tick short of 5100 leaves out the top row, which is too close to the edge to be
    // labelled.
    const auto want = multiples(4900.0, 5100.0 - tick, tick);
    ASSERT_EQ(device.engine.texts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& t = device.engine.texts[i];
        const QString text = QString::number(static_cast<int>(want[i]));
        EXPECT_EQ(t.text, text);
        EXPECT_NEAR(t.baseline.x(), 200.0 - fm.horizontalAdvance(text) / 2.0, 0.02);  // 1/64 px snapping
        EXPECT_NEAR(t.baseline.y(), y_of(want[i]) + baseline_off, 0.02);
        EXPECT_EQ(t.pen, axis().tick_color);
    }
}

TEST_F(BarChartStrikeAxis, CoveredRowsAndFuturesTextInEveryLabelPosition) {
    Probe::futures_xf(chart) = FuturesTransform(1.0, 25.5);
    Probe::strike_decimals(chart) = 1;
    const double covered_y = y_of(5000.0);
    // Matches by pixel with half a pixel of slack. Labelled rows lie much further apart than that,
    // so just the row of 5000 at y 220 is hit.
    const std::function<bool(double)> covered = [&](double y) { return std::abs(y - covered_y) < 0.5; };
    const double tick = tick_step(5.0);
    // This local list hides the fixture's member of the same name for the rest of the test.
    const auto strikes = multiples(4900.0, 5100.0, tick);
    for (const char* pos : {"left", "right", "middle"}) {
        RecordingDevice dev{400, 900};
        QPainter p(&dev);
        Probe::draw_strike_ladder_y(chart, p, 4900.0, 5100.0, y_of, pos, 40.0, 360.0, plot_top, plot_bottom, 200.0,
                                    covered);
        p.end();
        // Both end rows lie on the edges, inside no 2 px margin; 5000 is covered.
        ASSERT_EQ(dev.engine.texts.size(), strikes.size() - 3) << pos;
        // 5000 would read 5025.5 after the transform, so a search for the untransformed text would
        // prove nothing.
        for (const auto& t : dev.engine.texts) EXPECT_NE(t.text, "5025.5") << pos;
        // Labels stay at index strikes; their text shows the futures value.
        const auto& first = dev.engine.texts.front();
        // Index 1, because strikes[0] is 4900, whose row on the bottom edge gets no label.
        EXPECT_EQ(first.text, format_fixed_q(strikes[1] + 25.5, 1)) << pos;
        const double baseline_off = (axis().fm.ascent() - axis().fm.descent()) / 2.0;
        EXPECT_NEAR(first.baseline.y(), y_of(strikes[1]) + baseline_off, 0.02) << pos;
        const double tw = axis().fm.horizontalAdvance(first.text);
        // Text is recorded by its left end. On the left the label must end one gap before x 40, so
        // its width is subtracted; on the right it starts one gap after x 360; in the middle it is
        // centred on x 200.
        const double want_x = std::string_view(pos) == "left"    ? 40.0 - STRIKE_AXIS_TICK_GAP - tw
                              : std::string_view(pos) == "right" ? 360.0 + STRIKE_AXIS_TICK_GAP
                                                                 : 200.0 - tw / 2.0;
        EXPECT_NEAR(first.baseline.x(), want_x, 0.02) << pos;  // text positions snap to 1/64 px
    }
    // Futures display off: the strike itself, with the chart's decimals.
    Probe::futures_xf(chart) = IDENTITY_TRANSFORM;
    Probe::strike_decimals(chart) = 0;
    // Called directly, the limits are inclusive and carry no margin: 4900 at y 420, exactly on the
    // bottom limit, is kept here although the painted ladder above left it out.
    const auto rows = strike_ladder_rows(4900.0, 5100.0, tick, y_of, plot_top, plot_bottom, std::nullopt, 0, none);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().text, "4900");
    // 95 is itself a multiple of 2.5, so it is the first row, and 95 + 25.5 gives 120.5.
    EXPECT_EQ(strike_ladder_rows(95, 105, 2.5, y_of, -1e9, 1e9, FuturesTransform(1.0, 25.5), 1, none)[0].text,
              "120.5");
}

TEST_F(BarChartStrikeAxis, TicksFromTheFirstMultipleToTheTopEndIncluded) {
    // 744 px hold 18.6 labels: raw 10.75, three intervals of 5.
    const auto ticks = strike_ticks_x(101.0, 300.0, 15.0, x_of, IDENTITY_TRANSFORM, 0, none);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().text, "105");
    EXPECT_EQ(ticks.back().text, "300");
    EXPECT_EQ(ticks.size(), 14u);
    EXPECT_DOUBLE_EQ(ticks.front().pos, x_of(105.0));
    // The second tick is 2.5, shown as 2.5 * 2 + 0.25 = 5.25. The factor applies before the
    // offset.
    EXPECT_EQ(strike_ticks_x(0, 10, 2.5, x_of, FuturesTransform(2.0, 0.25), 2, none)[1].text, "5.25");
    EXPECT_TRUE(strike_ticks_x(0, 10, 0.0, x_of, IDENTITY_TRANSFORM, 0, none).empty());
    EXPECT_TRUE(strike_ticks_x(0, 10, -5.0, x_of, IDENTITY_TRANSFORM, 0, none).empty());
    // A window that would hold about 1e300 ticks must give an empty list instead of a loop that
    // does not finish.
    EXPECT_TRUE(strike_ticks_x(0, 1e300, 1.0, x_of, IDENTITY_TRANSFORM, 0, none).empty());
}

TEST_F(BarChartStrikeAxis, GridLinesAndLabelBoxesUnderThePlotSkippingCoveredLabels) {
    Probe::pen_grid(chart) = QPen(QColor(1, 2, 3));
    Probe::axis_color(chart) = QColor(4, 5, 6);
    Probe::strike_decimals(chart) = 2;
    // 195 is 105 + 6 * 15, so it is a real tick. A strike off the grid would cover nothing and
    // leave the test without effect.
    const double covered_x = x_of(195.0);
    const std::function<bool(double)> covered = [&](double x) { return std::abs(x - covered_x) < 0.5; };
    QPainter p(&device);
    Probe::draw_strike_ticks_x(chart, p, strikes, 100.0, 300.0, x_of, 8.0, 376.0, covered);
    p.end();
    const double step = Probe::choose_strike_step(100.0, 300.0, 744.0, 40.0, &strikes, std::nullopt);
    // Everything below rests on a step of 15, so the test stops here if the rule yields another
    // value.
    ASSERT_DOUBLE_EQ(step, 15.0);
    const std::size_t n = 14;  // 105, 120, ..., 300
    // Every tick keeps its line, 195's too: a dotted column blitted from the plot's top to its bottom.
    ASSERT_EQ(device.engine.images.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        const QRectF& r = device.engine.images[i];
        // Ticks are placed by the exact map and lines drawn on whole pixels: 105 maps to 66.6 and
        // its column is x 66.
        EXPECT_DOUBLE_EQ(r.x(), std::floor(x_of(105.0 + 15.0 * static_cast<double>(i))));
        EXPECT_DOUBLE_EQ(r.top(), 8.0);
        EXPECT_DOUBLE_EQ(r.height(), 376.0 - 8.0 + 1.0);
        EXPECT_DOUBLE_EQ(r.width(), 1.0);
    }
    // One text fewer than lines: covering drops the label of 195 but not its grid line.
    ASSERT_EQ(device.engine.texts.size(), n - 1);
    const QFontMetricsF fm(Probe::font_axis(chart));
    for (const auto& t : device.engine.texts) {
        EXPECT_NE(t.text, "195.00");
        EXPECT_EQ(t.pen, QColor(4, 5, 6));
        // Centred in its 48 px box; the box's top 2 px under the plot.
        const double strike = t.text.toDouble();
        EXPECT_NEAR(t.baseline.x() + fm.horizontalAdvance(t.text) / 2.0, x_of(strike), 1.0) << t.text.toStdString();
        EXPECT_NEAR(t.baseline.y(), 376.0 + 2.0 + fm.ascent(), 1.0);
    }
    // 105 and not 100: labels stand on multiples of the step, not at the window's start.
    EXPECT_EQ(device.engine.texts.front().text, "105.00");
}

// Ticks are chosen and placed in index strikes and transformed only when written. So the first
// label reads 105 + 25.5 = 130.5 while its line stays at the x of 105.
TEST_F(BarChartStrikeAxis, FuturesDisplayChangesTheTextOnly) {
    Probe::futures_xf(chart) = FuturesTransform(1.0, 25.5);
    Probe::strike_decimals(chart) = 1;
    QPainter p(&device);
    Probe::draw_strike_ticks_x(chart, p, strikes, 100.0, 300.0, x_of, 8.0, 376.0, none);
    p.end();
    ASSERT_FALSE(device.engine.texts.empty());
    EXPECT_EQ(device.engine.texts.front().text, "130.5");
    ASSERT_FALSE(device.engine.images.empty());
    EXPECT_DOUBLE_EQ(device.engine.images.front().x(), std::floor(x_of(105.0)));
}

}  // namespace
}  // namespace pelko::test
