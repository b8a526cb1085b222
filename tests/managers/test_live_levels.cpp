/*
 * Drives a LiveLevels object frame by frame and checks the three sets of levels it produces. The
 * expected move comes from an injected reader or from a manager rebuilt out of the previous
 * closes, and a single notice marks each spell without a usable move. The breakeven band keeps its
 * anchor, volatility and last commit inside LiveLevels between frames, so those tests send frames
 * in time order through one rig and judge the Metrics of each frame. The displayed flip keeps no
 * state and is checked as a table of inputs and results.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "managers/live_levels.h"
#include "managers/series_log.h"
#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::utc;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The move is centred on 6000, so 31.5 gives 6031.5 and 5968.5. Only presence is tested here: a
// move of 0.0 or -3.0 still comes with both levels and the method "theoretical_vix", so LiveLevels
// has to reject it by its value.
ExpectedMoveLevels levels_with_move(std::optional<double> move) {
    ExpectedMoveLevels l;
    l.expected_move = move;
    if (move) {
        l.upper_level = 6000.0 + *move;
        l.lower_level = 6000.0 - *move;
    }
    l.method = move ? "theoretical_vix" : "unavailable";
    return l;
}

// ---------------------------------------------------------------- expected move

TEST(LiveLevelsExpectedMove, NoticeOncePerSpell) {
    // Each row: the moves the reader hands out frame by frame, and how often the user is told.
    struct Case {
        const char* what;
        std::vector<std::optional<double>> moves;
        int notices;
    };
    // A spell ends at the first valid move. In {0.0, 0.0, 31.5, 0.0} the first frame tells the
    // user, the second stays silent, 31.5 ends the spell and the last frame tells again, which
    // makes 2.
    const Case cases[] = {
        {"ten frames without a move", std::vector<std::optional<double>>(10, std::nullopt), 1},
        {"a valid move in between starts a new spell", {std::nullopt, std::nullopt, 31.5, std::nullopt, std::nullopt}, 2},
        {"a move of 0.0 is no move", {0.0, 0.0, 31.5, 0.0}, 2},
        {"negative and NaN moves are no move", {-3.0, NaN, 31.5, NaN}, 2},
        {"always available", {31.5, 31.5, 31.5}, 0},
    };
    for (const Case& c : cases) {
        LiveLevels levels;
        int told = 0;
        levels.on_expected_move_unavailable = [&] { ++told; };
        std::size_t frame = 0;
        // The reader captures `frame` by reference, so it follows the loop below without being set
        // again. `frame` must therefore be declared before the reader and outlive its last call.
        levels.set_expected_move_reader([&] { return levels_with_move(c.moves[frame]); });
        for (; frame < c.moves.size(); ++frame) {
            const ExpectedMoveTriple t = levels.get_expected_move();
            const std::optional<double> m = c.moves[frame];
            // NaN compares false with 0.0, so it takes the same branch as a missing or negative
            // move.
            if (m && *m > 0.0) {
                EXPECT_EQ(t, (ExpectedMoveTriple{*m, 6000.0 + *m, 6000.0 - *m})) << c.what;
            } else {
                // Unknown stays unknown: never a 0.0 move or a band of width 0.
                EXPECT_EQ(t, ExpectedMoveTriple{}) << c.what << " frame " << frame;
            }
        }
        EXPECT_EQ(told, c.notices) << c.what;
    }
}

TEST(LiveLevelsExpectedMove, NoManagerYetTellsOnceAndWritesNulls) {
    LiveLevels levels;
    int told = 0;
    levels.on_expected_move_unavailable = [&] { ++told; };
    Metrics m;
    // Neither a reader nor a manager has been set at this point. The triple is still written on
    // each pass, so the nulls land in the metrics on silent frames too.
    for (int i = 0; i < 3; ++i) levels.get_expected_move().write_into(m);
    EXPECT_EQ(told, 1);
    // The keys are present as null, never 0.0.
    EXPECT_TRUE(m.expected_move.is_null());
    EXPECT_TRUE(m.expected_move_upper.is_null());
    EXPECT_TRUE(m.expected_move_lower.is_null());
}

TEST(LiveLevelsExpectedMove, FailuresAreLoggedAndTheUserIsToldOnce) {
    test::LogCapture logs;
    {
        LiveLevels levels;
        int told = 0;
        levels.on_expected_move_unavailable = [&] { ++told; };
        // The return type has to be spelled out: a lambda that only throws would be deduced as
        // returning void and would not fit the reader.
        levels.set_expected_move_reader([]() -> ExpectedMoveLevels { throw std::runtime_error("levels broke"); });
        EXPECT_EQ(levels.get_expected_move(), ExpectedMoveTriple{});
        EXPECT_EQ(levels.get_expected_move(), ExpectedMoveTriple{});
        EXPECT_EQ(told, 1);
        // The log gets a line for each failing frame, while the notice above stays at one for the
        // whole spell.
        EXPECT_EQ(logs.count("[DATA] Expected move calculation error: levels broke"), 2);
        EXPECT_TRUE(logs.contains("[DATA] Expected move calculation error: levels broke", "ERROR"));
    }
    logs.clear();
    {
        // A handler that throws is logged once and not called on every later frame of the spell.
        LiveLevels levels;
        int calls = 0;
        levels.on_expected_move_unavailable = [&] {
            ++calls;
            throw std::runtime_error("status bar gone");
        };
        // The handler's exception must not reach the caller: each of the five frames still gets
        // the empty triple.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(levels.get_expected_move(), ExpectedMoveTriple{});
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(logs.count("[DATA] Expected move calculation error: status bar gone"), 1) << logs.dump();
        // The spell counts as notified even though the handler threw; otherwise the handler would
        // run again on the next frame.
        EXPECT_TRUE(levels.expected_move_unavailable_notified());
    }
}

TEST(LiveLevelsExpectedMove, ManagerFromThePreviousCloses) {
    test::LogCapture logs;
    const test::ManualClock wall(utc(2026, 3, 2, 15, 0));
    LiveLevels levels(wall.fn());
    int told = 0;
    levels.on_expected_move_unavailable = [&] { ++told; };

    // No previous volatility close: nothing to form a move from, told once.
    levels.rebuild_expected_move_manager(std::shared_ptr<ExpectedMoveSource>{}, 6000.0, std::nullopt);
    EXPECT_TRUE(logs.contains("[EM] Initialization failed (will retry)", "WARNING"));
    EXPECT_EQ(levels.get_expected_move(), ExpectedMoveTriple{});
    EXPECT_EQ(told, 1);

    // The next day's references bring a new manager: P x (V / 100) / sqrt(252).
    levels.rebuild_expected_move_manager(std::shared_ptr<ExpectedMoveSource>{}, 6000.0, 20.0);
    // Asserted rather than expected, because the numbers below mean nothing without a manager.
    ASSERT_NE(levels.expected_move_manager(), nullptr);
    EXPECT_TRUE(logs.contains("[EM] Ready (source: theoretical_vix)", "INFO"));
    // 6000 x 0.20 = 1200, divided by sqrt(252), about 15.87, gives a move of roughly 75.59 and
    // levels near 6075.59 and 5924.41.
    const double move = 6000.0 * 0.20 / std::sqrt(252.0);
    const ExpectedMoveTriple t = levels.get_expected_move();
    ASSERT_TRUE(t.expected_move);
    EXPECT_NEAR(*t.expected_move, move, 1e-9);
    EXPECT_NEAR(*t.upper, 6000.0 + move, 1e-9);
    EXPECT_NEAR(*t.lower, 6000.0 - move, 1e-9);
    // A usable move clears the notified flag, so a later spell would be told again.
    EXPECT_FALSE(levels.expected_move_unavailable_notified());
}

// ---------------------------------------------------------------- breakeven range

// 2026-03-02, a Monday, New York on standard time: open 14:30 UTC, close 21:00 UTC, the evening
// session of the next trading day from 23:00 UTC.
const double OPEN = utc(2026, 3, 2, 14, 30).seconds();
const double CLOSE = utc(2026, 3, 2, 21, 0).seconds();

date::year_month_day ymd(int y, unsigned m, unsigned d) {
    return date::year_month_day{date::year{y}, date::month{m}, date::day{d}};
}

// The volatility is the same on both sides and at each strike, so the book's volatility comes out
// as `iv` however the rows are weighted. An `iv` of 0.0 gives the unpriced chain.
StrikeTable book(double iv) {
    StrikeTable t = StrikeTable::from_strikes({5990.0, 6000.0, 6010.0});
    t.set_column("net_gex", std::vector<double>{1.0e9, 2.0e9, 1.0e9});
    t.set_column("call_iv", iv);
    t.set_column("put_iv", iv);
    return t;
}

// The time left is counted in calendar years of 365 days. At the open 23400 s remain, so an anchor
// of 6000 with sigma 0.20 gives 1200 x sqrt(23400 / 86400 / 365), about 32.7 points. The clamp at
// 0 keeps the root defined after the close.
double half_width(double anchor, double sigma, double at_epoch) {
    return anchor * sigma * std::sqrt(std::max(0.0, CLOSE - at_epoch) / 86400.0 / 365.0);
}

// The live session's references as the coordinator hands them in, and one frame at a time.
struct GtbrRig {
    // This clock stands still at 12:00 UTC, before the open, so the band can follow the session
    // only through the epoch passed with each frame.
    MarketClock clock{MarketSession{}, test::fixed_clock(utc(2026, 3, 2, 12, 0))};
    std::vector<SpotPrint> path;
    std::vector<AnchorBar> bars;
    CommitCadence cadence{10.0, 1.0};
    LiveLevels levels;

    // Metrics start empty on each call, so a key found absent was not written by this very update.
    // What carries over lives in `levels`; a null `table` stands for an unfit frame.
    Metrics frame(double epoch, double mono, const StrikeTable* table) {
        Metrics m;
        levels.update_gtbr(table, m, UtcTime::from_seconds(epoch), mono, path, GtbrLiveRefs{clock, bars, cadence});
        return m;
    }
};

// No band means the keys are absent, unlike the expected move, which writes nulls.
void expect_no_band(const Metrics& m, const std::string& what) {
    EXPECT_TRUE(m.gtbr_sigma.absent() && m.gtbr_anchor.absent() && m.gtbr_upper.absent() && m.gtbr_lower.absent())
        << what;
}

// A failed ASSERT_TRUE leaves only this helper, so the calling test goes on with its next frame.
void expect_band(const Metrics& m, double anchor, double sigma, double at_epoch, const std::string& what) {
    ASSERT_TRUE(m.gtbr_sigma.has_value() && m.gtbr_anchor.has_value()) << what;
    EXPECT_DOUBLE_EQ(*m.gtbr_anchor, anchor) << what;
    EXPECT_NEAR(*m.gtbr_sigma, sigma, 1e-12) << what;
    const double h = half_width(anchor, sigma, at_epoch);
    EXPECT_NEAR(*m.gtbr_upper, anchor + h, 1e-9) << what;
    EXPECT_NEAR(*m.gtbr_lower, anchor - h, 1e-9) << what;
}

TEST(LiveLevelsGtbr, ConnectBeforeTheOpenWaitsForTheOpenPrint) {
    GtbrRig rig;
    const StrikeTable t = book(0.20);
    // Pre-market prints (the path holds the evening session) never anchor.
    rig.path = {{OPEN - 3600.0, 5990.0}, {OPEN - 60.0, 5995.0}};
    expect_no_band(rig.frame(OPEN - 30.0, 100.0, &t), "before the open");
    EXPECT_NEAR(*rig.levels.gtbr_sigma(), 0.20, 1e-12);  // the volatility is taken already

    rig.path.push_back({OPEN + 4.0, 6010.0});
    expect_band(rig.frame(OPEN + 5.0, 101.0, &t), 6010.0, 0.20, OPEN + 5.0, "the open print arrived");

    // Held: later prints and a daily bar for today never re-centre the band.
    rig.path.push_back({OPEN + 60.0, 6050.0});
    // Today's bar would anchor a band that has no anchor yet, as AnchorSources shows; here it
    // comes too late to replace 6010.
    rig.bars = {{ymd(2026, 3, 2), 6001.0}};
    expect_band(rig.frame(OPEN + 600.0, 102.0, &t), 6010.0, 0.20, OPEN + 600.0, "anchor held");
}

TEST(LiveLevelsGtbr, AnchorSources) {
    const StrikeTable t = book(0.25);
    struct Case {
        const char* what;
        std::vector<SpotPrint> path;
        std::vector<AnchorBar> bars;
        std::optional<double> anchor;
    };
    // The first priced print at or after the open decides, and it must come within 300 s. At 301 s
    // the day stays without an anchor, and the print at 400 s does not help either.
    const Case cases[] = {
        {"today's daily bar anchors even before the open print", {}, {{ymd(2026, 2, 27), 5900.0}, {ymd(2026, 3, 2), 6001.0}}, 6001.0},
        {"yesterday's bar does not", {}, {{ymd(2026, 2, 27), 5900.0}}, std::nullopt},
        {"a print 300 s after the open still anchors", {{OPEN + 300.0, 6020.0}}, {}, 6020.0},
        {"the first print is 301 s late: absent all session", {{OPEN + 301.0, 6020.0}, {OPEN + 400.0, 6030.0}}, {}, std::nullopt},
        {"a print without a price is passed over", {{OPEN + 1.0, NaN}, {OPEN + 2.0, 6015.0}}, {}, 6015.0},
    };
    for (const Case& c : cases) {
        GtbrRig rig;
        rig.path = c.path;
        rig.bars = c.bars;
        // Both frames come after the 300 s window has passed, as on a late connect. The second one
        // shows that the outcome holds, whether a band or none.
        for (double at : {OPEN + 900.0, OPEN + 3600.0}) {
            const Metrics m = rig.frame(at, at, &t);
            if (c.anchor) {
                expect_band(m, *c.anchor, 0.25, at, c.what);
            } else {
                expect_no_band(m, c.what);
            }
        }
    }
}

TEST(LiveLevelsGtbr, AnchorFromASeriesViewOfALongDay) {
    // The coordinator's path is a series log; a long evening session before the open is skipped.
    SeriesLog<SpotPrint> log;
    // The 5000 prints run second by second from 5000 s to 1 s before the open, all at 5990, so an
    // anchor taken from any of them would show.
    for (int i = 0; i < 5000; ++i) log.append({OPEN - 5000.0 + i, 5990.0});
    log.append({OPEN + 2.0, 6004.0});
    const StrikeTable t = book(0.20);
    GtbrRig rig;
    Metrics m;
    rig.levels.update_gtbr(&t, m, UtcTime::from_seconds(OPEN + 10.0), 1.0, *log.view(),
                           GtbrLiveRefs{rig.clock, rig.bars, rig.cadence});
    expect_band(m, 6004.0, 0.20, OPEN + 10.0, "series view");
    // (epoch, price) pairs serve as well.
    const std::vector<std::pair<double, double>> pairs = {{OPEN - 60.0, 5990.0}, {OPEN + 3.0, 6007.0}};
    // A second rig is needed because the first one already holds 6004 as its anchor.
    GtbrRig other;
    Metrics p;
    other.levels.update_gtbr(&t, p, UtcTime::from_seconds(OPEN + 10.0), 1.0, pairs,
                             GtbrLiveRefs{other.clock, other.bars, other.cadence});
    expect_band(p, 6007.0, 0.20, OPEN + 10.0, "pairs");
}

TEST(LiveLevelsGtbr, BookVolatilityAtTheCadenceOnTheMonotonicClock) {
    const StrikeTable iv20 = book(0.20), iv30 = book(0.30), unpriced = book(0.0);
    GtbrRig rig;
    rig.path = {{OPEN + 1.0, 6000.0}};
    // Interval 10 s, frames 1 s apart: a refresh is due 9.5 s after the last one.
    struct Step {
        const char* what;
        double data_epoch;  // the frame's market time
        double mono;        // the frame's monotonic seconds
        const StrikeTable* table;
        double sigma;       // held afterwards
    };
    // Frames at 1030 and 1031 are overdue but bring no usable volatility and must not stamp the
    // clock; that is why 1032, 22.5 s after the commit at 1009.5, refreshes at once. At 1042 ten
    // monotonic seconds have passed although market time fell from 632 s to 42 s after the open.
    const Step steps[] = {
        {"first fit frame", OPEN + 600.0, 1000.0, &iv20, 0.20},
        {"not due: 5 s", OPEN + 605.0, 1005.0, &iv30, 0.20},
        {"due at 9.5 s", OPEN + 609.5, 1009.5, &iv30, 0.30},
        {"an unfit frame never refreshes", OPEN + 630.0, 1030.0, nullptr, 0.30},
        {"an unpriced chain leaves the last volatility", OPEN + 631.0, 1031.0, &unpriced, 0.30},
        {"and the next fit frame refreshes at once", OPEN + 632.0, 1032.0, &iv20, 0.20},
        {"a clock stepped back 10 minutes stops nothing", OPEN + 42.0, 1042.0, &iv30, 0.30},
        {"the frame after it: not due", OPEN + 43.0, 1043.0, &iv20, 0.30},
    };
    for (const Step& s : steps) {
        const Metrics m = rig.frame(s.data_epoch, s.mono, s.table);
        // Every frame, fit or not, carries the band with the current half-width.
        expect_band(m, 6000.0, s.sigma, s.data_epoch, s.what);
    }
    EXPECT_DOUBLE_EQ(*rig.levels.gtbr_last_commit(), 1042.0);
}

TEST(LiveLevelsGtbr, ClosesOnTheAnchorAtTheCloseAndResetsOnANewTradingDay) {
    const StrikeTable t = book(0.20);
    GtbrRig rig;
    rig.path = {{OPEN + 1.0, 6000.0}};
    // The result is not needed: this frame makes `levels` take the anchor and the volatility for
    // the day.
    rig.frame(OPEN + 60.0, 1.0, &t);
    const Metrics m_close = rig.frame(CLOSE, CLOSE, &t);
    ASSERT_TRUE(m_close.gtbr_upper.has_value());
    // Exact equality holds because no time is left at the close, so the half-width is exactly 0.
    EXPECT_EQ(*m_close.gtbr_upper, 6000.0);
    EXPECT_EQ(*m_close.gtbr_lower, 6000.0);
    EXPECT_NEAR(*m_close.gtbr_sigma, 0.20, 1e-12);
    // After the close there is no band at all, while the day's anchor is still held.
    expect_no_band(rig.frame(CLOSE + 1800.0, CLOSE + 1800.0, &t), "after the close");
    EXPECT_EQ(rig.levels.gtbr_anchor(), 6000.0);
    // 23:30 UTC: the evening session of Tuesday's trading day has begun.
    const double evening = utc(2026, 3, 2, 23, 30).seconds();
    expect_no_band(rig.frame(evening, evening, &t), "new trading day");
    EXPECT_FALSE(rig.levels.gtbr_anchor().has_value());
    // The open already points to Tuesday 14:30 UTC although the calendar date is still Monday,
    // both in UTC and in New York.
    EXPECT_DOUBLE_EQ(*rig.levels.gtbr_open_epoch(), utc(2026, 3, 3, 14, 30).seconds());
    // Yesterday's path does not anchor today; today's open print does.
    rig.path.push_back({utc(2026, 3, 3, 14, 30, 3).seconds(), 6100.0});
    const double tuesday = utc(2026, 3, 3, 15, 0).seconds();
    // Monday's print still stands first in the path, so the search has to start from the new open
    // to reach 6100.
    const Metrics m = rig.frame(tuesday, tuesday, &t);
    ASSERT_TRUE(m.gtbr_anchor.has_value());
    EXPECT_DOUBLE_EQ(*m.gtbr_anchor, 6100.0);
}

TEST(LiveLevelsGtbr, ASessionClockThatFailsGivesNoBand) {
    test::LogCapture logs;
    GtbrRig rig;
    rig.clock = MarketClock(MarketSession("Not/A_Zone"));
    rig.path = {{OPEN + 1.0, 6000.0}};
    // An open print, today's bar and a priced chain are all present, so the failing clock is the
    // one reason left for having no band.
    rig.bars = {{ymd(2026, 3, 2), 6001.0}};
    const StrikeTable t = book(0.20);
    expect_no_band(rig.frame(OPEN + 60.0, 1.0, &t), "clock fails");
    EXPECT_FALSE(logs.contains("[GTBR] update failed", "WARNING")) << logs.dump();
}

// ---------------------------------------------------------------- displayed flip

TEST(LiveLevels, DisplayedFlip) {
    struct Case {
        const char* what;
        Tri<double> pelko_flip;
        Tri<double> zero_gamma;  // the metrics flip
        std::optional<double> package_zero_gamma;
        bool live;
        bool precomputed;
        std::optional<double> expected;
    };
    // Tri tells a missing key from one present as null, and the order of the fallbacks rests on
    // that difference.
    const Tri<double> absent;
    const Case cases[] = {
        {"live pre-computed without a PFlip: never the spline", absent, 5800.0, std::nullopt, true, true, std::nullopt},
        {"live pre-computed with a PFlip", 5805.0, 5800.0, std::nullopt, true, true, 5805.0},
        {"live pre-computed, PFlip null", Tri<double>::null(), 5800.0, std::nullopt, true, true, std::nullopt},
        {"replayed pre-computed without a PFlip", absent, 5800.0, std::nullopt, false, true, 5800.0},
        {"live raw feed without a PFlip", absent, 5800.0, std::nullopt, true, false, 5800.0},
        {"replay with a PFlip", 5805.0, 5800.0, std::nullopt, false, false, 5805.0},
        {"live raw with a PFlip", 5805.0, 5800.0, std::nullopt, true, false, 5805.0},
        {"a PFlip of 0 falls through", 0.0, 5800.0, std::nullopt, false, false, 5800.0},
        {"no metrics flip key: the frame's own", absent, absent, 5790.0, false, false, 5790.0},
        {"metrics flip present but null wins over the frame's own", absent, Tri<double>::null(), 5790.0, false, false, std::nullopt},
        {"nothing anywhere", absent, absent, std::nullopt, false, false, std::nullopt},
    };
    // A PFlip above 0 wins. Failing that, a live pre-computed frame shows nothing, and other
    // frames take the metrics flip if its key is present, even as null, before the frame's own.
    for (const Case& c : cases) {
        Metrics m;
        m.pelko_flip = c.pelko_flip;
        m.pflip = c.zero_gamma;
        EXPECT_EQ(LiveLevels::displayed_flip(m, c.package_zero_gamma, c.live, c.precomputed), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace pelko
