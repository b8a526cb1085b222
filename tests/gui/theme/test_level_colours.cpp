/*
 * Checks the search that derives ten chart level colours from a theme's text, background, warning
 * and danger colours and the two data colours. The first tests run the search itself and read its
 * trace, one entry per level; the later ones go through the memo, which outlives a call and is
 * therefore cleared before it is measured. The expected tables are exact, so a small change to the
 * grid, the scoring or the order of levels shows up here.
 */
#include "gui/theme/level_colours.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// Drops the keys but keeps their order, so a plain list of colours can be compared by position.
std::vector<std::string> colours_of(const LevelColours& levels) {
    std::vector<std::string> out;
    for (const auto& [k, v] : levels) out.push_back(v);
    return out;
}

TEST(LevelColours, DefaultThemeResultTable) {
    std::vector<LevelSearchStep> trace;
    auto levels = detail::search_levels("#ffffff", "#181818", "#ffb300", "#ff4444", "#00ffb7", "#9418ff", &trace);
    EXPECT_NEAR(_oklch("#181818").L, 0.209, 0.0005);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"major_positive_color", "#3fcba7"},       {"major_negative_color", "#c480ff"},
        {"max_pain_color", "#ff4444"},             {"expected_move_color", "#63bfe1"},
        {"gtbr_color", "#b590b7"},                 {"state_major_positive_color", "#5ccc76"},
        {"state_major_negative_color", "#8c90ff"}, {"long_gamma_color", "#abee7d"},
        {"short_gamma_color", "#faa9c1"},          {"vanna_flip_color", "#e1a170"},
    };
    EXPECT_EQ(levels, expected);
    // Several levels may start from the same colour and are then moved apart: #00ffb7 is preferred
    // twice and ends as #5ccc76 and #abee7d.
    const std::vector<std::string> preferred = {"#73ffd7", "#c480ff", "#ff4444", "#86cdff", "#e1afed",
                                                "#00ffb7", "#9418ff", "#00ffb7", "#9418ff", "#ffb300"};
    ASSERT_EQ(trace.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(trace[i].preferred, preferred[i]) << trace[i].key;
    EXPECT_EQ(trace[0].grid_points, 144u);
    EXPECT_EQ(trace[0].in_gamut, 120u);
    // This count is not a subset of in_gamut: here it is one higher, 121 against 120.
    EXPECT_EQ(trace[0].readable, 121u);
    EXPECT_EQ(trace[0].clear, 78u);
    // A preferred colour that clears everything by 5 % wins with exactly the capped score.
    EXPECT_DOUBLE_EQ(trace[1].best_score, 1.05);
    EXPECT_DOUBLE_EQ(trace[2].best_score, 1.05);
}

TEST(LevelColours, LightAndMonochromeThemes) {
    std::vector<LevelSearchStep> trace;
    auto light = detail::search_levels("#1a1a1a", "#c8c4be", "#905020", "#b0342a", "#207040", "#b02020", &trace);
    EXPECT_NEAR(_oklch("#c8c4be").L, 0.822, 0.0005);
    EXPECT_EQ(colours_of(light), (std::vector<std::string>{"#145442", "#6c0b05", "#984e63", "#0e5e8a", "#653161",
                                                            "#317670", "#742d2e", "#317381", "#8a021c", "#840446"}));
    // The expected-move level keeps its preferred colour, while the next one moves from #70447a to
    // #653161.
    EXPECT_EQ(trace[3].preferred, "#0e5e8a");
    EXPECT_EQ(trace[4].preferred, "#70447a");

    // The vector is reused, so it is emptied to make index 0 the first step of this run.
    trace.clear();
    auto mono = detail::search_levels("#e8e8e8", "#0a0a0a", "#c0c0c0", "#e8e8e8", "#b0b0b0", "#505050", &trace);
    // With grey inputs only lightness can tell levels apart, and #5d5d5d and #6f6f6f each appear
    // twice, so callers cannot count on ten distinct colours.
    EXPECT_EQ(colours_of(mono), (std::vector<std::string>{"#868686", "#696969", "#7a7a7a", "#5d5d5d", "#808080",
                                                           "#6f6f6f", "#636363", "#747474", "#5d5d5d", "#6f6f6f"}));
    EXPECT_EQ(trace[0].readable, 26u);
    EXPECT_EQ(trace[0].clear, 8u);
}

