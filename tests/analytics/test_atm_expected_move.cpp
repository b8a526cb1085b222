/*
 * Checks the chain behind the at-the-money expected move: a strike-weighted IV and the seconds
 * left to the session close give a move, and a straddle equivalent and a theta are derived from a
 * move. Input that cannot be used yields an empty optional, which the next function accepts and
 * passes on as empty. The session tests use fixed moments or an injected clock, so their results
 * do not depend on when they run. The last test covers a clock whose time zone cannot be resolved.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/atm_expected_move.h"
#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using test::utc;

// The IV at position i belongs to the strike at position i as passed, so an unsorted case must
// list its IVs in the same order as its strikes.
StrikeTable ivs(std::vector<double> strikes, std::vector<double> call_iv, std::vector<double> put_iv) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("call_iv", std::move(call_iv));
    t.set_column("put_iv", std::move(put_iv));
    return t;
}

TEST(AtmExpectedMove, WeightedAtmIv) {
    // The expected values weight the strike nearest to spot by 0.5 and each neighbour by 0.25,
    // then divide by the weight actually present. At spot 6890 the nearest strike, 6900, has no
    // lower neighbour, so (0.5 * 0.20 + 0.25 * 0.22) / 0.75 gives about 0.2067.
    struct Case { std::vector<double> strikes, call, put; double spot, expected; };
    const Case cases[] = {
        {{6900, 6905, 6910}, {0.18, 0.20, 0.22}, {0.18, 0.20, 0.22}, 6905, 0.20},
        {{6910, 6900, 6905}, {0.22, 0.18, 0.20}, {NaN, NaN, NaN}, 6905, 0.20},        // unsorted, one-sided
        {{6900, 6905, 6910}, {0.20, 0.22, 0.30}, {0.20, 0.22, 0.30}, 6890, (0.5 * 0.20 + 0.25 * 0.22) / 0.75},
        {{6900, 6910}, {0.20, 0.30}, {0.20, 0.30}, 6905, (0.5 * 0.20 + 0.25 * 0.30) / 0.75},  // midway: lower wins
        {{6905}, {0.25}, {0.0}, 6000, 0.25},                                               // single, one side
        // Unpriced neighbours (0, 0.003, infinity) are passed over: the wings are the next priced strikes.
        {{6890, 6895, 6900, 6905, 6910}, {0.30, 0.0, 0.20, 0.003, 0.10}, {0.30, 0.0, 0.20, Inf, 0.10}, 6900,
         0.5 * 0.20 + 0.25 * 0.30 + 0.25 * 0.10},
    };
    for (const Case& c : cases) {
        const auto iv = weighted_atm_iv(ivs(c.strikes, c.call, c.put), c.spot);
        ASSERT_TRUE(iv.has_value());
        EXPECT_NEAR(*iv, c.expected, 1e-12);
    }
    StrikeTable no_iv = StrikeTable::from_strikes({6900});
    // One row with an IV but no strike column, the reverse of no_iv.
    StrikeTable no_strike(1);
    no_strike.set_column("call_iv", 0.2);
    EXPECT_FALSE(weighted_atm_iv(nullptr, 6900.0).has_value());
    EXPECT_FALSE(weighted_atm_iv(StrikeTable(), 6900.0).has_value());
    EXPECT_FALSE(weighted_atm_iv(no_iv, 6900.0).has_value());
    EXPECT_FALSE(weighted_atm_iv(no_strike, 6900.0).has_value());
    EXPECT_FALSE(weighted_atm_iv(ivs({6900}, {0.2}, {0.2}), 0.0).has_value());
    EXPECT_FALSE(weighted_atm_iv(ivs({6900}, {0.2}, {0.2}), std::nullopt).has_value());
    // An IV of 0.01 is too low to count as priced, just like 0.0, so no strike is left to weight.
    EXPECT_FALSE(weighted_atm_iv(ivs({6900}, {0.0}, {0.01}), 6900.0).has_value());
}

TEST(AtmExpectedMove, MoveStraddleAndTheta) {
    // 6000 * 0.20 * sqrt(1 / 365) = 62.81: the 86400 seconds count as one day of a 365-day year.
    const auto move = expected_move(6000.0, 0.20, 86400.0);
    ASSERT_TRUE(move.has_value());
    EXPECT_NEAR(*move, 62.81, 0.005);
    // 62.81 * sqrt(2 / pi) = 50.12, the mean absolute size of a normal move whose standard
    // deviation is 62.81.
    EXPECT_NEAR(*straddle_equivalent(move), 50.12, 0.005);
    EXPECT_FALSE(expected_move(6000.0, 0.20, 0.0).has_value());
    EXPECT_FALSE(expected_move(6000.0, 0.0, 86400.0).has_value());
    EXPECT_FALSE(expected_move(0.0, 0.2, 86400.0).has_value());
    EXPECT_FALSE(expected_move(6000.0, std::nullopt, 86400.0).has_value());
    EXPECT_FALSE(straddle_equivalent(0.0).has_value());
    EXPECT_FALSE(straddle_equivalent(std::nullopt).has_value());

    // With one day left, -10 / (2 * 1) = -5 is the daily slope of a move that shrinks with the
    // square root of time.
    EXPECT_DOUBLE_EQ(*synthetic_theta(10.0, 86400.0), -5.0);
    // The lower time limit is exclusive: exactly 60 seconds gives no theta, 61 seconds does.
    EXPECT_FALSE(synthetic_theta(10.0, 60.0).has_value());
    EXPECT_TRUE(synthetic_theta(10.0, 61.0).has_value());
    EXPECT_FALSE(synthetic_theta(0.0, 86400.0).has_value());
    EXPECT_FALSE(synthetic_theta(std::nullopt, 86400.0).has_value());
}

TEST(AtmExpectedMove, SessionCloseClock) {
    // 2026-03-02 is a Monday; New York is on EST (UTC-5).
    struct Case { const char* what; Moment ref; std::optional<MarketSession> session; double seconds; };
    const MarketSession evening;  // New York 09:30-16:00, electronic start 18:00, no early closes
    const MarketSession evening_early("America/New_York", "09:30", "16:00", 6.5, "US", "18:00", "13:00");
    // Past the 18:00 evening start the count runs to the next day's close: from 19:00 to 16:00 is
    // 5 + 16 = 21 hours, to an early 13:00 close 18 hours. Between the close and the evening start
    // it stays at 0.
    const Case cases[] = {
        {"15:00 New York", utc(2026, 3, 2, 20, 0), std::nullopt, 3600.0},
        {"at the close", utc(2026, 3, 2, 21, 0), std::nullopt, 0.0},
        {"17:00 New York, no evening start", utc(2026, 3, 2, 22, 0), std::nullopt, 0.0},
        {"19:00 New York, evening start 18:00", utc(2026, 3, 3, 0, 0), evening, 21 * 3600.0},
        {"17:59 New York, before the evening start", utc(2026, 3, 2, 22, 59), evening, 0.0},
        // Thanksgiving evening: the next date (27 Nov) closes early at 13:00.
        {"19:00 before an early close", utc(2026, 11, 27, 0, 0), evening_early, 18 * 3600.0},
        {"no early close rule", utc(2026, 11, 27, 0, 0), evening, 21 * 3600.0},
        // The early close of the plain US session itself (24 Dec 2026, 13:00).
        {"US early close", utc(2026, 12, 24, 17, 0), std::nullopt, 3600.0},
        {"a wall time is New York time", Moment::wall(2026, 3, 2, 15, 0), std::nullopt, 3600.0},
        {"Saturday counts to its own close", utc(2026, 3, 7, 15, 0), std::nullopt, 6 * 3600.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(seconds_to_session_close(MarketClock(c.session), c.ref), c.seconds) << c.what;
    }
    // The close epoch speaks of the same close; "now" comes from the injected clock.
    const MarketClock clock(std::nullopt, [] { return utc(2026, 3, 2, 20, 0); });
    EXPECT_DOUBLE_EQ(*session_close_epoch(clock), utc(2026, 3, 2, 21, 0).seconds());
    EXPECT_DOUBLE_EQ(seconds_to_session_close(clock), 3600.0);
    EXPECT_FALSE(expected_move(6000.0, 0.2, seconds_to_session_close(MarketClock(), utc(2026, 3, 2, 22, 0))).has_value());
}

TEST(AtmExpectedMove, ClockFailureIsLoggedAndTold) {
    test::LogCapture logs;
    const MarketClock bad(MarketSession("Not/A_Zone"));
    EXPECT_EQ(seconds_to_session_close(bad, utc(2026, 3, 2, 20, 0)), 0.0);
    EXPECT_TRUE(logs.contains("[ATM_EM] session close resolution failed: ", "DEBUG")) << logs.dump();
    // The plain call returns 0.0 both for a failed clock and after the close. The checked call
    // tells them apart: empty on failure, 0.0 once the session has closed.
    EXPECT_FALSE(seconds_to_session_close_checked(bad, utc(2026, 3, 2, 20, 0)).has_value());
    EXPECT_FALSE(session_close_epoch(bad, utc(2026, 3, 2, 20, 0)).has_value());
    EXPECT_TRUE(logs.contains("[ATM_EM] session close epoch failed: ", "DEBUG")) << logs.dump();
    EXPECT_EQ(*seconds_to_session_close_checked(MarketClock(), utc(2026, 3, 2, 22, 0)), 0.0);  // after the close: a reading
}

}  // namespace
}  // namespace pelko
