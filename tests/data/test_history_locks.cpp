// The store's own SQLite locks on the day files it has open, and what another program's locks
// on them make of a start or a view: the live day's locks hold through every road that opens it,
// an older layout is set up once, and a file held in exclusive locking mode is busy, never copied.
#include "data/history_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/history_library.h"
#include "data/history_probe.h"
#include "data/history_sessions.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

using date::day;
using date::month;
using date::year;
namespace fs = std::filesystem;
using detail::HistoryProbe;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
constexpr TradingDay YESTERDAY{year{2026}, month{1}, day{8}};
constexpr const char* TODAY_NAME = "SPX_Pelko_IBKR_09012026.db";

std::unique_ptr<HistoryManager> make_manager(const test::TempDir& dir) {
    return test::make_manager(dir.path(), "SPX", "ibkr", {}, NOW);
}

void make_day_file(const fs::path& path, int rows, const char* first_ts) {
    test::make_day_file(path, test::DaySpec{}.with_rows(rows).with_first_ts(first_ts, 1.0));
}

bool python_sqlite_available() { return std::system("python3 -c 'import fcntl, sqlite3' >/dev/null 2>&1") == 0; }

// What another process finds of the file: whether it asks the kernel, taking no lock, and finds
// this process holding SQLite's shared range of the file; whether an ordinary read and close of
// it leaves its log and index in place; whether a write in exclusive locking mode is refused.
std::string outside_look(const test::TempDir& dir, const fs::path& file) {
    const fs::path script = dir / "outside_look.py";
    std::ofstream(script) << R"py(import fcntl, os, sqlite3, struct, sys
path, pid = sys.argv[1], int(sys.argv[2])
fd = os.open(path, os.O_RDWR)
# struct flock: the write lock SQLite's shared range would refuse (a reader's range, 510 bytes)
ask = struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 1073741826, 510, 0)
got = struct.unpack("hhqqi", fcntl.fcntl(fd, fcntl.F_GETLK, ask))
os.close(fd)
held = got[0] != fcntl.F_UNLCK and got[4] == pid
con = sqlite3.connect(path, timeout=0)
con.execute("SELECT COUNT(*) FROM snapshots").fetchone()
con.close()
logs = os.path.exists(path + "-wal") and os.path.exists(path + "-shm")
refused = False
con = sqlite3.connect(path, timeout=0, isolation_level=None)
try:
    con.execute("PRAGMA locking_mode=EXCLUSIVE")
    con.execute("BEGIN IMMEDIATE")
    con.execute("INSERT INTO events (timestamp, kind) VALUES ('2026-01-09T15:00:00+00:00', 'outside')")
    con.execute("COMMIT")
except sqlite3.OperationalError as e:
    refused = "locked" in str(e)
