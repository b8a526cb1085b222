#include "gui/theme/chart_colors.h"

#include <gtest/gtest.h>

#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::LogCapture;
using test::ThemeSandbox;
using Json = nlohmann::ordered_json;

TEST(ChartColors, StoredValueWinsElseTheCurrentTheme) {
    ThemeSandbox sandbox;
    Section& chart = sandbox.chart();
    EXPECT_EQ(chart_color("spot_line_color"), "#ffffff");
    chart.put("spot_line_color", "");
    EXPECT_EQ(chart_color("spot_line_color"), "");  // an empty text is a stored value
    chart.put("spot_line_color", nullptr);
    EXPECT_EQ(chart_color("spot_line_color"), "#ffffff");  // null is not
    chart.put("spot_line_color", "#abcdef");
    EXPECT_EQ(chart_color("spot_line_color"), "#abcdef");

    // An absent key follows the theme without any apply_chart_defaults.
    get_theme_manager().apply_theme("light");
    EXPECT_EQ(chart_color("zero_gamma_color"), "#905020");

    LogCapture logs;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(chart_color("no_such_color"), "#1A1A1A");
    EXPECT_EQ(logs.count("[THEME] Unknown chart appearance key: 'no_such_color'"), 1);  // once per key
    chart.put("data_positive_color", 12);
    EXPECT_EQ(chart_color("data_positive_color"), "#207040");
    EXPECT_EQ(logs.count("does not hold a colour text: 'data_positive_color'"), 1);

    // A store replaced under the index is seen at once.
    ThemeSandbox other;
    EXPECT_EQ(chart_color("spot_line_color"), "#ffffff");
}

// The lookup index follows every way the store changes the section: a preview and its rollback,
// the master reset and a reload from disk.
TEST(ChartColors, IndexFollowsPreviewResetAndReload) {
    ThemeSandbox sandbox;
    ConfigManager& store = *sandbox.store;
    store.set("CHART_SETTINGS", "spot_line_color", "#111111");
    EXPECT_EQ(chart_color("spot_line_color"), "#111111");
    store.begin_preview();
    store.CHART_SETTINGS.put("spot_line_color", "#222222");
    EXPECT_EQ(chart_color("spot_line_color"), "#222222");
    store.end_preview(false);
    EXPECT_EQ(chart_color("spot_line_color"), "#111111");
    ASSERT_TRUE(store.flush());
    store.CHART_SETTINGS.put("spot_line_color", "#333333");
    EXPECT_EQ(chart_color("spot_line_color"), "#333333");
    store.reload();
    EXPECT_EQ(chart_color("spot_line_color"), "#111111");
    ASSERT_TRUE(store.reset_ui_to_defaults());
    EXPECT_EQ(chart_color("spot_line_color"), "#ffffff");
}

TEST(ChartColors, OverrideList) {
    ThemeSandbox sandbox;
    Section& chart = sandbox.chart();
    mark_appearance_override({});
    EXPECT_EQ(chart.get(APPEARANCE_OVERRIDES_KEY), Json::array());
    clear_appearance_overrides();
    EXPECT_FALSE(chart.contains(APPEARANCE_OVERRIDES_KEY));
    clear_appearance_overrides();

    mark_appearance_override({"zero_gamma_color", std::nullopt, "", "spot_line_color"});
    EXPECT_EQ(chart.get(APPEARANCE_OVERRIDES_KEY), Json::parse(R"(["spot_line_color", "zero_gamma_color"])"));
    mark_appearance_override({"spot_line_color"});
    EXPECT_EQ(chart.get(APPEARANCE_OVERRIDES_KEY).size(), 2u);
    EXPECT_EQ(appearance_overrides(), (std::set<std::string>{"spot_line_color", "zero_gamma_color"}));
    // A hand-edited entry that is not a list counts as empty.
    chart.put(APPEARANCE_OVERRIDES_KEY, "spot_line_color");
    EXPECT_TRUE(appearance_overrides().empty());
}

TEST(ChartColors, ReconcileAndApplyKeepOverridesAndForeignKeys) {
    ThemeSandbox sandbox;
    Section& chart = sandbox.chart();
    const std::size_t theme_keys = get_chart_defaults().size();
    LogCapture logs;
    EXPECT_EQ(reconcile_chart_defaults(), static_cast<int>(theme_keys));  // every key was missing
    EXPECT_EQ(reconcile_chart_defaults(), 0);
    EXPECT_EQ(logs.count("chart appearance key(s) set to the tallmere defaults"), 1);

    chart.put("spot_line_color", "#FFFFFF");  // differs only in case: rewritten
    chart.put("zero_gamma_color", "#010203");
    mark_appearance_override({"zero_gamma_color"});
    EXPECT_EQ(reconcile_chart_defaults(), 1);
    EXPECT_EQ(chart.get("spot_line_color"), "#ffffff");
    EXPECT_EQ(chart.get("zero_gamma_color"), "#010203");

    logs.clear();
    apply_chart_defaults("light", false);
    apply_chart_defaults("light", false);
    EXPECT_EQ(logs.count("[THEME] Preview: 69 chart colors for: light"), 2);  // counts writes
    EXPECT_EQ(chart.get("zero_gamma_color"), "#010203");
    EXPECT_EQ(chart.get("spot_line_color"), "#1a1a1a");
    EXPECT_EQ(chart.get("grid_alpha"), 0.1);  // not a theme key
    EXPECT_FALSE(sandbox.store->save_timer_active());

    logs.clear();
    apply_chart_defaults("no_such_theme");
    EXPECT_TRUE(logs.contains("[THEME] Applied 69 chart colors for: no_such_theme", "INFO"));
    EXPECT_EQ(chart.get("spot_line_color"), "#ffffff");  // the default theme's values
    EXPECT_TRUE(sandbox.store->save_timer_active());
    logs.clear();
    apply_chart_defaults({}, false);
    EXPECT_TRUE(logs.contains("for: tallmere"));
}

}  // namespace
}  // namespace pelko
