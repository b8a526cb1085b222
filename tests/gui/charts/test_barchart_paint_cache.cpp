// Exposure bar chart: the paint cache built from the settings (clamps, line widths, opacities),
// the restyling of the overlays it hands pens to, and the bar primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include <nlohmann/json.hpp>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/overlay_test_support.h"
#include "gui/charts/recording_painter.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
using Json = nlohmann::ordered_json;

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(BarChartPaintCache, FillClampTableAndRoundedCapsFlag) {
    ThemeSandbox sandbox;
    BarChart chart;
    struct Case {
        Json stored;
        double fill;
    };
    // The stored percentage becomes a fraction held within 0.2 to 1.0: 45 gives 0.45, 10 and -5
    // are raised to 0.2, and 150 is cut to 1.0. A null or a string is not clamped but replaced by
    // the default 0.6.
    const std::vector<Case> cases = {
        {nullptr, 0.6}, {10, 0.2}, {20, 0.2}, {45, 0.45}, {100, 1.0}, {150, 1.0}, {"wide", 0.6}, {-5, 0.2},
    };
    for (const Case& c : cases) {
        sandbox.chart().put("bar_fill_pct", c.stored);
        chart.refresh_theme();
        EXPECT_DOUBLE_EQ(Probe::bar_fill(chart), c.fill) << c.stored.dump();
    }
    // A missing key falls back like a stored null. The last row left the fill at 0.2, so 0.6 here
    // can only come from the refresh putting the default back.
    sandbox.chart().erase("bar_fill_pct");
    chart.refresh_theme();
    EXPECT_DOUBLE_EQ(Probe::bar_fill(chart), 0.6);

    // The rounded-caps flag is taken for its truth value.
    const std::vector<std::pair<Json, bool>> caps = {{true, true}, {false, false}, {1, true}, {0, false},
                                                     {"yes", true}, {nullptr, false}};
    for (const auto& [stored, rounded] : caps) {
        sandbox.chart().put("bar_rounded_caps", stored);
        chart.refresh_theme();
        EXPECT_EQ(Probe::round_caps(chart), rounded) << stored.dump();
    }
}

TEST(BarChartPaintCache, ThicknessTableWidensEveryLineButTheGrid) {
    ThemeSandbox sandbox;
    BarChart chart;
    struct Case {
        Json stored;
        double width;
    };
    // Widths are whole pixels from 1 to 3. A fraction is truncated, not rounded, so 2.7 gives 2; 0
    // and -2 are raised to 1, 5 is cut to 3, and null or text gives the default 1.
    const std::vector<Case> cases = {{nullptr, 1}, {0, 1}, {1, 1}, {2.7, 2}, {3, 3}, {5, 3}, {-2, 1}, {"thick", 1}};
    for (const Case& c : cases) {
        sandbox.chart().put("line_thickness", c.stored);
        chart.refresh_theme();
        const std::string what = c.stored.dump();
        EXPECT_DOUBLE_EQ(Probe::pen_spot(chart).widthF(), c.width) << what;
        EXPECT_DOUBLE_EQ(Probe::pen_flip(chart).widthF(), c.width) << what;
        EXPECT_DOUBLE_EQ(Probe::pen_zero(chart).widthF(), c.width) << what;
        // The grid pen stays at 1 px and dotted even in the rows that widen the other three to 3
        // px. The zero line takes the new width but keeps its alpha of 60 out of 255.
        EXPECT_DOUBLE_EQ(Probe::pen_grid(chart).widthF(), 1.0) << what;
        EXPECT_EQ(Probe::pen_grid(chart).style(), Qt::DotLine);
        EXPECT_EQ(Probe::pen_zero(chart).color().alpha(), 60);
    }
}

TEST(BarChartPaintCache, AlphaClampTable) {
    ThemeSandbox sandbox;
    BarChart chart;
    struct Case {
        Json stored;
        int alpha;
    };
    // Opacities are whole steps from 0 to 255, with fractions dropped: 99.9 gives 99, 300 gives
    // 255 and -5 gives 0. Null and text give 255, so a value that cannot be read leaves the colour
    // opaque instead of hiding the bars.
    const std::vector<Case> cases = {{nullptr, 255}, {128, 128}, {0, 0}, {255, 255}, {300, 255},
                                     {-5, 0},        {99.9, 99}, {"half", 255}};
    for (const Case& c : cases) {
        for (const char* key : {"data_positive_alpha", "data_negative_alpha", "call_oi_alpha", "put_oi_alpha"})
            sandbox.chart().put(key, c.stored);
        chart.refresh_theme();
        const std::string what = c.stored.dump();
        EXPECT_EQ(Probe::color_positive(chart).alpha(), c.alpha) << what;
        EXPECT_EQ(Probe::color_negative(chart).alpha(), c.alpha) << what;
        // The whole colour is compared here, not just the alpha, so a refresh that updates the
        // colour but leaves the brush built from the old one fails.
        EXPECT_EQ(Probe::brush_positive(chart).color(), Probe::color_positive(chart)) << what;
        EXPECT_EQ(Probe::brush_negative(chart).color(), Probe::color_negative(chart)) << what;
        EXPECT_EQ(Probe::brush_call_oi(chart).color().alpha(), c.alpha) << what;
        EXPECT_EQ(Probe::brush_put_oi(chart).color().alpha(), c.alpha) << what;
    }
}

