// Instrument facts and their two layers, the futures conversion check and enrichment, the resets,
// and the open-interest baseline.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "managers/coordinator_probe.h"
#include "managers/coordinator_fixture.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::CoordinatorRig;

// Checks how the coordinator holds its instrument facts, futures converters, session counters and
// open-interest baseline, reaching the inner state through CoordinatorProbe. Construction copies
// the facts from the provider's instrument and keeps an original beside them, and later updates
// replace only the working copy. Enrichment locks a conversion ratio on the first usable frame and
// hands the frame a new metrics store. The resets differ in what they clear, so their tests first
// bring the coordinator into a used state and then compare.
TEST(CoordinatorInstrument, ConstructionTakesTheLiveInstrumentsFacts) {
    CoordinatorRig rig(false);
    const InstrumentFacts& f = rig.coordinator->instrument_info();
    EXPECT_EQ(f.index_symbol, std::optional<std::string>("SPX"));
    EXPECT_EQ(f.futures_symbol, std::optional<std::string>("ES"));
    EXPECT_EQ(f.strike_step, std::optional<double>(5.0));
    EXPECT_EQ(f.strike_decimals, std::optional<int>(0));
    EXPECT_EQ(f.contract_multiplier, std::optional<int>(100));
    EXPECT_EQ(f.currency_symbol, "$");
    EXPECT_EQ(rig.coordinator->active_futures_symbol(), std::optional<std::string>("ES"));
    EXPECT_NE(rig.coordinator->get_converter(), nullptr);
    EXPECT_EQ(CoordinatorProbe::original_instrument_info(*rig.coordinator), f);
    EXPECT_EQ(rig.coordinator->chart_series_interval(), 10.0);
    // Construction alone does not start the freshness timer.
    EXPECT_FALSE(rig.coordinator->freshness_timer_active());
}

// Missing parts must give empty answers, not failures: an instrument without futures has no
// converter, and a coordinator built from three null pointers still answers with default facts.
TEST(CoordinatorInstrument, WithoutFuturesOrProviderThereIsNoConverter) {
    CoordinatorRig rig(false, false, test::test_instrument("RUT", std::nullopt));
    EXPECT_FALSE(rig.coordinator->active_futures_symbol().has_value());
    EXPECT_TRUE(CoordinatorProbe::futures_converters(*rig.coordinator).empty());
    EXPECT_EQ(rig.coordinator->get_converter(), nullptr);
    EXPECT_FALSE(rig.coordinator->instrument_info().futures_symbol.has_value());

    DataCoordinator bare(nullptr, nullptr, nullptr);
    EXPECT_EQ(bare.instrument_info(), InstrumentFacts{});
    EXPECT_EQ(bare.instrument_info().currency_symbol, "$");
    EXPECT_FALSE(CoordinatorProbe::feed_precomputed(bare));
    // With nothing connected the missing index data is reported first, before anything is said
    // about futures.
    EXPECT_EQ(CoordinatorProbe::can_use_futures_conversion(bare), (std::pair<bool, std::string>{false, "Index data not available"}));
}

// The provider here is a pre-computed one whose query throws. The constructor must catch that, log
// it once and carry on as if the feed were raw.
TEST(CoordinatorInstrument, AFailingCapabilityQueryLeavesARawFeedCoordinator) {
    auto provider = std::make_shared<test::FakeMarketProvider>(test::test_instrument(), true);
    provider->throw_on_capabilities = true;
    // Set up before the coordinator, because the line is written during construction.
    test::LogCapture logs;
    DataCoordinator c(provider, nullptr, nullptr);
    EXPECT_FALSE(CoordinatorProbe::feed_precomputed(c));
    EXPECT_EQ(logs.count("[COORD] get_capabilities failed: capabilities unavailable"), 1);
}

TEST(CoordinatorInstrument, StrikeDecimalsOfAnOverride) {
    // The number of decimals is what the step needs to be written out: 2.5 needs 1 and 0.125 needs
    // 3. A step as small as 0.00001 yields 0.
    const std::vector<std::pair<double, int>> cases = {{2.5, 1}, {0.25, 2}, {5.0, 0}, {0.00001, 0}, {0.125, 3}};
    for (const auto& [step, decimals] : cases) EXPECT_EQ(CoordinatorProbe::strike_decimals_of(step), decimals) << step;
}

