// Session operations, provenance of files, the renaming of older names and the daily panel
// reference tables of the history store.
#include "data/history_manager.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sqlite3.h>

#include "data/day_file_state.h"
#include "data/history_sessions.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "data/history_probe.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

using date::day;
using date::month;
using date::year;
namespace fs = std::filesystem;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
constexpr TradingDay TODAY{year{2026}, month{1}, day{9}};
constexpr TradingDay PAST{year{2026}, month{1}, day{7}};

using detail::HistoryProbe;
using test::rows_in;

// Rows one minute apart from 7 January, spot rising by one per row.
test::DaySpec spec() { return test::DaySpec{}.with_spot(6000.0, 1.0); }

void day_file(const fs::path& path, const test::DaySpec& f = spec()) { test::make_day_file(path, f); }

std::unique_ptr<HistoryManager> make_manager(const test::TempDir& dir, std::string_view instrument = "SPX",
                                             std::string_view feed = "ibkr", WallClock clock = {}) {
    return test::make_manager(dir.path(), instrument, feed, std::move(clock), NOW);
}

Metrics metrics_with_spot(double spot) { return test::metrics_with_spot(spot, std::nullopt); }

// ---------------------------------------------------------------- return to live

TEST(HistorySessionReturnToLive, OnTheLiveFileNothingIsReopened) {
    test::TempDir dir;
    day_file(dir / "SPX_Pelko_IBKR_09012026.db", spec().with_rows(2));
    auto m = make_manager(dir);
    ASSERT_TRUE(HistoryProbe::connected(*m));
    auto* handle = HistoryProbe::connection(*m)->handle();
    // A live-save connection is dropped even on this path.
    HistoryProbe::open_live_save_conn(*m, TODAY);
    ASSERT_TRUE(HistoryProbe::has_live_save_conn(*m));
    test::LogCapture logs;
    EXPECT_TRUE(m->return_to_live());
    EXPECT_TRUE(logs.contains("[HISTORY] Already on current trading day: 2026-01-09", "INFO"));
    EXPECT_EQ(HistoryProbe::connection(*m)->handle(), handle);
    EXPECT_FALSE(HistoryProbe::has_live_save_conn(*m));
    EXPECT_EQ(m->get_count(), 2);
}

TEST(HistorySessionReturnToLive, FromAPastDayCreatesAndOpensTheLiveFile) {
    test::TempDir dir;
    day_file(dir / "SPX_Pelko_IBKR_07012026.db", spec().with_rows(3));
    auto m = make_manager(dir);
    ASSERT_TRUE(HistoryProbe::viewing_historical(*m));
    test::LogCapture logs;
    EXPECT_TRUE(m->return_to_live());
    EXPECT_EQ(m->current_file(), dir / "SPX_Pelko_IBKR_09012026.db");
    // The writer makes the file; the next read opens it.
    m->wait_for_writes();
    EXPECT_TRUE(fs::exists(m->current_file()));
    EXPECT_FALSE(m->viewing_external_file());
    EXPECT_EQ(m->get_count(), 0);
    EXPECT_TRUE(HistoryProbe::connected(*m));
    EXPECT_TRUE(logs.contains("[HISTORY] Returning to current trading day: 2026-01-09", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Switched to current day: 2026-01-09 (0 snapshots)", "INFO"));
}

TEST(HistorySessionReturnToLive, FinishesADayRollKeptForViewing) {
    test::TempDir dir;
    test::ManualClock clock(test::at(NOW));
    auto m = make_manager(dir, "SPX", "ibkr", clock.fn());
    m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(6000)));
    m->wait_for_writes();
    clock.set(test::at("2026-01-12T15:00:00+00:00"));  // Monday
    m->keep_viewing_past_day();
    EXPECT_EQ(m->current_trading_day(), TODAY);
    EXPECT_TRUE(m->return_to_live());
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_12012026.db");
    EXPECT_FALSE(HistoryProbe::viewing_historical(*m));
}

TEST(HistorySessionReturnToLive, LoadedLiveFileForcesTheSwitch) {
    test::TempDir dir;
    day_file(dir / "SPX_Pelko_IBKR_09012026.db", spec().with_rows(1));
    auto m = make_manager(dir);
    auto r = m->load_external_history(dir / "SPX_Pelko_IBKR_09012026.db");
    ASSERT_TRUE(r.success) << r.error;
    test::LogCapture logs;
    EXPECT_TRUE(m->return_to_live());
    EXPECT_TRUE(logs.contains("[HISTORY] Switched to current day: 2026-01-09 (1 snapshots)", "INFO"));
    EXPECT_FALSE(HistoryProbe::viewing_loaded_file(*m));
}

