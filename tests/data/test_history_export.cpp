// Export of a day file through SQLite's online backup.
#include "data/history_manager.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "data/history_library.h"
#include "utils/staged_file.h"
#include "support/killed_child.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// The clock value given to each manager built here, and the base time for recorded frames, so
// those frames fall on the manager's own trading day and the live file is that day's. Sources such
// as SPX_Pelko_IBKR_07012026.db, dated two days earlier, therefore cannot be the live file by
// accident.
constexpr const char* NOW = "2026-01-09T15:00:00+00:00";

using test::digest_of;
using test::rows_in;

std::unique_ptr<HistoryManager> make_manager(const fs::path& dir) { return test::make_manager(dir, "SPX", "ibkr", {}, NOW); }

void make_db(const fs::path& path, int rows) { test::make_day_file(path, test::DaySpec{}.with_rows(rows)); }

std::string quick_check_of(const fs::path& db_path) {
    sql::Database db(db_path, sql::OpenMode::ReadOnly);
    return std::get<std::string>(*db.query_value("PRAGMA quick_check"));
}

// A day file whose snapshots table has a page SQLite cannot read: the copy carries the damage
// page for page, and only a check of the copy sees it.
void make_damaged_db(const fs::path& path) {
    // With a rollback journal the rows lie in the main file itself. In WAL mode they could still
    // be in a log beside it, and the bytes overwritten below might not be the ones SQLite reads.
    test::make_day_file(path, test::DaySpec{}.with_rows(300).with_rollback_journal());
    std::int64_t root = 0, page_size = 0;
    {
        sql::Database db(path, sql::OpenMode::ReadOnly);
        root = static_cast<std::int64_t>(
            *sql::as_real(*db.query_value("SELECT rootpage FROM sqlite_master WHERE name = 'snapshots'")));
        page_size = static_cast<std::int64_t>(*sql::as_real(*db.query_value("PRAGMA page_size")));
    }
    // Page 1 holds the file header and the schema table. Overwriting it would make the file fail
    // at opening, not at the check of the copy. A failed ASSERT leaves only this helper, not the
    // calling test.
    ASSERT_GT(root, 1);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so with 4096-byte pages a root page of 3 starts at byte 8192.
    // The 64 bytes land on the page's b-tree header, whose first byte 0xEE is no valid page type,
    // and the file keeps its size.
    f.seekp((root - 1) * page_size);
    const std::string garbage(64, '\xEE');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

TEST(HistoryExport, RefusesAMissingSourceAndTheSourceItself) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    {
        test::LogCapture logs;
        // The message names the file without its folder, and the refusal must come before anything
        // is created at the destination.
        auto r = test::export_file(*m, out / "missing.db", out / "copy.db");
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
    // Five ways to reach one file: its own path, a symbolic link, a hard link, a path with a dot
    // segment, and "day", which becomes day.db once the extension is added. Comparing the paths as
    // text would catch only the first.
    for (const fs::path& dest : {source, out / "link.db", out / "hard.db", out / "sub" / ".." / "day.db",
                                 out / "day"}) {
        auto r = test::export_file(*m, source, dest);
        EXPECT_FALSE(r.success) << dest;
        EXPECT_EQ(r.error, "Choose a different file to export to") << dest;
    }
    // The digest shows that none of the refused attempts touched the source's bytes, and the row
    // count that it still opens.
    EXPECT_EQ(digest_of(source), original);
    EXPECT_EQ(rows_in(source), 3);
}

TEST(HistoryExport, NeverReplacesTheLiveFile) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    m->save_snapshot(test::frame(test::at(NOW), nullptr, Metrics{}));
    // Recording happens on a writer thread. Without this wait the live file might not yet hold the
    // row that is counted at the end.
    m->wait_for_writes();
    const auto live = m->file_for_day(m->get_current_trading_day());
    make_db(out / "other.db", 1);
    // The source here is an unrelated file, so the refusal can only come from the destination
    // being the file the store records into.
    auto r = test::export_file(*m, out / "other.db", live);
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
        auto r = test::export_file(*m, source, out / c.dest);
        ASSERT_TRUE(r.success) << r.error;
        EXPECT_EQ(r.filename, c.written);
        EXPECT_EQ(rows_in(out / c.written), 2);
    }
    EXPECT_FALSE(fs::exists(out / "copy2.txt"));

    // An older file there and its leftover log are replaced, and the log does not come back.
    out.write("old.db", "not a database");
    // SQLite looks for a log under the database's own name plus -wal, so a leftover one would be
    // taken as belonging to the new copy.
    out.write("old.db-wal", "stale log");
    out.write("old.db-shm", "stale index");
    test::LogCapture logs;
    auto r = test::export_file(*m, source, out / "old.db");
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_TRUE(logs.contains("[HISTORY] Exported SPX_Pelko_IBKR_07012026.db -> old.db", "INFO"));
    EXPECT_EQ(rows_in(out / "old.db"), 2);
    // These checks come after rows_in has opened the copy, so they also show that reading it
    // creates no new log or index.
    EXPECT_FALSE(fs::exists(out / "old.db-wal"));
    EXPECT_FALSE(fs::exists(out / "old.db-shm"));
}

