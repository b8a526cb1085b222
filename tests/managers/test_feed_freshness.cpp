// The feed freshness watch: the thresholds, the state machine and the expected hours.

#include "managers/feed_freshness.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::utc;

struct Clocks {
    std::shared_ptr<double> mono = std::make_shared<double>(1000.0);
    test::ManualClock wall{utc(2026, 1, 13, 15, 0, 0)};
    void advance(double s) {
        *mono += s;
        wall.advance(s);
    }
    FeedFreshness watch() const {
        auto m = mono;
        return FeedFreshness([m] { return *m; }, wall.fn());
    }
};

std::optional<FreshnessEvent> stale() { return FreshnessEvent::Stale; }
std::optional<FreshnessEvent> recovered() { return FreshnessEvent::Recovered; }

TEST(FeedFreshness, ThresholdFollowsTheRecordingInterval) {
    struct Case {
        double interval;
        double threshold;
    };
    for (const Case& c : {Case{1, 30}, Case{10, 30}, Case{15, 45}, Case{30, 90}, Case{60, 180}, Case{300, 900}}) {
        SCOPED_TRACE(c.interval);
        EXPECT_DOUBLE_EQ(FeedFreshness::stale_after(c.interval), c.threshold);
        // Silence just below the threshold is fresh; at the threshold it is stale.
        Clocks clocks;
        FeedFreshness w = clocks.watch();
        w.start();
        clocks.advance(c.threshold - 0.5);
        EXPECT_EQ(w.tick(true, c.interval), std::nullopt);
        clocks.advance(0.5);
        EXPECT_EQ(w.tick(true, c.interval), stale());
    }
}

TEST(FeedFreshness, SpellIsReportedOnceWithTheTimeTheSilenceBegan) {
    Clocks clocks;
    test::LogCapture logs;
    FeedFreshness w = clocks.watch();
    w.start();
    EXPECT_FALSE(w.usable_frame());  // t = 0
    const UtcTime last_frame = clocks.wall.now();
    for (int t = 5; t < 30; t += 5) {
        clocks.advance(5);
        EXPECT_EQ(w.tick(true, 10), std::nullopt) << t;
    }
    clocks.advance(5);  // t = 30
    EXPECT_EQ(w.tick(true, 10), stale());
    EXPECT_EQ(w.stale_since, last_frame);
    EXPECT_TRUE(logs.contains("[FRESHNESS] Feed stale - no usable frame for 30s (since 15:00:00)", "WARNING"))
        << logs.dump();
    clocks.advance(5);
    EXPECT_EQ(w.tick(true, 10), std::nullopt);
    EXPECT_EQ(w.stale_since, last_frame);

    // The first usable frame ends the spell, once.
    EXPECT_TRUE(w.usable_frame());
    EXPECT_EQ(w.stale_since, std::nullopt);
    EXPECT_TRUE(logs.contains("[FRESHNESS] Feed recovered - usable frames again", "INFO"));
    EXPECT_FALSE(w.usable_frame());
    EXPECT_EQ(logs.count("Feed recovered"), 1);
}

TEST(FeedFreshness, WatchWithoutAnyFrameGoesStaleFromItsStart) {
    Clocks clocks;
    FeedFreshness w = clocks.watch();
    w.start();
    std::optional<FreshnessEvent> event;
    int ticks = 0;
    while (!event) {
        clocks.advance(5);
        event = w.tick(true, 10);
        ++ticks;
    }
    EXPECT_EQ(ticks, 6);  // 30 s after the start, at a 5 s tick
}

TEST(FeedFreshness, TheLastUsableFrameIsTheFeedsOwnAndOutlivesARestart) {
    Clocks clocks;
    FeedFreshness w = clocks.watch();
    w.start();
    clocks.advance(40);
    ASSERT_EQ(w.tick(true, 10), stale());
    EXPECT_EQ(w.last_usable_at(), std::nullopt) << "a watch that saw no frame has no update time";
    EXPECT_TRUE(w.stale_since.has_value());
    const UtcTime frame_at = clocks.wall.now();
    EXPECT_TRUE(w.usable_frame());
    EXPECT_EQ(w.last_usable_at(), frame_at);
    // A reconnect restarts the measure, not the feed's last update.
    clocks.advance(10);
    w.stop();
    w.start();
    clocks.advance(40);
    ASSERT_EQ(w.tick(true, 10), stale());
    EXPECT_EQ(w.last_usable_at(), frame_at);
    EXPECT_NE(w.stale_since, frame_at);
    // A frame while the watch is idle is not counted.
    w.stop();
    EXPECT_FALSE(w.usable_frame());
    EXPECT_EQ(w.last_usable_at(), frame_at);
}

TEST(FeedFreshness, IdleWatchIgnoresEverything) {
    Clocks clocks;
    FeedFreshness w = clocks.watch();
    EXPECT_FALSE(w.watching());
    clocks.advance(1000);
    EXPECT_FALSE(w.usable_frame());
    EXPECT_EQ(w.tick(true, 10), std::nullopt);
    EXPECT_FALSE(w.watching());

    w.start();
    clocks.advance(40);
    ASSERT_EQ(w.tick(true, 10), stale());
    w.stop();  // a spell cut short ends silently
    EXPECT_FALSE(w.watching());
    EXPECT_EQ(w.stale_since, std::nullopt);
    EXPECT_FALSE(w.usable_frame());
    clocks.advance(1000);
    EXPECT_EQ(w.tick(true, 10), std::nullopt);
    EXPECT_EQ(w.tick(false, 10), std::nullopt);
}

