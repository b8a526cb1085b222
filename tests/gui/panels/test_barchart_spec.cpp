// The exposure vocabulary: spec strings, the traits table's borrowing, the series a spec resolves
// to from one frame (and the reasons when there is none), and the strike-axis tag names.
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/appearance_registry.h"
#include "gui/panels/barchart_spec.h"
#include "support/chain_fixtures.h"
#include "support/exposure_fixtures.h"

namespace pelko::barchart_spec {
namespace {

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- BarChartSpec

struct SpecCase {
    // No value stands for a spec that was never stored. It must parse to the same default as empty
    // text.
    std::optional<std::string_view> text;
    BarChartSpec expected;
};

TEST(BarChartSpec, FromStringIsTolerantAndCaseSensitive) {
    // The default spec is classic/vanna/zero/oi, as the round-trip test spells out; several rows
    // below expect exactly this.
    const BarChartSpec def;
    // Two kinds of failure are kept apart. A text with fewer than three parts, or with an unknown
    // exposure, gives the whole default: "classic/gex" becomes vanna, not gex. A bad expiry or
    // weighting is replaced alone: "classic/gex/monthly/vol" keeps "gex" and "vol" and only turns
    // "monthly" into "zero". Matching is exact, so "GEX", "VOL" and "gex " all miss. A fifth part
    // is ignored.
    const SpecCase cases[] = {
        {"classic/gex/next/vol", {"gex", "classic", "next", "vol"}},
        {"classic/gex", def},
        {"classic/gex/30d", {"gex", "classic", "30d", "oi"}},
        {"classic/gex/monthly/vol", {"gex", "classic", "zero", "vol"}},
        {"classic/gex/zero/VOL", {"gex", "classic", "zero", "oi"}},
        {"classic/GEX/zero/oi", def},
        {"anything/charm/weekly/vol/extra", {"charm", "classic", "weekly", "vol"}},
        {"classic/vanna/zero/vol", {"vanna", "classic", "zero", "vol"}},
        {"", def},
        {std::nullopt, def},
        {" classic/gex/zero/oi", {"gex", "classic", "zero", "oi"}},  // the model is never read
        {"classic/gex /zero/oi", def},
    };
    for (const SpecCase& c : cases)
        EXPECT_EQ(BarChartSpec::from_string(c.text), c.expected) << (c.text ? *c.text : "<none>");
}

TEST(BarChartSpec, StringRoundTrip) {
    EXPECT_EQ(BarChartSpec{}.to_string(), "classic/vanna/zero/oi");
    // Text that was read tolerantly is written back in the standard form: the first part becomes
    // "classic" and the extra fifth part is gone.
    EXPECT_EQ(BarChartSpec::from_string("anything/charm/weekly/vol/extra").to_string(), "classic/charm/weekly/vol");
    // Runs over each exposure with each valid expiry and both weightings, so a row added to the
    // traits table or a new category is covered without touching this test.
    for (const BarChartTraits& t : BARCHART_TRAITS)
        for (const ExpiryCategory category : VALID_CATEGORIES)
            for (std::string_view weighting : {"oi", "vol"}) {
                const BarChartSpec spec{std::string(t.key), "classic", std::string(to_text(category)),
                                        std::string(weighting)};
                EXPECT_EQ(BarChartSpec::from_string(spec.to_string()), spec) << spec.to_string();
                // Equal specs must hash equally, or a spec rebuilt from its stored text would miss
                // its entry in a hashed container.
                EXPECT_EQ(std::hash<BarChartSpec>{}(BarChartSpec::from_string(spec.to_string())),
                          std::hash<BarChartSpec>{}(spec));
            }
}

TEST(BarChartSpec, TableRowsAndBorrowing) {
    Strings keys;
    for (const BarChartTraits& t : BARCHART_TRAITS) keys.emplace_back(t.key);
    // The order is pinned along with the names, so moving a row in the table fails here.
    EXPECT_EQ(keys, (Strings{"gex_state", "gamma_state", "vanna", "delta", "charm", "gex"}));

    // The "gex" source borrows nothing, while the other five borrow the first two market level
    // keys in that order.
    EXPECT_TRUE(borrowed_market_levels(*find_traits("gex")).empty());
    for (std::string_view key : {"gex_state", "gamma_state", "vanna", "delta", "charm"}) {
        const auto borrowed = borrowed_market_levels(*find_traits(key));
        // An assertion and not an expectation, because the next lines index both entries.
        ASSERT_EQ(borrowed.size(), 2u) << key;
        EXPECT_EQ(borrowed[0], MARKET_LEVEL_KEYS[0]);
        EXPECT_EQ(borrowed[1], MARKET_LEVEL_KEYS[1]);
    }
    // Lookup is by exact key and answers null for an unknown one, so a caller with unchecked text
    // has to test the result before using it.
    EXPECT_EQ(find_traits("GEX"), nullptr);

    // The gex legend carries the appearance registry's expected-move element.
    const auto& bands = find_traits("gex")->band_elements;
    // The search compares only the element name of each triple. The label and colour key are then
    // checked against the registry, so the two definitions cannot drift apart.
    const auto em = std::ranges::find(bands, std::string_view("expected_move"), &ElementTriple::element);
    ASSERT_NE(em, bands.end());
    EXPECT_EQ(em->label, EXPECTED_MOVE_ELEMENT.label);
    EXPECT_EQ(em->color_key, EXPECTED_MOVE_ELEMENT.color_key);
}

// ---------------------------------------------------------------- ExposureSeries

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using test::curve;
using test::curve_of;
using test::table;

// Fixes the model and the expiry, so the tests below differ only in exposure and weighting.
BarChartSpec spec_of(std::string exposure, std::string weighting = "oi") {
    return {std::move(exposure), "classic", "zero", std::move(weighting)};
}

// A calculator that records its calls and hands back a fixed curve.
struct FakeCalc {
    ExposureCurve result;
    int calls = 0;
    // The returned function points back to this object, which must therefore outlive it. Functions
    // from several calls share the one counter, so a test can pass a new one each time and still
    // read the total.
    FallbackCalculator fn() {
        return [this](const StrikeTable&, double) {
            ++calls;
            return result;
        };
    }
};

TEST(ExposureSeries, GexReadsTheWeightedColumnsAndSplitParts) {
    ChartParams p;
    // The strikes run downwards on purpose, to show that the rows are not sorted. In the first set
    // each net value is the sum of its parts: 3 - 2 = 1, 0 + 0 = 0 and 1 - 3 = -2. In the volume
    // set the net column is all zero although its parts are not.
    p.frame.gex_data = table({{"strike", {5010, 5005, 5000}},
                              {"net_gex", {1, 0, -2}},
                              {"call_gex", {3, 0, 1}},
                              {"put_gex", {-2, 0, -3}},
                              {"net_gex_vol", {0, 0, 0}},
                              {"call_gex_vol", {1, 1, 1}},
                              {"put_gex_vol", {1, 1, 1}}});
    p.levels.zero_gamma = 5003.5;

    const auto oi = resolve_series(spec_of("gex"), p);
    ASSERT_TRUE(oi.series) << oi.reason.value_or("");
    EXPECT_EQ(oi.series->strikes, (std::vector<double>{5010, 5005, 5000}));  // row order kept
    EXPECT_EQ(oi.series->values, (std::vector<double>{1, 0, -2}));            // zeros kept
    EXPECT_EQ(oi.series->flip, 5003.5);
    // The parts are optional, and they are taken from the same rows as the net values, so the
    // three lists line up index by index.
    EXPECT_EQ(oi.series->call_values, (std::vector<double>{3, 0, 1}));
    EXPECT_EQ(oi.series->put_values, (std::vector<double>{-2, 0, -3}));

    // An all-zero volume column fails; no fall-back to the other weighting.
    const auto vol = resolve_series(spec_of("gex", "vol"), p);
    EXPECT_FALSE(vol.series);
    EXPECT_EQ(vol.reason, "Waiting for data...");
}

TEST(ExposureSeries, TableFailuresAndAcceptedColumns) {
    ChartParams p;
    // No "strike" column.
    p.frame.gex_data = table({{"net_gex", {1, 2, 3}}});
    EXPECT_FALSE(resolve_series(spec_of("gex"), p).series);

    // One NaN among zeros counts as a value; the split parts all zero are left out.
    p.frame.gex_data = table({{"strike", {1, 2, 3}}, {"net_gex", {0, NaN, 0}}, {"call_gex", {0, 0, 0}}, {"put_gex", {0, 0, 0}}});
    const auto r = resolve_series(spec_of("gex"), p);
    ASSERT_TRUE(r.series);
    // Only the count is compared, since NaN does not equal itself and a comparison of the whole
    // list would fail. The count of 3 also shows that the NaN row is kept.
    EXPECT_EQ(r.series->values.size(), 3u);
    EXPECT_FALSE(r.series->call_values);
    EXPECT_FALSE(r.series->put_values);
    // A flip of 0.0 is how a series says that it has none.
    EXPECT_EQ(r.series->flip, 0.0);  // no zero_gamma in the frame

    // gex_state reads its own column of the same table, and never has a flip.
    p.frame.gex_data = table({{"strike", {1, 2}}, {"net_gex", {5, 5}}, {"net_gex_state", {0, 0}}});
    EXPECT_FALSE(resolve_series(spec_of("gex_state"), p).series);
    p.frame.gex_data = table({{"strike", {1, 2}}, {"net_gex_state", {4, -4}}});
    // A zero gamma is present this time, so the 0.0 expected below comes from the source itself
    // and not from a missing level.
    p.levels.zero_gamma = 2.0;
    const auto state = resolve_series(spec_of("gex_state"), p);
    ASSERT_TRUE(state.series);
    EXPECT_EQ(state.series->values, (std::vector<double>{4, -4}));
    EXPECT_EQ(state.series->flip, 0.0);
    EXPECT_FALSE(state.series->call_values);
}

TEST(ExposureSeries, CurveSourcesAndTheVannaFlip) {
    ChartParams p;
    p.curves.vanna_curve = curve({1, 2, 3}, {-1, 0, 1});
    // The test keeps its own handle to the profile after storing it in the parameters, so the
    // level can be changed later without assigning the profile again.
    auto profile = std::make_shared<ExposureCurve>();
    profile->level = 2.5;
    p.curves.vanna_profile = profile;
    // The flip is the profile's own level of 2.5, not the strike 2 at which the curve value is
    // zero.
    const auto vanna = resolve_series(spec_of("vanna", "vol"), p);  // the weighting is ignored
    ASSERT_TRUE(vanna.series);
    EXPECT_EQ(vanna.series->strikes, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(vanna.series->flip, 2.5);

    // The parameters share this object, so they now hold a profile without a level. That case and
    // the missing profile below must both give 0.0.
    profile->level.reset();
    EXPECT_EQ(resolve_series(spec_of("vanna"), p).series->flip, 0.0);
    p.curves.vanna_profile = nullptr;
    EXPECT_EQ(resolve_series(spec_of("vanna"), p).series->flip, 0.0);

    // A single strike is no series for a curve source without a calculator.
    p.curves.charm_curve = curve({1}, {2});
    EXPECT_FALSE(resolve_series(spec_of("charm"), p).series);
}

TEST(ExposureSeries, CurveListsOfUnequalLengthAreCut) {
    ChartParams p;
    // Five strikes against three values leave the first three pairs; the strikes 4 and 5 have no
    // value and are dropped from the end.
    p.curves.vanna_curve = curve({1, 2, 3, 4, 5}, {10, 20, 30});
    const auto r = resolve_series(spec_of("vanna"), p);
    ASSERT_TRUE(r.series);
    EXPECT_EQ(r.series->strikes, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(r.series->values, (std::vector<double>{10, 20, 30}));

    // Fewer than two left after the cut: the no-series reasons.
    p.curves.vanna_curve = curve({1, 2, 3, 4, 5}, {10});
    // The feed family picks the wording of the reason: a precomputed feed is said not to provide
    // the curve, where a raw one would still be waiting for data.
    p.feed.precomputed_feed = FeedFamily::Precomputed;
    const auto short_values = resolve_series(spec_of("vanna"), p);
    EXPECT_FALSE(short_values.series);
    EXPECT_EQ(short_values.reason, "Feed provides no vanna curve");
}

TEST(ExposureSeries, DeltaFallsBackToItsCalculator) {
    ChartParams p;
    p.curves.delta_curve = curve({1}, {2});  // one strike: not enough
    // Its strikes differ from those of the cached curves, so the result shows which of the two was
    // used.
    FakeCalc calc{curve_of({10, 20, 30}, {-1, 0, 1})};

    // No chain, or no spot above 0: the calculator is not called.
    for (std::optional<double> spot : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-5.0}}) {
        p.frame.spot_price = spot;
        EXPECT_FALSE(resolve_series(spec_of("delta"), p, calc.fn()).series);
    }
    // The spot price is now good, which leaves the missing chain as the only thing that stops the
    // calculator.
    p.frame.spot_price = 5000.0;
    EXPECT_FALSE(resolve_series(spec_of("delta"), p, calc.fn()).series);  // options_data missing
    // Four attempts without a call show that the inputs are checked before the calculator runs,
    // and not that its result was thrown away.
    EXPECT_EQ(calc.calls, 0);

    p.frame.options_data = share(test::raw_option_chain(10));
    // With a chain and a positive spot price the single-strike cached curve is passed over, and
    // the calculator is asked exactly once.
    const auto r = resolve_series(spec_of("delta"), p, calc.fn());
    ASSERT_TRUE(r.series);
    EXPECT_EQ(calc.calls, 1);
    EXPECT_EQ(r.series->strikes, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(r.series->flip, 0.0);

    // A usable cached curve wins, and vanna never falls back.
    p.curves.delta_curve = curve({1, 2}, {3, 4});
    EXPECT_EQ(resolve_series(spec_of("delta"), p, calc.fn()).series->strikes, (std::vector<double>{1, 2}));
    // A calculator is offered here as well, yet the vanna source has no curve and must fail
    // without using it; the count below stays at 1.
    EXPECT_FALSE(resolve_series(spec_of("vanna"), p, calc.fn()).series);
    EXPECT_EQ(calc.calls, 1);

    // The real calculator through its adapter: one value per strike of the chain.
    p.curves.delta_curve = nullptr;
    const DeltaCurve real;
    const auto dex = resolve_series(spec_of("delta"), p, fallback_of(real));
    ASSERT_TRUE(dex.series);
    EXPECT_EQ(dex.series->strikes.size(), 10u);
}

TEST(ExposureSeries, ReasonsInOrder) {
    const BarChartSpec unknown{"nosuch", "classic", "zero", "oi"};
    // These parameters hold a usable curve, so the failure can only come from the exposure name,
    // which is checked whatever data is present.
    ChartParams full;
    full.curves.vanna_curve = curve({1, 2}, {3, 4});
    EXPECT_EQ(resolve_series(unknown, full).reason, "Unknown exposure");

    struct Case {
        std::optional<std::string> unfit;
        std::optional<std::string> expiration;
        FeedFamily family;
        std::string exposure;
        std::string reason;
    };
    // The frame's own reason outranks the feed's: "no_oi" is reported with the expiration,
    // 20260314 becoming "Mar14", although the precomputed feed also lacks the curve. An empty
    // reason counts as none, so the second case falls through to the feed's wording. Without a
    // frame reason a raw feed reports waiting, because its data may still arrive.
    const Case cases[] = {
        {"no_oi", "20260314", FeedFamily::Precomputed, "vanna", "No open interest yet for Mar14"},
        {"", std::nullopt, FeedFamily::Precomputed, "gex", "Feed provides no gamma curve"},
        {std::nullopt, std::nullopt, FeedFamily::Precomputed, "gex_state", "Feed provides no gex profile curve"},
        {std::nullopt, std::nullopt, FeedFamily::Precomputed, "vanna", "Feed provides no vanna curve"},
        {std::nullopt, std::nullopt, FeedFamily::Raw, "vanna", "Waiting for data..."},
        {"day_closed", std::nullopt, FeedFamily::Raw, "delta", "Day closed"},
    };
    for (const Case& c : cases) {
        // Fresh parameters carry no table and no curve, so each case fails to resolve and only the
        // three fields set here choose the text.
        ChartParams p;
        p.frame.unfit_reason = c.unfit;
        p.frame.oi_expiration = c.expiration;
        p.feed.precomputed_feed = c.family;
        const auto r = resolve_series(spec_of(c.exposure), p);
        EXPECT_FALSE(r.series);
        EXPECT_EQ(r.reason, c.reason) << c.exposure;
    }
}

// ---------------------------------------------------------------- AxisTagVocabulary

TEST(AxisTagVocabulary, ExactNamesPerFeedFamily) {
    // The whole list is compared, order included. Six names appear in both lists; the walls, "Max
    // Pain" and "Vanna 0" belong to this one only.
    EXPECT_EQ(axis_tag_vocabulary(false), (Strings{"Call Wall", "EM H", "EM L", "GTBR H", "GTBR L", "Max Pain", "PFlip",
                                                   "Put Wall", "Spot", "Vanna 0"}));
    // The escapes are the Greek capital gamma and the true minus sign. A name typed with an
    // ordinary hyphen would be a different text and would not match.
    EXPECT_EQ(axis_tag_vocabulary(true), (Strings{"EM H", "EM L", "GTBR H", "GTBR L", "Long \u0393", "Major +",
                                                  "Major \u2212", "PFlip", "Short \u0393", "Spot"}));
}

}  // namespace
}  // namespace pelko::barchart_spec
