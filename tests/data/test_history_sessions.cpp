// Session operations, provenance of files, the renaming of older names and the daily panel
// reference tables of the history store.
#include "data/history_manager.h"

#include <cmath>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "data/history_sessions.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "test_history_support.h"

namespace pelko {
namespace {

using date::day;
using date::month;
using date::year;
namespace fs = std::filesystem;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
constexpr TradingDay TODAY{year{2026}, month{1}, day{9}};
constexpr TradingDay PAST{year{2026}, month{1}, day{7}};

struct DayFile {
    int rows = 0;
    bool precomputed = false;
    std::optional<std::string> ticker = "SPX";  // none: no meta table at all
    std::optional<std::string> feed;
    std::vector<double> strikes;                 // strike rows for every snapshot
    double spot = 6000.0;
    const char* first_ts = "2026-01-07T15:00:00+00:00";

    DayFile& with_rows(int v) { rows = v; return *this; }
    DayFile& with_ticker(std::optional<std::string> v) { ticker = std::move(v); return *this; }
    DayFile& with_feed(std::string v) { feed = std::move(v); return *this; }
    DayFile& with_strikes(std::vector<double> v) { strikes = std::move(v); return *this; }
    DayFile& with_spot(double v) { spot = v; return *this; }
    DayFile& with_first_ts(const char* v) { first_ts = v; return *this; }
};

void make_day_file(const fs::path& path, const DayFile& f = {}) {
    sql::Database db(path);
    history_schema::create_tables_on_connection(db, f.precomputed, f.precomputed, "SPX");
    if (!f.ticker) {
        db.exec("DROP TABLE meta");
    } else {
        db.execute("UPDATE meta SET ticker = ?, data_provider = ? WHERE id = 1",
                   {*f.ticker, f.feed ? sql::Value(*f.feed) : sql::null_value()});
    }
    for (int i = 0; i < f.rows; ++i) {
        db.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                   {format_utc(test::at(f.first_ts) + 60.0 * i), f.spot + i});
        const auto id = db.last_insert_rowid();
        for (double k : f.strikes) db.execute("INSERT INTO strike_greeks (snapshot_id, strike) VALUES (?, ?)", {id, k});
    }
}

std::int64_t rows_in(const fs::path& path, const std::string& table = "snapshots") {
    sql::Database db(path, sql::OpenMode::ReadOnly);
    return test::count_rows(db, "SELECT COUNT(*) FROM " + table);
}

struct ManualClock {
    std::shared_ptr<UtcTime> now = std::make_shared<UtcTime>(test::at(NOW));
    WallClock fn() const {
        auto p = now;
        return [p] { return *p; };
    }
};

std::unique_ptr<HistoryManager> make_manager(const test::TempDir& dir, std::string_view instrument = "SPX",
                                             std::string_view feed = "ibkr", WallClock clock = test::fixed_clock(NOW)) {
    return std::make_unique<HistoryManager>(dir.path(), instrument, std::nullopt, feed, std::move(clock));
}

Metrics metrics_with_spot(double spot) {
    Metrics m;
    m.spot_price = spot;
    return m;
}

// ---------------------------------------------------------------- return to live

TEST(HistorySessionReturnToLive, OnTheLiveFileNothingIsReopened) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_09012026.db", DayFile{}.with_rows(2));
    auto m = make_manager(dir);
    ASSERT_TRUE(m->conn.has_value());
    auto* handle = m->conn->handle();
    // A live-save connection is dropped even on this path.
    m->_ensure_live_save_conn(TODAY);
    ASSERT_TRUE(m->_live_save_conn.has_value());
    test::LogCapture logs;
    EXPECT_TRUE(m->return_to_live());
    EXPECT_TRUE(logs.contains("[HISTORY] Already on current trading day: 2026-01-09", "INFO"));
    EXPECT_EQ(m->conn->handle(), handle);
    EXPECT_FALSE(m->_live_save_conn.has_value());
    EXPECT_EQ(m->get_count(), 2);
}

