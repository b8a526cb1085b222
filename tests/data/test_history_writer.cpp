// The background writer's failures as the store reports them: the reason recording stopped, which
// clears at the next committed row (a refusal of any kind has one, and a file SQLite cannot open
// is told from a folder that cannot be written), and the day file SQLite cannot read, set aside
// unchanged so that a fresh file takes the day's rows.
#include "data/history_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QDeadlineTimer>

#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "data/history_manager.h"
#include "data/history_price_path.h"
#include "data/history_probe.h"
#include "data/history_sessions.h"
#include "data/store_writers.h"
#include "support/dev_run.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"
#include "workers/worker_fixtures.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using detail::HistoryProbe;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
constexpr const char* TODAY_NAME = "SPX_Pelko_IBKR_09012026.db";

// Saves the frame of `second` seconds after NOW and waits until the writer has handled it.
void save_at(HistoryManager& m, double second) {
    const UtcTime t = test::at(NOW) + second;
    m.save_snapshot(test::frame(t, nullptr, test::metrics_with_spot(6000.0 + second)));
    m.wait_for_writes();
}

// The stored times of the file's rows in the order they were written.
std::vector<std::string> times_by_rowid(const fs::path& file) {
    std::vector<std::string> out;
    sql::Database db(file, sql::OpenMode::ReadOnly, 0);
    auto st = db.prepare("SELECT timestamp FROM snapshots ORDER BY rowid");
    while (st.step()) out.push_back(st.get_text(0));
    return out;
}

// The set-aside copies of `name` in the folder.
std::vector<std::string> set_aside_in(const test::TempDir& dir, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& n : dir.names())
        if (n.rfind(name + ".unreadable-", 0) == 0) out.push_back(n);
    return out;
}

TEST(HistoryWriteFaults, TheStopReasonFollowsTheFailedRowAndClearsAtTheNextCommit) {
    struct Case {
        const char* name;
        int code;
        int system_errno;
        const char* message;
        const char* reason;
    } cases[] = {
        {"disk full", SQLITE_FULL, 0, "database or disk is full", "disk full"},
        {"read-only file", SQLITE_READONLY, 0, "attempt to write a readonly database", "folder read-only"},
        {"folder not writable", SQLITE_CANTOPEN, EACCES, "unable to open database file", "folder read-only"},
        {"read-only file system", SQLITE_CANTOPEN, EROFS, "unable to open database file", "folder read-only"},
        {"no such folder", SQLITE_CANTOPEN, ENOENT, "unable to open database file", "day file cannot be opened"},
        {"a path SQLite does not take", SQLITE_CANTOPEN, 0, "unable to open database file",
         "day file cannot be opened"},
        {"a write the file refuses", SQLITE_CONSTRAINT, 0, "constraint failed", "write refused"},
        {"an I/O error", SQLITE_IOERR, EIO, "disk I/O error", "write refused"},
        {"not SQLite's", 0, 0, "out of memory", "write refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        ASSERT_EQ(m->recording_stopped_reason(), std::nullopt);

        test::LogCapture logs;
        HistoryProbe::set_before_begin(*m, [&] {
            if (c.code == 0) throw std::runtime_error(c.message);
            throw sql::SqliteError(c.code, c.code, c.message, c.system_errno);
        });
        save_at(*m, 1);
        save_at(*m, 2);
        EXPECT_EQ(m->recording_stopped_reason(), std::optional<std::string>(c.reason));
        EXPECT_TRUE(m->recording_stopped());
        EXPECT_EQ(logs.count("[HISTORY] async snapshot write failed: "), 2) << logs.dump();
        // A full disk or a lock is no reason to move the file.
        EXPECT_TRUE(set_aside_in(dir, TODAY_NAME).empty());

        HistoryProbe::set_before_begin(*m, {});
        save_at(*m, 3);
        EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
        EXPECT_EQ(test::rows_in(dir / TODAY_NAME), 2);
    }
}

// Another program holds today's file through a reconnect, whose own writes (its events, the day's
// reference tables) come before the next frame's row. A try still running says nothing, also past
// its busy time-out; a write the lock keeps out, whatever kind it is, is no refused write either:
// it is kept and tried again, the writes behind it wait, and all of them land in order once the
// lock goes. A row kept so makes the rows wait (and say so).
TEST(HistoryWriteFaults, AWriteTheLockKeepsOutThroughAReconnectIsKeptAndLandsOnceItGoes) {
    test::TempDir dir;
    constexpr int BUSY_MS = 100;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), BUSY_MS);
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->load(); });
    save_at(*m, 0);
    const std::int64_t events_before = test::rows_in(dir / TODAY_NAME, "events");

    std::promise<void> waiting;
    std::promise<void> gives_up;
    std::shared_future<void> given_up = gives_up.get_future().share();
    bool first = true;  // writer thread only
    std::atomic<bool> locked{true};
    HistoryProbe::set_before_begin(*m, [&] {
        if (std::exchange(first, false)) {
            waiting.set_value();
            given_up.wait();
        }
        if (locked.load()) throw sql::SqliteError(SQLITE_BUSY, SQLITE_BUSY, "database is locked");
    });
    test::LogCapture logs;
    // The reconnect's first write waits for the lock: within the busy time-out nothing is said yet.
    m->log_event("connection_lost");
    waiting.get_future().wait();
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    clock->store(100.0 + BUSY_MS / 1000.0 + 0.05);
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt) << "a try still running past the busy time-out";
    gives_up.set_value();
    ASSERT_TRUE(test::pump_until([&] { return logs.contains("The connection_lost event of"); })) << logs.dump();
    EXPECT_TRUE(logs.contains("waits: another program holds the file; kept and written once it lets go", "WARNING"));
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt) << "a kept event, the writer idle between tries";

    m->save_panel_daily_vrp({{"2026-01-08", 0.5}}, 0.1, 0.2);
    m->log_event("session_start");
    EXPECT_FALSE(m->wait_for_writes(std::chrono::milliseconds(0))) << "the kept event is not done";

    // The lock goes: the kept event lands, and the writes behind it.
    locked.store(false);
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(test::rows_in(dir / TODAY_NAME, "events"), events_before + 2);
    EXPECT_FALSE(logs.contains("async snapshot write failed")) << logs.dump();
    EXPECT_FALSE(logs.contains("write skipped")) << logs.dump();

    // Held again for a row: it waits, kept, and the window says so instead of "refused".
    locked.store(true);
    m->save_snapshot(test::frame(test::at(NOW) + 10, nullptr, test::metrics_with_spot(6010.0)));
    ASSERT_TRUE(test::pump_until([&] { return m->recording_rows_waiting(); }));
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt) << "a kept row";
    EXPECT_FALSE(m->wait_for_writes(std::chrono::milliseconds(0))) << "the kept row is not done";
    locked.store(false);
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE));
    EXPECT_FALSE(m->recording_rows_waiting());
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(test::rows_in(dir / TODAY_NAME), 2);
    for (const HistoryWriteFailure& f : m->take_write_failures()) EXPECT_TRUE(f.timestamp.empty()) << "a row failed";
    HistoryProbe::set_before_begin(*m, {});
    m->close();
}

// A development run's switch file fails the writes while it exists, through the same report as a
// full disk; the shipped build never looks at it.
TEST(HistoryWriteFaults, ADevelopmentRunFailsWritesAsOnAFullDiskWhileItsSwitchFileExists) {
    for (const bool shipped : {false, true}) {
        SCOPED_TRACE(shipped ? "shipped build" : "development run");
        test::TempDir dir;
        test::TempDir switches;
        const fs::path flag = switches / "fail_writes";
        test::EnvVar env("TL_PELKO_WRITE_FAULT_FILE", flag.string());
        test::BuildKind kind(shipped);
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        ASSERT_EQ(m->recording_stopped_reason(), std::nullopt);

        std::ofstream(flag) << "";
        save_at(*m, 1);
        EXPECT_EQ(m->recording_stopped_reason(), shipped ? std::nullopt : std::optional<std::string>("disk full"));
        fs::remove(flag);
        save_at(*m, 2);
        EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
        EXPECT_EQ(test::rows_in(dir / TODAY_NAME), shipped ? 3 : 2);
    }
}

// 8 KiB that no SQLite header starts.
std::string random_bytes() {
    std::mt19937 rng(20260109u);
    std::string out(8192, '\0');
    for (char& ch : out) ch = static_cast<char>(rng() & 0xff);
    out[0] = 'P';
    return out;
}

TEST(HistoryWriteFaults, ADayFileSqliteCannotReadIsSetAsideUnchangedAndAFreshOneTakesTheRows) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    } cases[] = {
        {"random bytes", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << random_bytes(); }},
        {"a real day cut short", [](const fs::path& p) {
             test::make_day_file(p, test::DaySpec{}
                                        .with_rows(600)
                                        .with_strikes({5990, 5995, 6000, 6005, 6010, 6015, 6020})
                                        .with_first_ts("2026-01-09T14:30:00+00:00", 1.0));
             fs::resize_file(p, fs::file_size(p) / 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        c.make(today);
        const test::FileDigest before = test::digest_of(today);

        test::LogCapture logs;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        EXPECT_EQ(m->recording_stopped_reason(), std::optional<std::string>("day file unreadable"));
        const auto aside = set_aside_in(dir, TODAY_NAME);
        ASSERT_EQ(aside.size(), 1u) << logs.dump();
        EXPECT_EQ(test::digest_of(dir / aside.front()), before);
        EXPECT_TRUE(logs.contains("cannot be read as a database: set aside unchanged as " + aside.front(), "WARNING"))
            << logs.dump();
        // Outside every pattern that lists day files, so retention and deletion never take it.
        EXPECT_FALSE(history_files::glob_match(history_files::ALL_CURRENT_PATTERN, aside.front()));

        // The next row starts the day's fresh file, and the note goes with its commit.
        save_at(*m, 1);
        EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
        EXPECT_EQ(test::rows_in(today), 1);
        EXPECT_EQ(m->get_count(), 1);
        save_at(*m, 2);
        EXPECT_EQ(m->get_count(), 2);
        EXPECT_EQ(set_aside_in(dir, TODAY_NAME).size(), 1u);
        EXPECT_EQ(test::digest_of(dir / aside.front()), before);
        // The window keeps saying where the earlier recording went after the stop note is gone.
        EXPECT_EQ(m->recording_notes(),
                  std::vector<std::string>{"Today's earlier recording could not be read - kept as " + aside.front()});
    }
}

// Removed or renamed between two commits: the writer finds its file gone before the next write,
// and that row and the rows after it land in a new file under the day's name, with nothing of the
// old file's log replayed into it. A renamed file keeps every row it got. Removed while the
// writer's own connection was closed, the logs the store's reader kept at the name tell the same;
// removed while every connection was closed, the writer remembers the file it had.
TEST(HistoryWriteFaults, ADayFileRemovedOrRenamedWhileRecordingIsFollowedByANewFileUnderTheDaysName) {
    enum class How { Removed, Renamed, RemovedWhileTheWriterWasClosed, RemovedWhileEveryConnectionWasClosed };
    for (const How how : {How::Removed, How::Renamed, How::RemovedWhileTheWriterWasClosed,
                          How::RemovedWhileEveryConnectionWasClosed}) {
        SCOPED_TRACE(static_cast<int>(how));
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        const fs::path elsewhere = dir / "kept_by_hand.db";
        test::ManualClock clock(test::at(NOW));
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", clock.fn());
        save_at(*m, 0);
        save_at(*m, 1);
        ASSERT_EQ(m->get_count(), 2);
        if (how == How::RemovedWhileTheWriterWasClosed) {
            HistoryProbe::enqueue(*m, detail::CloseConnJob{});
            m->wait_for_writes();
        }
        if (how == How::RemovedWhileEveryConnectionWasClosed) {
            HistoryProbe::release_all_file_handles(*m);
            // The last close took the logs with it: nothing at the name tells of the file.
            ASSERT_FALSE(fs::exists(history_sessions::with_suffix(today, "-wal")));
        } else {
            // As a user's rename or delete leaves them: the logs stay at the name.
            ASSERT_TRUE(fs::exists(history_sessions::with_suffix(today, "-wal")));
        }
        if (how == How::Renamed) {
            fs::rename(today, elsewhere);
        } else {
            fs::remove(today);
        }

        test::LogCapture logs;
        save_at(*m, 2);
        EXPECT_EQ(logs.count("was removed or renamed while recording"), 1) << logs.dump();
        EXPECT_TRUE(logs.contains("recording goes on in a new " + std::string(TODAY_NAME), "WARNING")) << logs.dump();
        ASSERT_TRUE(fs::exists(today));
        // The row that found the file gone is the new file's first.
        EXPECT_EQ(test::rows_in(today), 1);
        EXPECT_TRUE(m->take_open_file_replaced());
        EXPECT_FALSE(m->take_open_file_replaced());

        save_at(*m, 3);
        save_at(*m, 4);
        const std::vector<UtcTime> expected = {test::at(NOW) + 2, test::at(NOW) + 3, test::at(NOW) + 4};
        EXPECT_EQ(test::rows_in(today), 3);
        EXPECT_EQ(m->get_count(), 3);
        EXPECT_EQ(m->get_all_timestamps(), expected);
        EXPECT_EQ(logs.count("was removed or renamed while recording"), 1) << logs.dump();
        if (how == How::Renamed) {
            EXPECT_EQ(test::rows_in(elsewhere), 2);
        }
        EXPECT_EQ(m->recording_notes(),
                  std::vector<std::string>{"Day file was removed or renamed - recording goes on in a new file"});
        // The note is the removed day's: the next day's file starts without it.
        clock.advance(86400);
        EXPECT_TRUE(m->recording_notes().empty());
    }
}

// The rows a kill -9 leaves on disk: the file and the log at its name, copied as they lie while
// the store still runs, then read as a restart reads them. -1 when the copy holds no day.
// A writer hook that holds its first call until the test lets it go: `reached()` waits for that
// call, `let_go()` ends it. Later calls pass at once.
class HoldFirstCall {
public:
    std::function<void()> hook() {
        return [this, first = true]() mutable {
            if (!std::exchange(first, false)) return;
            _in.set_value();
            _go.wait();
        };
    }
    void reached() { _in.get_future().wait(); }
    void let_go() { _out.set_value(); }

private:
    std::promise<void> _in;
    std::promise<void> _out;
    std::shared_future<void> _go = _out.get_future().share();
};

std::int64_t rows_after_a_crash(const fs::path& file, const fs::path& scratch) {
    fs::create_directories(scratch);
    const fs::path copy = scratch / file.filename();
    for (const char* suffix : {"", "-wal"}) {
        const fs::path from = history_sessions::with_suffix(file, suffix);
        const fs::path to = history_sessions::with_suffix(copy, suffix);
        fs::remove(to);
        if (fs::exists(from)) fs::copy_file(from, to);
    }
    try {
        return test::rows_in(copy);
    } catch (const std::exception&) {
        return -1;
    }
}

// `rm` of the day file's log while recording: every connection of the store shares the unlinked
// log, so the writer writes its rows into the file at once and every connection opens again;
// a crash after it loses nothing. A reader in the way of the checkpoint leaves it blocked, and
// blocked is not done: the next row tries again.
TEST(HistoryWriteFaults, ALogRemovedWhileRecordingIsWrittenIntoTheDayFileAndACrashAfterItLosesNothing) {
    for (const bool reader_in_the_way : {false, true}) {
        SCOPED_TRACE(reader_in_the_way ? "a reader in the way" : "no reader in the way");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        save_at(*m, 1);
        ASSERT_EQ(m->get_all_timestamps().size(), 2u);
        std::optional<sql::Database> outside;
        if (reader_in_the_way) {
            outside.emplace(today, sql::OpenMode::ReadOnly, 0);
            outside->exec("BEGIN");
            outside->query_value("SELECT COUNT(*) FROM snapshots");
        }
        ASSERT_TRUE(fs::remove(history_sessions::with_suffix(today, "-wal")));

        test::LogCapture logs;
        save_at(*m, 2);
        int saved = 3;
        if (reader_in_the_way) {
            EXPECT_TRUE(logs.contains("could not be written into the file yet", "WARNING")) << logs.dump();
            EXPECT_EQ(logs.count("was removed while recording"), 0) << logs.dump();
            outside->exec("COMMIT");
            outside->keep_logs_on_close();
            outside.reset();
            save_at(*m, 3);
            saved = 4;
        }
        EXPECT_EQ(logs.count("[HISTORY] The log of " + std::string(TODAY_NAME) + " was removed while recording"), 1)
            << logs.dump();
        EXPECT_EQ(rows_after_a_crash(today, dir / "crash"), saved);
        EXPECT_EQ(m->get_all_timestamps().size(), static_cast<std::size_t>(saved));

        // Recording goes on in the same file, through a log at its name again.
        save_at(*m, 10);
        EXPECT_EQ(rows_after_a_crash(today, dir / "crash"), saved + 1);
        EXPECT_EQ(m->get_count(), saved + 1);
        EXPECT_EQ(logs.count("was removed while recording"), 1) << logs.dump();
        // Nothing was lost and the file is the same: no note, no new timeline.
        EXPECT_TRUE(m->recording_notes().empty());
        EXPECT_FALSE(m->take_open_file_replaced());
    }
}

// Between a removal and the writer's next look, the old logs lie at the name without their file.
// No open of the store's own makes a file there (it would take them for its own); the writer's
// next row clears them and makes the day's file.
TEST(HistoryWriteFaults, NoOpenButTheWritersMakesAFileBesideTheLogsOfARemovedOne) {
    const char* PAST_DAY = "SPX_Pelko_IBKR_08012026.db";
    enum class Open { PriceBackfill, PanelSave, LiveSaveConnectionWhileAPastDayIsViewed };
    for (const Open open : {Open::PriceBackfill, Open::PanelSave, Open::LiveSaveConnectionWhileAPastDayIsViewed}) {
        SCOPED_TRACE(static_cast<int>(open));
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        save_at(*m, 1);
        if (open == Open::LiveSaveConnectionWhileAPastDayIsViewed) {
            test::make_day_file(dir / PAST_DAY, test::DaySpec{}.with_rows(3).with_feed("ibkr").with_first_ts(
                                                    "2026-01-08T15:00:00+00:00"));
            test::view_file(*m, dir / PAST_DAY, TradingDay{date::year{2026}, date::month{1}, date::day{8}});
        } else {
            HistoryProbe::disconnect(*m);
        }
        fs::remove(today);
        ASSERT_TRUE(history_sessions::logs_without_file(today));

        switch (open) {
            case Open::PriceBackfill:
                EXPECT_EQ(m->backfill_price_data({PriceBar{Moment(test::at(NOW)), 6000.0}}, {}), 0);
                break;
            case Open::PanelSave:
            case Open::LiveSaveConnectionWhileAPastDayIsViewed:
                m->save_panel_daily_vrp({{"2026-01-08", 1.5}}, 0.5, 0.1);
                break;
        }
        EXPECT_FALSE(fs::exists(today));

        save_at(*m, 2);
        ASSERT_TRUE(fs::exists(today));
        EXPECT_EQ(test::rows_in(today), 1);
        sql::Database check(today, sql::OpenMode::ReadOnly, 0);
        EXPECT_EQ(check.query_value("PRAGMA integrity_check"), std::optional<sql::Value>(std::string("ok")));
    }
}

// A frame whose commit is the one that finds the file gone (it went while the frame was being
// written) cannot be had back; but a day that gets no more rows gets no new file, so the closed
// day's name stays empty after the roll.
TEST(HistoryWriteFaults, AClosedDaysFileRemovedBeforeTheRollIsNotMadeAgainEmpty) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    test::ManualClock clock(test::at(NOW));
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", clock.fn());
    save_at(*m, 0);
    save_at(*m, 1);
    bool removed = false;
    HistoryProbe::set_before_begin(*m, [&] {
        if (!removed) removed = fs::remove(today);
    });
    test::LogCapture logs;
    save_at(*m, 2);
    ASSERT_TRUE(removed);
    EXPECT_EQ(logs.count("was removed or renamed while recording"), 1) << logs.dump();
    EXPECT_FALSE(history_sessions::file_or_sibling_exists(today));

    clock.advance(86400);
    m->save_snapshot(test::frame(clock.now(), nullptr, test::metrics_with_spot(6100.0)));
    m->wait_for_writes();
    EXPECT_FALSE(history_sessions::file_or_sibling_exists(today));
    EXPECT_EQ(test::rows_in(dir / "SPX_Pelko_IBKR_10012026.db"), 1);
}

