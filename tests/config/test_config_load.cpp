// Building the store: first launch, damaged files and their recovery, the merge at load, the
// per-slot blocks and the GexBot key's way out of the file.
#include <gtest/gtest.h>

#include "config/config_files.h"
#include "support/log_capture.h"
#include "test_config_support.h"

namespace pelko::test {
namespace {

// Keeps the lines of one logger and puts the level in front of the text, so the expected strings
// in the tests below start with "INFO", "WARNING" or "ERROR".
std::vector<std::string> messages(const LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& l : logs.lines())
        if (l.logger == "managers.config_manager") out.push_back(l.level + " " + l.message);
    return out;
}

TEST(ConfigLoad, FirstLaunchCopiesTheShippedDefaultsAndWritesNothingElse) {
    ConfigSandbox box;
    // The real resource file is used here, not small_defaults(), because the checks at the end of
    // the test are about the contents of that file.
    std::filesystem::copy_file(std::filesystem::path(PELKO_RESOURCE_DIR) / "default_config.json", box.defaults_file());
    LogCapture logs;
    auto store = box.make();
    EXPECT_EQ(box.read(box.config_file()), box.read(box.defaults_file()));
    // Equal times show that the copy carried the time stamp over and that no later write in this
    // start gave the file a new one.
    EXPECT_EQ(std::filesystem::last_write_time(box.config_file()), std::filesystem::last_write_time(box.defaults_file()));
    EXPECT_EQ(ConfigSandbox::mode_of(box.config_file()), 0600u);
    EXPECT_FALSE(std::filesystem::exists(box.bak_file()));
    const std::vector<std::string> want = {
        "INFO [CONFIG] User data directory: " + box.config_dir.string(),
        "INFO [CONFIG] User config: " + box.config_file().string(),
        "INFO [CONFIG] Default config: " + box.defaults_file().string(),
        "INFO [CONFIG] First launch - creating user config",
        "INFO [CONFIG] Created config.json from defaults",
        "INFO [CONFIG] Loaded config.json",
    };
    // The whole list is compared, so one extra line, such as a migration message or a validation
    // warning about the factory values, fails the test as well.
    EXPECT_EQ(messages(logs), want);
    EXPECT_FALSE(store->save_dirty());
    EXPECT_FALSE(store->bak_refreshed());
    // The shipped factory file is a valid user file with what the readers expect.
    EXPECT_EQ(store->IBKR_CONFIG.value("port", 0), 7497);
    // The fallback 0 differs from the expected value, so a key missing from the factory file fails
    // here instead of passing by way of the fallback.
    EXPECT_EQ(store->HISTORY_SETTINGS.value("snapshot_interval_seconds", 0), 10);
    EXPECT_EQ(store->CHART_SETTINGS.value("bar_fill_pct", 0), config::DEFAULT_BAR_FILL_PCT);
    EXPECT_FALSE(store->GEXBOT_CONFIG.contains("api_key"));
    EXPECT_FALSE(store->UI_STATE.contains("panels"));
    EXPECT_EQ(store->document()["config_version"], config::CURRENT_CONFIG_VERSION);
}

// One damaged start: what lies on disk before the store is built, and what the log, the theme and
// the notice must show afterwards. Each case runs in a sandbox of its own.
struct RecoveryCase {
    const char* name;
    const char* user_text;                // config.json as found
    std::optional<std::string> bak_text;  // config.json.bak, if any
    std::vector<std::string> want_logs;   // in this order (substrings), after "Loaded"/"unreadable"
    const char* theme_after;              // from the backup, or the defaults
    const char* notice;                   // what the user is told, first line
};

TEST(ConfigLoad, DamagedUserFileIsPreservedAndRecoveredOrReplacedByDefaults) {
    // An empty object in the backup parses, so the recovery line is logged, but it holds no
    // settings; the defaults line follows and the notice speaks of a reset, not of a restore. The
    // byte-order mark row is valid JSON after its first three bytes and still counts as damaged.
    const RecoveryCase cases[] = {
        {"list with backup", "[]", R"({"config_version": 12, "UI_SETTINGS": {"theme": "from-bak"}})",
         {"ERROR [CONFIG] User config unreadable: top level is list, not an object",
          "WARNING [CONFIG] Corrupt config preserved at ", "WARNING [CONFIG] RECOVERED user config from backup"},
         "from-bak", "Settings restored from the last good save"},
        {"truncated, no backup", R"({"UI_SETTINGS": {"theme": )", std::nullopt,
         {"ERROR [CONFIG] User config unreadable: ", "WARNING [CONFIG] Corrupt config preserved at ",
          "WARNING [CONFIG] Using defaults (user config corrupted, no usable backup)"},
         "tallmere", "Settings reset to defaults"},
        {"both damaged", "nope", std::string("{"),
         {"ERROR [CONFIG] User config unreadable: ", "WARNING [CONFIG] Corrupt config preserved at ",
          "ERROR [CONFIG] Backup also unusable: ", "WARNING [CONFIG] Using defaults (user config corrupted"},
         "tallmere", "Settings reset to defaults"},
        {"backup holds {}", "[1]", std::string("{}"),
         {"ERROR [CONFIG] User config unreadable: ", "WARNING [CONFIG] RECOVERED user config from backup",
          "WARNING [CONFIG] Using defaults (no user config)"},
         "tallmere", "Settings reset to defaults"},
        {"byte-order mark", "\xEF\xBB\xBF{\"UI_SETTINGS\": {\"theme\": \"bom\"}}", std::nullopt,
         {"ERROR [CONFIG] User config unreadable: unexpected UTF-8 byte-order mark",
          "WARNING [CONFIG] Using defaults (user config corrupted, no usable backup)"},
         "tallmere", "Settings reset to defaults"},
    };
    for (const auto& c : cases) {
        ConfigSandbox box;
        box.write_defaults(small_defaults());
        // An older corrupt copy is planted first, so that the comparison further down shows it
        // being overwritten and not kept.
        box.write_text(box.corrupt_file(), "older damage");
        box.write_user_text(c.user_text);
        if (c.bak_text) box.write_text(box.bak_file(), *c.bak_text);
        LogCapture logs;
        auto store = box.make();
        auto got = messages(logs);
        // The position only moves forward: each expected text has to turn up at or after the line
        // that matched the one before it, and unrelated lines in between are skipped. Once it
        // reaches the end, the remaining texts of the case fail too.
        size_t at = 0;
        for (const auto& want : c.want_logs) {
            while (at < got.size() && got[at].find(want) == std::string::npos) ++at;
            EXPECT_LT(at, got.size()) << c.name << ": missing in order: " << want << "\n" << logs.dump();
        }
        EXPECT_EQ(box.read(box.corrupt_file()), c.user_text) << c.name;  // replaces the older copy
        EXPECT_EQ(store->UI_SETTINGS.value("theme", ""), c.theme_after) << c.name;
        // True even in the cases without a backup file, so the flag does not say that a backup
        // exists. What goes with it here is that the save below leaves the backup as it was.
        EXPECT_TRUE(store->bak_refreshed()) << c.name;
        // The user is told once, with where the damaged file was kept.
        const auto recovery = store->take_recovery();
        // An assertion that ends the test, because the next lines dereference the optional.
        ASSERT_TRUE(recovery.has_value()) << c.name;
        EXPECT_EQ(recovery->corrupt_copy, box.corrupt_file()) << c.name;
        const std::string notice = recovery_notice_text(*recovery);
        // The added line break makes this a match of the complete first line; a longer first line
        // that merely begins with the text would fail.
        EXPECT_TRUE(notice.starts_with(std::string(c.notice) + "\n")) << c.name << ": " << notice;
        EXPECT_NE(notice.find(box.corrupt_file().string()), std::string::npos) << notice;
        // Taking the recovery also clears it, so a second call returns nothing and the user is not
        // told twice.
        EXPECT_FALSE(store->take_recovery().has_value()) << c.name;
        // No write of this run touches the backup, and the first save replaces the damage.
        store->set("UI_SETTINGS", "always_on_top", true);
        ASSERT_TRUE(store->flush()) << c.name;
        // Compared byte for byte, also where the backup was of no use: in the "both damaged" case
        // it must still be the single "{" after the save.
        if (c.bak_text) EXPECT_EQ(box.read(box.bak_file()), *c.bak_text) << c.name;
        else EXPECT_FALSE(std::filesystem::exists(box.bak_file())) << c.name;
        EXPECT_EQ(box.read_json(box.config_file())["UI_SETTINGS"]["always_on_top"], true) << c.name;
    }
}

// Four starts in separate sandboxes, each lacking something else: settings in the user file, the
// defaults file, both files, or a readable defaults file. The store has to come up in all four.
TEST(ConfigLoad, EmptyObjectMissingDefaultsAndNothingAtAll) {
    {   // {} takes the defaults as they are and writes nothing
        ConfigSandbox box;
        box.write_defaults(small_defaults());
        box.write_user_text("{}");
        LogCapture logs;
        auto store = box.make();
        EXPECT_TRUE(logs.contains("[CONFIG] Using defaults (no user config)", "WARNING"));
        // An empty object is not damage, unlike the "[]" of the test above: no corrupt copy is
        // kept and there is no recovery to tell the user about.
        EXPECT_FALSE(std::filesystem::exists(box.corrupt_file()));
        EXPECT_FALSE(store->take_recovery().has_value());
        EXPECT_FALSE(store->bak_refreshed());
        // The defaults are used in memory only. Writing them out at load would replace these two
        // characters.
        EXPECT_EQ(box.read(box.config_file()), "{}");
        EXPECT_EQ(store->UI_SETTINGS.get("exposure_1_spec"), "classic/gex/zero/oi");
    }
    {   // no defaults: the user file validated, not merged
        ConfigSandbox box;
        // The port is text, the history interval is null and APP_SETTINGS is a list. With no
        // defaults to compare kinds against, the merge cannot reset any of them, so what happens
        // to them is left to the checks that follow it.
        box.write_user(Json::parse(R"({"IBKR_CONFIG": {"port": "7497"}, "APP_SETTINGS": [1],
                                       "HISTORY_SETTINGS": {"snapshot_interval_seconds": null}})"));
        LogCapture logs;
        auto store = box.make();
        EXPECT_EQ(logs.count("[CONFIG] Default config not found: " + box.defaults_file().string()), 1);
        EXPECT_TRUE(logs.contains("[CONFIG] No defaults available - using user config as-is", "WARNING"));
        // Both numbers look alike because the log prints the text "7497" without quotes; the
        // repair changes the kind of the value, from text to number, and the next check compares
        // it with a number.
        EXPECT_TRUE(logs.contains("[CONFIG] Invalid port 7497, using 7497", "WARNING"));
        EXPECT_EQ(store->IBKR_CONFIG.get("port"), 7497);
        // The fallback stands in for a missing key, not for a stored null. Passing 1 tells the two
        // apart: a dropped key would give 1 here.
        EXPECT_TRUE(store->HISTORY_SETTINGS.get("snapshot_interval_seconds", 1).is_null());
        EXPECT_EQ(store->APP_SETTINGS.size(), 0u);  // a section of another kind starts empty
        // A store that started without a defaults file can still save.
        EXPECT_TRUE(store->flush());
    }
    {   // neither file: nine empty sections
        ConfigSandbox box;
        LogCapture logs;
        auto store = box.make();
        EXPECT_TRUE(logs.contains("[CONFIG] No config file found!", "CRITICAL"));
        Json doc = store->document();
        // Indexing a missing member of a non-const JSON object adds it as null, which is not equal
        // to an empty object, so an absent section fails here as well.
        for (const char* name : config::SECTION_NAMES) EXPECT_EQ(doc[name], Json::object()) << name;
    }
    {   // a damaged defaults file
        ConfigSandbox box;
        box.write_text(box.defaults_file(), "[");
        box.write_user(Json::parse(R"({"UI_SETTINGS": {"theme": "mine"}})"));
        LogCapture logs;
        auto store = box.make();
        // Unreadable defaults are logged as an error but do not stop the load: the user's own
        // theme still comes through below.
        EXPECT_TRUE(logs.contains("[CONFIG] Failed to load defaults: ", "ERROR"));
        EXPECT_EQ(store->UI_SETTINGS.value("theme", ""), "mine");
    }
}

TEST(ConfigLoad, MergeAddsMissingKeysAndWritesOnceInMergedOrderWithBackup) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    // The integer 1 for always_on_top is of the wrong kind on purpose, the panel block is in the
    // grouped form used on disk, and unknown_member belongs to no section. Six sections are
    // missing altogether.
    Json user = Json::parse(R"({"config_version": 12, "UI_SETTINGS": {"theme": "mine", "always_on_top": 1},
                                "CHART_SETTINGS": {"grid_alpha": 0}, "unknown_member": [1, 2],
                                "UI_STATE": {"panels": {"heatmap_1": {"settings": {"spec": "s"}}}}})");
    box.write_user(user);
    std::string original = box.read(box.config_file());
    LogCapture logs;
    auto store = box.make();
    // A missing section counts as one entry however many keys it holds, and a reset value counts
    // too. Six of the nine are the sections that follow UI_STATE in the order check below.
    EXPECT_TRUE(logs.contains("[CONFIG] Migrated 9 new setting(s) from defaults:", "INFO")) << logs.dump();
    EXPECT_TRUE(logs.contains("[CONFIG]   + (type-reset) UI_SETTINGS.always_on_top", "INFO"));
    EXPECT_TRUE(logs.contains("[CONFIG]   + CHART_SETTINGS.bar_fill_pct", "INFO"));
    EXPECT_TRUE(logs.contains("[CONFIG]   + DATA_FEEDS", "INFO"));
    EXPECT_TRUE(logs.contains("[CONFIG] Saved migrated config", "INFO"));
    // The layout and the empty key placeholder of the defaults are left out of the merge, so
    // neither is reported as a new setting.
    EXPECT_FALSE(logs.contains("UI_STATE"));
    EXPECT_FALSE(logs.contains("api_key"));
    // The backup is the user file exactly as it was before the merged one was written, including
    // the value that the merge reset.
    EXPECT_EQ(box.read(box.bak_file()), original);
    EXPECT_TRUE(store->bak_refreshed());
    Json written = box.read_json(box.config_file());
    std::vector<std::string> top;
    for (auto it = written.begin(); it != written.end(); ++it) top.push_back(it.key());
    // The user's members come first in the user's order, the unknown one included, and the
    // sections added by the merge follow behind them.
    EXPECT_EQ(top, (std::vector<std::string>{"config_version", "UI_SETTINGS", "CHART_SETTINGS", "unknown_member",
                                              "UI_STATE", "DATA_FEEDS", "IBKR_CONFIG", "GEXBOT_CONFIG",
                                              "HISTORY_SETTINGS", "REFRESH_SETTINGS", "APP_SETTINGS"}));
    EXPECT_EQ(written["UI_STATE"]["panels"]["heatmap_1"]["settings"]["spec"], "s");  // as read, still grouped
    EXPECT_FALSE(written["GEXBOT_CONFIG"].contains("api_key"));
    EXPECT_EQ(ConfigSandbox::mode_of(box.config_file()), 0600u);
    EXPECT_EQ(ConfigSandbox::mode_of(box.bak_file()), 0600u);
    // In memory the grouped block is spread out: "spec" under the settings of heatmap_1 is read as
    // the flat key heatmap_1_spec of UI_SETTINGS.
    EXPECT_EQ(store->UI_SETTINGS.get("heatmap_1_spec"), "s");
    // Zero is a value the user chose, not an absence, and a whole number is accepted where the
    // defaults hold a real one.
    EXPECT_EQ(store->CHART_SETTINGS.get("grid_alpha"), 0);
    EXPECT_EQ(store->document()["unknown_member"], Json({1, 2}));

    // The next start finds nothing new: no write, no backup rotation.
    auto before = std::filesystem::last_write_time(box.config_file());
    // The backup of the first start is removed so that its absence after the second start proves
    // that none was made.
    std::filesystem::remove(box.bak_file());
    LogCapture again;
    auto second = box.make();
    EXPECT_FALSE(again.contains("Migrated"));
    EXPECT_FALSE(std::filesystem::exists(box.bak_file()));
    EXPECT_EQ(std::filesystem::last_write_time(box.config_file()), before);
}

