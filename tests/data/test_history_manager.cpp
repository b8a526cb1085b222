#include "data/history_manager.h"

#include <atomic>
#include <filesystem>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/open_counting_vfs.h"
#include "support/pump_until.h"
#include "support/sleep_counting_vfs.h"
#include "support/temp_dir.h"
#include "support/thread_sleeps.h"
#include "data/history_probe.h"
#include "data/store_writers.h"
#include "support/history_fixtures.h"
#include "workers/worker_fixtures.h"

namespace pelko {
namespace {

using date::day;
using date::month;
using date::year;
namespace fs = std::filesystem;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
constexpr TradingDay TODAY{year{2026}, month{1}, day{9}};
constexpr TradingDay YESTERDAY{year{2026}, month{1}, day{8}};

using detail::HistoryProbe;
using test::metrics_with_spot;
using test::rows_in;

void make_day_file(const fs::path& path, int rows, bool precomputed = false) {
    test::make_day_file(path, test::DaySpec{}
                                  .with_rows(rows)
                                  .with_precomputed(precomputed)
                                  .with_spot(6000.0, 1.0)
                                  .with_first_ts("2026-01-08T15:00:00+00:00", 1.0));
}

std::unique_ptr<HistoryManager> make_manager(const test::TempDir& dir, std::string_view feed = "ibkr",
                                             WallClock clock = {}) {
    return test::make_manager(dir.path(), "SPX", feed, std::move(clock), NOW);
}

// ---------------------------------------------------------------- start-up

// The start looks at this instrument's and feed's files newest first, each once, and stops at the
// first that holds rows: the older days, and the files of other instruments and feeds, are never
// opened.
TEST(HistoryManagerStartup, LooksAtEachCandidateOnceAndStopsAtTheFirstWithRows) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_08012026.db", 0);  // the newest holds no row yet
    for (const char* name : {"SPX_Pelko_IBKR_07012026.db", "SPX_Pelko_IBKR_06012026.db", "SPX_Pelko_IBKR_05012026.db",
                             "SPX_Pelko_GEXBOT_08012026.db", "NDX_Pelko_IBKR_08012026.db"})
        make_day_file(dir / name, 2);
    test::OpenCountingVfs vfs;
    auto m = make_manager(dir);
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_07012026.db");
    EXPECT_EQ(vfs.opens("SPX_Pelko_IBKR_08012026.db"), 1);
    for (const char* name : {"SPX_Pelko_IBKR_06012026.db", "SPX_Pelko_IBKR_05012026.db", "SPX_Pelko_GEXBOT_08012026.db",
                             "NDX_Pelko_IBKR_08012026.db"})
        EXPECT_EQ(vfs.opens(name), 0) << name;
    m->close();
    m.reset();  // its connections went through the counting layer
}

TEST(HistoryManagerStartup, EmptyFolderTargetsTodayWithoutCreatingIt) {
    test::TempDir dir;
    test::LogCapture logs;
    auto m = make_manager(dir);
    EXPECT_EQ(m->current_file(), dir / "SPX_Pelko_IBKR_09012026.db");
    EXPECT_FALSE(fs::exists(m->current_file()));
    EXPECT_FALSE(HistoryProbe::connected(*m));
    EXPECT_FALSE(HistoryProbe::viewing_historical(*m));
    EXPECT_EQ(m->get_count(), 0);
    EXPECT_FALSE(fs::exists(m->current_file()));
    EXPECT_TRUE(logs.contains("[HISTORY] No existing history. Ready for 2026-01-09", "INFO"));
    EXPECT_FALSE(HistoryProbe::day_has_snapshots(*m, TODAY));
    EXPECT_FALSE(fs::exists(m->current_file()));
}

TEST(HistoryManagerStartup, PrefersTheNewestDayThatHoldsSnapshots) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_09012026.db", 0);
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", 3);
    make_day_file(dir / "SPX_Pelko_GEXBOT_08012026.db", 3, true);  // other feed
    make_day_file(dir / "NDX_Pelko_IBKR_08012026.db", 3);           // other instrument
    test::LogCapture logs;
    auto m = make_manager(dir);
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_07012026.db");
    EXPECT_TRUE(HistoryProbe::viewing_historical(*m));
    EXPECT_TRUE(HistoryProbe::connected(*m));
    EXPECT_EQ(m->get_count(), 3);
    EXPECT_TRUE(logs.contains(
        "[HISTORY] Loaded most recent database: SPX_Pelko_IBKR_07012026.db (trading day: 2026-01-07)", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Starting in historical view mode (2026-01-07), today is 2026-01-09", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Loaded: 3 snapshots", "INFO"));
    EXPECT_TRUE(m->viewing_external_file());
    EXPECT_TRUE(m->viewing_other_session());
}

TEST(HistoryManagerStartup, DamagedDayFileIsSkipped) {
    test::TempDir dir;
    dir.write("SPX_Pelko_IBKR_09012026.db", std::string(8192, 'x'));
    make_day_file(dir / "SPX_Pelko_IBKR_08012026.db", 0);
    test::LogCapture logs;
    auto m = make_manager(dir);
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_08012026.db");
    EXPECT_TRUE(HistoryProbe::connected(*m));
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to open database: ", "ERROR"));
    EXPECT_TRUE(logs.contains("[HISTORY] Skipping day file SPX_Pelko_IBKR_09012026.db at start-up", "WARNING"));

    // Nothing opens at all: the store still starts, on today's name.
    test::TempDir only_bad;
    only_bad.write("SPX_Pelko_IBKR_08012026.db", std::string(8192, 'x'));
    auto m2 = make_manager(only_bad);
    EXPECT_EQ(m2->current_file().filename(), "SPX_Pelko_IBKR_09012026.db");
    EXPECT_FALSE(HistoryProbe::connected(*m2));
}

TEST(HistoryManagerStartup, ForeignFileNamedLikeALaterDayIsPassedOverAndLeftUntouched) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", 3);
    // Someone else's database under today's name, with a table of our name and rows in it.
    const auto foreign = dir / "SPX_Pelko_IBKR_09012026.db";
    {
        sql::Database db(foreign);
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO snapshots (note) VALUES "
                "('a'), ('b')");
    }
    const std::string before = test::TempDir::read(foreign);
    test::LogCapture logs;
    auto m = make_manager(dir);
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_07012026.db");
    EXPECT_EQ(m->get_count(), 3);
    EXPECT_TRUE(logs.contains(
        "[HISTORY] Passing over SPX_Pelko_IBKR_09012026.db at start-up: not a day file of this program", "INFO"))
        << logs.dump();
    EXPECT_EQ(logs.count("Passing over"), 1) << logs.dump();
    EXPECT_FALSE(logs.contains("opened read-only and left unchanged")) << "never opened as the day";
    EXPECT_EQ(test::TempDir::read(foreign), before);
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_09012026.db-wal"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_09012026.db-shm"));
}

TEST(HistoryManagerStartup, FileLeftByACrashStillCountsItsSnapshots) {
    test::TempDir dir;
    const auto live = dir / "live.db";
    sql::Database db(live);
    history_schema::create_tables_on_connection(db, false, false, "SPX");
    db.exec("PRAGMA wal_autocheckpoint=0");
    db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('t', 1)");
    // A copy taken while the rows still sit in the WAL is what a crash leaves behind.
    const auto crashed = dir / "SPX_Pelko_IBKR_08012026.db";
    fs::copy_file(live, crashed);
    fs::copy_file(fs::path(live.string() + "-wal"), fs::path(crashed.string() + "-wal"));
    // Whether a file holds a snapshot row (a file left by a crash included).
    EXPECT_TRUE(detail::DayFiles::has_snapshots(crashed));
    EXPECT_FALSE(detail::DayFiles::has_snapshots(dir / "absent.db"));
    EXPECT_FALSE(fs::exists(dir / "absent.db"));
}

