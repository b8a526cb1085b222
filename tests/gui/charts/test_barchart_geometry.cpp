// Exposure bar chart: the overlay contexts of both orientations and the level display modes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_repaint.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;

// Strikes 5000..5100 over a 400 x 400 plot at (10, 20).
constexpr double LEFT = 10.0, RIGHT = 410.0, TOP = 20.0, BOTTOM = 420.0;

// Pixel y grows downwards, so strike 5000 maps to 420 and 5100 to 20, 4 px per point. The map uses
// fixed strikes and does not set the chart's own bounds; tests that need those set them through
// the probe.
OverlayContext vertical(BarChart& chart, double max_abs = 100.0, double cgap = 0.0) {
    const AffineMap y_of = AffineMap::between(5000.0, 5100.0, BOTTOM, TOP);
    return Probe::overlay_ctx(chart, LEFT, RIGHT, TOP, BOTTOM, (LEFT + RIGHT) / 2.0, cgap, y_of, max_abs);
}

// Here the strikes run along x, 5000 at 10 and 5100 at 410, so the context has to place the values
// along y.
OverlayContext horizontal(BarChart& chart, double max_abs = 100.0) {
    const AffineMap x_of = AffineMap::between(5000.0, 5100.0, LEFT, RIGHT);
    return Probe::overlay_ctx_h(chart, LEFT, RIGHT, TOP, BOTTOM, x_of, max_abs);
}

TEST(BarChartGeometry, VerticalContext) {
    ThemeSandbox sandbox;
    BarChart chart;
    Probe::s_min(chart) = 5000.0;
    Probe::s_max(chart) = 5100.0;
    const OverlayContext ctx = vertical(chart, 100.0, 12.0);
    // The plot is 400 px high for a span of 100 points, so a step of 5 takes 5 x 4 = 20 px.
    EXPECT_DOUBLE_EQ(ctx.strike_pixel_spacing, 20.0);  // no hint: a step of 5
    EXPECT_DOUBLE_EQ(ctx.x_of(0.0), 210.0);
    // The value axis reaches 1.2 times max_abs, so 100 stops short of the edge at about 376.7 and
    // 120 lands on it.
    EXPECT_DOUBLE_EQ(ctx.x_of(100.0), 210.0 + 200.0 / 1.2);
    EXPECT_DOUBLE_EQ(ctx.x_of(120.0), RIGHT);
    EXPECT_DOUBLE_EQ(ctx.x_of(-120.0), LEFT);
    EXPECT_DOUBLE_EQ(ctx.y_of(5100.0), TOP);
    EXPECT_DOUBLE_EQ(ctx.value_min, -120.0);
    EXPECT_DOUBLE_EQ(ctx.value_max, 120.0);
    EXPECT_EQ(ctx.plot_w, 400.0);
    EXPECT_EQ(ctx.plot_h, 400.0);
    EXPECT_EQ(ctx.x_center, 210.0);
    EXPECT_EQ(ctx.center_gap, 12.0);
    EXPECT_EQ(ctx.line_thickness, 1);
    EXPECT_EQ(ctx.no_pen.style(), Qt::NoPen);
    EXPECT_FALSE(ctx.transposed);
    // The key lists the plot edges, the centre, the widened maximum of 120 and then the strike
    // bounds. The order matters, since keys are compared as a whole.
    EXPECT_EQ(ctx.view_key, (ViewKey{TOP, BOTTOM, LEFT, RIGHT, 210.0, 120.0, 5000.0, 5100.0}));

    // The hint replaces the default step of 5: 25 points x 4 px = 100 px.
    Probe::strike_step_hint(chart) = 25.0;
    EXPECT_DOUBLE_EQ(vertical(chart).strike_pixel_spacing, 100.0);
}

TEST(BarChartGeometry, HorizontalContext) {
    ThemeSandbox sandbox;
    BarChart chart;
    Probe::s_min(chart) = 5000.0;
    Probe::s_max(chart) = 5100.0;
    Probe::strike_label_pos(chart) = "middle";
    const OverlayContext ctx = horizontal(chart);
    EXPECT_DOUBLE_EQ(ctx.strike_pixel_spacing, 20.0);
    // In this orientation `x_of` returns a pixel y: positive values go up to the top edge,
    // negative ones down to the bottom, and zero sits at (20 + 420) / 2 = 220.
    EXPECT_DOUBLE_EQ(ctx.x_of(120.0), TOP);
    EXPECT_DOUBLE_EQ(ctx.x_of(-120.0), BOTTOM);
    EXPECT_DOUBLE_EQ(ctx.x_of(0.0), 220.0);
    EXPECT_DOUBLE_EQ(ctx.y_of(5100.0), RIGHT);  // strikes to x
    EXPECT_EQ(ctx.x_center, 220.0);
    // The gap stays 0 even with the strike labels set to "middle".
    EXPECT_EQ(ctx.center_gap, 0.0);
    EXPECT_TRUE(ctx.transposed);
    EXPECT_DOUBLE_EQ(ctx.value_min, -120.0);
    EXPECT_DOUBLE_EQ(ctx.value_max, 120.0);
    // The leading 'h' keeps this key from matching a vertical one, even where the numbers
    // coincide.
    EXPECT_EQ(ctx.view_key, (ViewKey{static_cast<double>('h'), TOP, BOTTOM, LEFT, RIGHT, 220.0, 120.0, 5000.0, 5100.0}));
}

