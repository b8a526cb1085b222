// Exposure bar chart: the open-interest bar layout in both orientations and all three profiles,
// and the two painters that draw it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_oi_layout.h"
#include "gui/charts/overlay_test_support.h"
#include "gui/charts/recording_painter.h"
#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
const AffineMap IDENTITY{0.0, 1.0};  // a strike is its own pixel

// One strike per index, with its call and put at the same index. The maximum is passed to in()
// separately, so one series can be laid out at several scales.
struct Series {
    std::vector<double> strikes, calls, puts;
    OiInputs in(double max_oi, bool show_call = true, bool show_put = true) const {
        return {.strikes = strikes, .call_oi = calls, .put_oi = puts, .session_max_oi = max_oi,
                .show_call = show_call, .show_put = show_put};
    }
};

// Vertical plot: x 50..650, y 0..600, zero line at 350, half width 300.
std::vector<OiBar> vertical(const OiInputs& in, std::string_view profile, double bar_h = 9.0, double cgap = 0.0) {
    // The full-scale bar is 0.8 of the room it has: 0.8 x 300 = 240 px for the middle profile,
    // which grows from the zero line, and 0.8 x 600 = 480 px for low and high, which span the
    // whole plot.
    return oi_bar_rects(in, 350.0, cgap, bar_h, 300.0, 0.0, 600.0, IDENTITY, profile, 50.0, 650.0);
}
// Horizontal plot: x 0..600, y 0..600, zero line at 300, half height 300.
std::vector<OiBar> horizontal(const OiInputs& in, std::string_view profile, double bar_w = 9.0) {
    // Takes no centre gap, unlike the vertical layout. The plot is 600 px in both directions, so
    // the lengths of 240 and 480 px apply here too.
    return oi_bar_rects_h(in, 300.0, bar_w, 300.0, 0.0, 600.0, IDENTITY, profile, 0.0, 600.0);
}

// Compares with a tolerance because sizes such as 100 - 3.6 have no exact binary form.
void expect_rect(const QRectF& got, double x, double y, double w, double h) {
    EXPECT_NEAR(got.x(), x, 1e-9);
    EXPECT_NEAR(got.y(), y, 1e-9);
    EXPECT_NEAR(got.width(), w, 1e-9);
    EXPECT_NEAR(got.height(), h, 1e-9);
}

TEST(BarChartOiBars, VerticalMiddleNestsInsideTheExposureBar) {
    const Series s{{100.0}, {10000.0}, {5000.0}};
    auto bars = vertical(s.in(10000.0), "middle");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_TRUE(bars[0].call);
    // The thickness is half the exposure bar, 9 / 2 = 4.5, centred on the strike: 100 - 2.25 =
    // 97.75. The call equals the maximum and so gets the full 240 px.
    expect_rect(bars[0].rect, 352.25, 97.75, 240.0, 4.5);  // 2.25 right of the zero line
    EXPECT_FALSE(bars[1].call);
    // The put mirrors the call: it ends 2.25 left of the zero line, and 5000 of 10000 gives half
    // the length, 120 px.
    expect_rect(bars[1].rect, 350.0 - 2.25 - 120.0, 97.75, 120.0, 4.5);

    bars = vertical(s.in(10000.0), "middle", 9.0, 30.0);  // a centre gap of 30 px
    ASSERT_EQ(bars.size(), 2u);
    // The gap adds to the fixed inset on each side: 30 + 2.25 = 32.25.
    EXPECT_DOUBLE_EQ(bars[0].rect.left(), 350.0 + 32.25);
    EXPECT_DOUBLE_EQ(bars[1].rect.right(), 350.0 - 32.25);
}

TEST(BarChartOiBars, VerticalEdgeProfilesGrowFromThePlotEdge) {
    const Series s{{100.0}, {10000.0}, {5000.0}};
    auto high = vertical(s.in(10000.0), "high");
    ASSERT_EQ(high.size(), 2u);
    // In the edge profiles each bar is 0.4 of the exposure bar, 9 x 0.4 = 3.6, and call and put
    // lie side by side, meeting at the strike. The left edge is 650 - 480 = 170.
    expect_rect(high[0].rect, 170.0, 100.0 - 3.6, 480.0, 3.6);  // above the row centre
    EXPECT_DOUBLE_EQ(high[0].rect.right(), 650.0);
    expect_rect(high[1].rect, 650.0 - 240.0, 100.0, 240.0, 3.6);  // below it

    auto low = vertical(s.in(10000.0), "low");
    ASSERT_EQ(low.size(), 2u);
    // Both bars now start at the left plot edge, x = 50. Their rows and lengths are those of the
    // high profile.
    expect_rect(low[0].rect, 50.0, 96.4, 480.0, 3.6);
    expect_rect(low[1].rect, 50.0, 100.0, 240.0, 3.6);

    // A maximum below one contract scales as one: 0.4 x 600 x 0.8.
    const Series tiny{{100.0}, {0.4}, {NaN}};
    for (const char* profile : {"low", "high"}) {
        const auto bars = vertical(tiny.in(0.4), profile);
        ASSERT_EQ(bars.size(), 1u) << profile;
        // Dividing by the real maximum of 0.4 would give the full 480 px instead of 192. The NaN
        // put adds no bar, which is why a single one is expected.
        EXPECT_DOUBLE_EQ(bars[0].rect.width(), 192.0) << profile;
    }
}

