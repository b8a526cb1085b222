// Exposure bar chart: the cumulative curve's input checks, normalisation, resampling grid and pen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/chart_overlays_probe.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
using Curve = detail::CurveOverlayProbe;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr const char* COLOR = "#dcc320";

// Strikes 5 apart from `lo` and values 10 apart from 0, so the curve is a straight line: rising(3)
// gives 6000, 6005, 6010 with 0, 10, 20.
SourceCurve rising(int n, double lo = 6000.0) {
    SourceCurve c;
    for (int i = 0; i < n; ++i) {
        c.strikes.push_back(lo + 5.0 * i);
        c.values.push_back(10.0 * i);
    }
    return c;
}

class BarChartCurveTest : public ::testing::Test {
protected:
    // Declared before the chart, so the sandbox exists when the chart is built and outlives it.
    ThemeSandbox sandbox;
    BarChart chart;
    CurveOverlay& overlay() { return *Probe::curve_overlay(chart); }
    // Test this before calling xs() or ys(): both dereference the overlay's arrays, and a hidden
    // curve has none.
    bool shown() { return Curve::visible(overlay()) && Curve::x_vals(overlay()) && Curve::y_vals(overlay()); }
    const std::vector<double>& xs() { return *Curve::x_vals(overlay()); }
    const std::vector<double>& ys() { return *Curve::y_vals(overlay()); }
    // Whether `call` asked for a repaint after a paint had validated the backdrop.
    template <class F>
    bool repaints(F&& call) {
        // The paint must come before `call`: the answer is read from the backdrop's validity
        // afterwards, so a backdrop never validated would count as a repaint request.
        chart.resize(200, 200);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        detail::CrosshairHostProbe::paint(chart, painter, {200, 200, 1.0});
        painter.end();
        call();
        return !chart.backdrop_valid();
    }
    // A curve is only shown with a non-zero scale; 1000 also makes the normalised ends easy to
    // read.
    void SetUp() override { Probe::max_abs(chart) = 1000.0; }
};

using BarChartCurve = BarChartCurveTest;

TEST_F(BarChartCurve, GridFollowsTheStrikeCount) {
    struct Case {
        int strikes;
        std::size_t points;
    };
    // Twenty points per strike, capped at 800: 39 strikes give 780, 40 reach the cap exactly and
    // 120 stay on it.
    for (const Case& c : {Case{3, 60}, Case{39, 780}, Case{40, 800}, Case{120, 800}}) {
        const SourceCurve curve = rising(c.strikes);
        chart.set_source_curve(curve, COLOR);
        ASSERT_TRUE(shown()) << c.strikes;
        EXPECT_EQ(ys().size(), c.points) << c.strikes;
        EXPECT_EQ(xs().size(), c.points);
        // Exact comparison on purpose: the resampled grid has to start and end on the input's own
        // strikes, with no rounding drift.
        EXPECT_EQ(ys().front(), curve.strikes.front());
        EXPECT_EQ(ys().back(), curve.strikes.back());
        EXPECT_TRUE(std::is_sorted(ys().begin(), ys().end()));
    }
}

TEST_F(BarChartCurve, ShortOrScalelessInputHidesWithoutRepaint) {
    chart.set_source_curve(rising(5), COLOR);
    ASSERT_TRUE(shown());
    struct Case {
        const char* name;
        std::optional<SourceCurve> curve;
        std::optional<double> max_abs;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, 1000.0},
        {"empty", SourceCurve{}, 1000.0},
        {"two strikes", rising(2), 1000.0},
        {"no scale", rising(5), std::nullopt},
        {"zero scale", rising(5), 0.0},
    };
    for (const Case& c : cases) {
        // Each case starts from a visible curve, so there is something to hide. This has to run
        // before the case's scale is set, as a missing or zero scale would hide this curve too.
        chart.set_source_curve(rising(5), COLOR);
        Probe::max_abs(chart) = c.max_abs;
        EXPECT_FALSE(repaints([&] { chart.set_source_curve(c.curve, COLOR); })) << c.name;
        EXPECT_FALSE(Curve::visible(overlay())) << c.name;
        EXPECT_EQ(Curve::x_vals(overlay()), nullptr) << c.name;
        // Put the scale back for the next round's visible curve and for the check after the loop.
        Probe::max_abs(chart) = 1000.0;
    }
    // Absent or short input and a missing scale are ordinary states, so they leave the
    // logged-error flag alone, unlike unequal lengths.
    EXPECT_FALSE(Probe::curve_error_logged(chart));
    EXPECT_TRUE(repaints([&] { chart.set_source_curve(rising(3), COLOR); }));
}

