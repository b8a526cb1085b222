// The exposure panel's reads of a frame: source availability and the Source list, the expiry
// offers and the volume gate, the expiry view, the bar scale and sign presence, the session key,
// the Profile labels and the fallback calculators.
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panels/barchart_frame.h"
#include "gui/ui_constants.h"
#include "support/chain_fixtures.h"
#include "support/exposure_fixtures.h"

namespace pelko::barchart_spec {
namespace {

using Strings = std::vector<std::string>;
// Used as input only, never as an expected value: NaN compares unequal to itself, so an EXPECT_EQ
// against it would fail even on a correct result.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using test::curve;
using test::table;

// Every source with data: classic GEX both weightings, the State columns and the three curves.
ChartParams full_frame() {
    ChartParams p;
    // The values are picked to separate the availability rules. net_gex_vol has one non-zero
    // entry, so gex stays available under "vol", while gamma_state holds only NaN and 0 and is
    // still expected to be listed. Changing a number here can change which sources the tests below
    // expect.
    p.frame.gex_data = table({{"strike", {100, 105}},
                              {"net_gex", {1, -2}},
                              {"net_gex_vol", {0, 3}},
                              {"net_gex_state", {4, 0}},
                              {"gamma_state", {NaN, 0}}});
    p.frame.spot_price = 102.0;
    p.curves.vanna_curve = curve({100, 105}, {1, 2});
    p.curves.delta_curve = curve({100, 105}, {1, 2});
    p.curves.charm_curve = curve({100, 105}, {1, 2});
    return p;
}

// Walks source_order() and keeps the keys that pass, so comparing the result with a list checks
// the order as well as the membership.
Strings available(const ChartParams& p, std::string_view weighting) {
    Strings out;
    for (std::string_view key : source_order())
        if (source_available(key, p, weighting)) out.emplace_back(key);
    return out;
}

Strings labels(const SourceOffers& s) {
    Strings out;
    for (const SourceOffer& o : s.offers) out.push_back(o.label);
    return out;
}

// Only the source is required. The second field is fixed to "classic", and the defaults give the
// same-day expiry weighted by open interest, so a test names just the part it varies.
BarChartSpec spec_of(std::string exposure, std::string category = "zero", std::string weighting = "oi") {
    return {std::move(exposure), "classic", std::move(category), std::move(weighting)};
}

// ---------------------------------------------------------------- sources

TEST(ExposureFrame, SourceAvailabilityFollowsTheData) {
    // Each row owns its ChartParams by value, so rows can start from the same frame without
    // affecting each other. The weighting is a view and must point at a literal or something else
    // that outlives the table.
    struct Case {
        const char* what;
        ChartParams params;
        std::string_view weighting;
        Strings expected;
    };
    // Starts from the full frame and removes only the table. The three curves remain, which is why
    // the expected lists still hold vanna, delta and charm.
    ChartParams no_gex = full_frame();
    no_gex.frame.gex_data = nullptr;
    ChartParams empty_gex = full_frame();
    empty_gex.frame.gex_data = table({{"strike", {}}, {"net_gex", {}}, {"net_gex_state", {}}, {"gamma_state", {}}});
    // Replacing the whole table also drops the two State columns, so gex_state and gamma_state
    // disappear together with gex. The zeros in net_gex and net_gex_vol make gex unavailable under
    // either weighting.
    ChartParams zero_gex = full_frame();
    zero_gex.frame.gex_data = table({{"strike", {100, 105}}, {"net_gex", {0, 0}}, {"net_gex_vol", {0, 0}}});

    ChartParams chain_only;
    // No curve is set here, so delta can only come from the option chain together with a positive
    // spot. The next variant sets the spot to 0 and expects delta to go, which shows that the
    // chain alone is not enough.
    chain_only.frame.options_data = share(test::raw_option_chain(6));
    chain_only.frame.spot_price = 5000.0;
    ChartParams chain_no_spot = chain_only;
    chain_no_spot.frame.spot_price = 0.0;
    // Built on the variant without a spot, so the chain cannot serve delta and hide a wrongly
    // accepted empty curve.
    ChartParams empty_curves = chain_no_spot;
    empty_curves.curves.vanna_curve = curve({}, {});
    empty_curves.curves.charm_curve = curve({}, {1.0});  // values without strikes are no curve

    const Case cases[] = {
        {"every source", full_frame(), "oi", {"gex", "gex_state", "gamma_state", "vanna", "delta", "charm"}},
        {"vol reads net_gex_vol", full_frame(), "vol", {"gex", "gex_state", "gamma_state", "vanna", "delta", "charm"}},
        {"no gex_data", no_gex, "oi", {"vanna", "delta", "charm"}},
        {"empty gex_data", empty_gex, "oi", {"vanna", "delta", "charm"}},
        {"zero net_gex", zero_gex, "oi", {"vanna", "delta", "charm"}},
        {"zero net_gex_vol", zero_gex, "vol", {"vanna", "delta", "charm"}},
        {"chain and spot serve delta", chain_only, "oi", {"delta"}},
        {"no spot, no delta", chain_no_spot, "oi", {}},
        {"empty curves", empty_curves, "oi", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(available(c.params, c.weighting), c.expected) << c.what;

    // Under "vol" gex needs a volume value; net_gex alone does not serve it.
    ChartParams oi_only = full_frame();
    // Non-zero net_gex beside an all-zero net_gex_vol: gex is available under "oi" and missing
    // under "vol". The last check below shows that source keys are case-sensitive.
    oi_only.frame.gex_data = table({{"strike", {100, 105}}, {"net_gex", {1, 2}}, {"net_gex_vol", {0, 0}}});
    EXPECT_TRUE(source_available("gex", oi_only, "oi"));
    EXPECT_FALSE(source_available("gex", oi_only, "vol"));
    EXPECT_FALSE(source_available("GEX", full_frame(), "oi"));
}

// The last argument selects the wording, not the set of sources: the same frame gives "Gamma" and
// "Vanna" with false, "Classic" and "State Vanna" with true. "GEX Profile" and "State Gamma" read
// the same in both.
TEST(ExposureFrame, SourceListOrderAndLabelsPerFeedFamily) {
    EXPECT_EQ(labels(offered_sources(full_frame(), spec_of("gex"), false)),
              (Strings{"Gamma", "GEX Profile", "State Gamma", "Vanna", "Delta", "Charm"}));
    EXPECT_EQ(labels(offered_sources(full_frame(), spec_of("gex"), true)),
              (Strings{"Classic", "GEX Profile", "State Gamma", "State Vanna", "State Delta", "State Charm"}));
    // Every source has data here, so the current one keeps its normal place. Vanna sits at index
    // 3, after gex, gex_state and gamma_state; only a current source without data is moved to the
    // end.
    const SourceOffers s = offered_sources(full_frame(), spec_of("vanna"), false);
    EXPECT_FALSE(s.reset_to_gex);
    EXPECT_EQ(s.offers.front(), (SourceOffer{"Gamma", "gex"}));
    EXPECT_EQ(s.offers[3], (SourceOffer{"Vanna", "vanna"}));
}

TEST(ExposureFrame, CurrentSourceWithoutDataAndTheResetToGex) {
    // This table has no State columns and only zero net_gex, so three sources drop out at once.
    // Gamma comes back at the end only because it is the current source.
    ChartParams zero_gex = full_frame();
    zero_gex.frame.gex_data = table({{"strike", {100, 105}}, {"net_gex", {0, 0}}});

    // A current source without data stays listed, last.
    EXPECT_EQ(labels(offered_sources(zero_gex, spec_of("gex"), false)), (Strings{"Vanna", "Delta", "Charm", "Gamma"}));

    // A restored State source on a raw feed resets to gex: "GEX Profile" is not listed.
    ChartParams raw = full_frame();
    // Leaves out net_gex_state and gamma_state, so a State source has nothing to read, while the
    // non-zero net_gex gives the reset a gex source to land on.
    raw.frame.gex_data = table({{"strike", {100, 105}}, {"net_gex", {1, 2}}});
    raw.feed.feed_precomputed = FeedFamily::Raw;
    SourceOffers s = offered_sources(raw, spec_of("gex_state", "next"), false);
    EXPECT_TRUE(s.reset_to_gex);
    EXPECT_EQ(labels(s), (Strings{"Gamma", "Vanna", "Delta", "Charm"}));

    // ... and where gex has no data either, the list still names what is drawn.
    ChartParams raw_no_gex = raw;
    // With the table gone gex has no data, yet the reset still makes it the current source. It
    // therefore follows the rule for a current source without data and is listed last as "Gamma".
    raw_no_gex.frame.gex_data = nullptr;
    s = offered_sources(raw_no_gex, spec_of("gamma_state"), false);
    EXPECT_TRUE(s.reset_to_gex);
    EXPECT_EQ(labels(s), (Strings{"Vanna", "Delta", "Charm", "Gamma"}));

    // The connected feed undetermined, or pre-computed: no reset, the State source listed last.
    for (const std::optional<FeedFamily> connected : {std::optional<FeedFamily>{}, std::optional(FeedFamily::Precomputed)}) {
        // Only the connected family differs from the raw case above; the missing State columns are
        // the same. The reset thus depends on a feed known to be raw, not on the missing data
        // alone.
        ChartParams p = raw;
        p.feed.feed_precomputed = connected;
        s = offered_sources(p, spec_of("gex_state"), true);
        EXPECT_FALSE(s.reset_to_gex);
        EXPECT_EQ(s.offers.back(), (SourceOffer{"GEX Profile", "gex_state"}));
    }
}

// ---------------------------------------------------------------- expiries

ExpiryBundlePtr gex_bundle(StrikeTablePtr gex_data) {
    // Sets the table and nothing else, so the bundle stays silent on walls, flip and curves.
    auto b = std::make_shared<ExpiryBundle>();
    b->gex_data = std::move(gex_data);
    return b;
}

TEST(ExposureFrame, VolumeGatePerCategory) {
    const BarChartTraits& gex = *find_traits("gex");
    const BarChartTraits& vanna = *find_traits("vanna");
    ChartParams p;
    // One bundle for each way a volume column can look: a NaN among zeros, zeros only, no such
    // column, and no table at all. The gex_state table has net_gex_vol but no net_gex, so a
    // passing result there shows that the gate reads the volume column alone.
    p.expiry.expiry_bundles = ExpiryBundleMap{
        {{"gex", "next"}, gex_bundle(table({{"strike", {1, 2}}, {"net_gex", {1, 1}}, {"net_gex_vol", {0, NaN}}}))},
        {{"gex", "weekly"}, gex_bundle(table({{"strike", {1, 2}}, {"net_gex", {1, 1}}, {"net_gex_vol", {0, 0}}}))},
        {{"gex", "30d"}, gex_bundle(table({{"strike", {1, 2}}, {"net_gex", {1, 1}}}))},
        {{"gex", "90d"}, std::make_shared<ExpiryBundle>()},
        {{"gex_state", "next"}, gex_bundle(table({{"strike", {1, 2}}, {"net_gex_vol", {1, 1}}}))},
    };
    // The params are held by pointer so that a row can pass null for the time before any frame.
    struct Case {
        const BarChartTraits* traits;
        std::string_view exposure;
        std::string_view category;
        const ChartParams* params;
        bool expected;
    };
    // The same day passes for gex even with null params or without frame data, while a far expiry
    // needs a bundle with volume under exactly the exposure asked for. Passing "vanna" with the
    // gex traits fails because the lookup uses the exposure, not the key of the traits.
    const Case cases[] = {
        {&gex, "gex", "zero", nullptr, true},  // before any frame
        {&gex, "gex", "zero", &p, true},
        {&gex, "gex", "next", &p, true},     // NaN counts as a value
        {&gex, "gex", "weekly", &p, false},  // only zeros
        {&gex, "gex", "30d", &p, false},     // no volume column
        {&gex, "gex", "90d", &p, false},     // empty bundle
        {&gex, "gex", "next", nullptr, false},
        {&gex, "vanna", "next", &p, false},  // another source's bundle is not borrowed
        {&gex, "gex_state", "next", &p, true},
        {&vanna, "vanna", "zero", &p, false},  // no weighting choice at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(category_allows_volume(*c.traits, c.exposure, c.category, c.params), c.expected)
            << c.traits->key << " " << c.exposure << "/" << c.category;
}

TEST(ExposureFrame, OfferedExpiriesAndTheShownCategory) {
    ChartParams p;
    EXPECT_EQ(offered_expiries(p, "gex"), Strings{"zero"});
    // Covers three kinds of answer: a filled list is returned as it is, an empty list gives
    // "zero", and a source missing from the map (charm) also gives "zero". The offers are
    // therefore never empty here.
    p.expiry.available_expiries = {{"gex", {"zero", "next", "weekly"}}, {"vanna", {}}};
    EXPECT_EQ(offered_expiries(p, "gex"), (Strings{"zero", "next", "weekly"}));
    EXPECT_EQ(offered_expiries(p, "vanna"), Strings{"zero"});
    EXPECT_EQ(offered_expiries(p, "charm"), Strings{"zero"});

    // Intent "next" while only "zero" is offered shows "zero"; it comes back once offered again.
    const Strings only_zero{"zero"}, with_next{"zero", "next"};
    // The stored intent is an input and is not changed by the fallback. With only "zero" offered,
    // "next" resolves to "zero"; with both offered, the same intent resolves to "next" again.
    EXPECT_EQ(target_category(only_zero, "next"), "zero");
    EXPECT_EQ(target_category(with_next, "next"), "next");
    EXPECT_EQ(target_category(with_next, "90d"), "zero");
    EXPECT_EQ(category_token(target_category(only_zero, "next")), "0DTE");
    EXPECT_EQ(category_token("90d"), "90D");
    // An unknown category gives no token instead of a made-up label, so a caller has to handle the
    // empty optional.
    EXPECT_EQ(category_token("monthly"), std::nullopt);
}

// ---------------------------------------------------------------- expiry view

ChartParamsPtr frame_with_bundles() {
    ChartParams p = full_frame();
    p.levels.call_wall = 110.0;
    p.levels.put_wall = 90.0;
    p.levels.zero_gamma = 101.0;
    p.levels.max_pain = 100.0;
    p.levels.net_gamma = 7.0;
    p.levels.expected_move_upper = 106.0;
    p.levels.expected_move_lower = 98.0;
    p.gtbr.upper = 107.0;
    p.gtbr.lower = 97.0;
    p.gtbr.sigma = 1.5;
    // A single default point is enough: the list must be non-empty here, or the later check that
    // the view clears it would prove nothing.
    p.gtbr.forward = {ConePoint{}};
    p.curves.cum_gamma_curve = curve({100, 105}, {1, 3});
    auto next = std::make_shared<ExpiryBundle>();
    next->gex_data = table({{"strike", {95, 100, 105}}, {"net_gex", {5, 6, 7}}});
    next->call_wall = 120.0;
    next->put_wall = 80.0;
    next->pflip = 99.0;
    // An explicit null, which differs from a field left unset. Null clears the frame's 100.0 in
    // the view; an unset field would let it show through. The null curve stored under CumGamma on
    // the next line does the same for the curves.
    next->max_pain = Tri<double>::null();
    next->curves[CurveKey::CumGamma] = nullptr;
    p.expiry.expiry_bundles = ExpiryBundleMap{{{"gex", "next"}, next}, {{"gex", "weekly"}, std::make_shared<ExpiryBundle>()}};
    // Must run after the bundles are in place and before the move below, because the frame is
    // handed out as const and cannot be changed afterwards.
    attach_expiry_views(p);
    return std::make_shared<const ChartParams>(std::move(p));
}

TEST(ExposureFrame, ExpiryViewIsTheFrameItselfWithoutABundle) {
    const ChartParamsPtr frame = frame_with_bundles();
    const struct {
        BarChartSpec spec;
        const char* what;
    } cases[] = {
        {spec_of("gex", "zero"), "same day, bundles held"},
        {spec_of("vanna", "next"), "only another source's bundle"},
        {spec_of("gex", "weekly"), "empty bundle"},
        {spec_of("gex", "90d"), "no bundle"},
    };
    // Compares addresses, not contents: where no usable bundle exists for the source and expiry,
    // the caller gets the very same frame back and not an equal copy.
    for (const auto& c : cases) EXPECT_EQ(expiry_params(frame, c.spec).get(), frame.get()) << c.what;
    EXPECT_EQ(expiry_params(nullptr, spec_of("gex", "next")), nullptr);
    EXPECT_TRUE(expiry_params(frame, spec_of("gex", "zero"))->levels.expected_move_upper);
}

TEST(ExposureFrame, ExpiryViewLaysTheBundleOverTheFrame) {
    const ChartParamsPtr frame = frame_with_bundles();
    const ExpiryBundlePtr bundle = frame->expiry.expiry_bundles->at({"gex", "next"});
    const ChartParamsPtr view = expiry_params(frame, spec_of("gex", "next"));
    // Stops the test if the frame itself came back, since the checks that follow only make sense
    // on a separate view.
    ASSERT_NE(view.get(), frame.get());

    // The bundle's fields; a null it carries clears the frame's.
    EXPECT_EQ(view->frame.gex_data, bundle->gex_data);
    EXPECT_EQ(view->levels.call_wall, 120.0);
    EXPECT_EQ(view->levels.put_wall, 80.0);
    // The bundle's pflip lands in the view's zero_gamma: 99.0 replaces the frame's 101.0, although
    // the two fields have different names.
    EXPECT_EQ(view->levels.zero_gamma, 99.0);
    EXPECT_EQ(view->levels.max_pain, std::nullopt);
    EXPECT_EQ(view->curves.cum_gamma_curve, nullptr);
    // The frame's wherever the bundle is silent.
    EXPECT_EQ(view->frame.options_data, frame->frame.options_data);
    EXPECT_EQ(view->frame.spot_price, 102.0);
    EXPECT_EQ(view->levels.net_gamma, 7.0);
    EXPECT_EQ(view->gtbr.sigma, 1.5);
    EXPECT_EQ(view->curves.vanna_curve, frame->curves.vanna_curve);
    // Same-day-only fields are gone, whoever held them.
    EXPECT_EQ(std::size(ZERO_DTE_ONLY_KEYS), 5u);
    EXPECT_EQ(view->levels.expected_move_upper, std::nullopt);
    EXPECT_EQ(view->levels.expected_move_lower, std::nullopt);
    EXPECT_EQ(view->gtbr.upper, std::nullopt);
    EXPECT_EQ(view->gtbr.lower, std::nullopt);
    EXPECT_TRUE(view->gtbr.forward.empty());

    // Neither input changed.
    EXPECT_EQ(frame->levels.call_wall, 110.0);
    EXPECT_EQ(frame->levels.max_pain, 100.0);
    EXPECT_EQ(frame->levels.expected_move_upper, 106.0);
    EXPECT_EQ(frame->gtbr.forward.size(), 1u);
    EXPECT_NE(frame->curves.cum_gamma_curve, nullptr);
    EXPECT_EQ(frame->frame.gex_data->row_count(), 2u);
    EXPECT_EQ(bundle->call_wall, Tri<double>(120.0));
}

// ---------------------------------------------------------------- bars

ExposureSeries series(std::vector<double> values, std::optional<std::vector<double>> calls = std::nullopt,
                      std::optional<std::vector<double>> puts = std::nullopt) {
    ExposureSeries s;
    // The strikes must be sized before the next line moves the values away, because a moved-from
    // vector has no dependable size. All strikes are 0.0; only their number matters to these
    // tests.
    s.strikes.assign(values.size(), 0.0);
    s.values = std::move(values);
    s.call_values = std::move(calls);
    s.put_values = std::move(puts);
    return s;
}

TEST(ExposureFrame, StableBarScaleOverFiniteValues) {
    // In split mode the parts decide as soon as they exist, even without a finite number: the
    // all-NaN row gives 0.0 and does not fall back to the net value 1.0. With calls {2, -3} and
    // puts {-7, NaN} the sides reach 3 and 7, so the scale is 7.
    const struct {
        const char* what;
        ExposureSeries s;
        bool split;
        double expected;
    } cases[] = {
        {"NaN ignored", series({3.0, NaN, -5.0}), false, 5.0},
        {"infinity ignored", series({3.0, -Inf, Inf, -1.0}), false, 3.0},
        {"all NaN", series({NaN, NaN}), false, 0.0},
        {"only infinities", series({Inf, -Inf}), false, 0.0},
        {"split takes the larger side", series({1.0, 1.0}, std::vector{2.0, -3.0}, std::vector{-7.0, NaN}), true, 7.0},
        {"empty calls beside puts", series({1.0, 1.0}, std::vector<double>{}, std::vector{-2.0, 1.0}), true, 2.0},
        {"all-NaN side", series({1.0, 1.0}, std::vector{NaN, NaN}, std::vector{NaN, NaN}), true, 0.0},
        {"net mode reads the net values", series({-9.0, 1.0}, std::vector{2.0, 3.0}, std::vector{-4.0, 1.0}), false, 9.0},
        {"split without parts reads the net values", series({-9.0, 1.0}), true, 9.0},
    };
    for (const auto& c : cases) EXPECT_EQ(stable_bar_scale(c.s, c.split), c.expected) << c.what;
}

TEST(ExposureFrame, SignPresenceReadsThePartsWhereTheSeriesHasThem) {
    // The pair is {something above zero, something below zero}. NaN and 0.0 count for neither, so
    // a series made of those alone gives false twice.
    EXPECT_EQ(sign_presence(series({3.0, NaN, -5.0})), (SignPresence{true, true}));
    EXPECT_EQ(sign_presence(series({NaN, 0.0})), (SignPresence{false, false}));
    EXPECT_EQ(sign_presence(series({0.0, -1.0})), (SignPresence{false, true}));
    // Calls above zero and puts below zero count; the net values are not read.
    EXPECT_EQ(sign_presence(series({3.0, -5.0}, std::vector{-1.0, 0.0}, std::vector{1.0, NaN})),
              (SignPresence{false, false}));
    EXPECT_EQ(sign_presence(series({0.0, 0.0}, std::vector{0.0, 2.0}, std::vector{-1.0, 0.0})),
              (SignPresence{true, true}));
    // One part alone is no split: the net values decide.
    EXPECT_EQ(sign_presence(series({3.0, -5.0}, std::vector{-1.0, 0.0})), (SignPresence{true, true}));
}

TEST(ExposureFrame, SessionKeyIsInstrumentAndFeedFamily) {
    ChartParams p;
    // A default frame has no symbol and counts as not pre-computed, so the key is defined before
    // an instrument is known.
    EXPECT_EQ(session_key(p), (SessionKey{std::nullopt, false}));
    p.instrument.index_symbol = "SPX";
    p.frame.data_session_token = 9;  // another session of the same instrument keeps the key
    EXPECT_EQ(session_key(p), (SessionKey{"SPX", false}));
    p.feed.precomputed_feed = FeedFamily::Precomputed;
    EXPECT_EQ(session_key(p), (SessionKey{"SPX", true}));
}

// ---------------------------------------------------------------- profile and calculators

TEST(ExposureFrame, ProfileLabelsPerOrientation) {
    // Each row is checked in both directions, so value to label and label to value must stay
    // inverse within one orientation.
    const struct {
        bool vertical;
        std::string_view value;
        std::string_view label;
    } rows[] = {
        {true, "low", "Left"},     {true, "middle", "Middle"},  {true, "high", "Right"},
        {false, "low", "Bottom"}, {false, "middle", "Middle"}, {false, "high", "Top"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(profile_display(r.vertical, r.value), r.label) << r.value;
        EXPECT_EQ(profile_from_label(r.vertical, r.label), r.value) << r.label;
    }
    for (bool vertical : {true, false}) {
        Strings values;
        for (const ProfileOption& o : profile_opts(vertical)) values.emplace_back(o.second);
        EXPECT_EQ(values, (Strings{PROFILES.begin(), PROFILES.end()}));
        // Both unknown inputs show "Middle" through the fallback. "Middle" would look right even
        // if labels were accepted as values, so the "bogus" line is what pins the fallback.
        EXPECT_EQ(profile_display(vertical, "Middle"), "Middle");  // a label is not a value
        EXPECT_EQ(profile_display(vertical, "bogus"), "Middle");
        EXPECT_EQ(profile_from_label(vertical, "middle"), "middle");
    }
    // A label of the other orientation is unknown here and becomes "middle"; it is not mapped to
    // the matching end of the axis.
    EXPECT_EQ(profile_from_label(true, "Top"), "middle");
    EXPECT_EQ(profile_from_label(false, "Right"), "middle");
}

TEST(ExposureFrame, EveryNamedCalculatorHasAFactory) {
    for (const BarChartTraits& t : BARCHART_TRAITS) {
        // The calculator name may be absent or empty, and both mean that the source has none. A
        // name that is present must be known to the factory, or the source would have no fallback
        // at run time.
        if (t.calculator && !t.calculator->empty()) {
            EXPECT_NE(make_calculator(*t.calculator), nullptr) << t.key;
        }
    }
    const std::unique_ptr<DeltaCurve> delta = make_calculator("delta");
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->contract_multiplier, 100);
    EXPECT_EQ(make_calculator("vanna"), nullptr);

    // The frame's fallback path: the panel's instance, read at each call.
    ChartParams p;
    p.frame.options_data = share(test::raw_option_chain(10));
    p.frame.spot_price = 5000.0;
    // Changed after construction, so the resolved series matches the direct calculation below only
    // if the fallback uses this instance with its current multiplier.
    delta->contract_multiplier = 50;
    const SeriesResolution r = resolve_series(spec_of("delta"), p, fallback_of(*delta));
    ASSERT_TRUE(r.series);
    EXPECT_EQ(r.series->values, delta->calculate_curve(*p.frame.options_data, 5000.0).values);
}

}  // namespace
}  // namespace pelko::barchart_spec
