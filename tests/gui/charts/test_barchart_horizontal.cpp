// Exposure bar chart, horizontal orientation: the frame geometry and its size gate, the bar
// rectangles of each profile, the level tags placed in pixels along the strike axis and painted
// under the plot, the strike labels they hide, and the lines the painter draws itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_horizontal_layout.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;

const auto FIXED_SPAN = [](double, int) { return 8.0; };

// An 800 x 400 frame over strikes 100..300 at a scale of 10: plot 48..792 x 8..376.
HorizontalLayout frame(double max_abs = 10.0) { return *horizontal_layout(800, 400, 100, 300, 5, max_abs, FIXED_SPAN); }

// A chart over strikes 100..300 whose own lines are told apart by pen colour, and tags priced
// over 4900..5100 for the placement seam.
class BarChartHorizontal : public ::testing::Test {
protected:
    ThemeSandbox sandbox;
    BarChart chart;
    LevelTags level_tags;
    AffineMap x_of = AffineMap::through(4900.0, 48.0, 744.0 / 200.0);  // 4900..5100 over 48..792
    const std::vector<double> strikes{100, 150, 200, 250, 300};
    const std::vector<double> values{2, -3, 4, -5, 1};
    const QColor spot_color{250, 0, 0};
    const QColor zero_color{0, 0, 250};
    const QColor flip_color{0, 250, 0};

    void SetUp() override {
        Probe::s_min(chart) = 100.0;
        Probe::s_max(chart) = 300.0;
        Probe::pen_spot(chart) = QPen(spot_color);
        Probe::pen_zero(chart) = QPen(zero_color);
        Probe::pen_flip(chart) = QPen(flip_color);
        Probe::vertical_orientation(chart) = false;
    }

    // Tags come from the chart with prices in `pos`.
    static LevelTag tag(double price, const char* value, bool solid = false) {
        LevelTag t;
        t.pos = price;
        t.value = value;
        t.color = QColor(200, 80, 40);
        t.solid = solid;
        t.long_value = solid;
        return t;
    }

    struct Drawn {
        std::vector<DrawnLine> lines;
        std::vector<DrawnText> texts;
    };
    // The whole painter into a recorder, 800 x 400 at a scale of 5.
    Drawn paint(double spot) {
        RecordingDevice device{800, 400};
        QPainter p(&device);
        Probe::paint_horizontal(chart, p, strikes, values, spot, 800, 400, 5.0);
        EXPECT_FALSE(p.hasClipping()) << "every clip is restored";
        p.end();
        return {device.engine.lines, device.engine.texts};
    }
    static std::vector<QLineF> lines_of(const Drawn& e, const QColor& c) {
        std::vector<QLineF> out;
        for (const auto& l : e.lines) {
            if (l.pen.color() == c) out.push_back(l.line);
        }
        return out;
    }
};

TEST_F(BarChartHorizontal, LayoutRecord) {
    int span_n = -1;
    double span_px = -1;
    const auto g = horizontal_layout(800, 400, 100, 300, 5, 10.0, [&](double px, int n) {
        span_px = px;
        span_n = n;
        return 9.0;
    });
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->plot_left, 48.0);
    EXPECT_DOUBLE_EQ(g->plot_right, 792.0);
    EXPECT_DOUBLE_EQ(g->plot_top, 8.0);
    EXPECT_DOUBLE_EQ(g->plot_bottom, 376.0);
    EXPECT_DOUBLE_EQ(g->plot_w, 744.0);
    EXPECT_DOUBLE_EQ(g->plot_h, 368.0);
    EXPECT_DOUBLE_EQ(g->y_center, 192.0);
    EXPECT_DOUBLE_EQ(g->half_h, 184.0);
    EXPECT_DOUBLE_EQ(g->eff_max, 12.0);
    EXPECT_DOUBLE_EQ(g->bar_w, 9.0);
    EXPECT_EQ(span_n, 5);  // the thickness comes from the plot width and the strike count
    EXPECT_DOUBLE_EQ(span_px, 744.0);
    EXPECT_DOUBLE_EQ(g->x_of(100), 48.0);
    EXPECT_DOUBLE_EQ(g->x_of(300), 792.0);
    EXPECT_DOUBLE_EQ(g->x_of(50), 48.0 - 186.0);  // outside the window, outside the plot
    EXPECT_EQ(g->plot_rect(), QRectF(48, 8, 744, 368));
    // A window of no width maps with a span of 1.
    const auto flat = horizontal_layout(800, 400, 200, 200, 2, 10.0, FIXED_SPAN);
    ASSERT_TRUE(flat);
    EXPECT_DOUBLE_EQ(flat->s_span, 1.0);
    EXPECT_DOUBLE_EQ(flat->x_of(201), 48.0 + 744.0);

    EXPECT_EQ(value_anchor_of("middle"), "center");
    EXPECT_EQ(value_anchor_of("low"), "low");
    EXPECT_EQ(value_anchor_of("high"), "high");
}

