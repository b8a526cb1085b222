// Exposure bar chart: the flip's draw mode, the strike-axis tags and their columns, the tag
// setters and the off-view flip marker.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_flip_marker.h"
#include "gui/theme/theme_test_support.h"
#include "barchart_repaint.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Used as -INF..INF for a window without limits, so that no tag or flip drops out because of its
// position.
constexpr double INF = std::numeric_limits<double>::infinity();

// The braces fill LevelSpec in its own field order, which differs from the parameter order: the
// label goes last and the field before it stays empty. A label left out therefore means an empty
// string, not a missing one.
LevelSpec level(std::string name, std::optional<double> value, std::string label = {}, std::string hex = "#ff0000") {
    return {std::move(name), value, std::move(hex), "", std::move(label)};
}

// Keeps the order of the tags, so comparing the result checks their priority as well as which ones
// exist.
std::vector<QString> labels_of(const std::vector<LevelTag>& tags) {
    std::vector<QString> out;
    for (const auto& t : tags) out.push_back(t.label);
    return out;
}

// Every test gets the sandbox; tag_chart() builds a chart with a flip, the spot, four source
// levels and the expected move, all near 6000 (again on each call, so one test can walk a table
// of changes from the same start).
class BarChartTags : public ::testing::Test {
protected:
    BarChart& tag_chart() {
        // Destroys the old chart before the new one is built; assigning make_unique alone would
        // have both alive for a moment. A reference from an earlier call dangles after this, so
        // take a new one after each call.
        owned.reset();
        owned = std::make_unique<BarChart>();
        BarChart& chart = *owned;
        chart.set_traits(true, "PFlip");
        // Set through the probe, straight into the chart's state, whereas the levels and the
        // expected move below go through the public setters.
        Probe::flip_level(chart) = 5980.0;
        Probe::spot_label_color(chart) = QColor("#111111");
        Probe::flip_label_color(chart) = QColor("#222222");
        Probe::em_tag_color(chart) = QColor("#333333");
        // The list order is deliberately not the tag order: put_wall comes last here but its tag
        // precedes the expected move and both gtbr edges.
        chart.set_levels({level("call_wall", 6050.0, "Major Pos", "#ff0000"),
                          level("gtbr_upper", 6080.0, "GTBR Upper", "#00ff00"),
                          level("gtbr_lower", 5920.0, "GTBR Lower", "#00ff00"),
                          level("put_wall", 5950.0, "Major Neg", "#0000ff")});
        chart.set_expected_move(6070.0, 5930.0);
        return chart;
    }

    // Declared before the chart's owner so that it is destroyed after the chart.
    ThemeSandbox sandbox;
    std::unique_ptr<BarChart> owned;
};

