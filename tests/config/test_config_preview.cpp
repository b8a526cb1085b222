// The preview transaction over CHART_SETTINGS, reload and the master reset; all of them keep the
// nine maps' identity.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "test_config_support.h"

namespace pelko::test {
namespace {

// Drives a ConfigManager through previews, reloads and resets inside a temporary sandbox, then
// compares three views of the result: the sections in memory, the save timer and the file on disk.
// Most tests start from this helper, whose user file equals the defaults, so the store begins with
// nothing to save. A preview holds save requests back until end_preview(), which either keeps the
// chart values or restores the baseline taken by begin_preview(). Section references are often
// taken before the operation and read after it, which proves that the content was replaced inside
// the same object.
std::unique_ptr<ConfigManager> settled_store(ConfigSandbox& box) {
    box.write_defaults(small_defaults());
    box.write_user(small_defaults());
    return box.make();
}

TEST(ConfigPreview, RollbackRestoresChartSettingsInPlaceAndWritesTheHeldRequest) {
    ConfigSandbox box;
    auto store = settled_store(box);
    Section& chart = store->CHART_SETTINGS;
    store->begin_preview();
    EXPECT_TRUE(store->in_preview());
    chart.put("grid_alpha", 0.4);
    // A change outside CHART_SETTINGS, made during the preview, shows that the baseline covers
    // that one section and that a rollback does not drop the save request.
    store->UI_SETTINGS.put("always_on_top", true);
    // put() alone does not mark the store dirty, so save() is needed to leave a request for
    // end_preview() to release.
    store->save();
    EXPECT_FALSE(store->save_timer_active());  // held
    store->end_preview(false);
    EXPECT_FALSE(store->in_preview());
    EXPECT_EQ(&chart, &store->CHART_SETTINGS);
    EXPECT_EQ(chart.get("grid_alpha"), 0.1);
    EXPECT_EQ(store->UI_SETTINGS.get("always_on_top"), true);  // other sections keep their change
    // The rollback only starts the timer again. run_pending_save() fires it at once, so the file
    // can be checked without waiting.
    ASSERT_TRUE(store->run_pending_save());
    Json file = box.read_json(box.config_file());
    EXPECT_EQ(file["CHART_SETTINGS"]["grid_alpha"], 0.1);
    EXPECT_EQ(file["UI_SETTINGS"]["always_on_top"], true);
}

TEST(ConfigPreview, CommitSchedulesOneWriteOrWritesAtOnceWhenOverdue) {
    struct Case { const char* name; double elapsed; bool dirty_before; bool timer_after; bool written_at_end; };
    const Case cases[] = {
        {"pending change", 1.0, true, true, false},
        {"overdue change", 6.0, true, false, true},
        {"nothing dirty", 0.0, false, true, false},
    };
    for (const auto& c : cases) {
        ConfigSandbox box;
        auto store = settled_store(box);
        store->begin_preview();
        if (c.dirty_before) store->set("CHART_SETTINGS", "grid_alpha", 0.3);
        EXPECT_FALSE(store->save_timer_active()) << c.name;
        // The store reads its time from box.now, so moving it ages the held change without a real
        // wait.
        box.now += c.elapsed;
        store->end_preview(true);
        EXPECT_EQ(store->save_timer_active(), c.timer_after) << c.name;
        // No pending save is run in this test, so 0.3 can be in the file only if end_preview()
        // wrote it during the call.
        EXPECT_EQ(box.read_json(box.config_file())["CHART_SETTINGS"]["grid_alpha"] == 0.3, c.written_at_end) << c.name;
    }
}

TEST(ConfigPreview, RebaselineBaselineCopiesAndIdleEnds) {
    ConfigSandbox box;
    auto store = settled_store(box);
    // A commit inside a preview starts the timer even when nothing is dirty, so the idle call has
    // to be told apart from that case.
    store->end_preview(true);  // no preview: nothing at all
    store->end_preview(false);
    EXPECT_FALSE(store->save_timer_active());
    EXPECT_FALSE(store->save_dirty());

    Json copy = store->preview_baseline();
    // The baseline is returned by value: writing 9 into it must not reach the live section, which
    // still reads 0.1.
    copy["grid_alpha"] = 9;
    EXPECT_EQ(store->CHART_SETTINGS.get("grid_alpha"), 0.1);

    store->begin_preview();
    store->CHART_SETTINGS.put("grid_alpha", 0.2);
    // A second begin_preview() replaces the baseline instead of nesting. It moves from 0.1 to 0.2,
    // so the later rollback from 0.3 stops at 0.2.
    store->begin_preview();
    store->CHART_SETTINGS.put("grid_alpha", 0.3);
    EXPECT_EQ(store->preview_baseline()["grid_alpha"], 0.2);
    store->end_preview(false);
    EXPECT_EQ(store->CHART_SETTINGS.get("grid_alpha"), 0.2);
    EXPECT_FALSE(store->save_timer_active());  // a rollback with nothing dirty writes nothing
}

// flush() ignores the hold that a preview puts on save(). The previewed 0.45 reaches the disk
// although nobody has committed it, and the preview stays open afterwards.
TEST(ConfigPreview, FlushDuringPreviewWritesThePreviewedValues) {
    ConfigSandbox box;
    auto store = settled_store(box);
    store->begin_preview();
    store->CHART_SETTINGS.put("grid_alpha", 0.45);
    store->save();
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(box.read_json(box.config_file())["CHART_SETTINGS"]["grid_alpha"], 0.45);
    EXPECT_TRUE(store->in_preview());
}

TEST(ConfigReload, RefillsTheSameMapsFromTheFile) {
    ConfigSandbox box;
    auto store = settled_store(box);
    Section& ui = store->UI_SETTINGS;
    // Put without save(), so it exists in memory only; reload() must drop it rather than merge the
    // file over it.
    ui.put("never_saved", 1);
    Json changed = small_defaults();
    changed["UI_SETTINGS"]["theme"] = "reloaded";
    // This is the grouped form used on disk. Loading flattens panels.heatmap_2.settings.spec into
    // the UI_SETTINGS key heatmap_2_spec and removes panels from UI_STATE.
    changed["UI_STATE"]["panels"]["heatmap_2"] = {{"settings", {{"spec", "h2"}}}};
    changed["GEXBOT_CONFIG"]["api_key"] = "sk-RELOAD";
    changed["config_version"] = 13;
    box.write_user(changed);
    LogCapture logs;
    store->reload();
    EXPECT_TRUE(logs.contains("[CONFIG] Reloaded", "INFO"));
    EXPECT_EQ(ui.value("theme", ""), "reloaded");
    EXPECT_FALSE(ui.contains("never_saved"));
    EXPECT_EQ(ui.get("heatmap_2_spec"), "h2");
    EXPECT_FALSE(store->UI_STATE.contains("panels"));
    // config_version is a plain value beside the sections, so it is checked through document() to
    // show that reload() carries it over too.
    EXPECT_EQ(store->document()["config_version"], 13);
    EXPECT_EQ(box.secrets->entries["gexbot_api_key"], "sk-RELOAD");
    EXPECT_FALSE(store->GEXBOT_CONFIG.contains("api_key"));
    // The key was in the file as written above. Its absence now shows that reload() also rewrote
    // the file after moving the key to the secret store.
    EXPECT_EQ(box.read(box.config_file()).find("sk-RELOAD"), std::string::npos);
}

TEST(ConfigReload, DamagedSectionsAreRepairedAndTheStoreStillSaves) {
    ConfigSandbox box;  // no defaults: nothing repairs the sections before the store does
    box.write_user(Json::parse(R"({"UI_SETTINGS": {"theme": "a"}, "CHART_SETTINGS": {"grid_alpha": 0.2}})"));
    auto store = box.make();
    Section& chart = store->CHART_SETTINGS;
    // Three wrong shapes, an array, a number and a string, stand where objects belong, next to one
    // good section that must still load.
    box.write_user(Json::parse(R"({"UI_SETTINGS": {"theme": "b"}, "CHART_SETTINGS": [1, 2], "UI_STATE": 5,
                                   "APP_SETTINGS": "x"})"));
    LogCapture logs;
    store->reload();
    EXPECT_TRUE(logs.contains("[CONFIG] UI_STATE is not an object - starting from an empty state", "WARNING"));
    EXPECT_TRUE(logs.contains("[CONFIG] CHART_SETTINGS is not an object - starting from an empty section", "WARNING"));
    // Read through the reference taken before the damage: the section is emptied in place, so the
    // old 0.2 does not survive either.
    EXPECT_EQ(chart.size(), 0u);
    EXPECT_EQ(store->UI_SETTINGS.value("theme", ""), "b");
    store->set("CHART_SETTINGS", "grid_alpha", 0.3);
    EXPECT_TRUE(store->flush());
    Json file = box.read_json(box.config_file());
    EXPECT_EQ(file["CHART_SETTINGS"], Json({{"grid_alpha", 0.3}}));
    EXPECT_EQ(file["APP_SETTINGS"], Json::object());
    // The grouped form writes panels even when there are no slots, so an emptied UI_STATE is not a
    // bare object on disk.
    EXPECT_EQ(file["UI_STATE"], Json({{"panels", Json::object()}}));
}

// Mixes values a reset must discard, such as strike_range 500 and the extra key custom, with ones
// it must keep, such as port 4002. Whole sections are assigned, so defaults not listed here are
// absent from the user file.
Json user_with_account_settings() {
    Json user = small_defaults();
    user["UI_SETTINGS"] = {{"theme", "mine"}, {"last_instrument_ibkr", "NDX"}, {"multi_expiration_enabled", true},
                           {"heatmap_3_spec", "user"}, {"always_on_top", true}};
    user["APP_SETTINGS"] = {{"strike_range", 500}, {"market_data_line_limit", 250}, {"usage_statistics", false},
                            {"custom", 1}};
    user["CHART_SETTINGS"] = {{"grid_alpha", 0.4}, {"timeseries_1_color", "#fff"}};
    user["HISTORY_SETTINGS"] = {{"snapshot_interval_seconds", 60}};
    user["IBKR_CONFIG"] = {{"port", 4002}, {"client_id", 9}};
    user["DATA_FEEDS"] = {{"active_feed", "gexbot"}};
    user["UI_STATE"] = {{"window_x", 5}};
    return user;
}

TEST(ConfigReset, InterfaceReturnsToFactoryWhileAccountSettingsStay) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    box.write_user(user_with_account_settings());
    auto store = box.make();
    Section& ui = store->UI_SETTINGS;
    LogCapture logs;
    ASSERT_TRUE(store->reset_ui_to_defaults());
    EXPECT_TRUE(logs.contains("[CONFIG] Reset settings to defaults (connection and instrument preserved)", "INFO"));
    // Whole snapshots are compared so that leftovers fail too: heatmap_3_spec must be gone, while
    // the instrument and the multi-expiration switch keep the user's values.
    EXPECT_EQ(ui.snapshot(), Json::parse(R"({"theme": "tallmere", "always_on_top": false,
        "multi_expiration_enabled": true, "last_instrument_ibkr": "NDX", "exposure_1_spec": "classic/gex/zero/oi"})"));
    EXPECT_EQ(store->CHART_SETTINGS.snapshot(), Json::parse(R"({"grid_alpha": 0.1, "bar_fill_pct": 60,
        "exposure_1_bar_color": "#00ffb7"})"));
    // One section can hold both kinds: strike_range falls from 500 to 40 and custom disappears,
    // but the line limit of 250 and the statistics choice remain.
    EXPECT_EQ(store->APP_SETTINGS.snapshot(),
              Json::parse(R"({"strike_range": 40, "market_data_line_limit": 250, "usage_statistics": false})"));
    EXPECT_EQ(store->UI_STATE.snapshot(), Json::parse(R"({"exposure_open_slots": [{"id": "exposure_1"}]})"));
    EXPECT_EQ(store->HISTORY_SETTINGS.get("snapshot_interval_seconds"), 60);
    EXPECT_EQ(store->IBKR_CONFIG.get("port"), 4002);
    EXPECT_EQ(store->DATA_FEEDS.get("active_feed"), "gexbot");
    EXPECT_TRUE(store->save_timer_active());
}

TEST(ConfigReset, FactoryFileWithoutSomeSectionsOrWithoutALineLimit) {
    ConfigSandbox box;
    Json defaults = small_defaults();
    defaults.erase("REFRESH_SETTINGS");
    box.write_defaults(defaults);
    Json user = user_with_account_settings();
    user["APP_SETTINGS"].erase("market_data_line_limit");
    user["APP_SETTINGS"].erase("usage_statistics");
    user["REFRESH_SETTINGS"] = {{"default_interval_seconds", 7}};
    box.write_user(user);
    auto store = box.make();
    ASSERT_TRUE(store->reset_ui_to_defaults());
    // A section the factory file lacks is left as the user had it, not emptied.
    EXPECT_EQ(store->REFRESH_SETTINGS.get("default_interval_seconds"), 7);
    EXPECT_EQ(store->APP_SETTINGS.get("market_data_line_limit"), 100);
    // A preserved key the user never had must stay absent, not come back as a null entry.
    EXPECT_FALSE(store->APP_SETTINGS.contains("usage_statistics"));
}

// A reset must be all or nothing. In the wrong-shape case UI_SETTINGS is valid and only
// CHART_SETTINGS is an array, so applying sections before checking them would leave the theme
// changed to "t".
TEST(ConfigReset, MissingOrBrokenFactoryFileChangesNothing) {
    struct Case { const char* name; std::optional<std::string> defaults_text; const char* error; };
    const Case cases[] = {
        {"missing", std::nullopt, "[CONFIG] Cannot reset UI: defaults not found"},
        {"malformed", std::string("{\"UI_SETTINGS\": "), "[CONFIG] Reset failed: "},
        {"wrong shape", std::string(R"({"UI_SETTINGS": {"theme": "t"}, "CHART_SETTINGS": [1]})"), "[CONFIG] Reset failed: "},
    };
    for (const auto& c : cases) {
        ConfigSandbox box;
        box.write_defaults(small_defaults());
        box.write_user(user_with_account_settings());
        auto store = box.make();
        // Replaced only after make(), so the store starts normally and the failure comes from the
        // reset, which reads the factory file again.
        std::filesystem::remove(box.defaults_file());
        if (c.defaults_text) box.write_text(box.defaults_file(), *c.defaults_text);
        Json before = store->document();
        LogCapture logs;
        EXPECT_FALSE(store->reset_ui_to_defaults()) << c.name;
        EXPECT_TRUE(logs.contains(c.error, "ERROR")) << c.name << "\n" << logs.dump();
        EXPECT_EQ(store->document(), before) << c.name;
        EXPECT_FALSE(store->save_timer_active()) << c.name;
    }
}

// The first baseline holds the user's 0.4. Without a second begin_preview() after the reset,
// cancelling would bring that value back; with it, the rollback from 0.5 ends at the factory 0.1.
// The save request made by the reset is held, then released by end_preview().
TEST(ConfigReset, DuringAPreviewTheResetWaitsForTheDialog) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    box.write_user(user_with_account_settings());
    auto store = box.make();
    store->begin_preview();
    ASSERT_TRUE(store->reset_ui_to_defaults());
    EXPECT_EQ(store->CHART_SETTINGS.get("grid_alpha"), 0.1);
    EXPECT_FALSE(store->save_timer_active());
    store->begin_preview();  // the dialog re-baselines after the reset
    store->CHART_SETTINGS.put("grid_alpha", 0.5);
    store->end_preview(false);
    EXPECT_EQ(store->CHART_SETTINGS.get("grid_alpha"), 0.1);
    ASSERT_TRUE(store->run_pending_save());
    EXPECT_EQ(box.read_json(box.config_file())["UI_SETTINGS"]["theme"], "tallmere");
}

}  // namespace
}  // namespace pelko::test
