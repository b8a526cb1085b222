// Retention by date, the storage summary, the session list and the move to the recycle bin.
#include "data/history_manager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <sqlite3.h>

#include <future>
#include <gtest/gtest.h>

#include "config/test_config_support.h"
#include "data/day_file_state.h"
#include "data/day_file_state_probe.h"
#include "data/file_pool.h"
#include "data/history_files.h"
#include "data/history_sessions.h"
#include "support/log_capture.h"
#include "support/open_counting_vfs.h"
#include "support/pump_until.h"
#include "support/sleep_counting_vfs.h"
#include "support/temp_dir.h"
#include "data/history_probe.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* NOW = "2026-03-10T15:00:00+00:00";  // Tuesday 10 March 2026, 11:00 New York

using detail::HistoryProbe;

std::unique_ptr<HistoryManager> make_manager(const fs::path& dir, std::string_view instrument = "SPX",
                                             std::string_view feed = "ibkr") {
    return test::make_manager(dir, instrument, feed, {}, NOW);
}

void make_day_file(const fs::path& path, int rows = 0, std::optional<std::string> ticker = "SPX",
                   std::optional<std::string> feed = std::nullopt) {
    test::DaySpec spec;
    spec.with_rows(rows).with_ticker(std::move(ticker)).with_first_ts(NOW).with_rollback_journal();
    if (feed) spec.with_feed(*feed);
    test::make_day_file(path, spec);
}

// ---------------------------------------------------------------- retention

TEST(HistoryRetention, KeepsTheWindowAndTheExceptions) {
    test::TempDir dir;
    for (const char* name :
         {"SPX_Pelko_IBKR_06032026.db", "SPX_Pelko_IBKR_05032026.db",
          "SPX_Pelko_IBKR_01032026.db", "SPX_Pelko_IBKR_01022026_sample.db", "SPX_Pelko_GEXBOT_01032026.db",
          "NDX_Pelko_IBKR_01032026.db", "SPX_Pelko_IBKR_notadate.db", "SPX_Pelko_01032026.db"}) {
        make_day_file(dir / name);
    }
    make_day_file(dir / "SPX_Pelko_IBKR_10032026.db", 1);  // today's, the start-up file
    dir.write("SPX_Pelko_IBKR_05032026.db-wal", "log");
    dir.write("SPX_Pelko_IBKR_05032026.db-shm", "idx");
    auto m = make_manager(dir.path());  // its own retention ran without a settings store: nothing deleted
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_IBKR_05032026.db"));

    HistoryProbe::set_retention_days_source(*m, [] { return Json(5); });
    test::LogCapture logs;
    HistoryProbe::cleanup_expired_files(*m);
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_IBKR_06032026.db"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_05032026.db"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_05032026.db-wal"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_05032026.db-shm"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_01032026.db"));
    for (const char* kept : {"SPX_Pelko_IBKR_10032026.db", "SPX_Pelko_IBKR_01022026_sample.db",
                             "SPX_Pelko_GEXBOT_01032026.db", "NDX_Pelko_IBKR_01032026.db", "SPX_Pelko_IBKR_notadate.db",
                             "SPX_Pelko_01032026.db"}) {
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    }
    EXPECT_TRUE(logs.contains("[HISTORY] Deleted old file: SPX_Pelko_IBKR_05032026.db (older than 5 days)", "INFO"));
    EXPECT_TRUE(logs.contains("[HISTORY] Cleaned up 2 old file(s)", "INFO"));
    EXPECT_FALSE(logs.contains("[HISTORY] Could not delete", "WARNING"));

    // With 1 only the current trading day stays.
    HistoryProbe::set_retention_days_source(*m, [] { return Json(1); });
    HistoryProbe::cleanup_expired_files(*m);
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_06032026.db"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_IBKR_10032026.db"));
}

TEST(HistoryRetention, SettingsThatMeanNeverAndTheDefault) {
    struct Case {
        std::optional<Json> setting;  // none: the key is absent
        bool deletes_6th;
        bool deletes_5th;
    } cases[] = {
        {Json(0), false, false},  {Json(-3), false, false}, {Json(""), false, false},
        {Json(nullptr), false, false}, {std::nullopt, false, true}, {Json(2), true, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        make_day_file(dir / "SPX_Pelko_IBKR_06032026.db");
        make_day_file(dir / "SPX_Pelko_IBKR_05032026.db");
        make_day_file(dir / "SPX_Pelko_IBKR_10032026.db", 1);
        auto m = make_manager(dir.path());
        HistoryProbe::set_retention_days_source(*m, [s = c.setting] { return s; });
        test::LogCapture logs;
        HistoryProbe::cleanup_expired_files(*m);
        EXPECT_EQ(!fs::exists(dir / "SPX_Pelko_IBKR_06032026.db"), c.deletes_6th) << (c.setting ? c.setting->dump() : "absent");
        EXPECT_EQ(!fs::exists(dir / "SPX_Pelko_IBKR_05032026.db"), c.deletes_5th) << (c.setting ? c.setting->dump() : "absent");
        if (!c.deletes_5th) {
            EXPECT_TRUE(logs.lines().empty()) << logs.dump();
        }
    }
}

TEST(HistoryRetention, TheOpenFileAndUndeletableSiblings) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_01022026.db", 2);  // the start-up file: old, but open
    make_day_file(dir / "SPX_Pelko_IBKR_02022026.db");
    fs::create_directories(dir / "SPX_Pelko_IBKR_02022026.db-shm" / "busy");  // cannot be removed
    auto m = make_manager(dir.path());
    ASSERT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_01022026.db");
    HistoryProbe::set_retention_days_source(*m, [] { return Json(5); });
    test::LogCapture logs;
    HistoryProbe::cleanup_expired_files(*m);
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_IBKR_01022026.db"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_02022026.db"));
    EXPECT_TRUE(logs.contains("[HISTORY] Could not delete SPX_Pelko_IBKR_02022026.db-shm: ", "WARNING"));
    EXPECT_TRUE(logs.contains("[HISTORY] Cleaned up 1 old file(s)", "INFO"));
}

// With no day inside the retention the newest expired file is the start-up day: it stays, and the
// log says once why, however often the clean-up passes it.
TEST(HistoryRetention, TheStartUpDayPastTheRetentionIsKeptAndSaidOnce) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_01022026.db", 2);
    make_day_file(dir / "SPX_Pelko_IBKR_02022026.db", 2);  // the newest: the start-up day
    auto m = make_manager(dir.path());
    ASSERT_EQ(m->current_file().filename(), "SPX_Pelko_IBKR_02022026.db");
    HistoryProbe::set_retention_days_source(*m, [] { return Json(5); });
    test::LogCapture logs;
    ASSERT_TRUE(HistoryProbe::cleanup_expired_files(*m));
    ASSERT_TRUE(HistoryProbe::cleanup_expired_files(*m));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_IBKR_02022026.db"));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_IBKR_01022026.db"));
    EXPECT_EQ(logs.count("[HISTORY] Keeping old file SPX_Pelko_IBKR_02022026.db for now: it is the day on screen"), 1)
        << logs.dump();
    EXPECT_EQ(logs.count("SPX_Pelko_IBKR_02022026.db"), 1) << "said once, nothing else of it\n" << logs.dump();
    m->close();
}

