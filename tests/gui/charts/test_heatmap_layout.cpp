/*
 * Checks the numbers behind the heatmap chart: where plot, latest-tick band, axis ticks and colour
 * bar land for a panel size, which texts and boxes the bar gets, which time span is visible and
 * which columns carry a time label. The first group calls the layout functions with a plain input
 * struct and compares exact pixels. The span and label groups are tables run through the probe;
 * the span one writes the chart's state fields directly, so no data feed or paint is involved.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/charts/heatmap_layout.h"
#include "gui/fonts.h"

namespace pelko {
namespace {

namespace hl = heatmap_layout;
using Probe = detail::HeatmapChartProbe;

// ---- layout

hl::Input base() {
    // The common input. Tests copy it and change a field or two, so the expected numbers of
    // several tests depend on these values.
    return hl::Input{.w = 600, .h = 400, .gutter = 70, .tabified = true, .latest_tick = true, .right_axis = false,
                     .projected = false, .halo_r = 7.5};
}

TEST(HeatmapLayout, LeftAxisTabbedWithBand) {
    // The plot runs from the 70 px gutter to 600 - 6 - 28 = 566, which leaves 28 px for the band
    // and 6 px of margin. Its height is 400 - 8 - 48 = 344.
    const hl::Geometry g = hl::layout(base());
    EXPECT_DOUBLE_EQ(g.plot_left, 70);
    EXPECT_DOUBLE_EQ(g.plot_right, 566);
    EXPECT_DOUBLE_EQ(g.line_right, 594);
    EXPECT_DOUBLE_EQ(g.plot_top, 8);
    EXPECT_DOUBLE_EQ(g.plot_bottom, 352);
    EXPECT_DOUBLE_EQ(g.plot_w, 496);
    EXPECT_DOUBLE_EQ(g.plot_h, 344);
    EXPECT_DOUBLE_EQ(g.band_x, 570);  // the band spans 570 to 594
    EXPECT_DOUBLE_EQ(g.band_x + hl::TICK_BAND_W, 594);
    EXPECT_DOUBLE_EQ(g.time_w, 496 - 8);  // a recorded path's end dot keeps ceil(7.5) px
    EXPECT_DOUBLE_EQ(g.tick_rect_x, 4);
    EXPECT_DOUBLE_EQ(g.tick_rect_w, 70 - 4 - 4);
    EXPECT_FALSE(g.labels_left_aligned);
    EXPECT_DOUBLE_EQ(g.cb_top, 352 + 24);
    EXPECT_DOUBLE_EQ(g.cb_left, 70);
    EXPECT_DOUBLE_EQ(g.cb_w, 496);  // the band is not under the bar
    EXPECT_TRUE(g.fits());
}

TEST(HeatmapLayout, RightAxisLoneAndProjection) {
    hl::Input in = base();
    in.right_axis = true;
    // Moving the axis swaps the sides: the 6 px margin is now on the left and the gutter on the
    // right, so the plot ends at 600 - 70 - 28 = 502 and keeps its width of 496.
    hl::Geometry g = hl::layout(in);
    EXPECT_DOUBLE_EQ(g.plot_left, 6);
    EXPECT_DOUBLE_EQ(g.plot_right, 502);
    EXPECT_DOUBLE_EQ(g.line_right, 530);
    EXPECT_DOUBLE_EQ(g.tick_rect_x, 534);
    EXPECT_DOUBLE_EQ(g.tick_rect_w, 600 - 534 - 4);
    EXPECT_TRUE(g.labels_left_aligned);

    in.tabified = false;
    EXPECT_DOUBLE_EQ(hl::layout(in).plot_bottom, 330);

    in.projected = true;
    g = hl::layout(in);
    EXPECT_DOUBLE_EQ(g.time_w, g.plot_w);  // a forecast axis runs to the close
}

TEST(HeatmapLayout, BandOffWidensTheSurfaceBy28) {
    hl::Input in = base();
    const double with_band = hl::layout(in).plot_w;
    in.latest_tick = false;
    const hl::Geometry g = hl::layout(in);
    // The 28 px are the 24 px band and the 4 px before it; with no band, lines end where the plot
    // ends.
    EXPECT_DOUBLE_EQ(g.plot_w - with_band, 28);
    EXPECT_DOUBLE_EQ(g.line_right, g.plot_right);
}

TEST(HeatmapLayout, SmallestPlotAndColourBar) {
    hl::Input in = base();
    // Panel widths are built backwards from the wanted plot width: gutter, plot, 6 px margin, 28
    // px band. So 123 gives a plot of 19 px, which does not fit, and 124 gives 20 px, which does.
    in.w = 70 + 19 + 6 + 28;  // plot_w 19
    EXPECT_FALSE(hl::layout(in).fits());
    in.w += 1;
    EXPECT_TRUE(hl::layout(in).fits());
    EXPECT_FALSE(hl::layout(in).has_colorbar());  // 40 px or less: no bar
    in.w = 70 + 41 + 6 + 28;
    EXPECT_TRUE(hl::layout(in).has_colorbar());
}

TEST(HeatmapLayout, ColourBarTexts) {
    struct Row {
        double v;
        const char* text;
    };
    // The unit is chosen from the value before rounding, so 999'999 stays in K and reads 1000K. K
    // and plain numbers have no decimals, M and B have one, and B is the largest unit: 1.25e12
    // reads 1250.0B.
    for (const Row& r : {Row{1'500'000, "1.5M"}, Row{999'999, "1000K"}, Row{1'000'000, "1.0M"}, Row{12'345, "12K"},
                         Row{999.6, "1000"}, Row{0, "0"}, Row{0.4, "0"}, Row{2'500'000, "2.5M"},
                         Row{91'451'600'000, "91.5B"}, Row{1'000'000'000, "1.0B"}, Row{-2'340'000'000, "-2.3B"},
                         Row{999'940'000, "999.9M"}, Row{1.25e12, "1250.0B"}})
        EXPECT_EQ(hl::fmt(r.v), r.text) << r.v;

    // The left label takes the minus sign U+2212, not the ASCII hyphen that fmt puts before
    // negative values. The per-time suffix goes on the ends only. Signs stay even when the number
    // rounds to zero, as 0.4 shows.
    hl::ColorbarLabels l = hl::colorbar_labels(2.5 * 1'000'000, "");
    EXPECT_EQ(l.left, "\u22122.5M");
    EXPECT_EQ(l.center, "0");
    EXPECT_EQ(l.right, "+2.5M");
    l = hl::colorbar_labels(12'345, "/hr");
    EXPECT_EQ(l.left, "\u221212K/hr");
    EXPECT_EQ(l.center, "0");
    EXPECT_EQ(l.right, "+12K/hr");
    l = hl::colorbar_labels(0.4, "");
    EXPECT_EQ(l.left, "\u22120");
    EXPECT_EQ(l.right, "+0");
    l = hl::colorbar_labels(91'451'600'000, "/day");
    EXPECT_EQ(l.left, "\u221291.5B/day");
    EXPECT_EQ(l.right, "+91.5B/day");
}

TEST(HeatmapLayout, ColourBarTextsOfAnAbsurdMagnitudeAreTheBarePlaceholder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e308 * 10.0 exceeds the largest double and becomes infinity, so it joins the other
    // non-finite inputs. The placeholder takes neither sign nor suffix.
    for (const double v : {inf, -inf, nan, 1e308 * 10.0}) {
        EXPECT_EQ(hl::fmt(v), "--") << v;
        for (const char* per : {"", "/hr", "/day"}) {
            const hl::ColorbarLabels l = hl::colorbar_labels(v, per);
            EXPECT_EQ(l.left, "--") << v << per;
            EXPECT_EQ(l.center, "0") << v << per;
            EXPECT_EQ(l.right, "--") << v << per;
        }
    }
}

TEST(HeatmapLayout, ColourBarBoxesAreAsWideAsTheirTextsAndStayOnTheBar) {
    struct Case {
        const char* name;
        double cb_w, left_w, center_w, right_w;
        std::optional<hl::ColorbarBox> left, center, right;
    };
    // With the bar at 70 and 400 wide, the right text starts at 70 + 400 - 58 = 412 and the centre
    // at 70 + (400 - 8) / 2 = 266. Neighbours need 4 px between them. At width 116 the centre has
    // exactly 4 px on each side; at 115 it has 3.5 and is dropped. The ends alone need 50 + 4 + 50
    // = 104.
    const std::vector<Case> cases = {
        {"room for all three", 400, 60, 8, 58, hl::ColorbarBox{70, 60}, hl::ColorbarBox{266, 8}, hl::ColorbarBox{412, 58}},
        {"centre just clear of both ends", 2 * 50 + 8 + 2 * 4, 50, 8, 50, hl::ColorbarBox{70, 50},
         hl::ColorbarBox{124, 8}, hl::ColorbarBox{136, 50}},
        {"centre one pixel short: ends only", 2 * 50 + 8 + 2 * 4 - 1, 50, 8, 50, hl::ColorbarBox{70, 50},
         std::nullopt, hl::ColorbarBox{135, 50}},
        {"ends just fit", 104, 50, 8, 50, hl::ColorbarBox{70, 50}, std::nullopt, hl::ColorbarBox{124, 50}},
        {"ends do not fit: no labels", 103, 50, 8, 50, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hl::ColorbarBoxes b = hl::colorbar_boxes(70, c.cb_w, c.left_w, c.center_w, c.right_w);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.center, c.center);
        EXPECT_EQ(b.right, c.right);
    }

    // The widest end labels of the sample day in the chart's axis font, on a bar of a narrow panel:
    // every box holds its whole text and lies on the bar.
    QFont font(QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size())));
    font.setPointSize(STRIKE_AXIS_FONT_PT);  // the heatmap's axis font
    const QFontMetricsF fm(font);
    const hl::ColorbarLabels l = hl::colorbar_labels(91'451'600'000, "/day");
    // Takes the larger of advance and ink box, because glyphs can reach past their advance, and
    // rounds up to whole pixels.
    const auto width = [&](const std::string& t) {
        const QString q = QString::fromStdString(t);
        return std::ceil(std::max(fm.horizontalAdvance(q), fm.boundingRect(q).width()));
    };
    const double cb_left = 70, cb_w = 240;
    const hl::ColorbarBoxes b = hl::colorbar_boxes(cb_left, cb_w, width(l.left), width(l.center), width(l.right));
    ASSERT_TRUE(b.left && b.center && b.right);
    for (const auto& [box, text] : {std::pair{*b.left, l.left}, {*b.center, l.center}, {*b.right, l.right}}) {
        EXPECT_GE(box.w, fm.boundingRect(QString::fromStdString(text)).width()) << text;
        EXPECT_GE(box.x, cb_left) << text;
        EXPECT_LE(box.x + box.w, cb_left + cb_w) << text;
    }
}

// ---- visible span

constexpr double C0 = 36'000.0;  // 10:00 UTC

// One row of the visible-span table. A missing cursor means live, a window of 0 means the whole
// axis, and want is empty where no span can be given.
struct SpanCase {
    const char* name;
    std::vector<double> epochs;
    bool projection = false;
    std::optional<std::int64_t> cursor;  // replay
    int window = 0;
    std::vector<std::pair<double, double>> param_path{};
    std::optional<HeatmapSpan> want;
};

TEST(HeatmapLayout, VisibleSpanTable) {
    heatmap_spec::HeatmapTraits recorded{};
    heatmap_spec::HeatmapTraits projected{};
    projected.spot_path_source = "param";
    const std::vector<double> two_h{C0, C0 + 3600, C0 + 7200};
    // f0 and f1 are fractions of the whole axis: a 3600 s window on 7200 s starts at 0.5. A replay
    // cursor is clamped to the axis, and f1 stays at 0.000001 when it lies before the start. The
    // axis length counts as at least one second, so 0.5 s gives 0.5. With a projection the span
    // runs to the last column, and the window is counted back from the cursor, else the path's
    // end, else the last column: 5400 - 1800 = 3600 gives 0.5.
    const std::vector<SpanCase> cases = {
        {"no epochs", {}, false, std::nullopt, 0, {}, std::nullopt},
        {"one epoch", {C0}, false, std::nullopt, 0, {}, std::nullopt},
        {"live, no window", two_h, false, std::nullopt, 0, {}, HeatmapSpan{C0, C0 + 7200, 0.0, 1.0}},
        {"live, 3600 s window", two_h, false, std::nullopt, 3600, {}, HeatmapSpan{C0 + 3600, C0 + 7200, 0.5, 1.0}},
        {"live, window past the start", two_h, false, std::nullopt, 99'999, {}, HeatmapSpan{C0, C0 + 7200, 0.0, 1.0}},
        {"replay between columns", two_h, false, std::int64_t(C0 + 1800), 0, {},
         HeatmapSpan{C0, C0 + 1800, 0.0, 0.25}},
        {"replay before c0", two_h, false, std::int64_t(C0 - 50), 0, {}, HeatmapSpan{C0, C0, 0.0, 0.000001}},
        {"replay after cN", two_h, false, std::int64_t(C0 + 9000), 0, {}, HeatmapSpan{C0, C0 + 7200, 0.0, 1.0}},
        {"columns under a second apart", {C0, C0 + 0.5}, false, std::nullopt, 0, {},
         HeatmapSpan{C0, C0 + 0.5, 0.0, 0.5}},
        {"projection, path to 10:30, 1800 s", two_h, true, std::nullopt, 1800, {{C0, 1.0}, {C0 + 1800, 1.0}},
         HeatmapSpan{C0, C0 + 7200, 0.0, 1.0}},
        {"projection, path to 11:30, 1800 s", two_h, true, std::nullopt, 1800, {{C0, 1.0}, {C0 + 5400, 1.0}},
         HeatmapSpan{C0 + 3600, C0 + 7200, 0.5, 1.0}},
        {"projection, empty path", two_h, true, std::nullopt, 1800, {},
         HeatmapSpan{C0 + 5400, C0 + 7200, 0.75, 1.0}},
        {"projection in replay", two_h, true, std::int64_t(C0 + 5400), 1800, {},
         HeatmapSpan{C0 + 3600, C0 + 7200, 0.5, 1.0}},
    };
    for (const SpanCase& k : cases) {
        HeatmapChart chart;
        // Both traits objects are declared outside the loop so that they outlive each chart, which
        // is given only a pointer.
        chart.set_traits(k.projection ? &projected : &recorded, "hm");
        auto& s = Probe::state(chart);
        if (!k.epochs.empty()) s._col_epochs = std::make_shared<const std::vector<double>>(k.epochs);
        s._is_history_mode = k.cursor.has_value();
        s._snapshot_epoch = k.cursor;
        s._time_window_seconds = k.window;
        s._spot_path_param = k.param_path;
        const auto got = Probe::visible_span(chart);
        ASSERT_EQ(got.has_value(), k.want.has_value()) << k.name;
        if (!got) continue;
        EXPECT_DOUBLE_EQ(got->t_min, k.want->t_min) << k.name;
        EXPECT_DOUBLE_EQ(got->t_max, k.want->t_max) << k.name;
        EXPECT_NEAR(got->f0, k.want->f0, 1e-12) << k.name;
        EXPECT_NEAR(got->f1, k.want->f1, 1e-12) << k.name;
    }
}

// ---- time label columns

struct LabelCase {
    const char* name;
    std::vector<double> epochs;
    std::optional<std::pair<double, double>> span;
    int count;
    double px_per_s;  // x = epoch * px_per_s
    double min_gap;
    std::vector<std::size_t> want;
};

TEST(HeatmapLayout, TimeLabelColumnsTable) {
    std::vector<double> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(60.0 * i);
    // The right end wins over the left: at 0.01 px per second the ends lie 5.4 px apart, under the
    // 48 px gap, and column 9 alone stays. A span keeps the columns inside it; 130 to 170 holds
    // none, and the label goes to column 3 at 180.
    const std::vector<LabelCase> cases = {
        {"no epochs", {}, std::nullopt, 8, 1, 10, {}},
        {"one epoch", {100}, std::nullopt, 8, 1, 10, {0}},
        {"count 0 is two ends", ten, std::nullopt, 0, 1, 10, {0, 9}},
        {"count 1 is two ends", ten, std::nullopt, 1, 1, 10, {0, 9}},
        {"every column when room", ten, std::nullopt, 10, 1, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"two crowded ends: the right one", ten, std::nullopt, 2, 0.01, 48, {9}},
        {"span between two columns", ten, std::pair{130.0, 170.0}, 8, 1, 10, {3}},
        {"span inside", ten, std::pair{120.0, 300.0}, 4, 1, 10, {2, 3, 4, 5}},
        // middle candidates 1..3 crowd each other but not the ends: the leftmost survives
        {"crowded middles", {0, 100, 101, 102, 200}, std::nullopt, 5, 1, 50, {0, 1, 4}},
    };
    for (const LabelCase& k : cases) {
        const auto x_of = [&](std::size_t i) { return k.epochs[i] * k.px_per_s; };
        EXPECT_EQ(Probe::time_label_columns(std::span<const double>(k.epochs), k.span, k.count,
                                            std::function<double(std::size_t)>(x_of), k.min_gap),
                  k.want)
            << k.name;
    }
}

TEST(HeatmapLayout, TimeLabelsOverAWholeSessionKeepBothEnds) {
    std::vector<double> e;
    // Columns are 2 px apart, so eight labels over 998 px lie about 142 px from each other, well
    // clear of the 48 px gap.
    for (int i = 0; i < 500; ++i) e.push_back(C0 + 10.0 * i);
    const auto got = Probe::time_label_columns(std::span<const double>(e), std::nullopt, 8,
                                               std::function<double(std::size_t)>([](std::size_t i) { return 2.0 * i; }),
                                               48.0);
    ASSERT_LE(got.size(), 8u);
    EXPECT_EQ(got.front(), 0u);
    EXPECT_EQ(got.back(), 499u);
}

}  // namespace
}  // namespace pelko
