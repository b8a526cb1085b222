// The recorder of the shipped demo day: a seeded synthetic session put through the live road into
// a day file of the store's own kind.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/sample_day_recorder.h"
#include "core/instruments.h"
#include "core/market_time.h"
#include "data/history_library.h"
#include "data/sqlite_db.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Every row of every table, table by table in name order.
std::vector<std::pair<std::string, std::vector<sql::Values>>> contents(const fs::path& file) {
    sql::Database db(file, sql::OpenMode::ReadOnly);
    std::vector<std::pair<std::string, std::vector<sql::Values>>> out;
    for (const sql::Values& t : db.query_rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const std::string name = *sql::as_text(t.at(0));
        out.emplace_back(name, db.query_rows("SELECT * FROM \"" + name + "\" ORDER BY rowid"));
    }
    return out;
}

std::string text_of(sql::Database& db, const std::string& q) {
    const auto v = db.query_value(q);
    return v ? sql::as_text(*v).value_or("") : "";
}
std::int64_t count_of(sql::Database& db, const std::string& q) {
    const auto v = db.query_value(q);
    return v ? static_cast<std::int64_t>(sql::as_real(*v).value_or(-1)) : -1;
}

// A "YYYY-MM-DD" text as a date; none for any other text.
std::optional<date::year_month_day> date_of(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int y = 0;
    unsigned m = 0, d = 0;
    const char* s = text.data();
    if (std::from_chars(s, s + 4, y).ptr != s + 4 || std::from_chars(s + 5, s + 7, m).ptr != s + 7 ||
        std::from_chars(s + 8, s + 10, d).ptr != s + 10)
        return std::nullopt;
    const date::year_month_day ymd = make_date(y, m, d);
    return ymd.ok() ? std::optional(ymd) : std::nullopt;
}

SampleDayResult record(const fs::path& out, std::uint64_t seed, int frames) {
    SampleDayOptions o;
    o.output = out;
    o.seed = seed;
    o.max_frames = frames;
    return record_sample_day(o);
}

TEST(MakeSample, TwoRunsWithOneSeedGiveEqualRowsAndAnotherSeedAnotherDay) {
    test::TempDir dir;
    const auto a = record(dir / "a/day.db", 7, 60);
    const auto b = record(dir / "b/day.db", 7, 60);
    const auto c = record(dir / "c/day.db", 8, 60);
    EXPECT_EQ(a.rows, 60);
    EXPECT_EQ(b.rows, 60);
    const auto ca = contents(a.file);
    const auto cb = contents(b.file);
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t i = 0; i < ca.size(); ++i) {
        EXPECT_EQ(ca[i].first, cb[i].first);
        const auto& ra = ca[i].second;
        const auto& rb = cb[i].second;
        ASSERT_EQ(ra.size(), rb.size()) << ca[i].first;
        for (std::size_t r = 0; r < ra.size(); ++r)
            for (std::size_t col = 0; col < ra[r].size(); ++col)
                ASSERT_TRUE(ra[r][col] == rb[r][col]) << ca[i].first << " row " << r << " column " << col;
    }
    EXPECT_FALSE(ca == contents(c.file));
    // The folder holds the day and nothing the recording left behind.
    EXPECT_EQ(test::TempDir::names_in(dir / "a"), std::vector<std::string>{"day.db"});
}