// A sync tool restores an older copy over the day's name: the rows are not "gone with it", the
// recording goes on in the file that took the name, and nothing of the old log is replayed into
// it.
TEST(HistoryWriteFaults, ANameTakenByAnotherFileIsRecordedIntoAndNotToldAsRowsGone) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    save_at(*m, 0);
    save_at(*m, 1);
    const fs::path restored = dir / "restored.db";
    test::make_day_file(restored, test::DaySpec{}.with_rows(5).with_feed("ibkr").with_first_ts(
                                      "2026-01-09T14:00:00+00:00"));
    fs::rename(restored, today);

    test::LogCapture logs;
    save_at(*m, 2);
    EXPECT_TRUE(logs.contains("[HISTORY] " + std::string(TODAY_NAME) + " was replaced by another file while recording",
                              "WARNING"))
        << logs.dump();
    EXPECT_EQ(logs.count("went with it"), 0) << logs.dump();
    EXPECT_EQ(test::rows_in(today), 6);
    EXPECT_EQ(logs.count("was replaced by another file while recording"), 1) << logs.dump();
    sql::Database check(today, sql::OpenMode::ReadOnly, 0);
    EXPECT_EQ(check.query_value("PRAGMA integrity_check"), std::optional<sql::Value>(std::string("ok")));
    const std::string rows = rows_and_times({test::at(NOW), test::at(NOW) + 1.0});
    EXPECT_TRUE(logs.contains("; the rows of the file it replaced (" + rows + ") are no longer in any file at that name"))
        << logs.dump();
    EXPECT_EQ(m->recording_notes(),
              std::vector<std::string>{"Day file was replaced by another file - recording goes on in it; its rows (" +
                                       rows + ") are no longer in any file at its name"});
    EXPECT_TRUE(m->take_open_file_replaced());
    EXPECT_EQ(m->get_count(), 6);
}

// The live day's new file starts as a new day's file: the store says so once the file is there,
// and the far-expiry samples go into it whole with the next frame.
TEST(HistoryWriteFaults, TheNewFileOfARemovedDayGetsTheDaysStartAgain) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    auto curve = std::make_shared<ExposureCurve>();
    curve->strikes = {6000, 6005};
    curve->values = {1.0, 2.0};
    auto bundle = std::make_shared<ExpiryBundle>();
    bundle->curves[CurveKey::Vanna] = curve;
    const ExpiryBundles bundles{{{"vanna", "next"}, bundle}};
    const ExpiryStamps stamps{{{"vanna", "next"}, test::at("2026-01-09T14:00:00+00:00")}};
    const auto save_with_samples = [&](double second) {
        m->save_snapshot(test::frame(test::at(NOW) + second, nullptr, test::metrics_with_spot(6000.0), nullptr,
                                     std::nullopt, &bundles, &stamps));
        m->wait_for_writes();
    };
    save_with_samples(0);
    save_with_samples(1);
    ASSERT_EQ(test::rows_in(today, "expiry_levels"), 1);
    EXPECT_FALSE(m->take_live_file_replaced());

    fs::remove(today);
    save_with_samples(2);
    EXPECT_TRUE(m->take_live_file_replaced());
    EXPECT_FALSE(m->take_live_file_replaced());
    save_with_samples(3);
    EXPECT_EQ(test::rows_in(today), 2);
    EXPECT_EQ(test::rows_in(today, "expiry_levels"), 1);
    EXPECT_EQ(test::rows_in(today, "expiry_strikes"), 2);
}

// A file layer that passes everything through to the system's but does not answer whether a file
// moved, as some platforms' layers do not; the default while it is registered.
class SilentOnMovesVfs final {
public:
    SilentOnMovesVfs() : _real(sqlite3_vfs_find(nullptr)) {
        _vfs = *_real;
        _vfs.iVersion = 2;
        _vfs.zName = "silent_on_moves";
        _vfs.szOsFile = static_cast<int>(sizeof(File)) + _real->szOsFile;
        _vfs.pAppData = _real;
        _vfs.xOpen = &open;
        _vfs.xSetSystemCall = nullptr;
        _vfs.xGetSystemCall = nullptr;
        _vfs.xNextSystemCall = nullptr;
        sqlite3_vfs_register(&_vfs, 1);
    }
    ~SilentOnMovesVfs() {
        sqlite3_vfs_unregister(&_vfs);
        sqlite3_vfs_register(_real, 1);
    }
    SilentOnMovesVfs(const SilentOnMovesVfs&) = delete;
    SilentOnMovesVfs& operator=(const SilentOnMovesVfs&) = delete;

    static int unanswered() { return _unanswered.load(); }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        auto* under = static_cast<sqlite3_vfs*>(vfs->pAppData);
        const int rc = under->xOpen(under, name, file->real, flags, out_flags);
        file->base.pMethods = file->real->pMethods ? &METHODS : nullptr;
        return rc;
    }
    static int file_control(sqlite3_file* f, int op, void* arg) {
        if (op == SQLITE_FCNTL_HAS_MOVED) {
            _unanswered.fetch_add(1);
            return SQLITE_NOTFOUND;
        }
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static constexpr sqlite3_io_methods METHODS = {
        3,
        [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
        [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
        [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xWrite(real(f), b, n, o);
        },
        [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); },
        [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); },
        [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); },
        [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); },
        [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        &file_control,
        [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
            return real(f)->pMethods->xShmMap(real(f), pg, sz, ext, p);
        },
        [](sqlite3_file* f, int o, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), o, n, flags); },
        [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
    };

    sqlite3_vfs* _real;
    sqlite3_vfs _vfs{};
    static inline std::atomic<int> _unanswered{0};
};

// On a file layer that does not answer, "not answered" is "not moved": a day records without a
// single reopen, and a file removed from its name is still found, by its identity.
TEST(HistoryWriteFaults, AFileLayerThatDoesNotAnswerWhetherAFileMovedRecordsADayWithoutAReopen) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "the file removed" : "the file in place");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        test::LogCapture logs;
        {
            SilentOnMovesVfs vfs;
            const int unanswered_before = SilentOnMovesVfs::unanswered();
            auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
            for (int i = 0; i < 5; ++i) save_at(*m, i);
            if (removed) fs::remove(today);
            for (int i = 5; i < 8; ++i) save_at(*m, i);
            m->close();
            ASSERT_GT(SilentOnMovesVfs::unanswered(), unanswered_before);
        }
        EXPECT_EQ(logs.count("was removed or renamed while recording"), removed ? 1 : 0) << logs.dump();
        // Every reopen is told: a file taken for moved at each write would be "replaced" at each.
        EXPECT_EQ(logs.count("was replaced by another file"), 0) << logs.dump();
        EXPECT_EQ(logs.count("[HISTORY] The log of"), 0) << logs.dump();
        EXPECT_EQ(test::rows_in(today), removed ? 3 : 8);
    }
}

// A row the file's own rules refuse (a spot price present without a value, where the table takes
// none) stops the recording in words, and the next row that lands clears them.
TEST(HistoryWriteFaults, ARowRefusedByAConstraintStopsTheRecordingInWords) {
    test::TempDir dir;
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    save_at(*m, 0);
    test::LogCapture logs;
    Metrics no_spot = test::metrics_with_spot(6000.0);
    no_spot.spot_price = std::nullopt;
    m->save_snapshot(test::frame(test::at(NOW) + 1.0, nullptr, no_spot));
    m->wait_for_writes();
    EXPECT_EQ(m->recording_stopped_reason(), std::optional<std::string>("write refused"));
    EXPECT_TRUE(logs.contains("NOT NULL constraint failed: snapshots.spot_price", "ERROR")) << logs.dump();
    save_at(*m, 2);
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(test::rows_in(dir / TODAY_NAME), 2);
}

constexpr uid_t NOBODY = 65534;

// What `body` answers, run in a child process without root's rights when the test has them (no
// permission bit stops root's writes); the child's own words when it could not start so.
std::string without_root(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "(no pipe)";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string out;
        try {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                                     ::setresuid(NOBODY, NOBODY, NOBODY) != 0)) {
                out = "(could not leave root)";
            } else {
                out = body();
            }
        } catch (const std::exception& e) {
            out = std::string("(threw: ") + e.what() + ")";
        }
        [[maybe_unused]] const auto written = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return out;
}