// A crash before the first checkpoint leaves today's file with its header only and its rows in a
// log without the log's index. The start judges it on the connection that read those rows: it is
// the day, and the older day is never opened.
TEST(HistoryManagerStartup, TodaysFileACrashLeftWithItsRowsInTheLogIsTheStartUpDay) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_08012026.db", 2);
    const auto today = dir / "SPX_Pelko_IBKR_09012026.db";
    {
        const auto live = dir / "live.db";
        sql::Database db(live);
        history_schema::create_tables_on_connection(db, false, false, "SPX");
        db.exec("PRAGMA wal_autocheckpoint=0");
        db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-09T14:59:00+00:00', 6000)");
        fs::copy_file(live, today);
        fs::copy_file(history_sessions::with_suffix(live, "-wal"), history_sessions::with_suffix(today, "-wal"));
    }
    ASSERT_FALSE(fs::exists(history_sessions::with_suffix(today, "-shm")));
    std::string why;
    ASSERT_EQ(history_sessions::file_ownership(today, &why, 0), history_sessions::FileOwnership::Unknown)
        << "the file's own pages hold nothing yet";
    ASSERT_EQ(why, "its log lies beside it without its index");

    test::LogCapture logs;
    std::unique_ptr<HistoryManager> m;
    {
        test::OpenCountingVfs vfs;
        m = make_manager(dir);
        EXPECT_EQ(vfs.opens("SPX_Pelko_IBKR_08012026.db"), 0) << "the older day is never looked at";
        EXPECT_EQ(m->current_file(), today);
        EXPECT_FALSE(logs.contains("Passing over")) << logs.dump();
        EXPECT_FALSE(HistoryProbe::viewing_historical(*m));
        EXPECT_EQ(m->get_count(), 1);
        m->close();
        m.reset();  // its connections went through the counting layer
    }
    EXPECT_TRUE(logs.contains("[HISTORY] Loaded most recent database: SPX_Pelko_IBKR_09012026.db", "INFO"))
        << logs.dump();
}

TEST(HistoryManagerStartup, ConnectionWhoseSetUpFailedIsNotKept) {
    test::TempDir dir;
    const auto today = dir / "SPX_Pelko_IBKR_09012026.db";
    {
        sql::Database db(today);
        // Ours by its meta row, but the set-up fails inside its transaction.
        db.exec("CREATE TABLE meta (id INTEGER PRIMARY KEY, foo TEXT); INSERT INTO meta VALUES (1, 'x')");
    }
    test::LogCapture logs;
    auto m = make_manager(dir);
    // The set-up is the writer's; it fails there, and the start is left without a connection.
    m->wait_for_writes();
    EXPECT_FALSE(HistoryProbe::connected(*m));
    EXPECT_TRUE(logs.contains("[HISTORY] Set-up of SPX_Pelko_IBKR_09012026.db failed: ", "WARNING"));
    // The row goes behind a new try of the set-up, which fails the same way: it is reported back,
    // so the timeline that counted it drops it again.
    EXPECT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(1))));
    m->wait_for_writes();
    EXPECT_TRUE(logs.contains("[HISTORY] async snapshot write failed: ", "ERROR"));
    const auto failures = m->take_write_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].new_row);
    EXPECT_FALSE(HistoryProbe::connected(*m));
    // No write transaction was left behind: another connection writes at once.
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    sql::Transaction txn(other);
    txn.commit();
}

TEST(HistoryManagerStartup, TheFileOfADayIsNamedForItsFeed) {
    test::TempDir dir;
    auto m = make_manager(dir);
    EXPECT_EQ(m->file_for_day(YESTERDAY), dir / "SPX_Pelko_IBKR_08012026.db");
    EXPECT_EQ(m->file_for_day(YESTERDAY, "GexBot").filename(), "SPX_Pelko_GEXBOT_08012026.db");
}

TEST(HistoryManagerStartup, ArgumentsAreSanitised) {
    test::TempDir dir;
    HistoryManager m(dir.path(), "S&P 500", std::nullopt, "Gex-Bot", test::fixed_clock(NOW));
    EXPECT_EQ(HistoryProbe::instrument_id(m), "SP500");
    EXPECT_EQ(m.feed(), "gexbot");
    EXPECT_TRUE(HistoryProbe::precomputed(m));
    EXPECT_EQ(HistoryProbe::snapshot_cols(m).size(), 68u);
    HistoryManager none(dir.path(), "", std::nullopt, std::nullopt, test::fixed_clock(NOW));
    EXPECT_EQ(HistoryProbe::instrument_id(none), "UNKNOWN");
    EXPECT_EQ(none.feed(), "ibkr");
    EXPECT_EQ(HistoryProbe::sg_cols(none).size(), 17u);
    EXPECT_THROW(HistoryManager(dir.path(), "SPX", MarketSession("America/New_York", "09:30", "16:00", 6.5, "US", "1800"),
                                std::nullopt, test::fixed_clock(NOW)),
                 HistoryError);
}

// ---------------------------------------------------------------- clock and day roll

TEST(HistoryManagerClock, TradingDayFollowsTheEveningSession) {
    test::TempDir dir;
    auto m = make_manager(dir);
    const TradingDay mon{year{2026}, month{1}, day{5}}, tue{year{2026}, month{1}, day{6}};
    EXPECT_EQ(m->trading_day_of(test::at("2026-01-05T17:59:00-05:00")), mon);
    EXPECT_EQ(m->trading_day_of(test::at("2026-01-05T18:00:00-05:00")), tue);
    EXPECT_EQ(m->trading_day_of(test::at("2026-01-05T18:00:00-05:00").seconds()), tue);
    EXPECT_DOUBLE_EQ(m->trading_day_start_epoch(tue), test::at("2026-01-05T18:00:00-05:00").seconds());
    EXPECT_EQ(m->get_current_trading_day(), TODAY);
}

TEST(HistoryManagerClock, RollAndKeepViewing) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_09012026.db", 2);
    auto m = make_manager(dir);
    ASSERT_TRUE(HistoryProbe::connected(*m));
    test::LogCapture logs;
    m->start_trading_day(TODAY);
    EXPECT_TRUE(logs.lines().empty());

    const TradingDay next{year{2026}, month{1}, day{12}};
    m->start_trading_day(next);
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_12012026.db");
    EXPECT_FALSE(fs::exists(m->current_file()));
    EXPECT_FALSE(HistoryProbe::connected(*m));
    EXPECT_FALSE(m->viewing_external_file());
    EXPECT_EQ(HistoryProbe::count_cache(*m), -1);
    EXPECT_TRUE(logs.contains("[HISTORY] New trading day detected in snapshot data: 2026-01-12 (was 2026-01-09)"));
    EXPECT_TRUE(logs.contains("[HISTORY] Rotated to new file: SPX_Pelko_IBKR_12012026.db"));

    m->keep_viewing_past_day();
    m->keep_viewing_past_day();
    EXPECT_EQ(logs.count("[HISTORY] New trading day while viewing 2026-01-12"), 1);
    EXPECT_TRUE(HistoryProbe::viewing_historical(*m));
}

// ---------------------------------------------------------------- save path