TEST(HistoryExport, RowsStillOnlyInTheLogAreCopied) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    const auto source = out / "recording.db";
    // This connection stays open to the end of the test: closing the last connection to a WAL
    // database checkpoints the log into the main file and deletes it, which would undo the setup.
    sql::Database writer(source);
    history_schema::create_tables_on_connection(writer, false, false, "SPX");
    // With automatic checkpoints off, the inserted rows stay in the log.
    writer.exec("PRAGMA wal_autocheckpoint=0");
    // Moves the freshly created tables into the main file and empties the log. Without it the byte
    // copy below would have no snapshots table to count.
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (int i = 0; i < 5; ++i) {
        writer.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                       {format_utc(test::at(NOW) + 60.0 * i), 6000.0 + i});
    }
    // The main file alone does not hold them yet.
    fs::copy_file(source, out / "bytes_only.db");
    EXPECT_EQ(rows_in(out / "bytes_only.db"), 0);
    const auto main_before = digest_of(source);

    // A plain file copy has just given 0 rows; reading the source through SQLite takes in the log
    // as well and gives 5.
    auto r = test::export_file(*m, source, out / "copy.db");
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(rows_in(out / "copy.db"), 5);
    EXPECT_FALSE(fs::exists(out / "copy.db-wal"));
    EXPECT_FALSE(fs::exists(out / "copy.db-shm"));
    {
        sql::Database copy(out / "copy.db", sql::OpenMode::ReadOnly);
        // The WAL setting is stored in the database header and would travel with the pages, so the
        // copy has to be switched to rollback mode to remain a single file.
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
    for (const char* folder : {"x.db", "y.db-wal", "z.db-journal"}) {
        fs::create_directories(out / folder / "inside");
        // The first four characters give the destination: "y.db-wal" becomes "y.db". So the folder
        // stands once at the destination itself and twice where its log or journal would be.
        const std::string dest = std::string(folder).substr(0, 4);
        auto r = test::export_file(*m, source, out / dest);
        EXPECT_FALSE(r.success) << folder;
        EXPECT_EQ(r.error, "Choose a file to export to, not a folder") << folder;
        // The inner folder shows that the contents survive too, not just the outer name.
        EXPECT_TRUE(fs::is_directory(out / folder / "inside")) << folder;
    }
}

TEST(HistoryExport, NotADatabase) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    // A full page of text without SQLite's header string, which SQLite itself rejects with the
    // message expected below.
    out.write("notes.db", std::string(4096, 'x'));
    test::LogCapture logs;
    auto r = test::export_file(*m, out / "notes.db", out / "copy.db");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "file is not a database");
    EXPECT_TRUE(logs.contains("[HISTORY] Export failed: file is not a database", "ERROR"));
}