TEST(HistoryRetention, DeletesOnlyItsOwnDayFilesAndEmptyOnesAndSaysOnceWhyTheOthersStay) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_10032026.db", 1);  // today's, the start-up file
    make_day_file(dir / "SPX_Pelko_IBKR_01032026.db", 2);  // ours
    dir.write("SPX_Pelko_IBKR_02032026.db", "");            // no bytes
    {
        sql::Database empty(dir / "SPX_Pelko_IBKR_03032026.db", sql::OpenMode::ReadWriteCreate);
        empty.exec("PRAGMA user_version = 7");  // a page, but no table and no row
        sql::Database foreign(dir / "SPX_Pelko_IBKR_22022026.db", sql::OpenMode::ReadWriteCreate);
        foreign.exec("CREATE TABLE notes(body TEXT)");
        foreign.exec("INSERT INTO notes VALUES ('mine')");
    }
    std::string noise(4096, '\0');
    std::mt19937 gen(80u);
    for (char& c : noise) c = static_cast<char>(gen() & 0xFF);
    dir.write("SPX_Pelko_IBKR_23022026.db", noise);
    // Day files of ours, one in each journal mode, that another program is writing (a write
    // transaction left open, as by a database browser with unsaved changes).
    const fs::path locked = dir / "SPX_Pelko_IBKR_24022026.db";
    const fs::path locked_wal = dir / "SPX_Pelko_IBKR_25022026.db";
    make_day_file(locked, 1);
    test::make_day_file(locked_wal, test::DaySpec{}.with_rows(1).with_first_ts(NOW));
    auto m = make_manager(dir.path());
    std::vector<std::unique_ptr<sql::Database>> writers;
    for (const fs::path& p : {locked, locked_wal}) {
        writers.push_back(std::make_unique<sql::Database>(p, sql::OpenMode::ReadWrite));
        writers.back()->exec("BEGIN IMMEDIATE");
        writers.back()->exec("CREATE TABLE unsaved(x)");
    }

    HistoryProbe::set_retention_days_source(*m, [] { return Json(5); });
    test::LogCapture logs;
    {
        test::SleepCountingVfs vfs;
        const int slept = test::SleepCountingVfs::sleeps_on_this_thread();
        // Run here, so that the count of this thread's sleeps sees its checks.
        HistoryProbe::run_cleanup_here(*m);
        EXPECT_EQ(test::SleepCountingVfs::sleeps_on_this_thread(), slept) << "the check waits for no lock";
    }
    for (const char* gone : {"SPX_Pelko_IBKR_01032026.db", "SPX_Pelko_IBKR_02032026.db", "SPX_Pelko_IBKR_03032026.db"})
        EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    for (const char* kept : {"SPX_Pelko_IBKR_22022026.db", "SPX_Pelko_IBKR_23022026.db", "SPX_Pelko_IBKR_24022026.db",
                             "SPX_Pelko_IBKR_25022026.db"})
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    EXPECT_EQ(test::TempDir::read(dir / "SPX_Pelko_IBKR_23022026.db"), noise);
    EXPECT_TRUE(logs.contains("[HISTORY] Keeping old file SPX_Pelko_IBKR_22022026.db: not a day file of this program",
                              "INFO"))
        << logs.dump();
    EXPECT_TRUE(logs.contains("[HISTORY] Keeping old file SPX_Pelko_IBKR_23022026.db: it cannot be read (", "WARNING"))
        << logs.dump();
    for (const char* held : {"SPX_Pelko_IBKR_24022026.db", "SPX_Pelko_IBKR_25022026.db"}) {
        EXPECT_TRUE(logs.contains("[HISTORY] Keeping old file " + std::string(held) +
                                      " for now: it could not be looked at (database is locked)",
                                  "INFO"))
            << logs.dump();
    }
    EXPECT_TRUE(logs.contains("[HISTORY] Cleaned up 3 old file(s)", "INFO"));

    // The next pass (a day roll) says nothing again, and the file let go of now goes.
    writers.clear();
    test::LogCapture later;
    HistoryProbe::cleanup_expired_files(*m);
    EXPECT_FALSE(later.contains("[HISTORY] Keeping old file")) << later.dump();
    EXPECT_FALSE(fs::exists(locked));
    EXPECT_FALSE(fs::exists(locked_wal));
    EXPECT_TRUE(later.contains("[HISTORY] Cleaned up 2 old file(s)", "INFO"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_IBKR_22022026.db"));
    EXPECT_TRUE(fs::exists(dir / "SPX_Pelko_IBKR_23022026.db"));
}

// A crash left an old day file's log without its index. The look at whose file it is copies no
// whole file to read the log (here there is no temporary folder, so a
// look that copied would fail and keep the file): the file is judged by its own pages and goes.
TEST(HistoryRetention, AnOldDayFileWhoseLogLostItsIndexIsJudgedWithoutACopy) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_10032026.db", 1);  // today's, the start-up file
    const fs::path old = dir / "SPX_Pelko_IBKR_01032026.db";
    const fs::path log = history_sessions::with_suffix(old, "-wal");
    test::make_day_file(old, test::DaySpec{}.with_rows(2).with_first_ts(NOW));
    auto m = make_manager(dir.path());
    HistoryProbe::set_retention_days_source(*m, [] { return Json(5); });
    {
        sql::Database db(old, sql::OpenMode::ReadWrite);
        db.exec("PRAGMA wal_autocheckpoint=0");
        db.exec("PRAGMA user_version = 3");  // a page in the log only
        fs::copy_file(log, dir / "kept-log");
    }
    fs::remove(history_sessions::with_suffix(old, "-shm"));
    fs::rename(dir / "kept-log", log);
    ASSERT_TRUE(fs::exists(log));
    ASSERT_FALSE(fs::exists(history_sessions::with_suffix(old, "-shm")));

    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", (dir / "no-such-folder").c_str(), 1);
    test::LogCapture logs;
    HistoryProbe::cleanup_expired_files(*m);
    if (before) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_FALSE(history_sessions::file_or_sibling_exists(old)) << logs.dump();
    EXPECT_TRUE(logs.contains("[HISTORY] Deleted old file: SPX_Pelko_IBKR_01032026.db (older than 5 days)", "INFO"));
    m->close();
}

// A gate on the file pool: while it stands no other file job runs (the pool has one thread).
class FilePoolGate {
public:
    FilePoolGate() {
        detail::run_on_pool(file_pool(), [state = _state] {
            std::unique_lock lock(state->lock);
            state->taken = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        });
        std::unique_lock lock(_state->lock);
        _state->changed.wait_for(lock, std::chrono::seconds(60), [this] { return _state->taken; });
    }
    ~FilePoolGate() { open(); }
    FilePoolGate(const FilePoolGate&) = delete;
    FilePoolGate& operator=(const FilePoolGate&) = delete;
    bool taken() const {
        std::lock_guard lock(_state->lock);
        return _state->taken;
    }
    void open() {
        std::lock_guard lock(_state->lock);
        _state->open = true;
        _state->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool taken = false, open = false;
    };
    const std::shared_ptr<State> _state = std::make_shared<State>();
};

std::string day_name(std::string_view instrument, std::string_view feed, date::sys_days day) {
    return history_files::make_filename(instrument, history_files::sanitize_feed(feed), TradingDay{day});
}

