/*
 * Checks the steps that lead to a breakeven band around an anchor price. A GEX-weighted volatility
 * comes from the strike table, the anchor from daily bars or spot prints, and the time left from
 * the market clock; together they give a half width or a cone of points. A missing or unusable
 * input must give no value, because a half width of 0.0 is a real answer that belongs to the exact
 * close. The session times are fixed UTC instants in early March 2026, when New York is five hours
 * behind.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/atm_expected_move.h"
#include "analytics/gtbr.h"
#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using test::utc;

date::year_month_day ymd(int y, unsigned m, unsigned d) {
    return date::year_month_day{date::year{y}, date::month{m}, date::day{d}};
}

// Builds a table whose strikes are all 0.0, since the expected volatilities follow from the
// weights and IVs alone. The row count is read from gex before gex is moved into its column, so
// that order must stay.
StrikeTable book(std::vector<double> gex, std::vector<double> call_iv, std::vector<double> put_iv) {
    StrikeTable t = StrikeTable::from_strikes(std::vector<double>(gex.size(), 0.0));
    t.set_column("net_gex", std::move(gex));
    t.set_column("call_iv", std::move(call_iv));
    t.set_column("put_iv", std::move(put_iv));
    return t;
}

// 2026-03-02, a Monday: the cash open is 14:30 UTC.
const double OPEN = utc(2026, 3, 2, 14, 30).seconds();
// Noon in New York: 2.5 hours after the open and 4 hours before the close.
const UtcTime MIDDAY = utc(2026, 3, 2, 17, 0);

TEST(Gtbr, BookImpliedVol) {
    // The weighted mean is taken over variances, not volatilities: (1 x 0.04 + 3 x 0.16) / 4 =
    // 0.13, then the root, about 0.3606. A plain weighted mean of the IVs would give 0.35.
    EXPECT_NEAR(*book_implied_vol(book({1, 3}, {0.20, 0.40}, {0.20, 0.40})), std::sqrt(0.13), 1e-12);
    // Negative GEX weighs by its size; zero and NaN GEX and unpriced strikes drop out; one side counts.
    EXPECT_NEAR(*book_implied_vol(book({-1, 0, NaN, 5, 3}, {0.20, 0.9, 0.9, 0.0, 0.40}, {NaN, 0.9, 0.9, 0.01, 0.0})),
                std::sqrt(0.13), 1e-12);
    EXPECT_FALSE(book_implied_vol(nullptr).has_value());
    EXPECT_FALSE(book_implied_vol(StrikeTable()).has_value());
    StrikeTable no_weight = book({1}, {0.2}, {0.2});
    no_weight.remove_column("net_gex");
    EXPECT_FALSE(book_implied_vol(no_weight).has_value());
    // With no IV column there is no result; no default volatility steps in, unlike in
    // per_strike_iv.
    StrikeTable no_iv = StrikeTable::from_strikes({1});
    no_iv.set_column("net_gex", 1.0);
    EXPECT_FALSE(book_implied_vol(no_iv).has_value());
    // The priced strike has weight 0 and the weighted one has no price, so the total weight is 0
    // and there is nothing to divide by.
    EXPECT_FALSE(book_implied_vol(book({0, 2}, {0.2, 0.0}, {0.2, 0.0})).has_value());
    // Another weight column by name.
    StrikeTable alt = book({0}, {0.3}, {0.3});
    // The net_gex column holds 0 and would give no value, so 0.3 can only come from the named
    // column.
    alt.set_column("gex_vol", 7.0);
    EXPECT_NEAR(*book_implied_vol(alt, "gex_vol"), 0.3, 1e-12);
}

// The last bar in list order that parses and is not in the future decides. If it is today's, its
// open is the anchor, and an open of 0 means none; if it is older, the spot path is used, even
// when a bar for today stands earlier in the list.
TEST(Gtbr, AnchorFromDailyBars) {
    // 6010.0 differs from the open of every bar below, so the result shows which source was used.
    const std::vector<SpotPrint> print_at_open = {{OPEN + 1.0, 6010.0}};
    struct Case { const char* what; std::vector<AnchorBar> bars; std::optional<double> expected; };
    const Case cases[] = {
        {"today's bar", {{ymd(2026, 2, 27), 5990.0}, {ymd(2026, 3, 2), 6001.5}}, 6001.5},
        {"today's open of 0 decides: no anchor", {{ymd(2026, 3, 2), 0.0}}, std::nullopt},
        {"tomorrow's bar is skipped", {{ymd(2026, 3, 2), 6001.5}, {ymd(2026, 3, 3), 7000.0}}, 6001.5},
        {"yesterday's bar: the path decides", {{ymd(2026, 3, 2), 6001.5}, {ymd(2026, 2, 27), 5990.0}}, 6010.0},
        {"text date and text open", {{std::string("2026-03-02"), std::string("6002.25")}}, 6002.25},
        {"a date-time's date", {{utc(2026, 3, 2, 0, 0), 6003.0}}, 6003.0},
        {"unparseable bars are skipped", {{ymd(2026, 3, 2), 6004.0}, {std::string("03/02/2026"), 1.0},
                                          {ymd(2026, 3, 2), std::string("n/a")}}, 6004.0},
        {"no bars", {}, 6010.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_anchor(print_at_open, c.bars, MarketClock(), MIDDAY), c.expected) << c.what;
    }
}

// With no bars the path decides alone. The anchor is the first usable print after the open, at
// most 300 s late with the limit included; prints before the open and zero or NaN prices are
// passed over.
TEST(Gtbr, AnchorFromTheSpotPath) {
    struct Case { const char* what; std::vector<SpotPrint> path; std::optional<double> expected; };
    const Case cases[] = {
        {"exactly 300 s after the open", {{OPEN - 5.0, 5000.0}, {OPEN + 300.0, 6005.0}}, 6005.0},
        {"first print after the open at 300.5 s", {{OPEN + 300.5, 6005.0}, {OPEN + 301.0, 6006.0}}, std::nullopt},
        {"a zero price is skipped", {{OPEN + 10.0, 0.0}, {OPEN + 20.0, 6007.0}}, 6007.0},
        {"a missing price is skipped", {{OPEN + 10.0, NaN}, {OPEN + 20.0, 6008.0}}, 6008.0},
        {"only prints before the open", {{OPEN - 60.0, 6000.0}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_anchor(c.path, {}, MarketClock(), MIDDAY), c.expected) << c.what;
    }
}

TEST(Gtbr, EveningSessionAnchorsOnTheNextOpen) {
    const MarketClock evening(MarketSession{});  // 09:30-16:00 New York, electronic start 18:00
    // 19:00 on 2 March in New York, past the 18:00 electronic start, so the evening clock already
    // counts this as the 3 March session.
    const UtcTime seven_pm = utc(2026, 3, 3, 0, 0);
    const double next_open = utc(2026, 3, 3, 14, 30).seconds();
    EXPECT_DOUBLE_EQ(*session_open_epoch(evening, seven_pm), next_open);
    EXPECT_DOUBLE_EQ(*session_open_epoch(MarketClock(), seven_pm), OPEN);  // the US session has no evening start
    const std::vector<AnchorBar> bars = {{ymd(2026, 3, 2), 6001.0}};
    // The 2 March bar now belongs to the previous session and the path is empty, so nothing can
    // serve as anchor.
    EXPECT_FALSE(resolve_anchor({}, bars, evening, seven_pm).has_value());
    const std::vector<AnchorBar> next = {{ymd(2026, 3, 2), 6001.0}, {ymd(2026, 3, 3), 6020.0}};
    EXPECT_EQ(resolve_anchor({}, next, evening, seven_pm), 6020.0);
}

TEST(Gtbr, ClockFailureGivesNoAnchorAndNoBand) {
    test::LogCapture logs;
    const MarketClock bad(MarketSession("Not/A_Zone"));
    EXPECT_FALSE(session_open_epoch(bad, MIDDAY).has_value());
    EXPECT_TRUE(logs.contains("[GTBR] session open epoch failed: ", "DEBUG")) << logs.dump();
    // With a working clock this bar would give 6001.0 at midday; without a session date it cannot
    // be matched to today.
    EXPECT_FALSE(resolve_anchor({}, std::vector<AnchorBar>{{ymd(2026, 3, 2), 6001.0}}, bad, MIDDAY).has_value());
    EXPECT_TRUE(logs.contains("[GTBR] anchor clock failed: ", "DEBUG")) << logs.dump();
    // A clock that cannot tell the time left gives no band, not a band closed on the anchor.
    EXPECT_FALSE(breakeven_half_width(6000.0, 0.15, seconds_to_session_close_checked(bad, MIDDAY)).has_value());
    EXPECT_FALSE(breakeven_half_width_at(6000.0, 0.15, bad, MIDDAY).has_value());
    // A sound clock: one hour before the close, and a zero-width band exactly at the close.
    EXPECT_NEAR(*breakeven_half_width_at(6000.0, 0.15, MarketClock(), utc(2026, 3, 2, 20, 0)), 9.62, 0.005);
    // Exactly at the close the optional holds 0.0, which is not the same as being empty.
    EXPECT_EQ(breakeven_half_width_at(6000.0, 0.15, MarketClock(), utc(2026, 3, 2, 21, 0)), 0.0);
}

TEST(Gtbr, NoBandAfterTheClose) {
    // 16:00 New York is the close; the same trading day goes on until the evening.
    struct Case {
        const char* what;
        UtcTime at;
    };
    const Case cases[] = {
        {"one second after the close", utc(2026, 3, 2, 21, 0) + 1.0},
        {"half an hour after", utc(2026, 3, 2, 21, 30)},
        {"the evening", utc(2026, 3, 2, 23, 45)},
    };
    for (const Case& c : cases) {
        // A time left clamped to 0 would yield a zero-width band here, so the clock form has to
        // tell "past the close" from "at the close".
        EXPECT_FALSE(breakeven_half_width_at(6000.0, 0.15, MarketClock(), c.at).has_value()) << c.what;
    }
    // The clamped count still reads 0 there, for the callers that want "nothing left".
    EXPECT_EQ(seconds_to_session_close_checked(MarketClock(), utc(2026, 3, 2, 21, 30)), 0.0);
    // 21:30 is 30 minutes past the 21:00 UTC close, hence -1800 s.
    EXPECT_EQ(signed_seconds_to_session_close(MarketClock(), utc(2026, 3, 2, 21, 30)), -1800.0);
}

TEST(Gtbr, HalfWidth) {
    // Matches 6000 x 0.15 x sqrt(3600 / 31,536,000), about 9.616: time is counted against a
    // calendar year of 365 days, not trading hours.
    EXPECT_NEAR(*breakeven_half_width(6000.0, 0.15, 3600.0), 9.62, 0.005);
    EXPECT_EQ(breakeven_half_width(6000.0, 0.15, 0.0), 0.0);
    // Volatility is still required when no time is left; the zero time must not turn a missing or
    // zero volatility into a width of 0.0.
    EXPECT_FALSE(breakeven_half_width(6000.0, std::nullopt, 0.0).has_value());
    EXPECT_FALSE(breakeven_half_width(6000.0, 0.0, 0.0).has_value());
    EXPECT_FALSE(breakeven_half_width(6000.0, 0.15, -1.0).has_value());
    EXPECT_FALSE(breakeven_half_width(6000.0, 0.15, std::nullopt).has_value());
    EXPECT_FALSE(breakeven_half_width(0.0, 0.15, 3600.0).has_value());
    EXPECT_FALSE(breakeven_half_width(std::nullopt, 0.15, 3600.0).has_value());
}

TEST(Gtbr, ForwardCone) {
    const double close = utc(2026, 3, 2, 21, 0).seconds();
    // Steps of 60 s from 150 s before the close give points at 150, 90 and 30 s left, and the
    // close itself is added as the fourth. Each point holds time, upper edge and lower edge.
    const std::vector<ConePoint> cone = forward_cone(6000.0, 0.15, close - 150.0, close);
    ASSERT_EQ(cone.size(), 4u);
    EXPECT_EQ(std::get<0>(cone[0]), close - 150.0);
    EXPECT_EQ(std::get<0>(cone[1]), close - 90.0);
    EXPECT_EQ(std::get<0>(cone[2]), close - 30.0);
    EXPECT_EQ(cone[3], (ConePoint{close, 6000.0, 6000.0}));
    EXPECT_NEAR(std::get<1>(cone[0]) - 6000.0, *breakeven_half_width(6000.0, 0.15, 150.0), 1e-12);
    EXPECT_NEAR(6000.0 - std::get<2>(cone[0]), *breakeven_half_width(6000.0, 0.15, 150.0), 1e-12);
    // The widths shrink towards the close.
    EXPECT_GT(std::get<1>(cone[0]), std::get<1>(cone[1]));
    EXPECT_GT(std::get<1>(cone[1]), std::get<1>(cone[2]));

    // 23,400 s make 390 steps and so 391 points: when the close falls on the grid it appears once,
    // not twice.
    EXPECT_EQ(forward_cone(6000.0, 0.15, OPEN, close).size(), 391u);  // 09:30 to 16:00 at 60 s
    // A start at or after the close gives an empty cone, not a lone closing point.
    EXPECT_TRUE(forward_cone(6000.0, 0.15, close, close).empty());
    EXPECT_TRUE(forward_cone(std::nullopt, 0.15, close - 150.0, close).empty());
    EXPECT_TRUE(forward_cone(6000.0, 0.0, close - 150.0, close).empty());
    EXPECT_TRUE(forward_cone(6000.0, 0.15, close - 150.0, std::nullopt).empty());
    EXPECT_TRUE(forward_cone(6000.0, 0.15, close + 10.0, close).empty());
}

}  // namespace
}  // namespace pelko