TEST(HistoryExport, AFailedExportLeavesNoFileAndAnEarlierOneAsItWas) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    out.write("notes.db", std::string(4096, 'x'));
    make_damaged_db(out / "damaged.db");
    struct Case {
        const char* what;
        const char* source;
        const char* error;
    } cases[] = {
        {"the copy step fails", "notes.db", "file is not a database"},
        {"the copy fails its check", "damaged.db", "the copy failed its check: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each failure runs once with nothing at the destination and once over an earlier export
        // of 4 rows.
        for (bool earlier : {false, true}) {
            if (earlier) test::make_day_file(out / "copy.db", test::DaySpec{}.with_rows(4).with_rollback_journal());
            // Without an earlier file this is the digest of a missing one, and the comparison
            // after the export must still match it.
            const auto before = digest_of(out / "copy.db");
            test::LogCapture logs;
            auto r = test::export_file(*m, out / c.source, out / "copy.db");
            EXPECT_FALSE(r.success);
            // Searching backwards from position 0 makes this a starts-with test, since the failed
            // check adds its own details after the fixed text.
            EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
            EXPECT_TRUE(logs.contains("[HISTORY] Export failed: " + r.error, "ERROR"));
            EXPECT_EQ(digest_of(out / "copy.db"), before);
            // The exact listing also catches a staging copy or a journal left in the folder.
            // copy.db goes in front because the names are compared in sorted order.
            std::vector<std::string> expected = {"damaged.db", "notes.db"};
            if (earlier) expected.insert(expected.begin(), "copy.db");
            EXPECT_EQ(out.names(), expected);
            if (earlier) {
                EXPECT_EQ(rows_in(out / "copy.db"), 4);
            }
            // Clears the destination so that the next case again begins without an earlier file.
            fs::remove(out / "copy.db");
        }
    }
    // The record of unfinished exports lives in the store's folder, not beside the copies, and
    // must not outlast exports that failed in the ordinary way.
    EXPECT_FALSE(fs::exists(dir / "unfinished_exports.json"));
}

TEST(HistoryExport, AFinishedExportIsCompleteCheckedAndAlone) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    const auto source = out / "SPX_Pelko_IBKR_07012026.db";
    make_db(source, 7);
    make_db(out / "copy.db", 2);  // an earlier export under the chosen name
    out.write("copy.db-journal", "a stale journal would roll the new copy back");
    auto r = test::export_file(*m, source, out / "copy.db");
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.filename, "copy.db");
    // Exactly two names remain, so the stale journal and the staging copy are both gone.
    EXPECT_EQ(out.names(), (std::vector<std::string>{"SPX_Pelko_IBKR_07012026.db", "copy.db"}));
    EXPECT_EQ(rows_in(out / "copy.db"), 7);
    EXPECT_EQ(quick_check_of(out / "copy.db"), "ok");
    EXPECT_FALSE(fs::exists(dir / "unfinished_exports.json"));
}

TEST(HistoryExport, ARefusedCopyIsRemovedAndTheEarlierFileKept) {
    test::TempDir dir, out;
    const detail::DayFiles files(dir.path(), "SPX", "ibkr");
    // The library is used without a manager here so that its check of the finished copy can be
    // replaced.
    detail::SessionLibrary library(files);
    const auto source = out / "day.db";
    make_db(source, 3);
    make_db(out / "copy.db", 1);
    const auto before = digest_of(out / "copy.db");
    fs::path checked;
    library.check_copy = [&](const fs::path& copy) {
        checked = copy;
        // The copy is whole when it is checked, under its own name beside the destination.
        EXPECT_EQ(rows_in(copy), 3);
        // An exception from the check ends the export, and its text becomes the error in the
        // result.
        throw std::runtime_error("refused");
    };
    auto r = library.export_file(source, out / "copy.db", {});
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "refused");
    EXPECT_EQ(checked.parent_path(), out.path());
    EXPECT_TRUE(is_staging_name(checked.filename().string())) << checked;
    EXPECT_EQ(digest_of(out / "copy.db"), before);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"copy.db", "day.db"}));
}

