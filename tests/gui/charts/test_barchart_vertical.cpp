// Exposure bar chart, vertical orientation: the layout record (size gates, label positions, strike
// mapping), the exposure bar rectangles, the level tags handed to placement, and one frame painted
// for its plot rect, its overlay bands and its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_layout.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

const BarSpanFn FIXED_SPAN = [](double, int) { return 6.0; };

VerticalLayoutInput input(double w = 400, double h = 300, std::string_view pos = "left",
                          std::string_view profile = "middle") {
    VerticalLayoutInput in;
    in.w = w;
    in.h = h;
    in.tabified = true;
    in.label_pos = pos;
    in.profile = profile;
    in.s_min = 4950;
    in.s_max = 5050;
    in.n_bars = 21;
    in.gutter = 60;
    in.gap_text_w = 30;
    in.max_abs = 100;
    return in;
}

TEST(BarChartVertical, SizeGates) {
    struct Case {
        double w;
        double h;
        bool tabified;
        std::string_view pos;
        bool drawable;
    };
    // The plot starts 8 px down and ends 48 px above the bottom, 22 px more for a lone panel; with
    // the labels in the middle it spans x = 4 to w - 8.
    const std::vector<Case> cases = {
        {400, 75, true, "left", false},    {400, 76, true, "left", true},
        {400, 97, false, "left", false},   {400, 98, false, "left", true},
        {31, 300, true, "middle", false},  {32, 300, true, "middle", true},
        {87, 300, true, "left", false},    {88, 300, true, "left", true},  // gutter 60 + pad 8 + 20
    };
    for (const Case& c : cases) {
        VerticalLayoutInput in = input(c.w, c.h, c.pos);
        in.tabified = c.tabified;
        int span_calls = 0;
        double span_px = 0.0;
        const VerticalLayout lay = vertical_layout(in, [&](double available, int n) {
            ++span_calls;
            span_px = available;
            EXPECT_EQ(n, 21);
            return 6.0;
        });
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " tabified " << c.tabified << " " << c.pos);
        EXPECT_EQ(lay.drawable, c.drawable);
        EXPECT_EQ(span_calls, c.drawable ? 1 : 0);
        EXPECT_EQ(lay.plot_top, 8.0);
        EXPECT_EQ(lay.plot_bottom, c.h - (c.tabified ? 48.0 : 70.0));
        if (c.drawable) {
            EXPECT_EQ(span_px, lay.plot_h);  // the bar thickness follows the plot height
            EXPECT_EQ(lay.bar_h, 6.0);
        }
    }
}


TEST(BarChartVertical, LabelPositions) {
    struct Case {
        std::string_view stored;
        std::string_view profile;
        std::string_view pos;
        double plot_left;
        double plot_right;
        double cgap;
        bool zero_line;
        std::string_view anchor;
    };
    // Gutter 60; a centre gap half the 30 px text plus 4 px on each side of the centre.
    const std::vector<Case> cases = {
        {"left", "middle", "left", 60, 392, 0, true, "center"},
        {"right", "middle", "right", 4, 340, 0, true, "center"},
        {"middle", "middle", "middle", 4, 392, 19, false, "center"},
        {"middle", "low", "left", 60, 392, 0, false, "low"},
        {"middle", "high", "left", 60, 392, 0, false, "high"},
        {"right", "low", "right", 4, 340, 0, false, "low"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " / " << c.profile);
        EXPECT_EQ(vertical_label_pos(c.stored, c.profile), c.pos);
        const VerticalLayout lay = vertical_layout(input(400, 300, c.stored, c.profile), FIXED_SPAN);
        ASSERT_TRUE(lay.drawable);
        EXPECT_EQ(lay.pos, c.pos);
        EXPECT_EQ(lay.plot_left, c.plot_left);
        EXPECT_EQ(lay.plot_right, c.plot_right);
        EXPECT_EQ(lay.cgap, c.cgap);
        EXPECT_EQ(lay.zero_line, c.zero_line);
        EXPECT_EQ(lay.value_anchor, c.anchor);
        EXPECT_EQ(lay.x_center, lay.plot_left + lay.plot_w / 2.0);
        EXPECT_EQ(lay.half_w, lay.plot_w / 2.0 - c.cgap);
        EXPECT_EQ(lay.edge_x, c.pos == "right" ? lay.plot_right : lay.plot_left);
        EXPECT_DOUBLE_EQ(lay.eff_max, 120.0);
    }
}