TEST(CoordinatorInstrument, UpdateInstrumentInfoHasTwoLayers) {
    const InstrumentRegistry registry(std::string(PELKO_RESOURCE_DIR) + "/instrument_profiles.json");
    const InstrumentConfig& ndx = registry.get("NDX");
    // The registry answers an unknown id with its default, so the symbol is checked first. Without
    // this a missing NDX profile would go unnoticed and layer 1 would be tested against the wrong
    // instrument.
    ASSERT_EQ(ndx.index().symbol(), "NDX");
    CoordinatorRig rig(false);
    DataCoordinator::Options o;
    o.registry = &registry;
    o.snapshot_interval_s = 10;
    // A second coordinator, since this one needs the registry in its options; the rig only lends
    // its provider.
    DataCoordinator c(rig.provider, nullptr, nullptr, nullptr, o);
    // Taken by value. A reference would follow the updates below and the comparisons with "live"
    // would prove nothing.
    const InstrumentFacts live = c.instrument_info();
    test::LogCapture logs;

    // Layer 1: a known id replaces every fact; an override in the same call is ignored.
    c.update_instrument_info("NDX", 2.5);
    // The step is that of the NDX profile, not the 2.5 passed along with the id.
    EXPECT_EQ(c.instrument_info(), InstrumentFacts::of(ndx));
    EXPECT_TRUE(logs.contains("[DATA] Instrument info updated to NDX (step=", "INFO"));
    c.restore_instrument_info();
    EXPECT_EQ(c.instrument_info(), live);
    EXPECT_TRUE(logs.contains("[DATA] Instrument info restored to session config", "INFO"));

    // Layer 2: an unknown id (the registry answers its default) with an override sets the step only.
    c.update_instrument_info("ZZZZ", 2.5);
    EXPECT_EQ(c.instrument_info().strike_step, std::optional<double>(2.5));
    // The decimals are derived again from the new step, so strikes at 2.5 can be shown, while the
    // symbol and the session stay those of the live instrument.
    EXPECT_EQ(c.instrument_info().strike_decimals, std::optional<int>(1));
    EXPECT_EQ(c.instrument_info().index_symbol, live.index_symbol);
    EXPECT_EQ(c.instrument_info().market_session, live.market_session);
    EXPECT_TRUE(logs.contains("[DATA] Strike step overridden to 2.5", "INFO"));

    // Neither, or an override of 0 or below: nothing changes.
    const InstrumentFacts before = c.instrument_info();
    // Earlier lines are dropped so that the check below sees only what these three calls might
    // write.
    logs.clear();
    c.update_instrument_info();
    c.update_instrument_info(std::nullopt, 0.0);
    c.update_instrument_info(std::nullopt, -5.0);
    EXPECT_EQ(c.instrument_info(), before);
    EXPECT_FALSE(logs.contains("[DATA]"));
    // The original is a copy: later changes never reach it.
    EXPECT_EQ(CoordinatorProbe::original_instrument_info(c), live);
}

// The rows follow the order of the checks: feed-provided conversion, futures provider, its
// availability, index mode, futures mode, then the delays. Modes 3 and 4 count as delayed, 1 and 2
// as real-time. The first row shows that a pre-computed feed needs none of the rest: it has no
// futures provider and a delayed index, yet conversion is allowed.
TEST(CoordinatorInstrument, CanUseFuturesConversion) {
    struct Case {
        bool precomputed;
        bool futures;
        bool available;
        std::optional<int> index_type, futures_type;
        std::pair<bool, std::string> expected;
    };
    const std::vector<Case> cases = {
        {true, false, false, 3, 3, {true, "Feed-provided conversion"}},
        {false, false, true, 1, 1, {false, "Futures provider not available"}},
        {false, true, false, 1, 1, {false, "Futures data not available"}},
        {false, true, true, std::nullopt, 1, {false, "Index data mode unknown"}},
        {false, true, true, 1, std::nullopt, {false, "Futures data mode unknown"}},
        {false, true, true, 4, 4, {false, "Both index and futures are delayed"}},
        {false, true, true, 3, 1, {false, "Index data is delayed"}},
        {false, true, true, 1, 3, {false, "Futures data is delayed"}},
        {false, true, true, 2, 2, {true, "Real-time"}},
        {false, true, true, 1, 1, {true, "Real-time"}},
    };
    for (const Case& c : cases) {
        CoordinatorRig rig(false, c.precomputed);
        rig.provider->market_data_type = c.index_type;
        if (c.futures) {
            rig.futures = std::make_shared<test::FakeFuturesProvider>();
            rig.futures->available = c.available;
            rig.futures->market_data_type = c.futures_type;
        }
        // The coordinator is built again because the one from the rig's constructor was made
        // before the futures provider existed.
        rig.build();
        EXPECT_EQ(CoordinatorProbe::can_use_futures_conversion(*rig.coordinator), c.expected) << c.expected.second;
    }
}