TEST(HistorySessionReturnToLive, FromAPastDayCreatesAndOpensTheLiveFile) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", DayFile{}.with_rows(3));
    auto m = make_manager(dir);
    ASSERT_TRUE(m->_viewing_historical);
    test::LogCapture logs;
    EXPECT_TRUE(m->return_to_live());
    EXPECT_EQ(m->current_file(), dir / "SPX_Pelko_IBKR_09012026.db");
    EXPECT_TRUE(fs::exists(m->current_file()));
    EXPECT_FALSE(m->viewing_external_file());
    EXPECT_TRUE(m->conn.has_value());
    EXPECT_TRUE(logs.contains("[HISTORY] Returning to current trading day: 2026-01-09", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Switched to current day: 2026-01-09 (0 snapshots)", "INFO"));
}

TEST(HistorySessionReturnToLive, FinishesADayRollKeptForViewing) {
    test::TempDir dir;
    ManualClock clock;
    auto m = make_manager(dir, "SPX", "ibkr", clock.fn());
    m->save_snapshot(test::at(NOW), nullptr, metrics_with_spot(6000));
    m->wait_for_writes();
    *clock.now = test::at("2026-01-12T15:00:00+00:00");  // Monday
    m->keep_viewing_past_day();
    EXPECT_EQ(m->current_trading_day(), TODAY);
    EXPECT_TRUE(m->return_to_live());
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_12012026.db");
    EXPECT_FALSE(m->_viewing_historical);
}

TEST(HistorySessionReturnToLive, LoadedLiveFileForcesTheSwitch) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_09012026.db", DayFile{}.with_rows(1));
    auto m = make_manager(dir);
    auto r = m->load_external_history(dir / "SPX_Pelko_IBKR_09012026.db");
    ASSERT_TRUE(r.success) << r.error;
    test::LogCapture logs;
    EXPECT_TRUE(m->return_to_live());
    EXPECT_TRUE(logs.contains("[HISTORY] Switched to current day: 2026-01-09 (1 snapshots)", "INFO"));
    EXPECT_FALSE(m->_viewing_loaded_file);
}

// ---------------------------------------------------------------- load a date

TEST(HistorySessionLoadDate, MissingDayChangesNothing) {
    test::TempDir dir;
    auto m = make_manager(dir);
    const auto before = m->current_file();
    test::LogCapture logs;
    EXPECT_FALSE(m->load_date(PAST));
    EXPECT_TRUE(logs.contains("[HISTORY] No data for 2026-01-07", "INFO"));
    EXPECT_EQ(m->current_file(), before);
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_07012026.db"));
}

TEST(HistorySessionLoadDate, OpensThePastDayAndWarnsAboutAFileWithoutStrikeRows) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", DayFile{}.with_rows(2));
    make_day_file(dir / "SPX_Pelko_IBKR_08012026.db", DayFile{}.with_rows(2).with_strikes(std::vector<double>{6000, 6005}));
    auto m = make_manager(dir);
    {
        test::LogCapture logs;
        EXPECT_TRUE(m->load_date(PAST));
        EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_07012026.db");
        EXPECT_TRUE(m->_viewing_historical);
        EXPECT_TRUE(logs.contains("[HISTORY] Viewing historical data (2026-01-07), live saves will go to 2026-01-09",
                                  "INFO"));
        EXPECT_TRUE(logs.contains(
            "[HISTORY] Database 2026-01-07 has 2 snapshots but NO strike data (old JSON format)", "WARNING"));
        EXPECT_TRUE(logs.contains("[HISTORY] Chart will be empty. Please delete old database and create fresh data.",
                                  "WARNING"));
        EXPECT_TRUE(logs.contains("[HISTORY] Loaded from 2026-01-07: 2 snapshots", "INFO"));
    }
    test::LogCapture logs;
    EXPECT_TRUE(m->load_date(TradingDay{year{2026}, month{1}, day{8}}));
    EXPECT_FALSE(logs.contains("NO strike data", "WARNING"));
    EXPECT_EQ(m->get_count(), 2);
}

// ---------------------------------------------------------------- clear, save, close