TEST(BarChartOiBars, HorizontalTwinTransposes) {
    const Series s{{100.0}, {10000.0}, {5000.0}};
    auto middle = horizontal(s.in(10000.0), "middle");
    ASSERT_EQ(middle.size(), 2u);
    // Screen y grows downwards, so a rising bar has its top at 300 - 240 = 60. Both bars touch the
    // zero line itself, without the 2.25 px inset of the vertical layout.
    expect_rect(middle[0].rect, 97.75, 300.0 - 240.0, 4.5, 240.0);  // rises from the zero line
    expect_rect(middle[1].rect, 97.75, 300.0, 4.5, 120.0);          // hangs from it

    auto low = horizontal(s.in(10000.0), "low");
    ASSERT_EQ(low.size(), 2u);
    // The low profile stands on the bottom edge, y = 600, so the tops are 600 - 480 = 120 for the
    // call and 600 - 240 = 360 for the put.
    expect_rect(low[0].rect, 100.0 - 3.6, 600.0 - 480.0, 3.6, 480.0);  // left of the column centre
    expect_rect(low[1].rect, 100.0, 600.0 - 240.0, 3.6, 240.0);        // right of it

    auto high = horizontal(s.in(10000.0), "high");
    ASSERT_EQ(high.size(), 2u);
    // The high profile hangs from the top edge, so both bars start at y = 0 and only their heights
    // differ.
    expect_rect(high[0].rect, 96.4, 0.0, 3.6, 480.0);
    expect_rect(high[1].rect, 100.0, 0.0, 3.6, 240.0);
}

TEST(BarChartOiBars, ThicknessNeverBelowOnePixel) {
    const Series s{{100.0}, {10000.0}, {10000.0}};
    // An exposure bar of 1 px would give 0.5 px in the middle profile and 0.4 px at the edges, and
    // each is raised to 1.
    for (const char* profile : {"low", "middle", "high"}) {
        for (const auto& bar : vertical(s.in(10000.0), profile, 1.0)) EXPECT_DOUBLE_EQ(bar.rect.height(), 1.0);
        for (const auto& bar : horizontal(s.in(10000.0), profile, 1.0)) EXPECT_DOUBLE_EQ(bar.rect.width(), 1.0);
    }
    // The edge-anchored pair covers 2 px around the strike.
    const auto pair = vertical(s.in(10000.0), "low", 1.0);
    ASSERT_EQ(pair.size(), 2u);
    // The raised thickness still grows away from the strike: the call covers 99 to 100 and the put
    // 100 to 101, so they do not overlap.
    EXPECT_DOUBLE_EQ(pair[0].rect.top(), 99.0);
    EXPECT_DOUBLE_EQ(pair[1].rect.bottom(), 101.0);
}

TEST(BarChartOiBars, DrawableRangeBoundsIncluded) {
    // Vertical plot rows 0..600: 2 and 598 are drawn, 1 and 599 are not.
    const Series s{{1.0, 2.0, 598.0, 599.0}, {10.0, 10.0, 10.0, 10.0}, {NaN, NaN, NaN, NaN}};
    std::vector<double> rows;
    // A middle bar is centred on its strike, so its centre gives the strike back. The puts are
    // NaN, which leaves one bar per strike. The sums use quarters of a pixel, exact in binary, so
    // plain equality works.
    for (const auto& bar : vertical(s.in(10.0), "middle")) rows.push_back(bar.rect.center().y());
    EXPECT_EQ(rows, (std::vector<double>{2.0, 598.0}));
    std::vector<double> cols;
    for (const auto& bar : horizontal(s.in(10.0), "middle")) cols.push_back(bar.rect.center().x());
    EXPECT_EQ(cols, (std::vector<double>{2.0, 598.0}));
}