// A live frame saved while a past day is open goes to today's file through the writer; the
// return to live may count that file before the writer commits the frame. The count must end
// equal to the file's rows, whether that frame was a new row or replaced a stored time.
TEST(HistorySessionReturnToLive, CountTakesAFrameReroutedJustBefore) {
    struct Case {
        const char* name;
        int live_rows;  // rows already in today's file, from NOW one a minute
        int expected;   // rows of today's file after the four frames
    } cases[] = {
        {"past day opened at start, the first frame a new row", 0, 4},
        {"past day loaded, the first frame replacing a stored time", 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        day_file(dir / "SPX_Pelko_IBKR_07012026.db", spec().with_rows(3));
        const auto live = dir / "SPX_Pelko_IBKR_09012026.db";
        if (c.live_rows > 0) day_file(live, spec().with_rows(c.live_rows).with_first_ts(NOW));
        auto m = make_manager(dir);
        if (c.live_rows > 0) {
            ASSERT_TRUE(m->load_external_history(dir / "SPX_Pelko_IBKR_07012026.db").success);
        }
        ASSERT_TRUE(HistoryProbe::viewing_historical(*m));
        {
            // The writer commits the first frame only after the return has counted the file.
            auto held = HistoryProbe::hold_lock(*m);
            EXPECT_FALSE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(6000))));
            ASSERT_TRUE(m->return_to_live());
        }
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(m->save_snapshot(test::frame(test::at(NOW) + 10.0 * i, nullptr, metrics_with_spot(6000 + i))));
        }
        m->wait_for_writes();
        ASSERT_EQ(m->current_file(), live);
        EXPECT_EQ(rows_in(live), c.expected);
        EXPECT_EQ(m->get_all_timestamps().size(), static_cast<std::size_t>(c.expected));
        EXPECT_EQ(m->get_count(), c.expected);
    }
}

// ---------------------------------------------------------------- clear, save, close

TEST(HistorySessionClear, DeletesRowsAndForgetsTheCount) {
    test::TempDir dir;
    const auto live = dir / "SPX_Pelko_IBKR_09012026.db";
    day_file(live, spec().with_rows(3).with_strikes(std::vector<double>{6000, 6005}).with_first_ts("2026-01-09T15:00:00+00:00"));
    auto m = make_manager(dir);
    ASSERT_EQ(m->get_count(), 3);
    test::LogCapture logs;
    HistoryProbe::clear(*m);
    // In the writer's turn; told on this thread once the writer is past it.
    m->wait_for_writes();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(logs.contains("[HISTORY] Cleared all snapshots", "INFO"));
    EXPECT_EQ(m->get_count(), 0);  // not the stale cached 3
    EXPECT_EQ(rows_in(live, "strike_greeks"), 0);
    // A frame at a time recorded before the clear is a new row again.
    EXPECT_TRUE(m->save_snapshot(test::frame(test::at("2026-01-09T15:00:00+00:00"), nullptr, metrics_with_spot(6001))));
    m->wait_for_writes();
    EXPECT_EQ(m->get_count(), 1);

    m->close();
    test::LogCapture logs2;
    HistoryProbe::clear(*m);
    EXPECT_TRUE(logs2.contains("[HISTORY] Cannot clear - no database connection", "DEBUG"));
}