TEST(HistorySessionClear, DeletesRowsAndForgetsTheCount) {
    test::TempDir dir;
    const auto live = dir / "SPX_Pelko_IBKR_09012026.db";
    make_day_file(live, DayFile{}.with_rows(3).with_strikes(std::vector<double>{6000, 6005}).with_first_ts("2026-01-09T15:00:00+00:00"));
    auto m = make_manager(dir);
    ASSERT_EQ(m->get_count(), 3);
    test::LogCapture logs;
    m->clear();
    EXPECT_TRUE(logs.contains("[HISTORY] Cleared all snapshots", "INFO"));
    EXPECT_EQ(m->get_count(), 0);  // not the stale cached 3
    EXPECT_EQ(rows_in(live, "strike_greeks"), 0);
    // A frame at a time recorded before the clear is a new row again.
    EXPECT_TRUE(m->save_snapshot(test::at("2026-01-09T15:00:00+00:00"), nullptr, metrics_with_spot(6001)));
    m->wait_for_writes();
    EXPECT_EQ(m->get_count(), 1);

    m->close();
    m->conn.reset();
    test::LogCapture logs2;
    m->clear();
    EXPECT_TRUE(logs2.contains("[HISTORY] Cannot clear - no database connection", "DEBUG"));
}

TEST(HistorySessionClose, SaveToDiskAndRepeatedCloseAreSafe) {
    test::TempDir dir;
    auto m = make_manager(dir);
    m->save_snapshot(test::at(NOW), nullptr, metrics_with_spot(6000));
    m->save_to_disk();  // drains the writer first
    EXPECT_FALSE(m->_writer);
    EXPECT_FALSE(m->conn.has_value());
    EXPECT_EQ(rows_in(dir / "SPX_Pelko_IBKR_09012026.db"), 1);
    test::LogCapture logs;
    m->close();
    m->close();
    EXPECT_TRUE(logs.contains("[HISTORY] Database connections closed", "DEBUG"));
    m.reset();  // destruction after close
}

// ---------------------------------------------------------------- provenance of files

TEST(HistoryFileProvenance, InstrumentOfAFile) {
    test::TempDir dir;
    make_day_file(dir / "gex_2025-01-09.db", DayFile{}.with_ticker("NDX"));
    make_day_file(dir / "mydata.db", DayFile{}.with_rows(3).with_ticker("").with_strikes(std::vector<double>{1990, 2000, 2010}).with_spot(2000));
    make_day_file(dir / "my_pelko.db", DayFile{}.with_rows(0).with_ticker(std::nullopt));
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    } cases[] = {
        {"SPX_PELKO_IBKR_01032026.db", "SPX"},  // from the name; no file needed
        {"spx_Pelko_01032026.db", "spx"},
        {"gex_2025-01-09.db", "NDX"},           // meta row
        {"mydata.db", "NDX"},                   // inferred: spot 2000, step 10
        {"my_pelko.db", "my"},                  // a name match, whatever the file holds
        {"_Pelko_x.db", std::nullopt},          // empty first token and no file
        {"NDX_X_Pelko_01032026.db", std::nullopt},  // an id with "_" is not read from the name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryManager::instrument_id_of_file(dir / c.name), c.expected) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "SPX_PELKO_IBKR_01032026.db"));
    EXPECT_FALSE(fs::exists(dir / "_Pelko_x.db"));
}

TEST(HistoryFileProvenance, InferenceRules) {
    test::TempDir dir;
    // Median of an even count is the upper middle value: spots 10..40 give 30.
    {
        const auto p = dir / "median.db";
        sql::Database db(p);
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
        for (double s : {0.0, 40.0, 10.0, 30.0, 20.0}) db.execute("INSERT INTO snapshots (spot_price) VALUES (?)", {s});
        db.execute("INSERT INTO snapshots (spot_price) VALUES (NULL)");
        test::LogCapture logs;
        auto got = HistoryManager::infer_instrument_from_db(p);
        ASSERT_TRUE(got.has_value());
        // No strike table: distance alone; 200 x 0.5 = 100 is nearest to 30 (SLV, step 0.5).
        EXPECT_TRUE(logs.contains("(spot\u224830, step=None)", "INFO")) << logs.dump();
    }
    // Only zero or NULL spots: no answer and no info line.
    {
        const auto p = dir / "zeros.db";
        make_day_file(p, DayFile{}.with_rows(3).with_spot(0.0));
        sql::Database db(p);
        db.exec("UPDATE snapshots SET spot_price = 0");
        test::LogCapture logs;
        EXPECT_FALSE(HistoryManager::infer_instrument_from_db(p).has_value());
        EXPECT_FALSE(logs.contains("Inferred instrument", "INFO"));
    }
    // A step that no instrument has: no answer.
    {
        const auto p = dir / "odd_step.db";
        make_day_file(p, DayFile{}.with_rows(1).with_strikes(std::vector<double>{100, 107}).with_spot(6000));
        EXPECT_FALSE(HistoryManager::infer_instrument_from_db(p).has_value());
    }
    // Step 5 at 6000: SPX and RUT are equally far; the first in the catalogue wins.
    {
        const auto p = dir / "spx.db";
        make_day_file(p, DayFile{}.with_rows(2).with_strikes(std::vector<double>{6000, 6005, 6015}).with_spot(6000));
        test::LogCapture logs;
        EXPECT_EQ(HistoryManager::infer_instrument_from_db(p), std::optional<std::string>("SPX"));
        EXPECT_TRUE(logs.contains("[HISTORY] Inferred instrument 'SPX' from data (spot\u22486001, step=5.0)", "INFO"))
            << logs.dump();
    }
}