TEST(HistorySave, RecordsAndReplacesDuplicates) {
    test::TempDir dir;
    auto m = make_manager(dir);
    const UtcTime t = test::at("2026-01-09T14:59:00+00:00");
    StrikeTable gex = StrikeTable::from_strikes({6000, 6005});
    gex.set_column("net_gex", std::vector<double>{1.0, 0.0});
    test::LogCapture logs;
    EXPECT_TRUE(m->save_snapshot(test::frame(t, &gex, metrics_with_spot(6001))));
    EXPECT_TRUE(logs.contains("[HISTORY] Opening database for first save", "INFO"));
    m->wait_for_writes();
    EXPECT_EQ(m->get_count(), 1);
    EXPECT_FALSE(m->save_snapshot(test::frame(t, &gex, metrics_with_spot(6002))));
    EXPECT_TRUE(logs.contains("[HISTORY] Duplicate event time 2026-01-09T14:59:00+00:00 \u2014 row replaced, "
                              "timeline not extended",
                              "DEBUG"));
    m->wait_for_writes();
    EXPECT_EQ(m->get_count(), 1);
    const auto path = m->current_file();
    {
        sql::Database db(path, sql::OpenMode::ReadOnly);
        EXPECT_EQ(std::get<double>(*db.query_value("SELECT spot_price FROM snapshots")), 6002.0);
        EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM strike_greeks"), 1);
        EXPECT_EQ(std::get<std::string>(*db.query_value("SELECT data_provider FROM meta")), "ibkr");
    }
    m.reset();
    // A later session of the same day finds the stored row.
    auto again = make_manager(dir);
    EXPECT_FALSE(again->save_snapshot(test::frame(t, nullptr, metrics_with_spot(6003))));
    again->wait_for_writes();
    EXPECT_EQ(rows_in(path), 1);
}

TEST(HistorySave, StaleAndUnusableFramesRecordNothing) {
    test::TempDir dir;
    auto m = make_manager(dir);
    test::LogCapture logs;
    EXPECT_FALSE(m->save_snapshot(test::frame(test::at("2026-01-08T15:00:00+00:00"), nullptr, metrics_with_spot(1))));
    EXPECT_TRUE(logs.contains("[HISTORY] Skipping stale frame from previous trading day (2026-01-08) \u2014 market "
                              "likely closed",
                              "DEBUG"));
    // A frame without its time or its metrics is refused, and says why.
    for (const char* missing : {"timestamp", "metrics"}) {
        DataPackage f = test::frame(test::at(NOW), nullptr, metrics_with_spot(1));
        if (std::string(missing) == "timestamp") f.timestamp.reset();
        else f.metrics.reset();
        EXPECT_FALSE(m->save_snapshot(f));
        EXPECT_TRUE(logs.contains(std::string("[HISTORY] Frame not recorded: it has no ") + missing, "WARNING"));
    }
    EXPECT_FALSE(fs::exists(m->current_file()));
    // A present-but-null spot fails at the insert on the writer, which reports it back.
    EXPECT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, [] { Metrics x; x.spot_price = std::nullopt; return x; }())));
    m->wait_for_writes();
    EXPECT_TRUE(logs.contains("[HISTORY] async snapshot write failed: ", "ERROR"));
    auto failures = m->take_write_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].new_row);
    EXPECT_EQ(failures[0].timestamp, NOW);
    EXPECT_EQ(HistoryProbe::count_cache(*m), -1);
    EXPECT_EQ(m->get_count(), 0);
    // The lost row does not block a later frame of the same time.
    EXPECT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(2))));
    m->wait_for_writes();
    EXPECT_EQ(m->get_count(), 1);
}

TEST(HistorySave, ReroutesIntoTheLiveFileWhileAPastDayIsOpen) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_08012026.db", 2);
    auto m = make_manager(dir);
    ASSERT_TRUE(HistoryProbe::viewing_historical(*m));
    const auto live = dir / "SPX_Pelko_IBKR_09012026.db";
    auto [none, cacheable] = HistoryProbe::scoped_day_conn(*m, "live");
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(cacheable);
    EXPECT_TRUE(m->get_todays_oi().first.empty());  // live inputs never create the live file
    EXPECT_FALSE(fs::exists(live));

    test::LogCapture logs;
    EXPECT_FALSE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(6000))));
    EXPECT_TRUE(logs.contains("[HISTORY] Saved live snapshot to SPX_Pelko_IBKR_09012026.db while viewing historical data"));
    m->wait_for_writes();
    EXPECT_EQ(rows_in(live), 1);
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_08012026.db");
    EXPECT_EQ(m->get_count(), 2);
    EXPECT_TRUE(m->take_write_failures().empty());
    // The writer made the live file; its connection opens at the next read of it.
    ASSERT_NE(test::latest_live_row(*m), nullptr);
    EXPECT_TRUE(logs.contains("[HISTORY] Opening separate connection for live day-file: SPX_Pelko_IBKR_09012026.db"));
    EXPECT_EQ(test::latest_live_row(*m)->metrics->spot_price.opt(), 6000.0);
    EXPECT_NE(HistoryProbe::scoped_day_conn(*m, "live").first, nullptr);
    EXPECT_EQ(HistoryProbe::scoped_day_conn(*m, "view").first, HistoryProbe::connection(*m));
    // Panel saves go to the live file too; the view reads its own file.
    m->save_panel_daily_vrp({{"2026-01-08", 0.5}}, 0.1, 0.2);
    m->wait_for_writes();
    EXPECT_EQ(rows_in(live, "panel_daily_vrp"), 1);
    EXPECT_TRUE(m->get_panel_daily_vrp().series.empty());
    // The live file belongs to this feed now.
    sql::Database db(live, sql::OpenMode::ReadOnly);
    EXPECT_EQ(std::get<std::string>(*db.query_value("SELECT data_provider FROM meta")), "ibkr");
}

TEST(HistorySave, DayFileCapStopsRecordingOnce) {
    test::TempDir dir;
    auto m = make_manager(dir);
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at("2026-01-09T14:00:00+00:00"), nullptr, metrics_with_spot(1))));
    m->wait_for_writes();
    HistoryProbe::set_count_cache(*m, MAX_SNAPSHOTS_PER_DAY - 1);
    EXPECT_TRUE(m->save_snapshot(test::frame(test::at("2026-01-09T14:00:10+00:00"), nullptr, metrics_with_spot(1))));
    m->wait_for_writes();
    ASSERT_EQ(HistoryProbe::count_cache(*m), MAX_SNAPSHOTS_PER_DAY);
    test::LogCapture logs;
    EXPECT_FALSE(m->save_snapshot(test::frame(test::at("2026-01-09T14:00:20+00:00"), nullptr, metrics_with_spot(1))));
    EXPECT_FALSE(m->save_snapshot(test::frame(test::at("2026-01-09T14:00:30+00:00"), nullptr, metrics_with_spot(1))));
    EXPECT_EQ(logs.count("[HISTORY] SPX_Pelko_IBKR_09012026.db holds 12960 snapshots, more than a full day at the "
                         "finest recording interval allows (12960): recording stopped for this file. The save "
                         "throttle or the day rotation is not working."),
              1);
    EXPECT_TRUE(m->recording_stopped());
    m->wait_for_writes();
    sql::Database db(m->current_file(), sql::OpenMode::ReadOnly);
    EXPECT_EQ(std::get<std::string>(*db.query_value("SELECT detail FROM events WHERE kind = 'recording_stopped'")),
              "day file full: 12960 snapshots");
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots"), 2);
}

