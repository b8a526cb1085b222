// The per-panel view: a panel's own copy carries its overrides and nothing else of another
// panel's, and the strike count and time window read absent and null apart.
#include <gtest/gtest.h>

#include "gui/panels/panel_view.h"

namespace pelko::test {
namespace {

// Every override differs from the panel-wide values of 30 strikes and 900 seconds, so a test can
// tell an override from a fallback. The view points at the caller's StrikeView, which therefore
// has to outlive it.
PanelView unlinked_view(StrikeView& strikes) {
    PanelView view;
    view.strike_view = &strikes;
    view.visual_strike_count = 60;
    view.panel_strike_count = 30;
    view.time_window_seconds = 900;
    view.panel_strike_overrides = {{"gex_chart", 20}, {"both", 50}};
    // The 0 for "both" is a real override: it has to replace 900, so presence in the map decides
    // and not whether the number is nonzero.
    view.panel_time_overrides = {{"heatmap#2", 300}, {"both", 0}};
    return view;
}

TEST(PanelView, OwnCopyCarriesOnlyThatPanelsOverrides) {
    StrikeView strikes;
    const PanelView view = unlinked_view(strikes);
    struct Case {
        const char* panel;
        bool copied;
        Tri<int> strike_count;
        Tri<int> window;
    };
    const Case cases[] = {
        {"metrics", false, 30, 900},
        {"gex_chart#2", false, 30, 900},  // another slot of the family has none
        {"gex_chart", true, 20, 900},
        {"heatmap#2", true, 30, 300},
        {"both", true, 50, 0},
    };
    for (const auto& c : cases) {
        const auto own = view.own_copy_for(c.panel);
        ASSERT_EQ(own.has_value(), c.copied) << c.panel;
        // A panel without a copy reads the shared view itself, so both outcomes run through the
        // same checks. For "gex_chart" the copy reads 20 strikes and keeps the 900 seconds,
        // because it has no time override; "heatmap#2" is the reverse, 30 and 300.
        const PanelView& seen = own ? *own : view;
        EXPECT_EQ(seen.panel_strike_count, c.strike_count) << c.panel;
        EXPECT_EQ(seen.time_window_seconds, c.window) << c.panel;
        // The copy points at the same StrikeView object, not at a duplicate.
        EXPECT_EQ(seen.strike_view.data(), &strikes) << c.panel;
        EXPECT_EQ(seen.visual_strike_count, 60) << c.panel;
        EXPECT_EQ(seen.panel_strike_overrides, view.panel_strike_overrides) << c.panel;
    }
    // The shared view stays as it was.
    EXPECT_EQ(view.panel_strike_count, Tri<int>(30));
    EXPECT_EQ(view.time_window_seconds, Tri<int>(900));
}

TEST(PanelView, AnOverrideFillsAValueTheFrameLacks) {
    PanelView empty;  // an instrument switch's frame: no view keys at all
    EXPECT_FALSE(empty.own_copy_for("gex_chart"));
    empty.panel_strike_overrides = {{"gex_chart", 20}};
    const auto own = empty.own_copy_for("gex_chart");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->panel_strike_count, Tri<int>(20));
    // Only the overridden field is filled; the window stays absent and does not turn into null or
    // 0.
    EXPECT_TRUE(own->time_window_seconds.absent());
    EXPECT_FALSE(own->strike_view);
}

TEST(PanelView, StrikeCountAndWindowTellAbsentFromNull) {
    struct Case {
        const char* what;
        Tri<int> strike_count;
        Tri<int> window;
        std::optional<int> strikes;
        int seconds;
    };
    // An absent strike count falls back to visual_strike_count, here 60, while an explicit null
    // yields no count at all. The window makes no such difference: absent and null both read as 0
    // seconds.
    const Case cases[] = {
        {"both absent", {}, {}, 60, 0},
        {"both null", Tri<int>::null(), Tri<int>::null(), std::nullopt, 0},
        {"both set", 20, 600, 20, 600},
    };
    for (const auto& c : cases) {
        PanelView view;
        view.visual_strike_count = 60;
        view.panel_strike_count = c.strike_count;
        view.time_window_seconds = c.window;
        EXPECT_EQ(view.strike_count(), c.strikes) << c.what;
        EXPECT_EQ(view.time_window(), c.seconds) << c.what;
    }
    // Even a view that no frame has filled yields a count.
    EXPECT_EQ(PanelView{}.strike_count(), 40);
}

}  // namespace
}  // namespace pelko::test
