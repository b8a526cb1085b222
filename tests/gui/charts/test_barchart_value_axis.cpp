// Exposure bar chart value axis: the tick step rule, the tick labels, the ticks of one paint as
// (position, label) for every anchor and both orientations, and what the painters draw of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

#include "chart_text_faults.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_value_axis.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;

TEST(BarChartValueAxis, ChooseValueTickTable) {
    struct Case {
        double max_abs;
        double half_pixels;
        double step;
        std::string suffix;
        double factor;
    };
    const std::vector<Case> cases = {
        {2.5e6, 200, 5e5, "M", 1e6},   // 2.5 / 0.5 = 5 steps, exactly max_ticks
        {999, 150, 500, "", 1.0},
        {1000, 150, 500, "K", 1e3},    // 1e3 itself is "K"
        {1e6, 150, 5e5, "M", 1e6},
        {1e9, 150, 5e8, "B", 1e9},
        {0.9, 150, 0.5, "", 1.0},
        {0.05, 150, 0.1, "", 1.0},
        {224e6, 150, 1e8, "M", 1e6},   // 4.48 steps of 50 exceed 3.75; 2.24 of 100 fit
        {5e13, 80, 2.5e13, "B", 1e9},  // no nice step fits: the raw quotient
        {29, 1200, 1.0, "", 1.0},
        {1.0, 400, 0.1, "", 1.0},
        {10, 40, 5, "", 1.0},          // a short half still allows two steps
        {1e-10, 150, 0.1, "", 1.0},    // the floor is strict
        {9e-11, 150, 1.0, "", 1.0},
        {0.0, 150, 1.0, "", 1.0},
        {-5.0, 150, 1.0, "", 1.0},
    };
    for (const Case& c : cases) {
        const auto t = Probe::choose_value_tick(c.max_abs, c.half_pixels);
        EXPECT_DOUBLE_EQ(t.step, c.step) << c.max_abs << " / " << c.half_pixels;
        EXPECT_EQ(t.suffix, c.suffix) << c.max_abs;
        EXPECT_DOUBLE_EQ(t.factor, c.factor) << c.max_abs;
    }
    EXPECT_DOUBLE_EQ(Probe::choose_value_tick(224e6).step, 1e8);  // 150 px by default
    // Not a number matches no rule and no step: the step stays not a number, so nothing is drawn
    // past "0" (and no early return either).
    EXPECT_TRUE(std::isnan(Probe::choose_value_tick(std::nan("")).step));
}

