// The live frame road as a whole, and the coordinator's freshness timer.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "managers/coordinator_probe.h"
#include "config/config_manager.h"
#include "managers/coordinator_fixture.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::CoordinatorRig;

// A frame that arrives with no metrics store must leave with one in which each of these keys is
// present. Present is not the same as known: a key can be present and null, as daily_change_pct is
// below.
TEST(DataCoordinator, AFrameWithoutMetricsGainsAStoreWithEveryEnrichmentKey) {
    CoordinatorRig rig(false);
    DataPackage p = rig.frame().no_metrics().build();
    p = *rig.coordinator->process_live_frame(std::make_shared<const DataPackage>(p));
    ASSERT_TRUE(p.metrics);
    const Metrics& m = *p.metrics;
    for (const Tri<double>* key : {&m.atm_iv, &m.atm_straddle, &m.atm_theta, &m.vpr, &m.vrp_global, &m.vrp_zscore,
                                   &m.vol_index_price, &m.hv20, &m.session_rv, &m.expected_move,
                                   &m.expected_move_upper, &m.expected_move_lower, &m.daily_change_pct,
                                   &m.futures_mult, &m.futures_additive, &m.futures_drift})
        EXPECT_TRUE(key->present());
    // Unknown stays unknown: nothing became 0.
    EXPECT_TRUE(m.daily_change_pct.is_null());
    // A zero here would read as a real measurement, so an unknown value has to stay null.
    EXPECT_TRUE(m.expected_move.is_null());
}

// The caller may still hold the package it passed in, so enrichment goes into a new package with
// its own metrics store. The large tables keep the same pointers, which keeps the copy cheap.
TEST(DataCoordinator, TheFramesMetricsStoreIsCopiedNotEdited) {
    CoordinatorRig rig(false);
    const auto given = std::make_shared<const DataPackage>(rig.frame().build());
    const MetricsPtr original = given->metrics;
    const DataPackagePtr out = rig.coordinator->process_live_frame(given);
    ASSERT_NE(out, given);
    EXPECT_EQ(given->metrics, original);  // the frame passed in is never edited
    EXPECT_FALSE(given->chain_ok.has_value());
    EXPECT_FALSE(original->daily_change_pct.present());
    EXPECT_TRUE(out->metrics->daily_change_pct.present());
    EXPECT_EQ(out->metrics->spot_price, original->spot_price);
    EXPECT_EQ(out->gex_data, given->gex_data);  // tables are shared, not copied
}

