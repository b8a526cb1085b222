// The refresh loop's timing and gates: timer intervals, the streaming gate, the display throttle,
// the shared wait-warning cooldown, the chain gates, and how a failed tick is classified.
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/live_refresh_cadence.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "support/clocks.h"

namespace pelko {
namespace {

// Stands for a missing bid in the chain tables and for an unusable rate in the seconds conversion.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(LiveRefreshCadence, TimerRunsAtTheShorterOfDisplayAndRecordingInterval) {
    struct Case {
        // `series_ms` is the recording interval. `timer_ms` is the smaller of the two intervals,
        // except when streaming, where it is fixed at 50 and the display interval is 0.
        int refresh_ms, series_ms, timer_ms;
        double display_s;
        bool streaming;
    };
    const Case cases[] = {
        {0, 10000, 50, 0.0, true},
        {1000, 10000, 1000, 1.0, false},
        {30000, 10000, 10000, 30.0, false},
        {5000, 5000, 5000, 5.0, false},
        {-7, 10000, 50, 0.0, true},  // nonsense rates stream rather than arm a negative timer
    };
    for (const Case& c : cases) {
        LiveRefreshCadence cadence;
        EXPECT_EQ(cadence.start(c.refresh_ms, c.series_ms), c.timer_ms) << c.refresh_ms;
        EXPECT_EQ(cadence.display_interval_sec(), c.display_s) << c.refresh_ms;
        EXPECT_EQ(cadence.is_streaming(), c.streaming) << c.refresh_ms;
    }
    EXPECT_EQ(LiveRefreshCadence::interval_ms_from_seconds(5), 5000);
    // 1.5 ms becomes 1, so the conversion cuts off the fraction; rounding would give 2.
    EXPECT_EQ(LiveRefreshCadence::interval_ms_from_seconds(0.0015), 1);
    EXPECT_EQ(LiveRefreshCadence::interval_ms_from_seconds(0), 0);
    EXPECT_EQ(LiveRefreshCadence::interval_ms_from_seconds(-1), 0);
    // NaN needs its own guard, since converting it to an integer is undefined in C++. Like zero
    // and negative rates it ends as 0, which `start` takes as streaming.
    EXPECT_EQ(LiveRefreshCadence::interval_ms_from_seconds(NaN), 0);
}

TEST(LiveRefreshCadence, StreamingDispatchesAtMostTwiceASecond) {
    test::ManualMonotonic mono;
    LiveRefreshCadence cadence(mono.fn());
    cadence.start(0, 10000);
    int dispatched = 0;
    for (int tick = 0; tick < 40; ++tick) {  // 2 s of 50 ms ticks
        if (cadence.pass_streaming_gate()) ++dispatched;
        mono.advance(0.05);
    }
    EXPECT_EQ(dispatched, 4);
    // Restarting the same object with a positive rate switches the gate off: two calls at the same
    // clock time both pass.
    cadence.start(1000, 10000);
    EXPECT_TRUE(cadence.pass_streaming_gate()) << "no gate outside streaming";
    EXPECT_TRUE(cadence.pass_streaming_gate());
}

TEST(LiveRefreshCadence, DisplayThrottleShowsAFrameOnce90PercentOfTheIntervalPassed) {
    test::ManualMonotonic mono;
    LiveRefreshCadence cadence(mono.fn());
    // 30 s display, frames every 10 s: every third frame is shown, the first at once.
    cadence.start(30000, 10000);
    std::vector<bool> shown;
    for (int frame = 0; frame < 7; ++frame) {
        // `display_due` is not a plain query. When it answers true it notes the time as the last
        // frame shown, so it may be asked only once for each frame.
        shown.push_back(cadence.display_due());
        mono.advance(10.0);
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true, false, false, true}));

    // Timer jitter never skips a due repaint: 27 s after the last one is enough at 30 s.
    LiveRefreshCadence jitter(mono.fn());
    // The shared clock has already moved on by 70 s, but this cadence has shown nothing yet, so
    // its first frame is due whatever the clock reads.
    jitter.start(30000, 10000);
    ASSERT_TRUE(jitter.display_due());
    mono.advance(26.999);
    // A refusal leaves the time of the last shown frame alone; otherwise the missing millisecond
    // below would not be enough to reach 27 s.
    EXPECT_FALSE(jitter.display_due());
    mono.advance(0.001);
    EXPECT_TRUE(jitter.display_due());

    // Streaming shows every frame.
    jitter.start(0, 10000);
    EXPECT_TRUE(jitter.display_due());
    EXPECT_TRUE(jitter.display_due());
}

TEST(LiveRefreshCadence, DisplayTimeSurvivesARestart) {
    test::ManualMonotonic mono;
    LiveRefreshCadence cadence(mono.fn());
    cadence.start(60000, 10000);
    ASSERT_TRUE(cadence.display_due());
    mono.advance(20.0);
    // The restart must not clear the time of the last shown frame, or each reconnect would let an
    // extra repaint through. At 20 s the frame is held back, and at 54 s, 0.9 of 60 s, it is due.
    cadence.start(60000, 10000);  // a quick reconnect
    EXPECT_FALSE(cadence.display_due());
    mono.advance(34.0);  // 54 s since the last frame shown
    EXPECT_TRUE(cadence.display_due());
}