TEST(BarChartValueAxis, TickLabels) {
    ThemeSandbox sandbox;
    BarChart chart;
    struct Case {
        double value;
        std::string suffix;
        double factor;
        std::string label;
    };
    const std::vector<Case> cases = {
        {2e6, "M", 1e6, "2M"},
        {1.5e6, "M", 1e6, "1.5M"},
        {500, "", 1.0, "500"},
        {2.5e13, "B", 1e9, "25000B"},
        {0.30000000000000004, "", 1.0, "0.3"},
        {0.9999999999999999, "", 1.0, "1.0"},  // ten additions of 0.1
        {1.25, "", 1.0, "1.2"},                // the exact binary half goes to even
        {0.0, "K", 1e3, "0K"},
        {-0.0, "", 1.0, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Probe::fmt_value_tick(c.value, c.suffix, c.factor), c.label) << c.value;
    EXPECT_EQ(Probe::negative_tick_label(chart, 5e5, std::string("M"), 1e6), "-0.5M");
    EXPECT_EQ(Probe::negative_tick_label(chart, 2e6, std::string("M"), 1e6), "-2M");
    EXPECT_EQ(Probe::negative_tick_label(chart, 0.1, std::string(""), 1.0), "-0.1");
}

std::vector<std::string> labels_of(const ValueAxisMarks& m) {
    std::vector<std::string> out;
    for (const ValueAxisTick& t : m.ticks) out.push_back(t.label);
    return out;
}

void expect_tick(const ValueAxisTick& actual, const ValueAxisTick& expected) {
    EXPECT_EQ(actual.label, expected.label);
    EXPECT_NEAR(actual.pos, expected.pos, 1e-9) << expected.label;
}

TEST(BarChartValueAxis, CentreTicksMirrorAndClearTheUnitLabel) {
    ThemeSandbox sandbox;
    BarChart chart;
    // Labels this small never ask for a coarser step than 40 px a side gives.
    QFont tiny = Probe::font_axis(chart);
    tiny.setPixelSize(4);
    Probe::font_axis(chart) = tiny;
    // Plot from x 100 to 500: a 200 px half, step 0.5M, ticks against 3M (the headroom).
    const auto m = Probe::value_axis_marks(chart, 2.5e6, "center", 100.0, 500.0, 400.0, true);
    ASSERT_TRUE(m.has_value());
    EXPECT_DOUBLE_EQ(m->zero, 300.0);
    EXPECT_EQ(m->unit, "M$");
    // 2.5M would stand at 466.7, past 500 - 54: only its mirror is drawn.
    EXPECT_EQ(labels_of(*m), (std::vector<std::string>{"0.5M", "-0.5M", "1M", "-1M", "1.5M", "-1.5M", "2M", "-2M",
                                                       "-2.5M"}));
    const double px_per_m = 200.0 / 3.0;
    for (std::size_t k = 0; k < m->ticks.size(); ++k) {
        const double v = (k / 2 + 1) * 0.5;
        const double expected = 300.0 + (k % 2 == 0 && k < 8 ? 1.0 : -1.0) * v * px_per_m;
        EXPECT_NEAR(m->ticks[k].pos, k == 8 ? 300.0 - 2.5 * px_per_m : expected, 1e-9) << k;
    }

    // The horizontal orientation: positives above the centre, no unit and no clearance.
    const auto h = Probe::value_axis_marks(chart, 2.5e6, "center", 20.0, 420.0, 400.0, false);
    ASSERT_TRUE(h.has_value());
    EXPECT_DOUBLE_EQ(h->zero, 220.0);
    EXPECT_FALSE(h->unit.has_value());
    ASSERT_EQ(h->ticks.size(), 10u);
    expect_tick(h->ticks[8], {220.0 - 2.5 * px_per_m, "2.5M"});
    expect_tick(h->ticks[9], {220.0 + 2.5 * px_per_m, "-2.5M"});
}

TEST(BarChartValueAxis, EdgeAnchors) {
    ThemeSandbox sandbox;
    BarChart chart;
    // "low", vertical: from the left edge rightwards, 1200 px; 29 needs 29 steps of 1 but the loop
    // stops after 20 passes.
    const auto low = Probe::value_axis_marks(chart, 29.0, "low", 0.0, 1200.0, 1200.0, true);
    ASSERT_TRUE(low.has_value());
    EXPECT_DOUBLE_EQ(low->zero, 0.0);
    ASSERT_EQ(low->ticks.size(), static_cast<std::size_t>(BarChart::MAX_TICKS));
    expect_tick(low->ticks.back(), {20.0 / (29.0 * 1.2) * 1200.0, "20"});
    EXPECT_EQ(low->unit, "$");

    // "high", vertical: leftwards from the right edge; the tenth of ten additions of 0.1 reads "1.0".
    const auto high = Probe::value_axis_marks(chart, 1.0, "high", 100.0, 500.0, 400.0, true);
    ASSERT_TRUE(high.has_value());
    EXPECT_DOUBLE_EQ(high->zero, 500.0);
    ASSERT_EQ(high->ticks.size(), 10u);
    EXPECT_EQ(high->ticks.front().label, "0.1");
    EXPECT_EQ(high->ticks.back().label, "1.0");
    EXPECT_NEAR(high->ticks.back().pos, 500.0 - 400.0 / 1.2, 1e-9);
    // The unit label then stands at the left end, so "0" and the unit never share the right end,
    // and left-going ticks stop short of its box.
    const auto narrow = Probe::value_axis_marks(chart, 1.0, "high", 300.0, 500.0, 200.0, true);
    ASSERT_TRUE(narrow.has_value());
    ASSERT_FALSE(narrow->ticks.empty());
    for (const auto& t : narrow->ticks) EXPECT_GE(t.pos, 300.0 + 46.0 + 8.0) << t.label;

    // "low" and "high" along the horizontal orientation's y: up from the bottom, down from the top.
    const auto hl = Probe::value_axis_marks(chart, 0.9, "low", 10.0, 160.0, 150.0, false);
    ASSERT_TRUE(hl.has_value());
    EXPECT_DOUBLE_EQ(hl->zero, 160.0);
    ASSERT_EQ(hl->ticks.size(), 1u);
    expect_tick(hl->ticks[0], {160.0 - 0.5 / 1.08 * 150.0, "0.5"});
    const auto hh = Probe::value_axis_marks(chart, 0.9, "high", 10.0, 160.0, 150.0, false);
    ASSERT_TRUE(hh.has_value());
    EXPECT_DOUBLE_EQ(hh->zero, 10.0);
    ASSERT_EQ(hh->ticks.size(), 1u);
    expect_tick(hh->ticks[0], {10.0 + 0.5 / 1.08 * 150.0, "0.5"});

    // A right-going "low" tick past the unit label's clearance is skipped.
    const auto tight = Probe::value_axis_marks(chart, 1.0, "low", 0.0, 100.0, 100.0, true);
    ASSERT_TRUE(tight.has_value());
    for (const ValueAxisTick& t : tight->ticks) EXPECT_LE(t.pos, 100.0 - 54.0) << t.label;
    EXPECT_EQ(labels_of(*tight), (std::vector<std::string>{"0.5"}));  // 1 would stand at 83.3
}

TEST(BarChartValueAxis, DisplayScaleUnitAndDegenerateScales) {
    ThemeSandbox sandbox;
    BarChart chart;
    Probe::value_scale(chart) = 1e6;
    Probe::currency(chart) = "€";
    Probe::value_per(chart) = "/pt";
    // A stored 224 counts as 224 million; positions do not depend on the scale.
    const auto m = Probe::value_axis_marks(chart, 224.0, "low", 0.0, 150.0, 150.0, true);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->unit, "M€/pt");
    EXPECT_EQ(labels_of(*m), (std::vector<std::string>{"100M"}));  // 200M lies past the clearance
    EXPECT_NEAR(m->ticks[0].pos, 100.0 / (224.0 * 1.2) * 150.0, 1e-9);

    Probe::value_scale(chart) = 1.0;
    Probe::currency(chart) = "$";
    Probe::value_per(chart) = "";
    for (const double bad : {0.0, -3.0, std::nan("")}) {
        const auto z = Probe::value_axis_marks(chart, bad, "center", 0.0, 400.0, 400.0, true);
        ASSERT_TRUE(z.has_value()) << bad;
        EXPECT_DOUBLE_EQ(z->zero, 200.0);
        EXPECT_EQ(z->unit, "$") << bad;  // no letter
        EXPECT_TRUE(z->ticks.empty()) << bad;
    }
    // An infinite scale draws "0" and its unit but no tick at a position that is not a number.
    const auto inf = Probe::value_axis_marks(chart, std::numeric_limits<double>::infinity(), "low", 0.0, 400.0,
                                             400.0, true);
    ASSERT_TRUE(inf.has_value());
    EXPECT_TRUE(inf->ticks.empty());
    EXPECT_FALSE(Probe::value_axis_marks(chart, 5.0, "middle", 0.0, 400.0, 400.0, true).has_value());
}

