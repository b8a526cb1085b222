// The configuration's pure rules: panel slots, the merge, the version gate, validation and the
// regrouping of per-slot keys.
#include <gtest/gtest.h>

#include "config/config_model.h"
#include "support/log_capture.h"

namespace pelko::config {
namespace {

using test::LogCapture;

// Longer prefixes come first, and prefixes of equal length keep the order of the slot ids. At the
// tail, heatmap_3_, metrics#2_, metrics#3_ and daily_vrp_ all have ten characters, then come nine
// and eight.
TEST(ConfigModel, SlotPrefixesRunLongestFirstAndKeepIdOrderAmongEquals) {
    // The sizes are asserted first because the checks below take four entries from the front and
    // six from the back of the list.
    ASSERT_EQ(panel_slot_ids().size(), 27u);
    EXPECT_EQ(panel_slot_ids().front(), "exposure_1");
    EXPECT_EQ(panel_slot_ids().back(), "daily_vrp#3");
    const auto& p = slot_prefixes();
    ASSERT_EQ(p.size(), 27u);
    std::vector<std::string> head(p.begin(), p.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"gamma_regime#2_", "gamma_regime#3_", "atm_straddle#2_", "atm_straddle#3_"}));
    std::vector<std::string> tail(p.end() - 6, p.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"heatmap_3_", "metrics#2_", "metrics#3_", "daily_vrp_", "vol_skew_", "metrics_"}));
}

TEST(ConfigModel, PanelSlotOfSplitsKnownPrefixesOnly) {
    struct Case { const char* key; std::optional<std::pair<std::string, std::string>> want; };
    // The underscore belongs to the prefix: "metrics" alone is no slot key, while "heatmap_1_" is
    // one with an empty remainder. "heatmap_4_spec" has the right shape, but there is no such
    // slot, so it stays an ordinary key.
    const Case cases[] = {
        {"heatmap_1_sensitivity", std::pair<std::string, std::string>{"heatmap_1", "sensitivity"}},
        {"vol_skew#2_drawer_open", std::pair<std::string, std::string>{"vol_skew#2", "drawer_open"}},
        {"heatmap_1_", std::pair<std::string, std::string>{"heatmap_1", ""}},
        {"metrics_pinned", std::pair<std::string, std::string>{"metrics", "pinned"}},
        {"metrics#3_x", std::pair<std::string, std::string>{"metrics#3", "x"}},
        {"gamma_regime_range", std::pair<std::string, std::string>{"gamma_regime", "range"}},
        {"metrics", std::nullopt},
        {"heatmap_4_spec", std::nullopt},
        {"theme", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_panel_slot_of(c.key), c.want) << c.key;
}

TEST(ConfigModel, ConnectionChoicesKeepInstrumentsAndMultiExpiration) {
    // Input that is not an object gives an empty object instead of an error, so a damaged section
    // needs no check by the caller.
    EXPECT_EQ(_connection_ui_settings(Json::array({1, 2})), Json::object());
    Json ui = {{"last_instrument_ibkr", "SPX"}, {"theme", "x"}, {"multi_expiration_enabled", true},
               {"last_instrument_gexbot", "NDX"}};
    Json want = {{"last_instrument_ibkr", "SPX"}, {"multi_expiration_enabled", true}, {"last_instrument_gexbot", "NDX"}};
    EXPECT_EQ(_connection_ui_settings(ui), want);
    // The kept choices stay in the order of the input.
    EXPECT_EQ(_connection_ui_settings(ui).begin().key(), "last_instrument_ibkr");
}

TEST(ConfigModel, TypeCompatibility) {
    struct Case { Json base, user; bool ok; };
    // Whole and real numbers may stand in for each other, but a bool is not a number in either
    // direction. Lists match by kind whatever they hold, and null matches null alone.
    const Case cases[] = {
        {0.1, 0, true},        {5, 2.5, true},        {false, 1, false},    {1, true, false},
        {true, false, true},   {"a", "b", true},      {"a", Json::object(), false},
        {Json::object(), "a", false}, {Json::array(), Json::array({1, 2, 3}), true},
        {nullptr, nullptr, true},     {nullptr, 0, false}, {Json::array(), Json::object(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(_types_compatible(c.base, c.user), c.ok) << c.base << " vs " << c.user;
}

// Covers the three outcomes for a key: the user's value is kept, a missing one is filled in from
// the defaults, and one of an incompatible kind is replaced by the default and reported.
TEST(ConfigModel, DeepMergeKeepsUserValuesAddsMissingAndResetsMismatches) {
    LogCapture logs;
    Json base = Json::parse(R"({"UI_SETTINGS": {"always_on_top": false, "theme": "t", "pinned": ["a"]},
                                "CHART_SETTINGS": {"grid_alpha": 0.1, "style": {"w": 1, "c": "red"}},
                                "REFRESH_SETTINGS": {"default_interval_seconds": 1}})");
    Json user = Json::parse(R"({"extra": 7,
                                "CHART_SETTINGS": {"mine": 1, "grid_alpha": 0, "style": "flat"},
                                "UI_SETTINGS": {"always_on_top": 1, "pinned": [], "theme": {"x": 1}}})");
    Json user_before = user;
    auto [merged, added] = _deep_merge(base, user);
    // The merge works on its own copy; the user's document is not changed.
    EXPECT_EQ(user, user_before);
    EXPECT_EQ(merged["CHART_SETTINGS"]["grid_alpha"], 0);
    EXPECT_EQ(merged["CHART_SETTINGS"]["mine"], 1);
    // A text where the defaults have an object brings back the whole default object, since there
    // is nothing to merge key by key.
    EXPECT_EQ(merged["CHART_SETTINGS"]["style"], base["CHART_SETTINGS"]["style"]);
    EXPECT_EQ(merged["UI_SETTINGS"]["always_on_top"], false);
    // A list the user has emptied stays empty. Lists are taken as a whole and not refilled from
    // the defaults.
    EXPECT_EQ(merged["UI_SETTINGS"]["pinned"], Json::array());
    EXPECT_EQ(merged["UI_SETTINGS"]["theme"], "t");
    EXPECT_EQ(merged["extra"], 7);
    // User order first, then what the defaults added.
    std::vector<std::string> top;
    for (auto it = merged.begin(); it != merged.end(); ++it) top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string>{"extra", "CHART_SETTINGS", "UI_SETTINGS", "REFRESH_SETTINGS"}));
    // The report follows the order of the defaults, so UI_SETTINGS comes before CHART_SETTINGS
    // although the user file has them the other way round. A section that was missing is one
    // entry.
    EXPECT_EQ(added, (std::vector<std::string>{"(type-reset) UI_SETTINGS.always_on_top",
                                                "(type-reset) UI_SETTINGS.theme",
                                                "(type-reset) CHART_SETTINGS.style", "REFRESH_SETTINGS"}));
    EXPECT_TRUE(logs.contains("[CONFIG] Type mismatch at 'UI_SETTINGS.always_on_top': expected bool, got int. "
                              "Resetting to default.", "WARNING"));
    EXPECT_TRUE(logs.contains("[CONFIG] Type mismatch at 'CHART_SETTINGS.style': expected dict, got str.", "WARNING"));
}