// The result has three states: no value draws nothing, "line" means the flip lies in the window,
// "edge" means it lies outside. The chart's switch and the caller's flag must both be on. A flip
// of exactly 0 counts as none, yet a negative one such as -42 is a real flip.
TEST_F(BarChartTags, FlipDrawMode) {
    BarChart chart;
    struct Case {
        bool draw_flip;
        bool shown;
        double flip;
        double lo, hi;
        std::optional<std::string> mode;
    };
    const std::vector<Case> cases = {
        {false, true, 6000.0, 5900.0, 6100.0, std::nullopt},
        {true, false, 6000.0, 5900.0, 6100.0, std::nullopt},
        {true, true, 0.0, -INF, INF, std::nullopt},
        {true, true, 6000.0, 5900.0, 6100.0, "line"},
        {true, true, 5900.0, 5900.0, 6100.0, "line"},  // both ends inclusive
        {true, true, 6100.0, 5900.0, 6100.0, "line"},
        {true, true, 6100.5, 5900.0, 6100.0, "edge"},
        {true, true, 5899.0, 5900.0, 6100.0, "edge"},
        {true, true, 1.0, -INF, INF, "line"},
        {true, true, -42.0, -INF, INF, "line"},
        // A non-finite flip is no flip, in or out of any window.
        {true, true, NaN, 5900.0, 6100.0, std::nullopt},
        {true, true, NaN, -INF, INF, std::nullopt},
        {true, true, INF, -INF, INF, std::nullopt},
        {true, true, -INF, 5900.0, 6100.0, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both fields are written for each case because one chart serves the whole table;
        // otherwise a case would inherit the state of the one before.
        Probe::draw_flip(chart) = c.draw_flip;
        Probe::flip_level(chart) = c.flip;
        EXPECT_EQ(Probe::flip_draw_mode(chart, c.shown, c.lo, c.hi), c.mode)
            << c.draw_flip << c.shown << " " << c.flip << " in " << c.lo << ".." << c.hi;
    }
    // The spot sitting on the flip changes nothing.
    Probe::flip_level(chart) = 6000.0;
    // Spot and flip at the same price must still give the line.
    Probe::spot_price(chart) = 6000.0;
    EXPECT_EQ(Probe::flip_draw_mode(chart, true, 5900.0, 6100.0), "line");
}

TEST_F(BarChartTags, AxisTagsInPriorityOrder) {
    BarChart& chart = tag_chart();
    const auto tags = Probe::axis_tags(chart, 6000.0, -INF, INF);
    // Spot and flip lead, then the two walls, then the pairs. Names are shortened on the way:
    // "Major Pos" becomes "Major +", and "Major Neg" gets the real minus sign U+2212, so a plain
    // hyphen would not match.
    const std::vector<QString> expected = {"Spot", "PFlip", "Major +", "Major \u2212", "EM H", "EM L", "GTBR H", "GTBR L"};
    EXPECT_EQ(labels_of(tags), expected);
    // Stops the test on a wrong count, since the loop below indexes three parallel lists by the
    // tag's position.
    ASSERT_EQ(tags.size(), expected.size());

    const std::vector<double> pos = {6000.0, 5980.0, 6050.0, 5950.0, 6070.0, 5930.0, 6080.0, 5920.0};
    // Both edges of a pair share one band name; tags that stand alone have an empty one.
    const std::vector<QString> bands = {"", "", "", "", "expected_move", "expected_move", "gtbr", "gtbr"};
    const std::vector<QColor> colors = {QColor("#111111"), QColor("#222222"), QColor("#ff0000"), QColor("#0000ff"),
                                        QColor("#333333"), QColor("#333333"), QColor("#00ff00"), QColor("#00ff00")};
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].pos, pos[i]) << i;  // a price: the layout painter maps it to a pixel
        EXPECT_EQ(tags[i].band, bands[i]) << i;
        // Compares the packed rgb values rather than the QColor objects, so a difference in how
        // the colour is stored does not matter.
        EXPECT_EQ(tags[i].color.rgb(), colors[i].rgb()) << i;
        // The spot, at index 0, is the one tag with a long value and a solid look.
        EXPECT_EQ(tags[i].long_value, i == 0) << i;
        EXPECT_EQ(tags[i].solid, i == 0) << i;
    }
    // The spot is written with two decimals while a level follows the chart's strike decimals,
    // here none.
    EXPECT_EQ(tags[0].value, "6000.00");
    EXPECT_EQ(tags[2].value, "6050");

    // A window drops what lies outside it; the flip off the window is pinned, not tagged.
    const auto windowed = Probe::axis_tags(chart, 6000.0, 5990.0, 6075.0);
    EXPECT_EQ(labels_of(windowed), (std::vector<QString>{"Spot", "Major +", "EM H"}));
    // The spot gets no exemption: a window that does not reach 6000 leaves no tag at all.
    EXPECT_TRUE(Probe::axis_tags(chart, 6000.0, 6200.0, 6300.0).empty());
}