TEST(BarChartVertical, StrikeMapping) {
    VerticalLayout lay = vertical_layout(input(), FIXED_SPAN);
    EXPECT_DOUBLE_EQ(lay.y_of(4950), lay.plot_bottom);
    EXPECT_DOUBLE_EQ(lay.y_of(5050), lay.plot_top);
    EXPECT_DOUBLE_EQ(lay.y_of(5000), lay.plot_top + lay.plot_h / 2.0);
    EXPECT_GT(lay.y_of(4900), lay.plot_bottom);  // below the window maps below the plot

    VerticalLayoutInput narrow = input();
    narrow.s_max = narrow.s_min + 0.5;
    lay = vertical_layout(narrow, FIXED_SPAN);
    EXPECT_EQ(lay.s_span, 1.0);
    EXPECT_DOUBLE_EQ(lay.y_of(narrow.s_max), lay.plot_top + lay.plot_h / 2.0);
}

// The bars of one value at strike 5000 (the middle row of the plot).
std::vector<VerticalBar> bars_of(const VerticalLayout& lay, double value, double strike = 5000) {
    const std::vector<double> strikes = {strike};
    const std::vector<double> values = {value};
    VerticalBarInput in;
    in.strikes = strikes;
    in.values = values;
    in.max_abs = 100;
    return vertical_bars(lay, in);
}

TEST(BarChartVertical, NetBars) {
    struct Row {
        std::string_view profile;
        std::string_view pos;
        double value;
        bool drawn;
        double left;    // expected rect left
        double length;  // expected rect width
    };
    const VerticalLayout low = vertical_layout(input(400, 300, "left", "low"), FIXED_SPAN);
    const VerticalLayout high = vertical_layout(input(400, 300, "left", "high"), FIXED_SPAN);
    const VerticalLayout mid = vertical_layout(input(400, 300, "middle", "middle"), FIXED_SPAN);
    const VerticalLayout side = vertical_layout(input(400, 300, "left", "middle"), FIXED_SPAN);
    const double low_full = low.plot_w * 100 / 120;
    const double mid_full = mid.half_w * 100 / 120;
    const double gap_l = mid.x_center - mid.cgap;
    const double gap_r = mid.x_center + mid.cgap;
    const std::vector<std::pair<const VerticalLayout*, Row>> rows = {
        {&low, {"low", "left", 0.0, false, 0, 0}},
        {&low, {"low", "left", 1e-9, true, low.plot_left, 2.0}},
        {&low, {"low", "left", 50, true, low.plot_left, low_full / 2}},
        {&low, {"low", "left", -300, true, low.plot_left, low_full}},  // clamped, grows right too
        {&low, {"low", "left", NaN, false, 0, 0}},
        {&low, {"low", "left", INF, false, 0, 0}},
        {&high, {"high", "left", 300, true, high.plot_right - low_full, low_full}},
        {&high, {"high", "left", -1e-9, true, high.plot_right - 2.0, 2.0}},
        {&mid, {"middle", "middle", 100, true, gap_r, mid_full}},
        {&mid, {"middle", "middle", 1e6, true, gap_r, mid_full}},
        {&mid, {"middle", "middle", -100, true, gap_l - mid_full, mid_full}},
        {&mid, {"middle", "middle", -NaN, false, 0, 0}},
        {&mid, {"middle", "middle", -INF, false, 0, 0}},
        {&side, {"middle", "left", -1e-12, true, side.x_center - 2.0, 2.0}},
        {&side, {"middle", "left", 0.0, false, 0, 0}},
    };
    for (const auto& [lay, r] : rows) {
        SCOPED_TRACE(testing::Message() << r.profile << " / " << r.pos << " value " << r.value);
        const std::vector<VerticalBar> bars = bars_of(*lay, r.value);
        ASSERT_EQ(bars.size(), r.drawn ? 1u : 0u);
        if (!r.drawn) continue;
        const VerticalBar& bar = bars[0];
        EXPECT_DOUBLE_EQ(bar.rect.left(), r.left);
        EXPECT_DOUBLE_EQ(bar.rect.width(), r.length);
        EXPECT_DOUBLE_EQ(bar.rect.height(), 6.0);
        EXPECT_DOUBLE_EQ(bar.rect.center().y(), lay->y_of(5000));
        EXPECT_EQ(bar.fill, BarFill::by_value);
        EXPECT_EQ(bar.value, std::clamp(r.value, -100.0, 100.0));
    }
    EXPECT_TRUE(bars_of(mid, 50, NaN).empty());  // an unknown strike has no row
    EXPECT_TRUE(bars_of(mid, 50, INF).empty());
}