TEST(BarChartOiBars, UnknownZeroAndNegativeDrawNothing) {
    // Calls and puts are judged separately: the NaN call at 100 and the infinite call at 300 do
    // not remove the puts beside them. A strike that is not finite removes both.
    const Series s{{100.0, 200.0, NaN, 300.0, INF, 400.0},
                   {NaN, 0.0, 10.0, INF, 10.0, -5.0},
                   {10.0, -1.0, 10.0, 10.0, 10.0, 0.0}};
    for (const char* profile : {"low", "middle", "high"}) {
        for (const auto& bars : {vertical(s.in(10.0), profile), horizontal(s.in(10.0), profile)}) {
            // Only the puts of the strikes 100 and 300: NaN and INF strikes, INF calls skipped.
            ASSERT_EQ(bars.size(), 2u) << profile;
            EXPECT_FALSE(bars[0].call);
            EXPECT_FALSE(bars[1].call);
            for (const auto& bar : bars) {
                EXPECT_TRUE(std::isfinite(bar.rect.width()) && bar.rect.width() > 0);
                EXPECT_TRUE(std::isfinite(bar.rect.height()) && bar.rect.height() > 0);
            }
        }
    }
}

TEST(BarChartOiBars, ScaleAndTogglesGateTheBars) {
    const Series s{{100.0, 200.0}, {10.0, 20.0}, {30.0, 40.0}};
    // A maximum of zero or less, or NaN, means there is no scale and gives no bars. A small
    // positive one such as 0.4 is accepted and treated as 1.
    EXPECT_TRUE(vertical(s.in(0.0), "middle").empty());
    EXPECT_TRUE(vertical(s.in(NaN), "middle").empty());
    EXPECT_TRUE(horizontal(s.in(-1.0), "middle").empty());
    EXPECT_TRUE(vertical(s.in(40.0, false, false), "high").empty());
    const auto puts = vertical(s.in(40.0, false, true), "middle");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_FALSE(puts[0].call || puts[1].call);
    const auto calls = horizontal(s.in(40.0, true, false), "low");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].call && calls[1].call);
    // Index order, call before put.
    const auto all = vertical(s.in(40.0), "middle");
    ASSERT_EQ(all.size(), 4u);
    // The painters draw in this order, and the recorded rectangles further down are checked by
    // index, so changing it would break those checks as well.
    EXPECT_TRUE(all[0].call && !all[1].call && all[2].call && !all[3].call);
    EXPECT_LT(all[0].rect.center().y(), all[2].rect.center().y());
}

TEST(BarChartOiBars, ShortArraysReadToTheShortest) {
    const Series s{{100.0, 200.0, 300.0}, {10.0, 10.0}, {10.0, 10.0, 10.0}};
    // Only two calls exist, so the strike at 300 is dropped together with its valid put: 2 strikes
    // x 2 bars = 4.
    EXPECT_EQ(vertical(s.in(10.0), "middle").size(), 4u);
    const Series no_puts{{100.0, 200.0}, {10.0, 10.0}, {}};
    // An empty put array makes the shortest length zero, so the calls are not drawn either,
    // although they are valid and switched on.
    EXPECT_TRUE(horizontal(no_puts.in(10.0), "low").empty());
}

// --- the painters -------------------------------------------------------------------------------

struct OiChart {
    // Declared before the chart, so it is constructed first and destroyed last, and the chart
    // lives entirely within the sandbox.
    ThemeSandbox sandbox;
    BarChart chart;
    OiChart(std::vector<double> strikes, std::vector<double> calls, std::vector<double> puts, double max_oi) {
        // The fields are filled through the probe, so a test can give the arrays unequal lengths
        // or any maximum it needs.
        Probe::oi_strikes(chart) = column(std::move(strikes));
        Probe::call_oi(chart) = column(std::move(calls));
        Probe::put_oi(chart) = column(std::move(puts));
        Probe::session_max_oi(chart) = max_oi;
    }
    // Uses the same geometry as vertical(), so the rectangles from the layout tests are valid
    // here. The painter ends when the function returns, before the caller reads the recording.
    void paint_v(RecordingDevice& dev, std::string_view profile = "middle") {
        QPainter p(&dev);
        Probe::paint_oi_bars(chart, p, 350.0, 0.0, 9.0, 300.0, 0.0, 600.0, IDENTITY, profile, 50.0, 650.0);
    }
};