TEST(HistorySave, NewTradingDayRotatesAndRecordsSamplesAgain) {
    test::TempDir dir;
    test::ManualClock clock(test::at(NOW));
    auto m = make_manager(dir, "ibkr", clock.fn());
    auto curve = std::make_shared<ExposureCurve>();
    curve->strikes = {100, 105};
    curve->values = {1.0, 2.0};
    auto bundle = std::make_shared<ExpiryBundle>();
    bundle->curves[CurveKey::Vanna] = curve;
    ExpiryBundles bundles{{{"vanna", "next"}, bundle}, {{"bogus", "next"}, bundle}};
    ExpiryStamps stamps{{{"vanna", "next"}, test::at("2026-01-09T14:00:00+00:00")},
                        {{"bogus", "next"}, test::at("2026-01-09T14:00:00+00:00")}};

    EXPECT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(1), nullptr, std::nullopt, &bundles, &stamps)));
    EXPECT_TRUE(HistoryProbe::samples_dirty(*m));
    // The same stamp again: no new sample.
    EXPECT_TRUE(m->save_snapshot(test::frame(test::at("2026-01-09T15:00:10+00:00"), nullptr, metrics_with_spot(1), nullptr,
                                 std::nullopt, &bundles, &stamps)));
    m->wait_for_writes();
    const auto first = m->current_file();
    EXPECT_EQ(rows_in(first, "expiry_levels"), 1);
    EXPECT_EQ(rows_in(first, "expiry_strikes"), 2);

    // Evening session start: the next trading day's frames roll the store.
    clock.set(test::at("2026-01-09T18:30:00-05:00"));
    EXPECT_TRUE(m->save_snapshot(test::frame(clock.now(), nullptr, metrics_with_spot(1), nullptr, std::nullopt, &bundles, &stamps)));
    m->wait_for_writes();
    EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_10012026.db");
    EXPECT_EQ(rows_in(m->current_file(), "expiry_levels"), 1);
    EXPECT_EQ(rows_in(first), 2);
}

TEST(HistorySave, ClosedManagerDropsFrames) {
    test::TempDir dir;
    auto m = make_manager(dir);
    m->close();
    test::LogCapture logs;
    EXPECT_FALSE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(1))));
    EXPECT_TRUE(logs.contains("[HISTORY] Writer closed; dropping late snapshot", "DEBUG"));
    m->log_event("session_end");  // no writer: nothing happens, nothing thrown
    m->close();
}

// ---------------------------------------------------------------- writer

TEST(HistoryWriter, JobsNameTheirFileAndFailuresCostOnlyTheJob) {
    test::TempDir dir;
    auto m = make_manager(dir);
    m->log_event("session_start", "feed=ibkr");
    m->wait_for_writes();
    const auto today = dir / "SPX_Pelko_IBKR_09012026.db";
    ASSERT_TRUE(fs::exists(today));
    {
        sql::Database db(today, sql::OpenMode::ReadOnly);
        EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM column_dictionary"), 135);
        auto ev = db.query_rows("SELECT timestamp, kind, detail FROM events");
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(std::get<std::string>(ev[0][0]), NOW);
        EXPECT_EQ(std::get<std::string>(ev[0][2]), "feed=ibkr");
    }

    test::LogCapture logs;
    std::vector<HistoryWriteFailure> seen;
    std::mutex seen_mutex;
    HistoryProbe::set_on_write_failed(*m, [&](const HistoryWriteFailure& f) {
        std::lock_guard lock(seen_mutex);
        seen.push_back(f);
    });
    detail::SnapshotJob bad;
    bad.target = {(dir / "missing" / "x.db").string(), false, "SPX"};
    bad.snapshot_sql = HistoryProbe::snapshot_sql(*m);
    bad.new_row = true;
    bad.timestamp = "t";
    HistoryProbe::enqueue(*m, bad);

    // The count of the open file grows only for new rows of that file.
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(1))));
    m->wait_for_writes();
    EXPECT_EQ(logs.count("[HISTORY] async snapshot write failed: "), 1);
    EXPECT_EQ(m->get_count(), 1);
    {
        std::lock_guard lock(seen_mutex);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].db_path, bad.target.db_path);
    }
    detail::SnapshotJob other;
    other.target = {(dir / "SPX_Pelko_IBKR_05012026.db").string(), false, "SPX"};
    other.snapshot_sql = HistoryProbe::snapshot_sql(*m);
    other.snapshot_values = history_rows::build_snapshot_values(metrics_with_spot(1), test::at(NOW), std::nullopt,
                                                                HistoryProbe::snapshot_cols(*m));
    other.new_row = true;
    HistoryProbe::enqueue(*m, other);
    m->wait_for_writes();
    EXPECT_EQ(m->get_count(), 1);
    EXPECT_EQ(rows_in(other.target.db_path), 1);

    // After a flush the file can be removed; the next job reopens a connection.
    HistoryProbe::release_all_file_handles(*m);
    EXPECT_FALSE(HistoryProbe::connected(*m));
    fs::remove(other.target.db_path);
    fs::remove(other.target.db_path + "-wal");
    fs::remove(other.target.db_path + "-shm");
    HistoryProbe::enqueue(*m, other);
    m->wait_for_writes();
    EXPECT_EQ(rows_in(other.target.db_path), 1);
    m->wait_for_writes();  // an empty queue returns at once
}

TEST(HistoryWriter, CloseWritesEverythingQueued) {
    test::TempDir dir;
    auto m = make_manager(dir);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW) + i, nullptr, metrics_with_spot(i))));
    }
    const auto path = m->current_file();
    m->close();
    EXPECT_FALSE(HistoryProbe::writer_open(*m));
    EXPECT_EQ(rows_in(path), 50);
}

// GUI-thread writes to the file the writer is writing: recorded frames, panel saves through
// the live write connection, session events and rerouted saves. With one lock order for every
// write transaction none of them waits out the busy timeout and nothing is lost.
TEST(HistoryWriterConcurrency, GuiWritesRunAgainstTheWriterWithoutLoss) {
    test::TempDir dir;
    test::LogCapture logs;
    constexpr int N = 150;
    auto m = make_manager(dir);
    const auto start = test::at("2026-01-09T14:30:00+00:00");
    StrikeTable gex = StrikeTable::from_strikes({6000, 6005, 6010});
    gex.set_column("net_gex", std::vector<double>{1, 2, 3});
    OiData oi{{6000.0, StrikeOi{10, 20}}};
    for (int i = 0; i < N; ++i) {
        ASSERT_TRUE(m->save_snapshot(test::frame(start + i, &gex, metrics_with_spot(6000 + i), &oi, std::string("20260109"))));
        m->save_panel_daily_vrp({{"d" + std::to_string(i), 0.01 * i}}, 0.0, 1.0);
        m->log_event("data_resumed", std::to_string(i));
    }
    m->wait_for_writes();
    const auto live = m->current_file();
    EXPECT_EQ(m->get_count(), N);
    EXPECT_EQ(rows_in(live), N);
    EXPECT_EQ(rows_in(live, "panel_daily_vrp"), N) << logs.dump();
    EXPECT_EQ(rows_in(live, "events"), N);
    EXPECT_EQ(rows_in(live, "strike_greeks"), 3 * N);

    // Rerouted saves into the live file while a past day is open and events go through the writer.
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", 1);
    test::view_file(*m, dir / "SPX_Pelko_IBKR_07012026.db", TradingDay{year{2026}, month{1}, day{7}});
    for (int i = 0; i < N; ++i) {
        EXPECT_FALSE(m->save_snapshot(test::frame(start + 1000 + i, &gex, metrics_with_spot(6100 + i))));
        m->log_event("data_gap", std::to_string(i));
    }
    m->wait_for_writes();
    EXPECT_EQ(rows_in(live), 2 * N);
    EXPECT_EQ(rows_in(live, "events"), 2 * N);
    EXPECT_FALSE(logs.contains("async snapshot write failed"));
    EXPECT_FALSE(logs.contains("Failed to save to live database"));
    m->close();
}