TEST(ConfigLoad, LoadTimeWriteFailureKeepsTheMergedMapInMemory) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    // Most sections are missing, so the merge has something to add and the load has a reason to
    // write; otherwise the blocked staging file would go unnoticed.
    box.write_user(Json::parse(R"({"config_version": 12, "UI_SETTINGS": {"theme": "mine"}})"));
    // A non-empty folder where the staging file would go makes the atomic write fail (root or not).
    box.write_text(box.config_dir / ("config.json." + std::to_string(::getpid()) + ".tmp") / "x", "");
    LogCapture logs;
    auto store = box.make();
    EXPECT_TRUE(logs.contains("[CONFIG] Failed to save migrated config: ", "ERROR")) << logs.dump();
    // The failed write leaves the flag unset, unlike the successful merge in the test above.
    EXPECT_FALSE(store->bak_refreshed());
    EXPECT_EQ(store->UI_SETTINGS.value("theme", ""), "mine");
    // The user file has no APP_SETTINGS, so this value can only come from the defaults: the merge
    // result stays in use although it could not be saved.
    EXPECT_EQ(store->APP_SETTINGS.value("strike_range", 0), 40);
}

TEST(ConfigLoad, UiStateOfAnotherKindStartsEmpty) {
    ConfigSandbox box;
    // null stands for any value that is not an object. It is replaced by an empty state with a
    // warning, and the file as a whole does not count as damaged.
    box.write_user(Json::parse(R"({"UI_STATE": null, "UI_SETTINGS": {"theme": "x"}})"));
    LogCapture logs;
    auto store = box.make();
    EXPECT_TRUE(logs.contains("[CONFIG] UI_STATE is not an object - starting from an empty state", "WARNING"));
    EXPECT_EQ(store->UI_STATE.size(), 0u);
}