// The recording note of a store over `folder` after one frame, taken without root's rights.
std::string stop_reason_without_root(const fs::path& folder) {
    return without_root([&] {
        auto m = test::make_manager(folder, "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        std::string out = m->recording_stopped_reason().value_or("(no note)");
        m->close();
        return out;
    });
}

// A day file SQLite cannot open is told from a folder that cannot be written by the OS error
// behind it, and neither loses its words.
TEST(HistoryWriteFaults, ADayFileThatCannotBeOpenedIsNotBlamedOnTheFolder) {
    {
        SCOPED_TRACE("a data folder path longer than SQLite takes");
        test::TempDir dir;
        fs::path deep = dir.path();
        while (deep.native().size() < 800) deep /= std::string(100, 'd');
        fs::create_directories(deep);
        test::LogCapture logs;
        auto m = test::make_manager(deep, "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        EXPECT_EQ(m->recording_stopped_reason(), std::optional<std::string>("day file cannot be opened"));
        EXPECT_TRUE(logs.contains("[HISTORY] async snapshot write failed: unable to open database file", "ERROR"))
            << logs.dump();
        // The folder itself is writable all along.
        EXPECT_TRUE(test::TempDir::names_in(deep).empty());
        std::ofstream(deep / "probe") << "x";
        EXPECT_TRUE(fs::exists(deep / "probe"));
    }
    {
        SCOPED_TRACE("a folder that cannot be written");
        test::TempDir dir;
        const fs::path folder = dir / "read-only";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        EXPECT_EQ(stop_reason_without_root(folder), "folder read-only");
        EXPECT_TRUE(test::TempDir::names_in(folder).empty());
        fs::permissions(folder, fs::perms::owner_all);
    }
}

// A count kept of a file stands only as of the commits landed in it: once every connection of
// the file closed, a commit through a new one still makes it unknown, however many commits the
// file's earlier connections had landed.
TEST(HistoryCountCache, ClosingEveryConnectionOfItsFileAndCommittingAgainLeavesItUnknown) {
    test::TempDir dir;
    const fs::path file = dir / "counted.db";
    detail::CountCache cache;
    std::uint64_t landed = 0;
    {
        sql::Database db(file);
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (a)");
        db.execute("INSERT INTO t VALUES (1)");
        landed = db.process_commits().landed;
        cache.keep(1, *db.file_identity(), landed);
        EXPECT_EQ(cache.current(), 1);
    }
    ASSERT_FALSE(sql::Database::open_in_process(file));
    // As many commits as the file had when the count was kept: counts that started again at 0
    // would stand where the kept one was taken.
    sql::Database db(file);
    for (std::uint64_t i = 0; i < landed; ++i) db.execute("INSERT INTO t VALUES (2)");
    EXPECT_EQ(cache.current(), -1);
    EXPECT_EQ(cache.load(), 1);
}

// Makes `folder` and the files in it read-only, or gives their owner's writes back.
void set_writable(const fs::path& folder, bool writable) {
    const auto file_modes = writable ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                           fs::perms::others_read
                                     : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto folder_modes = file_modes | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if (writable) fs::permissions(folder, folder_modes);
    for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry.path(), file_modes);
    if (!writable) fs::permissions(folder, folder_modes);
}

// A folder made read-only with its files while recording, the store closed for a switch and
// opened again meanwhile: once the modes are back, the next row lands with no further switch.
// Nothing of the refused writes (a connection opened read-only, the process's shared index of the
// file) keeps refusing once the cause is gone.
TEST(HistoryWriteFaults, RecordingResumesOnItsOwnOnceAReadOnlyFolderCanBeWrittenAgain) {
    test::TempDir dir;
    const fs::path folder = dir / "data";
    fs::create_directories(folder);
    if (::geteuid() == 0) {
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(::chown(folder.c_str(), NOBODY, NOBODY), 0);
    }
    const std::string seen = without_root([&] {
        auto m = test::make_manager(folder, "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        set_writable(folder, false);
        m->close();
        m = test::make_manager(folder, "SPX", "ibkr", {}, NOW);
        // The window reads the open file between rows, its connections opened afresh while the
        // folder is still read-only.
        save_at(*m, 1);
        m->get_count();
        save_at(*m, 2);
        m->get_count();
        const std::string while_read_only = m->recording_stopped_reason().value_or("(no note)");
        set_writable(folder, true);
        save_at(*m, 3);
        const std::string afterwards = m->recording_stopped_reason().value_or("recording");
        save_at(*m, 4);
        m->close();
        m.reset();
        return while_read_only + " / " + afterwards + " / rows " + std::to_string(test::rows_in(folder / TODAY_NAME));
    });
    // The rows of seconds 1 and 2 met the read-only folder; the first one after it lands, and
    // every one after that.
    EXPECT_EQ(seen, "folder read-only / recording / rows 3");
    set_writable(folder, true);
}

// A store of `dir` with the row of second 0, whose writer holds the row of second 1 at its BEGIN
// until `gate` opens (as another program's lock holds it), on a clock that moves a second at
// every read, so a close's bound runs out without a pause.
std::unique_ptr<HistoryManager> store_holding_second_one(const fs::path& dir, test::Gate& gate,
                                                         std::string_view instrument = "SPX") {
    auto m = test::make_manager(dir, instrument, "ibkr", {}, NOW);
    save_at(*m, 0);
    auto ticks = std::make_shared<std::atomic<int>>(0);
    HistoryProbe::set_monotonic_clock(*m, [ticks] { return static_cast<double>(ticks->fetch_add(1)); });
    HistoryProbe::set_before_begin(*m, [&gate] { gate.pass(); });
    m->save_snapshot(test::frame(test::at(NOW) + 1.0, nullptr, test::metrics_with_spot(6001.0)));
    return m;
}

// Shutdown waits for the queue one busy time-out in all, on the store's clock (here one that moves
// a second at every read, so the bound runs out without a pause): the write in progress is held
// as another program's lock holds it, and close() returns before it is let go. The writer is
// parked, never stopped inside its commit: the row it held, told lost at the close, is not
// written when it is let go; the rows queued behind it are refused, told with their count, and
// never written either.
TEST(HistoryWriteFaults, AShutdownWhileAWriteIsHeldWaitsOneBusyTimeOutThenParksTheWriter) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    test::Gate gate;
    auto m = store_holding_second_one(dir.path(), gate);
    ASSERT_TRUE(gate.wait_entered());  // the writer holds the row of second 1
    for (int i = 2; i <= 4; ++i)
        m->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));

    test::LogCapture logs;
    const std::string refused = "queued writes refused; the write in progress ends on its own";
    // Lets the held write go once the shutdown has given up on it (or, should it never, after a
    // deadline, so that a wrong build fails instead of hanging).
    std::thread release([&] {
        QDeadlineTimer deadline(30000);
        while (!logs.contains(refused, "ERROR") && !deadline.hasExpired()) std::this_thread::yield();
        gate.open();
    });
    m->close();
    const bool parked = detail::parked_writers() == 1;
    release.join();
    EXPECT_TRUE(parked);
    EXPECT_TRUE(logs.contains("[HISTORY] The writer is still busy 10000 ms after the shutdown began: 3 " + refused,
                              "ERROR"))
        << logs.dump();
    detail::join_parked_writers();
    EXPECT_EQ(detail::parked_writers(), 0u);
    EXPECT_EQ(test::rows_in(today), 1);  // second 0: the held row, given up at the close, is not
}

// The exit after a shutdown under another program's lock: the store's close waited its one busy
// time-out for the writer (on the store's clock) and parked it, so the exit's grace does not wait
// for it again (an hour's wait returns at once, the write still held), and the line it leaves
// does not count the row in progress again: the close gave it up and told it. A writer left to
// write an instrument switch's queue, never waited for, still gets the grace (the switch case
// above).
TEST(HistoryWriteFaults, TheExitDoesNotWaitAgainForAWriterItsStoresCloseWaitedOutNorCountsTheRowItGaveUp) {
    test::TempDir dir;
    test::Gate gate;
    auto m = store_holding_second_one(dir.path(), gate);
    ASSERT_TRUE(gate.wait_entered());
    m->close();
    ASSERT_EQ(detail::parked_writers(), 1u);
    EXPECT_EQ(queued_store_writes().writes, 0u) << "the row in progress was told lost by the close";
    EXPECT_TRUE(queued_store_writes().row_times.empty());

    // Lets the held write go once the exit's wait has answered (or after a few seconds, so that a
    // build that waits again fails within them instead of hanging: a wait that does not wait
    // answers at once).
    std::atomic<bool> answered{false};
    std::thread release([&] {
        QDeadlineTimer deadline(4000);
        while (!answered.load() && !deadline.hasExpired()) std::this_thread::yield();
        gate.open();
    });
    const bool ended = wait_for_store_writers(std::chrono::hours(1));
    answered.store(true);
    release.join();
    EXPECT_FALSE(ended);
    detail::join_parked_writers();
}

// Set once the store's writer reaches a write's BEGIN, where its busy wait for a lock another
// connection holds comes next. Armed while the writer is idle.
std::shared_ptr<std::atomic<bool>> watch_begin(HistoryManager& m) {
    auto begun = std::make_shared<std::atomic<bool>>(false);
    HistoryProbe::set_before_begin(m, [begun] { begun->store(true); });
    return begun;
}

// Waits, by order, until the store's writer is inside a write (here: in its busy wait).
bool writer_busy(const std::atomic<bool>& begun) {
    return test::pump_until([&] { return begun.load(); }, [] { std::this_thread::yield(); });
}

// Another connection holds the day file's write lock while the writer waits to write the row of
// second 1, three more queued behind it. An instrument switch closes the store without a wait:
// the writer is left running with its whole queue, the store goes, and once the lock is released
// every row queued before the switch is in the file, nothing refused. The window's close keeps
// its one busy time-out (on the store's clock, which here moves a second at every read): the
// writer is parked with the row in progress given up and the queue refused, told with its count;
// the given-up row's busy wait ends then, and none of them is written after the release.
TEST(HistoryWriterConcurrency, ASwitchLeavesTheWriterItsWholeQueueWhileTheWindowsCloseBoundsIt) {
    struct Case {
        const char* what;
        bool for_switch;
        std::size_t queued_after_close;
        std::int64_t rows_after_release;
    } cases[] = {
        {"an instrument switch", true, 4, 5},
        {"the window's close", false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        auto ticks = std::make_shared<std::atomic<int>>(0);
        HistoryProbe::set_monotonic_clock(*m, [ticks] { return static_cast<double>(ticks->fetch_add(1)); });
        const auto begun = watch_begin(*m);
        sql::Database other(today, sql::OpenMode::ReadWrite, 0);
        other.exec("BEGIN IMMEDIATE");
        for (int i = 1; i <= 4; ++i)
            m->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));
        ASSERT_TRUE(writer_busy(*begun));

        test::LogCapture logs;
        if (c.for_switch) {
            m->close_for_switch();
        } else {
            m->close();
        }
        // By order: the lock is still held, and the switch's writer still runs with what is left
        // queued; the close's, its row given up, ends its busy wait at once, the lock still held.
        EXPECT_TRUE(other.in_transaction());
        if (c.for_switch) {
            EXPECT_EQ(running_store_writers(), 1u);
        } else {
            detail::join_parked_writers();
            EXPECT_TRUE(other.in_transaction());
        }
        EXPECT_EQ(queued_store_writes().writes, c.queued_after_close);
        m.reset();  // the store goes; the writer holds what it needs
        other.exec("ROLLBACK");
        other.close();
        // The exit waits for a switch's writer; one the close waited out already it never waits
        // for again (joined here).
        if (c.for_switch) {
            ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
        }
        detail::join_parked_writers();
        EXPECT_EQ(running_store_writers(), 0u);
        EXPECT_EQ(test::rows_in(today), c.rows_after_release);
        EXPECT_EQ(logs.contains("queued writes refused", "ERROR"), !c.for_switch) << logs.dump();
    }
}

// A switch back to the instrument while its old writer still waits for the lock with rows queued:
// the new store's writer does not open the file beside it, it waits (told, not polling) until the
// old writer is done with the file. Its timeline holds the old writer's rows to come as well as
// its own, and once the lock is released both writers write everything, in the order the rows
// were made, and the new store counts every row of the file.
TEST(HistoryWriterConcurrency, ASwitchBackWaitsForTheOldWriterAndLosesAndMiscountsNothing) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    save_at(*m, 0);
    save_at(*m, 1);
    const auto begun = watch_begin(*m);
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    for (int i = 2; i <= 4; ++i)
        m->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));
    ASSERT_TRUE(writer_busy(*begun));
    m->close_for_switch();
    m.reset();

    auto back = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    ASSERT_EQ(back->current_file(), today);
    EXPECT_EQ(back->get_count(), 2);
    for (int i = 5; i <= 6; ++i)
        back->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));
    std::vector<UtcTime> to_come = HistoryProbe::queued_row_times(*back);
    std::sort(to_come.begin(), to_come.end());
    EXPECT_EQ(to_come, (std::vector<UtcTime>{test::at(NOW) + 2, test::at(NOW) + 3, test::at(NOW) + 4,
                                             test::at(NOW) + 5, test::at(NOW) + 6}));
    EXPECT_TRUE(other.in_transaction());

    other.exec("ROLLBACK");
    other.close();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    back->wait_for_writes();
    EXPECT_EQ(test::rows_in(today), 7);
    EXPECT_EQ(back->get_count(), 7);
    EXPECT_TRUE(HistoryProbe::queued_row_times(*back).empty());
    EXPECT_EQ(back->get_all_timestamps().size(), 7u);
    // In the order they were made: rowid order is time order.
    const std::vector<std::string> by_rowid = times_by_rowid(today);
    EXPECT_TRUE(std::is_sorted(by_rowid.begin(), by_rowid.end())) << testing::PrintToString(by_rowid);
    detail::join_parked_writers();
}

// A store of today's file records second 0, its writer is held at the BEGIN of second 1 (the
// seconds after it up to `last_second` queued behind it) until `gate` opens, and the store closes
// for an instrument switch. False when the writer never reached the gate.
bool switch_away_holding(const fs::path& dir, test::Gate& gate, int last_second = 2) {
    auto old_store = test::make_manager(dir, "SPX", "ibkr", {}, NOW);
    save_at(*old_store, 0);
    HistoryProbe::set_before_begin(*old_store, [&gate] { gate.pass(); });
    for (int i = 1; i <= last_second; ++i)
        old_store->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));
    if (!gate.wait_entered()) return false;
    old_store->close_for_switch();
    return true;
}

// Every connection a switch back's writer opens on the file waits for the old writer first, the
// one of a set-up included (the file no longer as this build writes it: another connection took a
// dictionary row away): the old writer holds the row of second 1 at its BEGIN, with second 2
// queued behind it or nothing, and the new store records the next second. Once the old rows land
// the new one follows them: rowid order is time order.
TEST(HistoryWriterConcurrency, EveryConnectionOfASwitchBacksWriterWaitsForTheOldWriterOfTheFile) {
    struct Case {
        const char* what;
        bool set_up;
        int last_held;
    } cases[] = {
        {"a set-up queued, a row queued behind the held one", true, 2},
        {"a set-up queued, the held row the old writer's last", true, 1},
        {"the file current, the held row the old writer's last", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        test::Gate gate;
        ASSERT_TRUE(switch_away_holding(dir.path(), gate, c.last_held));
        if (c.set_up) {
            sql::Database other(today, sql::OpenMode::ReadWrite, 0);
            other.exec("DELETE FROM column_dictionary WHERE rowid = (SELECT MIN(rowid) FROM column_dictionary)");
        }

        test::LogCapture logs;
        auto back = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        EXPECT_EQ(logs.contains(TODAY_NAME + std::string(" is set up by the writer")), c.set_up) << logs.dump();
        const int next = c.last_held + 1;
        back->save_snapshot(test::frame(test::at(NOW) + next, nullptr, test::metrics_with_spot(6000.0 + next)));
        // The new writer waits for the old one (or, on a build that opens the file beside it, has
        // written its row).
        ASSERT_TRUE(test::pump_until([&] {
            return logs.contains("the rows of the store closed before are written first") ||
                   back->wait_for_writes(std::chrono::milliseconds(0));
        }));
        gate.open();
        ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
        back->wait_for_writes();
        std::vector<std::string> in_time_order;
        for (int i = 0; i <= next; ++i) in_time_order.push_back(format_utc(test::at(NOW) + i));
        EXPECT_EQ(times_by_rowid(today), in_time_order);
        EXPECT_TRUE(logs.contains(TODAY_NAME + std::string(": the rows of the store closed before are written first")))
            << logs.dump();
        back->close();
        detail::join_parked_writers();
    }
}

// A switch back's writer waits for the old writer of the file before its row's try (the old
// writer held at the BEGIN of its own row): however long that wait lasts, it is no try of the new
// writer's, so the file is never told as one that does not answer for it; the row's try begins
// once the old rows landed, and lands after them.
TEST(HistoryWriterConcurrency, ASwitchBacksWaitForTheOldWriterIsNoTryThatDoesNotAnswer) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    test::Gate gate;
    ASSERT_TRUE(switch_away_holding(dir.path(), gate, 1));
    test::LogCapture logs;
    auto back = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    HistoryProbe::set_monotonic_clock(*back, [clock] { return clock->load(); });
    back->save_snapshot(test::frame(test::at(NOW) + 2, nullptr, test::metrics_with_spot(6002.0)));
    ASSERT_TRUE(test::pump_until([&] { return logs.contains("the rows of the store closed before are written first"); }))
        << logs.dump();

    const double busy_s = back->busy_timeout_ms() / 1000.0;
    clock->store(100.0 + busy_s + detail::NO_ANSWER_PAST_BUSY_S + 30.0);
    EXPECT_FALSE(back->recording_file_not_answering()) << "the wait for the old writer is no try";
    EXPECT_FALSE(logs.contains("is still being written")) << logs.dump();

    gate.open();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    ASSERT_TRUE(back->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_FALSE(back->recording_file_not_answering());
    EXPECT_EQ(times_by_rowid(today), (std::vector<std::string>{format_utc(test::at(NOW)), format_utc(test::at(NOW) + 1),
                                                               format_utc(test::at(NOW) + 2)}));
    EXPECT_FALSE(logs.contains("is still being written")) << logs.dump();
    back->close();
    detail::join_parked_writers();
}

// The frame at every position of a switch back's timeline, before and after the old writer's
// rows land: the old store holds seconds 1 and 2 at BEGIN and closes for the switch, the new one
// records second 3. Position i reads row i of the timeline or, while that row is still queued,
// nothing; never another row's frame, and no frame cached by position outlives a change.
TEST(HistoryWriterConcurrency, EveryPositionOfASwitchBacksTimelineReadsItsOwnRow) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    test::Gate gate;
    ASSERT_TRUE(switch_away_holding(dir.path(), gate));

    test::LogCapture logs;
    auto back = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    back->save_snapshot(test::frame(test::at(NOW) + 3, nullptr, test::metrics_with_spot(6003.0)));
    // The new writer has taken its row: it waits for the old one (or, on a build that opens the
    // file beside it, has written it).
    ASSERT_TRUE(test::pump_until([&] {
        return logs.contains("the rows of the store closed before are written first") ||
               back->wait_for_writes(std::chrono::milliseconds(0));
    }));
    const std::vector<UtcTime> timeline{test::at(NOW), test::at(NOW) + 1, test::at(NOW) + 2, test::at(NOW) + 3};
    // The spot of the frame at each position (the row's second + 6000), none for no frame.
    const auto frames = [&] {
        std::vector<std::optional<double>> out;
        for (std::int64_t i = 0; i < 4; ++i) {
            const DataPackagePtr s = back->get_snapshot_at_index(i);
            if (!s) {
                out.push_back(std::nullopt);
                continue;
            }
            EXPECT_EQ(s->timestamp, timeline[static_cast<std::size_t>(i)]) << "position " << i;
            out.push_back(s->metrics->spot_price.opt());
        }
        return out;
    };
    EXPECT_EQ(back->get_all_timestamps(), timeline);
    EXPECT_EQ(frames(), (std::vector<std::optional<double>>{6000.0, std::nullopt, std::nullopt, std::nullopt}));

    gate.open();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    back->wait_for_writes();
    EXPECT_EQ(back->get_all_timestamps(), timeline);
    EXPECT_EQ(frames(), (std::vector<std::optional<double>>{6000.0, 6001.0, 6002.0, 6003.0}));
    detail::join_parked_writers();
}

