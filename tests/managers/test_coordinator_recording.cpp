// Throttled recording and the trading-day follow: the one commit cadence against jitter and fast
// frames, the first row's open-interest wait, unfit frames refused, a wall clock stepped back, a
// new trading day's order of resets, and a live row recorded while an outside file is open.

#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/history_probe.h"
#include "managers/coordinator_probe.h"
#include "managers/coordinator_fixture.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::CoordinatorRig;
using test::utc;

// A rig whose first row need not wait for open interest.
void with_oi(CoordinatorRig& rig) {
    rig.provider->set_oi({{5800.0, 500.0, 400.0}, {5805.0, 300.0, 200.0}}, "20260108");
    rig.coordinator->initialize_session();
}

TEST(CoordinatorRecording, CommitRuleAgainstJitterAndFrameRate) {
    struct Case {
        const char* name;
        double period;
        double jitter;  // alternating + and -
        int frames;
        std::vector<int> recorded;  // frame indices that became rows; empty = every frame
    };
    const std::vector<Case> cases = {
        {"10 s frames with +-50 ms jitter record every frame", 10.0, 0.05, 12, {}},
        {"10 s frames without jitter record every frame", 10.0, 0.0, 6, {}},
        {"1 s frames record one row per 10 s", 1.0, 0.0, 41, {0, 10, 20, 30, 40}},
        {"1 s frames with +-50 ms jitter keep 10 s rows", 1.0, 0.05, 41, {0, 10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorRig rig;
        with_oi(rig);
        std::vector<int> rows;
        double offset = 0.0;
        for (int i = 0; i < c.frames; ++i) {
            const double target = i * c.period + ((i % 2) ? c.jitter : -c.jitter) * (i > 0);
            rig.clocks.advance(target - offset);
            offset = target;
            if (rig.feed(rig.frame())) rows.push_back(i);
        }
        if (c.recorded.empty()) {
            EXPECT_EQ(static_cast<int>(rows.size()), c.frames);
        } else {
            EXPECT_EQ(rows, c.recorded);
        }
    }
}

TEST(CoordinatorRecording, TheFirstRowWaitsSixtySecondsForOpenInterestOnTheMonotonicClock) {
    CoordinatorRig rig;
    test::LogCapture logs;
    rig.coordinator->initialize_session();  // no open interest yet
    EXPECT_FALSE(CoordinatorProbe::first_snapshot_saved(*rig.coordinator));
    EXPECT_TRUE(logs.contains("[SESSION] No OI data yet - waiting for the live window's OI", "INFO"));
    rig.clocks.step_wall(-600.0);  // a wall-clock step changes nothing here
    std::vector<int> rows;
    for (int s = 0; s <= 61; ++s) {
        if (rig.feed(rig.frame())) rows.push_back(s);
        rig.clocks.advance(1.0);
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 61);  // at exactly 60 s it still waits
    EXPECT_TRUE(logs.contains("[HISTORY] Skipping first snapshot - waiting for OI data (60s / 60s timeout)", "DEBUG"));
    EXPECT_TRUE(
        logs.contains("[HISTORY] OI data unavailable after 61s - starting snapshot saves without OI data", "WARNING"));
}

TEST(CoordinatorRecording, OpenInterestArrivingEndsTheWait) {
    CoordinatorRig rig;
    test::LogCapture logs;
    rig.coordinator->initialize_session();
    EXPECT_FALSE(rig.feed(rig.frame()));
    rig.clocks.advance(5.0);
    rig.provider->set_oi({{5800.0, 500.0, 400.0}});
    EXPECT_TRUE(rig.feed(rig.frame()));
    EXPECT_TRUE(logs.contains("[HISTORY] First snapshot ready with OI data (1 strikes)", "INFO"));
}

TEST(CoordinatorRecording, APrecomputedFrameIsNeverHeldForOpenInterest) {
    CoordinatorRig rig(true, true);
    rig.coordinator->initialize_session();
    EXPECT_FALSE(CoordinatorProbe::first_snapshot_saved(*rig.coordinator));
    EXPECT_TRUE(rig.feed(rig.frame()));
}

TEST(CoordinatorRecording, UnfitFramesAreNeverRecordedAndCallNoOne) {
    CoordinatorRig rig;
    with_oi(rig);
    int calls = 0;
    rig.coordinator->on_row_recorded = [&](UtcTime) { ++calls; };
    rig.clocks.advance(200.0);
    EXPECT_FALSE(rig.feed(test::FrameBuilder().at(rig.clocks.wall.now() - 130.0)));  // stale
    EXPECT_FALSE(rig.feed(rig.frame().populated(0)));                                // no_gex
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(test::rows_in(rig.live_file()), 0);
    EXPECT_TRUE(rig.feed(rig.frame()));  // the next fit frame is due at once
    EXPECT_EQ(calls, 1);
}

TEST(CoordinatorRecording, AWallClockSteppedBackTenMinutesKeepsRecording) {
    CoordinatorRig rig;
    with_oi(rig);
    std::vector<int> rows;
    for (int s = 0; s < 60; ++s) {
        if (s == 25) rig.clocks.step_wall(-600.0);  // NTP or a resume: the frames' stamps follow
        if (rig.feed(rig.frame())) rows.push_back(s);
        rig.clocks.advance(1.0);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(test::rows_in(rig.live_file()), 6);
}

TEST(CoordinatorRecording, DelayShiftsTheStampOfTheFrameTheRowAndTheCallback) {
    CoordinatorRig rig;
    with_oi(rig);
    rig.provider->delay_minutes = 15;
    std::vector<UtcTime> recorded;
    rig.coordinator->on_row_recorded = [&](UtcTime t) { recorded.push_back(t); };
    const UtcTime stamped = rig.clocks.wall.now();
    EXPECT_TRUE(rig.feed(test::FrameBuilder().at(stamped)));
    ASSERT_TRUE(rig.last.timestamp.has_value());
    EXPECT_EQ(*rig.last.timestamp, stamped - 900.0);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], stamped - 900.0);
    sql::Database db(rig.live_file());
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots WHERE timestamp='" + format_utc(stamped - 900.0) +
                                       "'"),
              1);
}

