// Opening a day file from outside for replay: validation, the fixed error texts, the view switch,
// and the rule that a user's file is read as it is and never changed.
#include "data/history_manager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "data/history_probe.h"
#include "data/history_sessions.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// The fixed present for the managers built here. It makes 2026-01-09 the live trading day, so live
// rows belong in SPX_Pelko_IBKR_09012026.db, and a file dated 2026-01-08 or earlier counts as
// historical.
constexpr const char* NOW = "2026-01-09T15:00:00+00:00";

using detail::HistoryProbe;
using test::digest_of;

// The tests share one identity, SPX on ibkr, so a file naming NDX or gexbot differs from the
// running session. Expected live file names depend on these two values.
std::unique_ptr<HistoryManager> make_manager(const fs::path& dir) { return test::make_manager(dir, "SPX", "ibkr", {}, NOW); }

// A day file as the store writes it, with snapshots and strikes.
void make_day_file(const fs::path& path, int rows, std::optional<std::string> feed = std::nullopt,
                   std::vector<double> strikes = {6000, 6005, 6015}, const char* first = "2026-01-07T15:00:00+00:00") {
    test::DaySpec spec;
    // Comparing the optional itself makes a missing feed compare unequal to "gexbot", so only an
    // explicit gexbot feed asks for the pre-computed layout. The strikes are moved because the
    // parameter is this function's own copy.
    spec.with_rows(rows).with_precomputed(feed == std::optional<std::string>("gexbot")).with_strikes(std::move(strikes));
    spec.with_first_ts(first).with_rollback_journal();
    // Without a feed the spec's own default stays in force; passing an empty one on would override
    // it.
    if (feed) spec.with_feed(*feed);
    test::make_day_file(path, spec);
}

// A user's own database: just the tables a replay needs, no meta, rollback journal.
void make_plain_file(const fs::path& path, int rows, const char* first = "2026-01-06T15:00:00+00:00") {
    sql::Database db(path);
    db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
    db.exec("CREATE TABLE strike_greeks (snapshot_id INTEGER, strike REAL)");
    for (int i = 0; i < rows; ++i) {
        // Rows are one minute apart, counted from `first`: row 2 of the default start is 15:02.
        // The spot stays at 2000, which the instrument inference is later checked against.
        db.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                   {format_utc(test::at(first) + 60.0 * i), 2000.0});
        // The id has to be taken before the strike inserts, because each of those moves the
        // connection's last insert rowid on. Reading it inside the loop would tie the second and
        // third strike to the wrong snapshot.
        auto id = db.last_insert_rowid();
        // Neighbouring strikes are 10 apart and centred on the spot, so a detected step of 10.0
        // can only come from this data; the file has no meta table to state it.
        for (double k : {1990.0, 2000.0, 2010.0})
            db.execute("INSERT INTO strike_greeks (snapshot_id, strike) VALUES (?, ?)", {id, k});
    }
}

TEST(HistoryOutsideFile, RefusedFilesLeaveTheViewAlone) {
    test::TempDir dir, outside;
    // One good day in the data folder gives the manager something to view, so that a refused load
    // has a current file it could wrongly replace.
    make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", 2);
    auto m = make_manager(dir.path());
    const auto before = m->current_file();

    // SQLite accepts a zero-length file as a database without tables. It therefore gets the
    // general "invalid" text, the same as a real database lacking snapshots, and not the "not a
    // database" one.
    outside.write("empty.db", "");
    // A full 4096 bytes without the SQLite header make the library itself reject the file when it
    // is first read, which is the only case here whose error text carries SQLite's message.
    outside.write("notes.db", std::string(4096, 'x'));
    {
        sql::Database db(outside / "no_snapshots.db");
        db.exec("CREATE TABLE other (x)");
    }
    // The name holds a valid date and the tables exist, so the row count is the only thing left to
    // refuse it for.
    make_day_file(outside / "SPX_Pelko_IBKR_05012026.db", 0);
    {
        sql::Database db(outside / "undated.db");
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp)");
        // The column has no declared type, so 12345 stays an integer and is no timestamp text. As
        // the file name has no date either, both sources of the day fail although a row exists.
        db.exec("INSERT INTO snapshots (timestamp) VALUES (12345)");
    }
    const std::string invalid =
        "Invalid file format or no data found.\n\nPossible reasons:\n- Not a SQLite database\n"
        "- Missing snapshots table\n- Database contains no data";
    // Error texts are compared in full because callers get them as they are. A null `log` is a
    // check as well: such a refusal must not write a [HISTORY] line at ERROR level.
    struct Case {
        fs::path path;
        std::string error;
        const char* log;  // ERROR line, or nullptr
    } cases[] = {
        {outside / "missing.db", "File not found: " + (outside / "missing.db").string(),
         "[HISTORY] File not found: "},
        {outside / "empty.db", invalid, nullptr},
        {outside / "no_snapshots.db", invalid, nullptr},
        {outside / "notes.db", "Failed to validate database: file is not a database",
         "[HISTORY] Failed to validate database: file is not a database"},
        {outside / "SPX_Pelko_IBKR_05012026.db", "Database contains no snapshots", nullptr},
        {outside / "undated.db", "Could not determine date from database", nullptr},
    };
    for (const auto& c : cases) {
        // The capture is made anew for each case, so an error line logged for one file can neither
        // satisfy nor spoil the check of the next.
        test::LogCapture logs;
        auto r = m->load_external_history(c.path);
        EXPECT_FALSE(r.success) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        if (c.log) {
            EXPECT_TRUE(logs.contains(c.log, "ERROR")) << logs.dump();
        } else {
            EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();
        }
        // The manager is shared by the cases, so this also shows that refusals do not add up:
        // after the sixth one the view is still the file picked at the start.
        EXPECT_EQ(m->current_file(), before);
        EXPECT_FALSE(HistoryProbe::viewing_loaded_file(*m));
    }
    // SQLite creates a missing file when opened in its default mode, and a first write would give
    // an empty file a header. These two checks catch either effect of merely trying a path.
    EXPECT_FALSE(fs::exists(outside / "missing.db"));
    EXPECT_EQ(digest_of(outside / "empty.db").size, 0);
}