// A row the old writer cannot write after a switch (here the disk refuses it) is lost as it would
// be without the switch, and told once through the store's news, which
// outlives the store: its file, its time, the fault, "after the switch". The store of the
// instrument switched to keeps it out of its lasting notes.
TEST(HistoryWriterConcurrency, ARowTheOldWriterCouldNotWriteAfterASwitchIsToldThroughItsNews) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    std::vector<RowsNotSaved> told;
    auto news = std::make_shared<const WriterNews>(
        WriterNews{JobMailbox::create(), [&](const RowsNotSaved& rows) { told.push_back(rows); }});
    m->set_writer_news(news);
    save_at(*m, 0);
    test::Gate gate;
    HistoryProbe::set_before_begin(*m, [&] {
        gate.pass();
        throw sql::SqliteError(SQLITE_IOERR, SQLITE_IOERR, "disk I/O error", EIO);
    });
    for (int i = 1; i <= 2; ++i)
        m->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));
    ASSERT_TRUE(gate.wait_entered());
    m->close_for_switch();
    m.reset();

    auto next = test::make_manager(dir.path(), "NDX", "ibkr", {}, NOW);
    test::LogCapture logs;
    gate.open();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    ASSERT_TRUE(test::pump_until([&] { return !told.empty(); }));
    test::pump_qt_events();
    ASSERT_EQ(told.size(), 1u) << "one message for the spell";
    EXPECT_EQ(told[0].file_name, TODAY_NAME);
    EXPECT_EQ(told[0].times, (std::vector<UtcTime>{test::at(NOW) + 1, test::at(NOW) + 2}));
    EXPECT_EQ(told[0].fault, WriteFault::WriteRefused);
    EXPECT_EQ(told[0].when, LostWhen::AfterSwitch);
    EXPECT_TRUE(next->recording_notes().empty());
    EXPECT_TRUE(logs.contains("[HISTORY] async snapshot write failed: disk I/O error", "ERROR")) << logs.dump();
    EXPECT_EQ(test::rows_in(today), 1);
    detail::join_parked_writers();
}

// Every row the writer could not write is told once through the store's news, with its time,
// whichever road lost it: refused while the store records (told once the file's jobs in hand are
// done), and, at a close that gives up waiting (on a clock that moves 1000 s at every read), the
// row in progress and the queued one, told before the close returns: the window that shows them
// is still there then, and nothing is told again when the held row fails later.
TEST(HistoryWriterConcurrency, EveryRowNotSavedIsToldOnceWhileRecordingAndAtTheClose) {
    test::TempDir dir;
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    std::vector<RowsNotSaved> told;
    m->set_writer_news(std::make_shared<const WriterNews>(
        WriterNews{JobMailbox::create(), [&](const RowsNotSaved& rows) { told.push_back(rows); }}));
    save_at(*m, 0);
    auto clock = std::make_shared<std::atomic<double>>(0.0);
    HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->fetch_add(1000.0); });
    // The disk refuses every write (a lock would keep the rows, not lose them); the second
    // refused write is held at its BEGIN until the close has given up on it.
    std::atomic<int> begins{0};
    test::Gate gate;
    HistoryProbe::set_before_begin(*m, [&] {
        if (begins.fetch_add(1) == 1) gate.pass();
        throw sql::SqliteError(SQLITE_IOERR, SQLITE_IOERR, "disk I/O error", EIO);
    });
    save_at(*m, 1);
    ASSERT_TRUE(test::pump_until([&] { return !told.empty(); })) << "a row refused while recording is told";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file_name, TODAY_NAME);
    EXPECT_EQ(told[0].times, std::vector<UtcTime>{test::at(NOW) + 1});
    EXPECT_EQ(told[0].when, LostWhen::Recording);

    for (int i = 2; i <= 3; ++i)
        m->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));
    ASSERT_TRUE(gate.wait_entered());
    m->close();
    m.reset();
    test::pump_qt_events();
    ASSERT_EQ(told.size(), 2u) << "the close tells what it did not wait for";
    EXPECT_EQ(told[1].times, (std::vector<UtcTime>{test::at(NOW) + 2, test::at(NOW) + 3}));
    EXPECT_EQ(told[1].when, LostWhen::AtClose);

    gate.open();
    detail::join_parked_writers();
    test::pump_qt_events();
    EXPECT_EQ(told.size(), 2u) << "each row is told once";
    EXPECT_EQ(test::rows_in(dir / TODAY_NAME), 1);
}

// A loss whose news has nowhere to go (the store was given none, or the window closed its mailbox
// before the writer told it) is logged by the writer itself, once, with the row's count and time in
// the words the window logs; news that reaches the window is not logged a second time here.
TEST(HistoryWriterConcurrency, ALossWhoseNewsHasNowhereToGoIsLoggedByTheWriterWithItsTime) {
    enum class News { None, Closed, Open };
    for (const News news : {News::None, News::Closed, News::Open}) {
        SCOPED_TRACE(news == News::None ? "no news" : news == News::Closed ? "mailbox closed" : "mailbox open");
        test::TempDir dir;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        std::vector<RowsNotSaved> told;
        const std::shared_ptr<JobMailbox> mailbox = JobMailbox::create();
        if (news != News::None)
            m->set_writer_news(std::make_shared<const WriterNews>(
                WriterNews{mailbox, [&](const RowsNotSaved& rows) { told.push_back(rows); }}));
        if (news == News::Closed) mailbox->close();
        save_at(*m, 0);
        test::LogCapture logs;
        HistoryProbe::set_before_begin(
            *m, [] { throw sql::SqliteError(SQLITE_FULL, SQLITE_FULL, "database or disk is full"); });
        save_at(*m, 1);
        m->close();  // the writer has told what it lost by the time it ends
        test::pump_qt_events();
        const std::string detail =
            rows_not_saved_status(RowsNotSaved{TODAY_NAME, {test::at(NOW) + 1}, WriteFault::DiskFull, LostWhen::Recording});
        EXPECT_EQ(detail.rfind("1 row, ", 0), 0u) << detail;
        const int logged = logs.count("[HISTORY] Rows not saved - " + detail);
        if (news == News::Open) {
            EXPECT_EQ(logged, 0) << logs.dump();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].times, std::vector<UtcTime>{test::at(NOW) + 1});
        } else {
            EXPECT_EQ(logged, 1) << logs.dump();
            EXPECT_TRUE(logs.contains("[HISTORY] Rows not saved - " + detail, "WARNING"));
            EXPECT_TRUE(told.empty());
        }
        EXPECT_EQ(logs.count("Rows not saved"), logged) << "nothing else says so";
        EXPECT_EQ(test::rows_in(dir / TODAY_NAME), 1);
    }
}

// A store opened beside a closed store's writer that still holds rows of the file (here at its
// BEGIN) waits for that writer, on a clock far past the busy time-out: the wait is no refused
// write, so the window is not told one; once the old rows land the new row follows them.
TEST(HistoryWriterConcurrency, AWaitBehindTheOlderWriterOfTheFileIsNoRefusedWrite) {
    test::TempDir dir;
    test::Gate gate;
    ASSERT_TRUE(switch_away_holding(dir.path(), gate));

    test::LogCapture logs;
    auto back = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    back->wait_for_writes();
    auto clock = std::make_shared<std::atomic<double>>(0.0);
    HistoryProbe::set_monotonic_clock(*back, [clock] { return clock->load(); });
    back->save_snapshot(test::frame(test::at(NOW) + 3, nullptr, test::metrics_with_spot(6003.0)));
    ASSERT_TRUE(test::pump_until([&] { return logs.contains("the rows of the store closed before are written first"); }));
    clock->store(1000.0);
    EXPECT_EQ(back->recording_stopped_reason(), std::nullopt);

    gate.open();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    back->wait_for_writes();
    EXPECT_EQ(back->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(test::rows_in(dir / TODAY_NAME), 4);
    detail::join_parked_writers();
}


// The exit after a window's close that waited its busy time-out for one writer (held at its BEGIN
// on a clock that moves a second at every read) and parked it, with another closed store's writer
// still held: that one is held at its BEGIN as by another program's lock, or waits behind an
// older writer of its file so held. The exit leaves the writer the close waited out out of its
// wait and gives the others the whole of what is left: let go within it, their rows land, and
// only the waited-out writer still runs when the wait answers.
TEST(HistoryWriterConcurrency, TheExitWaitsForEveryHeldWriterButTheOneItsCloseWaitedOut) {
    struct Case {
        const char* what;
        bool behind_an_older_writer;
        std::size_t waited_for;
        std::int64_t rows;
    } cases[] = {
        {"held as by another program's lock", false, 1, 2},
        {"held behind an older writer of its file", true, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::Gate waited_gate;
        {
            auto closed = store_holding_second_one(dir.path(), waited_gate);
            ASSERT_TRUE(waited_gate.wait_entered());
            closed->close();
        }
        test::Gate held_gate;
        std::unique_ptr<HistoryManager> ndx = store_holding_second_one(dir.path(), held_gate, "NDX");
        const fs::path ndx_file = ndx->current_file();
        ASSERT_TRUE(held_gate.wait_entered());
        ndx->close_for_switch();
        ndx.reset();
        if (c.behind_an_older_writer) {
            test::LogCapture logs;
            auto back = test::make_manager(dir.path(), "NDX", "ibkr", {}, NOW);
            back->save_snapshot(test::frame(test::at(NOW) + 2, nullptr, test::metrics_with_spot(6002.0)));
            ASSERT_TRUE(test::pump_until([&] { return logs.contains("the rows of the store closed before are written first"); }));
            back->close_for_switch();
        }
        ASSERT_EQ(running_store_writers(), 1 + c.waited_for);

        // Lets the held writer go once the exit waits for it (or, on a build that does not wait,
        // once the wait has answered), so the rows land only within the wait.
        test::LogCapture logs;
        const std::string waits = "[HISTORY] The exit waits up to 3600000 ms for " + std::to_string(c.waited_for) +
                                  (c.waited_for == 1 ? " day file writer of a closed store"
                                                     : " day file writers of closed stores");
        std::atomic<bool> answered{false};
        std::thread release([&] {
            QDeadlineTimer deadline(30000);
            while (!logs.contains(waits) && !answered.load() && !deadline.hasExpired()) std::this_thread::yield();
            held_gate.open();
        });
        const bool ended = wait_for_store_writers(std::chrono::hours(1));
        const std::size_t running = running_store_writers();
        const std::int64_t rows = test::rows_in(ndx_file);
        answered.store(true);
        release.join();
        EXPECT_FALSE(ended) << "the waited-out writer still runs";
        EXPECT_EQ(running, 1u);
        EXPECT_EQ(rows, c.rows) << "every held row of the other writers landed within the wait";
        EXPECT_TRUE(logs.contains(waits)) << logs.dump();
        waited_gate.open();
        detail::join_parked_writers();
    }
}

// ---------------------------------------------------------------------------------------------
// Rows another program's lock keeps out: kept and written in order once it lets go.

// The busy time-out of the stores below: each try of a kept row waits this long.
constexpr int SHORT_BUSY_MS = 100;

std::unique_ptr<HistoryManager> short_wait_store(const fs::path& dir, WallClock clock = test::fixed_clock(NOW)) {
    return std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "ibkr", std::move(clock), SHORT_BUSY_MS);
}

// Queues the frame of `second` seconds after NOW without waiting for the writer.
void queue_at(HistoryManager& m, double second) {
    m.save_snapshot(test::frame(test::at(NOW) + second, nullptr, test::metrics_with_spot(6000.0 + second)));
}

std::vector<std::string> stored_times(std::initializer_list<int> seconds) {
    std::vector<std::string> out;
    for (int i : seconds) out.push_back(format_utc(test::at(NOW) + static_cast<double>(i)));
    return out;
}

// What a store's writer tells of its lost rows, collected on this thread.
struct ToldRows {
    std::vector<RowsNotSaved> rows;
    std::shared_ptr<const WriterNews> news() {
        return std::make_shared<const WriterNews>(
            WriterNews{JobMailbox::create(), [this](const RowsNotSaved& r) { rows.push_back(r); }});
    }
};

// Today's file with one row, held by another program with BEGIN IMMEDIATE (`other`), and the row
// of second 1 kept behind its lock; the store's news is collected in `told`.
struct HeldToday {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    ToldRows told;
    std::unique_ptr<HistoryManager> m = short_wait_store(dir.path());
    std::optional<sql::Database> other;

    // Whether the row of second 1 waits.
    bool hold() {
        m->set_writer_news(told.news());
        save_at(*m, 0);
        other.emplace(today, sql::OpenMode::ReadWrite, 0);
        other->exec("BEGIN IMMEDIATE");
        queue_at(*m, 1);
        return test::pump_until([&] { return m->recording_rows_waiting(); });
    }
};

// Another program holds today's file for six busy time-outs of the writer (counted by its tries,
// never by a clock) while frames keep coming, once with an instrument switch and a switch back in
// the middle of it (the first writer parked with its kept row, the second waiting behind it).
// The first refused row is kept, the rows behind it wait in order, nothing is told lost and no
// "write refused" shows while they wait; the store says rows wait, whichever writer holds them;
// a report asked for the queued writes comes once, after the release. Once the lock goes every
// row made is in the file, in time order.
TEST(HistoryWriterConcurrency, AHoldOfSixBusyTimeOutsLosesNoRowWithOrWithoutASwitch) {
    for (const bool with_switch : {false, true}) {
        SCOPED_TRACE(with_switch ? "a switch away and back during the hold" : "no switch");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        test::LogCapture logs;
        ToldRows told;
        auto m = short_wait_store(dir.path());
        m->set_writer_news(told.news());
        save_at(*m, 0);
        auto tries = std::make_shared<std::atomic<int>>(0);
        HistoryProbe::set_before_begin(*m, [tries] { tries->fetch_add(1); });
        // The store's clock moves 1000 s at every read: a try in progress always looks past the
        // busy time-out, and still no "write refused" may show while the rows wait.
        auto ticks = std::make_shared<std::atomic<double>>(0.0);
        HistoryProbe::set_monotonic_clock(*m, [ticks] { return ticks->fetch_add(1000.0); });

        sql::Database other(today, sql::OpenMode::ReadWrite, 0);
        other.exec("BEGIN IMMEDIATE");
        queue_at(*m, 1);
        ASSERT_TRUE(test::pump_until([&] { return m->recording_rows_waiting(); })) << logs.dump();
        int reports = 0;
        ASSERT_TRUE(m->after_queued_writes([&] { ++reports; }));
        std::unique_ptr<HistoryManager> back;
        HistoryManager* recording = m.get();
        int second = 2;
        while (tries->load() < 7) {  // the first try and six more
            const int seen = tries->load();
            queue_at(*recording, second++);
            EXPECT_EQ(recording->recording_stopped_reason(), std::nullopt) << "rows that wait are no refused write";
            EXPECT_TRUE(recording->recording_rows_waiting());
            if (with_switch && !back && seen >= 3) {
                m->close_for_switch();
                m.reset();
                back = short_wait_store(dir.path());
                back->set_writer_news(told.news());
                recording = back.get();
                EXPECT_TRUE(recording->recording_rows_waiting()) << "the parked writer's kept row";
                // An exit now would name it among the writes it leaves unwritten.
                const UnwrittenStoreWrites left = queued_store_writes();
                ASSERT_FALSE(left.row_times.empty());
                EXPECT_EQ(left.row_times.front(), test::at(NOW) + 1);
                EXPECT_EQ(left.writes, static_cast<std::size_t>(second - 1));
            }
            ASSERT_TRUE(test::pump_until([&] { return tries->load() > seen; })) << logs.dump();
        }
        EXPECT_TRUE(other.in_transaction());
        EXPECT_EQ(reports, 0) << "no report while the rows wait";
        EXPECT_FALSE(recording->wait_for_writes(std::chrono::milliseconds(0)));
        EXPECT_EQ(recording->recording_stopped_reason(), std::nullopt);
        std::vector<UtcTime> to_come = HistoryProbe::queued_row_times(*recording);
        std::sort(to_come.begin(), to_come.end());
        ASSERT_FALSE(to_come.empty());
        EXPECT_EQ(to_come.front(), test::at(NOW) + 1) << "the kept row holds its position";
        EXPECT_EQ(to_come.size(), static_cast<std::size_t>(second - 1));

        other.exec("ROLLBACK");
        other.close();
        ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
        ASSERT_TRUE(recording->wait_for_writes(test::PUMP_FAILSAFE));
        std::vector<std::string> expected;
        for (int i = 0; i < second; ++i) expected.push_back(format_utc(test::at(NOW) + static_cast<double>(i)));
        EXPECT_EQ(times_by_rowid(today), expected);
        EXPECT_FALSE(recording->recording_rows_waiting());
        EXPECT_EQ(recording->recording_stopped_reason(), std::nullopt);
        EXPECT_TRUE(recording->take_write_failures().empty());
        test::pump_qt_events();
        if (!with_switch) {
            ASSERT_TRUE(test::pump_until([&] { return reports > 0; }));
            test::pump_qt_events();
            EXPECT_EQ(reports, 1) << "one report for the one asked";
        }
        EXPECT_TRUE(told.rows.empty()) << "no row told lost";
        EXPECT_EQ(logs.count("waits: another program holds the file; kept and written once it lets go"), 1)
            << logs.dump();
        EXPECT_TRUE(logs.contains("[HISTORY] The row of " + format_utc(test::at(NOW) + 1) + " in " + TODAY_NAME +
                                      " waits: another program holds the file; kept and written once it lets go",
                                  "WARNING"))
            << logs.dump();
        EXPECT_FALSE(logs.contains("async snapshot write failed")) << logs.dump();
        recording->close();
        detail::join_parked_writers();
    }
}

// The day rolls while another program holds the closing day's file: the new day's rows wait
// behind the kept row in queue order (rows of the recorded file wait), and after the release each
// day's file holds its own rows, in time order, none lost.
TEST(HistoryWriterConcurrency, TheDaysRollDuringAHoldKeepsEveryRowOfBothDays) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    const fs::path next_day = dir / "SPX_Pelko_IBKR_10012026.db";
    test::ManualClock clock(test::at(NOW));
    ToldRows told;
    auto m = short_wait_store(dir.path(), clock.fn());
    m->set_writer_news(told.news());
    save_at(*m, 0);
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    queue_at(*m, 1);
    ASSERT_TRUE(test::pump_until([&] { return m->recording_rows_waiting(); }));
    queue_at(*m, 2);

    clock.advance(86400);
    ASSERT_EQ(m->file_for_day(m->get_current_trading_day()), next_day);
    std::vector<std::string> next_day_times;
    for (int i = 0; i < 3; ++i) {
        const UtcTime t = clock.now() + static_cast<double>(i);
        m->save_snapshot(test::frame(t, nullptr, test::metrics_with_spot(6100.0 + i)));
        next_day_times.push_back(format_utc(t));
    }
    EXPECT_TRUE(m->recording_rows_waiting()) << "the new day's rows wait behind the kept one";
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_TRUE(other.in_transaction());

    other.exec("ROLLBACK");
    other.close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE));
    EXPECT_EQ(times_by_rowid(today), stored_times({0, 1, 2}));
    EXPECT_EQ(times_by_rowid(next_day), next_day_times);
    EXPECT_FALSE(m->recording_rows_waiting());
    EXPECT_TRUE(m->take_write_failures().empty());
    test::pump_qt_events();
    EXPECT_TRUE(told.rows.empty());
    m->close();
}

