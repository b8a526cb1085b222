/*
 * Checks where the expected-move levels come from: today's newest recorded row first, then a
 * calculation from the previous close and volatility, then empty levels marked unavailable. The
 * first tests drive the manager with a fake source and a hand-moved clock, so reads and retry
 * times can be counted exactly. The later ones write real day files and put the history store
 * between file and manager, which brings in file choice, time order and the New York trading day.
 * The manager holds the first levels it gets, so a case that needs another answer builds a new
 * manager.
 */
#include "data/expected_move_manager.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "data/expected_move_manager_probe.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "support/clocks.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

using date::day;
using date::month;
using date::year;
namespace fs = std::filesystem;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
// Has to stay the calendar day of NOW: the fake source reports it as the current trading day
// whatever the clock says, and the rows meant as today's carry this date.
constexpr TradingDay TODAY{year{2026}, month{1}, day{9}};

// A clock the test moves by hand, starting at NOW.
struct ManualClock : test::ManualClock {
    ManualClock() : test::ManualClock(test::at(NOW)) {}
};

// A null `ts` gives a row without a time, which the manager can't place on any trading day.
RecordedExpectedMove recorded(const char* ts, std::optional<double> em, std::optional<double> up,
                              std::optional<double> low) {
    return {ts ? parse_utc(ts) : std::nullopt, em, up, low};
}

// Stands in for the history store: one newest row, trading day = the UTC date.
struct FakeSource final : ExpectedMoveSource {
    std::optional<RecordedExpectedMove> row;
    bool fail = false;
    // Counts attempts, not successes: it goes up before the failure check, so a read that throws
    // is counted as well.
    int reads = 0;
    std::optional<RecordedExpectedMove> latest_recorded() override {
        ++reads;
        // Thrown even when `row` is set, so the "read fails" case shows that a perfectly usable
        // row is no help once the read itself breaks.
        if (fail) throw std::runtime_error("disk I/O error");
        return row;
    }
    TradingDay trading_day_of(double epoch_seconds) const override {
        // Cuts the time to whole seconds and then down to midnight UTC: 2026-01-08T20:00 becomes 8
        // January, one day before TODAY, which is what rejects yesterday's row.
        return TradingDay{date::floor<date::days>(date::sys_seconds{std::chrono::seconds{
            static_cast<std::int64_t>(epoch_seconds)}})};
    }
    TradingDay current_trading_day() const override { return TODAY; }
};

// ---------------------------------------------------------------- the three sources, in order