TEST(HistoryExport, AnExportKilledMidwayLeavesNoFileAndIsSweptLater) {
    test::TempDir dir, out;
    const auto source = out / "day.db";
    make_db(source, 5);
    make_db(out / "old.db", 2);
    const auto old_digest = digest_of(out / "old.db");
    const detail::DayFiles files(dir.path(), "SPX", "ibkr");
    detail::SessionLibrary dying(files);
    // SIGKILL cannot be caught, so no destructor or handler runs in the child. What remains is
    // what was already on disk: the copy and the record naming it.
    dying.check_copy = [](const fs::path&) { ::raise(SIGKILL); };
    const StagingRecord record(dying.unfinished_exports_record());

    // Killed with the copy complete but not yet under its name: nothing at the destination.
    ASSERT_TRUE(test::killed_inside([&] { dying.export_file(source, out / "copy.db", {}); }));
    EXPECT_FALSE(fs::exists(out / "copy.db"));
    ASSERT_EQ(record.listed().size(), 1u);
    // Held by value, because listed() returns a temporary list and a reference into it would
    // dangle.
    const fs::path first = record.listed().front();
    EXPECT_EQ(rows_in(first), 5);

    // The next export into the folder takes the leftover first.
    const detail::SessionLibrary library(files);
    auto r = library.export_file(source, out / "copy.db", {});
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(out.names(), (std::vector<std::string>{"copy.db", "day.db", "old.db"}));

    // Killed while replacing an earlier file: that file stays as it was, and the next start of
    // the store removes the leftover.
    ASSERT_TRUE(test::killed_inside([&] { dying.export_file(source, out / "old.db", {}); }));
    EXPECT_EQ(digest_of(out / "old.db"), old_digest);
    ASSERT_EQ(record.listed().size(), 1u);
    EXPECT_TRUE(fs::exists(record.listed().front()));
    // The name looks like a leftover but is not in the record, so the sweep must go by the record:
    // it removes 1 file and leaves this one.
    const auto stranger = out.write("old.db.0123456789abcdef.partial", "not made by this program");
    {
        test::LogCapture logs;
        auto m = make_manager(dir.path());
        EXPECT_TRUE(logs.contains("[HISTORY] Removed 1 unfinished export copy(ies)", "INFO")) << logs.dump();
    }
    EXPECT_EQ(out.names(), (std::vector<std::string>{"copy.db", "day.db", "old.db", stranger.filename().string()}));
    EXPECT_TRUE(record.listed().empty());
    EXPECT_EQ(rows_in(out / "copy.db"), 5);
}

// The job for another thread takes the files in use when it is made and nothing of the store
// after: it runs as well once the store is gone.
TEST(HistoryExport, AnExportJobRunsAfterItsStoreIsGone) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    m->save_snapshot(test::frame(test::at(NOW), nullptr, Metrics{}));
    m->wait_for_writes();
    const fs::path live = m->current_file();
    const auto source = out / "day.db";
    make_db(source, 6);
    // Both jobs are made while the store lives and run after it is destroyed. The second must
    // still know which file was live, so it carries that knowledge itself.
    auto copy = m->export_session_job(source, out / "copy");
    auto onto_live = m->export_session_job(source, live);
    m.reset();
    const auto r = copy();
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.filename, "copy.db");
    EXPECT_EQ(rows_in(out / "copy.db"), 6);
    const auto refused = onto_live();
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "Choose a different file to export to");
    EXPECT_EQ(rows_in(live), 1);
}

TEST(HistoryExportConcurrency, ExportWhileTheWriterRecords) {
    test::TempDir dir, out;
    auto m = make_manager(dir.path());
    for (int i = 0; i < 20; ++i) m->save_snapshot(test::frame(test::at(NOW) + 1.0 * i, nullptr, Metrics{}));
    m->wait_for_writes();
    const auto live = m->current_file();
    // More rows are being committed on the writer thread while the copy is taken.
    for (int i = 20; i < 60; ++i) m->save_snapshot(test::frame(test::at(NOW) + 1.0 * i, nullptr, Metrics{}));
    auto r = test::export_file(*m, live, out / "copy.db");
    m->wait_for_writes();
    ASSERT_TRUE(r.success) << r.error;
    const auto copied = rows_in(out / "copy.db");
    // The 20 rows committed before the export must be in the copy. How many of the next 40 are
    // there depends on timing, so only the range is fixed.
    EXPECT_GE(copied, 20);
    EXPECT_LE(copied, 60);
    EXPECT_EQ(m->get_count(), 60);
}

}  // namespace
}  // namespace pelko