TEST(HistorySessionClose, SaveToDiskAndRepeatedCloseAreSafe) {
    test::TempDir dir;
    auto m = make_manager(dir);
    m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(6000)));
    m->save_to_disk();  // drains the writer first
    EXPECT_FALSE(HistoryProbe::writer_open(*m));
    EXPECT_FALSE(HistoryProbe::connected(*m));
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
    day_file(dir / "gex_2025-01-09.db", spec().with_ticker("NDX"));
    day_file(dir / "mydata.db", spec().with_rows(3).with_ticker("").with_strikes(std::vector<double>{1990, 2000, 2010}).with_spot(2000, 1.0));
    day_file(dir / "my_pelko.db", spec().with_rows(0).with_ticker(std::nullopt));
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
        day_file(p, spec().with_rows(3).with_spot(0.0, 1.0));
        sql::Database db(p);
        db.exec("UPDATE snapshots SET spot_price = 0");
        test::LogCapture logs;
        EXPECT_FALSE(HistoryManager::infer_instrument_from_db(p).has_value());
        EXPECT_FALSE(logs.contains("Inferred instrument", "INFO"));
    }
    // A step that no instrument has: no answer.
    {
        const auto p = dir / "odd_step.db";
        day_file(p, spec().with_rows(1).with_strikes(std::vector<double>{100, 107}).with_spot(6000, 1.0));
        EXPECT_FALSE(HistoryManager::infer_instrument_from_db(p).has_value());
    }
    // Step 5 at 6000: SPX and RUT are equally far; the first in the catalogue wins.
    {
        const auto p = dir / "spx.db";
        day_file(p, spec().with_rows(2).with_strikes(std::vector<double>{6000, 6005, 6015}).with_spot(6000, 1.0));
        test::LogCapture logs;
        EXPECT_EQ(HistoryManager::infer_instrument_from_db(p), std::optional<std::string>("SPX"));
        EXPECT_TRUE(logs.contains("[HISTORY] Inferred instrument 'SPX' from data (spot\u22486001, step=5.0)", "INFO"))
            << logs.dump();
    }
}

TEST(HistoryFileProvenance, SessionFeedOfTheOpenFile) {
    test::TempDir dir;
    day_file(dir / "SPX_Pelko_IBKR_08012026.db", spec().with_rows(1));                       // no feed
    day_file(dir / "SPX_Pelko_IBKR_07012026.db", spec().with_rows(1).with_feed("gexbot"));     // pre-computed
    auto m = make_manager(dir);
    ASSERT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_08012026.db");
    EXPECT_FALSE(m->get_session_feed().has_value());
    EXPECT_FALSE(m->detect_precomputed_gex());
    ASSERT_TRUE(m->load_external_history(dir / "SPX_Pelko_IBKR_07012026.db").success);
    m->wait_for_writes();  // the file's set-up for its own family is the writer's
    EXPECT_EQ(m->get_session_feed(), std::optional<std::string>("gexbot"));
    EXPECT_TRUE(m->detect_precomputed_gex());
    EXPECT_EQ(history_library::read_feed_from_db(dir / "SPX_Pelko_IBKR_07012026.db"),
              std::optional<std::string>("gexbot"));
    EXPECT_FALSE(history_library::read_feed_from_db(dir / "missing.db").has_value());
    EXPECT_FALSE(fs::exists(dir / "missing.db"));

    m->set_session_feed("GEX-Bot");
    EXPECT_EQ(m->feed(), "gexbot");
    EXPECT_TRUE(HistoryProbe::precomputed(*m));
}

// A day file the store makes records the store's feed from its first row: the feed is the
// file's before the writer has made the file or written the row (it waits behind another job
// here), and stays the file's once it has.
TEST(HistoryFileProvenance, ANewFileRecordsTheStoresFeedFromItsFirstRow) {
    for (const char* feed : {"gexbot", "ibkr"}) {
        SCOPED_TRACE(feed);
        test::TempDir dir;
        auto m = make_manager(dir, "SPX", feed);
        const fs::path file = m->current_file();
        EXPECT_FALSE(m->get_session_feed().has_value()) << "no file, no row";

        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        HistoryProbe::enqueue(*m, detail::NotifyJob{[released] { released.wait(); }});
        ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(6000))));
        EXPECT_FALSE(history_library::read_feed_from_db(file).has_value()) << "the writer has written nothing yet";
        EXPECT_EQ(m->get_session_feed(), std::optional<std::string>(feed)) << "from the first row";

        release.set_value();
        m->wait_for_writes();
        EXPECT_EQ(history_library::read_feed_from_db(file), std::optional<std::string>(feed));
        EXPECT_EQ(m->get_session_feed(), std::optional<std::string>(feed));
    }
}

// ---------------------------------------------------------------- older names