TEST(ConfigModel, MergeableDefaultsDropLayoutAndSecretPlaceholder) {
    Json defaults = Json::parse(R"({"UI_STATE": {"a": 1}, "GEXBOT_CONFIG": {"api_key": "", "autofill_history": true},
                                    "config_version": 12})");
    Json m = _mergeable_defaults(defaults);
    EXPECT_FALSE(m.contains("UI_STATE"));
    EXPECT_EQ(m["GEXBOT_CONFIG"], Json({{"autofill_history", true}}));
    // The defaults themselves keep the placeholder, as the function returns a trimmed copy.
    EXPECT_TRUE(defaults["GEXBOT_CONFIG"].contains("api_key"));
    // A user file lacking only these needs nothing from the merge.
    Json user = Json::parse(R"({"GEXBOT_CONFIG": {"autofill_history": false}, "config_version": 12})");
    // An empty list of additions is what spares such a file a rewrite at load. If the layout or
    // the placeholder took part in the merge, it would not be empty.
    EXPECT_TRUE(_deep_merge(m, user).added.empty());
}

struct GateCase {
    const char* name;
    const char* user;
    std::int64_t defaults_version;
    const char* log_line;  // expected, or ""
    std::int64_t version_after;
    // True if the file is expected to take the path for older versions, which drops CHART_SETTINGS
    // and takes UI_STATE from the defaults.
    bool older_path;
};