// A start over years of expired files: the start-up file is chosen and opened while the file pool
// is held, and not one expired file is opened or removed meanwhile (nothing of the clean-up runs
// on the constructing thread); once the pool is free the clean-up runs there and only the files
// older than the retention go.
TEST(HistoryRetentionConcurrency, TheStartsCleanUpRunsOnTheFilePoolAfterTheStartUpFile) {
    test::TempDir dir;
    constexpr int EXPIRED = 2000;
    const date::sys_days today = date::year{2026} / date::month{3} / date::day{10};
    // One day file under every name (hard links): 2,000 of them are made in no time.
    const fs::path source = dir / "source.db.in";
    make_day_file(source, 1);
    std::vector<fs::path> expired, kept;
    for (int i = 0; i < EXPIRED; ++i) {
        // Retention 5: the 5th of March is the newest day that goes.
        expired.push_back(dir / day_name("SPX", "ibkr", today - date::days{5 + i}));
        fs::create_hard_link(source, expired.back());
    }
    // The newest day that stays, until the next day's roll.
    const fs::path edge = dir / day_name("SPX", "ibkr", today - date::days{4});
    fs::create_hard_link(source, edge);
    for (const std::string& name :
         {day_name("SPX", "gexbot", today - date::days{30}),
          day_name("NDX", "ibkr", today - date::days{30}), std::string("SPX_Pelko_IBKR_01022026_sample.db")}) {
        kept.push_back(dir / name);
        fs::create_hard_link(source, kept.back());
    }
    const fs::path today_file = dir / day_name("SPX", "ibkr", today);
    make_day_file(today_file, 1);
    fs::remove(source);

    test::ConfigSandbox sandbox;
    test::Json defaults = test::small_defaults();
    defaults["HISTORY_SETTINGS"]["retention_days"] = 5;
    sandbox.write_defaults(defaults);
    std::unique_ptr<ConfigManager> config = sandbox.make();
    ConfigManager* previous = set_config_manager(config.get());
    struct PutBack {
        ConfigManager* previous;
        ~PutBack() { set_config_manager(previous); }
    } put_back{previous};

    test::OpenCountingVfs vfs;  // outlives the store's connections
    test::LogCapture logs;
    auto gate = std::make_unique<FilePoolGate>();
    ASSERT_TRUE(gate->taken());
    test::ManualClock clock(test::at(NOW));
    auto m = test::make_manager(dir.path(), "SPX", "ibkr", clock.fn());
    EXPECT_EQ(m->current_file(), today_file);
    EXPECT_GE(vfs.opens(today_file.filename().string()), 1);
    int opened = 0, gone = 0;
    for (const fs::path& f : expired) {
        opened += vfs.opens(f.filename().string());
        gone += fs::exists(f) ? 0 : 1;
    }
    EXPECT_EQ(opened, 0) << "expired files opened by the construction";
    EXPECT_EQ(gone, 0) << "expired files removed by the construction";

    gate->open();
    ASSERT_TRUE(HistoryProbe::wait_for_cleanup(*m));
    gone = 0;
    for (const fs::path& f : expired) gone += fs::exists(f) ? 0 : 1;
    EXPECT_EQ(gone, EXPIRED);
    EXPECT_TRUE(fs::exists(edge));
    for (const fs::path& f : kept) EXPECT_TRUE(fs::exists(f)) << f.filename();
    EXPECT_TRUE(fs::exists(today_file));
    EXPECT_TRUE(logs.contains("[HISTORY] Cleaned up 2000 old file(s)", "INFO"));

    // The next day's roll: the day that has just expired goes, on the file pool too.
    gate = std::make_unique<FilePoolGate>();
    ASSERT_TRUE(gate->taken());
    clock.set(test::at("2026-03-11T15:00:00+00:00"));
    m->start_trading_day(m->get_current_trading_day());
    ASSERT_EQ(m->current_file().filename(), day_name("SPX", "ibkr", today + date::days{1}));
    EXPECT_EQ(vfs.opens(edge.filename().string()), 0);
    EXPECT_TRUE(fs::exists(edge));
    gate->open();
    ASSERT_TRUE(HistoryProbe::wait_for_cleanup(*m));
    EXPECT_FALSE(fs::exists(edge));
    for (const fs::path& f : kept) EXPECT_TRUE(fs::exists(f)) << f.filename();
    EXPECT_TRUE(fs::exists(today_file));
    m->close();
}

// A quit while the clean-up runs: the close stops it between files without waiting for the rest,
// the files not begun stay, and the job ends at once.
TEST(HistoryRetentionConcurrency, AQuitStopsTheCleanUpBetweenFiles) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_10032026.db", 1);  // today's, the start-up file
    for (int day = 1; day <= 6; ++day) make_day_file(dir / fmt::format("SPX_Pelko_IBKR_{:02}022026.db", day));
    auto m = make_manager(dir.path());
    HistoryProbe::set_retention_days_source(*m, [] { return Json(5); });
    std::mutex lock;
    std::condition_variable changed;
    bool at_third = false, go_on = false;
    HistoryProbe::set_before_expired_file(*m, [&](std::int64_t done) {
        if (done != 2) return;
        std::unique_lock l(lock);
        at_third = true;
        changed.notify_all();
        changed.wait_for(l, std::chrono::seconds(60), [&] { return go_on; });
    });
    test::LogCapture logs;
    HistoryProbe::start_cleanup(*m);
    {
        std::unique_lock l(lock);
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(60), [&] { return at_third; }));
    }
    // A close that waited for more than the file in hand would leave the hook to give up (a
    // minute on), and the job would go on to every file.
    m->close();
    {
        std::lock_guard l(lock);
        go_on = true;
    }
    changed.notify_all();
    ASSERT_TRUE(HistoryProbe::wait_for_cleanup(*m));
    int left = 0;
    for (int day = 1; day <= 6; ++day) left += fs::exists(dir / fmt::format("SPX_Pelko_IBKR_{:02}022026.db", day));
    EXPECT_EQ(left, 4);
    EXPECT_TRUE(logs.contains("[HISTORY] Clean-up of old files stopped by the close: 4 file(s) left for the next start",
                              "INFO"))
        << logs.dump();
    EXPECT_TRUE(logs.contains("[HISTORY] Cleaned up 2 old file(s)", "INFO")) << logs.dump();
}