TEST(HistoryFileProvenance, SessionFeedOfTheOpenFile) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_08012026.db", DayFile{}.with_rows(1));                       // no feed
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", DayFile{}.with_rows(1).with_feed("gexbot"));     // pre-computed
    auto m = make_manager(dir);
    ASSERT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_08012026.db");
    EXPECT_FALSE(m->get_session_feed().has_value());
    EXPECT_FALSE(m->detect_precomputed_gex());
    ASSERT_TRUE(m->load_date(PAST));
    EXPECT_EQ(m->get_session_feed(), std::optional<std::string>("gexbot"));
    EXPECT_TRUE(m->detect_precomputed_gex());
    EXPECT_EQ(HistoryManager::_read_feed_from_db(dir / "SPX_Pelko_IBKR_07012026.db"),
              std::optional<std::string>("gexbot"));
    EXPECT_FALSE(HistoryManager::_read_feed_from_db(dir / "missing.db").has_value());
    EXPECT_FALSE(fs::exists(dir / "missing.db"));

    m->set_session_feed("GEX-Bot");
    EXPECT_EQ(m->feed(), "gexbot");
    EXPECT_TRUE(m->_feed_precomputed);
}

// ---------------------------------------------------------------- older names

TEST(HistoryMigration, LegacyNamesGetAnInstrument) {
    test::TempDir dir;
    make_day_file(dir / "gex_2025-01-09.db", DayFile{}.with_ticker("NDX"));
    make_day_file(dir / "gex_2025-01-10.db", DayFile{}.with_ticker(std::nullopt));
    make_day_file(dir / "gex_2025-01-11.db", DayFile{}.with_ticker("SPX"));
    make_day_file(dir / "gex_2025-01-11_B.db", DayFile{}.with_ticker("SPX"));
    make_day_file(dir / "gex_notadate.db", DayFile{}.with_ticker("SPX"));
    test::LogCapture logs;
    auto m = make_manager(dir);
    EXPECT_TRUE(fs::exists(dir / "NDX_Pelko_09012025.db"));
    EXPECT_TRUE(logs.contains("[HISTORY] Migrated gex_2025-01-09.db \u2192 NDX_Pelko_09012025.db (detected: NDX)", "INFO"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_10012025.db"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_11012025.db"));
    // Exactly one of the two same-day files was renamed; the other keeps its legacy name.
    EXPECT_EQ(fs::exists(dir / "gex_2025-01-11.db") + fs::exists(dir / "gex_2025-01-11_B.db"), 1);
    EXPECT_TRUE(fs::exists(dir / "gex_notadate.db"));
    EXPECT_TRUE(logs.contains("[HISTORY] Migrated 3 legacy database file(s)", "INFO"));
    m.reset();

    test::LogCapture again;
    auto m2 = make_manager(dir);
    EXPECT_FALSE(again.contains("legacy database file(s)", "INFO"));
    m2.reset();

    test::TempDir other;
    make_day_file(other / "gex_2025-01-09.db");
    auto ndx = make_manager(other, "NDX");
    EXPECT_TRUE(fs::exists(other / "gex_2025-01-09.db"));
}