// Delete ALL while another program holds today's file and a closed store's writer, parked after a
// switch, keeps a row of it (a row queued behind): the parked writer lets go of the file with the
// store's own, so once the lock goes nothing makes a file at the deleted name again, and the
// dropped rows are not told as lost.
TEST(HistoryWriterConcurrency, DeleteAllDuringAHoldDropsTheParkedWritersKeptRowAndMakesNoFileAgain) {
    HeldToday h;
    ASSERT_TRUE(h.hold());
    auto& [dir, today, told, m, other] = h;
    queue_at(*m, 2);
    m->close_for_switch();
    m.reset();

    auto back = short_wait_store(dir.path());
    back->set_writer_news(told.news());
    ASSERT_TRUE(back->recording_rows_waiting());
    const fs::path trash = dir / "trash";
    HistoryProbe::set_move_to_trash(*back, [&trash](const fs::path& file) -> std::optional<fs::path> {
        fs::create_directories(trash);
        history_sessions::rename_with_siblings(file, trash / file.filename());
        return trash / file.filename();
    });
    test::LogCapture logs;
    EXPECT_EQ(test::delete_all_to_trash(*back).count, 1);
    EXPECT_FALSE(history_sessions::file_or_sibling_exists(today));
    EXPECT_TRUE(other->in_transaction());

    other->exec("ROLLBACK");
    other->close();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000))) << logs.dump();
    ASSERT_TRUE(back->wait_for_writes(test::PUMP_FAILSAFE));
    EXPECT_FALSE(history_sessions::file_or_sibling_exists(today)) << logs.dump();
    EXPECT_FALSE(back->recording_rows_waiting());
    EXPECT_EQ(test::rows_in(trash / TODAY_NAME), 1) << "the deleted file keeps what it had";
    test::pump_qt_events();
    EXPECT_TRUE(told.rows.empty()) << "rows of a deleted file are dropped, not lost";
    back->close();
    detail::join_parked_writers();
}

// At most 360 rows of one file wait for another program's lock: the 361st is given up as it
// comes, told lost with its time and taken off the timeline; the 360 that waited land in order.
TEST(HistoryWriterConcurrency, The361stRowWaitingForALockIsGivenUpAndTold) {
    HeldToday h;
    ASSERT_TRUE(h.hold());
    auto& [dir, today, told, m, other] = h;
    test::LogCapture logs;
    const int last = static_cast<int>(detail::MAX_ROWS_WAITING_PER_FILE) + 1;
    for (int i = 2; i <= last; ++i) queue_at(*m, i);
    const std::vector<HistoryWriteFailure> failures = m->take_write_failures();
    ASSERT_EQ(failures.size(), 1u) << logs.dump();
    EXPECT_EQ(failures[0].timestamp, format_utc(test::at(NOW) + last));
    EXPECT_TRUE(failures[0].new_row);
    EXPECT_TRUE(logs.contains("[HISTORY] async snapshot write failed: 360 rows of " + std::string(TODAY_NAME) +
                                  " wait for another program's lock already; the row of " +
                                  format_utc(test::at(NOW) + last) + " is given up",
                              "ERROR"))
        << logs.dump();
    EXPECT_EQ(HistoryProbe::queued_row_times(*m).size(), detail::MAX_ROWS_WAITING_PER_FILE);

    other->exec("ROLLBACK");
    other->close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE));
    std::vector<std::string> expected;
    for (int i = 0; i < last; ++i) expected.push_back(format_utc(test::at(NOW) + static_cast<double>(i)));
    EXPECT_EQ(times_by_rowid(today), expected);
    ASSERT_TRUE(test::pump_until([&] { return !told.rows.empty(); }));
    ASSERT_EQ(told.rows.size(), 1u);
    EXPECT_EQ(told.rows[0].times, std::vector<UtcTime>{test::at(NOW) + last});
    EXPECT_EQ(told.rows[0].when, LostWhen::Recording);
    m->close();
}

// From the first row given up over the bound until the file's next landed commit, the store says
// the recording stopped because another program holds the file and new rows are lost (the window's
// "Recording stopped: ... (see log)"), not that rows wait; the commits after the release end it.
TEST(HistoryWriterConcurrency, ARowGivenUpOverTheBoundStopsTheRecordingUntilTheNextCommit) {
    HeldToday h;
    ASSERT_TRUE(h.hold());
    auto& [dir, today, told, m, other] = h;
    const int bound = static_cast<int>(detail::MAX_ROWS_WAITING_PER_FILE);
    for (int i = 2; i <= bound; ++i) queue_at(*m, i);
    EXPECT_TRUE(m->recording_rows_waiting());
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);

    queue_at(*m, bound + 1);
    ASSERT_EQ(m->take_write_failures().size(), 1u) << "the row over the bound is given up";
    EXPECT_FALSE(m->recording_rows_waiting());
    EXPECT_EQ(m->recording_stopped_reason(), "another program holds the day file - new rows are lost");
    queue_at(*m, bound + 2);
    EXPECT_EQ(m->recording_stopped_reason(), "another program holds the day file - new rows are lost");

    other->exec("ROLLBACK");
    other->close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE));
    EXPECT_EQ(test::rows_in(today), bound + 1);
    EXPECT_FALSE(m->recording_rows_waiting());
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    m->close();
}

// Once the rows kept for a lock are all written, the store tells it once, with the file's commits
// landed since the rows began to wait; after a refusal that cost rows (a full disk) only that it
// resumed. Nothing is told while the spell lasts, nor for a row with no spell before it.
TEST(HistoryWriterConcurrency, RecordingResumedIsToldOnceWithTheRowsWritten) {
    HeldToday h;
    ASSERT_TRUE(h.hold());
    auto& [dir, today, told, m, other] = h;
    for (int i = 2; i <= 5; ++i) queue_at(*m, i);
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "the rows still wait";
    other->exec("ROLLBACK");
    other->close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE));
    ASSERT_EQ(test::rows_in(today), 6);
    EXPECT_EQ(m->take_recording_resumed(), "Recording resumed - 5 rows written");
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "told once";
    save_at(*m, 6);
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "no spell before this row";

    HistoryProbe::set_before_begin(*m, [] { throw sql::SqliteError(SQLITE_FULL, SQLITE_FULL, "database or disk is full"); });
    save_at(*m, 7);
    ASSERT_EQ(m->recording_stopped_reason(), "disk full");
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt);
    HistoryProbe::set_before_begin(*m, {});
    save_at(*m, 8);
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(m->take_recording_resumed(), "Recording resumed");
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt);
    m->close();
}

// While rows are refused as on a full disk, what else of the file lands proves nothing of them:
// an event and a reference write after the refused row, each refused on a connection whose set-up
// committed first, tell no "Recording resumed"; the next row that lands does, once.
TEST(HistoryWriteFaults, RecordingResumedWaitsForARowWhateverElseOfTheFileLands) {
    test::TempDir dir;
    auto m = short_wait_store(dir.path());
    save_at(*m, 0);
    HistoryProbe::set_before_begin(*m, [] { throw sql::SqliteError(SQLITE_FULL, SQLITE_FULL, "database or disk is full"); });
    save_at(*m, 1);
    ASSERT_EQ(m->recording_stopped_reason(), "disk full");
    m->log_event("session_start", "feed=ibkr new day file");
    m->wait_for_writes();
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "no row landed";
    HistoryProbe::set_before_begin(*m, {});
    save_at(*m, 2);
    EXPECT_EQ(m->take_recording_resumed(), "Recording resumed");
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt);
    m->close();
}

// "Recording resumed" counts the recorded rows that landed in the spell and nothing else the
// file took meanwhile: three rows behind the session's event, kept for another program's write,
// or met by a store switched back to under an exclusive reader (its set-up held too); rows given
// up over the bound are counted beside the rows written.
TEST(HistoryWriterConcurrency, RecordingResumedCountsTheRowsThatLandedAndTheRowsLost) {
    const int bound = static_cast<int>(detail::MAX_ROWS_WAITING_PER_FILE);
    struct Case {
        const char* what;
        bool switch_back;
        int rows;
        std::string news;
    };
    for (const Case& c : {Case{"an event and three rows behind a write", false, 3, "Recording resumed - 3 rows written"},
                          Case{"a switch back under an exclusive reader", true, 3, "Recording resumed - 3 rows written"},
                          Case{"rows past the bound", false, bound + 2,
                               "Recording resumed - " + std::to_string(bound) + " rows written, 2 lost (see log)"}}) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        test::LogCapture logs;
        auto m = short_wait_store(dir.path());
        save_at(*m, 0);
        if (c.switch_back) {
            m->close();
            m = nullptr;
        }
        sql::Database other(today, sql::OpenMode::ReadWrite, 0);
        if (c.switch_back) {
            other.exec("PRAGMA locking_mode=EXCLUSIVE");
            ASSERT_EQ(test::count_rows(other, "SELECT COUNT(*) FROM snapshots"), 1);
            m = short_wait_store(dir.path());
        } else {
            other.exec("BEGIN IMMEDIATE");
        }
        m->log_event("session_start", "feed=ibkr");
        queue_at(*m, 1);
        ASSERT_TRUE(test::pump_until([&] { return m->recording_rows_waiting(); })) << logs.dump();
        for (int i = 2; i <= c.rows; ++i) queue_at(*m, i);
        EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "the rows still wait";
        if (!c.switch_back) other.exec("ROLLBACK");
        other.close();
        ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
        ASSERT_EQ(test::rows_in(today), std::min(c.rows, bound) + 1);
        EXPECT_EQ(m->take_recording_resumed(), c.news) << logs.dump();
        m->close();
    }
}