TEST(BarChartOiBars, PaintersDrawTheLayoutWithTheCachedBrushes) {
    OiChart c({100.0, 200.0}, {10000.0, 5000.0}, {5000.0, NaN}, 10000.0);
    RecordingDevice dev;
    c.paint_v(dev, "high");
    const QColor call = Probe::brush_call_oi(c.chart).color();
    const QColor put = Probe::brush_put_oi(c.chart).color();
    // Two strikes with one NaN put give three bars: call, put, call. The brush colours below
    // follow that order.
    ASSERT_EQ(dev.engine.rects.size(), 3u);
    EXPECT_EQ(dev.engine.rects[0].brush.color(), call);
    EXPECT_EQ(dev.engine.rects[1].brush.color(), put);
    EXPECT_EQ(dev.engine.rects[2].brush.color(), call);
    expect_rect(dev.engine.rects[0].rect, 170.0, 96.4, 480.0, 3.6);

    // Horizontal twin, with rounded caps: every bar goes through the shared bar primitive.
    Probe::round_caps(c.chart) = true;
    RecordingDevice hdev;
    {
        QPainter p(&hdev);
        Probe::paint_oi_bars_h(c.chart, p, 300.0, 9.0, 300.0, 0.0, 600.0, IDENTITY, "middle", 0.0, 600.0);
        // The pen is switched off and stays off after the call, so whoever draws next with this
        // painter has to set a pen.
        EXPECT_EQ(p.pen().style(), Qt::NoPen);
    }
    // Rounded bars are recorded as paths and plain ones as rectangles, so an empty rectangle list
    // shows that no bar missed the rounding.
    ASSERT_EQ(hdev.engine.paths.size(), 3u);
    EXPECT_TRUE(hdev.engine.rects.empty());
    QPainterPath expected;
    // The first call bar: x = 100 - 2.25, y = 300 - 240, with a cap radius of half its 4.5 px
    // thickness.
    expected.addRoundedRect(QRectF(97.75, 60.0, 4.5, 240.0), 2.25, 2.25);
    EXPECT_EQ(hdev.engine.paths[0].path, expected);
}

TEST(BarChartOiBars, NothingToDrawLeavesThePenAlone) {
    OiChart c({100.0}, {10.0}, {10.0}, 10.0);
    // Runs both painters on one painter with a red pen, solid by default, and returns the final
    // pen style with the number of recorded operations. A solid pen means both returned early, and
    // NoPen means at least one went on to draw.
    const auto pen_after = [&] {
        RecordingDevice dev;
        QPainter p(&dev);
        p.setPen(QPen(Qt::red));
        Probe::paint_oi_bars(c.chart, p, 350.0, 0.0, 9.0, 300.0, 0.0, 600.0, IDENTITY, "middle", 50.0, 650.0);
        Probe::paint_oi_bars_h(c.chart, p, 300.0, 9.0, 300.0, 0.0, 600.0, IDENTITY, "middle", 0.0, 600.0);
        // Read before end(), because the painter no longer holds its pen state afterwards.
        const Qt::PenStyle style = p.pen().style();
        p.end();
        return std::make_pair(style, dev.engine.order.size());
    };
    c.chart.set_element_visible("call_oi", false);
    c.chart.set_element_visible("put_oi", false);
    EXPECT_EQ(pen_after(), std::make_pair(Qt::SolidLine, std::size_t{0}));
    c.chart.set_element_visible("put_oi", true);
    // One visible side is enough to go past the early return. Only the style is checked here,
    // since the bars drawn make the operation count non-zero.
    EXPECT_EQ(pen_after().first, Qt::NoPen);

    Probe::session_max_oi(c.chart) = 0.0;  // after an expiry switch
    EXPECT_EQ(pen_after(), std::make_pair(Qt::SolidLine, std::size_t{0}));
    Probe::session_max_oi(c.chart) = 10.0;
    // The maximum is put back first, so the missing strike column is the only reason left for
    // drawing nothing.
    Probe::oi_strikes(c.chart) = nullptr;
    EXPECT_EQ(pen_after(), std::make_pair(Qt::SolidLine, std::size_t{0}));
}

TEST(BarChartOiBars, UnequalLengthsLoggedOncePerChart) {
    LogCapture logs;
    {
        OiChart c({100.0, 200.0, 300.0}, {10.0, 10.0}, {10.0, 10.0, 10.0}, 10.0);
        // Three paints must give one log message, since a warning per frame would flood the log.
        // Each paint still draws the two complete strikes, 4 bars.
        for (int i = 0; i < 3; ++i) {
            RecordingDevice dev;
            c.paint_v(dev);
            EXPECT_EQ(dev.engine.rects.size(), 4u);
        }
        EXPECT_EQ(logs.count("open-interest arrays differ in length"), 1) << logs.dump();
        // The once-only flag belongs to the chart, so one chart having logged does not silence
        // another.
        EXPECT_TRUE(Probe::oi_length_logged(c.chart));
    }
    OiChart aligned({100.0}, {10.0}, {10.0}, 10.0);
    RecordingDevice dev;
    aligned.paint_v(dev);
    // With equal lengths the flag stays unset, so a mismatch arriving later on this chart could
    // still be logged.
    EXPECT_FALSE(Probe::oi_length_logged(aligned.chart));
}

}  // namespace
}  // namespace pelko::test