TEST(CoordinatorRecording, ARowRecordedHandlerThatThrowsIsLoggedOnceAndTheRowStands) {
    CoordinatorRig rig;
    with_oi(rig);
    test::LogCapture logs;
    rig.coordinator->on_row_recorded = [](UtcTime) { throw std::runtime_error("window gone"); };
    EXPECT_TRUE(rig.feed(rig.frame()));
    EXPECT_EQ(logs.count("[DATA] Row-recorded handling failed: window gone"), 1);
}

TEST(CoordinatorRecording, ARepeatedTimestampIsNoNewRowAndTheNextRowIsAnIntervalLater) {
    CoordinatorRig rig;
    with_oi(rig);
    const auto b = rig.frame();
    EXPECT_TRUE(rig.feed(b));
    rig.clocks.mono.advance(10.0);
    EXPECT_FALSE(rig.feed(b));  // the same stamp replaces the row
    rig.clocks.advance(5.0);
    EXPECT_FALSE(rig.feed(rig.frame()));  // not due: the replaced row moved the cadence
    rig.clocks.advance(5.0);
    EXPECT_TRUE(rig.feed(rig.frame()));
}

TEST(CoordinatorRecording, ANewTradingDayResetsInItsOrderThenTheFrameIsRecorded) {
    CoordinatorRig rig;
    rig.futures = std::make_shared<test::FakeFuturesProvider>();
    rig.build();
    with_oi(rig);
    rig.coordinator->initialize_vrp({});
    const TradingDay day1 = *rig.coordinator->live_series_day();
    EXPECT_EQ(day1, TradingDay{date::year{2026} / 1 / 8});

    EXPECT_TRUE(rig.feed(rig.frame().futures_price(5900.0)));
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 60);
    const auto token = CoordinatorProbe::data_session_token(*rig.coordinator);
    const auto gen = CoordinatorProbe::curve_pipeline(*rig.coordinator).generation();

    test::LogCapture logs;
    rig.clocks.wall.set(utc(2026, 1, 8, 23, 30));  // 18:30 New York: the 9th's session has begun
    rig.clocks.mono.advance(3600.0);
    struct Seen {
        TradingDay day;
        std::uint64_t token, gen;
        long long peak;
        bool usable;
        double mult;
    };
    std::vector<Seen> seen;
    rig.coordinator->on_new_trading_day = [&](TradingDay day) {
        seen.push_back({day, CoordinatorProbe::data_session_token(*rig.coordinator), CoordinatorProbe::curve_pipeline(*rig.coordinator).generation(),
                        CoordinatorProbe::chain_nz_peak(*rig.coordinator), rig.coordinator->last_frame_usable(),
                        rig.coordinator->get_converter()->transform()->mult});
    };
    EXPECT_TRUE(rig.feed(rig.frame().populated(10).spot(5810.0).futures_price(5920.0)));

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].day, TradingDay{date::year{2026} / 1 / 9});
    EXPECT_EQ(seen[0].token, token + 1);
    EXPECT_EQ(seen[0].gen, gen + 1);
    EXPECT_EQ(seen[0].peak, 10);  // re-seeded by this frame, not partial against 60
    EXPECT_TRUE(seen[0].usable);
    EXPECT_DOUBLE_EQ(seen[0].mult, 5920.0 / 5810.0);  // the new day locked its conversion afresh
    EXPECT_TRUE(logs.contains("[DATA] New trading day 2026-01-09 (was 2026-01-08): starting it like a fresh open",
                              "INFO"));
    EXPECT_DOUBLE_EQ(*rig.last.metrics->futures_mult, 5920.0 / 5810.0);
    EXPECT_EQ(test::rows_in(rig.live_file()), 1);  // the new day's first row, in the new day's file

    // A fit frame of an earlier day never moves the day back.
    DataPackage older = test::FrameBuilder().at(utc(2026, 1, 8, 20, 0)).build();
    older.chain_ok = true;
    CoordinatorProbe::follow_trading_day(*rig.coordinator, older);
    EXPECT_EQ(rig.coordinator->live_series_day(), (TradingDay{date::year{2026} / 1 / 9}));
    EXPECT_EQ(seen.size(), 1u);
}