// An expired file that a connection of this process has open, and one on its way to the bin, are
// left to them: the first is said once and goes at a later pass once it is closed, the second is
// not even looked at.
TEST(HistoryRetention, AnExpiredFileOpenInThisProgramOrOnItsWayIsLeftAlone) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_10032026.db", 1);  // today's, the start-up file
    const fs::path open = dir / "SPX_Pelko_IBKR_02032026.db";
    const fs::path moving = dir / "SPX_Pelko_IBKR_03032026.db";
    make_day_file(open, 1);
    make_day_file(moving, 1);
    // Outlives the store: its writer's connection, opened through it, may still work on
    // today's file once the clean-up is done.
    test::OpenCountingVfs vfs;
    auto m = make_manager(dir.path());
    HistoryProbe::set_retention_days_source(*m, [] { return Json(5); });
    auto reader = std::make_unique<sql::Database>(open, sql::OpenMode::ReadOnly);
    ASSERT_TRUE(day_file_state::begin_way(moving));
    {
        const int opened_before = vfs.opens(moving.filename().string());
        test::LogCapture logs;
        ASSERT_TRUE(HistoryProbe::cleanup_expired_files(*m));
        HistoryProbe::cleanup_expired_files(*m);
        EXPECT_TRUE(fs::exists(open));
        EXPECT_TRUE(fs::exists(moving));
        EXPECT_EQ(vfs.opens(moving.filename().string()), opened_before);
        EXPECT_EQ(logs.count("[HISTORY] Keeping old file SPX_Pelko_IBKR_02032026.db for now: it is open in this program"),
                  1)
            << logs.dump();
        EXPECT_FALSE(logs.contains("SPX_Pelko_IBKR_03032026.db")) << logs.dump();
    }
    reader.reset();
    day_file_state::end_way(moving);
    ASSERT_TRUE(HistoryProbe::cleanup_expired_files(*m));
    EXPECT_FALSE(fs::exists(open));
    EXPECT_FALSE(fs::exists(moving));
    m->close();
    m.reset();
}

// ---------------------------------------------------------------- sizes, summary, list

TEST(HistoryStorage, SizesAndSummary) {
    test::TempDir dir;
    EXPECT_EQ(history_library::file_size_with_siblings(dir / "nothing.db"), 0);
    auto m = make_manager(dir.path());
    EXPECT_EQ(m->get_storage_summary(), (std::pair<std::int64_t, std::int64_t>{0, 0}));

    dir.write("SPX_Pelko_IBKR_10032026.db", std::string(100, 'a'));
    dir.write("SPX_Pelko_IBKR_10032026.db-wal", std::string(20, 'b'));
    dir.write("SPX_Pelko_IBKR_10032026.db-shm", std::string(3, 'c'));
    dir.write("NDX_Pelko_GEXBOT_09032026.db", std::string(50, 'd'));
    dir.write("gex_2026-03-01.db", std::string(7, 'e'));
    dir.write("unrelated.db", std::string(1000, 'f'));
    EXPECT_EQ(history_library::file_size_with_siblings(dir / "SPX_Pelko_IBKR_10032026.db"), 123);
    EXPECT_EQ(m->get_storage_summary(), (std::pair<std::int64_t, std::int64_t>{3, 180}));
    EXPECT_EQ(m->get_storage_summary(dir / "SPX_Pelko_IBKR_10032026.db"),
              (std::pair<std::int64_t, std::int64_t>{2, 57}));
    // The session list's rows count the same bytes.
    std::map<std::string, std::int64_t> sizes;
    for (const auto& e : test::sessions_of(*m)) sizes[e.name] = e.size_bytes;
    EXPECT_EQ(sizes, (std::map<std::string, std::int64_t>{
                         {"SPX_Pelko_IBKR_10032026.db", 123}, {"NDX_Pelko_GEXBOT_09032026.db", 50}, {"gex_2026-03-01.db", 7}}));
}

TEST(HistoryStorage, SessionListNewestFirst) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_08032026.db", 0, "SPX", "ibkr");
    make_day_file(dir / "NDX_Pelko_GEXBOT_09032026.db", 0, "NDX", "gexbot");
    make_day_file(dir / "SPX_Pelko_GEXBOT_08032026.db", 0, "SPX", std::nullopt);
    make_day_file(dir / "gex_2026-03-01.db", 0, std::nullopt);
    make_day_file(dir / "SPX_Pelko_IBKR_undated.db", 0);
    auto m = make_manager(dir.path(), "NDX");  // an NDX store leaves the legacy name alone
    auto list = test::sessions_of(*m);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, "NDX_Pelko_GEXBOT_09032026.db");
    EXPECT_EQ(list[0].instrument, "NDX");
    EXPECT_EQ(list[0].feed, std::optional<std::string>("gexbot"));
    // Same date: the enumeration order of the folder scan is kept.
    auto all = history_files::iter_all_history_files(dir.path());
    auto pos = [&](const std::string& n) {
        return std::find_if(all.begin(), all.end(), [&](const fs::path& p) { return p.filename() == n; }) - all.begin();
    };
    const bool ibkr_first = pos("SPX_Pelko_IBKR_08032026.db") < pos("SPX_Pelko_GEXBOT_08032026.db");
    EXPECT_EQ(list[1].name, ibkr_first ? "SPX_Pelko_IBKR_08032026.db" : "SPX_Pelko_GEXBOT_08032026.db");
    for (const auto& e : list) {
        if (e.name == "SPX_Pelko_GEXBOT_08032026.db") {
            EXPECT_FALSE(e.feed.has_value());
        }
    }
    EXPECT_EQ(list[3].name, "gex_2026-03-01.db");
    EXPECT_EQ(list[3].instrument, "?");
    EXPECT_EQ(list[3].date, (TradingDay{date::year{2026}, date::month{3}, date::day{1}}));
    EXPECT_EQ(list[4].name, "SPX_Pelko_IBKR_undated.db");
    EXPECT_FALSE(list[4].date.has_value());
    EXPECT_GT(list[0].size_bytes, 0);
}

// What the process remembers of each file's provenance: a file is read again only once it or its
// log changed, or while it was held at its last read.
TEST(HistoryStorage, TheProvenanceOfAFileIsReadAgainOnlyOnceItChangedOrWhileItWasHeld) {
    using history_library::Provenance;
    test::TempDir dir;
    const fs::path a = dir / "SPX_Pelko_IBKR_06032026.db", b = dir / "SPX_Pelko_IBKR_07032026.db",
                   c = dir / "SPX_Pelko_IBKR_08032026.db";
    for (const fs::path& f : {a, b, c}) make_day_file(f, 1, "SPX", "ibkr");
    std::vector<std::string> reads;
    bool a_held = true;
    history_library::ProvenanceMemory memory([&](const fs::path& f) {
        reads.push_back(f.filename().string());
        if (!a_held || f != a) return history_library::provenance_of(f);
        Provenance held;
        held.held = true;
        return held;
    });
    auto look = [&] {
        reads.clear();
        for (const fs::path& f : {a, b, c}) memory.of(f);
        return reads;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(look(), (Names{a.filename(), b.filename(), c.filename()}));
    EXPECT_EQ(look(), Names{a.filename()}) << "held at its last read";
    a_held = false;
    EXPECT_EQ(look(), Names{a.filename()});
    EXPECT_EQ(look(), Names{});
    EXPECT_EQ(memory.of(a).feed, std::optional<std::string>("ibkr"));

    {
        sql::Database db(b, sql::OpenMode::ReadWrite, 0);
        db.exec("UPDATE meta SET data_provider = 'gexbot' WHERE id = 1");
    }
    fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(1));
    EXPECT_EQ(look(), Names{b.filename()});
    EXPECT_EQ(memory.of(b).feed, std::optional<std::string>("gexbot"));

    // A log that changes while the file itself does not: its rows lie in the log.
    {
        sql::Database db(c, sql::OpenMode::ReadWrite, 0);
        db.exec("PRAGMA journal_mode=WAL");
    }
    fs::last_write_time(c, fs::last_write_time(c) + std::chrono::seconds(1));
    EXPECT_EQ(look(), Names{c.filename()});
    sql::Database writer(c, sql::OpenMode::ReadWrite, 0);
    writer.exec("PRAGMA wal_autocheckpoint=0");
    writer.exec("UPDATE meta SET data_provider = 'gexbot' WHERE id = 1");
    ASSERT_TRUE(fs::exists(history_sessions::with_suffix(c, "-wal")));
    EXPECT_EQ(look(), Names{c.filename()});
    EXPECT_EQ(memory.of(c).feed, std::optional<std::string>("gexbot"));
    EXPECT_EQ(look(), Names{});
}