// Follows a key from config.json through the load, with a vault that takes it and one that
// refuses. In both runs the key must be readable from the store and absent from both files and the
// log.
TEST(ConfigLoad, GexbotKeyMovesToTheVaultAndLeavesNoFileWithIt) {
    struct Case { const char* name; bool vault_refuses; };
    for (const Case& c : {Case{"vault accepts", false}, Case{"vault refuses", true}}) {
        ConfigSandbox box;
        // Has to be set before the store is built, because the key is handed to the vault during
        // the load.
        box.secrets->refuse = c.vault_refuses;
        box.write_defaults(small_defaults());
        // The merge adds keys, so the load writes at once (and keeps a backup of the old file).
        box.write_user(Json::parse(R"({"config_version": 12,
                                       "GEXBOT_CONFIG": {"api_key": "  sk-SECRET-1  ", "autofill_history": false}})"));
        LogCapture logs;
        auto store = box.make();
        // The spaces around the stored key are trimmed. When the vault refuses, the same call
        // answers from memory.
        EXPECT_EQ(store->get_gexbot_key(), "sk-SECRET-1") << c.name;
        EXPECT_FALSE(store->GEXBOT_CONFIG.contains("api_key")) << c.name;
        EXPECT_EQ(store->GEXBOT_CONFIG.get("autofill_history"), false) << c.name;
        if (c.vault_refuses) {
            EXPECT_TRUE(box.secrets->entries.empty());
            EXPECT_TRUE(logs.contains("[CONFIG] Could not store the GexBot key in the OS store - keeping it in memory "
                                      "for this session only", "WARNING"));
        } else {
            EXPECT_EQ(box.secrets->entries["gexbot_api_key"], "sk-SECRET-1");
            EXPECT_TRUE(logs.contains("[CONFIG] GexBot API key moved to the OS credential store and scrubbed from "
                                      "config.json", "INFO"));
        }
        // The backup is made from a file that still held the key, so it needs scrubbing just as
        // config.json does. The refusing vault is no exception: the key is then lost at the end of
        // the session rather than left on disk.
        for (const auto& file : {box.config_file(), box.bak_file()}) {
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            EXPECT_EQ(box.read(file).find("sk-SECRET"), std::string::npos) << c.name << " " << file;
        }
        EXPECT_FALSE(logs.contains("sk-SECRET")) << c.name;
        // An ordinary save afterwards must not bring the key back, which it would if the key were
        // still part of the document being written.
        store->set("UI_SETTINGS", "theme", "x");
        ASSERT_TRUE(store->flush());
        EXPECT_EQ(box.read(box.config_file()).find("sk-SECRET"), std::string::npos) << c.name;
    }
}