TEST(HistoryMigration, LegacyNamesGetAnInstrument) {
    test::TempDir dir;
    day_file(dir / "gex_2025-01-09.db", spec().with_ticker("NDX"));
    day_file(dir / "gex_2025-01-10.db", spec().with_ticker(std::nullopt));
    day_file(dir / "gex_2025-01-11.db", spec().with_ticker("SPX"));
    day_file(dir / "gex_2025-01-11_B.db", spec().with_ticker("SPX"));
    day_file(dir / "gex_notadate.db", spec().with_ticker("SPX"));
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
    day_file(other / "gex_2025-01-09.db");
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
    day_file(dir / "gex_2025-01-09.db", spec().with_ticker("../../evil/x"));
    day_file(dir / "gex_2025-01-10.db", spec().with_ticker("/"));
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
    day_file(dir / "SPX_Pelko_01032026.db", spec().with_feed("gexbot"));
    dir.write("SPX_Pelko_01032026.db-wal", "");
    dir.write("SPX_Pelko_01032026.db-shm", "");
    day_file(dir / "SPX_Pelko_02032026.db");                       // no feed: stays
    day_file(dir / "SPX_Pelko_03032026.db", spec().with_feed("gexbot"));   // target exists: stays
    day_file(dir / "SPX_Pelko_GEXBOT_03032026.db", spec().with_feed("gexbot"));
    day_file(dir / "SPX_Pelko_IBKR_04032026_sample.db", spec().with_feed("ibkr"));
    day_file(dir / "SPX_Pelko_04032026_export.db", spec().with_feed("ibkr"));
    day_file(dir / "SPX_Pelko_31022026.db", spec().with_feed("ibkr"));     // no such day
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
    day_file(dir / "SPX_Pelko_IBKR_07012026.db", spec().with_rows(1));
    auto m = make_manager(dir);
    ASSERT_TRUE(HistoryProbe::viewing_historical(*m));
    test::LogCapture logs;
    m->save_panel_daily_ohlc({{"2026-01-05", 1, 2, 0.5, 1.5}, {"2026-01-06", 2, 3, 1, 2.5}});
    m->save_panel_daily_ohlc({{"2026-01-06", 9, 9, 9, 9}, {"2026-01-07", 3, 4, 2, 3.5}});
    m->save_panel_daily_vrp({{"2026-01-06", 0.02}}, 0.01, 0.005);
    m->save_panel_daily_iv_hv({{"2026-01-06", 0.15, 0.12}});
    m->save_panel_vol_index_daily({18.5, 19.0}, {"2026-01-06", "2026-01-05"});
    m->wait_for_writes();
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
        m->wait_for_writes();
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

// ---------------------------------------------------------------- whose file it is

using history_sessions::FileOwnership;

// The set-up of a new day file commits while a look at the file runs, as each statement of the
// look starts in turn (the first ones before anything is read, the later ones once the look has
// read the file): the look tells the file as one moment left it, before the set-up (nothing in
// it) or after (ours), never its tables without their meta row; and it leaves no read
// transaction open on the connection.
TEST(HistoryFileOwnership, ASetUpCommittingDuringTheLookIsSeenWholeOrNotAtAll) {
    for (int commit_at = 1; commit_at <= 4; ++commit_at) {
        SCOPED_TRACE("the set-up commits as statement " + std::to_string(commit_at) + " of the look starts");
        test::TempDir dir;
        const fs::path file = dir / "SPX_Pelko_GEXBOT_09012026.db";
        sql::Database writer(file);
        writer.exec("PRAGMA journal_mode=WAL");  // the set-up's first step: no table yet
        writer.query_value("SELECT COUNT(*) FROM sqlite_master");  // its log and index beside it now
        sql::Database look = history_sessions::open_untrusted(file, 0);
        struct Plant {
            int at;
            sql::Database& writer;
            int started = 0;
            bool landed = false;
            std::string failed;
        } plant{commit_at, writer, 0, false, {}};
        sqlite3_trace_v2(
            look.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void*, void*) -> int {
                auto& p = *static_cast<Plant*>(context);
                if (++p.started != p.at) return 0;
                try {
                    history_schema::create_tables_on_connection(p.writer, true, true, "SPX");
                    p.landed = true;
                } catch (const std::exception& e) {
                    p.failed = e.what();
                }
                return 0;
            },
            &plant);
        const FileOwnership verdict = history_sessions::ownership_by_tables(look);
        sqlite3_trace_v2(look.handle(), 0, nullptr, nullptr);
        ASSERT_TRUE(plant.failed.empty()) << plant.failed;
        EXPECT_TRUE(verdict == FileOwnership::Empty || verdict == FileOwnership::Ours)
            << "judged " << static_cast<int>(verdict);
        EXPECT_FALSE(look.in_transaction());
        if (plant.landed) {
            EXPECT_EQ(history_sessions::ownership_by_tables(look), FileOwnership::Ours);
        }
    }
}