TEST(BarChartGeometry, AbsentInputsTakeSafeStandIns) {
    ThemeSandbox sandbox;
    BarChart chart;
    // The chart has no strike bounds yet and max_abs is 0. A maximum of 1 is used instead, which
    // the 1.2 headroom turns into 1.2, so the value map never divides by zero.
    const OverlayContext v = vertical(chart, 0.0);
    EXPECT_DOUBLE_EQ(v.value_max, 1.2);
    EXPECT_DOUBLE_EQ(v.value_min, -1.2);
    EXPECT_DOUBLE_EQ(v.strike_pixel_spacing, 5.0 * 400.0);  // span 1
    ASSERT_EQ(v.view_key.size(), 8u);
    // The slots of the two strike bounds stay in the key but test false, so its length is 8 with
    // or without a window.
    EXPECT_FALSE(v.view_key[6]);
    EXPECT_FALSE(v.view_key[7]);
    // With no width and no height, the value map must still give a finite pixel and the spacing
    // must come out as 0.
    const OverlayContext flat = Probe::overlay_ctx(chart, 10.0, 10.0, 0.0, 0.0, 10.0, 0.0, AffineMap{}, 50.0);
    EXPECT_EQ(flat.x_of(60.0), 10.0);  // a plot of no width maps every value to the centre
    EXPECT_EQ(flat.strike_pixel_spacing, 0.0);
}

TEST(BarChartGeometry, ViewKeysFollowGeometryAndScale) {
    ThemeSandbox sandbox;
    BarChart chart;
    Probe::s_min(chart) = 5000.0;
    Probe::s_max(chart) = 5100.0;
    const ViewKey v = vertical(chart).view_key;
    const ViewKey h = horizontal(chart).view_key;
    // Building the context again from the same inputs must give an equal key; otherwise an
    // unchanged view would look changed.
    EXPECT_EQ(vertical(chart).view_key, v);
    EXPECT_EQ(horizontal(chart).view_key, h);
    EXPECT_NE(v, h);
    EXPECT_NE(vertical(chart, 90.0).view_key, v);
    EXPECT_NE(horizontal(chart, 90.0).view_key, h);
    EXPECT_NE(Probe::overlay_ctx(chart, LEFT, RIGHT + 1, TOP, BOTTOM, 210.5, 0.0, AffineMap{}, 100.0).view_key, v);
    EXPECT_NE(Probe::overlay_ctx_h(chart, LEFT, RIGHT, TOP, BOTTOM + 2, AffineMap{}, 100.0).view_key, h);
    // The helpers still map 5000..5100, so the pixel maps stay as they were. Only the stored bound
    // differs, and that alone must change both keys.
    Probe::s_max(chart) = 5105.0;
    EXPECT_NE(vertical(chart).view_key, v);
    EXPECT_NE(horizontal(chart).view_key, h);
}

// --- display modes --------------------------------------------------------------------------------