TEST(ConfigLoad, GexbotKeyIsScrubbedAtOnceEvenWhenTheMergeAddsNothing) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    // A user file equal to the defaults gives the merge nothing to add, so the key alone has to
    // trigger the write.
    Json user = small_defaults();
    user["GEXBOT_CONFIG"]["api_key"] = "sk-SECRET-2";
    box.write_user(user);
    auto store = box.make();
    EXPECT_EQ(box.secrets->entries["gexbot_api_key"], "sk-SECRET-2");
    EXPECT_EQ(box.read(box.config_file()).find("sk-SECRET"), std::string::npos);
    EXPECT_EQ(box.read(box.bak_file()).find("sk-SECRET"), std::string::npos);
    // The backup keeps the member with an empty value, whereas the live section drops it. The
    // search text includes the space after the colon, so it depends on how the backup is laid out.
    EXPECT_TRUE(box.read(box.bak_file()).find("\"api_key\": \"\"") != std::string::npos);
    // The scrubbed file was written during the load, so nothing is left for a later save.
    EXPECT_FALSE(store->save_dirty());

    // White space only: removed, the vault untouched.
    ConfigSandbox blank;
    blank.write_defaults(small_defaults());
    // Three spaces trim to nothing. That is not a key, so the vault sees no write, which the
    // counter checks directly, but the member still goes.
    user["GEXBOT_CONFIG"]["api_key"] = "   ";
    blank.write_user(user);
    auto quiet = blank.make();
    EXPECT_EQ(blank.secrets->writes, 0);
    EXPECT_FALSE(quiet->GEXBOT_CONFIG.contains("api_key"));
    EXPECT_FALSE(quiet->save_dirty());
}

