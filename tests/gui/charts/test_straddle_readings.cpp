// The straddle vocabulary: ids, their order, defaults, display words and the row tooltip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gui/charts/straddle_readings.h"

namespace pelko::test {
namespace {

using namespace pelko::straddle;

// Pins ids by index as well as by content: STYLES and STYLE_OPTIONS are paired by position, so
// reordering one array alone fails here.
TEST(StraddleReadings, TablesFollowTheReadingOrder) {
    EXPECT_EQ(SERIES[0], "straddle");
    EXPECT_EQ(SERIES[1], "iv");
    EXPECT_EQ(STYLES[0], "pane");
    EXPECT_EQ(STYLES[1], "ribbon");
    EXPECT_EQ(STYLE_OPTIONS[0], "Pane");
    EXPECT_EQ(STYLE_OPTIONS[1], "Ribbon");
    for (std::string_view s : SERIES) {
        const std::string name(s);
        EXPECT_EQ(DEFAULT_STYLES().at(name), "pane");
        EXPECT_TRUE(DEFAULT_VISIBLE().at(name));
        EXPECT_EQ(LABELS().at(name), SHORT().at(name));
    }
    EXPECT_EQ(LABELS().at("straddle"), "Straddle");
    EXPECT_EQ(LABELS().at("iv"), "IV");
    // The loop above proves that each id in SERIES has an entry; equal sizes then prove that no
    // map carries an extra key.
    for (const auto* m : {&LABELS(), &SHORT()}) EXPECT_EQ(m->size(), SERIES.size());
    EXPECT_EQ(DEFAULT_STYLES().size(), SERIES.size());
    EXPECT_EQ(DEFAULT_VISIBLE().size(), SERIES.size());
}

TEST(StraddleReadings, OnlyExactStyleIdsAreStyles) {
    // Matching is case-sensitive and untrimmed: "Pane" is the display word, not the id, and "pane
    // " fails on its trailing space.
    for (const char* s : {"Pane", "", "line", "Ribbon", "pane "}) EXPECT_FALSE(is_style(s)) << s;
    EXPECT_TRUE(is_style("pane"));
    EXPECT_TRUE(is_style("ribbon"));
}

TEST(StraddleReadings, TooltipIsSixLinesWithThePlusMinusSign) {
    const std::string tip(TIP_STRADDLE);
    // Five breaks with none at the end make six lines.
    EXPECT_EQ(std::ranges::count(tip, '\n'), 5);
    EXPECT_NE(tip.back(), '\n');
    // The searched text runs over the line break, so it pins where the line wraps as well as the
    // sign.
    EXPECT_NE(tip.find("as \u00b1 % of spot (the\n"), std::string::npos);
    EXPECT_TRUE(tip.starts_with("ATM 0DTE straddle: call mid + put mid at the at-the-money strike for\n"));
    EXPECT_TRUE(tip.ends_with("\nThe last hour is hatched: 0DTE IV rises by nature into the close."));
}

}  // namespace
}  // namespace pelko::test
