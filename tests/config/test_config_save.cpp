// Saving: the debounced request, the flush, the once-per-run backup, the file's grouped and sorted
// form, failures, and the GexBot key functions.
#include <limits>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "test_config_support.h"

namespace pelko::test {
namespace {

// A store over a user file with nothing for the merge to add.
std::unique_ptr<ConfigManager> settled_store(ConfigSandbox& box, int debounce_ms = 500) {
    box.write_defaults(small_defaults());
    box.write_user(small_defaults());
    // The 500 ms default has to match SAVE_DEBOUNCE_MS, because the first save test compares the
    // timer's interval with that constant.
    return box.make(debounce_ms);
}

// Reads the file afresh on each call, so a check through it sees what was written and not what the
// store holds in memory.
Json file_app(ConfigSandbox& box) { return box.read_json(box.config_file())["APP_SETTINGS"]; }

// Walks the value recursively. Array elements may come in any order, but objects inside them are
// checked; in an object each key must be strictly greater than the one before, by plain string
// comparison. Scalars and empty containers pass.
bool sorted_everywhere(const Json& v) {
    if (v.is_array()) return std::all_of(v.begin(), v.end(), sorted_everywhere);
    if (!v.is_object()) return true;
    std::string last;
    // Needed because last starts empty: an object whose first key is "" would otherwise fail, as
    // "" is not less than "".
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first && !(last < it.key())) return false;
        first = false;
        last = it.key();
        if (!sorted_everywhere(it.value())) return false;
    }
    return true;
}

TEST(ConfigSave, OneRequestIsWrittenWhenTheQuietPeriodEnds) {
    ConfigSandbox box;
    auto store = settled_store(box);
    store->set("APP_SETTINGS", "strike_range", 80);
    EXPECT_TRUE(store->save_timer_active());
    EXPECT_EQ(store->save_timer_interval_ms(), ConfigManager::SAVE_DEBOUNCE_MS);
    // Memory already holds 80 here; the file keeps 40 until the timer fires.
    EXPECT_EQ(file_app(box)["strike_range"], 40);
    EXPECT_TRUE(store->run_pending_save());
    EXPECT_EQ(file_app(box)["strike_range"], 80);
    EXPECT_FALSE(store->save_dirty());
    EXPECT_FALSE(store->run_pending_save());  // nothing left to fire
}

// Restarting the timer on each request could postpone a write forever, so the age of the first
// unsaved change caps the delay. Requests at 0 to 4.8 s only restart the wait; the one at 5.2 s is
// written inside set(). The real timer cannot interfere, since no Qt events are processed here.
TEST(ConfigSave, ABurstIsWrittenOnceItsFirstChangeIsFiveSecondsOld) {
    ConfigSandbox box;
    auto store = settled_store(box);
    double start = box.now;
    int n = 0;
    for (; n <= 12; ++n) {  // requests every 0.4 s; 0 .. 4.8 s
        box.now = start + 0.4 * n;
        store->set("APP_SETTINGS", "n", n);
        ASSERT_TRUE(store->save_timer_active()) << n;
        ASSERT_FALSE(file_app(box).contains("n")) << n;
    }
    box.now = start + 0.4 * n;  // 5.2 s: written inside the call
    store->set("APP_SETTINGS", "n", n);
    EXPECT_FALSE(store->save_timer_active());
    EXPECT_EQ(file_app(box)["n"], 13);
    // The cap counts from the first change after the last write. This request comes 5.6 s after
    // start, yet it only starts the timer, because the write at 5.2 s ended the earlier cycle.
    box.now += 0.4;  // a new cycle
    store->set("APP_SETTINGS", "n", 14);
    EXPECT_TRUE(store->save_timer_active());
    EXPECT_EQ(file_app(box)["n"], 13);
    EXPECT_TRUE(store->run_pending_save());
    EXPECT_EQ(file_app(box)["n"], 14);
}