// The change is (spot - previous close) / previous close in percent: 101 against 100 gives 1.0. A
// missing or non-positive price on either side gives null rather than a division by zero or a
// meaningless sign.
TEST(DataCoordinator, DailyChangePct) {
    struct Case {
        std::optional<double> spot, prev, expected;
    };
    const std::vector<Case> cases = {
        {101.0, 100.0, 1.0}, {99.0, 100.0, -1.0},          {101.0, 0.0, std::nullopt},
        {101.0, -5.0, std::nullopt}, {101.0, std::nullopt, std::nullopt}, {0.0, 100.0, std::nullopt},
        {std::nullopt, 100.0, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so no earlier frame or close can affect the result.
        CoordinatorRig rig(false);
        rig.provider->previous_close = c.prev;
        DataPackage p = rig.frame().spot(c.spot).build();
        p = *rig.coordinator->process_live_frame(std::make_shared<const DataPackage>(p));
        EXPECT_EQ(p.metrics->daily_change_pct.opt(), c.expected)
            << c.spot.value_or(-1) << " vs " << c.prev.value_or(-1);
    }
}

TEST(DataCoordinator, FramePeriodOnTheMonotonicClock) {
    CoordinatorRig rig(false);
    rig.feed(rig.frame());
    // The first frame has no predecessor to measure from, so its period is 0.
    EXPECT_EQ(CoordinatorProbe::frame_period(*rig.coordinator), 0.0);
    rig.clocks.advance(1.5);
    // Measured on the wall clock the period would be 1.5 - 600 = -598.5 s.
    rig.clocks.step_wall(-600.0);  // the wall step is not a frame period
    rig.feed(rig.frame());
    EXPECT_DOUBLE_EQ(CoordinatorProbe::frame_period(*rig.coordinator), 1.5);
}

// The 15 minute provider delay is set so that a shift would have something to apply. With no
// timestamp there is nothing to shift or to judge the age by, and the chain still counts as
// usable.
TEST(DataCoordinator, AFrameWithoutTimestampIsNotShiftedAndNotStale) {
    CoordinatorRig rig(false);
    rig.provider->delay_minutes = 15;
    DataPackage p = rig.frame().no_timestamp().build();
    p = *rig.coordinator->process_live_frame(std::make_shared<const DataPackage>(p));
    EXPECT_FALSE(p.timestamp.has_value());
    EXPECT_EQ(p.chain_ok, std::optional<bool>(true));
}

TEST(DataCoordinator, AFailingStepReachesTheCallerAndLeavesTheFrameAsItWas) {
    CoordinatorRig rig;
    rig.provider->set_oi({{5800.0, 500.0, 400.0}});
    rig.coordinator->initialize_session();
    rig.provider->throw_on_oi = true;  // the first-row wait asks for open interest
    // Puts the coordinator back to before its first saved row, the state in which a frame asks the
    // provider for open interest and so meets the exception.
    CoordinatorProbe::set_first_snapshot_saved(*rig.coordinator, false);
    const auto p = std::make_shared<const DataPackage>(rig.frame().build());
    // The provider's own exception type comes through, neither swallowed nor wrapped. The input
    // frame is then checked for traces of the enrichment.
    EXPECT_THROW(rig.coordinator->process_live_frame(p), test::FakeProviderError);
    EXPECT_FALSE(p->metrics->daily_change_pct.present());
    EXPECT_THROW(rig.coordinator->process_live_frame(nullptr), std::invalid_argument);
}

TEST(DataCoordinator, ConfiguredIntervalAndItsDefault) {
    auto provider = std::make_shared<test::FakeMarketProvider>();
    DataCoordinator::Options o;
    o.snapshot_interval_s = std::nullopt;
    // The default of 10 shows only when no config manager exists in the process, so this part is
    // skipped if one does.
    if (!has_config_manager()) {
        DataCoordinator c(provider, nullptr, nullptr, nullptr, o);
        EXPECT_EQ(c.history_save_interval(), 10);
    }
    o.snapshot_interval_s = 30;
    DataCoordinator c30(provider, nullptr, nullptr, nullptr, o);
    EXPECT_EQ(c30.chart_series_interval(), 30.0);
    // Values are cut to whole seconds and held between 1 and 300: 7.9 becomes 7, 0 becomes 1 and
    // 1000 becomes 300.
    const std::vector<std::pair<double, int>> clamps = {{0.0, 1}, {1000.0, 300}, {7.9, 7}, {60.0, 60}};
    for (const auto& [given, expected] : clamps) {
        c30.set_snapshot_interval(given);
        EXPECT_EQ(c30.history_save_interval(), expected) << given;
    }
}

// ---- the freshness timer

TEST(CoordinatorFreshness, TheWatchRunsFromSessionStartToStop) {
    // Time moves only through the rig's clocks and each check is called by hand, so the test needs
    // no real waiting.
    CoordinatorRig rig(false);
    std::vector<std::optional<UtcTime>> calls;
    rig.coordinator->on_feed_stale = [&](std::optional<UtcTime> since) { calls.push_back(since); };
    EXPECT_FALSE(rig.coordinator->freshness_timer_active());
    rig.coordinator->initialize_session();
    EXPECT_TRUE(rig.coordinator->freshness_timer_active());
    EXPECT_TRUE(CoordinatorProbe::freshness(*rig.coordinator).watching());

    // 25 s is still under the 30 s limit; the next 5 s reach it exactly, and that already counts
    // as stale.
    rig.clocks.advance(25.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);
    EXPECT_TRUE(calls.empty());
    const UtcTime since = test::session_t0();  // the silence began at the start
    rig.clocks.advance(5.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);  // 30 s of silence at a 10 s interval
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::optional<UtcTime>(since));
    rig.clocks.advance(5.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);  // a spell is reported once
    EXPECT_EQ(calls.size(), 1u);

    rig.coordinator->stop_freshness_watch();  // no recovery notice for a spell cut short
    EXPECT_FALSE(rig.coordinator->freshness_timer_active());
    EXPECT_FALSE(CoordinatorProbe::freshness(*rig.coordinator).watching());
    // A long silence after the stop must report nothing, even when a check is still made.
    rig.clocks.advance(60.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);
    EXPECT_EQ(calls.size(), 1u);
}

// The callback carries the start of the silence when a spell begins and nullopt when it ends, so
// the two calls expected here are a start and an end.
TEST(CoordinatorFreshness, TheDayClosingEndsASpell) {
    CoordinatorRig rig(false);
    std::vector<std::optional<UtcTime>> calls;
    rig.coordinator->on_feed_stale = [&](std::optional<UtcTime> since) { calls.push_back(since); };
    rig.clocks.wall.set(test::utc(2026, 1, 8, 20, 58));  // 15:58 New York
    rig.coordinator->start_freshness_watch();
    // 15:59 New York, a minute into the watch with no frame: the spell is reported while the day
    // is still open.
    rig.clocks.advance(60.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);
    rig.clocks.advance(33 * 60.0);  // 16:32: the day closed at the options close, nothing is recorded
    CoordinatorProbe::check_freshness(*rig.coordinator);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].has_value());
    EXPECT_FALSE(calls[1].has_value());
}

// Overnight the feed is polled and its frames recorded: silence there is shown too.
TEST(CoordinatorFreshness, SilenceOvernightIsStale) {
    CoordinatorRig rig(false);
    std::vector<std::optional<UtcTime>> calls;
    rig.coordinator->on_feed_stale = [&](std::optional<UtcTime> since) { calls.push_back(since); };
    rig.clocks.wall.set(test::utc(2026, 1, 13, 8, 0));  // Tue 03:00 New York
    rig.coordinator->start_freshness_watch();
    // Just past the 30 s limit, so one check is enough to report the spell.
    rig.clocks.advance(31.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].has_value());
}

// The callback belongs to the user interface, so an exception from it must not escape the check.
TEST(CoordinatorFreshness, AFailingReceiverIsLoggedAndTheWatchCarriesOn) {
    CoordinatorRig rig(false);
    test::LogCapture logs;
    rig.coordinator->on_feed_stale = [](std::optional<UtcTime>) { throw std::runtime_error("status bar gone"); };
    rig.coordinator->start_freshness_watch();
    rig.clocks.advance(31.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);
    EXPECT_EQ(logs.count("[DATA] Feed-stale UI update failed: status bar gone"), 1);
    // The spell is on record although its receiver threw, so the watch's state does not depend on
    // the notice getting through.
    EXPECT_TRUE(CoordinatorProbe::freshness(*rig.coordinator).stale_since.has_value());
}

}  // namespace
}  // namespace pelko