TEST_F(BarChartTags, LabelsOffKeepAtMostTheSpot) {
    BarChart& chart = tag_chart();
    // Turning the names off drops all tags but the spot's, which keeps its value and solid look
    // and loses just its label.
    chart.set_level_tags_shown(false);
    auto tags = Probe::axis_tags(chart, 6000.0, -INF, INF);
    ASSERT_EQ(tags.size(), 1U);
    EXPECT_EQ(tags[0].label, QString());
    EXPECT_EQ(tags[0].value, "6000.00");
    EXPECT_TRUE(tags[0].solid);
    EXPECT_TRUE(Probe::axis_tags(chart, 6000.0, 6100.0, 6200.0).empty());
    // With the names still off, hiding the spot's row removes the last tag.
    chart.set_element_visible("spot_price", false);
    EXPECT_TRUE(Probe::axis_tags(chart, 6000.0, -INF, INF).empty());
}

TEST_F(BarChartTags, HiddenOrDroppedLevelsGetNoTag) {
    struct Case {
        const char* what;
        // Applied to a freshly built chart, so each case differs from the full set of eight tags
        // by this one change.
        std::function<void(BarChart&)> change;
        std::vector<QString> labels;
    };
    // Pairs are hidden as a whole: one zero edge of the expected move removes both EM tags, and
    // the single "gtbr" row controls both of its edges. The walls have a row each and go one at a
    // time.
    const std::vector<Case> cases = {
        {"call wall dropped from the list",
         [](BarChart& chart) {
             // set_levels replaces the whole list, so leaving call_wall out removes it. The gtbr
             // levels are given without a label here and are still tagged GTBR H and GTBR L, so
             // those names do not depend on the label.
             chart.set_levels({level("gtbr_upper", 6080.0), level("gtbr_lower", 5920.0),
                               level("put_wall", 5950.0, "Major Neg")});
         },
         {"Spot", "PFlip", "Major \u2212", "EM H", "EM L", "GTBR H", "GTBR L"}},
        {"put wall's legend row off",
         [](BarChart& chart) { chart.set_element_visible("put_wall", false); },
         {"Spot", "PFlip", "Major +", "EM H", "EM L", "GTBR H", "GTBR L"}},
        {"the gtbr row hides both edges",
         [](BarChart& chart) { chart.set_element_visible("gtbr", false); },
         {"Spot", "PFlip", "Major +", "Major \u2212", "EM H", "EM L"}},
        {"band hidden by a zero edge",
         [](BarChart& chart) { chart.set_expected_move(6070.0, 0.0); },
         {"Spot", "PFlip", "Major +", "Major \u2212", "GTBR H", "GTBR L"}},
        {"expected-move row off",
         [](BarChart& chart) { chart.set_element_visible("expected_move", false); },
         {"Spot", "PFlip", "Major +", "Major \u2212", "GTBR H", "GTBR L"}},
        {"flip row off: neither line nor tag",
         [](BarChart& chart) { chart.set_element_visible("flip", false); },
         {"Spot", "Major +", "Major \u2212", "EM H", "EM L", "GTBR H", "GTBR L"}},
        {"NaN flip",
         [](BarChart& chart) { Probe::flip_level(chart) = NaN; },
         {"Spot", "Major +", "Major \u2212", "EM H", "EM L", "GTBR H", "GTBR L"}},
        {"a level whose value is not a number",
         [](BarChart& chart) {
             chart.set_levels({level("call_wall", NaN, "Major Pos"), level("gtbr_upper", 6080.0),
                               level("gtbr_lower", 5920.0), level("put_wall", 5950.0, "Major Neg")});
             // Forces the first overlay visible, so that the missing tag must come from the value
             // being NaN and not from a hidden overlay.
             Probe::level_overlays(chart).front().second->set_visible(true);  // even if shown
         },
         {"Spot", "PFlip", "Major \u2212", "EM H", "EM L", "GTBR H", "GTBR L"}},
        {"spot row off",
         [](BarChart& chart) { chart.set_element_visible("spot_price", false); },
         {"PFlip", "Major +", "Major \u2212", "EM H", "EM L", "GTBR H", "GTBR L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the chart, so hidden rows and replaced levels do not carry over from the
        // previous case.
        BarChart& chart = tag_chart();
        c.change(chart);
        EXPECT_EQ(labels_of(Probe::axis_tags(chart, 6000.0, -INF, INF)), c.labels);
    }
}

TEST_F(BarChartTags, ExpectedMoveEdgeAloneInTheWindow) {
    BarChart& chart = tag_chart();
    // Each edge is tested against the window by itself: 6070 lies in 6060..6075 and keeps its tag
    // although its partner at 5930 does not. The neighbours 6050 and 6080 are just outside.
    const auto tags = Probe::axis_tags(chart, 6000.0, 6060.0, 6075.0);
    ASSERT_EQ(tags.size(), 1U);
    EXPECT_EQ(tags[0].label, "EM H");
    EXPECT_EQ(tags[0].band, "expected_move");
}

TEST_F(BarChartTags, NamesValuesAndTheFuturesView) {
    BarChart chart;
    chart.set_traits(true, std::nullopt);
    Probe::flip_level(chart) = 4990.0;
    // Adds 12.5 to what is displayed: the flip at 4990 reads 5002.5 and the level at 5020 reads
    // 5032.5. Positions are left alone.
    Probe::futures_xf(chart) = FuturesTransform(1.0, 12.5);
    Probe::strike_decimals(chart) = 1;
    chart.set_levels({level("call_wall", 5000.0, "Major Pos"), level("max_pain", 5010.0, "Pain Point"),
                      level("zero_gamma", 5020.0, "")});
    const auto tags = Probe::axis_tags(chart, 5000.0, -INF, INF);
    // Spot, flip and three levels. No expected move was set on this chart, so it adds no tags.
    ASSERT_EQ(tags.size(), 5U);
    EXPECT_EQ(tags[0].value, "5012.50");  // the spot: always two decimals
    EXPECT_EQ(tags[1].label, "Flip");     // no flip label: the fallback name
    EXPECT_EQ(tags[1].value, "5002.5");
    EXPECT_EQ(tags[2].label, "Major +");
    EXPECT_EQ(tags[2].value, "5012.5");
    // The position stays at 5000 while the text says 5012.5; the strike axis maps index strikes,
    // so a shifted position would put the tag beside the wrong strike.
    EXPECT_EQ(tags[2].pos, 5000.0);  // index units kept
    EXPECT_EQ(tags[3].label, "Pain Point");  // no short form: unchanged
    EXPECT_EQ(tags[4].label, QString());     // no label: the value alone
    EXPECT_EQ(tags[4].value, "5032.5");
}

TEST_F(BarChartTags, TagColumnSamples) {
    BarChart chart;
    chart.set_tag_vocabulary({QStringLiteral("Spot"), QStringLiteral("Major +"), QStringLiteral("GTBR H")});
    // A single tag to size the columns from; the samples in the table come on top of it.
    const std::vector<LevelTag> sized = {{.pos = 6000.0, .value = "6050", .label = "Major +"}};
    using Long = std::optional<std::pair<QString, QString>>;
    struct Case {
        const char* what;
        bool names;
        FuturesTransform xf;
        int dec;
        double spot, s_min, s_max;
        // The window end with the larger magnitude, transformed and written with the strike
        // decimals: 6100 + 12.5 gives "6112.5". For -150..20 it is the lower end, written without
        // its sign as "150.00".
        QString value_sample;
        // The spot with two decimals, its name empty when names are off. A spot of 0 or NaN has no
        // sample, and then no long column either.
        Long long_sample;
    };
    const std::vector<Case> cases = {
        {"plain window", true, IDENTITY_TRANSFORM, 0, 6000.0, 5900.0, 6100.0, "6100", Long{{"Spot", "6000.00"}}},
        {"names off", false, IDENTITY_TRANSFORM, 0, 6000.0, 5900.0, 6100.0, "6100", Long{{"", "6000.00"}}},
        {"zero spot", true, IDENTITY_TRANSFORM, 0, 0.0, 5900.0, 6100.0, "6100", std::nullopt},
        {"absent spot", true, IDENTITY_TRANSFORM, 0, NaN, 5900.0, 6100.0, "6100", std::nullopt},
        {"futures view", true, FuturesTransform(1.0, 12.5), 1, 6000.0, 5900.0, 6100.0, "6112.5",
         Long{{"Spot", "6012.50"}}},
        {"larger magnitude below", true, IDENTITY_TRANSFORM, 2, 5.0, -150.0, 20.0, "150.00", Long{{"Spot", "5.00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chart.set_level_tags_shown(c.names);
        Probe::futures_xf(chart) = c.xf;
        Probe::strike_decimals(chart) = c.dec;
        const TagColumns got = Probe::tag_columns(chart, sized, c.spot, c.s_min, c.s_max, 900.0);
        // The expectation runs through the same column code with the samples spelled out, so the
        // test checks which samples the chart picks and does not depend on font widths.
        const TagColumns want = Probe::tags(chart).stable_columns(
            sized, {.named = c.names, .value_sample = c.value_sample, .long_sample = c.long_sample, .chart_w = 900.0});
        EXPECT_EQ(got, want);
        EXPECT_GT(got.value_w, 0.0);
        // The long column has a width exactly when there is a spot to show in it.
        EXPECT_EQ(got.long_w > 0.0, c.long_sample.has_value());
    }
    // The value sample sizes the column even with no tag at all.
    Probe::futures_xf(chart) = IDENTITY_TRANSFORM;
    Probe::strike_decimals(chart) = 0;
    // The spot is 0 and there are no tags, so only the window can set the width: 5..9 is sized by
    // a one-digit sample, 59000..61000 by a five-digit one.
    const TagColumns narrow = Probe::tag_columns(chart, std::vector<LevelTag>{}, 0.0, 5.0, 9.0, 900.0);
    const TagColumns wide = Probe::tag_columns(chart, std::vector<LevelTag>{}, 0.0, 59000.0, 61000.0, 900.0);
    EXPECT_GT(wide.value_w, narrow.value_w);
}

TEST_F(BarChartTags, TagSettersRepaintOnlyOnChange) {
    BarChart chart;
    // Gives the widget a definite area before repaints are observed.
    chart.resize(300, 200);
    // Names are on from the start, so setting them on again is no change.
    EXPECT_FALSE(repaints(chart, [&] { chart.set_level_tags_shown(true); }));
    EXPECT_TRUE(repaints(chart, [&] { chart.set_level_tags_shown(false); }));
    EXPECT_FALSE(Probe::level_tags_shown(chart));
    EXPECT_FALSE(repaints(chart, [&] { chart.set_level_tags_shown(false); }));

    const std::vector<QString> vocab = {QStringLiteral("Spot"), QStringLiteral("PFlip")};
    EXPECT_TRUE(repaints(chart, [&] { chart.set_tag_vocabulary(vocab); }));
    // The same content counts as no change even though the argument is passed again; the shorter
    // list after it does count.
    EXPECT_FALSE(repaints(chart, [&] { chart.set_tag_vocabulary(vocab); }));
    EXPECT_TRUE(repaints(chart, [&] { chart.set_tag_vocabulary({QStringLiteral("Spot")}); }));
    EXPECT_EQ(Probe::tags(chart).vocabulary, std::vector<QString>{QStringLiteral("Spot")});
}

TEST_F(BarChartTags, FlipMarkerGeometry) {
    struct Case {
        const char* what;
        bool at_max, vertical;
        double left, right, top, bottom, advance;
        // The tip comes first, then the two base corners. The arrays are compared element by
        // element, so this order is part of what is checked.
        std::array<QPointF, 3> triangle;
        QRectF box;
        Qt::Alignment align;
    };
    // Beside a vertical plot's marker the text is pushed right, towards the triangle. In the
    // horizontal orientation it is aligned left at both ends, even where the triangle stands to
    // its right.
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The tip lies 2 px inside the edge it points to and the base 5 px behind it, 4 px to each
    // side. For the first case the tip is at (400 - 10, 8 + 2) and the base at y 15. In the
    // horizontal cases an advance of 30 gives a box 32 px wide.
    const std::vector<Case> cases = {
        {"vertical, above the window", true, true, 0, 400, 8, 300, 30,
         {QPointF(390, 10), QPointF(386, 15), QPointF(394, 15)}, QRectF(320, 9, 62, 12), right},
        {"vertical, below the window", false, true, 0, 400, 8, 300, 30,
         {QPointF(390, 298), QPointF(386, 293), QPointF(394, 293)}, QRectF(320, 287, 62, 12), right},
        {"horizontal, left of the window", false, false, 48, 400, 8, 300, 30,
         {QPointF(50, 18), QPointF(55, 14), QPointF(55, 22)}, QRectF(57, 12, 32, 12), left},
        {"horizontal, right of the window", true, false, 48, 400, 8, 300, 30,
         {QPointF(398, 18), QPointF(393, 14), QPointF(393, 22)}, QRectF(359, 12, 32, 12), left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FlipMarkerGeometry g = flip_marker_geometry(c.at_max, c.vertical, c.left, c.right, c.top, c.bottom, c.advance);
        EXPECT_EQ(g.triangle, c.triangle);
        EXPECT_EQ(g.label_box, c.box);
        EXPECT_EQ(g.label_align, c.align);
    }
    // The vertical label ends 8 px left of the triangle's axis.
    EXPECT_EQ(flip_marker_geometry(true, true, 0, 400, 8, 300, 0).label_box.right(), 382.0);
}

TEST_F(BarChartTags, FlipMarkerPaintsTriangleThenLabel) {
    BarChart chart;
    QFont font(QStringLiteral("Sans"));
    font.setPointSize(8);
    Probe::font_axis(chart) = font;
    Probe::flip_label_color(chart) = QColor("#c08040");

    chart.set_traits(true, "PFlip");
    RecordingDevice device;
    {
        QPainter painter(&device);
        // Neither at the maximum nor vertical: the marker at the left end of a horizontal plot,
        // with the same limits as in the geometry table.
        Probe::draw_flip_edge_marker(chart, painter, false, false, 48.0, 400.0, 8.0, 300.0);
        // The painter keeps what the marker set.
        EXPECT_EQ(painter.font(), font);
        EXPECT_EQ(painter.brush().color(), QColor("#c08040"));
    }
    const RecordingEngine& e = device.engine;
    ASSERT_EQ(e.paths.size(), 1U);
    // The same triangle as the table's "left of the window" case, which ties the painter to the
    // geometry function.
    EXPECT_EQ(e.paths[0].polygon, QPolygonF({QPointF(50, 18), QPointF(55, 14), QPointF(55, 22)}));
    EXPECT_EQ(e.paths[0].brush.color(), QColor("#c08040"));
    EXPECT_EQ(e.paths[0].pen.style(), Qt::NoPen);
    ASSERT_EQ(e.texts.size(), 1U);
    EXPECT_EQ(e.texts[0].text, "PFlip");
    EXPECT_EQ(e.texts[0].pen, QColor("#c08040"));
    // 57 is the left side of the label box. The text is aligned left in it, so its baseline may
    // not start earlier.
    EXPECT_GE(e.texts[0].baseline.x(), 57.0);
    // One letter per recorded call: the path first, then the text.
    EXPECT_EQ(e.order, "PT");

    // No label: the triangle alone.
    chart.set_traits(true, std::nullopt);
    // A second recorder, so the label drawn in the first half cannot be mistaken for one drawn
    // here.
    RecordingDevice bare;
    {
        QPainter painter(&bare);
        // Uses the other orientation and end, so both flags are seen to reach the geometry: the
        // triangle matches the table's "above the window" case.
        Probe::draw_flip_edge_marker(chart, painter, true, true, 0.0, 400.0, 8.0, 300.0);
    }
    ASSERT_EQ(bare.engine.paths.size(), 1U);
    EXPECT_EQ(bare.engine.paths[0].polygon, QPolygonF({QPointF(390, 10), QPointF(386, 15), QPointF(394, 15)}));
    EXPECT_TRUE(bare.engine.texts.empty());
}

}  // namespace
}  // namespace pelko::test