// Both painters with the theme's axis font over a sweep of scales (from under a thousand to past
// two billion, a dozen steps a decade) and the lengths an axis takes, from the smallest panel to
// a wide one (a 906-px panel's plot is about 850 px wide): every label whole in its box and in the
// picture, none crossing another or running into its neighbour.
TEST(BarChartValueAxis, LabelsStayWholeAndApartAtEveryLengthAndScale) {
    ThemeSandbox sandbox;
    BarChart chart;
    constexpr double LEFT = 60.0, TOP = 8.0;
    std::vector<std::string> faults;
    for (const double length : {40.0, 70.0, 100.0, 160.0, 300.0, 500.0, 700.0, 850.0, 1200.0}) {
        for (const char* anchor : {"center", "low", "high"}) {
            for (int k = 0; k <= 80; ++k) {
                const double max_abs = 500.0 * std::pow(10.0, k / 12.0);
                for (const bool vertical : {true, false}) {
                    const QSize size = vertical ? QSize(static_cast<int>(LEFT + length + 40.0), 140)
                                                : QSize(400, static_cast<int>(TOP + length + 40.0));
                    QImage image(size, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::transparent);
                    TextMarks marks;
                    {
                        QPainter p(&image);
                        const TextMarks::Recording recording(marks);
                        if (vertical)
                            Probe::draw_value_ticks_x(chart, p, max_abs, anchor, LEFT, LEFT + length, TOP, TOP + 100.0,
                                                      length);
                        else
                            Probe::draw_value_ticks_y(chart, p, max_abs, anchor, BarChart::PAD_LEFT,
                                                      BarChart::PAD_LEFT + 300.0, TOP, TOP + length, length);
                    }
                    const std::string who = std::string(vertical ? "under a plot " : "down a plot ") +
                                            std::to_string(static_cast<int>(length)) + " px, " + anchor + ", " +
                                            std::to_string(max_abs);
                    text_faults(marks.marks(), QRectF(image.rect()), who, faults);
                }
            }
        }
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 25); ++i) ADD_FAILURE() << faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