TEST(HistoryOutsideFile, AUsersFileIsReadButNeverChanged) {
    test::TempDir dir, outside;
    const auto file = outside / "mydata.db";
    make_plain_file(file, 3);
    // The digest is taken before the manager exists and compared after it is closed, so it covers
    // loading, the failed clear, the live save, the reopen and whatever a close might flush.
    const auto original = digest_of(file);
    auto m = make_manager(dir.path());

    test::LogCapture logs;
    auto r = m->load_external_history(file);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.date, "2026-01-06");  // the trading day of its first snapshot
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.instrument_id, std::optional<std::string>("NDX"));  // inferred: spot 2000, step 10
    EXPECT_EQ(r.detected_strike_step, std::optional<double>(10.0));
    EXPECT_TRUE(logs.contains("[HISTORY] Trading day of the file: 2026-01-06", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Inferred instrument from data: NDX", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Inferred strike_step=10.0 from data", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Opened external file in-place: " + m->current_file().string(), "INFO"));
    EXPECT_TRUE(m->viewing_external_file());
    EXPECT_TRUE(HistoryProbe::viewing_historical(*m));
    EXPECT_FALSE(HistoryProbe::viewing_foreign_feed(*m));
    EXPECT_EQ(m->get_count(), 3);

    // Writes through the view fail; the open file keeps its rows, and nothing is stamped.
    HistoryProbe::clear(*m);
    // The refusal shows up as a logged error, not as an exception out of clear. The row count
    // after the reopen below confirms that the three rows survived.
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to clear: ", "ERROR"));
    // A live frame goes to the live file, not here.
    EXPECT_FALSE(m->save_snapshot(test::frame(test::at(NOW), nullptr, Metrics{})));
    // Saving hands the frame to a writer that finishes later, so the file check has to wait for
    // it. The false result above concerns the viewed file; the frame is still recorded elsewhere.
    m->wait_for_writes();
    EXPECT_TRUE(fs::exists(m->file_for_day(m->get_current_trading_day())));

    // A lazy reopen after the handles were let go is still read-only.
    HistoryProbe::release_all_file_handles(*m);
    // With its handles released, the manager must open the file again to answer this, and that
    // second open has to follow the same rules as the first.
    EXPECT_EQ(m->get_count(), 3);
    m->close();
    EXPECT_EQ(digest_of(file), original);
    EXPECT_FALSE(fs::exists(outside / "mydata.db-wal"));
    // The digest is compared before this connection opens, and the connection is read-only, so the
    // check cannot disturb what it is checking.
    sql::Database check(file, sql::OpenMode::ReadOnly);
    EXPECT_FALSE(test::object_exists(check, "table", "meta"));
    // The journal mode is stored in the database header. A switch to WAL would outlive the
    // manager's connection and would show here even with no log file left over.
    EXPECT_EQ(std::get<std::string>(*check.query_value("PRAGMA journal_mode")), "delete");
}

TEST(HistoryOutsideFile, AnotherFeedsDayFileReroutesLiveRows) {
    test::TempDir dir, outside;
    // The name decides the date and the instrument, whatever the data says.
    const auto file = outside / "NDX_Pelko_GEXBOT_08012026.db";
    // Name and content disagree on purpose: the name says NDX on 2026-01-08, while the rows start
    // on 2026-01-06 and the strike of 6000 is unlike the NDX data of the plain file. The results
    // below must follow the name.
    make_day_file(file, 2, "gexbot", {6000}, "2026-01-06T15:00:00+00:00");
    auto m = make_manager(dir.path());
    test::LogCapture logs;
    auto r = m->load_external_history(file);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.date, "2026-01-08");
    EXPECT_EQ(r.instrument_id, std::optional<std::string>("NDX"));
    EXPECT_FALSE(r.detected_strike_step.has_value());  // a single strike
    EXPECT_TRUE(logs.contains("[HISTORY] Detected instrument from filename: NDX", "INFO"));
    EXPECT_TRUE(HistoryProbe::viewing_foreign_feed(*m));
    EXPECT_TRUE(logs.contains(
        "[HISTORY] Viewing another feed's file (gexbot); live saves reroute to this feed's own file", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Viewing historical data (2026-01-08), live saves will go to 2026-01-09",
                              "INFO"));
    EXPECT_EQ(m->get_session_feed(), std::optional<std::string>("gexbot"));

    // Taken after the load, so the later comparison is about the live save alone: the rerouted row
    // must leave the viewed file byte for byte as it was.
    const auto original = digest_of(file);
    Metrics frame;
    frame.spot_price = 6001;
    m->save_snapshot(test::frame(test::at(NOW), nullptr, frame));
    m->wait_for_writes();
    {
        // File names carry day, month and year in that order, so 09012026 is the live day
        // 2026-01-09. The single row proves both that the frame was kept and that it went to this
        // feed's file.
        sql::Database live(dir / "SPX_Pelko_IBKR_09012026.db", sql::OpenMode::ReadOnly);
        EXPECT_EQ(test::count_rows(live, "SELECT COUNT(*) FROM snapshots"), 1);
    }
    EXPECT_EQ(digest_of(file), original);
    // Leaving the view must also drop the external state; otherwise later reads would go on
    // treating the file as someone else's.
    EXPECT_TRUE(m->return_to_live());
    EXPECT_FALSE(m->viewing_external_file());
}