TEST(CoordinatorRecording, AnUnfitFrameOfALaterDayDoesNotStartIt) {
    CoordinatorRig rig;
    with_oi(rig);
    rig.coordinator->initialize_vrp({});
    int calls = 0;
    rig.coordinator->on_new_trading_day = [&](TradingDay) { ++calls; };
    rig.clocks.wall.set(utc(2026, 1, 8, 23, 35));
    rig.feed(test::FrameBuilder().at(utc(2026, 1, 8, 23, 30)).populated(0));  // no_gex
    EXPECT_EQ(calls, 0);
    rig.feed(rig.frame());
    EXPECT_EQ(calls, 1);
}

TEST(CoordinatorRecording, WithoutALiveDayTheFirstFitFrameAdoptsItSilently) {
    CoordinatorRig rig;
    int calls = 0;
    rig.coordinator->on_new_trading_day = [&](TradingDay) { ++calls; };
    rig.feed(rig.frame());
    EXPECT_EQ(rig.coordinator->live_series_day(), (TradingDay{date::year{2026} / 1 / 8}));
    EXPECT_EQ(calls, 0);
}

// A day file begun by this coordinator's row (none when the view read the day): the view of that
// day reads in the family and units of the feed the store records in the file from its first
// row, before the writer has written a thing, and so again for the next day after a day roll.
TEST(CoordinatorRecording, TheViewOfADayBegunHereReadsInTheFeedItsFileRecordsFromTheFirstRow) {
    CoordinatorRig rig(true, true);
    rig.coordinator->initialize_session();
    ASSERT_FALSE(rig.coordinator->load_initial_history()) << "no file yet";
    // As the session starts a new day: the store on the day's file, the view read from it.
    rig.coordinator->on_new_trading_day = [&](TradingDay day) {
        rig.store->start_trading_day(day);
        rig.coordinator->reload_history_series();
    };
    // The family and units a replayed frame of the open day is drawn in.
    const auto replayed = [&] {
        const ChartParamsPtr cp =
            rig.coordinator->prepare_chart_data(test::ReplayTick(rig.clocks.wall.now()), false, false, std::nullopt);
        return std::pair(cp->feed.precomputed_feed, cp->feed.exposure_units);
    };
    const auto precomputed = std::pair(FeedFamily::Precomputed, PRECOMPUTED_EXPOSURE_UNITS);
    for (const bool day_roll : {false, true}) {
        SCOPED_TRACE(day_roll ? "the next day after a day roll" : "a day begun here");
        if (day_roll) {
            rig.clocks.wall.set(utc(2026, 1, 8, 23, 30));  // 18:30 New York: the 9th's session has begun
            rig.clocks.mono.advance(3600.0);
        }
        // The writer waits behind a job of the test's: nothing of the file is written yet.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        detail::HistoryProbe::enqueue(*rig.store, detail::NotifyJob{[released] { released.wait(); }});
        ASSERT_TRUE(rig.feed(rig.frame()));
        EXPECT_EQ(rig.coordinator->live_series_day(), rig.store->current_trading_day());
        EXPECT_EQ(rig.coordinator->viewed_file().recorded_feed, std::optional<std::string>("gexbot"));
        EXPECT_TRUE(replayed() == precomputed) << "the first row";
        release.set_value();
        rig.store->wait_for_writes();
        rig.clocks.advance(10.0);
        ASSERT_TRUE(rig.feed(rig.frame()));
        EXPECT_TRUE(replayed() == precomputed) << "the second row";
    }
}

}  // namespace
}  // namespace pelko
