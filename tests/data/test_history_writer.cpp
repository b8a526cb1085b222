// The background writer's failures as the store reports them: the reason recording stopped, which
// clears at the next committed row (a refusal of any kind has one, and a file SQLite cannot open
// is told from a folder that cannot be written), and the day file SQLite cannot read, set aside
// unchanged so that a fresh file takes the day's rows.
#include "data/history_writer.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "data/history_sessions.h"
#include "support/dev_run.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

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
        {"a lock held too long", SQLITE_BUSY, 0, "database is locked", "write refused"},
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

// Removed or renamed between two commits: the writer finds its file gone after the second, and
// the rows after it land in a new file under the day's name, with nothing of the old file's log
// replayed into it. A renamed file keeps every row it got. Removed while the writer's own
// connection was closed, the logs the store's reader kept at the name tell the same.
TEST(HistoryWriteFaults, ADayFileRemovedOrRenamedWhileRecordingIsFollowedByANewFileUnderTheDaysName) {
    enum class How { Removed, Renamed, RemovedWhileTheWriterWasClosed };
    for (const How how : {How::Removed, How::Renamed, How::RemovedWhileTheWriterWasClosed}) {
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
        // As a user's rename or delete leaves them: the logs stay at the name.
        ASSERT_TRUE(fs::exists(history_sessions::with_suffix(today, "-wal")));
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
        // The row that found the file gone went with it, unless the new file took it.
        const bool row_2_kept = how == How::RemovedWhileTheWriterWasClosed;
        EXPECT_EQ(test::rows_in(today), row_2_kept ? 1 : 0);
        EXPECT_TRUE(m->take_open_file_replaced());
        EXPECT_FALSE(m->take_open_file_replaced());

        save_at(*m, 3);
        save_at(*m, 4);
        std::vector<UtcTime> expected = {test::at(NOW) + 3, test::at(NOW) + 4};
        if (row_2_kept) expected.insert(expected.begin(), test::at(NOW) + 2);
        EXPECT_EQ(test::rows_in(today), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(m->get_count(), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(m->get_all_timestamps(), expected);
        EXPECT_EQ(logs.count("was removed or renamed while recording"), 1) << logs.dump();
        if (how == How::Renamed) {
            EXPECT_EQ(test::rows_in(elsewhere), 3);
        }
        EXPECT_EQ(m->recording_notes(),
                  std::vector<std::string>{"Day file was removed - recording goes on in a new file"});
        // The note is the removed day's: the next day's file starts without it.
        clock.advance(86400);
        EXPECT_TRUE(m->recording_notes().empty());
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

// The recording note of a store over `folder` after one frame, taken in a child process that runs
// without root's rights when the test has them (no permission bit stops root's writes); the
// child's own words when it could not start so.
std::string stop_reason_without_root(const fs::path& folder) {
    int fds[2];
    if (::pipe(fds) != 0) return "(no pipe)";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string out;
        try {
            constexpr uid_t NOBODY = 65534;
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                                     ::setresuid(NOBODY, NOBODY, NOBODY) != 0)) {
                out = "(could not leave root)";
            } else {
                auto m = test::make_manager(folder, "SPX", "ibkr", {}, NOW);
                save_at(*m, 0);
                out = m->recording_stopped_reason().value_or("(no note)");
                m->close();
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

}  // namespace
}  // namespace pelko