// Waits, with a bound, until the file system's clock has moved past `file`'s change time (its
// clock may be coarser than the time stamps it writes), so a change made now shows in that time.
bool clock_past_change_time_of(const fs::path& file, const fs::path& scratch) {
    const auto ns = [](const fs::path& f) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0) return std::int64_t{-1};
        return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    };
    const std::int64_t before = ns(file);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ofstream(scratch) << 'x';
        if (before >= 0 && ns(scratch) > before) return true;
        std::this_thread::yield();
    }
    return false;
}

// The remembered provenance follows the file, not only its size and modification time: a meta row
// changed in place with the time put back, and another file of the same size moved over the name
// with the same time, are each read again.
TEST(HistoryStorage, TheProvenanceOfAFileChangedUnderItsSizeAndTimeIsReadAgain) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& file, const fs::path& dir);
    };
    const Case cases[] = {
        {"changed in place, its time put back",
         [](const fs::path& file, const fs::path&) {
             sql::Database db(file, sql::OpenMode::ReadWrite, 0);
             db.exec("UPDATE meta SET data_provider = 'gexbot' WHERE id = 1");
         }},
        {"another file moved over the name",
         [](const fs::path& file, const fs::path& dir) {
             const fs::path other = dir / "other.db";
             make_day_file(other, 1, "SPX", "gexbot");
             fs::last_write_time(other, fs::last_write_time(file));
             fs::rename(other, file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "SPX_Pelko_IBKR_06032026.db";
        make_day_file(file, 1, "SPX", "ibkr");
        int reads = 0;
        history_library::ProvenanceMemory memory([&](const fs::path& f) {
            ++reads;
            return history_library::provenance_of(f);
        });
        ASSERT_EQ(memory.of(file).feed, std::optional<std::string>("ibkr"));
        ASSERT_EQ(memory.of(file).feed, std::optional<std::string>("ibkr"));
        ASSERT_EQ(reads, 1);
        const auto size = fs::file_size(file);
        const auto mtime = fs::last_write_time(file);
        ASSERT_TRUE(clock_past_change_time_of(file, dir / "scratch"));
        c.change(file, dir.path());
        fs::last_write_time(file, mtime);
        ASSERT_EQ(fs::file_size(file), size) << "the same size";
        ASSERT_EQ(fs::last_write_time(file), mtime) << "the same time";
        ASSERT_FALSE(fs::exists(history_sessions::with_suffix(file, "-wal")));
        EXPECT_EQ(memory.of(file).feed, std::optional<std::string>("gexbot"));
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(memory.of(file).feed, std::optional<std::string>("gexbot"));
        EXPECT_EQ(reads, 2) << "remembered again";
    }
}

// ---------------------------------------------------------------- recycle bin

class HistoryTrash : public ::testing::Test {
protected:
    test::TempDir data_home;
    void SetUp() override { ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1); }
    fs::path trash_files() const { return data_home / "Trash" / "files"; }
};

TEST_F(HistoryTrash, MovesEverythingButTheKeptFile) {
    test::TempDir dir;
    const auto past = dir / "SPX_Pelko_IBKR_06032026.db";
    const auto live = dir / "SPX_Pelko_IBKR_10032026.db";
    make_day_file(past, 2);
    make_day_file(dir / "NDX_Pelko_GEXBOT_09032026.db", 1, "NDX", "gexbot");
    dir.write("SPX_Pelko_01032026.db", std::string(10, 'x'));
    dir.write("SPX_Pelko_01032026.db-wal", std::string(5, 'x'));
    auto m = make_manager(dir.path());
    ASSERT_EQ(m->current_file(), past);  // the open file is among the moved ones
    m->save_snapshot(test::frame(test::at(NOW), nullptr, Metrics{}));
    m->wait_for_writes();
    ASSERT_TRUE(fs::exists(live));
    const auto expected_bytes = m->get_storage_summary(live).second;

    test::LogCapture logs;
    auto r = test::delete_all_to_trash(*m, live);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.bytes, expected_bytes);
    EXPECT_TRUE(fs::exists(live));
    EXPECT_FALSE(fs::exists(past));
    EXPECT_FALSE(fs::exists(dir / "SPX_Pelko_01032026.db-wal"));
    EXPECT_TRUE(fs::exists(trash_files() / "SPX_Pelko_01032026.db-wal"));
    EXPECT_TRUE(fs::exists(trash_files() / "SPX_Pelko_IBKR_06032026.db"));
    EXPECT_FALSE(HistoryProbe::connected(*m));
    EXPECT_EQ(m->current_file(), past);
    EXPECT_TRUE(logs.contains("[HISTORY] Deleted 3 session file(s) to Recycle Bin (", "INFO"));

    // A read of the moved open file finds nothing and creates nothing; recording goes on.
    EXPECT_EQ(m->get_count(), 0);
    EXPECT_FALSE(fs::exists(past));
    m->save_snapshot(test::frame(test::at(NOW) + 60.0, nullptr, Metrics{}));
    m->wait_for_writes();
    sql::Database db(live, sql::OpenMode::ReadOnly);
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots"), 2);
}

// Another program holds the write lock of a file being deleted while the writer waits for it with
// one row and has another queued: Delete ALL returns with the lock still held (it waits for none
// of it), the queued row is dropped and never makes the deleted file again, the held one goes
// nowhere but with its file, neither is told as a failure, and the kept file's rows are written.
TEST_F(HistoryTrash, DeleteAllWaitsForNoLockAndDropsTheQueuedWritesOfTheDeletedFiles) {
    test::TempDir dir;
    const auto live = dir / "SPX_Pelko_IBKR_10032026.db";
    const auto past = dir / "SPX_Pelko_IBKR_06032026.db";
    auto m = make_manager(dir.path());
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, Metrics{})));
    const auto job_for_past = [&](double second) {
        detail::SnapshotJob job;
        job.target = {past.string(), false, "SPX"};
        job.snapshot_sql = HistoryProbe::snapshot_sql(*m);
        job.snapshot_values = history_rows::build_snapshot_values(Metrics{}, test::at(NOW) + second, std::nullopt,
                                                                  HistoryProbe::snapshot_cols(*m));
        job.timestamp = format_utc(test::at(NOW) + second);
        return job;
    };
    HistoryProbe::enqueue(*m, job_for_past(0));
    m->wait_for_writes();
    ASSERT_EQ(test::rows_in(past), 1);

    sql::Database other(past, sql::OpenMode::ReadWrite);
    other.exec("BEGIN IMMEDIATE");
    std::atomic<bool> waiting{false};
    HistoryProbe::set_before_begin(*m, [&] { waiting = true; });
    HistoryProbe::enqueue(*m, job_for_past(1));
    while (!waiting) std::this_thread::yield();  // the writer now waits for the other program
    HistoryProbe::enqueue(*m, job_for_past(2));
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW) + 60.0, nullptr, Metrics{})));

    test::LogCapture logs;
    const auto r = test::delete_all_to_trash(*m, live);
    const bool still_held = other.in_transaction();
    other.exec("ROLLBACK");
    other.close();
    m->wait_for_writes();
    HistoryProbe::set_before_begin(*m, {});
    EXPECT_TRUE(still_held);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(logs.contains("[HISTORY] 1 queued write for the deleted files dropped", "INFO")) << logs.dump();
    EXPECT_FALSE(history_sessions::file_or_sibling_exists(past));
    EXPECT_TRUE(m->take_write_failures().empty());
    EXPECT_EQ(m->recording_stopped_reason(), std::nullopt);
    EXPECT_FALSE(logs.contains("removed or renamed")) << logs.dump();
    EXPECT_EQ(test::rows_in(live), 2);
    m->close();
}