TEST(BarChartVertical, NetBarTogglesAndLengths) {
    const VerticalLayout lay = vertical_layout(input(400, 300, "left", "middle"), FIXED_SPAN);
    const std::vector<double> strikes = {4960, 4970, 4980, 4990, 5000};
    const std::vector<double> values = {10, -10, NaN, 0, 20};
    VerticalBarInput in;
    in.strikes = strikes;
    in.values = values;
    in.max_abs = 100;
    EXPECT_EQ(vertical_bars(lay, in).size(), 3u);
    in.show_pos = false;
    const std::vector<VerticalBar> neg_only = vertical_bars(lay, in);
    ASSERT_EQ(neg_only.size(), 1u);
    EXPECT_LT(neg_only[0].value, 0);
    in.show_pos = true;
    in.show_neg = false;
    EXPECT_EQ(vertical_bars(lay, in).size(), 2u);

    // Values longer than the strikes (or the reverse) draw the common rows only.
    const std::vector<double> longer = {10, 10, 10, 10, 10, 10, 10};
    in.values = longer;
    EXPECT_EQ(vertical_bars(lay, in).size(), strikes.size());
}

TEST(BarChartVertical, SplitBars) {
    const VerticalLayout mid = vertical_layout(input(400, 300, "left", "middle"), FIXED_SPAN);
    const VerticalLayout low = vertical_layout(input(400, 300, "left", "low"), FIXED_SPAN);
    const std::vector<double> strikes = {4960, 4970, 4980, 4990, 5000};
    const std::vector<double> values = {1, 1, 1, 1, 1};
    const std::vector<double> calls = {300, 0, -5, NaN};  // one short of the strikes
    const std::vector<double> puts = {-50, 5, 0, -INF, -1e-9};
    VerticalBarInput in;
    in.strikes = strikes;
    in.values = values;
    in.call_values = &calls;
    in.put_values = &puts;
    in.split = true;
    in.max_abs = 100;

    const std::vector<VerticalBar> bars = vertical_bars(mid, in);
    ASSERT_EQ(bars.size(), 3u);
    const double full = mid.half_w * 100 / 120;
    EXPECT_EQ(bars[0].fill, BarFill::positive);  // the call bar of a row comes first
    EXPECT_DOUBLE_EQ(bars[0].rect.left(), mid.x_center);
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), full);  // 3 x max_abs draws as max_abs
    EXPECT_EQ(bars[1].fill, BarFill::negative);
    EXPECT_DOUBLE_EQ(bars[1].rect.right(), mid.x_center);
    EXPECT_DOUBLE_EQ(bars[1].rect.width(), full / 2);
    EXPECT_EQ(bars[2].fill, BarFill::negative);  // the last row has a put and no call entry
    EXPECT_DOUBLE_EQ(bars[2].rect.width(), 2.0);
    EXPECT_DOUBLE_EQ(bars[2].rect.center().y(), mid.y_of(5000));

    in.show_pos = false;
    for (const VerticalBar& bar : vertical_bars(mid, in)) EXPECT_EQ(bar.fill, BarFill::negative);
    in.show_pos = true;
    in.show_neg = false;
    for (const VerticalBar& bar : vertical_bars(mid, in)) EXPECT_EQ(bar.fill, BarFill::positive);
    in.show_neg = true;

    // Without the diverging profile, or without a put series, the net values are drawn.
    for (const VerticalBar& bar : vertical_bars(low, in)) EXPECT_EQ(bar.fill, BarFill::by_value);
    EXPECT_EQ(vertical_bars(low, in).size(), strikes.size());
    in.put_values = nullptr;
    EXPECT_EQ(vertical_bars(mid, in).size(), strikes.size());
    in.split = false;
    in.put_values = &puts;
    EXPECT_EQ(vertical_bars(mid, in).size(), strikes.size());
}