// Another program with `file` open: its log and index lie beside it.
sql::Database another_program_on(const fs::path& file) {
    sql::Database other(file, sql::OpenMode::ReadWrite, 0);
    other.query_value("SELECT COUNT(*) FROM snapshots");
    return other;
}

// It takes the file for itself (exclusive locking mode, a row written at `timestamp`), past
// every reader, until it closes.
void hold_past_readers(sql::Database& other, const std::string& timestamp) {
    other.exec("PRAGMA locking_mode=EXCLUSIVE");
    other.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, 1)", {timestamp});
}

// A reference-table save whose open of the live day's file fails on the GUI thread (another
// program holds the file past every reader; so too a file caught half made by the writer) still
// goes to the writer, which writes it once the file is free: the open was only a first look.
TEST(HistoryWriterConcurrency, AReferenceSaveWhoseOpenFailsStillReachesTheFile) {
    test::TempDir dir;
    test::LogCapture logs;
    const auto today = dir / "SPX_Pelko_IBKR_09012026.db";
    make_day_file(today, 1);
    sql::Database other = another_program_on(today);
    auto m = make_manager(dir);
    ASSERT_EQ(m->current_file(), today);
    HistoryProbe::disconnect(*m);
    hold_past_readers(other, "2026-01-09T15:00:00+00:00");  // while the store's reader is closed

    m->save_panel_daily_ohlc({{"2026-01-08", 1, 2, 0.5, 1.5}});
    m->save_panel_daily_vrp({{"2026-01-08", 0.5}}, 0.1, 0.2);
    m->save_panel_daily_iv_hv({{"2026-01-08", 0.2, 0.3}});
    m->save_panel_vol_index_daily({17.5}, {"2026-01-08"});
    EXPECT_FALSE(HistoryProbe::connected(*m));  // every open met the other program's hold
    other.close();
    m->wait_for_writes();
    for (const char* table : {"panel_daily_ohlc", "panel_daily_vrp", "panel_daily_iv_hv", "panel_vol_index_daily"}) {
        EXPECT_EQ(rows_in(today, table), 1) << table << "\n" << logs.dump();
    }
    EXPECT_FALSE(logs.contains("[HISTORY] Failed to save panel"));
    m->close();
}

// Another program keeps a write transaction open on today's file (a database browser with
// unsaved changes). The writer waits for it, up to its busy time-out; meanwhile every call of a
// live frame on the GUI thread (its save, the chart-data step's reads, the reference saves, the
// status line) returns at once: before the writer's wait ends, so while the other program still
// holds the lock. The try still running says nothing on the status line, also past the busy
// time-out on the store's clock; once the other program lets go, recording resumes by itself and
// no frame is lost.
TEST(HistoryWriterConcurrency, ALiveFrameReturnsWhileAnotherProgramHoldsTheDayFile) {
    test::TempDir dir;
    auto m = make_manager(dir);
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->load(); });
    std::mutex order_mutex;
    std::vector<std::string> order;
    HistoryProbe::set_on_write_failed(*m, [&](const HistoryWriteFailure& f) {
        std::lock_guard lock(order_mutex);
        order.push_back("the writer gave up: " + f.error);
    });
    const auto t0 = test::at("2026-01-09T14:30:00+00:00");
    ASSERT_TRUE(m->save_snapshot(test::frame(t0, nullptr, metrics_with_spot(6000))));
    m->save_panel_daily_ohlc({{"2026-01-08", 1, 2, 0.5, 1.5}});
    m->wait_for_writes();
    ASSERT_EQ(m->get_count(), 1);
    const auto today = m->current_file();

    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    std::promise<void> writer_waits;
    bool told = false;  // writer thread only
    HistoryProbe::set_before_begin(*m, [&] {
        if (!std::exchange(told, true)) writer_waits.set_value();
    });
    ASSERT_TRUE(m->save_snapshot(test::frame(t0 + 10.0, nullptr, metrics_with_spot(6001))));
    writer_waits.get_future().wait();  // the writer is at its BEGIN, behind the other program

    // The live frame.
    EXPECT_TRUE(m->save_snapshot(test::frame(t0 + 20.0, nullptr, metrics_with_spot(6002))));
    EXPECT_EQ(m->get_count(), 1);
    ASSERT_NE(m->get_latest_snapshot(), nullptr);
    EXPECT_EQ(m->get_latest_snapshot()->metrics->spot_price.opt(), 6000.0);
    m->get_full_day_spot_data();
    m->get_full_day_level_data();
    m->get_todays_oi();
    EXPECT_EQ(m->get_panel_daily_ohlc().size(), 1u);
    m->get_panel_daily_vrp();
    m->get_panel_daily_iv_hv();
    m->get_panel_vol_index_daily();
    m->save_panel_daily_vrp({{"2026-01-08", 0.5}}, 0.1, 0.2);
    m->log_event("data_gap", "test");
    EXPECT_FALSE(m->take_open_file_replaced());
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);  // within the busy time-out
    {
        std::lock_guard lock(order_mutex);
        order.push_back("the live frame returned");
    }

    // The writer has waited longer than the busy time-out, on the store's clock: a try still
    // running is no refused write, and says nothing new.
    clock->store(100.0 + 10.5);
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_FALSE(m->recording_stopped());

    other.exec("ROLLBACK");
    m->wait_for_writes();
    {
        std::lock_guard lock(order_mutex);
        EXPECT_EQ(order, std::vector<std::string>{"the live frame returned"});
    }
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_TRUE(m->take_write_failures().empty());
    EXPECT_EQ(rows_in(today), 3);
    EXPECT_EQ(m->get_count(), 3);
    EXPECT_EQ(rows_in(today, "panel_daily_vrp"), 1);
    EXPECT_EQ(rows_in(today, "events"), 1);
    HistoryProbe::set_before_begin(*m, {});
    m->close();
}

// A count of the open file taken between a commit and the writer's tally of it holds the new row
// already: it is not kept, so the tally does not count that row a second time.
TEST(HistoryWriterConcurrency, ACountTakenBetweenACommitAndItsTallyIsNotKept) {
    test::TempDir dir;
    auto m = make_manager(dir);
    const auto t0 = test::at(NOW);
    ASSERT_TRUE(m->save_snapshot(test::frame(t0, nullptr, metrics_with_spot(6000))));
    m->wait_for_writes();
    ASSERT_EQ(m->get_count(), 1);
    const auto today = m->current_file();

    std::promise<void> committed;
    std::promise<void> counted;
    std::shared_future<void> count_taken = counted.get_future().share();
    bool first = true;  // writer thread only
    HistoryProbe::set_before_tally(*m, [&] {
        if (!std::exchange(first, false)) return;
        committed.set_value();
        count_taken.wait();
    });
    ASSERT_TRUE(m->save_snapshot(test::frame(t0 + 10.0, nullptr, metrics_with_spot(6001))));
    committed.get_future().wait();  // the row is in the file, not yet in the tally
    HistoryProbe::set_count_cache(*m, -1);  // unknown, as after a failed write or a new open file
    EXPECT_EQ(m->get_count(), 2);
    counted.set_value();
    m->wait_for_writes();
    EXPECT_EQ(rows_in(today), 2);
    EXPECT_EQ(m->get_count(), 2);
    HistoryProbe::set_before_tally(*m, {});
    m->close();
}