TEST(LiveRefreshCadence, WaitWarningsShareOneThirtySecondCooldown) {
    test::ManualMonotonic mono(5.0);  // the first warning fires at once whatever the clock's origin
    LiveRefreshCadence cadence(mono.fn());
    EXPECT_TRUE(cadence.wait_warning_due());
    mono.advance(29.9);
    // Asking too early does not extend the cooldown: after this refusal at 29.9 s the warning
    // still passes at 30 s. A call that passes starts the next 30 s, so the one right after it is
    // refused.
    EXPECT_FALSE(cadence.wait_warning_due());
    mono.advance(0.1);
    EXPECT_TRUE(cadence.wait_warning_due());
    EXPECT_FALSE(cadence.wait_warning_due());
}

// Builds `rows` strikes 5 points apart from 5000 up, so 19 rows end at 5090. A bid column exists
// only when it is passed in, which keeps a missing column apart from a column full of NaN.
StrikeTable chain(std::size_t rows, std::optional<std::vector<double>> call_bid = std::nullopt,
                  std::optional<std::vector<double>> put_bid = std::nullopt) {
    std::vector<double> k(rows);
    for (std::size_t i = 0; i < rows; ++i) k[i] = 5000.0 + 5.0 * static_cast<double>(i);
    StrikeTable t = StrikeTable::from_strikes(k);
    if (call_bid) t.set_column("call_bid", *call_bid);
    if (put_bid) t.set_column("put_bid", *put_bid);
    return t;
}

// `present` bids of 0 (present), the rest NaN, over 20 rows.
std::vector<double> bids(int present) {
    // The length is fixed at 20, so these columns fit only `chain(20)`, and `present` must stay
    // within 0 to 20 or the loop writes past the end.
    std::vector<double> b(20, NaN);
    for (int i = 0; i < present; ++i) b[static_cast<std::size_t>(i)] = 0.0;
    return b;
}

TEST(LiveRefreshCadence, ChainGatesNameWhatTheTickIsWaitingFor) {
    const std::string no_data = "No options data received \u2014 waiting for market data";
    struct Case {
        const char* name;
        std::optional<double> spot;
        std::optional<StrikeTable> table;
        std::optional<std::string> message;
    };
    // The gates apply in order: spot and table, then at least 20 strikes, then at least 10 bids on
    // each side. The bid gate needs both columns, so a lone call column with no bid at all still
    // passes. With 9 calls and 12 puts the tick waits, as a surplus on one side does not make up
    // for the other.
    const Case cases[] = {
        {"no spot", std::nullopt, chain(25), no_data},
        {"no table", 5000.0, std::nullopt, no_data},
        {"no rows", 5000.0, StrikeTable(), no_data},
        {"19 strikes", 5000.0, chain(19), "Insufficient strikes (19/20) \u2014 waiting for options chain"},
        {"20 strikes, no bid columns", 5000.0, chain(20), std::nullopt},
        {"only call bids", 5000.0, chain(20, bids(0)), std::nullopt},
        {"10 and 10 bids", 5000.0, chain(20, bids(10), bids(10)), std::nullopt},
        {"9 call bids", 5000.0, chain(20, bids(9), bids(12)), "Waiting for price data (calls=9, puts=12)"},
        {"9 put bids", 5000.0, chain(20, bids(15), bids(9)), "Waiting for price data (calls=15, puts=9)"},
    };
    for (const Case& c : cases) {
        // A missing table is handed over as a null pointer and gives the same message as an empty
        // one.
        EXPECT_EQ(LiveRefreshCadence::chain_wait_message(c.spot, c.table ? &*c.table : nullptr), c.message) << c.name;
    }
}

TEST(LiveRefreshCadence, LostConnectionsAreToldApartFromRealFailures) {
    // The exception type decides before the text: the same words in a plain `runtime_error` below
    // count as an ordinary failure.
    EXPECT_EQ(classify_refresh_failure(tws::TwsConnectionError("Not connected")), RefreshFailure::ConnectionLost);
    EXPECT_EQ(classify_refresh_failure(std::system_error(std::make_error_code(std::errc::connection_reset))),
              RefreshFailure::ConnectionLost);
    EXPECT_EQ(classify_refresh_failure(std::system_error(std::make_error_code(std::errc::broken_pipe))),
              RefreshFailure::ConnectionLost);
    EXPECT_EQ(classify_refresh_failure(std::runtime_error("Peer DISCONNECTED us")), RefreshFailure::ConnectionInterrupted);
    // Text is matched without regard to case, and on more than the word "connect": a dropped
    // connection counts as interrupted, "not connected" does not.
    EXPECT_EQ(classify_refresh_failure(std::runtime_error("Connection dropped")), RefreshFailure::ConnectionInterrupted);
    EXPECT_EQ(classify_refresh_failure(std::runtime_error("not connected")), RefreshFailure::Other);
    EXPECT_EQ(classify_refresh_failure(std::domain_error("division by zero")), RefreshFailure::Other);
    // Being a `system_error` is not enough; the code itself must stand for a lost connection, as
    // reset and broken pipe do.
    EXPECT_EQ(classify_refresh_failure(std::system_error(std::make_error_code(std::errc::permission_denied))),
              RefreshFailure::Other);
}

}  // namespace
}  // namespace pelko