TEST(ConfigModel, VersionGate) {
    // Only a whole number counts as a version: text, a bool, null and even 12.0 are read as an
    // older file. A readable version below that of the defaults is migrated with its sections
    // intact, and a higher one is left alone, so 13 stays 13.
    const GateCase cases[] = {
        {"absent", R"({"UI_SETTINGS": {"theme": "x"}})", 12, "Settings from an older version (v0)", 12, true},
        {"text", R"({"config_version": "12", "CHART_SETTINGS": {}})", 12,
         "[CONFIG] Unreadable config_version '12' - read as a file from an older version", 12, true},
        {"bool", R"({"config_version": true})", 12, "Unreadable config_version True -", 12, true},
        {"real", R"({"config_version": 12.0})", 12, "Unreadable config_version 12.0 -", 12, true},
        {"null", R"({"config_version": null})", 12, "Unreadable config_version None -", 12, true},
        {"v12 vs 14", R"({"config_version": 12, "CHART_SETTINGS": {"a": 1}})", 14,
         "[CONFIG] Migrating config v12 \u2192 v14", 14, false},
        {"newer file", R"({"config_version": 13, "CHART_SETTINGS": {"a": 1}})", 12, "", 13, false},
        {"current", R"({"config_version": 12, "CHART_SETTINGS": {"a": 1}})", 12, "", 12, false},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        // The layout value is a marker. Finding it in the result shows that UI_STATE came from the
        // defaults; the user texts have no UI_STATE of their own.
        Json defaults = {{"config_version", c.defaults_version}, {"UI_STATE", {{"layout", "factory"}}}};
        Json out = apply_version_gate(Json::parse(c.user), defaults);
        EXPECT_EQ(out["config_version"], c.version_after) << c.name;
        EXPECT_EQ(out.contains("CHART_SETTINGS"), !c.older_path) << c.name;
        EXPECT_EQ(out["UI_STATE"] == defaults["UI_STATE"], c.older_path) << c.name;
        // An empty expected text is the stricter case: nothing at all may be logged.
        if (*c.log_line) EXPECT_TRUE(logs.contains(c.log_line)) << c.name << "\n" << logs.dump();
        else EXPECT_TRUE(logs.lines().empty()) << c.name << "\n" << logs.dump();
    }
}

TEST(ConfigModel, OlderVersionKeepsAccountSectionsAndConnectionChoices) {
    Json defaults = {{"config_version", 12}, {"UI_STATE", {{"panels", Json::object()}}}};
    // Builds a file with one example of everything: a good account section, one that is not an
    // object (IBKR_CONFIG is 5), chart settings, a layout and an unknown member. The version and
    // the UI settings vary.
    auto user_at = [](int version, Json ui) {
        Json u = {{"config_version", version}, {"DATA_FEEDS", {{"active_feed", "gexbot"}}}, {"IBKR_CONFIG", 5},
                  {"CHART_SETTINGS", {{"grid_alpha", 0.3}}}, {"UI_STATE", {{"mine", 1}}}, {"odd", 1}};
        u["UI_SETTINGS"] = std::move(ui);
        return u;
    };
    Json ui = {{"multi_expiration_enabled", true}, {"last_instrument_ibkr", "NDX"}, {"theme", "x"}};
    Json v10 = _from_an_older_version(user_at(10, ui), defaults);
    // Of the sections, DATA_FEEDS survives; the malformed IBKR_CONFIG, the charts and the unknown
    // member go, and the layout is the default one. For version 10 the multi-expiration choice is
    // dropped as well, while version 11 below keeps it.
    EXPECT_EQ(v10, Json::parse(R"({"DATA_FEEDS": {"active_feed": "gexbot"},
                                   "UI_SETTINGS": {"last_instrument_ibkr": "NDX"},
                                   "UI_STATE": {"panels": {}}, "config_version": 12})"));
    Json v11 = _from_an_older_version(user_at(11, ui), defaults);
    EXPECT_EQ(v11["UI_SETTINGS"], Json({{"multi_expiration_enabled", true}, {"last_instrument_ibkr", "NDX"}}));
    // With no connection choice to keep, the section is left out instead of written empty. With
    // empty defaults the layout becomes an empty object and the version falls back to the built-in
    // constant.
    Json bare = _from_an_older_version(user_at(10, {{"theme", "x"}}), Json::object());
    EXPECT_FALSE(bare.contains("UI_SETTINGS"));
    EXPECT_EQ(bare["UI_STATE"], Json::object());
    EXPECT_EQ(bare["config_version"], CURRENT_CONFIG_VERSION);
}