// A writer parked after an instrument switch commits the row it held into a file that a new store
// has open, with nothing of that store's own written since: the commit is this process's, so the
// new store's count, read before it, is read again and holds the row.
TEST(HistoryWriterConcurrency, ACommitOfAParkedWriterIsInTheCountOfTheStoreOpenOnItsFile) {
    test::TempDir dir;
    const auto t0 = test::at(NOW);
    test::Gate gate;
    {
        auto old_store = make_manager(dir);
        ASSERT_TRUE(old_store->save_snapshot(test::frame(t0, nullptr, metrics_with_spot(6000))));
        old_store->wait_for_writes();
        HistoryProbe::set_before_begin(*old_store, [&gate] { gate.pass(); });
        ASSERT_TRUE(old_store->save_snapshot(test::frame(t0 + 1.0, nullptr, metrics_with_spot(6001))));
        ASSERT_TRUE(gate.wait_entered());
        old_store->close_for_switch();
    }
    auto back = make_manager(dir);
    EXPECT_EQ(back->get_count(), 1) << "the file's rows";
    gate.open();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    detail::join_parked_writers();
    EXPECT_EQ(rows_in(back->current_file()), 2);
    EXPECT_EQ(back->get_count(), 2);
}

// The writer's news of a file gone from its name is taken by whichever thread reads the store
// first, a broker worker's (today's open interest) or the GUI thread (at a live frame), both at
// once here: neither reads unguarded what the other writes, and the news is told once.
TEST(HistoryWriterConcurrency, TheNewsOfAMovedFileIsTakenByAWorkerAndTheGuiThreadAtOnce) {
    test::TempDir dir;
    auto m = make_manager(dir);
    const auto t0 = test::at(NOW);
    ASSERT_TRUE(m->save_snapshot(test::frame(t0, nullptr, metrics_with_spot(6000))));
    m->wait_for_writes();
    fs::remove(m->current_file());
    m->save_snapshot(test::frame(t0 + 10.0, nullptr, metrics_with_spot(6001)));
    m->wait_for_writes();  // the writer told the file gone and made it again

    std::latch start(2);
    std::thread worker([&] {
        start.arrive_and_wait();
        m->get_todays_oi();
    });
    start.arrive_and_wait();
    int told = m->take_open_file_replaced() ? 1 : 0;
    worker.join();
    told += m->take_open_file_replaced() ? 1 : 0;
    EXPECT_EQ(told, 1);
    m->close();
}

// The writer waits for SQLite's write lock without the store's lock: parked just before its
// BEGIN it holds neither, so another connection can begin a write at once and the GUI thread
// can take the store's lock.
TEST(HistoryWriterConcurrency, WriterHoldsNoStoreLockBeforeItsWriteLock) {
    test::TempDir dir;
    auto m = make_manager(dir);
    m->log_event("session_start");  // the file and the writer's connection exist before the hook
    m->wait_for_writes();
    const auto today = m->current_file();

    std::mutex gate;
    std::condition_variable cv;
    bool parked = false, released = false;
    HistoryProbe::set_before_begin(*m, [&] {
        std::unique_lock lock(gate);
        parked = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(1))));
    {
        std::unique_lock lock(gate);
        cv.wait(lock, [&] { return parked; });
    }
    // No busy wait: a writer that had begun first would refuse this at once.
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    EXPECT_NO_THROW({
        sql::Transaction txn(other, sql::TxnKind::Immediate);
        txn.commit();
    });
    // The store's lock is free while the writer is parked.
    EXPECT_TRUE(HistoryProbe::store_lock_free(*m));
    {
        std::lock_guard lock(gate);
        released = true;
    }
    cv.notify_all();
    m->wait_for_writes();
    m->save_panel_daily_vrp({{"2026-01-09", 0.5}}, 0.0, 1.0);
    // The hook is changed only while the writer is idle: the save above is a job of its own.
    m->wait_for_writes();
    HistoryProbe::set_before_begin(*m, {});
    EXPECT_TRUE(m->take_write_failures().empty());
    EXPECT_EQ(rows_in(today), 1);
    EXPECT_EQ(rows_in(today, "panel_daily_vrp"), 1);
}


// ---------------------------------------------------------------- opening a day file

// Another program's write transaction on `path`, held while it lives.
struct OtherProgramsLock {
    explicit OtherProgramsLock(const fs::path& path) : db(path, sql::OpenMode::ReadWrite, 0) {
        db.exec("BEGIN IMMEDIATE");
    }
    sql::Database db;
};

TEST(HistoryOpen, AReaderClosedByAReturnToLiveReadsTheDayAgainWhileAnotherProgramHoldsTheFile) {
    test::TempDir dir;
    auto m = make_manager(dir);
    const auto t0 = test::at("2026-01-09T14:30:00+00:00");
    ASSERT_TRUE(m->save_snapshot(test::frame(t0, nullptr, metrics_with_spot(6000))));
    ASSERT_TRUE(m->save_snapshot(test::frame(t0 + 10.0, nullptr, metrics_with_spot(6001))));
    m->wait_for_writes();
    ASSERT_EQ(m->get_count(), 2);
    // As a return to live leaves it: the reader closed, the caches empty.
    HistoryProbe::disconnect(*m);
    HistoryProbe::clear_cache(*m);
    OtherProgramsLock lock(m->current_file());
    test::SleepCountingVfs vfs;
    const int slept = test::SleepCountingVfs::sleeps_on_this_thread();

    const auto latest = m->get_latest_snapshot();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->metrics->spot_price.opt(), 6001.0);
    EXPECT_EQ(m->get_count(), 2);
    EXPECT_EQ(m->get_all_timestamps().size(), 2u);
    m->get_straddle_chart_series();
    ASSERT_NE(m->get_full_day_spot_data(), nullptr);
    EXPECT_EQ(test::SleepCountingVfs::sleeps_on_this_thread(), slept) << "a read waited for the other program's lock";
}

TEST(HistoryOpen, AStartOnALockedDayOpensThatDayAndReadsItsRows) {
    struct Case {
        const char* file;
        TradingDay day;
    };
    for (const Case c : {Case{"SPX_Pelko_IBKR_09012026.db", TODAY}, Case{"SPX_Pelko_IBKR_08012026.db", YESTERDAY}}) {
        SCOPED_TRACE(c.file);
        test::TempDir dir;
        make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", 2);
        make_day_file(dir / c.file, 3);
        OtherProgramsLock lock(dir / c.file);
        test::SleepCountingVfs vfs;
        const int slept = test::SleepCountingVfs::sleeps_on_this_thread();
        test::LogCapture logs;
        auto m = make_manager(dir);
        EXPECT_EQ(m->current_file(), dir / c.file);
        EXPECT_EQ(m->current_trading_day(), c.day);
        EXPECT_EQ(m->get_count(), 3);
        ASSERT_NE(m->get_latest_snapshot(), nullptr);
        EXPECT_EQ(m->get_all_timestamps().size(), 3u);
        EXPECT_FALSE(logs.contains("[HISTORY] Skipping day file"));
        EXPECT_EQ(test::SleepCountingVfs::sleeps_on_this_thread(), slept) << "the start waited for the lock";
    }
}

