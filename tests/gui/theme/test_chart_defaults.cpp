/*
 * Checks the table of chart settings that build_chart_defaults makes from a theme's colour tokens
 * and its two data colours. One case compares the built-in themes with each other, one pins the
 * default theme's values and the key order, and one compares the result with the shipped
 * configuration file. A new or renamed key therefore has to be changed in the builder, in the
 * counts and positions here, and in that file.
 */
#include "gui/theme/chart_defaults.h"

#include <fstream>

#include <gtest/gtest.h>

#include "gui/theme/level_colours.h"
#include "gui/theme/theme.h"

namespace pelko {
namespace {

TEST(ChartDefaults, EveryThemeYieldsTheSameSeventyKeys) {
    std::vector<std::string> first_keys;
    for (const auto& spec : builtin_theme_specs()) {
        ChartDefaults d = build_chart_defaults(spec.colors, spec.data.first, spec.data.second);
        ASSERT_EQ(d.size(), 70u) << spec.theme_id;
        std::vector<std::string> keys;
        for (const auto& [k, v] : d) {
            keys.push_back(k);
            // The length test comes first because size() - 6 is unsigned and would wrap on a
            // shorter key. Numbers, such as the alpha values, are skipped by is_string().
            if (v.is_string() && k.size() > 6 && k.substr(k.size() - 6) == "_color") {
                const std::string s = v.get<std::string>();
                EXPECT_EQ(s, detail::lower(s)) << spec.theme_id << " " << k;
            }
        }
        for (const auto& [k, v] : CHART_STANDARD) EXPECT_EQ(*d.find(k), v) << spec.theme_id << " " << k;
        // The first theme sets the reference. Comparing vectors checks order as well as names, so
        // a theme that yields the same keys in another order fails.
        if (first_keys.empty())
            first_keys = keys;
        else
            EXPECT_EQ(keys, first_keys) << spec.theme_id;
    }
}

TEST(ChartDefaults, DefaultThemeRolesAndLevels) {
    // The default theme must stay first in the list; the factory file case relies on this too.
    const ThemeSpec& tallmere = builtin_theme_specs().front();
    ChartDefaults d = build_chart_defaults(tallmere.colors, "#00ffb7", "#9418ff");
    for (const char* k : {"spot_line_color", "put_oi_color", "ivhv_hv_color", "straddle_line_color"})
        EXPECT_EQ(*d.find(k), "#ffffff") << k;
    for (const char* k : {"zero_gamma_color", "cumulative_gamma_curve_color", "metric_elevated_color", "ivhv_iv_color"})
        EXPECT_EQ(*d.find(k), "#ffb300") << k;
    for (const char* k : {"data_positive_color", "metric_normal_color", "ivhv_discount_color", "skew_smile_color",
                          "vrp_bar_overvalued_color", "series_fill_color"})
        EXPECT_EQ(*d.find(k), "#00ffb7") << k;
    for (const char* k : {"data_negative_color", "ivhv_premium_color", "vrp_bar_undervalued_color"})
        EXPECT_EQ(*d.find(k), "#9418ff") << k;
    EXPECT_EQ(*d.find("metric_alert_color"), "#ff4444");
    EXPECT_EQ(*d.find("call_oi_color"), "#6b6b6b");
    EXPECT_EQ(*d.find("major_positive_color"), "#3fcba7");
    EXPECT_EQ(*d.find("vanna_flip_color"), "#e1a170");
    EXPECT_EQ(*d.find("series_fill_alpha"), 0);
    EXPECT_EQ(*d.find("put_oi_alpha"), 193);
    EXPECT_EQ(*d.find("expected_move_alpha"), 35);
    // Role keys come first, then the levels, then the standard set.
    EXPECT_EQ(d.begin()->first, "spot_line_color");
    // Positions 0 to 18 hold 19 role keys, 19 to 28 hold 10 levels, and the remaining 41 from 29
    // on are the standard set, 70 in all. Adding a role key shifts both positions.
    EXPECT_EQ((d.begin() + 19)->first, "major_positive_color");
    EXPECT_EQ((d.begin() + 29)->first, "series_fill_alpha");

    // An upper-case token comes out lower case.
    const ThemeSpec& foundry = builtin_theme_specs()[1];
    ChartDefaults f = build_chart_defaults(foundry.colors, foundry.data.first, foundry.data.second);
    EXPECT_EQ(*f.find("spot_line_color"), "#ececec");
    // A token map that lacks a needed name throws instead of filling in a colour.
    EXPECT_THROW(build_chart_defaults(TokenMap{{"text_primary", "#ffffff"}}, "#00ffb7", "#9418ff"), std::out_of_range);
}

// The factory file carries the default theme's values, so new keys enter a configuration right.
TEST(ChartDefaults, FactoryFileCarriesTheDefaultTheme) {
    std::ifstream in(std::string(PELKO_RESOURCE_DIR) + "/default_config.json");
    const auto factory = nlohmann::ordered_json::parse(in).at("CHART_SETTINGS");
    const ThemeSpec& t = builtin_theme_specs().front();
    // Goes one way only: the file may hold further chart keys, but each built key must be there
    // with an equal value.
    for (const auto& [k, v] : build_chart_defaults(t.colors, t.data.first, t.data.second)) {
        // Stops the case with the key's name; without it, at() below would throw on a missing key.
        ASSERT_TRUE(factory.contains(k)) << k;
        EXPECT_EQ(factory.at(k), v) << k;
    }
}

}  // namespace
}  // namespace pelko