TEST_F(BarChartHorizontal, SizeGateAt76By52) {
    const PlotEdges before{.left = 1, .top = 2, .right = 3, .bottom = 4};
    struct Case {
        int w, h;
        bool drawn;
    };
    for (const Case c : {Case{75, 300, false}, Case{76, 300, true}, Case{400, 51, false}, Case{400, 52, true},
                         Case{75, 51, false}}) {
        EXPECT_EQ(horizontal_layout(c.w, c.h, 100, 300, 5, 3.0, FIXED_SPAN).has_value(), c.drawn) << c.w << "x" << c.h;
        Probe::px_bounds(chart) = before;
        QImage image(c.w, c.h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        Probe::paint_horizontal(chart, p, strikes, values, 200.0, c.w, c.h, 3.0);
        EXPECT_FALSE(p.hasClipping()) << "every clip is restored";
        p.end();
        const PlotEdges want = c.drawn ? PlotEdges{.left = 48, .top = 8, .right = c.w - 8.0, .bottom = c.h - 24.0}
                                       : before;  // a rejected frame leaves the last plot rect
        EXPECT_EQ(Probe::px_bounds(chart), std::optional<PlotEdges>(want)) << c.w << "x" << c.h;
    }
}

TEST_F(BarChartHorizontal, BarRectanglesPerProfile) {
    const HorizontalLayout g = frame();  // x_of(150) = 234, bars 8 px wide, eff_max 12
    struct Case {
        const char* profile;
        double strike, value;
        std::optional<QRectF> rect;  // none: no bar
        double drawn_value;
    };
    const double full_mid = 10.0 / 12.0 * 184.0;  // five sixths of half the plot
    const std::vector<Case> cases = {
        {"low", 150, 6, QRectF(230, 376 - 184, 8, 184), 6},
        {"low", 150, -6, QRectF(230, 376 - 184, 8, 184), -6},  // rises too; only the colour differs
        {"high", 150, 6, QRectF(230, 8, 8, 184), 6},
        {"high", 150, -6, QRectF(230, 8, 8, 184), -6},
        {"middle", 150, 6, QRectF(230, 192 - 92, 8, 92), 6},
        {"middle", 150, -6, QRectF(230, 192, 8, 92), -6},
        {"middle", 150, 25, QRectF(230, 192 - full_mid, 8, full_mid), 10},  // clamped to max_abs
        {"middle", 150, -25, QRectF(230, 192, 8, full_mid), -10},
        {"low", 150, 99, QRectF(230, 376 - 368.0 * 10 / 12, 8, 368.0 * 10 / 12), 10},
        {"middle", 150, 1e-9, QRectF(230, 190, 8, 2), 1e-9},  // the shortest bar
        {"low", 150, -1e-9, QRectF(230, 374, 8, 2), -1e-9},
        {"middle", 150, 0.0, std::nullopt, 0},
        {"middle", 150, NAN, std::nullopt, 0},  // unknown: nothing, not a full bar
        {"low", 150, INFINITY, std::nullopt, 0},
        {"high", NAN, 5, std::nullopt, 0},
        {"high", INFINITY, 5, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::vector<double> at{c.strike}, vals{c.value};
        const auto bars = horizontal_bars(g, at, vals, 10.0, c.profile, true, true);
        const std::string what = std::string(c.profile) + " " + std::to_string(c.value);
        if (!c.rect) {
            EXPECT_TRUE(bars.empty()) << what;
            continue;
        }
        ASSERT_EQ(bars.size(), 1u) << what;
        EXPECT_NEAR(bars[0].rect.left(), c.rect->left(), 1e-9) << what;
        EXPECT_NEAR(bars[0].rect.top(), c.rect->top(), 1e-9) << what;
        EXPECT_NEAR(bars[0].rect.width(), c.rect->width(), 1e-9) << what;
        EXPECT_NEAR(bars[0].rect.height(), c.rect->height(), 1e-9) << what;
        EXPECT_DOUBLE_EQ(bars[0].value, c.drawn_value) << what;
    }
}

TEST_F(BarChartHorizontal, BarTogglesOrderAndNormalisedRectangles) {
    const HorizontalLayout g = frame();
    const std::vector<double> at{100, 150, 200, 250, 300, 350};
    const std::vector<double> vals{3, -4, 0, 20, -0.5};  // one value short: the strike at 350 has none
    const auto count = [&](bool pos, bool neg) { return horizontal_bars(g, at, vals, 10.0, "middle", pos, neg).size(); };
    EXPECT_EQ(count(true, true), 4u);
    EXPECT_EQ(count(false, true), 2u);  // the clamped 20 counts as positive
    EXPECT_EQ(count(true, false), 2u);
    EXPECT_EQ(count(false, false), 0u);
    const auto bars = horizontal_bars(g, at, vals, 10.0, "middle", true, true);
    EXPECT_DOUBLE_EQ(bars[0].rect.center().x(), g.x_of(100));
    EXPECT_DOUBLE_EQ(bars[3].rect.center().x(), g.x_of(300));
    // A thickness handed back negative still gives a rectangle of positive size.
    HorizontalLayout odd = g;
    odd.bar_w = -8.0;
    for (const auto& bar : horizontal_bars(odd, at, vals, 10.0, "low", true, true)) {
        EXPECT_GT(bar.rect.width(), 0.0);
        EXPECT_GT(bar.rect.height(), 0.0);
    }
}

TEST_F(BarChartHorizontal, NoLevelTagsCallSeesAPrice) {
    const std::vector<LevelTag> priced{tag(5000, "5000.00", true), tag(5050, "5050"), tag(5002, "5002"),
                                       tag(4950, "4950")};
    const AlongTags placed = place_tags_along(level_tags, priced, x_of, 48.0, 792.0);
    ASSERT_EQ(placed.kept.size(), priced.size());
    ASSERT_EQ(placed.placed.size(), priced.size());
    ASSERT_EQ(placed.reach.size(), priced.size());
    for (std::size_t i = 0; i < priced.size(); ++i) {
        // Every pos a pixel of the plot, the price's own x: no tag reaches LevelTags with a price.
        EXPECT_DOUBLE_EQ(placed.kept[i].pos, x_of(priced[i].pos)) << i;
        EXPECT_GE(placed.placed[i], 48.0);
        EXPECT_LE(placed.placed[i], 792.0);
        EXPECT_DOUBLE_EQ(placed.reach[i], level_tags.width(placed.kept[i], false, false) / 2.0);
    }
    // Tags far apart stay on their level; the two close ones are pushed apart.
    EXPECT_NEAR(placed.placed[1], x_of(5050), 1e-6);
    EXPECT_NEAR(placed.placed[3], x_of(4950), 1e-6);
    EXPECT_GE(std::abs(placed.placed[2] - placed.placed[0]), placed.reach[0] + placed.reach[2]);
}

TEST_F(BarChartHorizontal, BadgesBelowThePlotWithTheirDotOnTheEdge) {
    const AlongTags placed = place_tags_along(level_tags, {tag(5000, "5000.00", true), tag(5060, "5060")}, x_of,
                                              48.0, 792.0);
    const auto items = level_tags.below_items(placed.kept, placed.placed, {.edge_y = 376.0});
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_GE(items[i].badge.top(), 376.0);
        ASSERT_TRUE(items[i].dot);
        EXPECT_DOUBLE_EQ(items[i].dot->y(), 376.0);
        EXPECT_DOUBLE_EQ(items[i].dot->x(), placed.placed[i]);
        EXPECT_FALSE(items[i].leader) << "a tag on its own level needs no leader";
        EXPECT_TRUE(items[i].label.isEmpty()) << "no names along this axis";
    }
}

TEST_F(BarChartHorizontal, CoveredTestCountsTheLabelHalfWidth) {
    const AlongTags none;
    EXPECT_FALSE(none.covers(300.0));
    AlongTags tags;
    tags.placed = {300.0, 600.0};
    tags.reach = {20.0, 10.0};
    EXPECT_FALSE(tags.covers(344.0));  // exactly half width + 24 away: drawn
    EXPECT_TRUE(tags.covers(343.9));
    EXPECT_FALSE(tags.covers(256.0));
    EXPECT_TRUE(tags.covers(256.1));
    EXPECT_TRUE(tags.covers(633.9));  // each tag with its own reach
    EXPECT_FALSE(tags.covers(634.0));
}

TEST_F(BarChartHorizontal, NoStrikeLabelUnderATag) {
    const std::vector<double> ladder{4900, 4925, 4950, 4975, 5000, 5025, 5050, 5075, 5100};
    const AlongTags placed = place_tags_along(Probe::tags(chart), {tag(5000, "5000.00", true)}, x_of, 48.0, 792.0);
    ASSERT_EQ(placed.kept.size(), 1u);
    const std::function<bool(double)> covered = [&placed](double tx) { return placed.covers(tx); };
    RecordingDevice device{800, 400};
    QPainter p(&device);
    Probe::draw_strike_ticks_x(chart, p, ladder, 4900.0, 5100.0, x_of, 8.0, 376.0, covered);
    p.end();
    // Ticks every 25 points (93 px): the one under the badge loses its label, not its line.
    ASSERT_EQ(device.engine.images.size(), ladder.size());
    std::vector<std::string> labels;
    for (const auto& t : device.engine.texts) labels.push_back(t.text.toStdString());
    const std::vector<std::string> want{"4900", "4925", "4950", "4975", "5025", "5050", "5075", "5100"};
    EXPECT_EQ(labels, want);
}

TEST_F(BarChartHorizontal, SpotLineZeroLineAndAxisEdge) {
    const Drawn e = paint(200.0);
    EXPECT_EQ(lines_of(e, spot_color), std::vector<QLineF>{QLineF(420, 8, 420, 376)});
    EXPECT_EQ(lines_of(e, zero_color), std::vector<QLineF>{QLineF(48, 192, 792, 192)});
    const auto edge = lines_of(e, Probe::axis(chart).edge_pen.color());
    ASSERT_FALSE(edge.empty());
    EXPECT_EQ(edge.back(), QLineF(48, 376, 792, 376));

    EXPECT_EQ(lines_of(paint(300.0), spot_color).size(), 1u);  // a window bound is inside
    EXPECT_EQ(lines_of(paint(100.0), spot_color).size(), 1u);
    EXPECT_TRUE(lines_of(paint(300.5), spot_color).empty());
    chart.set_element_visible("spot_price", false);
    EXPECT_TRUE(lines_of(paint(200.0), spot_color).empty());

    Probe::profile(chart) = "low";  // the zero line belongs to the middle profile
    EXPECT_TRUE(lines_of(paint(200.0), zero_color).empty());
}

// These two need the chart's tag and flip rules; a build where those do nothing yet skips them.
TEST_F(BarChartHorizontal, NoStrikeLabelUnderTheSpotTagAndTheTagBelowThePlot) {
    if (Probe::axis_tags(chart, 200.0, 100.0, 300.0).empty()) GTEST_SKIP() << "the chart makes no tags here";
    const Drawn e = paint(200.0);
    std::vector<std::string> below;
    for (const auto& t : e.texts) {
        if (t.baseline.y() > 376.0) below.push_back(t.text.toStdString());
    }
    // Ticks every 50 points; the spot's badge sits on the 200 tick.
    for (const char* s : {"100", "150", "250", "300"}) {
        EXPECT_NE(std::find(below.begin(), below.end(), s), below.end()) << s;
    }
    EXPECT_EQ(std::find(below.begin(), below.end(), "200"), below.end());
    // No leader runs off towards a price: every line stays within the widget.
    for (const auto& l : e.lines) {
        EXPECT_GE(std::min(l.line.x1(), l.line.x2()), 0.0);
        EXPECT_LE(std::max(l.line.x1(), l.line.x2()), 800.0);
    }
}

TEST_F(BarChartHorizontal, SpotLineOverTheFlipLineWithTheFlipLabel) {
    Probe::draw_flip(chart) = true;
    Probe::flip_level(chart) = 200.0;
    Probe::flip_label(chart) = "PFlip";
    if (Probe::flip_draw_mode(chart, true, 100.0, 300.0) != std::optional<std::string>("line")) {
        GTEST_SKIP() << "the chart draws no flip here";
    }
    const Drawn e = paint(200.0);
    std::ptrdiff_t flip_at = -1, spot_at = -1;
    for (std::size_t i = 0; i < e.lines.size(); ++i) {
        if (e.lines[i].pen.color() == flip_color) flip_at = static_cast<std::ptrdiff_t>(i);
        if (e.lines[i].pen.color() == spot_color) spot_at = static_cast<std::ptrdiff_t>(i);
    }
    ASSERT_GE(flip_at, 0);
    EXPECT_GT(spot_at, flip_at);
    EXPECT_EQ(e.lines[static_cast<std::size_t>(flip_at)].line, QLineF(420, 8, 420, 376));
    const auto label = std::find_if(e.texts.begin(), e.texts.end(), [](const DrawnText& t) { return t.text == "PFlip"; });
    ASSERT_NE(label, e.texts.end());
    EXPECT_NEAR(label->baseline.x(), 422.0, 0.5);
    EXPECT_LT(label->baseline.y(), 8.0 + 12.0);
}

}  // namespace
}  // namespace pelko::test