TEST(BarChartVertical, BarRectanglesAreNormalised) {
    // A centre gap wider than the plot leaves a negative side extent: the minimum length still
    // holds and no rectangle has a negative width or height.
    VerticalLayoutInput in = input(60, 300, "middle", "middle");
    in.gap_text_w = 200;
    const VerticalLayout lay = vertical_layout(in, FIXED_SPAN);
    ASSERT_TRUE(lay.drawable);
    ASSERT_LT(lay.half_w, 0);
    const std::vector<double> strikes = {4960, 4980, 5000, 5020};
    const std::vector<double> values = {50, -50, 100, -100};
    const std::vector<double> calls = {50, 100, 0, 0};
    const std::vector<double> puts = {-50, -100, 0, 0};
    VerticalBarInput bars_in;
    bars_in.strikes = strikes;
    bars_in.values = values;
    bars_in.max_abs = 100;
    for (bool split : {false, true}) {
        bars_in.split = split;
        bars_in.call_values = split ? &calls : nullptr;
        bars_in.put_values = split ? &puts : nullptr;
        const std::vector<VerticalBar> bars = vertical_bars(lay, bars_in);
        EXPECT_EQ(bars.size(), 4u);
        for (const VerticalBar& bar : bars) {
            EXPECT_GT(bar.rect.width(), 0.0);
            EXPECT_GT(bar.rect.height(), 0.0);
        }
    }
}

LevelTag tag_at(double price, const char* label, QColor color = Qt::white, QString band = {}) {
    LevelTag tag;
    tag.pos = price;
    tag.value = QString::number(price);
    tag.color = color;
    tag.label = QString::fromLatin1(label);
    tag.band = band;
    return tag;
}

TEST(BarChartVertical, TagsReachPlacementInPixels) {
    ThemeSandbox sandbox;
    LevelTags level_tags;
    const VerticalLayout lay = vertical_layout(input(400, 400), FIXED_SPAN);
    const std::vector<LevelTag> sized = {
        tag_at(5001, "spot"),
        tag_at(5200, "far"),  // outside the window: sized, not placed
        tag_at(4990, "flip"),
        tag_at(5040, "em+", Qt::green, "em"),
        tag_at(4960, "em-", Qt::green, "em"),
        tag_at(5300, "gtbr+", Qt::red, "gtbr"),  // a band reaching past the top
        tag_at(4900, "gtbr-", Qt::red, "gtbr"),
    };
    const VerticalTagRows rows = vertical_tag_rows(level_tags, sized, lay, 4950, 5050);

    ASSERT_EQ(rows.placement.kept.size(), 4u);
    ASSERT_EQ(rows.placement.centers.size(), 4u);
    const std::vector<QString> kept_labels = {"spot", "flip", "em+", "em-"};
    for (std::size_t i = 0; i < rows.placement.kept.size(); ++i) {
        const LevelTag& tag = rows.placement.kept[i];
        EXPECT_EQ(tag.label, kept_labels[i]);
        // Placement sees pixel rows, never the ~5000 prices.
        EXPECT_GE(tag.pos, lay.plot_top);
        EXPECT_LE(tag.pos, lay.plot_bottom);
        EXPECT_GE(rows.placement.centers[i], lay.plot_top + 1);
        EXPECT_LE(rows.placement.centers[i], lay.plot_bottom - 1);
    }
    EXPECT_DOUBLE_EQ(rows.placement.kept[0].pos, lay.y_of(5001));
    EXPECT_EQ(sized[0].pos, 5001);  // the sized records keep their prices

    // Spans come from the prices of every sized tag, mapped to rows (here past the plot too).
    ASSERT_EQ(rows.spans.size(), 2u);
    const auto has_span = [&](double a, double b) {
        for (const TagSpan& s : rows.spans)
            if ((s.y_a == lay.y_of(a) && s.y_b == lay.y_of(b)) || (s.y_a == lay.y_of(b) && s.y_b == lay.y_of(a)))
                return true;
        return false;
    };
    EXPECT_TRUE(has_span(4960, 5040));
    EXPECT_TRUE(has_span(4900, 5300));

    // More tags than fit: the leading ones in priority order stay.
    const VerticalLayout short_plot = vertical_layout(input(400, 76 + 20), FIXED_SPAN);
    const VerticalTagRows few = vertical_tag_rows(level_tags, sized, short_plot, 4950, 5050);
    ASSERT_LT(few.placement.kept.size(), 4u);
    for (std::size_t i = 0; i < few.placement.kept.size(); ++i) EXPECT_EQ(few.placement.kept[i].label, kept_labels[i]);
}

// A layer that records when it paints by drawing one line in its own colour.
class MarkOverlay final : public ChartOverlay {
public:
    MarkOverlay(int z, QColor color) : ChartOverlay(z), color(color) {}
    bool wants() const override { return has_data; }
    void paint(QPainter& painter, const OverlayContext&) override {
        painter.setPen(QPen(color));
        painter.drawLine(QPointF(0, 0), QPointF(1, 1));
    }
    QColor color;
    bool has_data = false;
};

