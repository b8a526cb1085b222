// The settings facade: clamping, where each value is stored and how, log lines and callbacks.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "config/settings_manager.h"
#include "support/log_capture.h"
#include "test_config_support.h"

namespace pelko::test {
namespace {

// Fixture with a facade over a real store. The user file starts equal to the factory file, so a
// changed value comes from the test itself. settings writes into *store and is declared after it,
// so it is destroyed first.
class SettingsFacade : public ::testing::Test {
protected:
    ConfigSandbox box;
    std::unique_ptr<ConfigManager> store;
    std::unique_ptr<SettingsManager> settings;

    void SetUp() override {
        box.write_defaults(small_defaults());
        box.write_user(small_defaults());
        store = box.make();
        settings = std::make_unique<SettingsManager>(*store);
    }
};

// Runs each setter through the same four checks: the stored value, its JSON type, one callback,
// and the callback's argument.
TEST_F(SettingsFacade, StoringSettersTruncateClampAndHandTheStoredValueBack) {
    struct Case {
        const char* name;
        std::function<void(double)> call;
        // Points into the store's own sections, so a check reads the live value after the call.
        Section* section;
        const char* key;
        double arg;
        Json stored;
    };
    std::vector<int> seen;
    // All five callbacks feed one list; it is cleared before each case, so a callback from the
    // wrong setter shows up as a wrong count or value.
    settings->on_refresh_rate_changed = [&](int v) { seen.push_back(v); };
    settings->on_strike_range_changed = [&](int v) { seen.push_back(v); };
    settings->on_line_thickness_changed = [&](int v) { seen.push_back(v); };
    settings->on_bar_fill_changed = [&](int v) { seen.push_back(v); };
    settings->on_snapshot_interval_changed = [&](int v) { seen.push_back(v); };
    auto refresh = [&](double v) { settings->set_refresh_rate(v); };
    auto strikes = [&](double v) { settings->set_strike_range(v); };
    auto strikes_saved = [&](double v) { settings->set_strike_range(v, true); };
    auto thickness = [&](double v) { settings->set_line_thickness(v); };
    auto fill = [&](double v) { settings->set_bar_fill(v); };
    auto interval = [&](double v) { settings->set_snapshot_interval(v); };
    // Fractions are cut, not rounded: 2.9 gives 2. The strike argument is stored times ten between
    // 10 and 2000, so 4 gives 40 and 250 stops at 2000. The interval goes to the nearest offered
    // choice, and a tie goes down: 45 lies 15 from both 30 and 60 and becomes 30.
    const Case cases[] = {
        {"refresh 75", refresh, &store->REFRESH_SETTINGS, "default_interval_seconds", 75, 60},
        {"refresh -5", refresh, &store->REFRESH_SETTINGS, "default_interval_seconds", -5, 0},
        {"refresh 0", refresh, &store->REFRESH_SETTINGS, "default_interval_seconds", 0, 0},
        {"refresh 2.9", refresh, &store->REFRESH_SETTINGS, "default_interval_seconds", 2.9, 2},
        {"strikes 0", strikes, &store->APP_SETTINGS, "strike_range", 0, 10},
        {"strikes 4", strikes, &store->APP_SETTINGS, "strike_range", 4, 40},
        {"strikes 250 saved", strikes_saved, &store->APP_SETTINGS, "strike_range", 250, 2000},
        {"thickness 0", thickness, &store->CHART_SETTINGS, "line_thickness", 0, 1},
        {"thickness 2.7", thickness, &store->CHART_SETTINGS, "line_thickness", 2.7, 2},
        {"thickness 5", thickness, &store->CHART_SETTINGS, "line_thickness", 5, 3},
        {"fill 10", fill, &store->CHART_SETTINGS, "bar_fill_pct", 10, 20},
        {"fill 150", fill, &store->CHART_SETTINGS, "bar_fill_pct", 150, 100},
        // The recording interval follows the configuration's rule: offered choices only, so the
        // facade never stores an interval the recorder's day file is not sized for.
        {"interval 0", interval, &store->HISTORY_SETTINGS, "snapshot_interval_seconds", 0, 10},
        {"interval 600", interval, &store->HISTORY_SETTINGS, "snapshot_interval_seconds", 600, 60},
        {"interval 45 (a tie)", interval, &store->HISTORY_SETTINGS, "snapshot_interval_seconds", 45, 30},
        {"interval 30", interval, &store->HISTORY_SETTINGS, "snapshot_interval_seconds", 30, 30},
        {"interval -0.5", interval, &store->HISTORY_SETTINGS, "snapshot_interval_seconds", -0.5, 10},
    };
    for (const auto& c : cases) {
        seen.clear();
        c.call(c.arg);
        EXPECT_EQ(c.section->get(c.key), c.stored) << c.name;
        // Needed beside the equality check, since JSON numbers compare by value: a stored 60.0
        // would equal 60 and pass.
        EXPECT_TRUE(c.section->get(c.key).is_number_integer()) << c.name;
        ASSERT_EQ(seen.size(), 1u) << c.name;
        // The callback receives the stored value, not the argument: set_strike_range(4) reports
        // 40.
        EXPECT_EQ(seen[0], c.stored.get<int>()) << c.name;
    }
}

TEST_F(SettingsFacade, GridAndBarStyleAreStoredInPlaceWithTheirLogLines) {
    LogCapture logs;
    std::vector<double> grids;
    settings->on_grid_changed = [&](double v) { grids.push_back(v); };
    // Alpha is held between 0 and 0.5: -0.1 becomes 0.0, 0.8 becomes 0.5 and 0.25 passes
    // unchanged, as the list below shows.
    settings->update_grid(-0.1);
    settings->update_grid(0.8);
    settings->update_grid(0.25);
    EXPECT_EQ(grids, (std::vector<double>{0.0, 0.5, 0.25}));
    EXPECT_EQ(store->CHART_SETTINGS.get("grid_alpha"), 0.25);
    EXPECT_TRUE(logs.contains("[SETTINGS] Grid updated: alpha=0.0", "DEBUG"));
    EXPECT_TRUE(logs.contains("[SETTINGS] Grid updated: alpha=0.25", "DEBUG"));
    settings->set_bar_style(true);
    settings->set_bar_style(false);
    EXPECT_EQ(store->CHART_SETTINGS.get("bar_rounded_caps"), false);
    EXPECT_TRUE(logs.contains("[SETTINGS] Bar style set to rounded", "INFO"));
    EXPECT_TRUE(logs.contains("[SETTINGS] Bar style set to square", "INFO"));
    settings->set_line_thickness(2);
    settings->set_bar_fill(70);
    EXPECT_TRUE(logs.contains("[SETTINGS] Line thickness set to 2px", "INFO"));
    EXPECT_TRUE(logs.contains("[SETTINGS] Bar thickness set to 70%", "INFO"));
    // Covers every line captured so far, so a message from another logger during these calls would
    // fail here too.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.logger, "managers.settings_manager") << line.message;
    // None of these schedule a save; save_all_settings does.
    EXPECT_FALSE(store->save_dirty());
    EXPECT_FALSE(store->save_timer_active());
    bool saved = false;
    settings->on_settings_saved = [&] { saved = true; };
    // Requests the save and fires the callback; run_pending_save below does the write at once
    // instead of waiting for the debounce time. The file then holds the bar fill of 70 that was
    // set only in memory.
    settings->save_all_settings();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(logs.contains("[SETTINGS] All settings saved", "INFO"));
    ASSERT_TRUE(store->run_pending_save());
    EXPECT_EQ(box.read_json(box.config_file())["CHART_SETTINGS"]["bar_fill_pct"], 70);
}

// The setters differ in their default: set_strike_range without a flag writes in memory only,
// while set_refresh_rate without one asks for a save.
TEST_F(SettingsFacade, SaveFlagChoosesBetweenASaveRequestAndAnInPlaceWrite) {
    settings->set_strike_range(8);  // slider moving: in place
    EXPECT_FALSE(store->save_dirty());
    settings->set_strike_range(8, true);  // released
    EXPECT_TRUE(store->save_timer_active());
    // Clears the pending save. Without it the store would still be dirty and the check after the
    // two unsaved calls would fail.
    ASSERT_TRUE(store->run_pending_save());
    settings->set_snapshot_interval(30, false);
    settings->set_refresh_rate(3, false);
    EXPECT_FALSE(store->save_dirty());
    settings->set_refresh_rate(4);
    EXPECT_TRUE(store->save_dirty());
}

// Logging depends on a change, the callback does not. The rate starts at 1, so the first 5 logs
// and the second is silent, yet both call back. Futures go on, on, off: one line for each state,
// three callbacks.
TEST_F(SettingsFacade, RefreshRateAndFuturesLogOnlyOnChangeButAlwaysCallBack) {
    LogCapture logs;
    int refresh_calls = 0, futures_calls = 0;
    settings->on_refresh_rate_changed = [&](int) { ++refresh_calls; };
    settings->on_futures_toggled = [&](bool) { ++futures_calls; };
    settings->set_refresh_rate(5);
    settings->set_refresh_rate(5);
    settings->toggle_futures(true);
    settings->toggle_futures(true);
    settings->toggle_futures(false);
    EXPECT_EQ(logs.count("[SETTINGS] Refresh rate set to 5s"), 1);
    EXPECT_EQ(logs.count("[SETTINGS] Futures conversion enabled"), 1);
    EXPECT_EQ(logs.count("[SETTINGS] Futures conversion disabled"), 1);
    EXPECT_EQ(refresh_calls, 2);
    EXPECT_EQ(futures_calls, 3);
    // A copy taken before the preview. The theme reaches the callback, but the stored UI settings
    // must stay equal to this copy.
    Json before = store->document();
    std::string theme;
    settings->on_theme_changed = [&](const std::string& t) { theme = t; };
    settings->preview_theme("night");
    EXPECT_EQ(theme, "night");
    EXPECT_TRUE(logs.contains("[SETTINGS] Previewing theme: night", "INFO"));
    EXPECT_EQ(store->document()["UI_SETTINGS"], before["UI_SETTINGS"]);
}

TEST_F(SettingsFacade, FailuresAreLoggedAndCompletedStepsStay) {
    LogCapture logs;
    int calls = 0;
    settings->on_line_thickness_changed = [&](int) { ++calls; };
    // NaN and infinity have no integer to store, so each setter must fail before it writes or
    // calls back: grid_alpha keeps the factory 0.1 and line_thickness is never created. The setter
    // logs the failure; nothing is thrown to the caller.
    settings->set_line_thickness(std::numeric_limits<double>::quiet_NaN());
    settings->set_bar_fill(std::numeric_limits<double>::infinity());
    settings->update_grid(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(logs.contains("[SETTINGS] Failed to set line thickness: ", "ERROR"));
    EXPECT_TRUE(logs.contains("[SETTINGS] Failed to set bar fill: ", "ERROR"));
    EXPECT_TRUE(logs.contains("[SETTINGS] Failed to update grid: ", "ERROR"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(store->CHART_SETTINGS.get("grid_alpha"), 0.1);
    EXPECT_FALSE(store->CHART_SETTINGS.contains("line_thickness"));

    // Here the failure comes after the write. The callback's exception is caught and its text
    // logged, and the new interval of 30 stays in the store: there is no rollback.
    settings->on_snapshot_interval_changed = [](int) { throw std::runtime_error("window gone"); };
    settings->set_snapshot_interval(30, false);
    EXPECT_TRUE(logs.contains("[SETTINGS] Failed to set snapshot interval: window gone", "ERROR"));
    EXPECT_EQ(store->HISTORY_SETTINGS.get("snapshot_interval_seconds"), 30);
}

TEST_F(SettingsFacade, SnapshotIntervalReadAndReload) {
    EXPECT_EQ(settings->get_current_snapshot_interval(), 10);
    // With the key gone the reader still answers 10, so callers need no check for a missing value.
    store->HISTORY_SETTINGS.erase("snapshot_interval_seconds");
    EXPECT_EQ(settings->get_current_snapshot_interval(), 10);
    // Changes memory only. As it was never saved, reload_config drops the 60 and brings back the
    // 10 from the file.
    store->HISTORY_SETTINGS.put("snapshot_interval_seconds", 60);
    EXPECT_EQ(settings->get_current_snapshot_interval(), 60);
    LogCapture logs;
    settings->reload_config();
    EXPECT_TRUE(logs.contains("[SETTINGS] Configuration reloaded", "INFO"));
    EXPECT_EQ(settings->get_current_snapshot_interval(), 10);  // the file's value again
}

TEST(SettingsFacadeWithoutStore, ReportsTheMissingStoreAsItsErrorLine) {
    // A SettingsManager built without a store relies on the process-wide one, so that is taken
    // away here. The previous pointer is put back at the end because other tests in the process
    // share it.
    ConfigManager* previous = set_config_manager(nullptr);
    LogCapture logs;
    SettingsManager settings;
    settings.set_refresh_rate(5);
    EXPECT_TRUE(logs.contains("[SETTINGS] Failed to set refresh rate: ", "ERROR"));
    set_config_manager(previous);
}

}  // namespace
}  // namespace pelko::test