TEST(CoordinatorInstrument, EnrichWithFuturesOnTheRawPath) {
    CoordinatorRig rig(false);
    DataPackage p = rig.frame().futures_price(5900.0).build();
    CoordinatorProbe::enrich_with_futures(*rig.coordinator, p);
    // The reference is taken after the call, because enrichment replaces the frame's metrics store
    // instead of filling the old one.
    const Metrics& m = *p.metrics;
    EXPECT_DOUBLE_EQ(*m.futures_mult, 5900.0 / 5800.0);
    EXPECT_EQ(*m.futures_additive, 0.0);
    EXPECT_EQ(*m.futures_drift, 0.0);
    EXPECT_EQ(*m.futures_price, 5900.0);

    // The lock holds; a moved relation shows as drift.
    rig.clocks.advance(1.0);
    DataPackage q = rig.frame().futures_price(5910.0).build();
    CoordinatorProbe::enrich_with_futures(*rig.coordinator, q);
    // 5910 / 5800 would be about 1.0190, but the multiplier stays at the locked 5900 / 5800, about
    // 1.0172. The difference is reported as drift, so converted levels do not jump with each tick.
    EXPECT_DOUBLE_EQ(*q.metrics->futures_mult, 5900.0 / 5800.0);
    EXPECT_GT(*q.metrics->futures_drift, 0.0);

    // No futures price: the three keys are written as null, unknown stays unknown.
    for (std::optional<double> f : {std::optional<double>(), std::optional<double>(0.0)}) {
        DataPackage r = rig.frame().futures_price(f).build();
        CoordinatorProbe::enrich_with_futures(*rig.coordinator, r);
        EXPECT_TRUE(r.metrics->futures_mult.is_null());
        EXPECT_TRUE(r.metrics->futures_additive.is_null());
        EXPECT_TRUE(r.metrics->futures_drift.is_null());
    }
}

TEST(CoordinatorInstrument, EnrichWithFuturesOnThePrecomputedPath) {
    CoordinatorRig rig(false, true);
    DataPackage p = rig.frame().build();  // conversion mult 41.2, no futures price
    ASSERT_FALSE(p.metrics->futures_price.present());
    CoordinatorProbe::enrich_with_futures(*rig.coordinator, p);
    // Without a quoted futures price one is derived from the index: 5800 x 41.2 = 238960.
    EXPECT_DOUBLE_EQ(*p.metrics->futures_price, 5800.0 * 41.2);
    EXPECT_DOUBLE_EQ(*p.metrics->futures_mult, 41.2);
    EXPECT_EQ(*p.metrics->futures_additive, 0.0);

    rig.clocks.advance(1.0);
    // The feed's own ratio moves from 41.2 to 41.3. The lock applies to this path as well, so only
    // the drift changes.
    DataPackage q = test::FrameBuilder().at(rig.clocks.wall.now()).precomputed(41.3).build();
    CoordinatorProbe::enrich_with_futures(*rig.coordinator, q);
    EXPECT_DOUBLE_EQ(*q.metrics->futures_mult, 41.2);  // the first lock holds
    EXPECT_GT(*q.metrics->futures_drift, 0.0);

    // A frame without metrics gains a store for the futures keys; without an index price there
    // is nothing to convert, and the keys say so.
    DataPackage r = test::FrameBuilder().at(rig.clocks.wall.now()).precomputed(41.2).no_metrics().build();
    CoordinatorProbe::enrich_with_futures(*rig.coordinator, r);
    ASSERT_TRUE(r.metrics);
    EXPECT_TRUE(r.metrics->futures_mult.is_null());
    // The price key is not written at all here, whereas the multiplier is there as null.
    EXPECT_FALSE(r.metrics->futures_price.present());
}

TEST(CoordinatorInstrument, EnrichmentNeverEditsTheStoreTheFrameArrivedWith) {
    CoordinatorRig rig(false);
    DataPackage p = rig.frame().futures_price(5900.0).build();
    // Holding the old pointer keeps the arrival store alive, so it can be examined after the frame
    // has moved to a new one. Others who share that store must not see it change.
    const MetricsPtr original = p.metrics;
    CoordinatorProbe::enrich_with_futures(*rig.coordinator, p);
    EXPECT_FALSE(original->futures_mult.present());
    EXPECT_NE(p.metrics.get(), original.get());
}

TEST(CoordinatorInstrument, NoConverterForTheSymbolWarnsAndLeavesTheFrame) {
    CoordinatorRig rig(false);
    test::LogCapture logs;
    DataPackage p = rig.frame().futures_price(5900.0).build();
    // Only the instrument's own symbol, ES, has a converter. For another symbol the keys are left
    // unwritten, not set to null.
    CoordinatorProbe::enrich_with_futures(*rig.coordinator, p, std::string("NQ"));
    EXPECT_FALSE(p.metrics->futures_mult.present());
    EXPECT_TRUE(logs.contains("[DATA] No converter for symbol: NQ", "WARNING"));
}