// Another program's file lies at a day's name while a writer of this process has a set-up of it
// queued: until that set-up has run, a look does not take the file for another program's (it is
// not known yet), while the set-up's own look still does, so the set-up refuses it and leaves it
// as it is; from then on every look takes it for another program's again.
TEST(HistoryOwnershipConcurrency, AFileWhoseSetUpIsQueuedIsNotKnownUntilTheSetUpRefusesIt) {
    test::TempDir dir;
    test::LogCapture logs;
    auto m = make_manager(dir);
    const fs::path file = dir / "SPX_Pelko_IBKR_06012026.db";
    {
        sql::Database other(file);
        other.exec("CREATE TABLE notes (x); INSERT INTO notes VALUES (1)");
    }
    const test::FileDigest before = test::digest_of(file);
    ASSERT_EQ(history_sessions::file_ownership(file, nullptr, 0), FileOwnership::Foreign);

    std::promise<void> go;
    HistoryProbe::enqueue(*m, detail::NotifyJob{[ready = go.get_future().share()] { ready.wait(); }});
    std::promise<detail::SetUpOutcome> outcome;
    HistoryProbe::enqueue(*m, detail::SetUpJob{detail::FileTarget{file.string(), false, "SPX"},
                                               [&outcome](detail::SetUpOutcome o) { outcome.set_value(o); }});
    std::string why;
    EXPECT_EQ(history_sessions::file_ownership(file, &why, 0), FileOwnership::Unknown);
    EXPECT_EQ(why, history_sessions::SET_UP_UNDER_WAY);
    EXPECT_EQ(history_sessions::look_at_day_file(file, 0).ownership, FileOwnership::Unknown);
    EXPECT_EQ(history_sessions::ownership_for_set_up(file, 0), FileOwnership::Foreign) << "the set-up's own look";

    go.set_value();
    EXPECT_EQ(outcome.get_future().get(), detail::SetUpOutcome::Failed);
    m->wait_for_writes();
    EXPECT_TRUE(logs.contains("is not a day file of this program: left as it is, nothing recorded into it")) << logs.dump();
    EXPECT_EQ(history_sessions::file_ownership(file, nullptr, 0), FileOwnership::Foreign);
    EXPECT_EQ(test::digest_of(file), before);
    m->close();
}

// Fresh stores record their first rows (an event first, whose job makes the day file, as a
// connection's does) while another thread looks at the day file as the store's opener does, over
// and over: whatever moment of the set-up a look meets, no look takes the file for another
// program's, and every day's meta names the feed that recorded it.
TEST(HistoryOwnershipConcurrency, AFreshDayFileIsNeverTakenForAnotherProgramsWhileItIsSetUp) {
    constexpr int STORES = 60;
    constexpr int ROWS = 3;
    std::size_t looks = 0;
    std::vector<std::string> foreign;
    test::LogCapture logs;
    for (int store = 0; store < STORES; ++store) {
        SCOPED_TRACE("store " + std::to_string(store));
        test::TempDir dir;
        auto m = make_manager(dir, "SPX", "gexbot");
        const fs::path today = m->current_file();
        ASSERT_FALSE(fs::exists(today));
        std::atomic<bool> written{false};
        std::thread looker([&] {
            while (!written.load()) {
                std::string why;
                if (history_sessions::file_ownership(today, &why, 0) == FileOwnership::Foreign)
                    foreign.push_back("store " + std::to_string(store) + ": " + why);
                ++looks;
            }
        });
        m->log_event("data_resumed", "");
        for (int row = 0; row < ROWS; ++row)
            m->save_snapshot(test::frame(test::at(NOW) + row, nullptr, metrics_with_spot(6000.0 + row)));
        m->wait_for_writes();
        written.store(true);
        looker.join();
        m->close();
        m.reset();
        ASSERT_EQ(rows_in(today), ROWS) << logs.dump();
        sql::Database db(today, sql::OpenMode::ReadOnly, 0);
        const auto feed = db.query_value("SELECT data_provider FROM meta WHERE id = 1");
        EXPECT_EQ(feed ? sql::as_text(*feed) : std::nullopt, std::optional<std::string>("gexbot"));
    }
    EXPECT_TRUE(foreign.empty()) << foreign.size() << " of " << looks << " looks, first "
                                 << (foreign.empty() ? std::string() : foreign.front());
    EXPECT_FALSE(logs.contains("is not a day file of this program")) << logs.dump();
}

}  // namespace
}  // namespace pelko