TEST(HistoryOutsideFile, TheLiveSessionsOwnFileKeepsRecording) {
    test::TempDir dir;
    const auto live = dir / "SPX_Pelko_IBKR_09012026.db";
    // The file carries the session's own feed, instrument and trading day, all three, which is
    // what separates it from the files in the tests above. It starts with one row, recorded half
    // an hour before NOW.
    make_day_file(live, 1, "ibkr", {6000, 6005}, "2026-01-09T14:30:00+00:00");
    auto m = make_manager(dir.path());
    test::LogCapture logs;
    auto r = m->load_external_history(live);
    ASSERT_TRUE(r.success) << r.error;
    // The two flags are independent. The file was loaded by hand, so it counts as loaded, but its
    // day is the live day, so it is neither historical nor another session.
    EXPECT_FALSE(HistoryProbe::viewing_historical(*m));
    EXPECT_TRUE(HistoryProbe::viewing_loaded_file(*m));
    EXPECT_FALSE(m->viewing_other_session());
    EXPECT_TRUE(logs.contains(
        "[HISTORY] Viewing a loaded file for the CURRENT day (2026-01-09); live keeps recording to its own connection",
        "INFO"));
    // Its own file is opened the store's way: the writer records into it.
    Metrics frame;
    frame.spot_price = 6001;
    // True here, where the same call returned false while a user's file was in view: the viewed
    // file is the one that receives the row.
    EXPECT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, frame)));
    m->wait_for_writes();
    // One row from the fixture plus the one just saved. A view still answering from what it read
    // at load time would say 1.
    EXPECT_EQ(m->get_count(), 2);
}


// ---------------------------------------------------------------- hostile outside files

// The folder's entries with their sizes, to show that nothing appeared or changed beside a file.
std::map<std::string, test::FileDigest> entries_of(const fs::path& folder) {
    // Keying by file name makes two listings comparable with ==, since the order in which a
    // directory is walked is unspecified. An extra file, a missing one or a changed digest makes
    // them differ.
    std::map<std::string, test::FileDigest> out;
    for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = digest_of(e.path());
    return out;
}

// A user's file in WAL mode: `rows` rows in the main file and, when `in_log` is given, that many
// more only in its "-wal" (the copy a crashed or still-recording program leaves).
void make_wal_file(const fs::path& path, int rows, int in_log) {
    // The database is built under a scratch name because a file with rows only in its log cannot
    // be left by a normal close: the last connection to close moves the log into the main file and
    // deletes it. So the pieces are copied while the scratch is open.
    const fs::path scratch = path.parent_path() / ("scratch_" + path.filename().string());
    {
        sql::Database db(scratch);
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
        for (int i = 0; i < rows + in_log; ++i) {
            // The switch from main file to log. For rows 2 and in_log 3, inserts 0 and 1 come
            // before it and 2 to 4 after it. With in_log 0 the loop ends before `i` reaches
            // `rows`, so nothing here runs.
            if (i == rows) {
                // The truncating checkpoint moves all earlier rows and the table definition into
                // the main file and empties the log, so that the copy below is complete up to this
                // point.
                db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
                // Automatic checkpoints are off from here on, or SQLite could move later rows into
                // the scratch's main file and restart the log, leaving the copied pair without
                // them.
                db.exec("PRAGMA wal_autocheckpoint=0");
                if (in_log > 0) {
                    fs::copy_file(scratch, path);  // the main file before the logged rows
                }
            }
            db.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                       {format_utc(test::at("2026-01-06T15:00:00+00:00") + 60.0 * i), 2000.0});
        }
        // This must stay inside the block: once `db` closes, the log is gone. The log has to take
        // the name of the target plus "-wal", since SQLite finds it by name alone.
        if (in_log > 0) fs::copy_file(fs::path(scratch.string() + "-wal"), fs::path(path.string() + "-wal"));
    }
    // After a clean close the scratch is whole, so renaming it is enough. Its header still says
    // WAL, which is the point of this case: an ordinary open would create "-wal" and "-shm" beside
    // it.
    if (in_log == 0) fs::rename(scratch, path);  // closed cleanly: no log beside it
    // Removing a name that is not there is no error, so one loop serves both paths, including the
    // one where the scratch was just renamed away.
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(fs::path(scratch.string() + s));
}

