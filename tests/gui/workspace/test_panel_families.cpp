// The panel registry's tables and the open-slot bookkeeping over configuration sections.
#include <shared_mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_section.h"
#include "core/logger.h"
#include "gui/workspace/panel_families.h"
#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;

// Checks the panel tables against fixed lists, then runs the open-slot functions over sections and
// compares both what they return and what they store. A validator filters the stored JSON down to
// usable records or falls back to defaults, and writes the result under the same key. Marking a
// slot edits that same list, while wiping clears a slot's settings in other sections. Tests that
// store anything build their own Sections, so nothing stored passes between them.
struct Sections {
    // Declared before the sections that share it: members are built in order and destroyed in
    // reverse, so the mutex outlives its users.
    std::shared_mutex lock;
    Section state{"UI_STATE", lock};
    Section ui{"UI_SETTINGS", lock};
    Section chart{"CHART_SETTINGS", lock};
};

Json ids_of(const Json& list) {
    // Starts as an array so that an empty list gives [] and not null, which would not equal an
    // empty expected list.
    Json out = Json::array();
    for (const auto& e : list) out.push_back(e.at("id"));
    return out;
}

TEST(PanelFamilies, TablesFollowTheLauncherOrderAndEveryLauncherHasAnIcon) {
    std::vector<std::string> keys;
    for (const auto& f : FAMILIES()) keys.push_back(f.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"exposure", "heatmap", "timeseries"}));
    std::vector<std::string> singles;
    for (const auto& s : SINGLETON_FAMILIES()) singles.push_back(s.base);
    EXPECT_EQ(singles, (std::vector<std::string>{"metrics", "gamma_regime", "atm_straddle", "vol_skew",
                                                 "vol_spread", "daily_vrp"}));
    for (const auto& lid : LAUNCHER_ORDER()) {
        EXPECT_TRUE(PANEL_ICON_FILE().contains(lid)) << lid;
        // Inequality of two booleans is an exclusive or: a launcher must be in exactly one of the
        // two tables. The 3 families and 6 singletons make the 9 checked below.
        EXPECT_NE(FAMILY_BY_LAUNCHER().contains(lid), SINGLETON_FAMILIES().contains(lid)) << lid;
    }
    EXPECT_EQ(LAUNCHER_ORDER().size(), 9u);
    EXPECT_EQ(FAMILY_BY_LAUNCHER().at("launch_heatmap")->key, "heatmap");
    EXPECT_EQ(PANEL_ICON_FILE().at("gamma_regime"), "PANEL_G1%");
}

TEST(PanelFamilies, SpecSeedsJoinTheLauncherSources) {
    // The source lands in a different place by family: second for exposure, first for the other
    // two.
    EXPECT_EQ(FAMILIES().at("exposure").spec_seed("gex"), "classic/gex/zero/oi");
    EXPECT_EQ(FAMILIES().at("heatmap").spec_seed("gamma"), "gamma/oi/zero");
    EXPECT_EQ(FAMILIES().at("timeseries").spec_seed("sell_pressure"), "sell_pressure/zero");
}

TEST(PanelFamilies, SingletonSlotIdsAndBase) {
    // The bare base is the first instance and the numbering goes on from #2, so there is no #1.
    EXPECT_EQ(singleton_slot_ids("atm_straddle"),
              (std::vector<std::string>{"atm_straddle", "atm_straddle#2", "atm_straddle#3"}));
    EXPECT_EQ(singleton_base("atm_straddle#2"), "atm_straddle");
    EXPECT_EQ(singleton_base("atm_straddle"), "atm_straddle");
    EXPECT_EQ(singleton_base("a#b#c"), "a");
}

struct FamilyCase {
    const char* name;
    const char* family;
    Json stored;  // null: the key is absent
    Json expected;
    bool warns;
};

class PanelFamiliesValidate : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(PanelFamiliesValidate, SanitisesWritesBackAndWarnsOnlyOnGarbage) {
    const FamilyCase& c = GetParam();
    Sections s;
    const PanelFamily& fam = FAMILIES().at(c.family);
    // A null case stores nothing, so the validator meets a missing key, not a stored null.
    if (!c.stored.is_null()) s.state.put(fam.open_slots_key, c.stored);
    test::LogCapture logs;
    Json got = validated_family_slots(fam, s.state, get_logger("gui.workspace"));
    EXPECT_EQ(got, c.expected);
    // The cleaned or default list must be stored back even when the key was absent.
    EXPECT_EQ(s.state.get(fam.open_slots_key), c.expected);
    EXPECT_EQ(logs.contains("[WORKSPACE] " + fam.open_slots_key + " was garbage, falling back to default slots",
                            "WARNING"),
              c.warns)
        << logs.dump();
}