TEST(HistoryOpen, AnOlderLayoutOpenedForViewingIsSetUpByTheWriterAndThenReadsAsBefore) {
    test::TempDir dir;
    const auto old_day = dir / "SPX_Pelko_IBKR_08012026.db";
    {
        sql::Database db(old_day);
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL UNIQUE, "
                "spot_price REAL NOT NULL, vpr REAL, zero_gamma REAL)");
        db.exec("INSERT INTO snapshots (timestamp, spot_price, zero_gamma) VALUES "
                "('2026-01-08T15:00:00+00:00', 6000, 5990), ('2026-01-08T15:01:00+00:00', 6002, 5991)");
        db.exec("CREATE TABLE gex_strikes (snapshot_id INTEGER NOT NULL, strike REAL NOT NULL, net_gex REAL)");
        db.exec("CREATE TABLE db_metadata (key TEXT, value TEXT)");
        db.exec("INSERT INTO db_metadata VALUES ('schema_version', '1'), ('instrument_id', 'SPX')");
    }
    make_day_file(dir / "SPX_Pelko_IBKR_09012026.db", 1);  // today's, the start's day
    auto m = make_manager(dir);
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(1))));
    m->wait_for_writes();
    // The writer is held at its next write, so whatever the set-up writes waits behind it.
    std::mutex gate;
    std::condition_variable cv;
    bool parked = false, released = false, once = false;
    HistoryProbe::set_before_begin(*m, [&] {
        std::unique_lock lock(gate);
        if (std::exchange(once, true)) return;
        parked = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW) + 1.0, nullptr, metrics_with_spot(2))));
    {
        std::unique_lock lock(gate);
        cv.wait(lock, [&] { return parked; });
    }
    const auto before = test::digest_of(old_day);
    HistoryProbe::view(*m, old_day, YESTERDAY);
    EXPECT_EQ(m->get_count(), 2);  // not set up yet: read as it lies, and no wait
    EXPECT_EQ(m->get_latest_snapshot(), nullptr);  // rows of that layout are frames once set up
    EXPECT_EQ(test::digest_of(old_day), before) << "the calling thread wrote the file";
    {
        std::lock_guard lock(gate);
        released = true;
    }
    cv.notify_all();
    m->wait_for_writes();
    HistoryProbe::set_before_begin(*m, {});
    // The writer's news comes through the store's thread's event loop.
    EXPECT_TRUE(test::pump_until([&] { return m->take_open_file_replaced(); })) << "the window is told to read the day again";
    EXPECT_EQ(m->get_count(), 2);
    const auto latest = m->get_latest_snapshot();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->metrics->spot_price.opt(), 6002.0);
    EXPECT_EQ(m->get_all_timestamps().size(), 2u);
    sql::Database look(old_day, sql::OpenMode::ReadOnly);
    EXPECT_TRUE(test::object_exists(look, "table", "strike_greeks"));
    EXPECT_TRUE(m->take_write_failures().empty());
}

TEST(HistoryOpen, AViewedDayOfOursKeepsEveryByte) {
    struct Case {
        bool open_elsewhere;
        bool loaded;  // opened as the Local Database page's Load does, else viewed as a past day
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        const bool open_elsewhere = c.open_elsewhere;
        SCOPED_TRACE(std::string(open_elsewhere ? "another program has it open, rows in its log" : "closed, no log") +
                     (c.loaded ? ", loaded" : ", viewed"));
        test::TempDir dir;
        const auto file = dir / "SPX_Pelko_IBKR_07012026.db";
        const fs::path wal(file.string() + "-wal"), shm(file.string() + "-shm");
        make_day_file(file, 3);
        constexpr TradingDay DAY{year{2026}, month{1}, day{7}};
        std::optional<sql::Database> other;
        if (open_elsewhere) {
            other.emplace(file, sql::OpenMode::ReadWrite, 0);
            other->exec("PRAGMA wal_autocheckpoint=0");
            other->exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-08T16:00:00+00:00', 1)");
        }
        const auto file_before = test::digest_of(file);
        const auto wal_before = test::digest_of(wal);
        auto m = make_manager(dir);
        if (c.loaded) {
            ASSERT_TRUE(m->load_external_history(file).success);
        } else {
            HistoryProbe::view(*m, file, DAY);
        }
        EXPECT_EQ(m->get_count(), open_elsewhere ? 4 : 3);
        ASSERT_NE(m->get_latest_snapshot(), nullptr);
        m->get_all_timestamps();
        m->get_straddle_chart_series();
        m->get_full_day_spot_data();
        m->get_panel_daily_ohlc();
        m->close();
        m.reset();
        EXPECT_EQ(test::digest_of(file), file_before);
        EXPECT_EQ(test::digest_of(wal), wal_before);
        if (!open_elsewhere) {
            EXPECT_FALSE(fs::exists(shm)) << "something was made beside the file";
        }
    }
}

TEST(HistoryOpen, AReadThatMeetsABusyFileKeepsWhatItHadAndSaysSoOnce) {
    test::TempDir dir;
    const auto file = dir / "SPX_Pelko_IBKR_07012026.db";
    make_day_file(file, 3);
    sql::Database other = another_program_on(file);
    auto m = make_manager(dir);
    HistoryProbe::view(*m, file, TradingDay{year{2026}, month{1}, day{7}});
    ASSERT_EQ(m->get_count(), 3);
    const auto latest = m->get_latest_snapshot();
    ASSERT_NE(latest, nullptr);
    ASSERT_EQ(m->get_all_timestamps().size(), 3u);
    HistoryProbe::disconnect(*m);
    HistoryProbe::clear_cache(*m);
    hold_past_readers(other, "2026-01-08T16:00:00+00:00");  // while the reader is closed

    test::LogCapture logs;
    test::SleepCountingVfs vfs;
    const int slept = test::SleepCountingVfs::sleeps_on_this_thread();
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(m->get_latest_snapshot(), latest);
        EXPECT_EQ(m->get_count(), 3);
        EXPECT_EQ(m->get_all_timestamps().size(), 3u);
    }
    EXPECT_EQ(test::SleepCountingVfs::sleeps_on_this_thread(), slept);
    EXPECT_EQ(logs.count("is busy (another connection holds it): the last answer stands"), 1);
    EXPECT_FALSE(logs.contains("[HISTORY] Failed to"));

    other.close();
    EXPECT_EQ(m->get_count(), 4);  // tried again at the next read
    EXPECT_EQ(m->get_all_timestamps().size(), 4u);
}

// Every sleep the writer's thread has run so far, SQLite's busy waits and any retry loop alike.
int writer_sleeps(HistoryManager& m) {
    auto slept = std::make_shared<std::promise<int>>();
    auto answer = slept->get_future();
    HistoryProbe::enqueue(m, detail::NotifyJob{[slept] { slept->set_value(test::sleeps_on_this_thread()); }});
    return answer.get();
}

// The writer's clock moves on; the writer, asleep until its next try is due, is woken by a job.
void step_writer_clock(HistoryManager& m, std::atomic<double>& clock, double seconds) {
    clock.store(clock.load() + seconds);
    HistoryProbe::enqueue(m, detail::NotifyJob{});
}

// The schema cookie of a file: it moves with every set-up, which rebuilds the views.
std::int64_t schema_version_of(const fs::path& file) {
    sql::Database look(file, sql::OpenMode::ReadOnly);
    return static_cast<std::int64_t>(sql::as_real(*look.query_value("PRAGMA schema_version")).value_or(-1));
}

