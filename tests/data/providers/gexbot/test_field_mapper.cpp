/*
 * Checks how GexBot JSON bodies become strike tables, metrics, exposure curves and expiry bundles.
 * The tests climb from single numbers to the classic body, then to a package that merges state
 * bodies into the classic rows, and end with curves and bundles for one expiry. The bodies stand
 * inline, so input and expected columns can be read side by side. Tests that build a package first
 * reset the shared record of warned responses, since a repeated failure is logged at a lower level
 * than the first.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/providers/gexbot/field_mapper.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using J = GexJson;

J parse(const char* text) { return J::parse(text); }

std::vector<double> col(const StrikeTable& t, std::string_view name) { return t.column(name); }

TEST(GexBotNum, ReadsOnlyFiniteNonBooleanNumbers) {
    struct Case {
        J value;
        std::optional<double> expected;
    };
    // Nothing is converted: true is not 1 and "5800" is not 5800. Infinity and NaN have a numeric
    // type but still count as no number.
    const std::vector<Case> cases = {
        {J(5800), 5800.0},
        {J(5800.25), 5800.25},
        {J(-3), -3.0},
        {J(true), std::nullopt},
        {J(false), std::nullopt},
        {J("5800"), std::nullopt},
        {J(nullptr), std::nullopt},
        {J::array({1}), std::nullopt},
        {J::object({{"a", 1}}), std::nullopt},
        {J(std::numeric_limits<double>::infinity()), std::nullopt},
        {J(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(gex_num(c.value), c.expected) << c.value.dump();
    EXPECT_EQ(gex_num(nullptr), std::nullopt);

    EXPECT_EQ(gex_at(parse("[5800.0]"), 0), 5800.0);
    EXPECT_EQ(gex_at(parse("[5800.0]"), 1), std::nullopt);
    // An object with the key "0" is not indexed like an array; positions exist in arrays only, and
    // one past the end gives none.
    EXPECT_EQ(gex_at(parse(R"({"0": 1})"), 0), std::nullopt);
    EXPECT_EQ(gex_at(J("5800"), 0), std::nullopt);
}

TEST(GexBotClassic, RowsAndMetrics) {
    const J body = parse(R"({
        "strikes": [[5800, null, 2.5, [1, 2]], [null, 1, 1], [], {"a": 1}, "x", [5790, 0.5, -1.25], [5800, 1, 1]],
        "spot": 5801.5, "zero_gamma": 0, "major_pos_oi": 0, "major_neg_oi": 5750,
        "major_pos_vol": 5850, "major_neg_vol": "5700", "sum_gex_oi": -0.4, "sum_gex_vol": 1.5})");
    // Of the seven entries three survive: the others have no numeric strike or are not arrays. The
    // nested array in the first row is simply ignored.
    const ClassicMapping m = map_classic(body);
    // Body order kept, a strike listed twice gives two rows, unusable rows dropped.
    EXPECT_EQ(col(m.table, "strike"), (std::vector<double>{5800, 5790, 5800}));
    // The third cell of a row is scaled by a million, so 2.5 becomes 2,500,000. The second cell
    // goes to net_gex_vol in the same way, where the null of the first row reads as 0.
    EXPECT_EQ(col(m.table, "net_gex"), (std::vector<double>{2'500'000.0, -1'250'000.0, 1'000'000.0}));
    EXPECT_EQ(col(m.table, "net_gex_vol"), (std::vector<double>{0.0, 500'000.0, 1'000'000.0}));
    EXPECT_EQ(m.table.column_names(), (std::vector<std::string>{"strike", "net_gex", "net_gex_vol"}));

    // A Tri tells three cases apart: a number, null for a key that is present without a number,
    // and absent for a key that was not set at all.
    EXPECT_EQ(m.metrics.spot_price, Tri<double>(5801.5));
    EXPECT_TRUE(m.metrics.feed_zero_gamma.is_null());  // 0 is "none"
    EXPECT_TRUE(m.metrics.pflip.absent());             // the shown flip is computed downstream
    EXPECT_EQ(m.metrics.call_wall, Tri<double>(0.0));  // 0 stays 0
    EXPECT_EQ(m.metrics.put_wall, Tri<double>(5750.0));
    EXPECT_EQ(m.metrics.call_wall_vol, Tri<double>(5850.0));
    EXPECT_TRUE(m.metrics.put_wall_vol.is_null());  // text is no number
    EXPECT_EQ(m.metrics.net_gamma, Tri<double>(-400'000.0));
    EXPECT_EQ(m.metrics.net_gamma_vol, Tri<double>(1'500'000.0));
    // Follows the sign of sum_gex_oi, here -0.4, and not that of the volume sum, which is
    // positive.
    EXPECT_EQ(m.metrics.gamma_regime, Tri<std::string>("negative"));
    EXPECT_TRUE(m.metrics.max_pain.is_null());
}

TEST(GexBotClassic, RegimeAndShapes) {
    struct Case {
        const char* body;
        const char* regime;
    };
    // Only a sum below zero gives "negative"; zero, a missing sum and text all give "positive".
    const Case cases[] = {{"{}", "positive"}, {R"({"sum_gex_oi": 0})", "positive"},
                          {R"({"sum_gex_oi": -0.001})", "negative"}, {R"({"sum_gex_oi": "x"})", "positive"}};
    for (const Case& c : cases) {
        const ClassicMapping m = map_classic(parse(c.body));
        EXPECT_EQ(m.metrics.gamma_regime, Tri<std::string>(c.regime)) << c.body;
        EXPECT_EQ(m.table.row_count(), 0u);
        EXPECT_TRUE(m.metrics.spot_price.is_null());  // every key present, null without a number
    }
    // A missing "strikes" key is accepted as no rows, but a key that holds null or text throws,
    // and so does a body that is not an object.
    for (const char* bad : {"[1]", "42", R"({"strikes": null})", R"({"strikes": "rows"})"})
        EXPECT_THROW(map_classic(parse(bad)), GexMapError) << bad;

    // Without rows: after completion every contract column and no row.
    const StrikeTable t = to_feed_contract(map_classic(parse("{}")).table);
    EXPECT_EQ(t.row_count(), 0u);
    EXPECT_EQ(t.column_count(), LIVE_GEX_COLUMNS.size());
}

// The three strikes 5790, 5800 and 5810 fix the rows and the order of each expected column in the
// package tests below.
const char* const CLASSIC = R"({"strikes": [[5790, 1, 2], [5800, 3, 4], [5810, 5, 6]], "spot": 5800, "sum_gex_oi": 12})";

TEST(GexBotPackage, ClassicAloneFillsTheContractDefaults) {
    detail::reset_warned_responses();
    const GexPackage p = build_gex_package(parse(CLASSIC));
    ASSERT_EQ(p.gex_data.column_count(), LIVE_GEX_COLUMNS.size());
    for (std::size_t i = 0; i < LIVE_GEX_COLUMNS.size(); ++i)
        EXPECT_EQ(p.gex_data.column_names()[i], LIVE_GEX_COLUMNS[i]);
    // The classic body supplies none of these columns, so they are filled with 0 on each row
    // instead of being left out.
    for (const char* c : {"call_iv", "put_iv", "gamma_state", "net_vanna", "net_charm", "net_delta", "net_gex_state",
                          "call_gex", "cum_gamma", "call_volume"})
        EXPECT_EQ(col(p.gex_data, c), (std::vector<double>{0, 0, 0})) << c;
    EXPECT_EQ(col(p.gex_data, "net_gex"), (std::vector<double>{2e6, 4e6, 6e6}));
    // Without a state gex body there are no state levels at all, which differs from the empty
    // levels that an empty body gives.
    EXPECT_FALSE(p.metrics.state_levels);
    EXPECT_FALSE(p.metrics.state_greek_levels);
}

TEST(GexBotPackage, StateBodiesMergeByStrike) {
    detail::reset_warned_responses();
    // A row holds the strike, the call IV, the put IV and the greek's value. The four levels are
    // 0, meaning none, so this body adds nothing to the state greek levels.
    const J gamma = parse(R"({"mini_contracts": [
        [5800, 0.10, 0.20, 7.0], [5800, 0.11, null, 8.0], [5999, 0.5, 0.5, 9.0], [5790, 0.3, 0.4, null]],
        "major_long_gamma": 0, "major_short_gamma": 0, "major_positive": 0, "major_negative": 0})");
    const J vanna = parse(R"({"mini_contracts": [[5800, 0, 0, 1.5]], "major_positive": 5850, "major_negative": 0})");
    const J charm = parse(R"({"mini_contracts": [[5810, 0, 0, -0.25]]})");
    const J delta = parse(R"({"mini_contracts": []})");
    const J state_gex = parse(R"({"strikes": [[5800, 1.5, 0], [5810, 0.75, 0], [5800, 2.0, 0]],
        "zero_gamma": 5795, "major_pos_vol": 5850, "major_neg_vol": 5750, "sum_gex_vol": -3})");
    // State bodies are matched to the classic strikes and never add rows. Each fills its own
    // columns, and a strike it lacks stays at 0.
    const GexPackage p = build_gex_package(parse(CLASSIC), &gamma, &vanna, &charm, &delta, &state_gex);
    const auto& t = p.gex_data;
    // The later 5800 row wins; a null IV and a strike the body lacks read 0; 5999 is ignored.
    EXPECT_EQ(col(t, "call_iv"), (std::vector<double>{0.3, 0.11, 0.0}));
    EXPECT_EQ(col(t, "put_iv"), (std::vector<double>{0.4, 0.0, 0.0}));
    EXPECT_EQ(col(t, "gamma_state"), (std::vector<double>{0.0, 8.0, 0.0}));
    EXPECT_EQ(col(t, "net_vanna"), (std::vector<double>{0.0, 1.5, 0.0}));  // not scaled
    EXPECT_EQ(col(t, "net_charm"), (std::vector<double>{0.0, 0.0, -0.25}));
    EXPECT_EQ(col(t, "net_delta"), (std::vector<double>{0.0, 0.0, 0.0}));
    // 5800 occurs twice, with 1.5 and then 2.0; the later one wins and is scaled to 2,000,000.
    EXPECT_EQ(col(t, "net_gex_state"), (std::vector<double>{0.0, 2'000'000.0, 750'000.0}));  // scaled
    EXPECT_EQ(p.metrics.state_greek_levels, (NumberFields{{"zero_mcall", 5850.0}}));  // from the vanna body
    ASSERT_TRUE(p.metrics.state_levels);
    // The three prices stay as they are, while the sum of -3 is scaled to -3,000,000.
    EXPECT_EQ(*p.metrics.state_levels, (StateLevels{5795.0, 5850.0, 5750.0, -3'000'000.0}));
}

TEST(GexBotPackage, EmptyStateGexAndFailingResponsesLeaveOnlyTheirColumns) {
    detail::reset_warned_responses();
    test::LogCapture logs;
    const J empty = J::object();
    const J bad_gamma = parse(R"({"mini_contracts": null})");
    const J vanna = parse(R"({"mini_contracts": [[5800, 0, 0, 2]]})");
    const J not_object = parse("[1, 2]");
    // One package mixes the cases: a gamma body without usable rows, a good vanna body, a charm
    // body that is an array, no delta body and an empty state gex object. The two failures cost
    // their own columns and a warning each; vanna is merged as usual.
    const GexPackage p = build_gex_package(parse(CLASSIC), &bad_gamma, &vanna, &not_object, nullptr, &empty);
    EXPECT_EQ(col(p.gex_data, "net_vanna"), (std::vector<double>{0, 2, 0}));
    EXPECT_EQ(col(p.gex_data, "gamma_state"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(col(p.gex_data, "net_gex_state"), (std::vector<double>{0, 0, 0}));
    ASSERT_TRUE(p.metrics.state_levels);
    // An object without keys still counts as an answer, so the levels are set with each field
    // empty.
    EXPECT_EQ(*p.metrics.state_levels, StateLevels{});
    EXPECT_TRUE(logs.contains("[GEXBOT_MAP] state IV response could not be mapped, skipped this frame:", "WARNING"));
    EXPECT_TRUE(logs.contains("[GEXBOT_MAP] net_charm response could not be mapped", "WARNING"));

    // The same label again: DEBUG only.
    logs.clear();
    // The record of warned labels outlives a call, so a response that fails on each frame does not
    // fill the log with warnings.
    build_gex_package(parse(CLASSIC), &bad_gamma);
    EXPECT_TRUE(logs.contains("[GEXBOT_MAP] state IV skipped again:", "DEBUG")) << logs.dump();
    EXPECT_FALSE(logs.contains("could not be mapped"));

    // The classic body decides whether a frame exists at all.
    EXPECT_THROW(build_gex_package(parse("[]"), &vanna), GexMapError);
}

TEST(GexBotPackage, StateGreekLevelsAndOrderFlow) {
    // Zero and text are left out instead of being stored as empty entries, so two of the four
    // levels remain, under their new names.
    EXPECT_EQ(state_greek_levels(parse(R"({"major_long_gamma": 5790, "major_short_gamma": 0,
        "major_positive": "5850", "major_negative": 5700.5})")),
              (NumberFields{{"z_mlgamma", 5790.0}, {"zero_mput", 5700.5}}));
    EXPECT_TRUE(state_greek_levels(J::object()).empty());

    struct Case {
        const char* body;
        std::optional<NumberFields> expected;
    };
    // A body with no usable field gives none, not an empty record. Unlisted fields such as
    // delta_risk_reversal are dropped, and agg_dex is scaled from 1.25 to 1,250,000.
    const Case cases[] = {
        {"{}", std::nullopt},
        {"null", std::nullopt},
        {R"({"agg_dex": 1.25, "z_mlgamma": 5812.5, "delta_risk_reversal": 3})",
         NumberFields{{"agg_dex", 1'250'000.0}, {"z_mlgamma", 5812.5}}},
        {R"({"agg_dex": null, "zgr": "1", "one_mcall": true})", std::nullopt},
        // Record order is the field list's, not the body's; charm flow is scaled, prices are not.
        {R"({"ocharm": 0.5, "one_mput": 5700, "dexoflow": -2})",
         NumberFields{{"dexoflow", -2'000'000.0}, {"one_mput", 5700.0}, {"ocharm", 500'000.0}}},
    };
    for (const Case& c : cases) {
        const J body = parse(c.body);
        EXPECT_EQ(map_orderflow(&body), c.expected) << c.body;
    }
    EXPECT_EQ(map_orderflow(nullptr), std::nullopt);
}

TEST(GexBotPackage, ToFeedContractKeepsExtraColumnsLast) {
    StrikeTable t = StrikeTable::from_strikes({5800, 5810});
    // Both columns hold a NaN, but they are treated differently: net_gex belongs to the contract
    // and has it replaced by 0, while the extra column keeps it.
    t.set_column("custom", std::vector<double>{1.0, std::numeric_limits<double>::quiet_NaN()});
    t.set_column("net_gex", std::vector<double>{std::numeric_limits<double>::quiet_NaN(), 3.0});
    const StrikeTable out = to_feed_contract(t);
    const auto names = out.column_names();
    ASSERT_EQ(names.size(), LIVE_GEX_COLUMNS.size() + 1);
    EXPECT_EQ(names.back(), "custom");
    EXPECT_TRUE(std::isnan(out.value("custom", 1)));  // extras are not filled
    EXPECT_EQ(col(out, "net_gex"), (std::vector<double>{0.0, 3.0}));
}

// ---- curves and bundles

TEST(GexBotCurves, StateCurveSortsStablyAndReadsSpot) {
    // The two 5800 rows keep their body order, 0.1 before 0.2, and neither replaces the other. The
    // row with a text strike is dropped, while the null value at 5820 keeps its row and reads 0.
    const ExposureCurve c = map_state_curve(parse(R"({"mini_contracts": [
        [5810, 0, 0, 0.3], [5800, 0, 0, 0.1], ["x", 0, 0, 9], [5800, 0, 0, 0.2], [5820, 0, 0, null]], "spot": 5805})"));
    EXPECT_EQ(c.strikes, (std::vector<double>{5800, 5800, 5810, 5820}));
    EXPECT_EQ(c.values, (std::vector<double>{0.1, 0.2, 0.3, 0.0}));
    EXPECT_EQ(c.spot_price, 5805.0);
    EXPECT_FALSE(c.level);
    // A curve has a plain number for the spot, so zero, text and a missing key all end as 0.0.
    for (const char* body : {R"({"spot": 0})", R"({"spot": "5805"})", "{}"})
        EXPECT_EQ(map_state_curve(parse(body)).spot_price, 0.0) << body;
}

TEST(GexBotBundles, GuardsGiveNone) {
    struct Case {
        const char* body;  // nullptr: not given
        // True means that the builder returns a null pointer. Each body carries both kinds of
        // rows, so one case exercises all four builders.
        bool classic_none, state_none, greek_none, gamma_none;
    };
    const Case cases[] = {
        {nullptr, true, true, true, true},
        {"{}", true, true, true, true},
        {R"({"strikes": [], "mini_contracts": []})", true, true, true, true},
        {R"({"strikes": null, "mini_contracts": null})", true, true, true, true},
        {R"({"strikes": [["x", 1, 1]], "mini_contracts": [["x", 0, 0, 1]]})", true, true, true, true},
        // One usable row: enough for the classic and state bundles, not for a curve or the gamma ladder.
        {R"({"strikes": [[5800, 1, 1]], "mini_contracts": [[5800, 0, 0, 1]]})", false, false, true, true},
        {R"({"strikes": [[5800, 1, 1], [5810, 1, 1]], "mini_contracts": [[5800, 0, 0, 1], [5810, 0, 0, 1]]})",
         false, false, false, false},
    };
    for (const Case& c : cases) {
        const J parsed = c.body ? parse(c.body) : J();
        // The pointer separates "not given" from a given but empty body, though both end in no
        // bundle.
        const J* body = c.body ? &parsed : nullptr;
        const char* label = c.body ? c.body : "(none)";
        EXPECT_EQ(build_expiry_bundle(body) == nullptr, c.classic_none) << label;
        EXPECT_EQ(build_state_expiry_bundle(body) == nullptr, c.state_none) << label;
        EXPECT_EQ(build_greek_expiry_bundle(body, CurveKey::Vanna) == nullptr, c.greek_none) << label;
        EXPECT_EQ(build_state_gamma_expiry_bundle(body) == nullptr, c.gamma_none) << label;
    }
    const J not_object = parse("[1]");
    // A body of the wrong type throws, whereas one that merely lacks usable rows gives no bundle.
    EXPECT_THROW(build_expiry_bundle(&not_object), GexMapError);
    EXPECT_THROW(build_state_gamma_expiry_bundle(&not_object), GexMapError);
}

TEST(GexBotBundles, Shapes) {
    const J classic = parse(R"({"strikes": [[5810, 1, 2], [5800, 0.75, 0.5]], "zero_gamma": 0,
        "major_pos_oi": 5850, "major_neg_oi": "x"})");
    const auto cb = build_expiry_bundle(&classic);
    ASSERT_TRUE(cb);
    EXPECT_EQ(col(*cb->gex_data, "strike"), (std::vector<double>{5810, 5800}));  // body order
    EXPECT_EQ(col(*cb->gex_data, "net_gex_vol"), (std::vector<double>{1e6, 750'000.0}));
    // Compares the pointers: both fields share one table, so a change through either would show in
    // the other.
    EXPECT_EQ(cb->options_data, cb->gex_data);
    EXPECT_EQ(cb->call_wall, Tri<double>(5850.0));
    EXPECT_TRUE(cb->put_wall.is_null());
    EXPECT_TRUE(cb->feed_zero_gamma.is_null());
    EXPECT_TRUE(cb->max_pain.is_null());
    // The key is present with a null curve, so code that reads this bundle must check the pointer
    // as well as the key.
    ASSERT_EQ(cb->curves.count(CurveKey::CumGamma), 1u);
    EXPECT_EQ(cb->curves.at(CurveKey::CumGamma), nullptr);

    const J state = parse(R"({"strikes": [[5810, 0.75, 0], [5800, 1, 0], [5800, 2, 0]], "major_pos_vol": 5850})");
    const auto sb = build_state_expiry_bundle(&state);
    ASSERT_TRUE(sb);
    EXPECT_EQ(col(*sb->gex_data, "strike"), (std::vector<double>{5800, 5810}));  // ascending, later row wins
    EXPECT_EQ(col(*sb->gex_data, "net_gex_state"), (std::vector<double>{2e6, 750'000.0}));
    // Just one level is in the body; the other three stay empty and do not become 0.
    EXPECT_EQ(sb->state_levels, (StateLevels{std::nullopt, 5850.0, std::nullopt, std::nullopt}));
    EXPECT_TRUE(sb->max_pain.is_null());

    const J gamma = parse(R"({"mini_contracts": [[5810, 0, 0, 2.0], [5800, 0, 0, 1.0], [5800, 0, 0, -1.0]],
        "major_long_gamma": 0})");
    const auto gb = build_state_gamma_expiry_bundle(&gamma);
    ASSERT_TRUE(gb);
    EXPECT_EQ(col(*gb->gex_data, "strike"), (std::vector<double>{5800, 5800, 5810}));
    // Unlike the state gex bundle, the gamma ladder keeps both rows of a repeated strike. They
    // come out as -1.0 then 1.0, although the body lists 1.0 first.
    EXPECT_EQ(col(*gb->gex_data, "gamma_state"), (std::vector<double>{-1.0, 1.0, 2.0}));
    // The one level given is 0, so the bundle has no level record instead of an empty one.
    EXPECT_FALSE(gb->state_greek_levels);
    const J gamma_lv = parse(R"({"mini_contracts": [[5800, 0, 0, 0.75], [5810, 0, 0, 1]], "major_long_gamma": 5790})");
    const auto gl = build_state_gamma_expiry_bundle(&gamma_lv);
    ASSERT_TRUE(gl);
    EXPECT_EQ(gl->state_greek_levels, (NumberFields{{"z_mlgamma", 5790.0}}));
    EXPECT_EQ(col(*gl->gex_data, "gamma_state"), (std::vector<double>{0.75, 1.0}));  // not scaled

    const J charm = parse(R"({"mini_contracts": [[5810, 0, 0, 0.3], [5800, 0, 0, 0.1]], "spot": 5805})");
    const auto kb = build_greek_expiry_bundle(&charm, CurveKey::Charm);
    ASSERT_TRUE(kb);
    // A greek bundle carries the requested curve and no other; it needs at least two rows, sorts
    // them by strike and takes its spot from the body.
    ASSERT_EQ(kb->curves.size(), 1u);
    EXPECT_EQ(kb->curves.at(CurveKey::Charm)->strikes, (std::vector<double>{5800, 5810}));
    EXPECT_EQ(kb->curves.at(CurveKey::Charm)->spot_price, 5805.0);
}

}  // namespace
}  // namespace pelko