TEST(ConfigSave, TheSaveTimerFiresInTheEventLoop) {
    ConfigSandbox box;
    auto store = settled_store(box, 0);
    store->set("APP_SETTINGS", "strike_range", 70);
    // With a zero delay the timer is due at the next pass of the event loop. The bound of 100
    // passes makes a timer that does not fire fail the test instead of hanging it.
    for (int i = 0; i < 100 && store->save_timer_active(); ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(store->save_timer_active());
    EXPECT_EQ(file_app(box)["strike_range"], 70);
}

TEST(ConfigSave, FlushWritesPendingChangesOnceAndIdleFlushTouchesNothing) {
    ConfigSandbox box;
    auto store = settled_store(box);
    auto before = std::filesystem::last_write_time(box.config_file());
    EXPECT_TRUE(store->flush());
    // With nothing dirty, flush() reports success without rewriting the file; the unchanged
    // modification time and the missing backup both show it.
    EXPECT_EQ(std::filesystem::last_write_time(box.config_file()), before);
    EXPECT_FALSE(std::filesystem::exists(box.bak_file()));
    store->set("APP_SETTINGS", "strike_range", 90);
    EXPECT_TRUE(store->flush());
    EXPECT_FALSE(store->save_timer_active());
    EXPECT_EQ(file_app(box)["strike_range"], 90);
    // flush() also cancels the timer, so the same change is not written a second time.
    EXPECT_FALSE(store->run_pending_save());
}

// The backup keeps the file as it was when the run began. Refreshing it on the second write would
// replace that content with the intermediate strike_range 1.
TEST(ConfigSave, OnlyTheFirstWriteOfARunRefreshesTheBackup) {
    ConfigSandbox box;
    auto store = settled_store(box);
    std::string at_start = box.read(box.config_file());
    store->set("APP_SETTINGS", "strike_range", 1);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(box.read(box.bak_file()), at_start);
    store->set("APP_SETTINGS", "strike_range", 2);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(box.read(box.bak_file()), at_start);
    // Octal 0600 is read and write for the owner only, expected on the backup as well as on the
    // settings file.
    EXPECT_EQ(ConfigSandbox::mode_of(box.bak_file()), 0600u);
    EXPECT_EQ(ConfigSandbox::mode_of(box.config_file()), 0600u);

    ConfigSandbox empty;  // no previous file: no backup, the write succeeds
    auto fresh = empty.make();
    fresh->set("APP_SETTINGS", "strike_range", 3);
    EXPECT_TRUE(fresh->flush());
    EXPECT_FALSE(std::filesystem::exists(empty.bak_file()));
    EXPECT_EQ(file_app(empty)["strike_range"], 3);
}

// On disk a flat key is split into slot and remainder: heatmap_1_sensitivity goes to
// panels.heatmap_1.settings.sensitivity, and a CHART_SETTINGS key goes under chart instead of
// settings. A second store built from the same file must undo the split.
TEST(ConfigSave, TheFileGroupsSlotKeysSortsEveryLevelAndReadsBack) {
    ConfigSandbox box;
    auto store = settled_store(box);
    store->UI_SETTINGS.put("heatmap_1_sensitivity", 3);
    store->CHART_SETTINGS.put("vol_skew#2_line", "dash");
    // Has no slot number, so it must stay in UI_SETTINGS and not be taken for a panel key.
    store->UI_SETTINGS.put("metrics", 1);
    store->UI_STATE.put("window_x", 10);
    // set() creates a section it does not know. It also marks the store dirty, which the put()
    // calls around it do not; without it flush() would have nothing to write.
    store->set("EXTRA_SECTION", "k", "v");
    store->GEXBOT_CONFIG.put("api_key", "sk-never-on-disk");
    ASSERT_TRUE(store->flush());
    Json file = box.read_json(box.config_file());
    EXPECT_TRUE(sorted_everywhere(file));
    EXPECT_EQ(file["UI_STATE"]["panels"]["heatmap_1"], Json({{"settings", {{"sensitivity", 3}}}}));
    EXPECT_EQ(file["UI_STATE"]["panels"]["vol_skew#2"], Json({{"chart", {{"line", "dash"}}}}));
    EXPECT_EQ(file["UI_STATE"]["panels"]["exposure_1"]["settings"]["spec"], "classic/gex/zero/oi");
    EXPECT_FALSE(file["UI_SETTINGS"].contains("heatmap_1_sensitivity"));
    EXPECT_EQ(file["UI_SETTINGS"]["metrics"], 1);
    EXPECT_EQ(file["EXTRA_SECTION"], Json({{"k", "v"}}));
    EXPECT_EQ(box.read(box.config_file()).find("sk-never"), std::string::npos);
    EXPECT_TRUE(store->UI_SETTINGS.contains("heatmap_1_sensitivity"));  // memory keeps the flat form

    auto again = box.make();
    EXPECT_EQ(again->UI_SETTINGS.get("heatmap_1_sensitivity"), 3);
    EXPECT_EQ(again->CHART_SETTINGS.get("vol_skew#2_line"), "dash");
    EXPECT_FALSE(again->UI_STATE.contains("panels"));
    EXPECT_EQ(again->document()["EXTRA_SECTION"]["k"], "v");
    // config_version is a top-level number and not a section, so set() refuses to put a key under
    // it.
    EXPECT_THROW(again->set("config_version", "k", 1), ConfigError);
}

TEST(ConfigSave, AFailedWriteKeepsTheOldFileAndTheStoreDirtyUntilTheNextFlush) {
    ConfigSandbox box;
    auto store = settled_store(box);
    std::string old = box.read(box.config_file());
    // Must match the temporary name the store writes to, which includes the process id. Creating a
    // file below that path turns it into a folder, so opening it for writing fails.
    auto blocker = box.config_dir / ("config.json." + std::to_string(::getpid()) + ".tmp");
    box.write_text(blocker / "x", "");
    store->set("APP_SETTINGS", "strike_range", 120);
    LogCapture logs;
    EXPECT_FALSE(store->flush());
    EXPECT_TRUE(logs.contains("[CONFIG] Save failed: ", "ERROR")) << logs.dump();
    EXPECT_EQ(box.read(box.config_file()), old);
    EXPECT_TRUE(store->save_dirty());
    // A failed write is not retried by the timer. The change stays dirty in memory until another
    // flush() or save request.
    EXPECT_FALSE(store->save_timer_active());
    EXPECT_FALSE(store->bak_refreshed());
    std::filesystem::remove_all(blocker);
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(file_app(box)["strike_range"], 120);
    // The failed attempt did not use up the run's backup, so the successful one still copies the
    // original content first.
    EXPECT_EQ(box.read(box.bak_file()), old);
}

TEST(ConfigSave, AFailedBackupCopyOnlyWarns) {
    ConfigSandbox box;
    auto store = settled_store(box);
    box.write_text(box.bak_file() / "x", "");  // a folder in the backup's place
    store->set("APP_SETTINGS", "strike_range", 130);
    LogCapture logs;
    EXPECT_TRUE(store->flush());
    EXPECT_TRUE(logs.contains("[CONFIG] Backup refresh failed (continuing): ", "WARNING")) << logs.dump();
    EXPECT_EQ(file_app(box)["strike_range"], 130);
    // The flag is set although the copy failed: the attempt counts as the refresh for this run,
    // and the save itself goes on.
    EXPECT_TRUE(store->bak_refreshed());
}

// Keys are trimmed before storing, and one that is blank after trimming removes the entry. When
// the secret store refuses, set_gexbot_key() returns false but the key still works from memory,
// and neither the log nor a file may contain it.
TEST(ConfigSave, GexbotKeyLivesInTheVaultOrForTheSessionOnly) {
    ConfigSandbox box;
    auto store = settled_store(box);
    EXPECT_EQ(store->get_gexbot_key(), "");
    EXPECT_TRUE(store->set_gexbot_key("  sk-abc \t"));
    EXPECT_EQ(box.secrets->entries["gexbot_api_key"], "sk-abc");
    EXPECT_EQ(store->get_gexbot_key(), "sk-abc");
    EXPECT_TRUE(store->set_gexbot_key("   "));
    EXPECT_TRUE(box.secrets->entries.empty());
    EXPECT_EQ(store->get_gexbot_key(), "");

    box.secrets->refuse = true;
    LogCapture logs;
    EXPECT_FALSE(store->set_gexbot_key("sk-session"));
    EXPECT_EQ(store->get_gexbot_key(), "sk-session");
    EXPECT_TRUE(logs.contains("keeping it in memory for this session only", "WARNING"));
    EXPECT_FALSE(logs.contains("sk-session"));
    store->set("APP_SETTINGS", "strike_range", 50);
    ASSERT_TRUE(store->flush());
    // Scans the whole folder and not just the settings file, so a backup or a leftover temporary
    // file holding the key would fail too.
    for (const auto& entry : std::filesystem::directory_iterator(box.config_dir))
        EXPECT_EQ(box.read(entry.path()).find("sk-session"), std::string::npos) << entry.path();
}

// The accessor functions forward to whichever store is registered. Comparing addresses shows that
// they return the store's own section and not a copy.
TEST(ConfigSave, TheProcessWideAccessorAndModuleFunctions) {
    ConfigSandbox box;
    auto store = settled_store(box);
    ConfigManager* previous = set_config_manager(store.get());
    config::set("UI_SETTINGS", "theme", "night");
    EXPECT_EQ(config::UI_SETTINGS().value("theme", ""), "night");
    EXPECT_EQ(&config::UI_SETTINGS(), &store->UI_SETTINGS);
    EXPECT_TRUE(config::flush_config());
    EXPECT_EQ(box.read_json(box.config_file())["UI_SETTINGS"]["theme"], "night");
    EXPECT_EQ(config::get_default_config_path(), box.defaults_file());
    // The local unique_ptr still owns the store and destroys it on return, so the earlier pointer
    // must be put back or the global would dangle.
    set_config_manager(previous);
}

}  // namespace
}  // namespace pelko::test