std::size_t private_copies_left() {
    std::size_t n = 0;
    // The process id in the prefix limits the count to this run, so tests running at the same time
    // in other processes do not disturb it.
    const std::string mine = "pelko-outside-" + std::to_string(::getpid()) + "-";
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // plain prefix test.
        if (e.path().filename().string().rfind(mine, 0) == 0) ++n;
    }
    return n;
}

TEST(HistoryOutsideFile, NothingAppearsBesideAUsersFileAndLoggedRowsAreRead) {
    // Exports go to a folder of their own; written into `outside`, they would change the very
    // listing that is compared.
    test::TempDir dir, outside, out;
    struct Case {
        const char* name;
        int rows, in_log;
    } cases[] = {{"closed.db", 3, 0}, {"logged.db", 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = outside / c.name;
        make_wal_file(file, c.rows, c.in_log);
        // Taken after the fixture is built and, in the second round, with closed.db from the first
        // still present, so both files are watched then.
        const auto before = entries_of(outside.path());
        {
            auto m = make_manager(dir.path());
            auto r = m->load_external_history(file);
            ASSERT_TRUE(r.success) << r.error;
            // For logged.db this is 2 + 3 = 5. A reader that ignored the log would find 2 and
            // still look successful, so the count is checked through the result, the timestamps,
            // the view and the export.
            EXPECT_EQ(r.count, c.rows + c.in_log);
            EXPECT_EQ(m->get_all_timestamps().size(), static_cast<std::size_t>(c.rows + c.in_log));
            EXPECT_EQ(m->get_count(), c.rows + c.in_log);
            EXPECT_EQ(entries_of(outside.path()), before);
            auto e = test::export_file(*m, file, out / c.name);
            ASSERT_TRUE(e.success) << e.error;
            EXPECT_EQ(test::rows_in(out / c.name), c.rows + c.in_log);
            EXPECT_EQ(entries_of(outside.path()), before);
        }
        // Checked again once the manager is destroyed, because closing a WAL database is when
        // SQLite would fold the log into the main file and delete it.
        EXPECT_EQ(entries_of(outside.path()), before);
        EXPECT_EQ(private_copies_left(), 0u);
    }

    // A file another program has open (its log and index beside it) is read as it commits.
    const auto open_file = outside / "open.db";
    // This connection stays open to the end of the test, which keeps the log and its index in
    // place and makes the file one that is truly in use.
    sql::Database writer(open_file);
    writer.exec("PRAGMA journal_mode=WAL");
    // Keeps the rows in the log, so the reader can only see them by reading the log along with the
    // main file.
    writer.exec("PRAGMA wal_autocheckpoint=0");
    writer.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
    writer.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-06T15:00:00+00:00', 2000)");
    const auto before = entries_of(outside.path());
    auto m = make_manager(dir.path());
    auto r = m->load_external_history(open_file);
    ASSERT_TRUE(r.success) << r.error;
    // Committed after the load, so a copy taken at load time would miss it.
    writer.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-06T15:01:00+00:00', 2000)");
    // Cached answers are dropped first, so the count of 2 has to come from the file as it stands
    // now.
    HistoryProbe::clear_cache(*m);
    EXPECT_EQ(m->get_count(), 2);
    m->close();
    // Only the number of entries is compared here, not their digests: the writer's own second
    // commit has changed its log since `before` was taken.
    EXPECT_EQ(entries_of(outside.path()).size(), before.size());
    EXPECT_EQ(private_copies_left(), 0u);
}

// ---------------------------------------------------------------- tables without rowids

// A pre-computed feed's day as the store writes it: ticks recorded out of time order (ids against
// time), their scalar and order-flow columns, strike rows written in descending strike order,
// price bars before the first tick and one multi-expiry sample.
constexpr int TICKS = 30;
// Values are derived from the minute `k`, so a row that a reader drops, repeats or puts in the
// wrong place changes the result. Callers convert the finished file to other table layouts and
// compare the reads.
void make_full_day(const fs::path& path) {
    test::DayFile day(path, true);
    const UtcTime t0 = test::at("2026-01-07T15:00:00+00:00");
    // One transaction around all inserts spares a commit for every row.
    day.db.exec("BEGIN");
    for (int i = 0; i < TICKS; ++i) {
        // 7 and 30 share no factor, so each minute from 0 to 29 comes up exactly once, in the
        // order 0, 7, 14, 21, 28, 5 and so on. A TICKS divisible by 7 would repeat minutes and
        // leave gaps.
        const int k = (i * 7) % TICKS;
        const double x = k;
        // Three minutes are odd on purpose: 4 has a zero straddle, 5 a null atm_iv and 6 a
        // put_sell_pct of 1.5. The straddle and order-flow series are later expected to hold 29
        // points for 30 ticks.
        const std::int64_t id = day.snapshot(
            format_utc(t0 + 60.0 * k),
            {{"spot_price", 6000.0 + x}, {"net_gamma", 1.0e9 + x}, {"net_gamma_vol", 2.0e9 + x},
             {"atm_straddle", k == 4 ? 0.0 : 10.0 + 0.1 * x}, {"atm_iv", k == 5 ? sql::Value{} : sql::Value{0.15}},
             {"call_sell_pct", 0.4}, {"put_sell_pct", k == 6 ? 1.5 : 0.6}, {"pflip", 5990.0 + x},
             {"zero_gamma", 5991.0}, {"call_wall", 6050.0}, {"put_wall", 5950.0}, {"state_call_wall", 6040.0},
             {"state_put_wall", 5960.0}, {"of_agg_dex", x}, {"of_agg_call_dex", 2 * x}, {"of_agg_put_dex", -x},
             {"of_zgr", 3 * x}});
        std::vector<sql::Values> strikes;
        // Strikes are written as 6010, 6005, 6000, 5995, 5990, so a reader that needs them
        // ascending has to sort. The middle one has a null vex in every third minute, which keeps
        // missing cells in the comparison.
        for (int s = 4; s >= 0; --s) {
            strikes.push_back({5990.0 + 5.0 * s, 1.0e6 * (s + 1) + x, 2.0e6 * (s + 1),
                               s == 2 && k % 3 == 0 ? sql::Value{} : sql::Value{1.0e5 * s}});
        }
        day.strikes(id, {"strike", "gex_oi", "gex_vol", "vex"}, strikes);
    }
    // Bars at 14:40, 14:41 and 14:42 lie before the first tick at 15:00, so the price path should
    // come to 30 + 3 = 33 points.
    for (int b = 0; b < 3; ++b) {
        day.db.execute("INSERT INTO price_backfill (timestamp, spot_price) VALUES (?, ?)",
                       {format_utc(test::at("2026-01-07T14:40:00+00:00") + 60.0 * b), 5995.0 + b});
    }
    // The sample falls at 15:00:30, between two ticks, so it cannot be mistaken for a row that
    // belongs to one of them.
    day.sample("gex", "90d", format_utc(t0 + 30.0), {{"call_wall", 6100.0}}, {"strike", "gex_oi"},
               {{6000.0, 1.0}, {6005.0, 2.0}});
    day.db.exec("COMMIT");
}

// What the charts of a viewed day read of it.
struct DayReads {
    std::vector<StraddlePoint> straddle;
    std::vector<GammaRegimePoint> gamma;
    std::vector<OrderFlowPoint> flow;
    std::vector<NetGammaVolPoint> gamma_vol;
    OrderflowBundle orderflow;
    std::map<std::string, std::vector<std::pair<double, StrikeValues>>> heatmaps;
    std::vector<UtcTime> spot_times, level_times;
    std::vector<std::vector<double>> spot_values, level_values;
    std::vector<std::string> sample_times;
};

// NaN (a price path's missing value) as a number that compares equal to itself.
std::vector<std::vector<double>> comparable(const std::vector<std::vector<double>>& values) {
    auto out = values;
    for (auto& column : out) {
        for (double& v : column) v = std::isnan(v) ? -1.0e300 : v;
    }
    return out;
}

DayReads read_day(HistoryManager& m) {
    DayReads r;
    r.straddle = m.get_straddle_chart_series();
    r.gamma = m.get_gamma_regime_series();
    r.flow = m.get_order_flow_series();
    r.gamma_vol = m.get_net_gamma_vol_series();
    // Columns are asked for without the "of_" prefix they have in the file: "agg_dex" here is
    // stored as of_agg_dex.
    r.orderflow = m.get_orderflow_series_bundle(
        {{"delta_flow_series", {{"zero", {"agg_dex", "agg_call_dex", "agg_put_dex"}}}},
         {"gamma_flow_series", {{"zero", {"zgr"}}}}});
    // gex_state is requested as well, though make_full_day writes no strike column of that name.
    // What comes back for it must be the same whatever the table layout.
    for (const auto& [column, series] : m.get_heatmap_series_bundle({"gex_oi", "gex_vol", "vex", "gex_state"})) {
        auto& items = r.heatmaps[column];
        // Each item is unpacked into an epoch and its strike values, so heatmaps are compared by
        // content and not by how an item holds it.
        for (const HeatmapItem& item : series) items.emplace_back(item.epoch, item.strike_values());
    }
    const DayFramePtr spot = m.get_full_day_spot_data();
    const DayFramePtr levels = m.get_full_day_level_data();
    r.spot_times = spot->index;
    r.spot_values = comparable(spot->values);
    r.level_times = levels->index;
    r.level_values = comparable(levels->values);
    for (const auto& [key, samples] : m.get_expiry_samples()) {
        r.sample_times.insert(r.sample_times.end(), samples.timestamps.begin(), samples.timestamps.end());
    }
    return r;
}

// Another program's day whose tables have no rowids is read whole, by the readers' ordered
// queries: every series, heatmap and price path holds what the same day with rowids gives.
TEST(HistoryOutsideFile, ADayWhoseTablesHaveNoRowidsIsReadWhole) {
    test::TempDir dir, outside;
    const auto with = outside / "with_rowids.db";
    const auto without = outside / "without_rowids.db";
    make_full_day(with);
    // The reference file goes through the same helper with an empty list, and the second file is
    // copied from the result. The two then differ only in the tables named in the next call.
    test::drop_rowids(with, {});
    fs::copy_file(with, without);
    test::drop_rowids(without, {"snapshots", "strike_greeks", "price_backfill", "expiry_levels", "expiry_strikes"});

    // Indexed by the loop's bool: slot 1 holds the reads with rowids and slot 0 those without.
    DayReads reads[2];
    for (const bool rowids : {true, false}) {
        SCOPED_TRACE(rowids ? "with rowids" : "without rowids");
        auto m = make_manager(dir.path());
        test::LogCapture logs;
        auto r = m->load_external_history(rowids ? with : without);
        ASSERT_TRUE(r.success) << r.error;
        ASSERT_EQ(m->get_all_timestamps().size(), static_cast<std::size_t>(TICKS));
        reads[rowids] = read_day(*m);
        EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();
        // A reader that gives up on a series may do so with a milder message than an error, so the
        // word itself is looked for at any level.
        EXPECT_FALSE(logs.contains("unavailable")) << logs.dump();
        m->close();
    }
    const DayReads& a = reads[true];
    const DayReads& b = reads[false];
    // Sizes are fixed first because two empty reads would also be equal; the comparisons further
    // down mean something only once the reference is known to be complete.
    EXPECT_EQ(a.gamma.size(), static_cast<std::size_t>(TICKS));
    EXPECT_EQ(a.straddle.size(), static_cast<std::size_t>(TICKS - 1));
    EXPECT_EQ(a.flow.size(), static_cast<std::size_t>(TICKS - 1));
    EXPECT_EQ(a.heatmaps.at("gex_oi").size(), static_cast<std::size_t>(TICKS));
    EXPECT_EQ(a.spot_times.size(), static_cast<std::size_t>(TICKS + 3));
    EXPECT_EQ(a.sample_times.size(), 1u);
    // The ticks were stored out of time order, so an ordered series shows that the reader sorts by
    // time and not by id.
    EXPECT_TRUE(std::is_sorted(a.gamma.begin(), a.gamma.end()));
    EXPECT_EQ(b.straddle, a.straddle);
    EXPECT_EQ(b.gamma, a.gamma);
    EXPECT_EQ(b.flow, a.flow);
    EXPECT_EQ(b.gamma_vol, a.gamma_vol);
    EXPECT_EQ(b.orderflow, a.orderflow);
    EXPECT_EQ(b.heatmaps, a.heatmaps);
    EXPECT_EQ(b.spot_times, a.spot_times);
    EXPECT_EQ(b.spot_values, a.spot_values);
    EXPECT_EQ(b.level_times, a.level_times);
    EXPECT_EQ(b.level_values, a.level_values);
    EXPECT_EQ(b.sample_times, a.sample_times);
}

// Another program's day whose tables have columns named as the rowid ("rowid", and "_rowid_" and
// "oid" too) is read whole, by another name of the rowid or, where the table takes them all, by
// the ordered queries: every series, heatmap and price path holds what the plain day gives.
TEST(HistoryOutsideFile, ADayWhoseTablesHaveAColumnNamedRowidIsReadWhole) {
    test::TempDir dir, outside;
    const auto plain = outside / "plain.db";
    make_full_day(plain);
    test::drop_rowids(plain, {});
    DayReads expected;
    {
        auto m = make_manager(dir.path());
        ASSERT_TRUE(m->load_external_history(plain).success);
        expected = read_day(*m);
        m->close();
    }
    // The same guard as in the test above: an empty reference would let an equally empty read
    // pass.
    ASSERT_EQ(expected.heatmaps.at("gex_oi").size(), static_cast<std::size_t>(TICKS));
    ASSERT_EQ(expected.gamma.size(), static_cast<std::size_t>(TICKS));
    // SQLite knows the rowid by three names, regardless of case, and a real column takes its name
    // away. The first case leaves two names free, the second only oid, the third none. The
    // upper-case ROWID must be recognised like the lower-case one.
    const std::vector<std::vector<std::string>> cases = {{"rowid"}, {"ROWID", "_rowid_"}, {"rowid", "_rowid_", "oid"}};
    for (const auto& names : cases) {
        std::string label;
        for (const auto& n : names) label += n + " ";
        SCOPED_TRACE(label);
        const auto day = outside / "named.db";
        // The name is used again in every round and copy_file refuses an existing target, so the
        // previous file has to go first. On the first round there is nothing to remove, which is
        // no error.
        fs::remove(day);
        fs::copy_file(plain, day);
        {
            // The block closes this connection before the manager opens the file, so the added
            // columns are committed and no lock is left.
            sql::Database db(day, sql::OpenMode::ReadWrite);
            for (const std::string table : {"snapshots", "strike_greeks"}) {
                for (const auto& n : names) {
                    db.exec("ALTER TABLE " + table + " ADD COLUMN \"" + n + "\" TEXT");
                    // Values that are no rowids: the ranges would read nothing by them.
                    db.exec("UPDATE " + table + " SET \"" + n + "\" = 'x'");
                }
            }
        }
        auto m = make_manager(dir.path());
        test::LogCapture logs;
        auto r = m->load_external_history(day);
        ASSERT_TRUE(r.success) << r.error;
        ASSERT_EQ(m->get_all_timestamps().size(), static_cast<std::size_t>(TICKS));
        const DayReads got = read_day(*m);
        EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();
        EXPECT_EQ(got.straddle, expected.straddle);
        EXPECT_EQ(got.gamma, expected.gamma);
        EXPECT_EQ(got.flow, expected.flow);
        EXPECT_EQ(got.gamma_vol, expected.gamma_vol);
        EXPECT_EQ(got.orderflow, expected.orderflow);
        EXPECT_EQ(got.heatmaps, expected.heatmaps);
        EXPECT_EQ(got.spot_times, expected.spot_times);
        EXPECT_EQ(got.spot_values, expected.spot_values);
        EXPECT_EQ(got.level_times, expected.level_times);
        EXPECT_EQ(got.level_values, expected.level_values);
        // Closed before the next round deletes and replaces the file under it.
        m->close();
    }
}

// ---------------------------------------------------------------- foreign files in the folder

// Someone else's database under a day-file name: tables named like ours, a `meta` without id.
void make_foreign_file(const fs::path& path) {
    // The key/value `meta` has no id, ticker or data_provider column, so asking it for a feed or
    // instrument would be an SQL error, while `snapshots` looks good enough to be read or written
    // by mistake.
    sql::Database db(path);
    db.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)");
    db.exec("INSERT INTO meta VALUES ('owner', 'someone else')");
    db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
    db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-08T15:00:00+00:00', 6000)");
}