// Another program holds a past day in a write transaction while the day's set-up must write (a
// dictionary row is missing), the day in WAL or in rollback-journal mode (its set-up then switches
// the journal). The day reads as it lies and the store says another program holds it; the writer
// tries the set-up again on its own after a back-off that grows to its ceiling, each try on a
// connection of its own that waits for nothing and switches the journal once: the writer's thread
// sleeps not at all, in SQLite or anywhere else, and the recorded file's connection is neither
// closed nor set up again (its schema never moves), so its rows land at once beside every try. The
// reads queue nothing more. Once the other program lets go, the next try sets the day up and the
// ordinary reads show it whole.
TEST(HistoryOpenConcurrency, ASetUpHeldByAnotherProgramIsTriedAgainOnItsOwnWhileTheDayReadsAsItLies) {
    for (const bool rollback_journal : {false, true}) {
        SCOPED_TRACE(rollback_journal ? "a rollback-journal past day" : "a WAL past day");
        test::TempDir dir;
        const auto past = dir / "SPX_Pelko_IBKR_07012026.db";
        test::DaySpec spec = test::DaySpec{}.with_rows(3).with_first_ts("2026-01-07T15:00:00+00:00");
        if (rollback_journal) spec.with_rollback_journal();
        test::make_day_file(past, spec);
        std::int64_t dictionary_rows = 0;
        {
            sql::Database db(past);
            dictionary_rows = test::count_rows(db, "SELECT COUNT(*) FROM column_dictionary");
            db.exec("DELETE FROM column_dictionary WHERE rowid = (SELECT MIN(rowid) FROM column_dictionary)");
        }
        make_day_file(dir / "SPX_Pelko_IBKR_09012026.db", 1);  // today's, the start's day
        auto m = make_manager(dir);
        auto clock = std::make_shared<std::atomic<double>>(100.0);
        HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->load(); });
        ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, metrics_with_spot(1))));
        m->wait_for_writes();
        const auto today = m->current_file();
        ASSERT_EQ(rows_in(today), 2);
        const std::int64_t today_schema = schema_version_of(today);
        const int slept = writer_sleeps(*m);
        sql::Database other(past, sql::OpenMode::ReadWrite, 0);
        other.exec("BEGIN IMMEDIATE");
        test::LogCapture logs;

        HistoryProbe::view(*m, past, TradingDay{year{2026}, month{1}, day{7}});
        EXPECT_EQ(m->get_count(), 3) << "read as it lies";
        ASSERT_TRUE(test::pump_until([&] { return m->open_file_held(); })) << logs.dump();
        for (int read = 0; read < 3; ++read) {
            EXPECT_EQ(m->get_count(), 3);
            ASSERT_NE(m->get_latest_snapshot(), nullptr);
            EXPECT_EQ(m->get_all_timestamps().size(), 3u);
        }
        EXPECT_EQ(logs.count("is set up by the writer"), 1) << "a read queues the set-up once";
        EXPECT_EQ(logs.count("waits: another program holds the file"), 1);
        EXPECT_FALSE(logs.contains("No history"));

        // Tried again on its own whenever its back-off has passed, each longer up to the ceiling;
        // a row recorded after each try is in its file at once.
        std::int64_t rows = 2;
        for (const char* next :
             {"next try in 500 ms", "next try in 1000 ms", "next try in 2000 ms", "next try in 2000 ms"}) {
            const int seen = logs.count(next);
            step_writer_clock(*m, *clock, detail::SET_UP_BACK_OFF_CEILING_S);
            ASSERT_TRUE(test::pump_until([&] { return logs.count(next) > seen; })) << next << logs.dump();
            m->save_snapshot(test::frame(test::at(NOW) + static_cast<double>(rows), nullptr, metrics_with_spot(2)));
            m->wait_for_writes();
            EXPECT_EQ(rows_in(today), ++rows);
        }
        EXPECT_TRUE(m->open_file_held());
        EXPECT_EQ(writer_sleeps(*m), slept) << "a try of the held set-up slept on the writer's thread";
        EXPECT_EQ(schema_version_of(today), today_schema) << "the recorded file was set up again";

        other.exec("ROLLBACK");
        other.close();
        step_writer_clock(*m, *clock, detail::SET_UP_BACK_OFF_CEILING_S);
        ASSERT_TRUE(test::pump_until([&] { return !m->open_file_held(); })) << logs.dump();
        EXPECT_TRUE(m->take_open_file_replaced()) << "the window is told to read the day again";
        EXPECT_EQ(m->get_count(), 3);
        EXPECT_EQ(m->get_all_timestamps().size(), 3u);
        {
            sql::Database look(past, sql::OpenMode::ReadOnly);
            EXPECT_EQ(test::count_rows(look, "SELECT COUNT(*) FROM column_dictionary"), dictionary_rows);
            EXPECT_EQ(sql::as_text(*look.query_value("PRAGMA journal_mode")), "wal");
        }
        EXPECT_EQ(schema_version_of(today), today_schema);
        EXPECT_TRUE(m->take_write_failures().empty());
        m->close();
    }
}

// Today's file, left in rollback-journal mode, is held by another program's write transaction at
// start: the start reads its rows as they lie (SQLite reads under another's reserved lock) and
// says another program holds it; after the release the writer's next try switches it to WAL and
// the day reads whole, with nothing but the ordinary reads.
TEST(HistoryOpenConcurrency, TodaysRollbackJournalFileHeldAtStartReadsAsItLiesAndIsSetUpAfterTheRelease) {
    test::TempDir dir;
    const auto today = dir / "SPX_Pelko_IBKR_09012026.db";
    test::make_day_file(today, test::DaySpec{}.with_rows(4).with_first_ts("2026-01-09T14:31:00+00:00").with_rollback_journal());
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-09T14:59:00+00:00', 1)");
    test::LogCapture logs;
    auto m = make_manager(dir);
    EXPECT_EQ(m->current_file(), today);
    EXPECT_EQ(m->get_count(), 4) << "read as it lies";
    ASSERT_NE(m->get_latest_snapshot(), nullptr);
    ASSERT_TRUE(test::pump_until([&] { return m->open_file_held(); })) << logs.dump();

    other.exec("COMMIT");
    other.close();
    ASSERT_TRUE(test::pump_until([&] { return !m->open_file_held(); })) << logs.dump();
    EXPECT_TRUE(m->take_open_file_replaced());
    EXPECT_EQ(m->get_count(), 5);
    EXPECT_EQ(m->get_all_timestamps().size(), 5u);
    sql::Database look(today, sql::OpenMode::ReadOnly);
    EXPECT_EQ(sql::as_text(*look.query_value("PRAGMA journal_mode")), "wal");
    m->close();
}

// A count that meets a busy file is the last count of that file: a day viewed next, held by
// another program from its first read, never answers the count of the day viewed before it.
TEST(HistoryOpen, ABusyCountOfANewlyViewedDayIsNeverThePreviousDaysCount) {
    test::TempDir dir;
    const auto first = dir / "SPX_Pelko_IBKR_06012026.db";
    const auto second = dir / "SPX_Pelko_IBKR_07012026.db";
    make_day_file(first, 300);
    make_day_file(second, 3);
    sql::Database other = another_program_on(second);
    auto m = make_manager(dir);
    HistoryProbe::view(*m, first, TradingDay{year{2026}, month{1}, day{6}});
    ASSERT_EQ(m->get_count(), 300);
    ASSERT_EQ(m->get_all_timestamps().size(), 300u);
    hold_past_readers(other, "2026-01-07T16:00:00+00:00");

    HistoryProbe::view(*m, second, TradingDay{year{2026}, month{1}, day{7}});
    EXPECT_EQ(m->get_count(), 0);
    EXPECT_TRUE(m->get_all_timestamps().empty());
    EXPECT_EQ(m->get_latest_snapshot(), nullptr);
    EXPECT_TRUE(m->open_file_held());

    other.close();
    EXPECT_FALSE(m->open_file_held());
    EXPECT_EQ(m->get_count(), 4);
}

}  // namespace
}  // namespace pelko