TEST(HistoryMigration, LegacyRenameKeepsRowsThatAreOnlyInTheLog) {
    test::TempDir dir;
    // A file left by a crash: its rows sit in the -wal sibling only.
    const auto work = dir / "work.db";
    sql::Database db(work);
    history_schema::create_tables_on_connection(db, false, false, "SPX");
    db.exec("PRAGMA wal_autocheckpoint=0");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (int i = 0; i < 4; ++i) {
        db.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                   {"2025-01-09T15:0" + std::to_string(i) + ":00+00:00", 6000.0});
    }
    fs::copy_file(work, dir / "gex_2025-01-09.db");
    fs::copy_file(dir / "work.db-wal", dir / "gex_2025-01-09.db-wal");
    db.close();
    fs::remove(work);

    auto m = make_manager(dir);
    const auto renamed = dir / "SPX_Pelko_09012025.db";
    ASSERT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(dir / "gex_2025-01-09.db-wal"));
    EXPECT_EQ(rows_in(renamed), 4);
}

TEST(HistoryMigration, TickerFromAFileStaysInsideTheFolder) {
    test::TempDir dir;
    make_day_file(dir / "gex_2025-01-09.db", DayFile{}.with_ticker("../../evil/x"));
    make_day_file(dir / "gex_2025-01-10.db", DayFile{}.with_ticker("/"));
    auto m = make_manager(dir);
    EXPECT_TRUE(fs::exists(dir / "....evilx_Pelko_09012025.db"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_10012025.db"));  // nothing usable left: the default
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().parent_path(), dir.path()) << e.path();
    }
    EXPECT_EQ(history_sessions::instrument_token(".."), std::nullopt);
    EXPECT_EQ(history_sessions::instrument_token("N D/X"), std::optional<std::string>("NDX"));
}