TEST(BarChartPaintCache, GridOpacityAndFonts) {
    ThemeSandbox sandbox;
    // grid_alpha is a fraction from 0 to 1, unlike the 0 to 255 opacities of the bars and lines.
    // It is stored before the chart is built, which shows that the constructor fills the cache
    // without a call to refresh_theme.
    sandbox.chart().put("grid_alpha", 0.5);
    BarChart chart;
    EXPECT_NEAR(Probe::grid_color(chart).alphaF(), 0.5, 1e-2);
    sandbox.chart().put("grid_alpha", 4.0);
    chart.refresh_theme();
    EXPECT_EQ(Probe::grid_color(chart).alpha(), 255);
    EXPECT_EQ(Probe::font_axis(chart).pointSize(), 8);
    EXPECT_EQ(Probe::font_placeholder(chart).pointSize(), 9);
}

TEST(BarChartPaintCache, SpotAndFlipTakeTheirElementsOpacityAndStyle) {
    ThemeSandbox sandbox;
    sandbox.chart().put("spot_line_alpha", 100);
    sandbox.chart().put("spot_line_style", "dot");
    sandbox.chart().put("zero_gamma_alpha", 90);
    sandbox.chart().put("zero_gamma_style", "dash");
    sandbox.chart().put("major_positive_alpha", 70);
    sandbox.chart().put("major_positive_style", "dashdot");
    BarChart chart;
    EXPECT_EQ(Probe::pen_spot(chart).color().alpha(), 100);
    EXPECT_EQ(Probe::pen_spot(chart).style(), Qt::DotLine);
    EXPECT_EQ(Probe::spot_label_color(chart), Probe::pen_spot(chart).color());
    EXPECT_EQ(Probe::pen_flip(chart).color().alpha(), 90);
    EXPECT_EQ(Probe::pen_flip(chart).style(), Qt::DashLine);
    EXPECT_EQ(Probe::flip_label_color(chart), Probe::pen_flip(chart).color());

    // A flip coloured as a styled level takes that level's opacity and style.
    chart.set_traits(true, "Flip", "major_positive_color");
    // No refresh_theme is called after set_traits, so the setter itself has to rebuild the flip
    // pen from the new colour key: alpha goes from 90 to 70 and the style from dash to dash-dot.
    EXPECT_EQ(Probe::pen_flip(chart).color().alpha(), 70);
    EXPECT_EQ(Probe::pen_flip(chart).style(), Qt::DashDotLine);
    EXPECT_EQ(Probe::path_overlays(chart)[1].second->color(), Probe::pen_flip(chart).color());
    EXPECT_EQ(Probe::path_overlays(chart)[0].second->color(), Probe::pen_spot(chart).color());
}

// The pen widths with which a path overlay strokes its line in `color` (a translucent
// line goes through an offscreen layer and is not seen here).
std::set<double> path_stroke_widths(PathOverlay& path, const QColor& color) {
    path.set_data(column({0.0, 50.0, 100.0}), column({100.0, 150.0, 200.0}), PathOverlay::Endpoint{100.0, 200.0});
    path.set_visible(true);
    RecordingDevice dev;
    {
        QPainter p(&dev);
        path.paint(p, plain_context());
    }
    // A set folds repeated widths together, so an expected value of {3.0} means that every
    // recorded stroke in this colour was 3 px wide, and an empty set means that none was recorded.
    std::set<double> widths;
    for (const DrawnPath& d : dev.engine.paths)
        if (d.pen.style() != Qt::NoPen && d.pen.color() == color) widths.insert(d.pen.widthF());
    for (const DrawnLine& d : dev.engine.lines)
        if (d.pen.color() == color) widths.insert(d.pen.widthF());
    return widths;
}

