/*
 * Checks how an icon's colours are chosen. Paints are normalised to six-digit hex, ids and classes
 * are matched to roles, and a role's colour comes from the chart settings or the theme and is then
 * lifted until it stands out from the surface. The helpers are tested on plain values; the last
 * test needs a ThemeSandbox because it writes chart settings and switches themes.
 */
#include "gui/theme/icon_palette.h"

#include <gtest/gtest.h>

#include "gui/theme/theme_test_support.h"

namespace pelko {
namespace {

SvgElement element(std::vector<std::pair<std::string, std::string>> attrs) {
    SvgElement e;
    e.name = "path";
    for (auto& [k, v] : attrs) e.set(k, v);
    return e;
}

TEST(IconPalette, ContrastLift) {
    // Each step mixes in 5 % more white on a dark surface or black on a light one. For #8800ff the
    // ninth step is 45 %: 136 + 0.45 * 119 = 189.55, or be, and 0.45 * 255 = 114.75, or 73. Black
    // ends at 55 %, which is 8c.
    struct Case {
        const char* colour;
        const char* surface;
        const char* expected;
    } cases[] = {
        {"#8800ff", "#313131", "#be73ff"},  // ninth step
        {"#9418ff", "#313131", "#b969ff"},  // seventh step
        {"#00ffb7", "#313131", "#00ffb7"},  // already readable
        {"#00FFB7", "#313131", "#00FFB7"},  // returned as stored
        {"#207040", "#D4D0CA", "#1e6a3d"},  // light surface: toward black
        {"#b02020", "#D4D0CA", "#b02020"},
        {"#000000", "#313131", "#8c8c8c"},  // never reaches the floor: the last candidate
    };
    for (const auto& c : cases) EXPECT_EQ(_lift_for_contrast(c.colour, c.surface), c.expected) << c.colour;
    EXPECT_NEAR(_contrast("#8800ff", "#313131"), 2.16, 0.005);
    EXPECT_DOUBLE_EQ(_luminance("nonsense"), 1.0);
    // Text that is no colour counts as white, luminance 1.0, so it already passes on the dark
    // surface and comes back as stored; on the light one it falls short and ends as black.
    EXPECT_EQ(_lift_for_contrast("nonsense", "#313131"), "nonsense");
    EXPECT_EQ(_lift_for_contrast("nonsense", "#D4D0CA"), "#000000");
}

TEST(IconPalette, PaintNormalisationAndRoles) {
    EXPECT_EQ(_hex6(std::nullopt), "#ffffff");
    EXPECT_EQ(_hex6(""), "#ffffff");
    EXPECT_EQ(_hex6("   "), "#ffffff");
    // _hex6 trims but keeps the case, while _norm_hex also lowers it, so that equal paints compare
    // equal.
    EXPECT_EQ(_hex6("  #AbCdEf "), "#AbCdEf");
    EXPECT_EQ(_norm_hex(" White "), "#ffffff");
    // Three characters are doubled one by one and eight digits lose their alpha pair; four or five
    // digits give nullopt.
    EXPECT_EQ(_norm_hex("#FFF"), "#ffffff");
    EXPECT_EQ(_norm_hex("#00ffb7cc"), "#00ffb7");
    EXPECT_EQ(_norm_hex("#xyz"), "#xxyyzz");
    for (const char* none : {"#00ff", "#00ffb", "black", "none", "url(#g)"}) EXPECT_EQ(_norm_hex(none), std::nullopt) << none;
    EXPECT_EQ(_norm_hex(std::nullopt), std::nullopt);
    for (const char* no : {"none", "  none ", "url(#grad)", ""}) EXPECT_FALSE(_paintable(no)) << no;
    EXPECT_FALSE(_paintable(std::nullopt));
    // The word none is matched after trimming but with its case, and only a truly empty string
    // counts as no paint, so blanks pass.
    for (const char* yes : {"None", "#fff", "  "}) EXPECT_TRUE(_paintable(yes)) << yes;

    EXPECT_EQ(_token_for(element({{"id", "Negative_2"}})), "negative");
    // The id is tried first; as frame names no role, the class decides. In a class the role word
    // has to come first, which is why the next case finds nothing.
    EXPECT_EQ(_token_for(element({{"id", "frame"}, {"class", "neutral axis"}})), "neutral");
    EXPECT_EQ(_token_for(element({{"class", "extra positive"}})), std::nullopt);
    EXPECT_EQ(_token_for(element({})), std::nullopt);

    // The alpha pair becomes a share of 255 with three decimals: 80 is 128 / 255 = 0.502. An
    // opacity the element already has is kept, and a missing or unreadable pair writes nothing.
    struct AlphaCase {
        const char* fill;
        std::optional<std::string> own;
        std::optional<std::string> expected;
    } alpha[] = {{"#00ffb780", std::nullopt, "0.502"}, {"#00ffb7cc", std::nullopt, "0.800"},
                 {"#00ffb7cc", "0.3", "0.3"},          {"#00ffb7", std::nullopt, std::nullopt},
                 {"#00ffb7zz", std::nullopt, std::nullopt}};
    for (const auto& c : alpha) {
        SvgElement e = element({});
        if (c.own) e.set("fill-opacity", *c.own);
        _preserve_alpha(e, "fill-opacity", c.fill);
        EXPECT_EQ(e.get("fill-opacity"), c.expected) << c.fill;
    }
}

TEST(IconPalette, RoleColoursAndPaletteKey) {
    test::ThemeSandbox sandbox;
    Section& chart = sandbox.chart();
    get_theme_manager().apply_theme("light");
    chart.put("data_positive_color", "#207040");
    chart.put("data_negative_color", "#b02020");
    IconPaletteKey key = icon_palette_key();
    EXPECT_EQ(key.theme_id, "light");
    EXPECT_EQ(key.data[0], nlohmann::ordered_json("#207040"));
    EXPECT_EQ(key.data[2], std::nullopt);
    EXPECT_EQ(_role_color("positive"), "#1e6a3d");
    EXPECT_EQ(_role_color("negative"), "#b02020");
    EXPECT_EQ(_role_color("emphasis"), _lift_for_contrast("#2060A0", "#D4D0CA"));  // absent: the accent
    EXPECT_EQ(_role_color("neutral"), "#1A1A1A");
    EXPECT_EQ(_role_color("surface"), "#D4D0CA");
    EXPECT_THROW(_role_color("background"), std::invalid_argument);

    get_theme_manager().apply_theme("tallmere");
    chart.put("zero_gamma_color", "   ");
    // Blanks are a stored value and normalise to white, whereas an empty string counts as absent
    // and falls back to the accent.
    EXPECT_EQ(_role_color("emphasis"), "#ffffff");
    chart.put("zero_gamma_color", "");
    EXPECT_EQ(_role_color("emphasis"), "#00ffb7");
    IconPaletteKey other = icon_palette_key();
    EXPECT_NE(other, key);
    EXPECT_TRUE(other < key || key < other);
}

}  // namespace
}  // namespace pelko