TEST(ExpectedMoveManager, TodaysRowComesFirstThenThePreviousCloses) {
    // One row of the table is one fresh manager and one call; `method` names the source that must
    // win and `message` the log line that tells why.
    struct Case {
        const char* name;
        bool has_source;
        std::optional<RecordedExpectedMove> row;
        bool fail;
        const char* method;
        const char* message;  // expected, with its level
        const char* level;
    };
    // Every calculated case shares the close 5800 and the volatility 15.50, so the levels are 5800
    // + 56.63 = 5856.63 and 5800 - 56.63 = 5743.37. A recorded move of zero counts as no move,
    // even with both levels present, and a row lacking just one level is dropped whole instead of
    // being completed from the other.
    const Case cases[] = {
        {"today's row", true, recorded("2026-01-09T14:00:00+00:00", 42.0, 5842.0, 5758.0), false, "from_history",
         "[EM] Loaded from history: \u00b142.00 (Upper=5842.00, Lower=5758.00)", "INFO"},
        {"yesterday's row", true, recorded("2026-01-08T20:00:00+00:00", 42.0, 5842.0, 5758.0), false,
         "theoretical_vix", "[EM] History is from trading day 2026-01-08, not today", "DEBUG"},
        {"no lower level", true, recorded("2026-01-09T14:00:00+00:00", 42.0, 5842.0, std::nullopt), false,
         "theoretical_vix", "[EM] History row has no upper/lower levels - recomputing", "DEBUG"},
        {"no upper level", true, recorded("2026-01-09T14:00:00+00:00", 42.0, std::nullopt, 5758.0), false,
         "theoretical_vix", "[EM] History row has no upper/lower levels - recomputing", "DEBUG"},
        {"zero move", true, recorded("2026-01-09T14:00:00+00:00", 0.0, 5800.0, 5800.0), false, "theoretical_vix",
         "[EM] Calculated: \u00b156.63 (Upper=5856.63, Lower=5743.37)", "INFO"},
        {"no move", true, recorded("2026-01-09T14:00:00+00:00", std::nullopt, 5842.0, 5758.0), false,
         "theoretical_vix", "[EM] Calculated: \u00b156.63", "INFO"},
        {"no time", true, recorded(nullptr, 42.0, 5842.0, 5758.0), false, "theoretical_vix",
         "[EM] Calculated: \u00b156.63", "INFO"},
        {"no row", true, std::nullopt, false, "theoretical_vix", "[EM] Calculated: \u00b156.63", "INFO"},
        {"read fails", true, recorded("2026-01-09T14:00:00+00:00", 42.0, 5842.0, 5758.0), true, "theoretical_vix",
         "[EM] Could not load from history: disk I/O error", "DEBUG"},
        {"no store", false, std::nullopt, false, "theoretical_vix",
         "[EM] Using historical bar data: prev_close=5800.00, IV=15.50%", "INFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<FakeSource>();
        source->row = c.row;
        source->fail = c.fail;
        ManualClock clock;
        ExpectedMoveManager m(c.has_source ? source : nullptr, 5800.0, 15.50, clock.fn());
        // Starts after the manager is built, so the captured lines come from the call under test.
        test::LogCapture logs;
        const auto r = m.get_expected_move_levels();
        EXPECT_EQ(r.method, c.method);
        EXPECT_TRUE(logs.contains(c.message, c.level)) << logs.dump();
        // The levels handed out must also be the ones held, or the next call could answer
        // differently.
        ASSERT_TRUE(ExpectedMoveManagerProbe::current_levels(m).has_value());
        EXPECT_EQ(*ExpectedMoveManagerProbe::current_levels(m), r);
        // A recorded row carries no close or volatility, so those two fields stay empty; filling
        // them from the constructor's values would claim a calculation that never ran.
        if (r.method == "from_history") {
            EXPECT_EQ(r.expected_move, 42.0);
            EXPECT_EQ(r.upper_level, 5842.0);
            EXPECT_EQ(r.lower_level, 5758.0);
            EXPECT_FALSE(r.reference_price.has_value());
            EXPECT_FALSE(r.vix_used.has_value());
            EXPECT_FALSE(logs.contains("[EM] VIX:")) << "no calculation when the row has the levels";
        } else {
            // 5800 * 0.155 / sqrt(252) = 899 / 15.8745 = 56.632: the yearly volatility in percent
            // scaled down to one trading day. The tolerance covers the rounding to three decimals.
            EXPECT_NEAR(*r.expected_move, 56.632, 5e-4);
            EXPECT_EQ(r.reference_price, 5800.0);
            EXPECT_EQ(r.vix_used, 15.50);
        }
    }
}

// Once levels are held, neither a newer row nor elapsed time replaces them, so the levels shown
// don't shift during the session.
TEST(ExpectedMoveManager, HeldLevelsNeverChangeAndCostNoRead) {
    auto source = std::make_shared<FakeSource>();
    source->row = recorded("2026-01-09T14:00:00+00:00", 42.0, 5842.0, 5758.0);
    ManualClock clock;
    ExpectedMoveManager m(source, 5800.0, 15.50, clock.fn());
    const auto first = m.get_expected_move_levels();
    ASSERT_EQ(first.method, "from_history");
    // Would give 50.0 if the source were asked again, so a second read would show in the levels as
    // well as in the counter.
    source->row = recorded("2026-01-09T14:30:00+00:00", 50.0, 5850.0, 5750.0);
    // The steps add up to 3721 s, well past the one-minute retry wait, which therefore applies
    // only while nothing is held.
    for (double step : {1.0, 120.0, 3600.0}) {
        clock.advance(step);
        EXPECT_EQ(m.get_expected_move_levels(), first);
    }
    EXPECT_EQ(source->reads, 1);
}

// Without a row, a close or a volatility each attempt fails, and the wait between attempts keeps a
// frequent caller from reading the store on every call.
TEST(ExpectedMoveManager, RetriesAtMostOncePerMinuteWhileNothingIsAvailable) {
    auto source = std::make_shared<FakeSource>();
    ManualClock clock;
    ExpectedMoveManager m(source, std::nullopt, std::nullopt, clock.fn());
    test::LogCapture logs;
    EXPECT_EQ(m.get_expected_move_levels(), ExpectedMoveManagerProbe::default_levels());
    EXPECT_EQ(source->reads, 1);
    // The time of the attempt is kept although it failed; the 60 s wait is measured from it.
    EXPECT_DOUBLE_EQ(ExpectedMoveManagerProbe::last_fetch_attempt(m), test::at(NOW).seconds());
    clock.advance(30);
    EXPECT_EQ(m.get_expected_move_levels().method, "unavailable");
    EXPECT_EQ(source->reads, 1);
    // Still one warning after two calls: the call at 30 s returns before it tries any source, so
    // it neither reads nor logs.
    EXPECT_EQ(logs.count("[EM] Could not fetch previous close data"), 1);
    // The limit is inclusive: at exactly 60 s the next attempt is allowed, and it finds the row
    // that has arrived meanwhile.
    clock.advance(30);  // 60 s after the first attempt
    source->row = recorded("2026-01-09T15:00:30+00:00", 42.0, 5842.0, 5758.0);
    EXPECT_EQ(m.get_expected_move_levels().method, "from_history");
    EXPECT_EQ(source->reads, 2);
}

// ---------------------------------------------------------------- inputs that give no levels

TEST(ExpectedMoveManager, InputsThatAreNotValidHoldNothing) {
    struct Case {
        std::optional<double> close, vix;
        std::vector<std::pair<const char*, const char*>> messages;
    };
    // Zero is treated like a missing value and stops at the "no pre-computed" check. A negative
    // close passes that check, is announced as bar data, and is turned away only by the
    // calculation, hence its different messages.
    const Case cases[] = {
        {5800.0, 0.0,
         {{"[EM] No pre-computed previous close data available", "DEBUG"},
          {"[EM] Could not fetch previous close data", "WARNING"}}},
        {5800.0, std::nullopt, {{"[EM] No pre-computed previous close data available", "DEBUG"}}},
        {std::nullopt, 15.5, {{"[EM] No pre-computed previous close data available", "DEBUG"}}},
        {0.0, 15.5, {{"[EM] No pre-computed previous close data available", "DEBUG"}}},
        {-1.0, 15.0,
         {{"[EM] Using historical bar data: prev_close=-1.00, IV=15.00%", "INFO"},
          {"[EM] Invalid inputs: Price=-1.0, VIX=15.0", "ERROR"},
          {"[EM] Calculation returned invalid values", "WARNING"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages.front().first);
        ManualClock clock;
        ExpectedMoveManager m(nullptr, c.close, c.vix, clock.fn());
        test::LogCapture logs;
        // A failed start is reported by the return value and leaves nothing held, so that a later
        // call can still try again.
        EXPECT_FALSE(m.initialize_on_connect());
        for (const auto& [text, level] : c.messages) EXPECT_TRUE(logs.contains(text, level)) << logs.dump();
        EXPECT_TRUE(logs.contains("[EM] Initialization failed (will retry)", "WARNING"));
        EXPECT_FALSE(ExpectedMoveManagerProbe::current_levels(m).has_value());
        // The clock hasn't moved since the failed start, so this call falls inside the retry wait
        // and must answer with the empty levels.
        const auto r = m.get_expected_move_levels();
        EXPECT_EQ(r.method, "unavailable");
        // Tests whether each optional is set, not its value: a field holding 0.0 would fail here
        // too.
        EXPECT_FALSE(r.expected_move || r.upper_level || r.lower_level || r.reference_price || r.vix_used);
    }
}

// Connecting with usable closes but no history store succeeds, and the ready line names the source
// the levels came from.
TEST(ExpectedMoveManager, InitializeReportsTheSource) {
    ManualClock clock;
    ExpectedMoveManager m(nullptr, 5800.0, 15.50, clock.fn());
    test::LogCapture logs;
    EXPECT_TRUE(m.initialize_on_connect());
    EXPECT_TRUE(logs.contains("[EM] Calculated: \u00b156.63 (Upper=5856.63, Lower=5743.37)", "INFO"));
    EXPECT_TRUE(logs.contains("[EM] Ready (source: theoretical_vix)", "INFO"));
}

// ---------------------------------------------------------------- over real day files

struct Row {
    // Kept as raw text and stored unparsed, so a case can write a time that is no time at all.
    const char* ts;
    std::optional<double> em, up, low;
};

// A day file in the store's own layout holding `rows`.
void write_day_file(const fs::path& path, const std::vector<Row>& rows) {
    // Needed for the viewed file under "exports", whose folder doesn't exist yet in a new
    // temporary directory.
    fs::create_directories(path.parent_path());
    sql::Database db(path);
    history_schema::create_tables_on_connection(db, false, false, "SPX");
    for (const auto& r : rows) {
        db.execute(
            "INSERT INTO snapshots (timestamp, spot_price, expected_move, expected_move_upper, expected_move_lower) "
            "VALUES (?, ?, ?, ?, ?)",
            {std::string(r.ts), 5810.0, sql::real_or_null(r.em), sql::real_or_null(r.up), sql::real_or_null(r.low)});
    }
}

// The clock decides which day's file the store takes as its live one; with NOW that is the file
// ending in 09012026, day first.
std::unique_ptr<HistoryManager> make_store(const test::TempDir& dir, WallClock clock = test::fixed_clock(NOW)) {
    return std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", std::move(clock));
}

TEST(ExpectedMoveHistory, RestartOnTheSameTradingDayRestoresTheLevelsFromTheFile) {
    test::TempDir dir;
    ExpectedMoveLevels first;
    {
        auto store = make_store(dir);
        // Takes a plain pointer and doesn't own the store, so the manager is declared after it and
        // is destroyed first.
        ExpectedMoveManager em(store.get(), 5800.0, 15.50);
        first = em.get_expected_move_levels();
        ASSERT_EQ(first.method, "theoretical_vix");
        // Three frames at 14:58, 14:59 and 15:00 UTC, all carrying the same levels, so whichever
        // row is read last gives the same answer.
        for (int i = 0; i < 3; ++i) {
            Metrics frame;
            frame.spot_price = 5801.0 + i;
            frame.net_gamma = 1.0e9;
            frame.expected_move = *first.expected_move;
            frame.expected_move_upper = *first.upper_level;
            frame.expected_move_lower = *first.lower_level;
            ASSERT_TRUE(store->save_snapshot(test::frame(test::at(NOW) - 120.0 + 60.0 * i, nullptr, frame)));
        }
        // Has to come before closing: the second store must find the rows already in the file.
        store->wait_for_writes();
        store->close();
    }
    // Later that day, with closes that would give other levels: the recorded ones win, bit for bit.
    auto store = make_store(dir, test::fixed_clock("2026-01-09T19:30:00+00:00"));
    // These inputs would calculate 5900 * 0.20 / sqrt(252) = 74.33, far enough from 56.63 that a
    // recalculation can't pass for the recorded move.
    ExpectedMoveManager em(store.get(), 5900.0, 20.0);
    test::LogCapture logs;
    ASSERT_TRUE(em.initialize_on_connect());
    const auto r = em.get_expected_move_levels();
    EXPECT_EQ(r.method, "from_history");
    // Compared exactly, without a tolerance: the doubles have to survive the trip through the file
    // unchanged.
    EXPECT_EQ(r.expected_move, first.expected_move);
    EXPECT_EQ(r.upper_level, first.upper_level);
    EXPECT_EQ(r.lower_level, first.lower_level);
    EXPECT_FALSE(r.reference_price || r.vix_used);
    EXPECT_TRUE(logs.contains("[EM] Loaded from history: \u00b156.63 (Upper=5856.63, Lower=5743.37)", "INFO"));
    EXPECT_TRUE(logs.contains("[EM] Ready (source: from_history)", "INFO"));
    EXPECT_FALSE(logs.contains("[EM] Using historical bar data"));
}

TEST(ExpectedMoveHistory, TheNewestStoredRowDecides) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        const char* method;
        std::optional<double> em;
    };
    // Fractions of a second count when times are ordered: 14:59:00.5 beats 14:59:00. If the newest
    // row lacks a level, the complete row from 14:00 is not used instead; the manager goes on to
    // the calculation.
    const Case cases[] = {
        // Written out of time order: the latest time wins, not the last insert.
        {"latest time", {{"2026-01-09T14:59:00.500000+00:00", 44.0, 5844.0, 5756.0},
                          {"2026-01-09T14:30:00+00:00", 40.0, 5840.0, 5760.0},
                          {"2026-01-09T14:59:00+00:00", 43.0, 5843.0, 5757.0}},
         "from_history", 44.0},
        {"newest lacks a level", {{"2026-01-09T14:00:00+00:00", 40.0, 5840.0, 5760.0},
                                   {"2026-01-09T14:30:00+00:00", 42.0, 5842.0, std::nullopt}},
         "theoretical_vix", std::nullopt},
        // 17:00 New York on the 8th: still the 8th's trading day.
        {"previous trading day", {{"2026-01-08T22:00:00+00:00", 42.0, 5842.0, 5758.0}}, "theoretical_vix",
         std::nullopt},
        {"time that is no time", {{"not a time", 42.0, 5842.0, 5758.0}}, "theoretical_vix", std::nullopt},
        {"empty file", {}, "theoretical_vix", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The name must match the live file the store picks for NOW; the check after opening
        // confirms that it isn't merely viewing the file.
        write_day_file(dir / "SPX_Pelko_IBKR_09012026.db", c.rows);
        auto store = make_store(dir);
        ASSERT_FALSE(store->viewing_external_file());
        ExpectedMoveManager em(store.get(), 5800.0, 15.50);
        const auto r = em.get_expected_move_levels();
        EXPECT_EQ(r.method, c.method);
        // Empty for the calculated cases, where the method alone is checked.
        if (c.em) {
            EXPECT_EQ(r.expected_move, c.em);
        }
    }
}

// Looking at another file must not change today's levels, so the manager has to get its row from
// the live file even while a different one is open.
TEST(ExpectedMoveHistory, AFileThatIsOnlyViewedNeverFeedsTheLevels) {
    // Each viewed file holds a row of today with an expected move of 99.
    const std::vector<Row> viewed_rows = {{"2026-01-09T14:45:00+00:00", 99.0, 5899.0, 5701.0}};
    enum class View { PastDay, ForeignFeed, OutsideFile };
    for (View view : {View::PastDay, View::ForeignFeed, View::OutsideFile}) {
        // Without a live file the viewed row is the only one around, which is the strongest
        // temptation to use it.
        for (bool live_has_row : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(view)) + (live_has_row ? " live row" : " no live file"));
            test::TempDir dir;
            const fs::path live = dir / "SPX_Pelko_IBKR_09012026.db";
            if (live_has_row) write_day_file(live, {{"2026-01-09T14:40:00+00:00", 42.0, 5842.0, 5758.0}});
            fs::path viewed;
            switch (view) {
                // The name says 8 January but the row inside is dated today, so the trading-day
                // check alone wouldn't reject it; the file must be left out as a file.
                case View::PastDay: viewed = dir / "SPX_Pelko_IBKR_08012026.db"; break;
                case View::ForeignFeed: viewed = dir / "SPX_Pelko_GEXBOT_09012026.db"; break;
                case View::OutsideFile: viewed = dir / "exports" / "session.db"; break;
            }
            write_day_file(viewed, viewed_rows);
            auto store = make_store(dir);
            // Open the viewed file the way the store's session operations leave it.
            detail::HistoryProbe::view_as(*store, viewed, view == View::PastDay, view == View::ForeignFeed,
                                          view == View::OutsideFile);
            ASSERT_TRUE(store->viewing_external_file());
            ExpectedMoveManager em(store.get(), 5800.0, 15.50);
            const auto r = em.get_expected_move_levels();
            if (live_has_row) {
                EXPECT_EQ(r.method, "from_history");
                // 42 can come only from the live file, since the viewed one holds 99.
                EXPECT_EQ(r.expected_move, 42.0);
            } else {
                EXPECT_EQ(r.method, "theoretical_vix");
                EXPECT_NEAR(*r.expected_move, 56.632, 5e-4);
                EXPECT_FALSE(fs::exists(live)) << "reading must not create the live file";
            }
            // Reading the live row must leave the user's view alone: the store still has the same
            // file open as before.
            EXPECT_EQ(store->current_file(), viewed);
        }
    }
}

}  // namespace
}  // namespace pelko