TEST(BarChartDisplayModes, PredicatesTable) {
    ThemeSandbox sandbox;
    struct Case {
        const char* mode;
        bool shown;
        bool drawn;
        bool vertical;
        bool line;
        bool path;
        bool level_line;
    };
    // The columns are mode, shown, drawn, vertical, then the expected line, path and level line. A
    // hidden element shows nothing. Path mode falls back on the line until points are drawn. In
    // horizontal orientation a shown level keeps its level line even when the path replaces the
    // line, as in the row path, shown, drawn, horizontal.
    const std::vector<Case> cases = {
        {"line", true, false, true, true, false, true},    {"line", true, true, true, true, false, true},
        {"line", false, false, true, false, false, false}, {"path", true, false, true, true, true, true},
        {"path", true, true, true, false, true, false},    {"path", false, true, true, false, false, false},
        {"path", true, true, false, false, true, true},    {"path", false, true, false, false, false, false},
        {"both", true, true, true, true, true, true},      {"both", true, false, true, true, true, true},
        {"both", false, true, true, false, false, false},  {"both", true, true, false, true, true, true},
    };
    for (const Case& c : cases) {
        BarChart chart;
        // Without a path column every mode resolves to "line", and the path and both rows could
        // not be tested.
        chart.set_path_columns({{"call_wall", "call_wall"}});
        chart.set_level_display_mode("call_wall", c.mode);
        chart.set_element_visible("call_wall", c.shown);
        chart.set_orientation(c.vertical);
        PathPointsMap drawn;
        if (c.drawn) drawn["call_wall"] = PathPoints{{1, 2}, {5100.0, 5100.0}};
        // The points are put in place directly, so each case decides for itself whether a path
        // counts as drawn.
        Probe::path_points(chart) = std::make_shared<const PathPointsMap>(drawn);
        const std::string what = std::string(c.mode) + (c.shown ? " shown" : " hidden") + (c.drawn ? " drawn" : "") +
                                 (c.vertical ? " vertical" : " horizontal");
        EXPECT_EQ(Probe::mode(chart, "call_wall"), c.mode) << what;
        EXPECT_EQ(Probe::show_line(chart, "call_wall"), c.line) << what;
        EXPECT_EQ(Probe::show_path(chart, "call_wall"), c.path) << what;
        EXPECT_EQ(Probe::level_line_visible(chart, "call_wall"), c.level_line) << what;
    }
}

TEST(BarChartDisplayModes, ModesResolveThroughPathColumnsAndLegendRows) {
    ThemeSandbox sandbox;
    BarChart chart;
    for (const char* name : {"spot_price", "flip", "call_wall", "gtbr_upper"}) {
        EXPECT_EQ(Probe::mode(chart, name), "line") << name;
        EXPECT_TRUE(Probe::show_line(chart, name)) << name;
        EXPECT_FALSE(Probe::show_path(chart, name)) << name;
    }
    // The mode is stored although no path column exists yet, and it takes effect as soon as the
    // columns arrive below.
    chart.set_level_display_mode("put_wall", "both");
    EXPECT_EQ(Probe::mode(chart, "put_wall"), "line");  // no path column: always a line
    chart.set_path_columns({{"put_wall", "put_wall"}, {"gtbr_upper", "gtbr_upper"}, {"gtbr_lower", "gtbr_lower"}});
    EXPECT_EQ(Probe::mode(chart, "put_wall"), "both");
    // The one legend row "gtbr" governs both its upper and its lower level, for the mode here and
    // for visibility further down.
    chart.set_level_display_mode("gtbr", "path");
    EXPECT_EQ(Probe::mode(chart, "gtbr_upper"), "path");
    EXPECT_EQ(Probe::mode(chart, "gtbr_lower"), "path");
    EXPECT_TRUE(Probe::show_path(chart, "gtbr_lower"));
    chart.set_element_visible("gtbr", false);
    EXPECT_FALSE(Probe::show_path(chart, "gtbr_upper"));
}

TEST(BarChartDisplayModes, SetModeRepaintsOnlyOnAChange) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.resize(300, 200);
    const auto repaints = [&](auto&& call) { return test::repaints(chart, call); };
    // An unknown mode is ignored: nothing is stored and no repaint is asked for.
    EXPECT_FALSE(repaints([&] { chart.set_level_display_mode("flip", "dots"); }));
    EXPECT_TRUE(Probe::display_mode(chart).empty());
    // "line" is already the mode of a level with nothing stored, so setting it changes nothing.
    EXPECT_FALSE(repaints([&] { chart.set_level_display_mode("flip", "line"); }));
    // No path column is set in this test, so the repaint follows the change of the stored mode and
    // not a change in what is drawn.
    EXPECT_TRUE(repaints([&] { chart.set_level_display_mode("flip", "path"); }));
    EXPECT_FALSE(repaints([&] { chart.set_level_display_mode("flip", "path"); }));
    // An unknown mode does not fall back on the default either; the stored "path" survives it.
    EXPECT_FALSE(repaints([&] { chart.set_level_display_mode("flip", "dots"); }));
    EXPECT_EQ(Probe::display_mode(chart).at("flip"), "path");
    EXPECT_TRUE(repaints([&] { chart.set_level_display_mode("flip", "both"); }));
    EXPECT_TRUE(repaints([&] { chart.set_path_labels({{"flip", "Flip"}}); }));
    // Labels follow the same rule: an equal map, though a new object, counts as no change.
    EXPECT_FALSE(repaints([&] { chart.set_path_labels({{"flip", "Flip"}}); }));
}

}  // namespace
}  // namespace pelko::test