TEST(LevelColours, MemoAndCaseFolding) {
    detail::clear_level_memo();
    IndexedMap<std::string> upper = {{"text_primary", "#FFFFFF"}, {"bg_main", "#181818"},
                                     {"accent_warning", "#FFB300"}, {"accent_danger", "#FF4444"}};
    IndexedMap<std::string> lowerc = {{"text_primary", "#ffffff"}, {"bg_main", "#181818"},
                                      {"accent_warning", "#ffb300"}, {"accent_danger", "#ff4444"}};
    auto a = derive_level_colours(upper, "#00FFB7", "#9418FF");
    auto b = derive_level_colours(lowerc, "#00ffb7", "#9418ff");
    // Both calls differ only in letter case and share one entry, so the case is folded before the
    // memo is looked up.
    EXPECT_EQ(detail::level_memo_size(), 1u);
    ASSERT_EQ(a.size(), 10u);
    std::size_t i = 0;
    for (const auto& [k, v] : a) {
        EXPECT_EQ(k, CHART_LEVEL_KEYS[i++].key);
        EXPECT_EQ(v, b.at(k));
    }
    // The memo keeps the 32 most recent argument sets.
    for (int n = 0; n < 40; ++n) {
        // Seven characters and the terminating zero fill the buffer exactly; n stays below 40, so
        // two hex digits are enough.
        char bg[8];
        std::snprintf(bg, sizeof bg, "#%02x1818", n);
        _derive_levels("#ffffff", bg, "#ffb300", "#ff4444", "#00ffb7", "#9418ff");
    }
    // At n = 24 the background is #181818, the set derived above, so 40 distinct sets go in and 32
    // stay.
    EXPECT_EQ(detail::level_memo_size(), 32u);
    // The short form #fff is refused here, not expanded, and a token missing from the map throws
    // instead of getting a default.
    EXPECT_THROW(_derive_levels("#fff", "#181818", "#ffb300", "#ff4444", "#00ffb7", "#9418ff"), ColorError);
    EXPECT_THROW(derive_level_colours(IndexedMap<std::string>{{"bg_main", "#000000"}}, "#00ffb7", "#9418ff"),
                 std::out_of_range);
}

TEST(LevelColours, PartnersAndGamut) {
    EXPECT_EQ(_level_partners("spot_line_color").size(), 12u);
    // The set includes the level itself, so code that compares a level with its partners meets its
    // own key.
    EXPECT_EQ(_level_partners("long_gamma_color"),
              (std::set<std::string>{"spot_line_color", "zero_gamma_color", "expected_move_color", "gtbr_color",
                                     "max_pain_color", "long_gamma_color", "short_gamma_color"}));
    EXPECT_THROW(_level_partners("call_oi_color"), std::invalid_argument);
    // The three lists run in parallel: entry 0 is white, entry 1 a mid lightness with more chroma
    // than sRGB can show at that hue.
    auto [rows, ok] = _oklch_linear({1.0, 0.5}, {0.0, 0.4}, {0.0, 30.0});
    EXPECT_TRUE(ok[0]);
    EXPECT_FALSE(ok[1]);
    EXPECT_NEAR(rows[0][0], 1.0, 1e-6);
    auto lch = _oklch("#ffffff");
    EXPECT_NEAR(lch.L, 1.0, 1e-6);
    // White has almost no chroma, so its hue is arbitrary, yet it must still lie in the range from
    // 0 up to but not including 360.
    EXPECT_GE(lch.h, 0.0);
    EXPECT_LT(lch.h, 360.0);
}

}  // namespace
}  // namespace pelko