TEST(BarChartPaintCache, OverlayPenRefreshKeepsALevelsAlpha) {
    ThemeSandbox sandbox;
    BarChart chart;
    // The test wires up a level by hand: the layer stack takes ownership of the overlay,
    // level_overlays refers to it by address, and the colour key ties it to the major_positive
    // settings from which the refresh reads the line style.
    auto& level = Probe::layers(chart).add("call_wall", std::make_unique<LevelLineOverlay>());
    Probe::level_overlays(chart).emplace_back("call_wall", &level);
    Probe::level_color_keys(chart)["call_wall"] = "major_positive_color";
    // Alpha 77 differs from the 255 stored below under major_positive_alpha, so the check after
    // the refresh can tell a kept colour from one read back from the settings.
    const QColor level_color(10, 20, 30, 77);
    level.set_pen(QPen(level_color, 1, Qt::SolidLine));
    const QColor curve_color(200, 190, 30, 150);
    Probe::curve_overlay(chart)->set_pen(QPen(curve_color, 1, Qt::SolidLine));

    sandbox.chart().put("line_thickness", 3);
    sandbox.chart().put("major_positive_style", "dash");
    sandbox.chart().put("major_positive_alpha", 255);
    sandbox.chart().put("cumulative_gamma_curve_style", "dot");
    chart.refresh_theme();

    EXPECT_EQ(level.pen().color(), level_color);  // alpha 77 kept
    EXPECT_DOUBLE_EQ(level.pen().widthF(), 3.0);
    EXPECT_EQ(level.pen().style(), Qt::DashLine);
    const QPen curve = Probe::curve_overlay(chart)->pen();
    EXPECT_EQ(curve.color(), curve_color);
    EXPECT_DOUBLE_EQ(curve.widthF(), 3.0);
    EXPECT_EQ(curve.style(), Qt::DotLine);

    // The level's intraday path takes the same pen; the spot's and the flip's take theirs.
    const auto& paths = Probe::path_overlays(chart);
    ASSERT_EQ(paths[2].first, "call_wall");
    EXPECT_EQ(paths[2].second->color(), level_color);
    EXPECT_EQ(path_stroke_widths(*paths[0].second, Probe::pen_spot(chart).color()), std::set<double>{3.0});
    EXPECT_EQ(path_stroke_widths(*paths[1].second, Probe::pen_flip(chart).color()), std::set<double>{3.0});

    // Solid and 2 px: the colour still stays, and the level's path strokes at the new width.
    sandbox.chart().put("line_thickness", 2);
    sandbox.chart().put("major_positive_style", "solid");
    chart.refresh_theme();
    EXPECT_EQ(level.pen().color(), level_color);
    EXPECT_DOUBLE_EQ(level.pen().widthF(), 2.0);
    EXPECT_EQ(level.pen().style(), Qt::SolidLine);
    // A new opaque colour from the level intake (a translucent stroke goes through an offscreen
    // layer the recorder does not see): the level's path strokes at the new width in it.
    const QColor opaque(10, 20, 30);
    level.set_pen(QPen(opaque, 1, Qt::DashLine));
    chart.refresh_theme();
    EXPECT_EQ(paths[2].second->color(), opaque);
    EXPECT_EQ(path_stroke_widths(*paths[2].second, opaque), std::set<double>{2.0});
}

TEST(BarChartPaintCache, ExpectedMoveBandAndMarkers) {
    ThemeSandbox sandbox;
    sandbox.chart().put("expected_move_alpha", 400);  // clamped
    BarChart chart;
    ExpectedMoveOverlay& em = *Probe::em_overlay(chart);
    // Paints the band on a fresh recorder and returns the brush alpha of the first rectangle. The
    // -1 for a frame without rectangles lies outside 0 to 255, so a missing band cannot pass for a
    // transparent one.
    const auto band_alpha = [&] {
        em.set_levels(150.0, std::nullopt);
        em.set_visible(true);
        OverlayContext ctx = plain_context();
        ctx.strike_pixel_spacing = 5.0;
        RecordingDevice dev;
        {
            QPainter p(&dev);
            em.paint(p, ctx);
        }
        return dev.engine.rects.empty() ? -1 : dev.engine.rects.front().brush.color().alpha();
    };
    EXPECT_EQ(band_alpha(), 255);
    sandbox.chart().erase("expected_move_alpha");
    chart.refresh_theme();
    EXPECT_EQ(band_alpha(), 40);
    // The tag colour is the stored colour, before the band's alpha.
    EXPECT_EQ(Probe::em_tag_color(chart).alpha(), 255);
}