// Record, stop, Delete ALL (today's file goes, as nothing records), record again: the new file is
// the day's first, not news of a file that went, and a name whose file went is in use by nobody,
// until the store makes its file again.
TEST_F(HistoryTrash, AfterDeleteAllNoFileThatWentIsRememberedAsWrittenNorInUse) {
    test::TempDir dir;
    const auto live = dir / "SPX_Pelko_IBKR_10032026.db";
    auto m = make_manager(dir.path());
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW), nullptr, Metrics{})));
    ASSERT_TRUE(m->save_snapshot(test::frame(test::at(NOW) + 10.0, nullptr, Metrics{})));
    m->wait_for_writes();
    ASSERT_EQ(m->files_in_use(), (std::vector<fs::path>{live, live}));

    test::LogCapture logs;
    ASSERT_EQ(test::delete_all_to_trash(*m).count, 1);
    ASSERT_FALSE(fs::exists(live));
    EXPECT_TRUE(m->files_in_use().empty());

    EXPECT_TRUE(m->save_snapshot(test::frame(test::at(NOW) + 20.0, nullptr, Metrics{})));
    m->wait_for_writes();
    EXPECT_EQ(test::rows_in(live), 1);
    EXPECT_FALSE(logs.contains("removed or renamed")) << logs.dump();
    EXPECT_TRUE(m->recording_notes().empty());
    EXPECT_EQ(m->files_in_use(), (std::vector<fs::path>{live, live}));
    m->close();
}

// Delete ALL of every file, then the list again: nothing of a file that went is kept, neither by
// the provenance memory nor among the store's names of deleted files (but the open file's, which
// it asks about); what the memory keeps of another folder's files stays.
TEST_F(HistoryTrash, OnceTheFilesWentAndTheFolderIsListedNothingOfThemIsKept) {
    test::TempDir dir, other_dir;
    constexpr int FILES = 20;
    for (int day = 1; day <= FILES; ++day)
        make_day_file(dir / fmt::format("SPX_Pelko_IBKR_{:02}022026.db", day), 1, "SPX", "ibkr");
    const fs::path other = other_dir / "NDX_Pelko_IBKR_02032026.db";
    make_day_file(other, 1, "NDX", "ibkr");
    auto memory = std::make_shared<history_library::ProvenanceMemory>();
    auto m = make_manager(dir.path());
    auto o = make_manager(other_dir.path(), "NDX");
    HistoryProbe::set_provenance_memory(*m, memory);
    HistoryProbe::set_provenance_memory(*o, memory);
    const fs::path open = m->current_file();
    ASSERT_EQ(open.filename(), "SPX_Pelko_IBKR_20022026.db");
    ASSERT_EQ(test::sessions_of(*m).size(), static_cast<std::size_t>(FILES));
    ASSERT_EQ(test::sessions_of(*o).size(), 1u);
    ASSERT_EQ(HistoryProbe::provenance_known(*memory).size(), static_cast<std::size_t>(FILES + 1));

    ASSERT_EQ(test::delete_all_to_trash(*m).count, FILES);
    EXPECT_TRUE(test::sessions_of(*m).empty());
    EXPECT_EQ(HistoryProbe::provenance_known(*memory), std::vector<fs::path>{other});
    EXPECT_EQ(HistoryProbe::deleted_names(*m), std::set<std::string>{open.string()});
    // The open file is gone from its name, and nothing is there: in use by nobody.
    EXPECT_EQ(m->files_in_use(), std::vector<fs::path>{dir / "SPX_Pelko_IBKR_10032026.db"});
    m->close();
    o->close();
}