TEST(CoordinatorInstrument, ClearPanelCacheAndTheResets) {
    CoordinatorRig rig;
    rig.provider->set_oi({{5800.0, 500.0, 400.0}});
    rig.coordinator->initialize_session();
    rig.feed(rig.frame());
    rig.clocks.advance(1.0);
    // 10 rows are under 0.6 x 60 = 36, which puts the coordinator into the degraded state while
    // its peak stays at 60.
    rig.feed(rig.frame().populated(10));  // partial: degraded
    // These two are preconditions: if the state were already at its defaults, the checks after the
    // clearing would pass without proving anything.
    ASSERT_FALSE(CoordinatorProbe::frame_complete_state(*rig.coordinator));
    ASSERT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 60);
    rig.coordinator->reload_history_series();
    const auto token = CoordinatorProbe::data_session_token(*rig.coordinator);
    const auto gen = CoordinatorProbe::curve_pipeline(*rig.coordinator).generation();
    const auto day = rig.coordinator->live_series_day();

    rig.coordinator->clear_panel_cache();
    // The token and the curve generation move on by one instead of returning to zero, so that
    // values noted before the clearing no longer match.
    EXPECT_EQ(CoordinatorProbe::data_session_token(*rig.coordinator), token + 1);
    EXPECT_EQ(CoordinatorProbe::curve_pipeline(*rig.coordinator).generation(), gen + 1);
    EXPECT_FALSE(CoordinatorProbe::curve_pipeline(*rig.coordinator).job_active());
    EXPECT_TRUE(rig.coordinator->viewed_file().history.empty());
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 0);
    // The quality state returns to good so that the next bad frame counts as a transition again.
    // last_frame_usable is false all the same, because no frame has been judged since.
    EXPECT_TRUE(CoordinatorProbe::frame_complete_state(*rig.coordinator));
    EXPECT_FALSE(rig.coordinator->last_frame_usable());
    EXPECT_EQ(rig.coordinator->live_series_day(), day);  // the live day stays

    // This one only moves the token on, to two past the value noted above.
    rig.coordinator->bump_data_session();
    EXPECT_EQ(CoordinatorProbe::data_session_token(*rig.coordinator), token + 2);
}

// The first call with open interest captures the baseline even when one side is unknown, and later
// calls fill in what was missing. Three calls are made here, but only one oi_ready event may be
// written.
TEST(CoordinatorInstrument, OiReadyCapturesOnceThenRefreshes) {
    CoordinatorRig rig;
    rig.coordinator->on_oi_ready();  // no open interest: nothing
    EXPECT_FALSE(rig.calculator->baseline_captured());

    // The put side is NaN, meaning not received yet. It must not hold back the capture.
    rig.provider->set_oi({{5800.0, 500.0, std::numeric_limits<double>::quiet_NaN()}});
    test::LogCapture logs;
    rig.coordinator->on_oi_ready();
    EXPECT_TRUE(rig.calculator->baseline_captured());
    EXPECT_TRUE(logs.contains("[DATA] Baseline OI captured for synthetic GEX", "INFO"));

    rig.provider->set_oi({{5800.0, 500.0, 450.0}});  // the put side healed
    rig.coordinator->on_oi_ready();
    EXPECT_EQ(rig.calculator->baseline_oi()->at(5800.0).put_oi, 450.0);

    sql::Database db(rig.live_file());
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM events WHERE kind='oi_ready' AND detail='strikes=1'"), 1);
}

// The peak is tied to an expiry. A reconnect on the same one keeps it, so a half-filled chain
// after the reconnect is still recognised as partial, while a new expiry starts again at 0.
TEST(CoordinatorInstrument, SessionStartKeepsThePeakOnTheSameExpiry) {
    CoordinatorRig rig(false);
    rig.provider->oi_expiration = "20260108";
    rig.coordinator->initialize_session();
    DataPackage p = rig.frame().build();
    CoordinatorProbe::frame_is_complete(*rig.coordinator, p);
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 60);
    rig.coordinator->initialize_session();  // reconnect, same expiry
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 60);
    // The peak survives the reconnect but the last verdict does not: a new session has to judge a
    // frame of its own first.
    EXPECT_FALSE(rig.coordinator->last_frame_usable());
    rig.provider->oi_expiration = "20260109";
    rig.coordinator->initialize_session();
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 0);
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak_expiration(*rig.coordinator), std::optional<std::string>("20260109"));
}

}  // namespace
}  // namespace pelko