TEST(BarChartValueAxis, PaintersDrawTheMarks) {
    ThemeSandbox sandbox;
    BarChart chart;
    Probe::axis_color(chart) = QColor(10, 20, 30);
    Probe::pen_grid(chart) = QPen(QColor(200, 0, 0), 1.0);
    Probe::font_axis(chart) = QFont("Segoe UI", 8);

    {
        RecordingDevice dev(600, 300);
        QPainter p(&dev);
        Probe::draw_value_ticks_x(chart, p, 2.5e6, "center", 100.0, 500.0, 20.0, 220.0, 400.0);
        EXPECT_EQ(p.font().pointSize(), 8);
        EXPECT_EQ(p.pen().color(), QColor(10, 20, 30));
        p.end();
        const auto m = Probe::value_axis_marks(chart, 2.5e6, "center", 100.0, 500.0, 400.0, true);
        ASSERT_TRUE(m.has_value());
        const auto& e = dev.engine;
        // "0" and the unit first, then one label per tick; one grid line per tick, none at zero.
        ASSERT_EQ(e.texts.size(), m->ticks.size() + 2);
        EXPECT_EQ(e.texts[0].text, QStringLiteral("0"));
        EXPECT_EQ(e.texts[1].text, QStringLiteral("M$"));
        // The vertical grid lines are dotted columns blitted from the plot's top to its bottom.
        ASSERT_EQ(e.images.size(), m->ticks.size());
        for (std::size_t k = 0; k < m->ticks.size(); ++k) {
            EXPECT_EQ(e.texts[k + 2].text.toStdString(), m->ticks[k].label);
            EXPECT_EQ(e.texts[k + 2].pen, QColor(10, 20, 30));
            EXPECT_GT(e.texts[k + 2].baseline.y(), 222.0);  // under the plot
            const QFontMetricsF fm(e.texts[k + 2].font, &dev);
            EXPECT_NEAR(e.texts[k + 2].baseline.x() + fm.horizontalAdvance(e.texts[k + 2].text) / 2.0,
                        m->ticks[k].pos, 1.0);
            EXPECT_EQ(e.images[k], QRectF(std::floor(m->ticks[k].pos), 20.0, 1.0, 201.0));
        }
        const QFontMetricsF fm(e.texts[1].font, &dev);
        EXPECT_NEAR(e.texts[1].baseline.x() + fm.horizontalAdvance(e.texts[1].text), 500.0, 1.0);  // right-aligned
    }
    {
        RecordingDevice dev(600, 300);
        QPainter p(&dev);
        Probe::draw_value_ticks_y(chart, p, 0.9, "low", 48.0, 592.0, 8.0, 128.0, 120.0);
        p.end();
        const auto& e = dev.engine;
        ASSERT_EQ(e.texts.size(), 2u);  // "0" and one tick, no unit
        EXPECT_EQ(e.texts[1].text, QStringLiteral("0.5"));
        const QFontMetricsF fm(e.texts[1].font, &dev);
        EXPECT_NEAR(e.texts[1].baseline.x() + fm.horizontalAdvance(e.texts[1].text), BarChart::PAD_LEFT - 4.0, 1.0);
        const double py = 128.0 - 0.5 / 1.08 * 120.0;
        ASSERT_EQ(e.images.size(), 1u);  // a dotted row blitted across the plot
        EXPECT_EQ(e.images[0], QRectF(48.0, std::floor(py), 592.0 - 48.0 + 1.0, 1.0));
        const QFontMetricsF fm0(e.texts[0].font, &dev);  // "0" centred on the bottom edge's row
        EXPECT_NEAR(e.texts[0].baseline.y() - (fm0.ascent() - fm0.descent()) / 2.0, 128.0, 1.5);
    }
}

}  // namespace
}  // namespace pelko::test