TEST(HistoryForeignDayFile, AFileThatIsNotOursIsReadAsItIsAndNothingAppearsBesideIt) {
    struct Case {
        const char* name;
        const char* file;  // under this store's names
        bool zero_length;
    } cases[] = {
        {"foreign, yesterday", "SPX_Pelko_IBKR_08012026.db", false},
        {"foreign, today", "SPX_Pelko_IBKR_09012026.db", false},
        {"zero-length, yesterday", "SPX_Pelko_IBKR_08012026.db", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // A genuine older day is always present, so the manager has a usable file to fall back on
        // when the odd one is skipped.
        make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", 2);
        const fs::path file = dir / c.file;
        if (c.zero_length) {
            dir.write(c.file, "");
        } else {
            make_foreign_file(file);
        }
        // Taken before the manager is built, because its constructor already looks through the
        // folder and could touch the file.
        const auto before = digest_of(file);
        test::LogCapture logs;
        {
            auto m = make_manager(dir.path());
            // An empty file is no day at all; a foreign one may be viewed, read-only.
            if (c.zero_length) {
                // The empty file has the later date, 8 January against 7 January, so picking by
                // name alone would have chosen it.
                EXPECT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_07012026.db");
            }
            EXPECT_EQ(digest_of(file), before);
            // The outcome of these reads is left unchecked, as the cases differ in it; in the
            // second case no file has this name at all. What counts is that none of them alters
            // the file under test.
            m->load_external_history(dir / "SPX_Pelko_IBKR_08012026.db");
            m->get_all_timestamps();
            m->get_latest_snapshot();
            // Live rows never go into it: recording stops with its reason when it holds today's name.
            m->save_snapshot(test::frame(test::at(NOW), nullptr, test::metrics_with_spot(6000)));
            m->wait_for_writes();
            // Only this case has the live day's name, so only here does the frame saved above have
            // nowhere to go. In the other two it is recorded in a separate file for 9 January.
            if (std::string(c.file) == "SPX_Pelko_IBKR_09012026.db") {
                EXPECT_EQ(m->recording_stopped_reason(), std::optional<std::string>("day file unreadable"));
                EXPECT_TRUE(logs.contains("is not a day file of this program", "ERROR")) << logs.dump();
            }
            EXPECT_EQ(digest_of(file), before);
        }
        EXPECT_EQ(digest_of(file), before);
        for (const char* sibling : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(fs::path(file.string() + sibling))) << sibling;
        // That is SQLite's wording for an insert into a table lacking a column. Finding it would
        // mean a write was tried and failed, where the file should have been turned away
        // beforehand.
        EXPECT_FALSE(logs.contains("has no column named")) << logs.dump();
    }
}

TEST(HistoryOutsideFile, ViewsAndVirtualTablesUnderTheStoresTableNamesAreRefused) {
    test::TempDir dir, outside;
    // Each would never return if a read ran it.
    const char* endless = "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) ";
    // The view over strike_greeks is spelled Strike_Greeks: SQLite matches table names regardless
    // of case, so a check by exact spelling would let it through.
    struct Case {
        const char* table;
        std::string ddl;
    } cases[] = {
        {"meta", std::string("CREATE VIEW meta AS ") + endless + "SELECT x AS id, 'SPX' AS ticker, 'ibkr' AS data_provider FROM r"},
        {"strike_greeks", std::string("CREATE VIEW Strike_Greeks AS ") + endless + "SELECT x AS snapshot_id, x AS strike FROM r"},
        {"snapshots", "CREATE VIRTUAL TABLE snapshots USING fts5(timestamp, spot_price)"},
    };
    auto m = make_manager(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const auto file = outside / (std::string(c.table) + ".db");
        {
            sql::Database db(file);
            // The virtual table takes the name snapshots itself, so a plain one can only be added
            // in the other two cases, where it makes the file valid apart from the view.
            if (std::string(c.table) != "snapshots") {
                db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
                db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-06T15:00:00+00:00', 2000)");
            }
            db.exec(c.ddl);
        }
        auto r = m->load_external_history(file);
        EXPECT_FALSE(r.success);
        EXPECT_NE(r.error.find("is not a plain table"), std::string::npos) << r.error;
        // This static lookup opens the file on its own, apart from the load, so it needs the same
        // refusal; running the endless meta view here would hang the test.
        EXPECT_FALSE(HistoryManager::instrument_id_of_file(file).has_value());
        // Files of the data folder are read the same way when listed.
        fs::copy_file(file, dir / (std::string("SPX_Pelko_") + c.table + ".db"));
    }
    // Reaching this line matters as much as the check: listing the copies has to look into each
    // one for its feed and come back with none.
    for (const auto& e : test::sessions_of(*m)) EXPECT_FALSE(e.feed.has_value()) << e.name;
}

TEST(HistoryOutsideFile, EveryStatementOnAUsersFileIsBounded) {
    test::TempDir outside;
    const auto file = outside / "big.db";
    {
        sql::Database db(file);
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
        // The LIMIT ends the recursion at 2000 rows. The timestamp text is a dummy, as only row
        // counts and spot prices are read.
        db.exec("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r LIMIT 2000) "
                "INSERT INTO snapshots (timestamp, spot_price) SELECT 't', x FROM r");
    }
    auto db = history_sessions::open_untrusted(file, 0, 1'000'000);
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots"), 2000);
    try {
        // Joining the table with itself gives 2000 x 2000 = 4,000,000 pairs, against 2000 rows for
        // the counts before and after. The same allowance thus stops this statement and lets the
        // others finish.
        db.query_value("SELECT SUM(a.spot_price * b.spot_price) FROM snapshots a, snapshots b");
        ADD_FAILURE() << "a runaway statement ran to its end";
    } catch (const sql::SqliteError& e) {
        // The message tells a stopped statement from any other SQLite error, such as a mistyped
        // column, which would also land in this handler.
        EXPECT_NE(std::string(e.what()).find("interrupted"), std::string::npos) << e.what();
    }
    // The allowance is per statement: the next one runs in full.
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots"), 2000);
}

TEST(HistoryOutsideFile, TextFromInsideAFileIsFilteredAndLoggedEscaped) {
    test::TempDir dir, outside;
    const auto file = outside / "mine.db";
    make_plain_file(file, 2);
    {
        sql::Database db(file);
        db.exec("CREATE TABLE meta (id INTEGER PRIMARY KEY, ticker TEXT, data_provider TEXT)");
        // The ticker is built with an explicit length of 30, which takes in the literal's closing
        // zero byte, so the stored text holds a slash, a newline, a control character and a zero
        // byte. Each would do harm in a path or a log line.
        db.execute("INSERT INTO meta VALUES (1, ?, ?)",
                   {std::string("../../e/vil\n[HISTORY] forged\x01", 30), std::string("Gex/../Bot\nforged")});
    }
    auto m = make_manager(dir.path());
    test::LogCapture logs;
    auto r = m->load_external_history(file);
    ASSERT_TRUE(r.success) << r.error;
    // Letters and dots stay, the rest goes: "../../e/vil" becomes "....evil" and "[HISTORY]
    // forged" becomes "HISTORYforged". Without slashes the dots can no longer climb out of a
    // folder.
    EXPECT_EQ(r.instrument_id, std::optional<std::string>("....evilHISTORYforged"));
    EXPECT_EQ(HistoryManager::instrument_id_of_file(file), r.instrument_id);
    // The feed is filtered more strictly than the instrument: its dots go too and the letters are
    // lowered. The result is neither "ibkr" nor "gexbot", so the file counts as another feed's.
    EXPECT_EQ(m->get_session_feed(), std::optional<std::string>("gexbotforged"));
    EXPECT_TRUE(HistoryProbe::viewing_foreign_feed(*m));
    for (const auto& line : logs.lines()) {
        // A raw newline would let the text start what looks like a log entry of its own. The
        // length of 2 makes the search cover both characters.
        EXPECT_EQ(line.message.find_first_of(std::string("\n\x01", 2)), std::string::npos) << line.message;
    }
}

}  // namespace
}  // namespace pelko