struct VerticalFrame {
    ThemeSandbox sandbox;
    BarChart chart;
    std::vector<double> strikes = {4960, 4980, 5000, 5020, 5040};
    std::vector<double> values = {10, -20, 30, -40, 50};

    VerticalFrame() {
        Probe::s_min(chart) = 4950;
        Probe::s_max(chart) = 5050;
        Probe::strikes(chart) = strikes;
        Probe::values(chart) = values;
        Probe::tabified(chart) = true;
        Probe::pen_spot(chart) = QPen(QColor("#ff0000"));
        Probe::pen_zero(chart) = QPen(QColor("#00ff00"));
        Probe::zero_column(chart).rebuild(QColor("#00ff00"), false);
    }
    std::optional<OverlayContext> paint(QPainter& painter, double w, double h, double spot = 5000) {
        return Probe::paint_vertical(chart, painter, strikes, values, spot, w, h, 50.0);
    }
};

TEST(BarChartVertical, PaintGatesAndPlotRect) {
    VerticalFrame f;
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const PlotEdges previous{1, 2, 3, 4};
    auto& bounds = Probe::px_bounds(f.chart);
    bounds = previous;

    // No strike window: nothing drawn, the last plot rect stays.
    Probe::s_min(f.chart).reset();
    EXPECT_FALSE(f.paint(painter, 400, 300).has_value());
    EXPECT_EQ(bounds, previous);
    Probe::s_min(f.chart) = 4950;

    // 19 px of plot height: rejected, the last plot rect stays.
    EXPECT_FALSE(f.paint(painter, 400, 75).has_value());
    EXPECT_EQ(bounds, previous);
    Probe::tabified(f.chart) = false;
    EXPECT_FALSE(f.paint(painter, 400, 97).has_value());
    EXPECT_EQ(bounds, previous);

    // Passing the gate writes the plot rect; with no layer holding data the result is none.
    const QImage before = image.copy();
    EXPECT_FALSE(f.paint(painter, 400, 98).has_value());
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(bounds->top, 8.0);
    EXPECT_EQ(bounds->bottom, 28.0);
    EXPECT_EQ(bounds->right, 392.0);
    EXPECT_GT(bounds->left, 4.0);  // the gutter of the spot label
    EXPECT_NE(image, before);      // the zero and spot lines at least

    // Labels in the middle with a side gutter gone: the plot spans 4 to w - 8.
    Probe::strike_label_pos(f.chart) = "middle";
    EXPECT_FALSE(f.paint(painter, 400, 300).has_value());
    EXPECT_EQ(bounds, (PlotEdges{4, 8, 392, 230}));
    // ... but not with an edge profile, which draws them at the left.
    Probe::profile(f.chart) = "low";
    f.paint(painter, 400, 300);
    EXPECT_GT(bounds->left, 4.0);
    painter.end();
}

// A layer that floods the whole device in its colour, to show where its clip lets it paint.
class FloodOverlay final : public ChartOverlay {
public:
    explicit FloodOverlay(int z) : ChartOverlay(z) {}
    bool wants() const override { return true; }
    void paint(QPainter& painter, const OverlayContext&) override { painter.fillRect(QRectF(0, 0, 400, 300), color); }
    QColor color{"#ff00ff"};
};

// The cumulative curve spans the whole ladder: clipped to the plot it never runs over the value
// labels under the plot nor into the strike gutter.
TEST(BarChartVertical, TheCurveIsClippedToThePlot) {
    VerticalFrame f;
    Probe::layers(f.chart).add("t_flood", std::make_unique<FloodOverlay>(Z_CURVES));
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    f.paint(painter, 400, 300);
    painter.end();
    const auto& b = *Probe::px_bounds(f.chart);
    const QRgb flood = qRgb(255, 0, 255);
    EXPECT_EQ(image.pixel(static_cast<int>((b.left + b.right) / 2), static_cast<int>((b.top + b.bottom) / 2)), flood);
    for (const QPoint at : {QPoint(200, static_cast<int>(b.bottom) + 3), QPoint(static_cast<int>(b.left) - 2, 100),
                            QPoint(static_cast<int>(b.right) + 3, 100), QPoint(200, static_cast<int>(b.top) - 3)})
        EXPECT_NE(image.pixel(at), flood) << at.x() << "," << at.y();
}

