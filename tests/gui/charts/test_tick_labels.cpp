// Which ticks of an axis carry a label: the stride from the label's line height and the tick
// spacing, the labelled multiples, and every chart with a value axis painted short, from its
// smallest height up, with no label drawn over another and every grid line kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "chart_text_faults.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/daily_candlestick_chart.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/charts/iv_hv_chart.h"
#include "gui/charts/skew_chart.h"
#include "gui/charts/straddle_chart.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/tick_labels.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/charts/timeseries_family_chart_probe.h"
#include "gui/fonts.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

// Checks which axis ticks get a label, first as arithmetic and then on painted charts. Tables pin
// the stride worked out from label size and tick spacing, and the ticks that a stride selects. The
// Regime axis is then drawn into a recording device, where its lines and texts can be counted.
// Last, the builder functions make charts with data spread over a wide range, paint() draws each
// at growing heights, and the texts recorded by that paint are compared with one another.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The length is passed along with the pointer, so the conversion does not rely on a terminating
// zero.
QFont axis_font() { return QFont(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())), 8); }

TEST(TickLabels, StrideGivesEachStackedLabelItsLineAndAir) {
    const QFontMetricsF fm(axis_font());
    // The expected strides are built from the font's own line height, so the table holds whatever
    // font the machine supplies.
    const double pitch = fm.height() + STACKED_LABEL_AIR;
    struct Case {
        const char* what;
        double spacing;
        int stride;
    };
    // The stride is the pitch divided by the spacing, rounded up: a third of the pitch gives 3, a
    // hair less gives 4, and pitch / 7.5 gives 8. A spacing that is zero, negative or NaN has no
    // such quotient and takes NO_ROOM_STRIDE.
    const Case cases[] = {
        {"a line and its air a tick", pitch, 1},
        {"far apart", pitch * 4, 1},
        {"exactly a third", pitch / 3, 3},
        {"just under a third", pitch / 3 - 0.01, 4},
        {"a seventh of a line", pitch / 7.5, 8},
        {"no room", 0.0, NO_ROOM_STRIDE},
        {"a reversed mapping's sign", -1.0, NO_ROOM_STRIDE},
        {"not a number", NaN, NO_ROOM_STRIDE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stacked_label_stride(fm, c.spacing), c.stride) << c.what;
        // The stacked form must agree with the general one when that is given the line height and
        // the same air.
        EXPECT_EQ(label_stride(c.spacing, fm.height(), STACKED_LABEL_AIR), c.stride) << c.what;
    }
    // Along a horizontal axis the extent is a label's width.
    const double wide = fm.horizontalAdvance(QStringLiteral("-250.0B"));
    // Ticks half a label apart need every second one labelled; with no air asked for, labels may
    // stand edge to edge.
    EXPECT_EQ(label_stride(wide / 2, wide, 0.0), 2);
}