namespace pelko::test {
namespace {

// Unlike set_config_manager(), install builds the store itself, and release ends it. Using the
// accessor with no store, or installing a second one, throws ConfigError.
TEST(ConfigSave, InstallBuildsTheOneStoreAndReleaseEndsIt) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    ConfigManagerOptions options;
    options.config_dir = box.config_dir;
    options.resource_dir = box.resource_dir;
    options.secrets = box.secrets;
    // Clears whatever was registered before, since install refuses to run while a store exists;
    // the old pointer is restored at the end.
    ConfigManager* previous = set_config_manager(nullptr);
    EXPECT_THROW(config_manager(), ConfigError);
    ConfigManager& store = install_config_manager(options);
    EXPECT_EQ(&config_manager(), &store);
    EXPECT_THROW(install_config_manager(options), ConfigError);
    EXPECT_EQ(config::APP_SETTINGS().value("strike_range", 0), 40);
    // The reference store must not be used after this call.
    release_config_manager();
    EXPECT_FALSE(has_config_manager());
    set_config_manager(previous);
}

}  // namespace
}  // namespace pelko::test

namespace pelko::test {
namespace {

// JSON has no literal for NaN or infinity, so both become null. On the next load the null
// grid_alpha gives way to its default of 0.1.
TEST(ConfigSave, NonFiniteNumbersAreWrittenAsNullAndTheFileReadsBack) {
    ConfigSandbox box;
    auto store = settled_store(box);
    store->CHART_SETTINGS.put("grid_alpha", std::numeric_limits<double>::quiet_NaN());
    store->CHART_SETTINGS.put("far", std::numeric_limits<double>::infinity());
    store->save();
    ASSERT_TRUE(store->flush());
    Json file = box.read_json(box.config_file());
    EXPECT_TRUE(file["CHART_SETTINGS"]["grid_alpha"].is_null());
    EXPECT_TRUE(file["CHART_SETTINGS"]["far"].is_null());
    auto again = box.make();  // null against a number default is a type reset, not a failed load
    EXPECT_EQ(again->CHART_SETTINGS.get("grid_alpha"), 0.1);
}

}  // namespace
}  // namespace pelko::test