TEST(BarChartPaintCache, BarSpanValues) {
    ThemeSandbox sandbox;
    BarChart chart;
    struct Case {
        double fill;
        double available;
        int n;
        double span;
    };
    // The rows fit a base of 1.5 * available / n, capped at 15, times the fill, with a result of
    // at least 1. For 40 / 10 the base is 6 and the span 3.6; 100 / 100 gives 0.9, raised to 1;
    // 1000 / 10 stops at 15. A count of zero or less uses the base of 15, so a fill of 0.6 gives
    // 9.
    const std::vector<Case> cases = {
        {0.6, 400, 40, 9.0}, {0.6, 100, 100, 1.0}, {1.0, 1000, 10, 15.0}, {0.6, 300, 0, 9.0}, {0.6, 300, -3, 9.0},
        {0.2, 400, 10, 3.0}, {0.6, 40, 10, 3.6},
    };
    for (const Case& c : cases) {
        Probe::bar_fill(chart) = c.fill;
        EXPECT_DOUBLE_EQ(Probe::bar_span(chart, c.available, c.n), c.span) << c.available << "/" << c.n;
    }
}

TEST(BarChartPaintCache, BrushForValueSignRule) {
    ThemeSandbox sandbox;
    BarChart chart;
    // Addresses are compared instead of colours, which proves that the chart hands back its cached
    // brush by reference and not a copy.
    const QBrush* pos = &Probe::brush_positive(chart);
    const QBrush* neg = &Probe::brush_negative(chart);
    for (const double v : {0.0, -0.0, 1e-12, 5.0, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(&Probe::brush_for_value(chart, v), pos) << v;
    // NaN fails every ordered comparison, so a test of the form v >= 0 sends it to the negative
    // brush; the opposite form, v < 0, would send it to the positive one.
    for (const double v : {-1e-12, -5.0, NaN, -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(&Probe::brush_for_value(chart, v), neg) << v;
}

TEST(BarChartPaintCache, RoundedCapsRadiusAndNormalisedRects) {
    ThemeSandbox sandbox;
    BarChart chart;
    // The recorder lives on the heap because its records are read after the lambda returns.
    // Painting is ended explicitly before the device is handed to the caller.
    const auto draw = [&](bool round, const QRectF& rect) {
        Probe::round_caps(chart) = round;
        auto dev = std::make_unique<RecordingDevice>();
        QPainter p(dev.get());
        Probe::draw_bar(chart, p, rect);
        p.end();
        return dev;
    };
    struct Case {
        QRectF rect;    // as handed in
        QRectF drawn;   // normalised
        double radius;
    };
    // The radius is half the shorter side, taken after normalising: 40 x 9 gives 4.5 and 3 x 20
    // gives 1.5. A width of -40 from x = 50 covers 10 to 50, so the drawn rectangle starts at 10.
    const std::vector<Case> cases = {
        {{10, 20, 40, 9}, {10, 20, 40, 9}, 4.5},
        {{10, 20, 3, 20}, {10, 20, 3, 20}, 1.5},
        {{50, 20, -40, 9}, {10, 20, 40, 9}, 4.5},     // negative width
        {{10, 29, 40, -9}, {10, 20, 40, 9}, 4.5},     // negative height
    };
    for (const Case& c : cases) {
        const auto rounded = draw(true, c.rect);
        ASSERT_EQ(rounded->engine.paths.size(), 1u);
        EXPECT_TRUE(rounded->engine.rects.empty());
        QPainterPath expected;
        expected.addRoundedRect(c.drawn, c.radius, c.radius);
        EXPECT_EQ(rounded->engine.paths[0].path, expected) << c.rect.width() << "x" << c.rect.height();
        EXPECT_EQ(rounded->engine.paths[0].bounds, c.drawn);

        const auto square = draw(false, c.rect);
        ASSERT_EQ(square->engine.rects.size(), 1u);
        EXPECT_TRUE(square->engine.paths.empty());
        EXPECT_EQ(square->engine.rects[0].rect, c.drawn);
    }
    // A rectangle with no finite extent draws nothing.
    EXPECT_TRUE(draw(false, QRectF(NaN, 0, 4, 4))->engine.order.empty());
    EXPECT_TRUE(draw(true, QRectF(0, 0, std::numeric_limits<double>::infinity(), 4))->engine.order.empty());
}

TEST(BarChartPaintCache, DrawBarLeavesPenAndBrushAlone) {
    ThemeSandbox sandbox;
    BarChart chart;
    RecordingDevice dev;
    QPainter p(&dev);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(QColor(1, 2, 3)));
    Probe::draw_bar(chart, p, QRectF(0, 0, 10, 5));
    // The painter is asked for its state before end(), since an ended painter no longer has any.
    EXPECT_EQ(p.pen().style(), Qt::NoPen);
    EXPECT_EQ(p.brush().color(), QColor(1, 2, 3));
    p.end();
    ASSERT_EQ(dev.engine.rects.size(), 1u);
    EXPECT_EQ(dev.engine.rects[0].brush.color(), QColor(1, 2, 3));
}

}  // namespace
}  // namespace pelko::test