TEST(ConfigModel, MigrationsStampEveryStepAndSkipAFailingOne) {
    LogCapture logs;
    MigrationRegistry registry;
    // The registry is keyed by the version a step leads to, so this one runs on the way from 12 to
    // 13.
    registry[13] = [](Json& c) { c["renamed"] = true; return c; };
    // Changes the document and then throws, to show what a step that fails halfway leaves behind.
    registry[14] = [](Json& c) -> Json { c["half"] = 1; throw std::runtime_error("boom"); };
    Json out = _run_migrations(Json{{"config_version", 12}}, 12, 15, registry);
    // The change made before the throw stays, as the step works on the document itself, and the
    // run goes on. Version 15 has no step and is still stamped, so the file is not migrated again
    // from 12.
    EXPECT_EQ(out, Json({{"config_version", 15}, {"renamed", true}, {"half", 1}}));
    EXPECT_TRUE(logs.contains("[CONFIG] Applied migration to v13", "INFO"));
    EXPECT_TRUE(logs.contains("[CONFIG] Migration to v14 failed: boom. Skipping step.", "ERROR"));
    EXPECT_EQ(logs.count("Applied migration"), 1);
    logs.clear();
    // With equal versions the document comes back untouched; not even a version is added.
    EXPECT_EQ(_run_migrations(Json{{"a", 1}}, 12, 12), Json({{"a", 1}}));
    EXPECT_TRUE(logs.lines().empty());
}

TEST(ConfigModel, ValidationRepairsPortClientIdAndRecordingInterval) {
    struct Case { const char* section; const char* key; Json stored; Json want; const char* log; };
    // Ports run from 1 to 65535, and client id 0 is allowed. An interval goes to the nearest one
    // on offer, the lower one in a tie: 20 is ten away from both 10 and 30 and becomes 10, 45
    // becomes 30, but 50 becomes 60. A null interval is left alone without a warning.
    const Case cases[] = {
        {"IBKR_CONFIG", "port", 0, 7497, "[CONFIG] Invalid port 0, using 7497"},
        {"IBKR_CONFIG", "port", 1, 1, ""},
        {"IBKR_CONFIG", "port", 65535, 65535, ""},
        {"IBKR_CONFIG", "port", 65536, 7497, "Invalid port 65536"},
        {"IBKR_CONFIG", "port", "7497", 7497, "[CONFIG] Invalid port 7497, using 7497"},
        {"IBKR_CONFIG", "port", true, 7497, "Invalid port True"},
        {"IBKR_CONFIG", "client_id", -1, 5, "[CONFIG] Invalid client_id -1, using 5"},
        {"IBKR_CONFIG", "client_id", 2.5, 5, "Invalid client_id 2.5"},
        {"IBKR_CONFIG", "client_id", 0, 0, ""},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", 20, 10, "[CONFIG] Recording interval 20 is not offered, using 10s"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", 45, 30, "using 30s"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", 15, 10, "using 10s"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", 50, 60, "using 60s"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", 1000, 60, "using 60s"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", -5, 10, "using 10s"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", 30.0, 30.0, ""},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", "30", 10, "Recording interval '30' is not offered"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", true, 10, "Recording interval True is not offered"},
        {"HISTORY_SETTINGS", "snapshot_interval_seconds", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        Json cfg = {{c.section, {{c.key, c.stored}}}};
        // The document holds a single section, so validation also has to cope with the others
        // being absent, without adding to the log.
        _validate_config(cfg);
        const Json& got = cfg[c.section][c.key];
        EXPECT_EQ(got, c.want) << c.key << "=" << c.stored;
        // Numbers compare equal across kinds, 30 and 30.0 for instance, so the kind is checked
        // separately: an accepted real stays real and a repaired value is a whole number.
        EXPECT_EQ(got.is_number_float(), c.want.is_number_float()) << c.key << "=" << c.stored;
        if (*c.log) EXPECT_TRUE(logs.contains(c.log, "WARNING")) << c.stored << "\n" << logs.dump();
        else EXPECT_TRUE(logs.lines().empty()) << c.stored << "\n" << logs.dump();
    }
}

TEST(ConfigModel, PanelBlocksSpreadIntoFlatKeysAndWinOverLooseOnes) {
    LogCapture logs;
    Json state = Json::parse(R"({"layout": 1, "panels": {
        "heatmap_1": {"settings": {"drawer_open": true}, "chart": {"sensitivity": 3, "": 1}},
        "bad": 4,
        "vol_skew#2": {"settings": 5, "chart": {"width": 2}},
        "not_a_slot": {"settings": {"x": 1}, "chart": null}}})");
    Json ui = {{"heatmap_1_drawer_open", false}};
    Json chart = Json::object();
    // Works in place: "panels" is taken out of the state, and each entry becomes slot, underscore
    // and name, with "settings" going to the UI map and "chart" to the chart map.
    _explode_panel_blocks(state, &ui, &chart);
    EXPECT_EQ(state, Json({{"layout", 1}}));
    // The loose false is overwritten by the true from the block. The block of an unknown slot is
    // spread as well, so its settings are not lost.
    EXPECT_EQ(ui, Json({{"heatmap_1_drawer_open", true}, {"not_a_slot_x", 1}}));
    // An empty name gives the key "heatmap_1_". The unusable settings of vol_skew#2 do not keep
    // its chart part from being read.
    EXPECT_EQ(chart, Json({{"heatmap_1_sensitivity", 3}, {"heatmap_1_", 1}, {"vol_skew#2_width", 2}}));
    EXPECT_TRUE(logs.contains("[CONFIG] Saved settings of 'bad' are not an object - ignored", "WARNING"));
    EXPECT_TRUE(logs.contains("[CONFIG] Saved settings of 'vol_skew#2' are not an object - ignored", "WARNING"));
    // Exactly two warnings: the null chart of not_a_slot is passed over silently.
    EXPECT_EQ(logs.lines().size(), 2u);

    Json listed = {{"panels", Json::array()}};
    _explode_panel_blocks(listed, &ui, &chart);
    // A "panels" of the wrong kind is removed too, so it cannot linger in the live state.
    EXPECT_EQ(listed, Json::object());
    EXPECT_TRUE(logs.contains("[CONFIG] Saved panel settings are not an object - ignored", "WARNING"));
}

