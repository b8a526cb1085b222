/*
 * Checks how names map to elements and how an element's style and opacity are read from the chart
 * settings. The resolvers take only an element name, so the sandbox supplies the settings they
 * read, and a put or erase shows in the next call. Missing or unusable values give solid and 255.
 */
#include "gui/appearance_registry.h"

#include <gtest/gtest.h>

#include "gui/theme/theme_test_support.h"

namespace pelko {
namespace {

TEST(AppearanceRegistry, NamesAndElements) {
    EXPECT_EQ(axis_tag_name("Major Neg"), "Major \u2212");
    EXPECT_EQ(axis_tag_name("Long Gamma"), "Long \u0393");
    EXPECT_EQ(axis_tag_name("Call Wall"), "Call Wall");
    EXPECT_EQ(legend_element("gtbr_lower"), "gtbr");
    EXPECT_EQ(legend_element("expected_move"), "expected_move");
    EXPECT_EQ(level_style_element("spot_line_color"), "spot_line");
    EXPECT_EQ(level_style_element("state_major_positive_color"), "state_major_positive");
    EXPECT_EQ(level_style_element("gtbr"), "gtbr");
    EXPECT_EQ(level_style_element("_color"), "");
    ASSERT_EQ(ELEMENT_COLOR_GROUPS.size(), 7u);
    std::size_t rows = 0;
    for (const auto& g : ELEMENT_COLOR_GROUPS) rows += g.rows.size();
    EXPECT_EQ(rows, 29u);
    EXPECT_EQ(ELEMENT_STYLE_KEYS.size(), 16u);
    EXPECT_EQ(ELEMENT_ALPHA_KEYS[2], (std::pair<std::string, std::string>{"charm_flip", "zero_gamma_alpha"}));
}

TEST(AppearanceRegistry, ResolversReadTheLiveSettings) {
    test::ThemeSandbox sandbox;
    Section& chart = sandbox.chart();
    EXPECT_EQ(element_style_name("charm_flip"), "solid");
    // charm_flip takes its style from the zero_gamma_style key, while asking for zero_gamma itself
    // gives solid even with that key at dotted.
    chart.put("zero_gamma_style", "dashdot");
    EXPECT_EQ(element_style_name("charm_flip"), "dashdot");
    EXPECT_EQ(element_style_name("not_an_element"), "solid");
    chart.put("zero_gamma_style", "dotted");
    EXPECT_EQ(element_style_name("zero_gamma"), "solid");
    chart.put("max_pain_style", "dot");
    EXPECT_EQ(element_pen_style("max_pain"), Qt::DotLine);
    // Numbers are clamped to 0..255 and lose their fraction, so 300 gives 255 and 127.9 gives 127;
    // a string, null or bool counts as no value and gives 255.
    struct Case {
        nlohmann::ordered_json stored;
        int expected;
    } cases[] = {{300, 255}, {-20, 0}, {127.9, 127}, {"128", 255}, {nullptr, 255}, {true, 255}};
    for (const auto& c : cases) {
        chart.put("gtbr_alpha", c.stored);
        EXPECT_EQ(element_alpha("gtbr"), c.expected) << c.stored.dump();
    }
    chart.erase("gtbr_alpha");
    EXPECT_EQ(element_alpha("gtbr"), 255);
    chart.put("gtbr_alpha", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(element_alpha("gtbr"), 255);
}

}  // namespace
}  // namespace pelko