// Delete ALL of many files ends each file's way once, when its own move is done: while a file
// moves it is on its way and the file moved before it is not, and the ends asked of the records
// are as many as the files, those a stop leaves in the folder ending theirs with the job.
TEST_F(HistoryTrash, EachFilesWayEndsOnceWhenItsOwnMoveEnds) {
    constexpr int FILES = 60;
    struct Case {
        const char* name;
        int stop_at;
    };
    for (const Case c : {Case{"every file moved", FILES}, Case{"stopped after ten files", 10}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir, bin;
        for (int i = 0; i < FILES; ++i) dir.write(fmt::format("SPX_Pelko_IBKR_{:02}{:02}2025.db", i % 28 + 1, i / 28 + 1), "x");
        auto m = make_manager(dir.path(), "NDX");  // opens none of these files
        std::vector<fs::path> moved;
        HistoryProbe::set_move_to_trash(*m, [&](const fs::path& file) -> std::optional<fs::path> {
            EXPECT_TRUE(day_file_state::on_its_way(file)) << file;
            if (!moved.empty()) {
                EXPECT_FALSE(day_file_state::on_its_way(moved.back())) << moved.back();
            }
            moved.push_back(file);
            std::error_code ec;
            fs::rename(file, bin / file.filename(), ec);
            return ec ? std::nullopt : std::optional<fs::path>(bin / file.filename());
        });
        auto moves = m->delete_all_sessions_job();
        ASSERT_EQ(moves.files, FILES);
        const std::uint64_t asked_before = day_file_state::DayFileStateProbe::way_ends_asked();
        const auto r = moves.run([&](std::int64_t done) { return done < c.stop_at; });
        EXPECT_EQ(day_file_state::DayFileStateProbe::way_ends_asked() - asked_before, static_cast<std::uint64_t>(FILES));
        EXPECT_EQ(r.count, c.stop_at);
        EXPECT_EQ(moved.size(), static_cast<std::size_t>(c.stop_at));
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(day_file_state::on_its_way(e.path())) << "left on its way: " << e.path();
        for (const fs::path& file : moved) EXPECT_FALSE(day_file_state::on_its_way(file)) << file;
        m->trash_moves_ended();
    }
}

// Delete ALL in its two steps: from the release on, while the moves run and after, no read of the
// store opens the open file on its way to the bin, until the moves are said to have ended; the
// file goes whole and nothing is made at its name meanwhile.
TEST_F(HistoryTrash, WhileTheMovesRunNoReadOpensAFileOnItsWay) {
    test::TempDir dir;
    const auto past = dir / "SPX_Pelko_IBKR_06032026.db";
    make_day_file(past, 2);
    auto m = make_manager(dir.path());
    ASSERT_EQ(m->current_file(), past);
    ASSERT_EQ(m->get_count(), 2);

    auto moves = m->delete_all_sessions_job();
    ASSERT_EQ(moves.files, 1);
    EXPECT_EQ(m->get_count(), 0);
    std::vector<std::int64_t> asked;
    const auto r = moves.run([&](std::int64_t done) {
        asked.push_back(done);
        EXPECT_EQ(m->get_count(), 0);
        return true;
    });
    EXPECT_EQ(asked, std::vector<std::int64_t>{0});
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(m->get_count(), 0);
    m->wait_for_writes();
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(fs::exists(history_sessions::with_suffix(past, suffix))) << "made again: " << suffix;
    EXPECT_TRUE(fs::exists(trash_files() / past.filename()));
    m->trash_moves_ended();
    m->close();
}

// A store made while Delete ALL's moves stand at their first file (an instrument switch with the
// dialog closed) reads no file on its way: its start-up walk passes them over, none of its reads
// opens one, and its first row waits as for a lock; once the moves have ended the row lands in a
// new file at today's name, and the moved files reach the bin whole.
// The moves run on a thread of their own here, as on the file pool.
class HistoryTrashConcurrency : public HistoryTrash {};

TEST_F(HistoryTrashConcurrency, AStoreMadeDuringTheMovesReadsNoFileOnItsWay) {
    test::TempDir dir;
    const auto past = dir / "SPX_Pelko_IBKR_06032026.db";
    const auto live = dir / "SPX_Pelko_IBKR_10032026.db";
    make_day_file(past, 2);
    make_day_file(live, 3);
    auto first = make_manager(dir.path());
    ASSERT_EQ(first->current_file(), live);
    auto moves = first->delete_all_sessions_job();
    ASSERT_EQ(moves.files, 2);

    std::promise<void> at_first_file;
    std::promise<void> store_made;
    HistoryTrashResult result;
    std::thread mover([&] {
        result = moves.run([&](std::int64_t done) {
            if (done == 0) {
                at_first_file.set_value();
                store_made.get_future().wait();
            }
            return true;
        });
    });
    at_first_file.get_future().wait();
    first->close_for_switch();
    first.reset();

    test::LogCapture logs;
    auto second = std::make_unique<HistoryManager>(dir.path(), "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), 100);
    EXPECT_TRUE(logs.contains("Passing over 2 files at start-up: they are on their way out of the folder "
                              "(SPX_Pelko_IBKR_10032026.db, SPX_Pelko_IBKR_06032026.db)"))
        << logs.dump();
    EXPECT_EQ(second->current_file(), live) << "today's name, with no file on its way read";
    EXPECT_EQ(second->get_count(), 0);
    EXPECT_TRUE(second->get_all_timestamps().empty());
    EXPECT_EQ(second->get_latest_snapshot(), nullptr);
    second->save_snapshot(test::frame(test::at(NOW) + 30.0, nullptr, Metrics{}));
    EXPECT_TRUE(test::pump_until([&] { return second->recording_rows_waiting(); })) << logs.dump();
    EXPECT_EQ(second->recording_stopped_reason(), std::nullopt);
    EXPECT_FALSE(second->wait_for_writes(std::chrono::milliseconds(0))) << "the row waits for the move";

    store_made.set_value();
    mover.join();
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.errors, 0);
    ASSERT_TRUE(second->wait_for_writes(test::PUMP_FAILSAFE)) << logs.dump();
    EXPECT_EQ(test::rows_in(trash_files() / live.filename()), 3);
    EXPECT_EQ(test::rows_in(trash_files() / past.filename()), 2);
    EXPECT_EQ(test::rows_in(live), 1) << "a new file at the name";
    second->trash_moves_ended();
    second->close();
}

// Stopped between files: the files not begun stay whole in the folder and are counted as left.
TEST_F(HistoryTrash, MovesStoppedBetweenFilesLeaveTheRestWhole) {
    test::TempDir dir;
    make_day_file(dir / "SPX_Pelko_IBKR_06032026.db", 2);
    make_day_file(dir / "SPX_Pelko_IBKR_05032026.db", 2);
    make_day_file(dir / "SPX_Pelko_IBKR_04032026.db", 2);
    auto m = make_manager(dir.path(), "NDX");  // opens none of these files
    auto moves = m->delete_all_sessions_job();
    ASSERT_EQ(moves.files, 3);
    test::LogCapture logs;
    const auto r = moves.run([](std::int64_t done) { return done < 1; });
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.left, 2);
    int left = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) left += e.path().extension() == ".db" ? 1 : 0;
    EXPECT_EQ(left, 2);
    EXPECT_TRUE(logs.contains("[HISTORY] Delete ALL stopped by the exit: 2 session file(s) left in the folder", "INFO"));
    m->trash_moves_ended();
}

// A day file of `rows` rows whose last `in_log` lie only in its log, with the log's index beside
// it: as a program that ended without its last checkpoint leaves it.
void make_day_with_rows_in_log(const fs::path& path, int rows, int in_log) {
    test::make_day_file(path, test::DaySpec{}.with_rows(rows - in_log).with_first_ts(NOW));
    sql::Database db(path, sql::OpenMode::ReadWrite);
    ASSERT_EQ(sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    db.exec("PRAGMA journal_mode=WAL");
    for (int i = rows - in_log; i < rows; ++i)
        db.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                   {format_utc(test::at(NOW) + 60.0 * i), 6000.0});
    db.close();
    ASSERT_TRUE(fs::exists(history_sessions::with_suffix(path, "-wal")));
    ASSERT_TRUE(fs::exists(history_sessions::with_suffix(path, "-shm")));
}

// What the bin holds of `file` and its siblings: its files and its records of them.
std::vector<std::string> in_bin_of(const fs::path& trash, const fs::path& file) {
    std::vector<std::string> out;
    for (const char* folder : {"files", "info"}) {
        for (const std::string& name : test::TempDir::names_in(trash / folder))
            if (name.rfind(file.filename().string(), 0) == 0) out.push_back(std::string(folder) + "/" + name);
    }
    return out;
}