con.close()
print("held=%d logs=%d refused=%d" % (held, logs, refused))
)py";
    const std::string command =
        "python3 '" + script.string() + "' '" + file.string() + "' " + std::to_string(::getpid()) + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The folder private copies would be made in (the process's temporary folder) is `folder` while
// it lives.
class CopiesGoTo {
public:
    explicit CopiesGoTo(const fs::path& folder) {
        if (const char* was = std::getenv("TMPDIR")) _was = was;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~CopiesGoTo() {
        if (_was) {
            ::setenv("TMPDIR", _was->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    CopiesGoTo(const CopiesGoTo&) = delete;
    CopiesGoTo& operator=(const CopiesGoTo&) = delete;

private:
    std::optional<std::string> _was;
};

// Another process that writes a row into `file` in exclusive locking mode, so its log lies there
// without an index, and then holds it until this object goes, or (`crash`) dies at once, leaving
// the log so with no holder.
class ExclusiveWriter {
public:
    ExclusiveWriter(const test::TempDir& dir, const fs::path& file, bool crash)
        : _release(dir / ("release_" + file.filename().string())) {
        const fs::path script = dir / "exclusive_writer.py";
        std::ofstream(script) << R"py(import os, sqlite3, sys
path, release = sys.argv[1], sys.argv[2]
con = sqlite3.connect(path, timeout=0, isolation_level=None)
con.execute("PRAGMA locking_mode=EXCLUSIVE")
con.execute("INSERT INTO events (timestamp, kind) VALUES ('2026-01-08T15:30:00+00:00', 'outside')")
print("written", flush=True)
if release == "-":
    os._exit(0)
open(release).read()
con.close()
)py";
        if (!crash) ::mkfifo(_release.c_str(), 0600);
        const std::string command = "python3 '" + script.string() + "' '" + file.string() + "' '" +
                                    (crash ? std::string("-") : _release.string()) + "'";
        _pipe = ::popen(command.c_str(), "r");
        char line[64] = {};
        // Told once the row is written and the lock held: no clock involved.
        if (!_pipe || !std::fgets(line, sizeof line, _pipe) || std::string(line) != "written\n") ADD_FAILURE();
        if (crash) release();
    }
    ~ExclusiveWriter() { release(); }
    ExclusiveWriter(const ExclusiveWriter&) = delete;
    ExclusiveWriter& operator=(const ExclusiveWriter&) = delete;
    void release() {
        if (!_pipe) return;
        if (fs::exists(_release)) std::ofstream{_release};  // its read sees the end: it lets go
        ::pclose(std::exchange(_pipe, nullptr));
    }

private:
    fs::path _release;
    FILE* _pipe = nullptr;
};

// A frame recorded and read back, as the live window does at each frame.
void record_and_read(HistoryManager& m, double offset_s) {
    ASSERT_TRUE(m.save_snapshot(test::frame(test::at(NOW) + offset_s, nullptr, test::metrics_with_spot(6000))));
    m.wait_for_writes();
    EXPECT_GT(m.get_count(), 0);
    EXPECT_NE(m.get_latest_snapshot(), nullptr);
}

// Every road that opens the live day for reading while the store records keeps SQLite's locks of
// this process on it: another process finds the shared range held, its ordinary read and close
// leave the log and its index in place, and its write in exclusive locking mode is refused.
TEST(HistoryLocks, TheLiveDayKeepsItsLocksOnEveryRoadThatOpensIt) {
    if (!python_sqlite_available()) GTEST_SKIP() << "python3 with its sqlite3 module is needed";
    struct Road {
        const char* name;
        // Leaves the store recording into today's file, read by the window.
        std::function<std::unique_ptr<HistoryManager>(const test::TempDir&)> take;
    };
    const std::vector<Road> roads{
        {"a start on today's file",
         [](const test::TempDir& dir) {
             make_day_file(dir / TODAY_NAME, 2, "2026-01-09T14:30:00+00:00");
             auto m = make_manager(dir);
             record_and_read(*m, 0.0);
             return m;
         }},
        {"a set-up of a new file landed",
         [](const test::TempDir& dir) {
             auto m = make_manager(dir);
             record_and_read(*m, 0.0);
             record_and_read(*m, 1.0);
             return m;
         }},
        {"a return to live from a past day",
         [](const test::TempDir& dir) {
             auto m = make_manager(dir);
             record_and_read(*m, 0.0);
             const fs::path past = dir / "SPX_Pelko_IBKR_08012026.db";
             make_day_file(past, 2, "2026-01-08T15:00:00+00:00");
             HistoryProbe::view(*m, past, YESTERDAY);
             EXPECT_EQ(m->get_count(), 2);
             EXPECT_TRUE(m->return_to_live());
             record_and_read(*m, 1.0);
             return m;
         }},
        {"a switch back: a new store on the same folder",
         [](const test::TempDir& dir) {
             {
                 auto first = make_manager(dir);
                 record_and_read(*first, 0.0);
                 first->close();
             }
             auto m = make_manager(dir);
             EXPECT_EQ(m->get_count(), 1);
             record_and_read(*m, 1.0);
             return m;
         }},
        {"Delete ALL while recording",
         [](const test::TempDir& dir) {
             auto m = make_manager(dir);
             record_and_read(*m, 0.0);
             HistoryProbe::set_move_to_trash(*m, [&dir](const fs::path& file) -> std::optional<fs::path> {
                 const fs::path trash = dir / "trash";
                 fs::create_directories(trash);
                 history_sessions::rename_with_siblings(file, trash / file.filename());
                 return trash / file.filename();
             });
             EXPECT_EQ(test::delete_all_to_trash(*m).count, 1);
             record_and_read(*m, 1.0);
             return m;
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        test::TempDir dir;
        test::LogCapture logs;
        auto m = road.take(dir);
        ASSERT_TRUE(fs::exists(dir / TODAY_NAME));
        EXPECT_EQ(outside_look(dir, dir / TODAY_NAME), "held=1 logs=1 refused=1");
        // The store goes on recording into the same file, its log never taken from it.
        record_and_read(*m, 2.0);
        EXPECT_FALSE(logs.contains("was removed while recording")) << logs.dump();
        EXPECT_FALSE(logs.contains("[HISTORY] Failed to")) << logs.dump();
        EXPECT_TRUE(m->take_write_failures().empty());
        m->close();
    }
}

// An older layout (a `snapshots` table without `created_at`, a column only a fresh file gets) is
// set up by the writer at its first view only: viewed again at a later start it is read at once,
// its rows shown and its bytes kept.
TEST(HistoryLocks, AnOlderLayoutIsSetUpOnceAndReadAtOnceAfter) {
    test::TempDir dir;
    make_day_file(dir / TODAY_NAME, 1, "2026-01-09T14:30:00+00:00");  // today's, the start's day
    const fs::path old_day = dir / "SPX_Pelko_IBKR_08012026.db";
    make_day_file(old_day, 2, "2026-01-08T15:00:00+00:00");
    {
        sql::Database db(old_day, sql::OpenMode::ReadWrite);
        db.exec("ALTER TABLE snapshots DROP COLUMN created_at");
        db.exec("DROP VIEW IF EXISTS v_profile");  // something the set-up does give it
    }
    {
        test::LogCapture logs;
        auto m = make_manager(dir);
        HistoryProbe::view(*m, old_day, YESTERDAY);
        m->get_count();
        m->wait_for_writes();
        EXPECT_TRUE(logs.contains("is set up by the writer")) << logs.dump();
        EXPECT_EQ(m->get_count(), 2);
        m->close();
    }
    const auto set_up = test::digest_of(old_day);
    {
        sql::Database look(old_day, sql::OpenMode::ReadOnly);
        EXPECT_FALSE(test::has_column(look, "snapshots", "created_at"));
        EXPECT_TRUE(test::object_exists(look, "view", "v_profile"));
    }
    test::LogCapture logs;
    auto m = make_manager(dir);
    HistoryProbe::view(*m, old_day, YESTERDAY);
    EXPECT_EQ(m->get_count(), 2);  // at once: nothing waits for the writer
    EXPECT_EQ(m->get_all_timestamps().size(), 2u);
    EXPECT_NE(m->get_latest_snapshot(), nullptr);
    m->wait_for_writes();
    EXPECT_FALSE(logs.contains("is set up by the writer")) << logs.dump();
    m->close();
    m.reset();
    EXPECT_EQ(test::digest_of(old_day), set_up);
}

// Another program holding a day file in exclusive locking mode (its log lies there without an
// index) holds it past every reader: the start finds it busy, never copies it to read it nor
// hands it to the writer for a set-up, and says so; a newer past day so held is passed over for
// the day before, and the log names it and why.
TEST(HistoryLocks, ADayFileHeldInExclusiveLockingModeIsBusyAndTold) {
    struct Case {
        const char* held;
        const char* held_first_ts;
        const char* older;  // a day before it with rows, or none
        const char* opened;
        const char* told;
    };
    const Case cases[] = {
        {TODAY_NAME, "2026-01-09T14:30:00+00:00", nullptr, TODAY_NAME,
         "[HISTORY] SPX_Pelko_IBKR_09012026.db is busy at start-up"},
        // Today's file is the one recorded into: it stays the day even beside an older day with rows.
        {TODAY_NAME, "2026-01-09T14:30:00+00:00", "SPX_Pelko_IBKR_08012026.db", TODAY_NAME,
         "[HISTORY] SPX_Pelko_IBKR_09012026.db is busy at start-up"},
        {"SPX_Pelko_IBKR_08012026.db", "2026-01-08T15:00:00+00:00", "SPX_Pelko_IBKR_07012026.db",
         "SPX_Pelko_IBKR_07012026.db",
         "[HISTORY] Passing over SPX_Pelko_IBKR_08012026.db at start-up for SPX_Pelko_IBKR_07012026.db: another "
         "program holds it (database is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        test::TempDir dir;
        const fs::path held = dir / c.held;
        make_day_file(held, 3, c.held_first_ts);
        if (c.older) make_day_file(dir / c.older, 2, "2026-01-07T15:00:00+00:00");
        sql::Database other(held, sql::OpenMode::ReadWrite, 0);
        other.exec("PRAGMA locking_mode=EXCLUSIVE");
        other.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-09T14:59:00+00:00', 1)");
        ASSERT_TRUE(fs::exists(history_sessions::with_suffix(held, "-wal")));
        ASSERT_FALSE(fs::exists(history_sessions::with_suffix(held, "-shm")));
        test::LogCapture logs;
        // A copy to read it would need a temporary folder: there is none.
        std::optional<CopiesGoTo> no_copies(std::in_place, dir / "no-such-folder");
        auto m = make_manager(dir);
        EXPECT_EQ(m->current_file(), dir / c.opened);
        const bool held_is_open = std::string(c.opened) == c.held;
        if (held_is_open) {
            EXPECT_EQ(m->get_count(), 0);  // busy: nothing shown yet, no wait
        }
        EXPECT_TRUE(logs.contains(c.told)) << logs.dump();
        EXPECT_FALSE(logs.contains("is set up by the writer")) << logs.dump();
        EXPECT_FALSE(logs.contains("Skipping day file")) << logs.dump();
        EXPECT_FALSE(fs::exists(history_sessions::with_suffix(held, "-shm")));
        no_copies.reset();
        other.close();
        if (held_is_open) {
            EXPECT_EQ(m->get_count(), 4);  // read at the next try once it lets go
        }
        m->close();
    }
}

// Today's index taken away by another process while the store records: every road that reads
// the file for the Local Database page reads it through SQLite, never from a copy, so the store
// keeps its locks (another process finds the shared range held, its ordinary read and close leave
// the log in place, its exclusive write is refused) and nothing is made in the temporary folder.
TEST(HistoryLocks, TodaysFileWhoseIndexWasTakenAwayIsNeverCopied) {
    if (!python_sqlite_available()) GTEST_SKIP() << "python3 with its sqlite3 module is needed";
    struct Road {
        const char* name;
        std::function<void(HistoryManager&, const test::TempDir&)> take;
    };
    const std::vector<Road> roads{
        {"the Local Database page's list",
         [](HistoryManager& m, const test::TempDir&) {
             EXPECT_EQ(m.get_storage_summary().first, 1);
             const auto sessions = test::sessions_of(m);
             ASSERT_EQ(sessions.size(), 1u);
             EXPECT_EQ(sessions.front().feed, std::optional<std::string>("ibkr"));
             EXPECT_FALSE(sessions.front().held);
         }},
        {"a provenance read", [](HistoryManager&, const test::TempDir& dir) {
             EXPECT_EQ(history_library::read_feed_from_db(dir / TODAY_NAME), std::optional<std::string>("ibkr"));
         }},
        {"Load from the page",
         [](HistoryManager& m, const test::TempDir& dir) {
             const auto r = m.load_external_history(dir / TODAY_NAME);
             EXPECT_TRUE(r.success) << r.error;
             EXPECT_EQ(r.count, 3);
         }},
        {"Export from the page",
         [](HistoryManager& m, const test::TempDir& dir) {
             const auto r = test::export_file(m, dir / TODAY_NAME, dir / "exported" / "today.db");
             EXPECT_TRUE(r.success) << r.error;
             EXPECT_EQ(test::rows_in(dir / "exported" / "today.db"), 3);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        test::TempDir dir, temporary;
        fs::create_directories(dir / "exported");
        test::make_day_file(dir / TODAY_NAME,
                            test::DaySpec{}.with_rows(2).with_feed("ibkr").with_first_ts("2026-01-09T14:30:00+00:00"));
        auto m = make_manager(dir);
        record_and_read(*m, 0.0);
        ASSERT_TRUE(fs::remove(history_sessions::with_suffix(dir / TODAY_NAME, "-shm")));
        {
            const CopiesGoTo copies(temporary.path());
            road.take(*m, dir);
            EXPECT_TRUE(fs::is_empty(temporary.path()));
        }
        EXPECT_EQ(outside_look(dir, dir / TODAY_NAME), "held=1 logs=1 refused=1");
        m->close();
    }
}

// A start beside past days whose log lies without its index copies nothing, and the list shows
// each as it is: one another program holds in exclusive locking mode as held, with nothing read
// from it; one a crash left so, read through SQLite. The file and its log keep their bytes.
TEST(HistoryLocks, APastDayWhoseLogLiesWithoutItsIndexIsListedWithoutACopy) {
    if (!python_sqlite_available()) GTEST_SKIP() << "python3 with its sqlite3 module is needed";
    struct Case {
        const char* name;
        bool crash;
    };
    for (const Case& c : {Case{"held in exclusive locking mode", false}, Case{"left so by a crash", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::make_day_file(dir / TODAY_NAME,
                            test::DaySpec{}.with_rows(2).with_feed("ibkr").with_first_ts("2026-01-09T14:30:00+00:00"));
        // The held day is among the start's own; the one a crash left is another feed's, which
        // the start never opens (its probe would mend the index), only the list does.
        const fs::path past = dir / (c.crash ? "SPX_Pelko_GEXBOT_08012026.db" : "SPX_Pelko_IBKR_08012026.db");
        test::make_day_file(past, test::DaySpec{}.with_rows(3).with_feed(c.crash ? "gexbot" : "ibkr")
                                      .with_precomputed(c.crash).with_first_ts("2026-01-08T15:00:00+00:00"));
        ExclusiveWriter other(dir, past, c.crash);
        const fs::path log = history_sessions::with_suffix(past, "-wal");
        ASSERT_TRUE(fs::exists(log));
        ASSERT_FALSE(fs::exists(history_sessions::with_suffix(past, "-shm")));
        const auto file_before = test::digest_of(past), log_before = test::digest_of(log);

        // A copy would need a temporary folder: there is none.
        const CopiesGoTo no_copies(dir / "no-such-folder");
        auto m = make_manager(dir);
        EXPECT_EQ(m->current_file(), dir / TODAY_NAME);
        const auto sessions = test::sessions_of(*m);
        ASSERT_EQ(sessions.size(), 2u);
        const auto listed = std::find_if(sessions.begin(), sessions.end(),
                                         [&](const HistorySessionEntry& e) { return e.path == past; });
        ASSERT_NE(listed, sessions.end());
        EXPECT_EQ(listed->held, !c.crash);
        EXPECT_EQ(listed->feed, c.crash ? std::optional<std::string>("gexbot") : std::nullopt);
        EXPECT_EQ(listed->instrument, "SPX");
        // Loaded from the page: shown as held, or read as it lies.
        const auto loaded = m->load_external_history(past);
        EXPECT_TRUE(loaded.success) << loaded.error;
        EXPECT_EQ(m->get_count(), c.crash ? 3 : 0);
        EXPECT_EQ(m->open_file_held(), !c.crash);
        EXPECT_EQ(test::digest_of(past), file_before);
        EXPECT_EQ(test::digest_of(log), log_before);
        m->close();
    }
}

// A past day read as unchanging is never written by clear(): its reader would take the changed
// pages for a damaged file.
TEST(HistoryLocks, ClearWritesNoFileReadAsUnchanging) {
    test::TempDir dir;
    const fs::path past = dir / "SPX_Pelko_IBKR_08012026.db";
    make_day_file(past, 2, "2026-01-08T15:00:00+00:00");
    auto m = make_manager(dir);
    HistoryProbe::view(*m, past, YESTERDAY);
    ASSERT_EQ(m->get_count(), 2);
    ASSERT_EQ(HistoryProbe::connection(*m)->mode(), sql::OpenMode::Immutable);
    const auto before = test::digest_of(past);
    test::LogCapture logs;
    HistoryProbe::clear(*m);
    m->wait_for_writes();
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to clear: SPX_Pelko_IBKR_08012026.db is open read-only")) << logs.dump();
    EXPECT_EQ(m->get_count(), 2);
    m->close();
    m.reset();
    EXPECT_EQ(test::digest_of(past), before);
}

// A past day read as unchanging that another connection writes again (rows added in WAL mode,
// the log gone with its close) is read as it now lies: every row, the newest as the latest frame.
TEST(HistoryLocks, UnchangingReadSeesTheFileWrittenAgain) {
    test::TempDir dir;
    const fs::path past = dir / "SPX_Pelko_IBKR_08012026.db";
    const std::vector<double> strikes = {5990.0, 6010.0};
    test::make_day_file(past, test::DaySpec{}.with_rows(3).with_spot(6000.0, 1.0).with_strikes(strikes)
                                  .with_first_ts("2026-01-08T15:00:00+00:00", 1.0));
    auto m = make_manager(dir);
    HistoryProbe::view(*m, past, YESTERDAY);
    ASSERT_EQ(m->get_count(), 3);
    ASSERT_NE(m->get_latest_snapshot(), nullptr);
    ASSERT_EQ(HistoryProbe::connection(*m)->mode(), sql::OpenMode::Immutable);
    constexpr int ROWS = 401;
    {
        sql::Database other(past);
        other.exec("BEGIN");
        for (int i = 3; i < ROWS; ++i) {
            other.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                          {format_utc(*parse_utc("2026-01-08T15:00:00+00:00") + 1.0 * i), 6000.0 + i});
            const auto id = other.last_insert_rowid();
            for (double k : strikes) other.execute("INSERT INTO strike_greeks (snapshot_id, strike) VALUES (?, ?)", {id, k});
        }
        other.exec("COMMIT");
    }
    ASSERT_FALSE(fs::exists(history_sessions::with_suffix(past, "-wal")));
    test::LogCapture logs;
    const auto latest = m->get_latest_snapshot();
    ASSERT_NE(latest, nullptr) << logs.dump();
    EXPECT_EQ(latest->metrics->spot_price.opt(), 6000.0 + (ROWS - 1));
    EXPECT_EQ(m->get_count(), ROWS);
    EXPECT_FALSE(logs.contains("malformed")) << logs.dump();
    EXPECT_TRUE(logs.contains("SPX_Pelko_IBKR_08012026.db changed since it was opened")) << logs.dump();
    m->close();
}

// A read that finds the file damaged is tried once more when the file could be opened again
// (an immutable connection whose file changed unseen), else it fails as before.
TEST(HistoryLocks, DamagedReadIsTriedOnceMoreAfterAReopen) {
    for (const bool reopened : {true, false}) {
        SCOPED_TRACE(reopened ? "opened again" : "not opened again");
        detail::KeptAnswers kept;
        int reopens = 0;
        kept.on_damaged([&] {
            ++reopens;
            return reopened;
        });
        int reads = 0;
        const auto read = [&]() -> int {
            if (++reads == 1) throw sql::SqliteError(SQLITE_CORRUPT, SQLITE_CORRUPT, "database disk image is malformed");
            return 401;
        };
        if (reopened) {
            EXPECT_EQ(kept.answer<int>("count", read), 401);
            EXPECT_EQ(reads, 2);
        } else {
            EXPECT_THROW(kept.answer<int>("count", read), sql::SqliteError);
            EXPECT_EQ(reads, 1);
        }
        EXPECT_EQ(reopens, 1);
    }
}

}  // namespace
}  // namespace pelko