TEST_F(BarChartCurve, NormalisedIntoTheExposureScale) {
    chart.set_source_curve(SourceCurve{{6000, 6005, 6010}, {0, 50, 100}}, COLOR);
    ASSERT_TRUE(shown());
    // Straight input stays straight: -150 at the lowest strike, 150 at the middle, 450 at the top.
    for (std::size_t i = 0; i < ys().size(); ++i)
        EXPECT_NEAR(xs()[i], -150.0 + 600.0 * (ys()[i] - 6000.0) / 10.0, 1e-9) << i;
    // With a scale of 1000 the lowest value lands at -0.15 and the highest at 0.45 of it, whatever
    // the input's own range.
    EXPECT_DOUBLE_EQ(xs().front(), -150.0);
    EXPECT_DOUBLE_EQ(xs().back(), 450.0);

    // A flat curve has no range to divide by; its values pass through unscaled, so 7 stays 7
    // rather than moving to -150.
    for (const double flat : {0.0, 7.0}) {
        chart.set_source_curve(SourceCurve{{6000, 6005, 6010, 6015}, {flat, flat, flat, flat}}, COLOR);
        ASSERT_TRUE(shown());
        for (const double x : xs()) EXPECT_DOUBLE_EQ(x, flat);
    }
}

TEST_F(BarChartCurve, PenFromTheSettings) {
    struct Case {
        double thickness;
        int width;
    };
    // The pen is rebuilt from the settings on each call. Zero and negative thickness still give a
    // width of 1.
    for (const Case& c : {Case{0, 1}, Case{5, 3}, Case{2.7, 2}, Case{-4, 1}}) {
        sandbox.chart().put("line_thickness", c.thickness);
        chart.set_source_curve(rising(3), COLOR);
        EXPECT_EQ(Curve::pen(overlay()).width(), c.width) << c.thickness;
    }
    sandbox.chart().put("cumulative_gamma_curve_alpha", 128);
    sandbox.chart().put("cumulative_gamma_curve_style", "dash");
    chart.set_source_curve(rising(3), "#40102030");  // its own alpha gives way to the setting
    const QPen& pen = Curve::pen(overlay());
    EXPECT_EQ(pen.color().alpha(), 128);
    // The mask drops the alpha byte that rgb() carries, leaving only the colour to compare.
    EXPECT_EQ(pen.color().rgb() & 0xffffff, 0x102030u);
    EXPECT_EQ(pen.style(), Qt::DashLine);

    // An unreadable colour falls back to a default instead of keeping the 0x102030 set just
    // before.
    chart.set_source_curve(rising(3), "not a colour");
    EXPECT_EQ(Curve::pen(overlay()).color().rgb() & 0xffffff, 0xdcc320u);
}

TEST_F(BarChartCurve, UnequalLengthsHideAndLogOnce) {
    LogCapture logs;
    chart.set_source_curve(rising(4), COLOR);
    ASSERT_TRUE(shown());
    SourceCurve uneven = rising(4);
    uneven.values.pop_back();
    // The same bad input arrives frame after frame: the curve stays hidden each time, but only the
    // first frame may log.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_NO_THROW(chart.set_source_curve(uneven, COLOR));
        EXPECT_FALSE(Curve::visible(overlay()));
        EXPECT_EQ(Curve::x_vals(overlay()), nullptr);
    }
    EXPECT_TRUE(Probe::curve_error_logged(chart));
    int lines = 0;
    for (const CapturedLine& line : logs.lines())
        if (line.logger == "gui.panels.barchart_chart") ++lines;
    EXPECT_EQ(lines, 1) << logs.dump();
}

TEST_F(BarChartCurve, NonFinitePairsAreDroppedFirst) {
    struct Case {
        const char* name;
        SourceCurve curve;
        bool drawn;
    };
    // Strike and value are dropped as a pair. Had the 1e9 stayed behind, it would have stretched
    // the range and moved the ends away from -150 and 450. The last case loses two pairs, and the
    // two left are below the minimum of three.
    const std::vector<Case> cases = {
        {"NaN value", {{6000, 6005, 6010, 6015}, {0, NaN, 50, 100}}, true},
        {"NaN strike takes its value along", {{6000, NaN, 6010, 6015}, {0, 1e9, 50, 100}}, true},
        {"infinite value", {{6000, 6005, 6010, 6015}, {0, INF, 50, 100}}, true},
        {"two pairs left", {{6000, NaN, 6010, 6015}, {0, 5, -INF, 100}}, false},
    };
    for (const Case& c : cases) {
        chart.set_source_curve(c.curve, COLOR);
        ASSERT_EQ(shown(), c.drawn) << c.name;
        if (!c.drawn) continue;
        // Three pairs survive, so the grid has 3 * 20 points: it is sized after the drop, not from
        // the four strikes passed in.
        EXPECT_EQ(ys().size(), 60u) << c.name;
        EXPECT_EQ(ys().front(), 6000.0);
        EXPECT_EQ(ys().back(), 6015.0);
        EXPECT_DOUBLE_EQ(xs().front(), -150.0) << c.name;
        EXPECT_DOUBLE_EQ(xs().back(), 450.0) << c.name;
        for (const double x : xs()) EXPECT_TRUE(std::isfinite(x)) << c.name;
    }
}

}  // namespace
}  // namespace pelko::test