// A refusal ends only with a commit that lands in the file at its name after it: a file this
// process wrote before (in another folder), renamed onto the refused name since, leaves the
// refusal standing until a row lands in it.
TEST(HistoryWriterConcurrency, AFileWrittenBeforeAndRenamedOntoARefusedNameKeepsTheRefusal) {
    test::TempDir dir;
    test::TempDir elsewhere;
    const fs::path today = dir / TODAY_NAME;
    {
        auto m = short_wait_store(dir.path());
        save_at(*m, 0);
        HistoryProbe::set_before_begin(*m, [] { throw sql::SqliteError(SQLITE_FULL, SQLITE_FULL, "database or disk is full"); });
        save_at(*m, 1);
        ASSERT_EQ(m->recording_stopped_reason(), "disk full");
        m->close();
    }
    {
        auto before = short_wait_store(elsewhere.path());
        for (int i = 0; i < 3; ++i) save_at(*before, i);
        before->close();
    }
    const int rows_before = test::rows_in(elsewhere / TODAY_NAME);
    history_sessions::rename_with_siblings(elsewhere / TODAY_NAME, today);
    EXPECT_EQ(day_file_state::fault_of(today).fault, WriteFault::DiskFull);
    auto back = short_wait_store(dir.path());
    EXPECT_EQ(back->recording_stopped_reason(), "disk full") << "no commit landed in the file at the name";
    save_at(*back, 5);
    EXPECT_EQ(back->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(test::rows_in(today), rows_before + 1);
    back->close();
}

// Another program's file moved onto today's name while rows are refused (the refusal let go of
// the writer's connection): told as a replacement found by the connection is, the rows of the
// file it replaced named by their times, and the rows go on into the file now at the name.
TEST(HistoryWriteFaults, AFileMovedOntoTheNameWhileRowsAreRefusedIsToldAsAReplacementWithTheRowsTimes) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = short_wait_store(dir.path());
    save_at(*m, 0);
    save_at(*m, 1);
    auto refuse = std::make_shared<std::atomic<bool>>(true);
    HistoryProbe::set_before_begin(*m, [refuse] {
        if (refuse->load()) throw sql::SqliteError(SQLITE_FULL, SQLITE_FULL, "database or disk is full");
    });
    save_at(*m, 2);
    ASSERT_EQ(m->recording_stopped_reason(), "disk full");
    // Nothing of the process has the file open any more, and no log of it is left at the name
    // (the store's last read leaves one; a close that may write takes it along).
    HistoryProbe::disconnect(*m);
    ASSERT_FALSE(sql::Database::open_in_process(today));
    sql::Database(today, sql::OpenMode::ReadWrite, 0).query_value("SELECT COUNT(*) FROM snapshots");
    ASSERT_FALSE(fs::exists(history_sessions::with_suffix(today, "-wal")));
    const fs::path other = dir / "other.db";
    test::make_day_file(other, test::DaySpec{}.with_rows(5).with_feed("ibkr").with_first_ts("2026-01-09T14:00:00+00:00"));
    ASSERT_EQ(test::rows_in(other), 5);
    fs::rename(other, today);
    refuse->store(false);

    test::LogCapture logs;
    save_at(*m, 3);
    const std::string rows = rows_and_times({test::at(NOW), test::at(NOW) + 1.0});
    EXPECT_TRUE(logs.contains("[HISTORY] " + std::string(TODAY_NAME) +
                                  " was replaced by another file while recording: recording goes on in the file now "
                                  "under that name; the rows of the file it replaced (" + rows +
                                  ") are no longer in any file at that name",
                              "WARNING"))
        << logs.dump();
    EXPECT_EQ(logs.count("was replaced by another file"), 1) << logs.dump();
    EXPECT_EQ(m->recording_notes(),
              std::vector<std::string>{"Day file was replaced by another file - recording goes on in it; its rows (" +
                                       rows + ") are no longer in any file at its name"});
    // The file now at the name holds its own rows and the new one.
    EXPECT_EQ(test::rows_in(today), 6) << logs.dump();
    sql::Database check(today, sql::OpenMode::ReadOnly, 0);
    EXPECT_EQ(check.query_value("PRAGMA integrity_check"), std::optional<sql::Value>(std::string("ok")));
    check.close();
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_TRUE(m->take_open_file_replaced());
    m->close();
}

// The logs a name holds beside its file, by suffix, and the names of those set aside beside it.
std::int64_t log_size(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(history_sessions::with_suffix(file, "-wal"), ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}
std::vector<std::string> logs_set_aside_in(const test::TempDir& dir, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& n : dir.names())
        if (n.rfind(name + "-wal.set-aside-", 0) == 0 || n.rfind(name + "-shm.set-aside-", 0) == 0) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

// A copy of `from` as a user's tool takes one (sqlite3's .backup), through SQLite.
void back_up(const fs::path& from, const fs::path& to) {
    sql::Database source(from, sql::OpenMode::ReadOnly, 0);
    sql::Database copy(to, sql::OpenMode::ReadWriteCreate, 0);
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
}

// A day file whose log still holds a row (its last close only read it) and another copy of the
// day moved onto its name, as a backup put back is: the old log is never read with the new file.
// Viewed as a past day or recorded into as today's, every row of the moved file is seen and kept,
// and the old log is set aside beside it, renamed, and told with its names.
TEST(HistoryWriteFaults, ALogLeftAtTheNameIsSetAsideBeforeAnotherFileMovedThereIsOpened) {
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded into as today's" : "viewed as a past day");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        {
            auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
            save_at(*m, 0);
            save_at(*m, 1);
            sql::Database(today, sql::OpenMode::ReadWrite, 0).query_rows("PRAGMA wal_checkpoint(TRUNCATE)");
            save_at(*m, 2);
            // A connection of the process that only reads closes last: the log keeps its row.
            sql::Database last(today, sql::OpenMode::ReadOnly, 0);
            ASSERT_EQ(last.query_value("SELECT COUNT(*) FROM snapshots"), std::optional<sql::Value>(std::int64_t{3}));
            m->close();
            last.close();
        }
        ASSERT_GT(log_size(today), 0);
        ASSERT_EQ(test::rows_in(today), 3);
        const fs::path copy = dir / "copy.db";
        test::make_day_file(copy, test::DaySpec{}.with_rows(5).with_feed("ibkr").with_first_ts(
                                      "2026-01-09T14:00:00+00:00"));
        fs::rename(copy, today);

        test::LogCapture logs;
        if (recorded) {
            auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
            save_at(*m, 10);
            EXPECT_EQ(m->get_count(), 6);
            m->close();
            EXPECT_EQ(test::rows_in(today), 6);
        } else {
            test::ManualClock clock(test::at(NOW) + 86400.0);
            auto m = test::make_manager(dir.path(), "SPX", "ibkr", clock.fn());
            HistoryProbe::view(*m, today, TradingDay{date::year{2026}, date::month{1}, date::day{9}});
            EXPECT_EQ(m->get_count(), 5);
            EXPECT_EQ(m->get_all_timestamps().size(), 5u);
            m->close();
            EXPECT_EQ(test::rows_in(today), 5);
        }
        sql::Database check(today, sql::OpenMode::ReadOnly, 0);
        EXPECT_EQ(check.query_value("PRAGMA integrity_check"), std::optional<sql::Value>(std::string("ok")));
        check.close();
        const std::vector<std::string> aside = logs_set_aside_in(dir, TODAY_NAME);
        ASSERT_EQ(aside.size(), 2u) << logs.dump();
        EXPECT_EQ(aside[0].rfind(std::string(TODAY_NAME) + "-shm.set-aside-", 0), 0u);
        EXPECT_EQ(aside[1].rfind(std::string(TODAY_NAME) + "-wal.set-aside-", 0), 0u);
        EXPECT_GT(fs::file_size(dir / aside[1]), 0u) << "the old log is kept whole";
        EXPECT_TRUE(logs.contains("[HISTORY] Another file took the name " + std::string(TODAY_NAME) +
                                      ": the logs of the file that was there before are set aside as " + aside[1] +
                                      ", " + aside[0],
                                  "WARNING"))
            << logs.dump();
        EXPECT_EQ(logs.count("set aside as"), 1) << logs.dump();
    }
}

// Another copy of the day moved onto today's name while the writer still has the file it replaced
// open, its log at the name: another store of the process that opens the name first reads the
// moved file as it is (the writer's log is set aside, the writer still writes it into its own
// file), and the next row lands in the moved file beside its own rows.
TEST(HistoryWriteFaults, ALiveLogOfTheFileThatLeftTheNameIsNotReadWithTheFileThatTookIt) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    for (int i = 0; i < 3; ++i) save_at(*m, i);
    ASSERT_GT(log_size(today), 0);
    const fs::path copy = dir / "copy.db";
    test::make_day_file(copy, test::DaySpec{}.with_rows(5).with_feed("ibkr").with_first_ts("2026-01-09T14:00:00+00:00"));
    fs::rename(copy, today);

    test::LogCapture logs;
    {
        test::ManualClock clock(test::at(NOW) + 86400.0);
        auto viewer = test::make_manager(dir.path(), "SPX", "ibkr", clock.fn());
        HistoryProbe::view(*viewer, today, TradingDay{date::year{2026}, date::month{1}, date::day{9}});
        EXPECT_EQ(viewer->get_count(), 5) << logs.dump();
        viewer->close();
    }
    EXPECT_EQ(logs.count("set aside as"), 1) << logs.dump();
    save_at(*m, 3);
    EXPECT_EQ(logs.count("was replaced by another file while recording"), 1) << logs.dump();
    m->close();
    EXPECT_EQ(test::rows_in(today), 6);
    sql::Database check(today, sql::OpenMode::ReadOnly, 0);
    EXPECT_EQ(check.query_value("PRAGMA integrity_check"), std::optional<sql::Value>(std::string("ok")));
}

// A log that came with the file moved onto the name (renamed along with it) is that file's own,
// and a crashed writer's log beside its file is its file's: neither is set aside.
TEST(HistoryWriteFaults, ALogThatBelongsToTheFileAtTheNameIsKept) {
    test::TempDir dir;
    test::TempDir elsewhere;
    const fs::path today = dir / TODAY_NAME;
    {
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        save_at(*m, 0);
        sql::Database last(today, sql::OpenMode::ReadOnly, 0);
        last.query_value("SELECT COUNT(*) FROM snapshots");
        m->close();
        last.close();
    }
    ASSERT_GT(log_size(today), 0);
    // Another copy of the day with a row of its own still in its log, as a writer that stopped
    // short leaves one, moved onto the name with it.
    const fs::path other = elsewhere / TODAY_NAME;
    test::make_day_file(other, test::DaySpec{}.with_rows(2).with_feed("ibkr").with_first_ts("2026-01-09T14:00:00+00:00"));
    {
        sql::Database writer(other, sql::OpenMode::ReadWrite, 0);
        writer.exec("PRAGMA journal_mode=WAL");
        writer.exec("PRAGMA wal_autocheckpoint=0");
        writer.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-09T14:30:00+00:00', 1)");
        sqlite3_db_config(writer.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        writer.close();
    }
    ASSERT_GT(log_size(other), 0);
    fs::remove(history_sessions::with_suffix(today, "-wal"));
    fs::remove(history_sessions::with_suffix(today, "-shm"));
    fs::rename(other, today);
    fs::rename(history_sessions::with_suffix(other, "-wal"), history_sessions::with_suffix(today, "-wal"));
    std::error_code ec;
    fs::rename(history_sessions::with_suffix(other, "-shm"), history_sessions::with_suffix(today, "-shm"), ec);

    test::LogCapture logs;
    test::ManualClock clock(test::at(NOW) + 86400.0);
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", clock.fn());
    HistoryProbe::view(*m, today, TradingDay{date::year{2026}, date::month{1}, date::day{9}});
    EXPECT_EQ(m->get_count(), 3) << logs.dump();
    m->close();
    EXPECT_TRUE(logs_set_aside_in(dir, TODAY_NAME).empty());
    EXPECT_EQ(logs.count("set aside as"), 0) << logs.dump();
}

// A backup moved onto today's name while the writer still has the file it replaced open, and the
// store closed before another row: the close writes the old file's log into the old file, so the
// file now at the name reads as itself (a later start, or any other program, sees the backup's
// rows and no more), and the replacement is told with the rows it took from the name.
TEST(HistoryWriteFaults, ACloseRightAfterAReplacementLeavesNoLogOfTheOldFileAtTheName) {
    for (const bool switch_away : {false, true}) {
        SCOPED_TRACE(switch_away ? "the connection closed for a switch" : "the store closed");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        for (int i = 0; i < 3; ++i) save_at(*m, i);
        const fs::path backup = dir / "backup.db";
        back_up(today, backup);
        save_at(*m, 3);
        save_at(*m, 4);
        fs::rename(backup, today);
        test::LogCapture logs;
        if (switch_away) {
            m->close_for_switch();
            ASSERT_TRUE(wait_for_store_writers(std::chrono::seconds(10)));
        } else {
            m->close();
        }
        m.reset();
        EXPECT_LE(log_size(today), 0) << logs.dump();
        // Read as any other program reads the name.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(today.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM snapshots", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 3);
        sqlite3_finalize(st);
        sqlite3_close(db);
        EXPECT_TRUE(logs.contains("the rows of the file it replaced (" +
                                  rows_and_times({test::at(NOW) + 3.0, test::at(NOW) + 4.0}) +
                                  ") are no longer in any file at that name"))
            << logs.dump();
    }
}

// One of this program's day files whose last connection in the process only reads (another
// store read today's file while its own writer closed first): its close leaves no log with frames
// beside the file, every row in the file itself.
TEST(HistoryWriteFaults, AReadOnlyLastCloseOfOneOfOurFilesLeavesNoLogWithFrames) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto recording = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    for (int i = 0; i < 3; ++i) save_at(*recording, i);
    auto reading = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
    ASSERT_EQ(reading->get_count(), 3);
    recording->close();
    recording.reset();
    ASSERT_GT(log_size(today), 0) << "the writer's close was not the last";
    reading->close();
    reading.reset();
    EXPECT_LE(log_size(today), 0);
    EXPECT_EQ(sql::Database(today, sql::OpenMode::Immutable, 0).query_value("SELECT COUNT(*) FROM snapshots"),
              std::optional<sql::Value>(std::int64_t{3}));
}

// A backup of today's file moved back onto its name a few rows later: the words name as gone
// only the rows whose times the file now at the name lacks, and every row of the moved file stays.
TEST(HistoryWriteFaults, AReplacementNamesOnlyTheRowsTheFileNowAtTheNameLacks) {
    struct Case {
        const char* name;
        int rows_after_backup;
    } cases[] = {{"three rows after the backup", 3}, {"none after it", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        auto m = test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
        for (int i = 0; i < 5; ++i) save_at(*m, i);
        const fs::path backup = dir / "backup.db";
        back_up(today, backup);
        ASSERT_EQ(test::rows_in(backup), 5);
        std::vector<UtcTime> gone;
        for (int i = 5; i < 5 + c.rows_after_backup; ++i) {
            save_at(*m, i);
            gone.push_back(test::at(NOW) + static_cast<double>(i));
        }
        fs::rename(backup, today);

        test::LogCapture logs;
        save_at(*m, 20);
        EXPECT_EQ(logs.count("was replaced by another file while recording"), 1) << logs.dump();
        if (gone.empty()) {
            EXPECT_EQ(logs.count("no longer in any file"), 0) << logs.dump();
            EXPECT_EQ(m->recording_notes(),
                      std::vector<std::string>{"Day file was replaced by another file - recording goes on in it"});
        } else {
            const std::string rows = rows_and_times(gone);
            EXPECT_TRUE(logs.contains("; the rows of the file it replaced (" + rows +
                                      ") are no longer in any file at that name"))
                << logs.dump();
            EXPECT_EQ(m->recording_notes(),
                      std::vector<std::string>{"Day file was replaced by another file - recording goes on in it; its "
                                               "rows (" + rows + ") are no longer in any file at its name"});
        }
        m->close();
        EXPECT_EQ(test::rows_in(today), 6);
    }
}

// The store's close gives up the kept row and the one behind it after its one busy time-out:
// both are told lost "at the close" with their times, and neither is tried again: once the lock
// goes the file holds only the row written before the hold.
TEST(HistoryWriterConcurrency, ARowGivenUpAtTheCloseIsNotInTheFileAfterwards) {
    HeldToday h;
    ASSERT_TRUE(h.hold());
    auto& [dir, today, told, m, other] = h;
    queue_at(*m, 2);
    test::LogCapture logs;
    m->close();
    test::pump_qt_events();
    ASSERT_EQ(told.rows.size(), 1u) << logs.dump();
    EXPECT_EQ(told.rows[0].times, (std::vector<UtcTime>{test::at(NOW) + 1, test::at(NOW) + 2}));
    EXPECT_EQ(told.rows[0].when, LostWhen::AtClose);
    m.reset();

    other->exec("ROLLBACK");
    other->close();
    detail::join_parked_writers();
    EXPECT_EQ(times_by_rowid(today), stored_times({0}));
    EXPECT_FALSE(logs.contains("is written: the other program let go")) << logs.dump();
    test::pump_qt_events();
    EXPECT_EQ(told.rows.size(), 1u) << "each row is told once";
}

// The recording note of the file recorded into counts every writer of the process: a closed
// store's writer, parked after a switch, had a row of today's file refused (by the disk) and
// still writes the file (its next row held at BEGIN). The store switched back to says so until a
// row of the file commits.
TEST(HistoryWriterConcurrency, ARowRefusedInAParkedWriterKeepsTheNoteOfTheFileRecordedInto) {
    test::TempDir dir;
    test::Gate gate;
    {
        auto m = short_wait_store(dir.path());
        save_at(*m, 0);
        auto begins = std::make_shared<std::atomic<int>>(0);
        HistoryProbe::set_before_begin(*m, [begins, &gate] {
            if (begins->fetch_add(1) == 0) throw sql::SqliteError(SQLITE_IOERR, SQLITE_IOERR, "disk I/O error", EIO);
            gate.pass();
        });
        queue_at(*m, 1);
        queue_at(*m, 2);
        ASSERT_TRUE(gate.wait_entered());
        m->close_for_switch();
    }
    auto back = short_wait_store(dir.path());
    EXPECT_EQ(back->recording_stopped_reason(), std::optional<std::string>("write refused"));
    EXPECT_FALSE(back->recording_rows_waiting()) << "refused, not kept";
    gate.open();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    EXPECT_EQ(back->recording_stopped_reason(), std::nullopt) << "a row of the file committed";
    EXPECT_EQ(times_by_rowid(dir / TODAY_NAME), stored_times({0, 2}));
    back->close();
    detail::join_parked_writers();
}

// A store opened while another program holds today's file (a switch back during a hold): the
// reconnect's event ahead of the rows is kept as the rows are, so nothing says "write refused" and
// nothing is lost; once the lock goes the event is in the file, and the rows after it.
TEST(HistoryWriterConcurrency, AnEventAheadOfTheRowsIsKeptForTheLockAsTheRowsAre) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = short_wait_store(dir.path());
    save_at(*m, 0);
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    test::LogCapture logs;
    m->log_event("session_start", "feed=ibkr");
    queue_at(*m, 1);
    ASSERT_TRUE(test::pump_until([&] { return logs.contains("The session_start event of"); })) << logs.dump();
    ASSERT_TRUE(test::pump_until([&] { return m->recording_rows_waiting(); })) << logs.dump();
    EXPECT_FALSE(m->recording_stopped_reason().has_value()) << *m->recording_stopped_reason();

    other.exec("ROLLBACK");
    other.close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_EQ(times_by_rowid(today), stored_times({0, 1}));
    {
        sql::Database db(today, sql::OpenMode::ReadOnly);
        EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM events WHERE kind = 'session_start'"), 1) << logs.dump();
    }
    EXPECT_TRUE(m->take_write_failures().empty());
    EXPECT_FALSE(logs.contains("async snapshot write failed")) << logs.dump();
    m->close();
}