TEST(BarChartVertical, MiddleLabelsLeaveTheGapBlank) {
    VerticalFrame f;
    Probe::pen_spot(f.chart) = QPen(QColor("#ff0000"), 3);
    // The spot's own tag sits in the gap on the spot's row; in blue it never reads as the line.
    Probe::spot_label_color(f.chart) = QColor("#0000ff");
    // Tabified, 300 px: the plot runs from row 8 to row 252, so the spot at 5000 sits on row 130.
    const auto line_at = [&](std::string_view pos, int x0, int x1) {
        Probe::strike_label_pos(f.chart) = std::string(pos);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        f.paint(painter, 400, 300);
        painter.end();
        for (int x = x0; x <= x1; ++x)
            if (image.pixel(x, 130) == qRgb(255, 0, 0)) return true;
        return false;
    };
    EXPECT_TRUE(line_at("middle", 50, 50));
    EXPECT_FALSE(line_at("middle", 192, 204));  // across the middle of the gap
    EXPECT_TRUE(line_at("left", 300, 300));
}

TEST(BarChartVertical, FlipAndSpotLinesBetweenOverlayBands) {
    VerticalFrame f;
    auto& layers = Probe::layers(f.chart);
    auto& lower = layers.add("t_lower", std::make_unique<MarkOverlay>(Z_LEVEL_LINES, QColor("#000001")));
    auto& between = layers.add("t_between", std::make_unique<MarkOverlay>(55, QColor("#000002")));
    auto& path = layers.add("t_path", std::make_unique<MarkOverlay>(65, QColor("#000003")));
    auto& after_path = layers.add("t_after_path", std::make_unique<MarkOverlay>(75, QColor("#000004")));
    auto& curve = layers.add("t_curve", std::make_unique<MarkOverlay>(Z_CURVES, QColor("#000005")));

    const auto colours_drawn = [&](std::optional<OverlayContext>* result, std::string_view pos = "left") {
        Probe::strike_label_pos(f.chart) = std::string(pos);
        RecordingDevice device(400, 300);
        QPainter painter(&device);
        *result = f.paint(painter, 400, 300);
        painter.end();
        std::vector<QString> names;
        for (const DrawnLine& line : device.engine.lines) names.push_back(line.pen.color().name());
        return names;
    };
    std::optional<OverlayContext> result;

    // No layer with data: no band is painted and the result is none.
    std::vector<QString> drawn = colours_drawn(&result);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "#ff0000"), 1);  // the spot line
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "#00ff00"), 1);  // the zero line
    for (const QString& c : drawn) EXPECT_FALSE(c.startsWith("#00000")) << c.toStdString();

    // Only the curve: painted above the spot line; no path, so the result is none.
    curve.has_data = true;
    drawn = colours_drawn(&result);
    EXPECT_FALSE(result.has_value());
    const auto at = [&](const char* c) { return std::find(drawn.begin(), drawn.end(), c) - drawn.begin(); };
    EXPECT_LT(at("#ff0000"), at("#000005"));

    // Every band: lower band, then the spot line, then the paths and the curve; the layers between
    // the bands never paint. A path with data makes the context the result.
    lower.has_data = between.has_data = path.has_data = after_path.has_data = true;
    drawn = colours_drawn(&result);
    EXPECT_TRUE(result.has_value());
    EXPECT_LT(at("#00ff00"), at("#000001"));  // zero line under the lower band
    EXPECT_LT(at("#000001"), at("#ff0000"));
    EXPECT_LT(at("#ff0000"), at("#000003"));
    EXPECT_LT(at("#000003"), at("#000005"));
    EXPECT_EQ(at("#000002"), static_cast<long>(drawn.size()));
    EXPECT_EQ(at("#000004"), static_cast<long>(drawn.size()));

    // Labels in the middle: no zero line; the bands and lines still paint in the same order.
    drawn = colours_drawn(&result, "middle");
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(at("#00ff00"), static_cast<long>(drawn.size()));
    EXPECT_LT(at("#000001"), at("#ff0000"));
    EXPECT_LT(at("#ff0000"), at("#000003"));

    // A spot outside the window draws no spot line.
    Probe::strike_label_pos(f.chart) = "left";
    RecordingDevice device(400, 300);
    QPainter painter(&device);
    f.paint(painter, 400, 300, 5100);
    painter.end();
    for (const DrawnLine& line : device.engine.lines) EXPECT_NE(line.pen.color().name(), "#ff0000");
}

}  // namespace
}  // namespace pelko::test