// A day whose last rows lie in its log, and a move to the bin that fails at one of its pieces:
// the pieces already in the bin come back, the day at its name reads every row, the file counts
// as not moved, and the pieces after the failed one are never tried. Another file moves as ever.
TEST_F(HistoryTrash, AFileWithAPieceThatCannotMoveStaysWholeAtItsName) {
    struct Case {
        const char* failing;  // the piece's suffix
        std::vector<std::string> tried;
    };
    const Case cases[] = {{"", {"-wal", "-shm", ""}}, {"-shm", {"-wal", "-shm"}}, {"-wal", {"-wal"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("failing at \"") + c.failing + "\"");
        test::TempDir dir, home;
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        const fs::path day = dir / "SPX_Pelko_IBKR_06032026.db";
        const fs::path other = dir / "SPX_Pelko_IBKR_05032026.db";
        make_day_with_rows_in_log(day, 5, 3);
        dir.write(other.filename().string(), std::string(100, 'x'));
        auto m = make_manager(dir.path(), "NDX");  // opens none of these files
        std::vector<std::string> tried;
        HistoryProbe::set_move_to_trash(*m, [&](const fs::path& piece) -> std::optional<fs::path> {
            if (piece.string().rfind(day.string(), 0) == 0) {
                tried.push_back(piece.string().substr(day.string().size()));
                if (piece == history_sessions::with_suffix(day, c.failing)) return std::nullopt;
            }
            return history_sessions::move_to_trash(piece);
        });
        test::LogCapture logs;
        const auto r = test::delete_all_to_trash(*m);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(r.bytes, 100);
        EXPECT_TRUE(logs.contains("[HISTORY] could not move to trash (in use?): " +
                                      history_sessions::with_suffix(day, c.failing).filename().string(),
                                  "WARNING"));
        EXPECT_TRUE(logs.contains("[HISTORY] Deleted 1 session file(s) to Recycle Bin (0.0 MB, 1 error(s))", "INFO"));
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_TRUE(fs::exists(history_sessions::with_suffix(day, suffix))) << "not at its name: " << suffix;
        EXPECT_EQ(in_bin_of(home / "Trash", day), std::vector<std::string>{}) << "nothing of the day stays in the bin";
        EXPECT_EQ(test::rows_in(day), 5) << "the rows of the log too";
        EXPECT_FALSE(fs::exists(other));
        EXPECT_TRUE(fs::exists(home / "Trash" / "files" / other.filename()));
        m->close();
    }
}

// A piece that cannot come back from the bin stays there whole, where the bin's own restore finds
// it, and the log says where it lies and what it holds; the pieces that can come back do. Put back
// beside its file, the day reads every row.
TEST_F(HistoryTrash, APieceThatCannotComeBackStaysInTheBinAndIsToldWhere) {
    test::TempDir dir;
    const fs::path day = dir / "SPX_Pelko_IBKR_06032026.db";
    const fs::path wal = history_sessions::with_suffix(day, "-wal");
    make_day_with_rows_in_log(day, 5, 3);
    const test::FileDigest log_before = test::digest_of(wal);
    auto m = make_manager(dir.path(), "NDX");  // opens none of these files
    HistoryProbe::set_move_to_trash(*m, [&](const fs::path& piece) -> std::optional<fs::path> {
        if (piece == day) return std::nullopt;
        return history_sessions::move_to_trash(piece);
    });
    HistoryProbe::set_back_from_trash(*m, [&](const fs::path& landed, const fs::path& name) {
        if (name == wal) throw std::runtime_error("the bin's folder refused it");
        history_library::back_from_trash(landed, name);
    });
    test::LogCapture logs;
    const auto r = test::delete_all_to_trash(*m);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.errors, 1);
    const fs::path in_bin = trash_files() / wal.filename();
    EXPECT_TRUE(logs.contains("[HISTORY] SPX_Pelko_IBKR_06032026.db-wal could not come back from the Trash (the bin's folder "
                              "refused it): it is at " + in_bin.string() +
                                  "; the rows it holds are not in SPX_Pelko_IBKR_06032026.db until it is put back beside it",
                              "ERROR"))
        << logs.dump();
    EXPECT_EQ(test::digest_of(in_bin), log_before);
    EXPECT_TRUE(fs::exists(data_home / "Trash" / "info" / (wal.filename().string() + ".trashinfo")));
    EXPECT_TRUE(fs::exists(day));
    EXPECT_TRUE(fs::exists(history_sessions::with_suffix(day, "-shm")));
    EXPECT_FALSE(fs::exists(wal));
    m->close();

    fs::rename(in_bin, wal);
    EXPECT_EQ(test::rows_in(day), 5);
}

// The way back to the name never replaces what lies there now (a log another program made since
// is no piece of the day in the bin), and takes the bin's record of the piece with it.
TEST_F(HistoryTrash, APieceComesBackOnlyToAFreeNameAndLeavesNoRecordInTheBin) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the name is taken" : "the name is free");
        test::TempDir dir, home;
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        const fs::path piece = dir.write("SPX_Pelko_IBKR_06032026.db-wal", "the day's log");
        const std::optional<fs::path> landed = history_sessions::move_to_trash(piece);
        ASSERT_TRUE(landed);
        const fs::path record = home / "Trash" / "info" / (landed->filename().string() + ".trashinfo");
        ASSERT_TRUE(fs::exists(record));
        if (taken) dir.write(piece.filename().string(), "another log");
        if (taken) {
            EXPECT_THROW(history_library::back_from_trash(*landed, piece), fs::filesystem_error);
        } else {
            EXPECT_NO_THROW(history_library::back_from_trash(*landed, piece));
        }
        EXPECT_EQ(test::TempDir::read(piece), taken ? "another log" : "the day's log");
        EXPECT_EQ(fs::exists(*landed), taken);
        EXPECT_EQ(fs::exists(record), taken);
    }
}

// A store made while Delete ALL's many files are on their way says so in one line, with their
// number and the newest few by name.
TEST_F(HistoryTrash, AStoreMadeDuringTheMovesTellsTheFilesOnTheirWayInOneLine) {
    test::TempDir dir;
    constexpr int FILES = 40;
    for (int day = 1; day <= FILES; ++day)
        dir.write(fmt::format("SPX_Pelko_IBKR_{:02}{:02}2026.db", (day - 1) % 28 + 1, (day - 1) / 28 + 1), "x");
    auto first = make_manager(dir.path(), "NDX");  // opens none of these files
    auto moves = first->delete_all_sessions_job();
    ASSERT_EQ(moves.files, FILES);

    test::LogCapture logs;
    auto second = make_manager(dir.path());
    EXPECT_EQ(logs.count("Passing over"), 1) << logs.dump();
    EXPECT_TRUE(logs.contains("[HISTORY] Passing over 40 files at start-up: they are on their way out of the folder "
                              "(SPX_Pelko_IBKR_12022026.db, SPX_Pelko_IBKR_11022026.db, SPX_Pelko_IBKR_10022026.db and 37 more)",
                              "INFO"))
        << logs.dump();
    second->close();
    first->trash_moves_ended();
    first->close();
}

TEST_F(HistoryTrash, NothingToDelete) {
    test::TempDir dir;
    auto m = make_manager(dir.path());
    test::LogCapture logs;
    auto r = test::delete_all_to_trash(*m);
    EXPECT_EQ(r.count + r.bytes + r.errors, 0);
    EXPECT_TRUE(logs.contains("[HISTORY] Deleted 0 session file(s) to Recycle Bin (0.0 MB, 0 error(s))", "INFO"));
}

TEST(HistoryTrashLanding, OnlyATrashFolderCounts) {
    test::TempDir dir;
    dir.write("Trash/files/a.db", "x");
    dir.write("elsewhere/a.db", "x");
    dir.write("still_here.db", "x");
    struct Case {
        fs::path original, landed;
        bool ok;
    } cases[] = {
        {dir / "gone.db", dir / "Trash/files/a.db", true},
        {dir / "gone.db", dir / "elsewhere/a.db", false},  // moved, but not into a trash folder
        {dir / "still_here.db", dir / "Trash/files/a.db", false},
        {dir / "gone.db", dir / "Trash/files/missing.db", false},
        {dir / "gone.db", fs::path(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history_sessions::landed_in_trash(c.original, c.landed), c.ok) << c.landed;
    }
}

}  // namespace
}  // namespace pelko