const Json EXPOSURE_DEFAULT = Json::parse(R"([{"id":"exposure_1","exposure":"gex"},{"id":"exposure_2","exposure":"delta"}])");

// A warning takes a non-empty list without a usable record; a missing key or a value that is not a
// list gets the defaults silently, and an empty list stays empty. Records keep their stored order,
// the first of a repeated id wins, extra keys go and a missing source becomes null. In
// cap_stops_the_walk, exposure_3, exposure_1 and exposure_2 fill the three places, so exposure_4
// is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelFamiliesValidate,
    ::testing::Values(
        FamilyCase{"missing_exposure", "exposure", nullptr, EXPOSURE_DEFAULT, false},
        FamilyCase{"missing_timeseries", "timeseries", nullptr,
                   Json::parse(R"([{"id":"timeseries_1","source":"sell_pressure"}])"), false},
        FamilyCase{"empty_stays_empty", "heatmap", Json::array(), Json::array(), false},
        FamilyCase{"other_family_and_text", "exposure", Json::parse(R"([{"id":"heatmap_1"},"exposure_1"])"),
                   EXPOSURE_DEFAULT, true},
        FamilyCase{"first_duplicate_wins", "heatmap",
                   Json::parse(R"([{"id":"heatmap_2","source":"vanna"},{"id":"heatmap_2","source":"gamma"}])"),
                   Json::parse(R"([{"id":"heatmap_2","source":"vanna"}])"), false},
        FamilyCase{"no_source_and_extra_keys", "heatmap",
                   Json::parse(R"([{"id":"heatmap_3","colour":"red"}])"),
                   Json::parse(R"([{"id":"heatmap_3","source":null}])"), false},
        FamilyCase{"text_instead_of_list", "exposure", "exposure_1", EXPOSURE_DEFAULT, false},
        FamilyCase{"number_instead_of_list", "exposure", 7, EXPOSURE_DEFAULT, false},
        FamilyCase{"record_instead_of_list", "exposure", Json::parse(R"({"id":"exposure_1"})"), EXPOSURE_DEFAULT,
                   false},
        FamilyCase{"id_not_text", "exposure", Json::parse(R"([{"id":1},{"exposure":"gex"}])"), EXPOSURE_DEFAULT,
                   true},
        FamilyCase{"cap_stops_the_walk", "exposure",
                   Json::parse(R"([{"id":"exposure_3","exposure":"vanna"},{"id":"exposure_1"},{"id":"exposure_2"},
                                   {"id":"exposure_4"}])"),
                   Json::parse(R"([{"id":"exposure_3","exposure":"vanna"},{"id":"exposure_1","exposure":null},
                                   {"id":"exposure_2","exposure":null}])"),
                   false},
        FamilyCase{"source_passes_unchecked", "timeseries", Json::parse(R"([{"id":"timeseries_2","source":42}])"),
                   Json::parse(R"([{"id":"timeseries_2","source":42}])"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelFamilies, DefaultCopiesAreFresh) {
    Sections s;
    const PanelFamily& fam = FAMILIES().at("exposure");
    Json first = validated_family_slots(fam, s.state);
    // If the returned list shared data with the family's defaults, this change would show up in
    // both checks below.
    first[0]["exposure"] = "charm";
    // Replaces the list the first call stored, so the second call has to take the defaults again.
    s.state.put(fam.open_slots_key, "garbage");
    EXPECT_EQ(validated_family_slots(fam, s.state), EXPOSURE_DEFAULT);
    EXPECT_EQ(fam.default_slots, EXPOSURE_DEFAULT);
}

TEST(PanelFamilies, SingletonValidation) {
    struct Case {
        const char* base;
        Json stored;
        Json expected_ids;
        bool warns;
    };
    // A bare text entry is dropped even when it names a valid slot: the list with "vol_skew" and a
    // vol_skew#3 record leaves only vol_skew#3, without a warning because one record survived.
    // gamma_regime#1 is not a slot id, so nothing survives there and the default instance comes
    // with a warning.
    const std::vector<Case> cases{
        {"atm_straddle", Json::parse(R"([{"id":"atm_straddle#2"},{"id":"atm_straddle"},{"id":"atm_straddle#2"},
                                         {"id":"vol_spread"}])"),
         Json::parse(R"(["atm_straddle#2","atm_straddle"])"), false},
        {"vol_skew", Json::parse(R"([{"id":"vol_spread"},{"id":"atm_straddle#2"}])"), Json::parse(R"(["vol_skew"])"),
         true},
        {"vol_skew", Json::parse(R"(["vol_skew",{"id":"vol_skew#3","extra":1}])"), Json::parse(R"(["vol_skew#3"])"),
         false},
        {"daily_vrp", nullptr, Json::parse(R"(["daily_vrp"])"), false},
        {"metrics", Json::array(), Json::array(), false},
        {"gamma_regime", Json::parse(R"([{"id":"gamma_regime#1"}])"), Json::parse(R"(["gamma_regime"])"), true},
    };
    for (const Case& c : cases) {
        // The inner parentheses build a std::string first, since two C strings cannot be joined
        // with +.
        SCOPED_TRACE(c.base + (" " + c.stored.dump()));
        Sections s;
        const std::string key = std::string(c.base) + "_open_slots";
        if (!c.stored.is_null()) s.state.put(key, c.stored);
        test::LogCapture logs;
        Json got = validated_singleton_slots(c.base, s.state, get_logger("gui.workspace"));
        EXPECT_EQ(ids_of(got), c.expected_ids);
        for (const auto& rec : got) EXPECT_EQ(rec.size(), 1u);
        EXPECT_EQ(s.state.get(key), got);
        EXPECT_EQ(logs.contains("[WORKSPACE] " + key + " was garbage, falling back to the default instance", "WARNING"),
                  c.warns);
    }
}

TEST(PanelFamilies, NoLoggerLogsNothing) {
    Sections s;
    // The list has a record but no usable one, which would bring a warning if a logger were
    // passed.
    s.state.put("exposure_open_slots", Json::parse(R"([{"id":"nope"}])"));
    test::LogCapture logs;
    (void)validated_family_slots(FAMILIES().at("exposure"), s.state);
    EXPECT_TRUE(logs.lines().empty()) << logs.dump();
}

TEST(PanelFamilies, MarkSingletonSlot) {
    Sections s;
    mark_singleton_slot("atm_straddle", "atm_straddle#2", s.state, true);
    mark_singleton_slot("atm_straddle", "atm_straddle", s.state, true);
    mark_singleton_slot("atm_straddle", "atm_straddle#2", s.state, true);
    // Though #2 was marked first and again last, each id is listed once, with the bare base ahead.
    EXPECT_EQ(ids_of(s.state.get("atm_straddle_open_slots")), Json::parse(R"(["atm_straddle","atm_straddle#2"])"));

    s.state.put("vol_skew_open_slots", Json::parse(R"([{"id":"vol_skew","kept":true},"junk"])"));
    // vol_skew#3 is not listed, so no record goes, yet the rewrite drops the text entry. The
    // remaining record keeps its extra key, which the validator would strip.
    mark_singleton_slot("vol_skew", "vol_skew#3", s.state, false);
    EXPECT_EQ(s.state.get("vol_skew_open_slots"), Json::parse(R"([{"id":"vol_skew","kept":true}])"));

    // Closing under a missing key stores an empty list. The validator keeps that empty, so the
    // closed panel does not come back as the default instance.
    mark_singleton_slot("daily_vrp", "daily_vrp", s.state, false);
    EXPECT_EQ(s.state.get("daily_vrp_open_slots"), Json::array());
}

TEST(PanelFamilies, WipeSlotSettingsTakesOnlyThatSlotsKeys) {
    Sections s;
    for (Section* store : {&s.ui, &s.chart}) {
        store->put("exposure_1_spec", "classic/gex/zero/oi");
        store->put("exposure_1_bar_mode", 1);
        store->put("exposure_1", "the slot id itself");
        store->put("exposure_2_spec", "classic/delta/zero/oi");
        store->put("atm_straddle_zoom", 2);
        store->put("atm_straddle#2_zoom", 3);
    }
    wipe_slot_settings("exposure_1", {&s.ui, &s.chart});
    wipe_slot_settings("atm_straddle", {&s.ui, &s.chart});
    for (Section* store : {&s.ui, &s.chart}) {
        // A key goes only if an underscore follows the slot id: exposure_1 itself stays, and
        // atm_straddle#2_zoom survives the wipe of atm_straddle.
        EXPECT_EQ(store->keys(), (std::vector<std::string>{"exposure_1", "exposure_2_spec", "atm_straddle#2_zoom"}));
    }
}

TEST(PanelFamilies, FactoriesBuildPanelsWithTheirSlotIds) {
    test::ThemeSandbox sandbox;
    for (const auto& f : SINGLETON_FAMILIES()) {
        // The numbered id differs from the base, so a panel reporting its base as its id would
        // fail.
        auto panel = f.panel_class(f.base + "#2");
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->PANEL_ID, f.base + "#2");
        EXPECT_EQ(panel->PANEL_TITLE, f.PANEL_TITLE);
        EXPECT_EQ(panel->PANEL_CATEGORY, f.PANEL_CATEGORY);
    }
    for (const auto& f : FAMILIES()) {
        auto panel = f.panel_class(f.slot_ids.back(), f.launcher_source);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->PANEL_ID, f.slot_ids.back());
    }
}

}  // namespace
}  // namespace pelko