TEST(TickLabels, TheLabelledTicksAreTheWholeMultiplesOfTheStride) {
    using Marks = std::vector<bool>;
    const std::vector<double> regime = {-250, -200, -150, -100, -50, 0, 50, 100};
    struct Case {
        const char* what;
        std::vector<double> values;
        double step;
        int stride;
        Marks labelled;
    };
    // A tick is labelled when its value is a whole multiple of step x stride, not by its place in
    // the list. With step 50 and stride 2 those are the multiples of 100: -200, -100, 0 and 100,
    // though the list starts at -250. With step 10 and stride 4 none of 5010, 5020 and 5030 is a
    // multiple of 40, so the first is labelled to keep the axis readable.
    const Case cases[] = {
        {"every tick", regime, 50, 1, Marks(8, true)},
        {"every second: zero keeps its label", regime, 50, 2, {false, true, false, true, false, true, false, true}},
        {"every third", regime, 50, 3, {false, false, true, false, false, true, false, false}},
        {"wider than the axis: zero alone", regime, 50, 9, {false, false, false, false, false, true, false, false}},
        {"no multiple in view: the first alone", {5010, 5020, 5030}, 10, 4, {true, false, false}},
        {"running sums land on their multiples", {0.1, 0.2, 0.30000000000000004, 0.4}, 0.1, 2, {false, true, false, true}},
        {"a step of no size labels all", {1, 2, 3}, 0.0, 2, Marks(3, true)},
        {"no ticks", {}, 50, 2, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(labelled_ticks(c.values, c.step, c.stride), c.labelled) << c.what;
}

// ---------------------------------------------------------------- the Regime axis

// The Regime panel's axis from -250B to 100B over a plot 70 px tall: every tick keeps its grid
// line, the labels stand a line of text and its air apart, and "0" is one of them.
TEST(TickLabels, ARegimeAxisSeventyPixelsTallKeepsEveryGridLineAndThinsItsLabels) {
    ThemeSandbox sandbox;
    using Probe = detail::TimeseriesFamilyChartProbe;
    TimeseriesFamilyChart chart;
    chart.set_traits(*find_traits("gamma_flow"));
    const QFont font = Probe::axis_font(chart);
    // The range spans 350B, so over 70 px each step of 50B is 10 px high.
    const ValueBounds bounds{-250e9, 100e9};
    const auto ticks = Probe::value_ticks(chart, bounds, 5, true, false);
    ASSERT_EQ(ticks.size(), 8u) << "the axis steps 50B from -250B to 100B";

    const PlotRect plot{.pl = 60.0, .pr = 360.0, .pt = 10.0, .pb = 80.0, .pw = 300.0, .ph = 70.0};
    // The lower bound lands on the plot's bottom, and the slope is negative because pixel rows
    // count downwards: -250B at y 80, 0 at y 30, 100B at y 10.
    const AffineMap vy = AffineMap::through(bounds.lo, plot.pb, -plot.ph / (bounds.hi - bounds.lo));
    RecordingDevice device(400, 100);
    {
        // The painter lives in its own block so that it has finished with the device before the
        // recorded lines and texts are read.
        QPainter p(&device);
        Probe::value_grid(chart, p, plot, vy, ticks);
    }
    const RecordingEngine& drawn = device.engine;
    std::vector<double> grid_rows;
    // Only a level line running from the plot's left edge to its right edge counts as a grid line,
    // so any shorter stroke is passed over.
    for (const DrawnLine& l : drawn.lines)
        if (l.line.dy() == 0.0 && l.line.x1() == plot.pl && l.line.x2() == plot.pr) grid_rows.push_back(l.line.y1());
    ASSERT_EQ(grid_rows.size(), ticks.size()) << "a label left out keeps its grid line";

    // Measured against the recording device, so that the line height fits the resolution the
    // labels were drawn at.
    const QFontMetricsF fm(font, &device);
    ASSERT_FALSE(drawn.texts.empty());
    EXPECT_LT(drawn.texts.size(), ticks.size()) << "eight labels do not fit 70 px";
    bool zero = false;
    for (std::size_t i = 0; i < drawn.texts.size(); ++i) {
        zero = zero || drawn.texts[i].text == QStringLiteral("0");
        if (i == 0) continue;
        // Taken as a distance, so the check holds whether the labels are drawn upwards or
        // downwards.
        const double apart = std::abs(drawn.texts[i].baseline.y() - drawn.texts[i - 1].baseline.y());
        EXPECT_GE(apart, fm.height() + STACKED_LABEL_AIR)
            << drawn.texts[i - 1].text.toStdString() << " and " << drawn.texts[i].text.toStdString();
    }
    EXPECT_TRUE(zero) << "the zero line keeps its label";
}

// ---------------------------------------------------------------- every chart, painted short

constexpr double T0 = 1'767'000'000.0;

std::string day_text(int i) {
    char buf[32];
    // Months are cut to 28 days so that each date exists: i = 30 gives 2025-02-03. The month wraps
    // after twelve, so dates would repeat from i = 336 on; the builders here stay at 60 or below.
    std::snprintf(buf, sizeof buf, "2025-%02d-%02d", 1 + (i / 28) % 12, 1 + i % 28);
    return buf;
}

// Moves the values into a shared, read-only vector, which can outlive the builder that filled it.
Column column(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

std::unique_ptr<CrosshairHost> regime_chart() {
    auto chart = std::make_unique<TimeseriesFamilyChart>();
    chart->set_traits(*find_traits("gamma_flow"));
    TimeseriesRows rows;
    // The last index is 119, so dividing by 119 makes the first value run exactly from -250e9 to
    // 100e9, the range of the axis test above; rows are 60 seconds apart.
    for (int i = 0; i < 120; ++i)
        rows.push_back({T0 + 60.0 * i, {-250e9 + 350e9 * i / 119.0, 5000.0 + 40.0 * std::sin(i / 9.0)}});
    chart->set_data(std::make_shared<const TimeseriesRows>(std::move(rows)));
    return chart;
}

std::unique_ptr<CrosshairHost> activity_chart() {
    auto chart = std::make_unique<TimeseriesFamilyChart>();
    chart->set_traits(*find_traits("sell_pressure"));
    TimeseriesRows rows;
    // The first two values mirror each other, 0.05 up to 0.95 and 0.95 down to 0.05, and add up to
    // 1 in each row.
    for (int i = 0; i < 120; ++i)
        rows.push_back({T0 + 60.0 * i, {0.05 + 0.9 * i / 119.0, 0.95 - 0.9 * i / 119.0, 5000.0 + i, 0.15}});
    chart->set_data(std::make_shared<const TimeseriesRows>(std::move(rows)));
    return chart;
}

// The straddle falling to its pane's floor; the IV rising to its pane's top, or falling to its floor
// too, which leaves the IV pane's top labels beside the straddle's value tag.
std::unique_ptr<CrosshairHost> straddle_chart(bool iv_falls) {
    auto chart = std::make_unique<StraddleChart>();
    std::vector<StraddlePoint> points;
    for (int i = 0; i < 300; ++i) {
        // Either way the reading covers 0.10 to 0.30; only the end at which it finishes changes.
        const double iv = iv_falls ? 0.30 - 0.2 * i / 299.0 : 0.10 + 0.2 * i / 299.0;
        points.emplace_back(T0 + 5.0 * i, 40.0 - 30.0 * i / 299.0, iv);
    }
    chart->set_data(SeriesSlice<StraddlePoint>(std::make_shared<const std::vector<StraddlePoint>>(std::move(points))));
    return chart;
}

std::unique_ptr<CrosshairHost> iv_hv_chart() {
    auto chart = std::make_unique<IVvsHVChart>();
    std::vector<IvHvPoint> days;
    // The two series cross early, between days 18 and 19, and end far apart at 0.58 and 0.10.
    for (int i = 0; i < 60; ++i) days.emplace_back(day_text(i), 0.08 + 0.5 * i / 59.0, 0.30 - 0.2 * i / 59.0);
    chart->set_data(std::make_shared<const std::vector<IvHvPoint>>(std::move(days)));
    return chart;
}

std::unique_ptr<CrosshairHost> vrp_chart() {
    auto chart = std::make_unique<DailyVRPChart>();
    std::vector<std::pair<std::string, double>> days;
    // Runs evenly from -0.25 to 0.25, so the axis needs labels on both sides of zero; no day is
    // exactly zero, as the sign changes between days 19 and 20.
    for (int i = 0; i < 40; ++i) days.emplace_back(day_text(i), -0.25 + 0.5 * i / 39.0);
    chart->set_data(std::make_shared<const std::vector<std::pair<std::string, double>>>(std::move(days)));
    return chart;
}

std::unique_ptr<CrosshairHost> candle_chart() {
    auto chart = std::make_unique<DailyCandlestickChart>();
    std::vector<DailyBar> bars;
    for (int i = 0; i < 40; ++i) {
        // Each bar opens 60 above the last, so the forty bars reach from 3980 to 6420 and the
        // labels have four digits.
        const double open = 4000.0 + 60.0 * i;
        bars.push_back(DailyBar{day_text(i), open, open + 80.0, open - 20.0, open + 50.0});
    }
    chart->set_data(bars);
    return chart;
}

std::unique_ptr<CrosshairHost> skew_chart() {
    auto chart = std::make_unique<SkewChart>();
    std::vector<double> strikes, calls, puts;
    for (int i = 0; i < 41; ++i) {
        strikes.push_back(4900.0 + 5.0 * i);
        // Both curves are a V with its lowest point at i = 20, strike 5000, which is also the
        // spot: 0.10 there and 0.60 at either end for the calls, 0.12 and 0.72 for the puts.
        calls.push_back(0.10 + 0.5 * std::abs(i - 20) / 20.0);
        puts.push_back(0.12 + 0.6 * std::abs(i - 20) / 20.0);
    }
    chart->set_data(strikes, calls, puts, 5000.0);
    return chart;
}

std::unique_ptr<CrosshairHost> bar_chart(bool vertical) {
    auto chart = std::make_unique<BarChart>();
    chart->set_orientation(vertical);
    std::vector<double> strikes, values;
    for (int i = 0; i < 41; ++i) {
        strikes.push_back(4900.0 + 5.0 * i);
        // The sine runs through ten radians, so the bars point both ways from zero and stay within
        // 2.5e9.
        values.push_back(2.5e9 * std::sin(i / 4.0));
    }
    chart->set_data(BarChartData{.strikes = column(strikes), .values = column(values), .spot_price = 5000.0});
    return chart;
}

struct ChartKind {
    const char* name;
    // A function rather than a finished chart, so each chart is built only when its turn in the
    // loop comes.
    std::function<std::unique_ptr<CrosshairHost>()> make;
};

// Whether the line boxes of a tick label and a value tag side by side in one column overlap.
bool line_boxes_touch(const TextMark& tick, const TextMark& tag) {
    // Compares the boxes the texts were laid out in, not the area their glyphs cover, which makes
    // this stricter than a check for crossing glyphs. An overlap counts only when it exceeds twice
    // the slack both across and down.
    const QRectF both = tick.box.intersected(tag.box);
    return both.width() > 2 * TEXT_SLACK && both.height() > 2 * TEXT_SLACK;
}

void paint(CrosshairHost& chart) {
    // The image is thrown away; what matters is the list of texts the chart records while it is
    // painted, so this must run before the marks are read.
    QImage image(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    detail::CrosshairHostProbe::paint(chart, p, BackdropKey{chart.width(), chart.height(), 1.0});
}

// From each chart's smallest height to where every label fits, no axis label crosses another
// text: a label left out keeps its tick, and the rest stand apart.
TEST(TickLabels, EveryChartPaintedShortDrawsNoAxisLabelOverAnother) {
    ThemeSandbox sandbox;
    const ChartKind kinds[] = {
        {"Regime (signed, money)", regime_chart},
        {"Options Activity (split, percent)", activity_chart},
        {"ATM straddle", [] { return straddle_chart(false); }},
        {"ATM straddle, both readings falling", [] { return straddle_chart(true); }},
        {"IV vs HV", iv_hv_chart},
        {"daily VRP", vrp_chart},
        {"daily candlesticks", candle_chart},
        {"volatility skew", skew_chart},
        {"exposure bars, vertical", [] { return bar_chart(true); }},
        {"exposure bars, horizontal", [] { return bar_chart(false); }},
    };
    for (const ChartKind& kind : kinds) {
        // One chart is kept for all heights, so each repaint also follows an earlier paint at
        // another size.
        std::unique_ptr<CrosshairHost> chart = kind.make();
        int ticks = 0;
        // If a chart's smallest height were above 200 the body would never run, and the count
        // after the loop would report it.
        for (int h = chart->minimumHeight(); h <= 200; h += 10) {
            const std::string who = std::string(kind.name) + " at 420x" + std::to_string(h);
            chart->resize(420, h);
            paint(*chart);
            const std::vector<TextMark>& marks = detail::CrosshairHostProbe::text_marks(*chart);
            for (std::size_t i = 0; i < marks.size(); ++i) {
                if (marks[i].kind != TextKind::Tick) continue;
                ++ticks;
                // Each pair of ticks once, and each tick against every other text (the value tags
                // share the label column); a value tag's line box may not even touch a tick label.
                for (std::size_t k = 0; k < marks.size(); ++k) {
                    // When k equals i both halves of the first condition are false, so a label is
                    // never compared with itself. A text of another kind is compared wherever it
                    // stands in the list, even before the tick.
                    if ((k > i || marks[k].kind != TextKind::Tick) && marks_cross(marks[i], marks[k]))
                        ADD_FAILURE() << who << ": " << describe_mark(marks[i]) << " crosses " << describe_mark(marks[k]);
                    else if (marks[k].kind == TextKind::Tag && line_boxes_touch(marks[i], marks[k]))
                        ADD_FAILURE() << who << ": " << describe_mark(marks[i]) << " touches " << describe_mark(marks[k]);
                }
            }
        }
        // Without this a chart that recorded no axis labels would pass, as there would be nothing
        // to compare.
        EXPECT_GT(ticks, 0) << kind.name << ": no axis label at any height";
    }
}

}  // namespace
}  // namespace pelko::test