TEST(HistoryMigration, FeedTaggingMovesTheSiblings) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_01032026.db", DayFile{}.with_feed("gexbot"));
    dir.write("SPX_Pelko_01032026.db-wal", "");
    dir.write("SPX_Pelko_01032026.db-shm", "");
    make_day_file(dir / "SPX_Pelko_02032026.db");                       // no feed: stays
    make_day_file(dir / "SPX_Pelko_03032026.db", DayFile{}.with_feed("gexbot"));   // target exists: stays
    make_day_file(dir / "SPX_Pelko_GEXBOT_03032026.db", DayFile{}.with_feed("gexbot"));
    make_day_file(dir / "SPX_Pelko_IBKR_04032026_sample.db", DayFile{}.with_feed("ibkr"));
    make_day_file(dir / "SPX_Pelko_04032026_export.db", DayFile{}.with_feed("ibkr"));
    make_day_file(dir / "SPX_Pelko_31022026.db", DayFile{}.with_feed("ibkr"));     // no such day
    test::LogCapture logs;
    auto m = make_manager(dir);
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_GEXBOT_01032026.db"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_GEXBOT_01032026.db-wal"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_GEXBOT_01032026.db-shm"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_01032026.db-wal"));
    EXPECT_TRUE(logs.contains(
        "[HISTORY] Feed-tagged SPX_Pelko_01032026.db \u2192 SPX_Pelko_GEXBOT_01032026.db (feed: gexbot)", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Feed-tagged 1 unlabelled database file(s)", "INFO"));
    for (const char* kept : {"SPX_Pelko_02032026.db", "SPX_Pelko_03032026.db", "SPX_Pelko_IBKR_04032026_sample.db",
                             "SPX_Pelko_04032026_export.db", "SPX_Pelko_31022026.db"}) {
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    }
    m.reset();
    test::LogCapture again;
    auto m2 = make_manager(dir);
    EXPECT_FALSE(again.contains("unlabelled database file(s)", "INFO"));
}

TEST(HistoryMigration, FailedSiblingRenameIsUndone) {
    test::TempDir dir;
    const auto from = dir / "a.db";
    dir.write("a.db", "main");
    dir.write("a.db-wal", "log");
    // The -wal target is a non-empty folder: that rename fails after the main file moved.
    fs::create_directories(dir / "b.db-wal" / "x");
    EXPECT_THROW(history_sessions::rename_with_siblings(from, dir / "b.db"), fs::filesystem_error);
    EXPECT_EQ(test::TempDir::read(from), "main");
    EXPECT_EQ(test::TempDir::read(dir / "a.db-wal"), "log");
    EXPECT_FALSE(fs::exists(dir / "b.db"));
}

// ---------------------------------------------------------------- daily panel references

TEST(HistoryPanels, SavesGoToTheLiveFileReadsToTheOpenFile) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", DayFile{}.with_rows(1));
    auto m = make_manager(dir);
    ASSERT_TRUE(m->_viewing_historical);
    test::LogCapture logs;
    m->save_panel_daily_ohlc({{"2026-01-05", 1, 2, 0.5, 1.5}, {"2026-01-06", 2, 3, 1, 2.5}});
    m->save_panel_daily_ohlc({{"2026-01-06", 9, 9, 9, 9}, {"2026-01-07", 3, 4, 2, 3.5}});
    m->save_panel_daily_vrp({{"2026-01-06", 0.02}}, 0.01, 0.005);
    m->save_panel_daily_iv_hv({{"2026-01-06", 0.15, 0.12}});
    m->save_panel_vol_index_daily({18.5, 19.0}, {"2026-01-06", "2026-01-05"});
    EXPECT_TRUE(logs.contains("[HISTORY] Saved 2 daily OHLC bars to panel_daily_ohlc", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Saved 1 daily VRP bars + stats to panel_daily_vrp", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Saved 1 daily IV/HV bars to panel_daily_iv_hv", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Saved 2 vol index daily closes", "INFO"));

    // The viewed file is untouched and reads back empty.
    EXPECT_TRUE(m->get_panel_daily_ohlc().empty());
    EXPECT_EQ(rows_in(dir / "SPX_Pelko_IBKR_07012026.db", "panel_daily_ohlc"), 0);

    ASSERT_TRUE(m->return_to_live());
    auto ohlc = m->get_panel_daily_ohlc();
    ASSERT_EQ(ohlc.size(), 3u);
    EXPECT_EQ(ohlc[1].date, "2026-01-06");
    EXPECT_EQ(ohlc[1].close, 9);  // the later save wins for a shared date
    auto vrp = m->get_panel_daily_vrp();
    ASSERT_EQ(vrp.series.size(), 1u);
    EXPECT_DOUBLE_EQ(vrp.mean, 0.01);
    EXPECT_DOUBLE_EQ(vrp.std, 0.005);
    EXPECT_EQ(m->get_panel_daily_iv_hv().size(), 1u);
    EXPECT_EQ(m->get_panel_vol_index_daily(), (std::vector<double>{19.0, 18.5}));  // date order
}

TEST(HistoryPanels, RejectedInputsAndPartialStats) {
    test::TempDir dir;
    auto m = make_manager(dir);
    {
        test::LogCapture logs;
        m->save_panel_vol_index_daily({1, 2, 3}, {"a", "b"});
        EXPECT_TRUE(logs.contains("[HISTORY] Vol index daily closes/dates length mismatch", "WARNING"));
        m->save_panel_vol_index_daily({}, {});
        EXPECT_EQ(logs.lines().size(), 1u);
    }
    EXPECT_FALSE(fs::exists(m->current_file()));
    {
        test::LogCapture logs;
        m->save_panel_daily_vrp({{"2026-01-06", 0.02}}, std::nan(""), 0.1);
        EXPECT_TRUE(logs.contains("[HISTORY] Failed to save panel VRP: ", "WARNING"));
    }
    // Nothing of the failed save stayed behind; the file was created with its schema.
    EXPECT_EQ(rows_in(m->current_file(), "panel_daily_vrp"), 0);
    {
        sql::Database db(m->current_file());
        db.execute("INSERT INTO panel_daily_vrp VALUES ('2026-01-06', 0.3)");
        db.execute("INSERT INTO panel_metadata VALUES ('vrp_dist_mean', 0.7)");
    }
    auto vrp = m->get_panel_daily_vrp();
    EXPECT_EQ(vrp.series.size(), 1u);
    EXPECT_DOUBLE_EQ(vrp.mean, 0.7);
    EXPECT_DOUBLE_EQ(vrp.std, 0.0);

    m->close();
    test::LogCapture quiet;
    EXPECT_TRUE(m->get_panel_daily_ohlc().empty());
    EXPECT_TRUE(m->get_panel_vol_index_daily().empty());
    EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
}  // namespace pelko