// A day file removed while another program holds it and a row waits for it: a removal is no
// reason to give the row up. The kept row waits on (the log of the removed file cannot be written
// into it while the other program has it open), and once the other program lets go its next try
// opens the name afresh: the kept row and the row behind it land in the day's new file, in
// order, none told lost.
TEST(HistoryWriterConcurrency, AKeptRowOfAFileRemovedDuringTheHoldGoesToTheNewFileAtItsName) {
    HeldToday h;
    ASSERT_TRUE(h.hold());
    auto& [dir, today, told, m, other] = h;
    queue_at(*m, 2);
    test::LogCapture logs;
    ASSERT_TRUE(fs::remove(today));
    ASSERT_TRUE(test::pump_until([&] { return logs.contains("left its name"); })) << logs.dump();
    EXPECT_TRUE(m->recording_rows_waiting());
    EXPECT_TRUE(m->take_write_failures().empty());

    other->exec("ROLLBACK");
    other->close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_EQ(times_by_rowid(today), stored_times({1, 2})) << logs.dump();
    EXPECT_TRUE(logs.contains("was removed or renamed while recording")) << logs.dump();
    EXPECT_TRUE(m->take_write_failures().empty());
    test::pump_qt_events();
    EXPECT_TRUE(told.rows.empty());
    m->close();
}

// The window's close asks about the rows not written yet in every writer of the process, and its
// "Quit anyway" gives them up at once: a row of today's file kept for another program's lock (the
// store's busy time-out 5 s), or in a try that has not ended. The process's count says 1 row and
// names its file; once it is given up the store's close returns without its bound (its clock never
// moves: a close that waited for the bound would never return) while the lock is still held, and
// the row is named with its time in the log, once, and never written after the lock goes.
TEST(HistoryWriterConcurrency, RowsGivenUpAtTheUsersWordLetTheCloseReturnAtOnce) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "a row kept for the lock" : "a row in a try that has not ended");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), 5000);
        save_at(*m, 0);
        auto clock = std::make_shared<std::atomic<double>>(100.0);
        HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->load(); });
        auto refuse_first = std::make_shared<std::atomic<bool>>(kept);
        auto begun = std::make_shared<std::atomic<bool>>(false);
        HistoryProbe::set_before_begin(*m, [refuse_first, begun] {
            begun->store(true);
            // The lock's refusal without SQLite's wait: the row is kept at once.
            if (refuse_first->exchange(false)) throw sql::SqliteError(SQLITE_BUSY, SQLITE_BUSY, "database is locked");
        });
        sql::Database other(today, sql::OpenMode::ReadWrite, 0);
        other.exec("BEGIN IMMEDIATE");
        test::LogCapture logs;
        queue_at(*m, 1);
        if (kept) {
            ASSERT_TRUE(test::pump_until([&] { return m->recording_rows_waiting(); })) << logs.dump();
        } else {
            ASSERT_TRUE(writer_busy(*begun));
        }
        const UnwrittenRows before = unwritten_rows_of_process();
        EXPECT_EQ(before.rows, 1u);
        EXPECT_EQ(before.file_name, TODAY_NAME);

        give_up_unwritten_rows();
        EXPECT_EQ(unwritten_rows_of_process().rows, 0u);
        // On a thread of its own, so that a close that waits for its bound fails instead of hanging:
        // one that waits for nothing returns well within the few seconds it is given.
        auto closed = std::async(std::launch::async, [&] { m->close(); });
        const bool returned = closed.wait_for(std::chrono::seconds(4)) == std::future_status::ready;
        EXPECT_TRUE(other.in_transaction());
        if (!returned) clock->store(1.0e9);
        closed.get();
        ASSERT_TRUE(returned) << "the close waited for rows given up";
        const std::string told = "[HISTORY] Rows not saved - " +
                                 rows_not_saved_status(RowsNotSaved{TODAY_NAME, {test::at(NOW) + 1},
                                                                    WriteFault::WriteRefused, LostWhen::GivenUpAtClose});
        EXPECT_EQ(logs.count(told), 1) << logs.dump();

        other.exec("ROLLBACK");
        other.close();
        detail::join_parked_writers();
        EXPECT_EQ(times_by_rowid(today), stored_times({0}));
        EXPECT_EQ(logs.count("Rows not saved - "), 1) << logs.dump();
        m.reset();
    }
}

// A spell of a disk that does not answer ends as a lock's does: nothing is told while the try is
// held or the rows behind it wait, and once they have landed "Recording resumed" with the rows
// written in the spell (the held one and those behind it), once.
TEST(HistoryWriterConcurrency, TheEndOfASpellOfADiskThatDoesNotAnswerIsToldWithTheRowsWritten) {
    test::TempDir dir;
    constexpr int BUSY_MS = 200;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), BUSY_MS);
    save_at(*m, 0);
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->load(); });
    HoldFirstCall held;
    HistoryProbe::set_before_begin(*m, held.hook());
    test::LogCapture logs;
    queue_at(*m, 1);
    held.reached();
    queue_at(*m, 2);
    queue_at(*m, 3);
    EXPECT_FALSE(m->recording_file_not_answering()) << "within its busy time-out";
    clock->store(100.0 + BUSY_MS / 1000.0 + detail::NO_ANSWER_PAST_BUSY_S + 1.0);
    ASSERT_TRUE(m->recording_file_not_answering());
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "the try is still held";
    EXPECT_TRUE(m->recording_file_not_answering());

    held.let_go();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    ASSERT_EQ(test::rows_in(dir / TODAY_NAME), 4);
    EXPECT_FALSE(m->recording_file_not_answering());
    EXPECT_EQ(m->take_recording_resumed(), "Recording resumed - 3 rows written") << logs.dump();
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "told once";
    save_at(*m, 4);
    EXPECT_EQ(m->take_recording_resumed(), std::nullopt) << "no spell before this row";
    HistoryProbe::set_before_begin(*m, {});
    m->close();
}

// A try the disk holds up (the write seam holds it inside the writer, as a disk that stopped
// answering holds SQLite's own I/O, which has no time-out): nothing is said within its busy
// time-out and a little past it, then it is told as a file that does not answer, once, with the
// file and the row's time, and never as a refused write; once the row lands nothing is told.
TEST(HistoryWriterConcurrency, ATryTheDiskHoldsPastItsBusyTimeOutIsToldUntilItsRowLands) {
    test::TempDir dir;
    constexpr int BUSY_MS = 200;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), BUSY_MS);
    save_at(*m, 0);
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->load(); });
    HoldFirstCall held;
    HistoryProbe::set_before_begin(*m, held.hook());
    test::LogCapture logs;
    m->save_snapshot(test::frame(test::at(NOW) + 10, nullptr, test::metrics_with_spot(6010.0)));
    held.reached();

    const double busy_s = BUSY_MS / 1000.0;
    struct Case {
        double held_s;
        bool told;
    };
    for (const Case c : {Case{0.0, false}, Case{busy_s + 0.05, false}, Case{busy_s + detail::NO_ANSWER_PAST_BUSY_S - 0.05, false},
                         Case{busy_s + detail::NO_ANSWER_PAST_BUSY_S + 0.05, true}, Case{busy_s + 30.0, true}}) {
        SCOPED_TRACE(c.held_s);
        clock->store(100.0 + c.held_s);
        EXPECT_EQ(m->recording_file_not_answering(), c.told);
        EXPECT_EQ(m->recording_stopped_reason(), std::nullopt) << "a try still running is no refused write";
        EXPECT_FALSE(m->recording_rows_waiting()) << "no lock keeps it out";
    }
    const std::string line = "The row of " + format_utc(test::at(NOW) + 10) + " in " + TODAY_NAME +
                             " is still being written";
    EXPECT_EQ(logs.count(line), 1) << logs.dump();
    EXPECT_TRUE(logs.contains("the day file does not answer", "WARNING")) << logs.dump();

    held.let_go();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_FALSE(m->recording_file_not_answering());
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(times_by_rowid(dir / TODAY_NAME), stored_times({0, 10}));
    EXPECT_EQ(logs.count(line), 1) << logs.dump();
    EXPECT_FALSE(logs.contains("async snapshot write failed")) << logs.dump();
    HistoryProbe::set_before_begin(*m, {});
    m->close();
}

// A row whose try meets another connection's lock waits for that lock from then on, before its
// try ends (the busy time-out here is far longer than the test): the close's question names the
// lock, and the hand-over's give-up takes the row, ends its try and names it with its time. A try
// the write seam slows without a lock names none, and the hand-over leaves its row to land.
TEST(HistoryWriterConcurrency, ARowWhoseTryMeetsAnotherProgramsLockWaitsForItBeforeTheTryEnds) {
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "another connection's lock" : "a try slowed without a lock");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW),
                                                  600'000);
        save_at(*m, 0);
        std::promise<void> slows;
        std::shared_future<void> slowed = slows.get_future().share();
        auto begun = std::make_shared<std::atomic<bool>>(false);
        HistoryProbe::set_before_begin(*m, [begun, slowed, lock] {
            begun->store(true);
            if (!lock) slowed.wait();
        });
        std::optional<sql::Database> other;
        if (lock) {
            other.emplace(today, sql::OpenMode::ReadWrite, 0);
            other->exec("BEGIN IMMEDIATE");
        }
        test::LogCapture logs;
        queue_at(*m, 1);
        ASSERT_TRUE(writer_busy(*begun));
        if (lock) {
            ASSERT_TRUE(test::pump_until([] { return unwritten_rows_of_process().for_a_lock; })) << logs.dump();
        }
        const UnwrittenRows asked = unwritten_rows_of_process();
        EXPECT_EQ(asked.rows, 1u);
        EXPECT_EQ(asked.file_name, TODAY_NAME);
        EXPECT_EQ(asked.for_a_lock, lock);

        // The update's hand-over.
        EXPECT_EQ(give_up_unwritten_rows(GiveUp::KeptForALock), lock ? 1u : 0u);
        if (!lock) slows.set_value();
        ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << "the try given up ends at once" << logs.dump();
        const std::string told = "[HISTORY] Rows not saved - " +
                                 rows_not_saved_status(RowsNotSaved{TODAY_NAME, {test::at(NOW) + 1},
                                                                    WriteFault::WriteRefused, LostWhen::GivenUpAtClose});
        EXPECT_EQ(logs.count(told), lock ? 1 : 0) << logs.dump();
        if (other) other->exec("ROLLBACK");
        other.reset();
        HistoryProbe::set_before_begin(*m, {});
        m->close();
        EXPECT_EQ(times_by_rowid(today), lock ? stored_times({0}) : stored_times({0, 1}));
        m.reset();
    }
}

// "Quit anyway" gives up the rows the question counted: a row whose COMMIT has returned (held
// between it and its tally) is in its file, counted by neither, and never named as lost; the row
// queued behind it is counted once and named once.
TEST(HistoryWriterConcurrency, QuitAnywayGivesUpTheRowsTheQuestionCounted) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), 5000);
    save_at(*m, 0);
    HoldFirstCall in_tally;
    HistoryProbe::set_before_tally(*m, in_tally.hook());
    test::LogCapture logs;
    queue_at(*m, 1);
    in_tally.reached();
    queue_at(*m, 2);

    const UnwrittenRows asked = unwritten_rows_of_process();
    EXPECT_EQ(asked.rows, 1u) << "the row in its file is not unwritten";
    EXPECT_EQ(give_up_unwritten_rows(GiveUp::All), asked.rows);
    EXPECT_EQ(unwritten_rows_of_process().rows, 0u);
    in_tally.let_go();
    m->close();
    detail::join_parked_writers();
    EXPECT_EQ(times_by_rowid(today), stored_times({0, 1}));
    const std::string told = "[HISTORY] Rows not saved - " +
                             rows_not_saved_status(RowsNotSaved{TODAY_NAME, {test::at(NOW) + 2},
                                                                WriteFault::WriteRefused, LostWhen::GivenUpAtClose});
    EXPECT_EQ(logs.count(told), 1) << logs.dump();
    EXPECT_EQ(logs.count("Rows not saved - "), 1) << logs.dump();
    m.reset();
}

// "Quit anyway" with a row in its COMMIT (held there, as by a disk slow to take it) and one queued
// behind it: the question counts both, both are given up and named once, as given up at the
// close, never as refused, and the close returns without waiting for the COMMIT. The COMMIT then
// lands after all: the row is in its file, and the line that says so comes after the one that
// counted it lost and names that line by its words.
TEST(HistoryWriterConcurrency, QuitAnywayWithARowInItsCommitTellsTheRowWrittenAfterAllAgainstItsCount) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), 5000);
    save_at(*m, 0);
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    HistoryProbe::set_monotonic_clock(*m, [clock] { return clock->load(); });
    HoldFirstCall in_commit;
    HistoryProbe::set_in_commit(*m, in_commit.hook());
    test::LogCapture logs;
    queue_at(*m, 1);
    in_commit.reached();
    queue_at(*m, 2);

    const UnwrittenRows asked = unwritten_rows_of_process();
    EXPECT_EQ(asked.rows, 2u) << "the row in its COMMIT is not in its file yet";
    EXPECT_EQ(give_up_unwritten_rows(GiveUp::All), asked.rows);
    EXPECT_EQ(unwritten_rows_of_process().rows, 0u);
    // The close waits for nothing given up (its clock stands still: one that waited for its bound
    // would never return).
    auto closed = std::async(std::launch::async, [&] { m->close(); });
    const bool returned = closed.wait_for(std::chrono::seconds(4)) == std::future_status::ready;
    if (!returned) clock->store(1.0e9);
    closed.get();
    EXPECT_TRUE(returned) << "the close waited for the COMMIT";
    const std::string counted = "Rows not saved - " +
                                rows_not_saved_log_text(RowsNotSaved{TODAY_NAME, {test::at(NOW) + 1, test::at(NOW) + 2},
                                                                     WriteFault::WriteRefused, LostWhen::GivenUpAtClose});
    EXPECT_EQ(logs.count("[HISTORY] " + counted), 1) << logs.dump();
    EXPECT_EQ(logs.count("Rows not saved - "), 1) << logs.dump();
    EXPECT_FALSE(logs.contains("refused")) << logs.dump();

    in_commit.let_go();
    detail::join_parked_writers();
    EXPECT_EQ(times_by_rowid(today), stored_times({0, 1}));
    const std::string after_all = "The row of " + format_utc(test::at(NOW) + 1) + " in " + TODAY_NAME +
                                  ", given up at the close, was written after all: it is in " + TODAY_NAME +
                                  ", not lost as \"" + counted + "\" counted it";
    EXPECT_EQ(logs.count(after_all), 1) << logs.dump();
    const auto lines = logs.lines();
    const auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const test::CapturedLine& l) { return l.message.find(text) != std::string::npos; });
    };
    EXPECT_LT(at("[HISTORY] " + counted) - lines.begin(), at(after_all) - lines.begin()) << logs.dump();
    m.reset();
}