TEST(ConfigLoad, DamagedFileWithAKeyIsRedactedInTheCorruptCopyAndReplaced) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    // The key contains an escaped quote, which must not be taken for the end of the value, and the
    // text breaks off in "tru", so it cannot be parsed and has to be redacted as plain text.
    box.write_user_text(R"({"GEXBOT_CONFIG": {"api_key": "sk-SECRET-3\"x", "autofill_history": tru)");
    auto store = box.make();
    std::string corrupt = box.read(box.corrupt_file());
    EXPECT_EQ(corrupt.find("sk-SECRET"), std::string::npos) << corrupt;
    // The rest of the damaged text stays as found, so the user can still copy settings out of it
    // by hand.
    EXPECT_NE(corrupt.find("\"autofill_history\": tru"), std::string::npos) << corrupt;
    EXPECT_EQ(ConfigSandbox::mode_of(box.corrupt_file()), 0600u);
    // There has been no flush: a damaged config.json that holds a key is dealt with during the
    // load, while one without a key stays as it is until the first save.
    EXPECT_EQ(box.read(box.config_file()).find("sk-SECRET"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(box.bak_file()));
}

TEST(ConfigLoad, RedactionHandlesEscapesAndUnterminatedValues) {
    // A readable text is redacted on its members and laid out again; a damaged one token-wise.
    struct Case { const char* in; const char* out; bool found; };
    // The last column says whether a real secret was there, not whether the text changed: blanks,
    // null and false are emptied but give false, a number gives true. With duplicate keys one real
    // value is enough, even if the last one is empty. In damaged text a brace inside a string must
    // not end an object value.
    const Case cases[] = {
        {R"({"api_key": "a\"b", "x": 1})", R"({"api_key": "", "x": 1})", true},
        {R"({"api_key": ""})", R"({"api_key": ""})", false},
        {R"({"note": "api_key", "api_key": 5})", R"({"note": "api_key", "api_key": ""})", true},
        {R"({"a": {"api_key": "k1"}, "b": [{"api\u005Fkey": {"k": "k2"}}]})",
         R"({"a": {"api_key": ""}, "b": [{"api_key": ""}]})", true},
        {R"({"api_key": "k1", "x": 1, "api_key": ""})", R"({"api_key": "", "x": 1})", true},
        {R"({"api_key": "   ", "x": null})", R"({"api_key": "", "x": null})", false},
        // damaged
        {R"({"api_key" :	"abc)", R"({"api_key" :	"")", true},
        {R"({"api\u005fkey": "k\"1", "x": tru)", R"({"api\u005fkey": "", "x": tru)", true},
        {R"({"note": "api_key", "api_key": 5, "x": [1, {"api_key": {"a": "}"}, "y": 2)",
         R"({"note": "api_key", "api_key": "", "x": [1, {"api_key": "", "y": 2)", true},
        {R"({"api_key": null, "api_key": false, "x": )", R"({"api_key": "", "api_key": "", "x": )", false},
        {R"({"api_key": [1, 2)", R"({"api_key": "")", true},
    };
    for (const auto& c : cases) {
        bool found = false;
        const std::string out = config::redact_secret_values(c.in, &found);
        // Decides how to compare. Readable text is laid out afresh, so only its content counts;
        // damaged text must match to the byte, its odd spacing and escapes included.
        bool readable = Json::accept(c.in);
        if (readable)
            EXPECT_EQ(Json::parse(out), Json::parse(c.out)) << c.in << "\n" << out;
        else
            EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(found, c.found) << c.in;
    }
    // A readable text without a secret value comes back byte for byte.
    const std::string plain = "{ \"api_key\" : \"\",\n\"x\": [1,2] }";
    // The uneven spaces and the line break would be lost if the text were parsed and written
    // again, so equality shows that it was passed through.
    EXPECT_EQ(config::redact_secret_values(plain), plain);
}

}  // namespace
}  // namespace pelko::test