// The reverse of the spreading above: flat slot keys return to their blocks under UI_STATE, and
// the key member is left out of what goes to disk.
TEST(ConfigModel, FileDocumentGroupsSlotKeysAndDropsSecrets) {
    Json cfg = Json::parse(R"({"config_version": 12,
        "UI_SETTINGS": {"theme": "t", "heatmap_1_spec": "s", "metrics": 1, "metrics_open": true, "zzz_1_a": 2},
        "CHART_SETTINGS": {"vol_skew#2_width": 2, "heatmap_1_": 0, "grid_alpha": 0.1},
        "UI_STATE": {"window_x": 3},
        "GEXBOT_CONFIG": {"api_key": "secret", "autofill_history": true}})");
    Json doc = build_file_document(cfg);
    // "metrics" has no underscore and zzz_1 is not a known slot, so both keys stay loose.
    EXPECT_EQ(doc["UI_SETTINGS"], Json({{"theme", "t"}, {"metrics", 1}, {"zzz_1_a", 2}}));
    EXPECT_EQ(doc["CHART_SETTINGS"], Json({{"grid_alpha", 0.1}}));
    // Blocks are made for slots that have a key, and within them only the part that is filled:
    // vol_skew#2 has no "settings". The key "heatmap_1_" is stored under an empty name, which
    // spreads back to the same key.
    EXPECT_EQ(doc["UI_STATE"], Json::parse(R"({"window_x": 3, "panels": {
        "heatmap_1": {"settings": {"spec": "s"}, "chart": {"": 0}},
        "metrics": {"settings": {"open": true}},
        "vol_skew#2": {"chart": {"width": 2}}}})"));
    EXPECT_EQ(doc["GEXBOT_CONFIG"], Json({{"autofill_history", true}}));
    EXPECT_TRUE(cfg["UI_SETTINGS"].contains("heatmap_1_spec"));  // the live form is untouched
    // "panels" is written even when there is no slot key to group, and the sections missing from
    // the input cause no error.
    EXPECT_EQ(build_file_document(Json::parse(R"({"UI_STATE": {}})"))["UI_STATE"], Json({{"panels", Json::object()}}));
}

}  // namespace
}  // namespace pelko::config