// Today's file held by another program in exclusive locking mode (a reader that read it once) when
// a store takes it up: the writer's first try meets the lock in the set-up's WAL switch and ends
// there within its one busy wait (the test's short one of a second), its row kept. The rows wait
// and say so, with one "waits" line and no refused write, and both land once the reader lets go.
// (A try that waited a busy wait at each of the switch's fifty attempts would outlast the few
// busy waits the test gives it: the rows never seen waiting.)
TEST(HistoryWriterConcurrency, ARowMeetingAnExclusiveReaderInTheSetUpIsKeptWithinOneBusyWait) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    {
        auto first = short_wait_store(dir.path());
        save_at(*first, 0);
        first->close();
    }
    sql::Database reader(today, sql::OpenMode::ReadWrite, 0);
    reader.exec("PRAGMA locking_mode=EXCLUSIVE");
    EXPECT_EQ(test::count_rows(reader, "SELECT COUNT(*) FROM snapshots"), 1);
    test::LogCapture logs;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), 1000);
    queue_at(*m, 1);
    queue_at(*m, 2);
    const std::string waits = "waits: another program holds the file; kept and written once it lets go";
    ASSERT_TRUE(test::pump_until([&] { return m->recording_rows_waiting() && logs.contains(waits); },
                                 test::pump_qt_events, std::chrono::seconds(5)))
        << logs.dump();
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_EQ(logs.count(waits), 1)
        << logs.dump();

    reader.close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_EQ(times_by_rowid(today), stored_times({0, 1, 2}));
    EXPECT_FALSE(logs.contains("async snapshot write failed")) << logs.dump();
    m->close();
}

// The same hold with a log and its index beside the file (left by a program that had it open in
// WAL mode): there the look at the file's owner waits for the lock as well. The look, the open and the WAL switch share the try's one busy wait
// (a second here), so the first try ends with the row kept, and the line never says "write
// refused", neither while the try runs nor after it; both rows land once the reader lets go.
TEST(HistoryWriterConcurrency, AnExclusiveReaderWithItsLogAndIndexBesideTheFileKeepsTheRowWithinOneBusyWait) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    {
        auto first = short_wait_store(dir.path());
        save_at(*first, 0);
        first->close();
    }
    {
        // Another program that had the file open in WAL mode left its log and index (a tool that
        // keeps its log on close does so, as does one that ended without closing).
        sql::Database left(today, sql::OpenMode::ReadWrite, 0);
        int keep = 1;
        ASSERT_EQ(sqlite3_file_control(left.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep), SQLITE_OK);
        EXPECT_EQ(test::count_rows(left, "SELECT COUNT(*) FROM snapshots"), 1);
    }
    sql::Database reader(today, sql::OpenMode::ReadWrite, 0);
    reader.exec("PRAGMA locking_mode=EXCLUSIVE");
    EXPECT_EQ(test::count_rows(reader, "SELECT COUNT(*) FROM snapshots"), 1);
    ASSERT_TRUE(fs::exists(history_sessions::with_suffix(today, "-wal")));
    ASSERT_TRUE(fs::exists(history_sessions::with_suffix(today, "-shm")));

    test::LogCapture logs;
    constexpr int BUSY_MS = 1000;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), BUSY_MS);
    const auto queued = std::chrono::steady_clock::now();
    queue_at(*m, 1);
    queue_at(*m, 2);
    const std::string waits = "waits: another program holds the file; kept and written once it lets go";
    std::vector<std::string> said;
    ASSERT_TRUE(test::pump_until([&] {
        if (auto reason = m->recording_stopped_reason()) said.push_back(*reason);
        return m->recording_rows_waiting() && logs.contains(waits);
    })) << logs.dump();
    const auto kept_after = std::chrono::steady_clock::now() - queued;
    EXPECT_TRUE(said.empty()) << "a try that runs, then a kept row, is no refused write: " << (said.empty() ? "" : said.front());
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    // A bound, not a measure: a try that waited the look's own 5 s beside its busy wait takes at
    // least 6 s (busy waits never end early), one within its busy wait about 1 s; the bound leaves
    // a loaded machine 3.5 s of slack.
    EXPECT_LT(kept_after, std::chrono::milliseconds(4500));
    EXPECT_EQ(logs.count(waits), 1) << logs.dump();

    reader.close();
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_EQ(times_by_rowid(today), stored_times({0, 1, 2}));
    EXPECT_FALSE(logs.contains("async snapshot write failed")) << logs.dump();
    m->close();
}

// Today's file taken by a reader in exclusive locking mode while the window is away on another
// instrument, held through the switch back, once with the file alone and once with a log and its
// index beside it (the look at the file's owner then waits for the lock too): the new store's
// first try meets the lock while it opens and sets up its connection, and from there on the
// close's question names the lock, before the try ends (its busy time-out far longer than the
// test), never "still being written". Both rows land once the reader lets go.
TEST(HistoryWriterConcurrency, ATrySettingUpItsFileUnderAnExclusiveReaderNamesTheLockBeforeItEnds) {
    for (const bool log_beside : {false, true}) {
        SCOPED_TRACE(log_beside ? "a log and its index beside the file" : "the file alone");
        test::TempDir dir;
        const fs::path today = dir / TODAY_NAME;
        {
            auto first = short_wait_store(dir.path());
            save_at(*first, 0);
            first->close_for_switch();
            first.reset();
            ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
            detail::join_parked_writers();
        }
        if (log_beside) {
            sql::Database left(today, sql::OpenMode::ReadWrite, 0);
            int keep = 1;
            ASSERT_EQ(sqlite3_file_control(left.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep), SQLITE_OK);
            EXPECT_EQ(test::count_rows(left, "SELECT COUNT(*) FROM snapshots"), 1);
        }
        std::optional<sql::Database> reader(std::in_place, today, sql::OpenMode::ReadWrite, 0);
        reader->exec("PRAGMA locking_mode=EXCLUSIVE");
        EXPECT_EQ(test::count_rows(*reader, "SELECT COUNT(*) FROM snapshots"), 1);
        EXPECT_EQ(fs::exists(history_sessions::with_suffix(today, "-shm")), log_beside);
        test::LogCapture logs;
        auto back =
            std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), 600'000);
        queue_at(*back, 1);
        // A try that waited its busy time-out unwatched would say nothing of a lock for ten minutes.
        const bool named = test::pump_until([] { return unwritten_rows_of_process().for_a_lock; }, test::pump_qt_events,
                                            std::chrono::seconds(10));
        EXPECT_TRUE(named) << logs.dump();
        const UnwrittenRows asked = unwritten_rows_of_process();
        EXPECT_EQ(asked.rows, 1u);
        EXPECT_EQ(asked.file_name, TODAY_NAME);
        EXPECT_FALSE(logs.contains("async snapshot write failed")) << logs.dump();
        reader.reset();
        ASSERT_TRUE(back->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
        EXPECT_EQ(times_by_rowid(today), stored_times({0, 1}));
        back->close();
    }
}

// Another program holds today's file with BEGIN IMMEDIATE, the closed store's writer keeps its row
// for it, and the window is back on the instrument: the new store's first try waits behind that
// writer, on a clock that has run far past any busy time-out meanwhile. What holds the rows is the
// other program's lock, said so all along; the day file is never told as one that does not answer,
// and once the lock goes every row lands in order.
TEST(HistoryWriterConcurrency, ANewStoresTryBehindTheClosedStoresWriterUnderALockIsNoDiskThatDoesNotAnswer) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto first = short_wait_store(dir.path());
    save_at(*first, 0);
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    queue_at(*first, 1);
    ASSERT_TRUE(test::pump_until([&] { return first->recording_rows_waiting(); }));
    first->close_for_switch();
    first.reset();

    test::LogCapture logs;
    auto back = short_wait_store(dir.path());
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    HistoryProbe::set_monotonic_clock(*back, [clock] { return clock->load(); });
    queue_at(*back, 2);
    ASSERT_TRUE(test::pump_until([&] { return logs.contains("the rows of the store closed before are written first"); }))
        << logs.dump();
    for (const double held_s : {0.5, 11.0, 93.0, 1000.0}) {
        SCOPED_TRACE(held_s);
        clock->store(100.0 + held_s);
        EXPECT_FALSE(back->recording_file_not_answering());
        EXPECT_TRUE(back->recording_rows_waiting());
        EXPECT_EQ(back->recording_stopped_reason(), std::nullopt);
        EXPECT_TRUE(unwritten_rows_of_process().for_a_lock);
    }
    EXPECT_TRUE(other.in_transaction());
    EXPECT_FALSE(logs.contains("does not answer")) << logs.dump();

    other.exec("ROLLBACK");
    other.close();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    ASSERT_TRUE(back->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_EQ(times_by_rowid(today), stored_times({0, 1, 2}));
    EXPECT_FALSE(logs.contains("does not answer")) << logs.dump();
    back->close();
    detail::join_parked_writers();
}

// Past the bound of rows waiting for another program's lock, the lock still held: each row given
// up is told at once, with its own time, on the window (news of its own) or, with no window, in
// a "Rows not saved" line of its own, while the rows within the bound go on waiting and the
// recording is told as stopped.
TEST(HistoryWriterConcurrency, RowsGivenUpOverTheBoundAreToldWhileTheLockIsStillHeld) {
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "told on the window" : "told in the log");
        HeldToday h;
        ASSERT_TRUE(h.hold());
        auto& [dir, today, told, m, other] = h;
        if (!window) m->set_writer_news(nullptr);
        test::LogCapture logs;
        const int bound = static_cast<int>(detail::MAX_ROWS_WAITING_PER_FILE);
        for (int i = 2; i <= bound + 2; ++i) queue_at(*m, i);
        const auto told_as = [&](int second) {
            return RowsNotSaved{TODAY_NAME, {test::at(NOW) + second}, WriteFault::WriteRefused, LostWhen::Recording};
        };
        if (window) {
            // Told as they are given up: a few turns of the queue bring the news.
            ASSERT_TRUE(test::pump_until([&] { return told.rows.size() >= 2; }, test::pump_qt_events,
                                         std::chrono::seconds(2)))
                << logs.dump();
            EXPECT_EQ(told.rows[0].times, told_as(bound + 1).times);
            EXPECT_EQ(told.rows[1].times, told_as(bound + 2).times);
        } else {
            for (int second : {bound + 1, bound + 2})
                EXPECT_EQ(logs.count("[HISTORY] Rows not saved - " + rows_not_saved_log_text(told_as(second))), 1)
                    << logs.dump();
        }
        EXPECT_TRUE(other->in_transaction());
        // Rows are lost now, not waiting: the note says the recording stopped.
        EXPECT_FALSE(m->recording_rows_waiting());
        EXPECT_EQ(m->recording_stopped_reason(), day_file_state::ROWS_LOST_TO_LOCK);

        other->exec("ROLLBACK");
        other->close();
        ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE));
        test::pump_qt_events();
        EXPECT_EQ(told.rows.size(), window ? 2u : 0u) << "each told once";
        EXPECT_EQ(test::rows_in(today), bound + 1);
        m->close();
    }
}

// Three rows at a bounded close (one kept for another program's lock, two queued behind it): each
// is named once over every line of the log, by its own time, in the close's "Rows not saved"
// line, and what the exit is left with names none of them again (the row in progress, given up
// at the close, is no write left).
TEST(HistoryWriterConcurrency, RowsGivenUpAtTheCloseAreEachNamedOnceByTheirOwnTime) {
    test::TempDir dir;
    const fs::path today = dir / TODAY_NAME;
    auto m = short_wait_store(dir.path());
    save_at(*m, 0);
    sql::Database other(today, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    std::optional<test::LogCapture> holding(std::in_place);
    queue_at(*m, 1);
    ASSERT_TRUE(test::pump_until([&] { return holding->contains("waits: another program holds the file"); }));
    holding.reset();
    // From here on: what the close and the exit name.
    test::LogCapture logs;
    queue_at(*m, 2);
    queue_at(*m, 3);
    m->close();
    const UnwrittenStoreWrites left = queued_store_writes();
    EXPECT_EQ(left.writes, 0u);
    EXPECT_TRUE(left.row_times.empty());
    for (int second : {1, 2, 3}) {
        SCOPED_TRACE(second);
        const UtcTime t = test::at(NOW) + second;
        const std::string one = rows_and_every_time({t});
        const std::string hms = one.substr(one.find(", ") + 2);
        std::vector<std::string> naming;
        for (const test::CapturedLine& line : logs.lines()) {
            if (line.level == "DEBUG") continue;
            if (line.message.find(hms) != std::string::npos || line.message.find(format_utc(t)) != std::string::npos)
                naming.push_back(line.message);
        }
        ASSERT_EQ(naming.size(), 1u) << logs.dump();
        EXPECT_NE(naming[0].find("[HISTORY] Rows not saved - 3 rows, "), std::string::npos) << naming[0];
        EXPECT_NE(naming[0].find(" at the close"), std::string::npos) << naming[0];
    }
    other.exec("ROLLBACK");
    other.close();
    detail::join_parked_writers();
    EXPECT_EQ(times_by_rowid(today), stored_times({0}));
    m.reset();
}

// A busy time-out of 0 does not spin: a write another program's lock keeps out is tried at most
// 20 times a second, counted at each try on the clock the store measures its writes on.
TEST(HistoryWriterConcurrency, AKeptWriteWithABusyTimeOutOfZeroIsTriedAtMostTwentyTimesASecond) {
    test::TempDir dir;
    auto m = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), 0);
    save_at(*m, 0);
    const MonotonicClock clock = system_monotonic_clock();
    auto tries = std::make_shared<std::vector<double>>();
    auto tries_mutex = std::make_shared<std::mutex>();
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    HistoryProbe::set_before_begin(*m, [=] {
        std::lock_guard lock(*tries_mutex);
        tries->push_back(clock());
        // As another program's lock refuses it.
        if (refusing->load()) throw sql::SqliteError(SQLITE_BUSY, SQLITE_BUSY, "database is locked");
    });
    queue_at(*m, 1);
    const auto tried_for_a_second = [&] {
        std::lock_guard lock(*tries_mutex);
        return !tries->empty() && tries->back() - tries->front() >= 1.0;
    };
    ASSERT_TRUE(test::pump_until(tried_for_a_second));
    refusing->store(false);
    ASSERT_TRUE(m->wait_for_writes(test::PUMP_FAILSAFE));
    EXPECT_EQ(test::rows_in(dir / TODAY_NAME), 2);
    std::size_t in_the_first_second = 0;
    {
        std::lock_guard lock(*tries_mutex);
        for (double at : *tries) in_the_first_second += at - tries->front() < 1.0 ? 1 : 0;
    }
    // The first try and one every 50 ms after it.
    EXPECT_LE(in_the_first_second, 21u);
    EXPECT_GE(in_the_first_second, 2u);
    m->close();  // its bound, the busy time-out, is 0: the writer may be parked
    detail::join_parked_writers();
}

}  // namespace
}  // namespace pelko