namespace pelko::test {
namespace {

// The key comes from the backup here, not from config.json. It has to reach the vault in the same
// way, and this is a case in which the backup does get rewritten.
TEST(ConfigLoad, RecoveryFromABackupThatHoldsAKeyScrubsTheBackup) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    box.write_user_text("{broken");
    Json bak = small_defaults();
    bak["GEXBOT_CONFIG"]["api_key"] = "sk-OLD-BAK";
    box.write_text(box.bak_file(), bak.dump(2));
    auto store = box.make();
    EXPECT_EQ(box.secrets->entries["gexbot_api_key"], "sk-OLD-BAK");
    EXPECT_EQ(box.read(box.bak_file()).find("sk-OLD"), std::string::npos);
    Json scrubbed = box.read_json(box.bak_file());
    // The member is erased on both sides, so it makes no difference whether scrubbing emptied or
    // removed it; everything else in the backup must be unchanged.
    scrubbed["GEXBOT_CONFIG"].erase("api_key");
    bak["GEXBOT_CONFIG"].erase("api_key");
    EXPECT_EQ(scrubbed, bak);
    EXPECT_TRUE(store->flush());
}

}  // namespace
}  // namespace pelko::test

// ---- hostile files ---------------------------------------------------------------------------

namespace pelko::test {
namespace {

// `levels` arrays nested inside each other around a 1.
std::string nested_arrays(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

bool holds(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// A store started on the small factory file and `user_text` as config.json.
std::unique_ptr<ConfigManager> start_on(ConfigSandbox& box, const std::string& user_text) {
    // Both files have to be on disk before make(), since the store reads them while it is being
    // built.
    box.write_defaults(small_defaults());
    box.write_user_text(user_text);
    return box.make();
}

// The small factory file as a user file with nothing to merge, one section given as raw text.
std::string user_text_with(const char* section, const std::string& raw_section) {
    // The section is taken out, the closing brace cut off and the raw text appended, so {"a":1}
    // with section b and text 2 becomes {"a":1, "b": 2}. Raw text can hold what a JSON object in
    // memory cannot, such as duplicate keys and escaped spellings. At least one other member must
    // remain, or the text would start with a comma.
    Json user = small_defaults();
    user.erase(section);
    std::string text = user.dump();
    return text.substr(0, text.size() - 1) + ", \"" + section + "\": " + raw_section + "}";
}

TEST(ConfigLoad, TooDeepOrTooLargeFilesAreCorruptAndTheStoreStartsOnDefaults) {
    // Deep user files lack a default key, so a readable one would be rewritten at load.
    const std::string big(5u << 20, 'x');
    struct Case { const char* name; std::string text; const char* reason; };
    // In the "one level past" case the top object, the section and 511 arrays make 513 containers.
    // The file at the end of the test has no section around its arrays and stops at 512, so the
    // two sit on either side of the bound.
    const Case cases[] = {
        {"100,000 levels inside a setting", R"({"config_version": 12, "UI_SETTINGS": {"theme": )" +
                                                nested_arrays(100000) + "}}",
         "nested deeper than 512 levels"},
        {"one level past the bound", R"({"config_version": 12, "UI_SETTINGS": {"theme": )" + nested_arrays(511) + "}}",
         "nested deeper than 512 levels"},
        {"100,000 objects deep", [] {
             std::string text = R"({"config_version": 12, "UI_SETTINGS": )";
             for (int i = 0; i < 100000; ++i) text += R"({"a": )";
             // One closing brace more than the loop opens, for the top object.
             return text + "1" + std::string(100001, '}');
         }(), "nested deeper than 512 levels"},
        {"larger than a configuration file may be", R"({"UI_SETTINGS": {"theme": ")" + big + "\"}}",
         "larger than"},
    };
    for (const auto& c : cases) {
        ConfigSandbox box;
        LogCapture logs;
        auto store = start_on(box, c.text);
        EXPECT_TRUE(logs.contains("[CONFIG] User config unreadable: ", "ERROR")) << c.name;
        EXPECT_TRUE(logs.contains(c.reason, "ERROR")) << c.name << "\n" << logs.dump().substr(0, 2000);
        EXPECT_TRUE(logs.contains("[CONFIG] Using defaults (user config corrupted, no usable backup)", "WARNING"))
            << c.name;
        // The log says why a copy could not be kept (a full disk, say); the texts are too long to print.
        EXPECT_TRUE(box.read(box.corrupt_file()) == c.text) << c.name << "\n" << logs.dump().substr(0, 2000);
        EXPECT_TRUE(box.read(box.config_file()) == c.text) << c.name;  // kept until the first save
        EXPECT_FALSE(std::filesystem::exists(box.bak_file())) << c.name;
        EXPECT_EQ(store->UI_SETTINGS.value("theme", ""), "tallmere") << c.name;
        store->set("UI_SETTINGS", "always_on_top", true);
        ASSERT_TRUE(store->flush()) << c.name;
        // The saved theme is the default one, so the first save wrote the whole working
        // configuration and not just the changed setting.
        EXPECT_EQ(box.read_json(box.config_file())["UI_SETTINGS"]["theme"], "tallmere") << c.name;
    }
    // 512 levels below the top object are the most the writer takes: such a file still reads.
    ConfigSandbox edge;
    edge.write_defaults(small_defaults());
    edge.write_user_text(R"({"config_version": 12, "x": )" + nested_arrays(511) + "}");
    auto store = edge.make();
    // No corrupt copy means that the file was read. The flush below then shows that the writer
    // accepts the same depth; otherwise such a file could be loaded but not saved again.
    EXPECT_FALSE(std::filesystem::exists(edge.corrupt_file()));
    EXPECT_TRUE(store->flush());
}

TEST(ConfigLoad, ASettingNestedDeeperThanItsPlaceInTheFileIsRefusedAndTheRestSaves) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    // A per-slot key lies three levels deeper in the file than in its section: 509 levels fit
    // loose but not once grouped under UI_STATE "panels".
    box.write_user_text(user_text_with("UI_SETTINGS", R"({"theme": "mine", "always_on_top": false,
        "multi_expiration_enabled": false, "loose_deep": )" + nested_arrays(508) +
                                                          R"(, "heatmap_1_deep": )" + nested_arrays(508) + "}"));
    LogCapture logs;
    auto store = box.make();
    // Counted in containers, the loose key ends at 2 + 508 = 510. The slot key sits below the top
    // object, UI_STATE, "panels", the slot and "settings", which gives 5 + 508 = 513 and passes
    // the limit of 512. One such key is dropped; the file is not treated as corrupt.
    EXPECT_TRUE(logs.contains("[CONFIG] Setting UI_SETTINGS.heatmap_1_deep is nested deeper than config.json can hold "
                              "- ignored", "WARNING")) << logs.dump().substr(0, 3000);
    EXPECT_FALSE(store->UI_SETTINGS.contains("heatmap_1_deep"));
    EXPECT_TRUE(store->UI_SETTINGS.contains("loose_deep"));
    EXPECT_EQ(store->UI_SETTINGS.value("theme", ""), "mine");

