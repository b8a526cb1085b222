// Export of a day file through SQLite's online backup.
#include "data/history_manager.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";

using test::digest_of;
using test::rows_in;

std::unique_ptr<HistoryManager> make_manager(const fs::path& dir) { return test::make_manager(dir, "SPX", "ibkr", {}, NOW); }

void make_db(const fs::path& path, int rows) { test::make_day_file(path, test::DaySpec{}.with_rows(rows)); }

TEST(HistoryExport, RefusesAMissingSourceAndTheSourceItself) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    {
        test::LogCapture logs;
        auto r = m->export_session_file(out / "missing.db", out / "copy.db");
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, "File not found: missing.db");
        EXPECT_FALSE(fs::exists(out / "copy.db"));
    }
    const auto source = out / "day.db";
    make_db(source, 3);
    fs::create_symlink(source, out / "link.db");
    fs::create_hard_link(source, out / "hard.db");
    fs::create_directories(out / "sub");
    const auto original = digest_of(source);
    for (const fs::path& dest : {source, out / "link.db", out / "hard.db", out / "sub" / ".." / "day.db",
                                 out / "day"}) {
        auto r = m->export_session_file(source, dest);
        EXPECT_FALSE(r.success) << dest;
        EXPECT_EQ(r.error, "Choose a different file to export to") << dest;
    }
    EXPECT_EQ(digest_of(source), original);
    EXPECT_EQ(rows_in(source), 3);
}

TEST(HistoryExport, NeverReplacesTheLiveFile) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    m->save_snapshot(test::frame(test::at(NOW), nullptr, Metrics{}));
    m->wait_for_writes();
    const auto live = m->file_for_day(m->get_current_trading_day());
    make_db(out / "other.db", 1);
    auto r = m->export_session_file(out / "other.db", live);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "Choose a different file to export to");
    EXPECT_EQ(rows_in(live), 1);
}

TEST(HistoryExport, ExtensionRuleAndReplacedDestination) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    const auto source = out / "SPX_Pelko_IBKR_07012026.db";
    make_db(source, 2);
    struct Case {
        const char* dest;
        const char* written;
    } cases[] = {{"copy", "copy.db"}, {"copy2.txt", "copy2.db"}, {"copy3.DB", "copy3.DB"}};
    for (const auto& c : cases) {
        auto r = m->export_session_file(source, out / c.dest);
        ASSERT_TRUE(r.success) << r.error;
        EXPECT_EQ(r.filename, c.written);
        EXPECT_EQ(rows_in(out / c.written), 2);
    }
    EXPECT_FALSE(fs::exists(out / "copy2.txt"));

    // An older file there and its leftover log are replaced, and the log does not come back.
    out.write("old.db", "not a database");
    out.write("old.db-wal", "stale log");
    out.write("old.db-shm", "stale index");
    test::LogCapture logs;
    auto r = m->export_session_file(source, out / "old.db");
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_TRUE(logs.contains("[HISTORY] Exported SPX_Pelko_IBKR_07012026.db -> old.db", "INFO"));
    EXPECT_EQ(rows_in(out / "old.db"), 2);
    EXPECT_FALSE(fs::exists(out / "old.db-wal"));
    EXPECT_FALSE(fs::exists(out / "old.db-shm"));
}

TEST(HistoryExport, RowsStillOnlyInTheLogAreCopied) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    const auto source = out / "recording.db";
    sql::Database writer(source);
    history_schema::create_tables_on_connection(writer, false, false, "SPX");
    writer.exec("PRAGMA wal_autocheckpoint=0");
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (int i = 0; i < 5; ++i) {
        writer.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                       {format_utc(test::at(NOW) + 60.0 * i), 6000.0 + i});
    }
    // The main file alone does not hold them yet.
    fs::copy_file(source, out / "bytes_only.db");
    EXPECT_EQ(rows_in(out / "bytes_only.db"), 0);
    const auto main_before = digest_of(source);

    auto r = m->export_session_file(source, out / "copy.db");
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(rows_in(out / "copy.db"), 5);
    EXPECT_FALSE(fs::exists(out / "copy.db-wal"));
    EXPECT_FALSE(fs::exists(out / "copy.db-shm"));
    {
        sql::Database copy(out / "copy.db", sql::OpenMode::ReadOnly);
        EXPECT_EQ(std::get<std::string>(*copy.query_value("PRAGMA journal_mode")), "delete");
    }
    // The source was neither checkpointed nor changed.
    EXPECT_EQ(digest_of(source), main_before);
    EXPECT_EQ(test::count_rows(writer, "SELECT COUNT(*) FROM snapshots"), 5);
}

TEST(HistoryExport, AFolderInTheDestinationsPlaceIsKept) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    const auto source = out / "SPX_Pelko_IBKR_07012026.db";
    make_db(source, 2);
    for (const char* folder : {"x.db", "y.db-wal"}) {
        fs::create_directories(out / folder / "inside");
        const std::string dest = std::string(folder).substr(0, 4);
        auto r = m->export_session_file(source, out / dest);
        EXPECT_FALSE(r.success) << folder;
        EXPECT_EQ(r.error, "Choose a file to export to, not a folder") << folder;
        EXPECT_TRUE(fs::is_directory(out / folder / "inside")) << folder;
    }
}

TEST(HistoryExport, NotADatabase) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    out.write("notes.db", std::string(4096, 'x'));
    test::LogCapture logs;
    auto r = m->export_session_file(out / "notes.db", out / "copy.db");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "file is not a database");
    EXPECT_TRUE(logs.contains("[HISTORY] export_session_file failed: file is not a database", "ERROR"));
}

TEST(HistoryExportConcurrency, ExportWhileTheWriterRecords) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    for (int i = 0; i < 20; ++i) m->save_snapshot(test::frame(test::at(NOW) + 1.0 * i, nullptr, Metrics{}));
    m->wait_for_writes();
    const auto live = m->current_file();
    // More rows are being committed on the writer thread while the copy is taken.
    for (int i = 20; i < 60; ++i) m->save_snapshot(test::frame(test::at(NOW) + 1.0 * i, nullptr, Metrics{}));
    auto r = m->export_session_file(live, out / "copy.db");
    m->wait_for_writes();
    ASSERT_TRUE(r.success) << r.error;
    const auto copied = rows_in(out / "copy.db");
    EXPECT_GE(copied, 20);
    EXPECT_LE(copied, 60);
    EXPECT_EQ(m->get_count(), 60);
}

}  // namespace
}  // namespace pelko