TEST(MakeSample, TheDayIsADayFileOfTheStoreNamingItsOriginAndTravellingAlone) {
    test::TempDir dir;
    const auto r = record(dir / "day.db", 11, 30);
    sql::Database db(r.file, sql::OpenMode::ReadOnly);
    EXPECT_EQ(text_of(db, "SELECT ticker FROM meta WHERE id = 1"), "SPX");
    EXPECT_EQ(text_of(db, "SELECT data_provider FROM meta WHERE id = 1"), "ibkr");
    EXPECT_EQ(text_of(db, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(text_of(db, "SELECT timestamp FROM snapshots ORDER BY id LIMIT 1"), "2025-03-14T13:30:00+00:00");
    EXPECT_EQ(text_of(db, "SELECT timestamp FROM snapshots ORDER BY id DESC LIMIT 1"), "2025-03-14T13:34:50+00:00");
    EXPECT_EQ(text_of(db, "SELECT detail FROM events WHERE kind = 'synthetic_demo_day'"), "Synthetic demo day, seed 11");
    const std::int64_t bars = count_of(db, "SELECT COUNT(*) FROM panel_daily_ohlc");
    EXPECT_GE(bars, 250);
    EXPECT_LE(bars, 260);
    EXPECT_GT(count_of(db, "SELECT COUNT(*) FROM panel_daily_vrp"), 0);
    EXPECT_GT(count_of(db, "SELECT COUNT(*) FROM panel_vol_index_daily"), 0);
    db.close();
    EXPECT_FALSE(fs::exists(r.file.string() + "-wal"));
    EXPECT_EQ(history_library::read_instrument_from_db(r.file), std::optional<std::string>("SPX"));
}

TEST(MakeSample, AnOutputThatCannotBeWrittenFailsWithoutAPartialFile) {
    test::TempDir dir;
    dir.write("blocker", "a file where the folder should be");
    SampleDayOptions o;
    o.output = dir / "blocker/day.db";
    o.max_frames = 5;
    EXPECT_THROW(record_sample_day(o), SampleDayError);
    EXPECT_EQ(test::TempDir::names_in(dir.path()), std::vector<std::string>{"blocker"});
}

#ifdef PELKO_SAMPLE_DAY
// The day the build recorded beside the program: the whole session every 10 s.
TEST(MakeSample, TheShippedDayHoldsTheWholeSession) {
    const fs::path shipped = PELKO_SAMPLE_DAY;
    ASSERT_TRUE(fs::exists(shipped)) << shipped;
    sql::Database db(shipped, sql::OpenMode::ReadOnly);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM snapshots"), 2340);
    EXPECT_EQ(text_of(db, "SELECT timestamp FROM snapshots ORDER BY id DESC LIMIT 1"), "2025-03-14T19:59:50+00:00");
    EXPECT_GT(count_of(db, "SELECT MIN(spot_price) FROM snapshots"), 5200);
    EXPECT_LT(count_of(db, "SELECT MAX(spot_price) FROM snapshots"), 6000);
    EXPECT_EQ(text_of(db, "PRAGMA journal_mode"), "delete");
    // Options activity from the open's first trades on: only the opening row, before any volume,
    // has no sell share.
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM snapshots WHERE call_sell_pct IS NULL OR put_sell_pct IS NULL"), 1);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM snapshots WHERE call_sell_pct < 0 OR call_sell_pct > 1 "
                           "OR put_sell_pct < 0 OR put_sell_pct > 1"),
              0);
}

// Each daily table of the shipped day holds one row for every date the instrument's exchange
// traded, up to the date before the session, and none on a weekend or a market holiday, so no
// daily panel draws a bar for a day without a session.
TEST(MakeSample, TheShippedDailyTablesFollowTheExchangeCalendar) {
    const MarketSession& session = get_registry().get("SPX").market_session();
    sql::Database db(fs::path(PELKO_SAMPLE_DAY), sql::OpenMode::ReadOnly);
    const std::vector<std::string> holidays = {"2024-07-04", "2024-09-02", "2024-11-28", "2024-12-25", "2025-01-01"};
    for (const char* table : {"panel_daily_ohlc", "panel_daily_vrp", "panel_daily_iv_hv", "panel_vol_index_daily"}) {
        SCOPED_TRACE(table);
        std::vector<date::year_month_day> days;
        for (const sql::Values& row : db.query_rows(std::string("SELECT bar_date FROM ") + table + " ORDER BY bar_date")) {
            const std::string text = sql::as_text(row.at(0)).value_or("");
            const auto day = date_of(text);
            ASSERT_TRUE(day.has_value()) << "a bar dated '" << text << "'";
            EXPECT_TRUE(is_trading_date(*day, session)) << "a bar on " << text << ", a day the exchange was closed";
            EXPECT_EQ(std::find(holidays.begin(), holidays.end(), text), holidays.end()) << "a bar on the holiday " << text;
            days.push_back(*day);
        }
        ASSERT_GE(days.size(), 200u);
        EXPECT_EQ(days.back(), make_date(2025, 3, 13));
        for (std::size_t i = 1; i < days.size(); ++i)
            EXPECT_EQ(days[i], _next_trading_date(add_days(days[i - 1], 1), session))
                << "the bars skip a trading date after " << date::format("%F", days[i - 1]);
    }
}
#endif

}  // namespace
}  // namespace pelko
