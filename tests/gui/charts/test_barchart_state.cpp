// Exposure bar chart: the style-element table, a new chart's state and layer stack, and the
// compare-first view setters.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/barchart_repaint.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;

TEST(BarChartState, StyleElementTable) {
    ThemeSandbox sandbox;
    struct Case {
        std::string name;
        std::optional<std::string> key;
        std::optional<std::string> element;
    };
    // A colour key that names a known element wins over the layer's name; an unknown key such as
    // not_a_level_color, or none, falls back to the name's own element. Both gtbr bounds share one
    // element, while pos_bars and call_oi have none.
    const std::vector<Case> cases = {
        {"call_wall", "state_major_positive_color", "state_major_positive"},
        {"call_wall", "major_positive_color", "major_positive"},
        {"call_wall", "not_a_level_color", "major_positive"},
        {"call_wall", std::nullopt, "major_positive"},
        {"gtbr", std::nullopt, "gtbr"},
        {"gtbr_upper", std::nullopt, "gtbr"},
        {"gtbr_lower", std::nullopt, "gtbr"},
        {"flip", std::nullopt, "zero_gamma"},
        {"flip", "zero_gamma_color", "zero_gamma"},
        {"cum_gamma", std::nullopt, "cumulative_gamma_curve"},
        {"pos_bars", std::nullopt, std::nullopt},
        {"call_oi", "call_oi_color", std::nullopt},
    };
    for (const Case& c : cases) {
        // The views point into the strings held by cases, which outlive the call.
        const auto key = c.key ? std::optional<std::string_view>(*c.key) : std::nullopt;
        EXPECT_EQ(_style_element(c.name, key), c.element) << c.name << " " << c.key.value_or("-");
    }
    // A layer with no element has no style name, yet its pen style still resolves, to solid.
    EXPECT_EQ(_element_style_name("pos_bars"), std::nullopt);
    EXPECT_EQ(_element_pen_style("pos_bars"), Qt::SolidLine);

    sandbox.chart().put("zero_gamma_style", "dash");
    EXPECT_EQ(_element_style_name("flip"), "dash");
    EXPECT_EQ(_element_pen_style("flip"), Qt::DashLine);
    // An unknown stored style is read as solid, not passed on, and the earlier dash does not
    // linger either.
    sandbox.chart().put("zero_gamma_style", "wavy");
    EXPECT_EQ(_element_style_name("flip"), "solid");
    EXPECT_EQ(BarChart::PAD_TOP, 8);
    EXPECT_EQ(BarChart::PAD_BOTTOM, 24);
}

TEST(BarChartState, NewChartStateAndLayers) {
    ThemeSandbox sandbox;
    BarChart chart;
    // Comparing the data pointers shows that a new chart's view looks at its own private array and
    // not at a copy.
    EXPECT_EQ(Probe::view(chart).data(), Probe::private_view(chart));
    EXPECT_TRUE(Probe::strikes(chart).empty());
    EXPECT_FALSE(Probe::max_abs(chart).has_value());
    EXPECT_EQ(Probe::empty_message(chart), QStringLiteral("Waiting for data..."));
    EXPECT_TRUE(Probe::element_shown(chart, "expected_move"));
    EXPECT_EQ(chart.minimumHeight(), 80);
    EXPECT_TRUE(chart.crosshair_class().SYNCS_TIME);

    // The spot's path comes last among the layers although it is the first entry of path_overlays,
    // so a position in one list says nothing about the other.
    const std::vector<std::string> layers = {"expected_move", "cum_gamma", "flip_path", "zero_gamma_path",
                                             "call_wall_path", "put_wall_path", "gtbr_upper_path",
                                             "gtbr_lower_path", "spot_price_path"};
    EXPECT_EQ(Probe::layers(chart).names(), layers);
    const auto& paths = Probe::path_overlays(chart);
    ASSERT_EQ(paths[0].first, "spot_price");
    EXPECT_EQ(paths[0].second->Z_INDEX, Z_PRICE_PATH);
    for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_EQ(paths[i].second->Z_INDEX, Z_LEVEL_PATHS);
    // Both containers refer to the same overlay object, so a pen set through path_overlays shows
    // up in the layer of that name.
    EXPECT_EQ(Probe::layers(chart).get("spot_price_path"), paths[0].second);
}

TEST(BarChartState, LegendToggles) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.set_element_visible("gtbr_upper", false);
    EXPECT_TRUE(Probe::element_shown(chart, "gtbr_upper"));  // the bounds answer to the "gtbr" row
    chart.set_element_visible("gtbr", false);
    EXPECT_FALSE(Probe::element_shown(chart, "gtbr_upper"));
    EXPECT_FALSE(Probe::element_shown(chart, "gtbr_lower"));
    // A name with no legend entry counts as shown, so hiding takes an explicit call.
    EXPECT_TRUE(Probe::element_shown(chart, "never_heard_of"));
}

// Plain-fact setters repaint only on a real change; set_traits and set_element_visible always.
TEST(BarChartState, CompareFirstSetters) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.resize(300, 200);
    // The qualified name is required: inside its own initialiser the plain name would mean this
    // lambda, whose type is not yet deduced.
    const auto repaints = [&](auto&& call) { return test::repaints(chart, call); };
    EXPECT_FALSE(repaints([&] { chart.set_bar_mode("net"); }));
    EXPECT_FALSE(repaints([&] { chart.set_bar_mode("stacked"); }));
    EXPECT_TRUE(repaints([&] { chart.set_bar_mode("split"); }));
    EXPECT_EQ(Probe::bar_mode(chart), "split");
    EXPECT_FALSE(repaints([&] { chart.set_profile("middle"); }));
    EXPECT_TRUE(repaints([&] { chart.set_profile("low"); }));
    // The profile is low by now, so the absence of a repaint shows that an unknown name is turned
    // away instead of being stored as a change.
    EXPECT_FALSE(repaints([&] { chart.set_profile("sideways"); }));
    EXPECT_FALSE(repaints([&] { chart.set_strike_label_position("top"); }));
    EXPECT_TRUE(repaints([&] { chart.set_strike_label_position("middle"); }));
    EXPECT_FALSE(repaints([&] { chart.set_orientation(true); }));
    EXPECT_TRUE(repaints([&] { chart.set_orientation(false); }));
    EXPECT_FALSE(repaints([&] { chart.set_empty_message(QStringLiteral("Waiting for data...")); }));
    EXPECT_TRUE(repaints([&] { chart.set_empty_message(QStringLiteral("No data")); }));
    // The flip has not been hidden, so this call changes nothing and still repaints.
    EXPECT_TRUE(repaints([&] { chart.set_element_visible("flip", true); }));
    EXPECT_TRUE(repaints([&] { chart.set_traits(true, "PFlip"); }));
    EXPECT_EQ(Probe::flip_label(chart), "PFlip");
    // Without a third argument the flip's colour key is zero_gamma_color.
    EXPECT_EQ(Probe::flip_color_key(chart), "zero_gamma_color");
    chart.set_traits(true, "Charm 0", "charm_flip_color");
    EXPECT_EQ(Probe::flip_color_key(chart), "charm_flip_color");
}

}  // namespace
}  // namespace pelko::test