    // Set: refused with a clear message, nothing stored; the rest keeps saving.
    Json deep = 1;
    // Each pass wraps the previous value in a one-element array. Moving it avoids copying the
    // growing nest 5000 times.
    for (int i = 0; i < 5000; ++i) deep = Json::array({std::move(deep)});
    logs.clear();
    // Both ways in, through the store and through the section, must refuse. The check comes before
    // the value is stored, so a refused setting cannot make later saves fail.
    EXPECT_THROW(store->set("CHART_SETTINGS", "grid_style", deep), std::invalid_argument);
    EXPECT_THROW(store->CHART_SETTINGS.put("grid_style", deep), std::invalid_argument);
    EXPECT_TRUE(logs.contains("[CONFIG] Setting CHART_SETTINGS.grid_style refused: nested deeper than config.json "
                              "can hold", "ERROR")) << logs.dump();
    EXPECT_FALSE(store->CHART_SETTINGS.contains("grid_style"));
    store->set("UI_SETTINGS", "always_on_top", true);
    ASSERT_TRUE(store->flush());
    Json written = box.read_json(box.config_file());
    EXPECT_EQ(written["UI_SETTINGS"]["always_on_top"], true);
    EXPECT_EQ(written["UI_SETTINGS"]["theme"], "mine");
    // contains() is asked first because indexing a missing member would create it. A heatmap_1
    // block with other settings is allowed; only the refused key must be absent.
    EXPECT_FALSE(written["UI_STATE"]["panels"].contains("heatmap_1") &&
                 written["UI_STATE"]["panels"]["heatmap_1"]["settings"].contains("deep"));
}

TEST(ConfigLoad, EverySpellingAndKindOfTheKeyIsKeptOutOfEveryFile) {
    // A null vault means that the row makes no claim about the vault, only about the files. The
    // two duplicate rows matter because a parser that keeps the last of equal names would see no
    // key at all, although the text on disk still holds one.
    struct Case { const char* name; std::string text; const char* vault; };
    // Readable files have nothing to merge, so only the key itself makes the load write.
    const Case cases[] = {
        {"escaped key", user_text_with("GEXBOT_CONFIG", R"({"autofill_history": true, "api\u005fkey": "sk-SECRET-ESC"})"),
         "sk-SECRET-ESC"},
        {"number", user_text_with("GEXBOT_CONFIG", R"({"autofill_history": true, "api_key": 987654321})"), nullptr},
        {"later empty duplicate",
         user_text_with("GEXBOT_CONFIG", R"({"api_key": "sk-SECRET-DUP", "autofill_history": true, "api_key": ""})"),
         "sk-SECRET-DUP"},
        {"duplicated section",
         user_text_with("GEXBOT_CONFIG", R"({"api_key": "sk-SECRET-SEC"}, "GEXBOT_CONFIG": {"autofill_history": true})"),
         "sk-SECRET-SEC"},
        {"damaged, escaped key", R"({"GEXBOT_CONFIG": {"\u0061pi_key": "sk-SECRET-DMG", "x": tru)", nullptr},
        {"damaged, number", R"({"GEXBOT_CONFIG": {"api_key": 987654321, "x": tru)", nullptr},
        {"damaged, object", R"({"GEXBOT_CONFIG": {"api_key": {"v": "sk-SECRET-OBJ"}, "x": tru)", nullptr},
    };
    for (const auto& c : cases) {
        ConfigSandbox box;
        LogCapture logs;
        auto store = start_on(box, c.text);
        if (c.vault) {
            EXPECT_EQ(box.secrets->entries["gexbot_api_key"], c.vault) << c.name;
        }
        EXPECT_FALSE(store->GEXBOT_CONFIG.contains("api_key")) << c.name;
        EXPECT_FALSE(store->save_dirty()) << c.name;  // scrubbed at once
        // Which files exist depends on the row: a damaged text leaves a corrupt copy, a scrubbed
        // readable one a backup. Those that are missing are skipped.
        for (const auto& file : {box.config_file(), box.bak_file(), box.corrupt_file()}) {
            if (!std::filesystem::exists(file)) continue;
            std::string text = box.read(file);
            EXPECT_FALSE(holds(text, "sk-SECRET") || holds(text, "987654321")) << c.name << " " << file << "\n" << text;
        }
        EXPECT_FALSE(logs.contains("sk-SECRET")) << c.name;
    }
}

}  // namespace
}  // namespace pelko::test