TEST(FeedFreshness, RestartDropsASpellAndRestartsTheMeasure) {
    Clocks clocks;
    FeedFreshness w = clocks.watch();
    w.start();
    clocks.advance(40);
    ASSERT_EQ(w.tick(true, 10), stale());
    w.start();
    EXPECT_EQ(w.stale_since, std::nullopt);
    EXPECT_FALSE(w.usable_frame());  // no spell left to end
    clocks.advance(29);
    EXPECT_EQ(w.tick(true, 10), std::nullopt);
}

TEST(FeedFreshness, ExpectedHoursEndASpellAndHoldTheMeasure) {
    Clocks clocks;
    FeedFreshness w = clocks.watch();
    w.start();
    clocks.advance(40);
    ASSERT_EQ(w.tick(true, 10), stale());
    // The close: the first quiet tick reports the recovery, later ones nothing.
    clocks.advance(5);
    EXPECT_EQ(w.tick(false, 10), recovered());
    EXPECT_EQ(w.stale_since, std::nullopt);
    for (int i = 0; i < 100; ++i) {
        clocks.advance(5);
        EXPECT_EQ(w.tick(false, 10), std::nullopt);
    }
    // The open: silence counts from the last tick before it.
    clocks.advance(5);
    EXPECT_EQ(w.tick(true, 10), std::nullopt);  // 5 s since the last quiet tick
    clocks.advance(20);
    EXPECT_EQ(w.tick(true, 10), std::nullopt);  // 25 s
    clocks.advance(5);
    EXPECT_EQ(w.tick(true, 10), stale());  // 30 s
}

TEST(FeedFreshness, WallClockStepsDoNotChangeTheAge) {
    Clocks clocks;
    FeedFreshness w = clocks.watch();
    w.start();
    clocks.wall.advance(-600);  // NTP steps back ten minutes
    *clocks.mono += 20;
    EXPECT_EQ(w.tick(true, 10), std::nullopt);
    clocks.wall.advance(3600);  // and forward an hour
    EXPECT_EQ(w.tick(true, 10), std::nullopt);
    *clocks.mono += 10;
    EXPECT_EQ(w.tick(true, 10), stale());
    // The spell's start is read once from the wall clock as it stands, less the age.
    EXPECT_EQ(w.stale_since, clocks.wall.now() - 30.0);
    clocks.wall.advance(-7200);
    *clocks.mono += 5;
    EXPECT_EQ(w.tick(true, 10), std::nullopt);
    EXPECT_EQ(w.stale_since, clocks.wall.now() + 7200.0 - 30.0);
}

InstrumentConfig index_instrument() {
    return InstrumentConfig("SPX", "S&P 500", MarketSession{}, IndexConfig("SPX"), OptionsConfig("SPX", 100, 5.0));
}
InstrumentConfig future_instrument() {
    return InstrumentConfig("ES", "E-mini", MarketSession{}, IndexConfig("ES"), OptionsConfig("ES", 50, 5.0), "future");
}

TEST(ExpectsData, FollowsWhatTheInstrumentIs) {
    const InstrumentConfig index = index_instrument();
    const InstrumentConfig future = future_instrument();
    struct Case {
        const char* what;
        UtcTime now;  // January: New York is UTC-5
        bool index;
        bool future;
        bool none;
    };
    const Case cases[] = {
        {"Tue 10:00 NY, regular session", utc(2026, 1, 13, 15, 0), true, true, true},
        {"Tue 03:00 NY, electronic session only", utc(2026, 1, 13, 8, 0), false, true, false},
        {"Tue 16:30 NY, after the close", utc(2026, 1, 13, 21, 30), false, false, false},
        {"Tue 17:00 NY, between close and evening start", utc(2026, 1, 13, 22, 0), false, false, false},
        {"Tue 19:00 NY, the next day's evening session", utc(2026, 1, 14, 0, 0), false, true, false},
        {"Sat 12:00 NY, weekend", utc(2026, 1, 17, 17, 0), false, false, false},
        {"Mon 10:00 NY, a US holiday", utc(2026, 1, 19, 15, 0), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expects_data(&index, c.now), c.index);
        EXPECT_EQ(expects_data(&future, c.now), c.future);
        EXPECT_EQ(expects_data(nullptr, c.now), c.none);
        // "Now" from an injected wall clock answers the same.
        EXPECT_EQ(expects_data(&future, {}, test::fixed_clock(c.now)), c.future);
    }
}

// Frames are recorded, and silence counted, whenever the trading day is open: overnight too.
TEST(RecordsFrames, WheneverTheTradingDayIsOpen) {
    const InstrumentConfig index = index_instrument();
    struct Case {
        const char* what;
        UtcTime now;
        bool records;
    };
    const Case cases[] = {
        {"Tue 10:00 NY, regular session", utc(2026, 1, 13, 15, 0), true},
        {"Tue 03:00 NY, overnight", utc(2026, 1, 13, 8, 0), true},
        {"Tue 16:30 NY, after the options close", utc(2026, 1, 13, 21, 30), false},
        {"Sat 12:00 NY, weekend", utc(2026, 1, 17, 17, 0), false},
        {"Mon 10:00 NY, a US holiday", utc(2026, 1, 19, 15, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(records_frames(&index, {}, test::fixed_clock(c.now)), c.records);
        EXPECT_EQ(records_frames(&index, c.now), c.records);
    }
}

}  // namespace
}  // namespace pelko
