// A file finished through a staging file: the target's name shows the old content or the new,
// complete and checked one, and what a crash leaves behind is removed by the next sweep, never
// anything else.
#include "utils/staged_file.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/killed_child.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace pelko {
namespace {

// The temporary stream closes at the end of the statement, so the content is flushed before the
// next line reads or renames the file.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(StagedFile, ANamedStagingFileBecomesTheTargetOnlyWhenChecked) {
    test::TempDir dir;
    const StagingRecord record(dir / "record.json");
    const fs::path target = dir / "day.db";
    write_text(dir / "day.db-wal", "stale log of the old file");
    // Both are filled inside the callback and judged after the call, when the staging file itself
    // is gone.
    fs::path seen;
    std::vector<std::string> during;
    write_through_staging(
        target,
        [&](const fs::path& staging) {
            seen = staging;
            during = dir.names();
            // The entry is there before the filler writes its first byte, so a crash at any later
            // moment leaves a listed file.
            EXPECT_EQ(record.listed(), std::vector<fs::path>{fs::absolute(staging)});
            write_text(staging, "new content");
            // The += works on a copy of the path; the staging path handed to the filler is const.
            write_text(fs::path(staging) += "-journal", "");  // a sibling the filler left
        },
        [&](const fs::path& staging) { EXPECT_EQ(test::TempDir::read(staging), "new content"); },
        {.sibling_suffixes = {"-journal", "-wal"}, .mode = 0644, .record = &record});

    // The staging file sits beside the target, so taking the target's name needs no move between
    // file systems.
    EXPECT_EQ(seen.parent_path(), dir.path());
    EXPECT_TRUE(is_staging_name(seen.filename().string())) << seen;
    // The name starts with the target's own name and a dot, which tells a maintainer what a
    // leftover belonged to.
    EXPECT_EQ(seen.filename().string().rfind("day.db.", 0), 0u) << seen;
    // While it was filled: the record, the old log and the staging file; no target yet.
    EXPECT_EQ(during, (std::vector<std::string>{"day.db-wal", seen.filename().string(), "record.json"}));
    // Afterwards: the target alone, with the requested permissions (the umask aside).
    EXPECT_EQ(dir.names(), std::vector<std::string>{"day.db"});
    // The listing above also shows that the stale day.db-wal is gone. Left in place, the old
    // file's log would stand beside the new content.
    EXPECT_EQ(test::TempDir::read(target), "new content");
    // The umask can only be read by setting it, so it is set to 0 and put straight back. With a
    // mask of 022 the expected mode stays 0644, with 077 it is 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions() & fs::perms::all), 0644u & ~mask);
}

TEST(StagedFile, AFailureLeavesTheTargetAsItWasAndNoStagingFile) {
    test::TempDir dir;
    const StagingRecord record(dir / "record.json");
    // The filler leaves a sibling as well, so a failed write has two files to clear away, not one.
    const auto fill = [](const fs::path& staging) {
        write_text(staging, "new");
        write_text(fs::path(staging) += "-journal", "half a transaction");
    };
    const auto accept = [](const fs::path&) {};
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> fill, verify;
        bool folder_as_sibling;
        const char* message;
    };
    const Case cases[] = {
        {"the filler fails midway", [&](const fs::path& s) { fill(s); throw std::runtime_error("disk full"); }, accept,
         false, "disk full"},
        {"the check refuses it", fill, [](const fs::path&) { throw std::runtime_error("malformed"); }, false,
         "malformed"},
        {"a folder holds a sibling's name", fill, accept, true, "a folder holds the name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir / "keep.db", "old");
        // The folder is not empty, so a plain remove could not clear it; the write has to fail and
        // leave the folder standing.
        if (c.folder_as_sibling) fs::create_directories(dir / "keep.db-journal" / "inside");
        try {
            write_through_staging(dir / "keep.db", c.fill, c.verify,
                                  {.sibling_suffixes = {"-journal"}, .record = &record});
            // Reached only when the call returned without throwing. It records the failure without
            // ending the test, so the remaining cases still run.
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::TempDir::read(dir / "keep.db"), "old");
        // An emptied record also loses its file: record.json is missing from the names expected
        // below.
        EXPECT_TRUE(record.listed().empty());
        std::vector<std::string> expected = {"keep.db"};
        if (c.folder_as_sibling) expected.push_back("keep.db-journal");
        EXPECT_EQ(dir.names(), expected);
        // Clears the way for the next case; where no folder was made there is nothing to remove
        // and no error.
        fs::remove_all(dir / "keep.db-journal");
    }
    // A target folder that does not exist: nothing is created anywhere.
    EXPECT_THROW(write_through_staging(dir / "missing" / "x.db", fill, accept, {.record = &record}), AtomicWriteError);
    // keep.db is left from the loop above. The refused write adds neither a file nor a record.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.db"});
}

TEST(StagedFile, ACrashLeavesAListedStagingFileThatTheNextSweepRemoves) {
    test::TempDir dir;
    const StagingRecord record(dir / "record.json");
    write_text(dir / "keep.db", "old");
    // Killed halfway through the content, and killed after a complete content was written but
    // before it took the name.
    ASSERT_TRUE(test::killed_inside([&] {
        // SIGKILL cannot be caught, so no destructor or handler tidies up in the killed process.
        // What is checked afterwards is what it left on disk.
        write_through_staging(
            dir / "keep.db",
            [](const fs::path& s) {
                write_text(s, "ha");
                write_text(fs::path(s) += "-journal", "hot");
                ::raise(SIGKILL);
            },
            [](const fs::path&) {}, {.sibling_suffixes = {"-journal"}, .record = &record});
    }));
    ASSERT_TRUE(test::killed_inside([&] {
        // Here the filler is done and the kill comes in the check, so even complete content must
        // not have taken the name new.db.
        write_through_staging(
            dir / "new.db", [](const fs::path& s) { write_text(s, "complete"); }, [](const fs::path&) { ::raise(SIGKILL); },
            {.sibling_suffixes = {"-journal"}, .record = &record});
    }));
    EXPECT_EQ(test::TempDir::read(dir / "keep.db"), "old");
    EXPECT_FALSE(fs::exists(dir / "new.db"));
    // Read before the sweep, since the sweep empties the record. The first entry is the keep.db
    // write, the one that also left a journal.
    const std::vector<fs::path> left = record.listed();
    ASSERT_EQ(left.size(), 2u);
    for (const fs::path& p : left) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(fs::path(left[0]) += "-journal"));

    // Beside them: a file named like a staging file that nobody listed, which is not ours.
    const fs::path stranger = dir / "other.db.0123456789abcdef.partial";
    write_text(stranger, "someone else's");

    test::LogCapture logs;
    // The result counts staging files, not siblings: three files go, two staging files and one
    // journal, and the sweep answers 2.
    EXPECT_EQ(record.sweep(), 2);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.db", stranger.filename().string()}));
    EXPECT_TRUE(logs.contains("[STAGING] Removed the unfinished file " + left[0].string(), "INFO")) << logs.dump();
    // Nothing is listed any more, so a repeated sweep has no work.
    EXPECT_EQ(record.sweep(), 0);
}

TEST(StagedFile, TheSweepTakesOnlyWhatARecordedWriteLeftBehind) {
    test::TempDir dir;
    const fs::path record_file = dir / "record.json";
    const StagingRecord record(record_file);
    const fs::path dead_pid_file = dir / "a.db.00000000000000aa.partial";
    const fs::path live_pid_file = dir / "b.db.00000000000000bb.partial";
    const fs::path not_staging = dir / "important.db";
    const fs::path now_a_link = dir / "c.db.00000000000000cc.partial";
    const fs::path elsewhere = dir / "d.db";
    // The link is missing from this list because writing through it would change d.db, the file it
    // points to.
    for (const fs::path& p : {dead_pid_file, live_pid_file, not_staging, elsewhere}) write_text(p, "x");
    fs::create_symlink(elsewhere, now_a_link);

    // A process that has ended, for entries left by a crash.
    const pid_t gone = ::fork();
    // _exit skips the exit handlers and buffered output inherited from the test process, which a
    // plain exit would run a second time.
    if (gone == 0) ::_exit(0);
    // The wait that follows is needed too: an ended child keeps its pid until it is reaped and
    // could still pass for a running process.
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // Builds one entry in the shape the record file holds, so the test can list writes that never
    // took place.
    auto entry = [](const fs::path& p, int pid, std::vector<std::string> siblings = {}) {
        return ordered_json{{"path", p.string()}, {"pid", pid}, {"siblings", siblings}};
    };
    const fs::path leaving = dir / "e.db.00000000000000ee.partial";
    // Written straight to the file, past StagingRecord. Of the six entries only the first meets
    // every condition: a staging name, an ended process, a regular file and plain suffixes. The
    // suffix of e.db would climb out of the folder, to an important.db one level above.
    atomic_write_json(record_file, {{"staging",
                                     {entry(dead_pid_file, gone, {"-journal"}), entry(live_pid_file, 1),
                                      entry(leaving, gone, {"/../../important.db"}), entry(not_staging, gone),
                                      entry(now_a_link, gone), ordered_json("junk")}}});
    write_text(fs::path(dead_pid_file) += "-journal", "x");
    test::LogCapture logs;
    EXPECT_EQ(record.sweep(), 1);
    // The ended process's file and its sibling go; a file of a process still running (pid 1),
    // a name that is no staging name, a suffix that leaves the folder and a name that now holds
    // a link are left alone.
    EXPECT_FALSE(fs::exists(dead_pid_file));
    EXPECT_FALSE(fs::exists(fs::path(dead_pid_file) += "-journal"));
    EXPECT_TRUE(fs::exists(live_pid_file));
    EXPECT_TRUE(fs::exists(not_staging));
    // is_symlink looks at the link itself; the next line makes sure the file behind it was not
    // removed through it.
    EXPECT_TRUE(fs::is_symlink(now_a_link));
    EXPECT_TRUE(fs::exists(elsewhere));
    // The entry of the running process has to stay listed, or no later sweep could find that file
    // once its process has ended.
    EXPECT_EQ(record.listed(), std::vector<fs::path>{live_pid_file});
    EXPECT_TRUE(logs.contains("[STAGING] Ignoring a malformed entry of ", "WARNING")) << logs.dump();

    // A damaged record removes nothing.
    write_text(record_file, "{\"staging\": [");
    // The JSON breaks off inside the array, so no entry can be relied on. A sweep that cannot read
    // its record answers 0 and throws nothing.
    EXPECT_EQ(record.sweep(), 0);
    EXPECT_TRUE(fs::exists(live_pid_file));
    EXPECT_TRUE(logs.contains("is unusable", "WARNING")) << logs.dump();
}

TEST(StagedFile, ASweepDuringAWriteOfThisProcessLeavesItsFile) {
    test::TempDir dir;
    const StagingRecord record(dir / "record.json");
    write_through_staging(
        dir / "out.db",
        [&](const fs::path& staging) {
            write_text(staging, "first half");
            // The entry carries the pid of this very process, which is running, so the sweep must
            // pass over it.
            EXPECT_EQ(record.sweep(), 0);
            EXPECT_TRUE(fs::exists(staging));
            // Had the sweep removed the file, appending would have created a new one with the
            // second half alone, which the final comparison would show.
            std::ofstream(staging, std::ios::app) << ", second half";
        },
        [](const fs::path&) {}, {.record = &record});
    EXPECT_EQ(test::TempDir::read(dir / "out.db"), "first half, second half");
    // The record file goes with its last entry.
    EXPECT_FALSE(fs::exists(dir / "record.json"));
}

TEST(StagedFile, NamesAndNewFiles) {
    test::TempDir dir;
    const fs::path a = staging_name_for(dir / "x.db");
    const fs::path b = staging_name_for(dir / "x.db");
    // Two writes to the same target get different names, so they cannot fill one another's file.
    EXPECT_NE(a, b);
    for (const fs::path& p : {a, b}) EXPECT_TRUE(is_staging_name(p.filename().string())) << p;
    // In order: no digits, no target name, capital digits, fifteen digits instead of sixteen, no
    // dot before the digits, and a sibling's suffix after the ending.
    for (const char* name : {"x.db", "x.db.partial", ".0123456789abcdef.partial", "x.0123456789ABCDEF.partial",
                             "x.0123456789abcde.partial", "x0123456789abcdef.partial", "x.0123456789abcdef.partial-journal"})
        EXPECT_FALSE(is_staging_name(name)) << name;
    EXPECT_TRUE(is_staging_name("x.0123456789abcdef.partial"));

    // A new file never reuses a name, nor follows a link planted under it.
    write_text(dir / "taken", "kept");
    // The link points to a file that does not exist. A create that followed it would make
    // "pointed", which the last check rules out.
    fs::create_symlink(dir / "pointed", dir / "link");
    for (const char* name : {"taken", "link"}) {
        try {
            // The close matters only if the create wrongly succeeds; then the file is not left
            // open.
            detail::close_file_quietly(detail::create_new_file(dir / name, 0600));
            ADD_FAILURE() << name;
        } catch (const AtomicWriteError& e) {
            EXPECT_EQ(e.code(), std::errc::file_exists) << name;
        }
    }
    EXPECT_EQ(test::TempDir::read(dir / "taken"), "kept");
    EXPECT_FALSE(fs::exists(dir / "pointed"));
}

}  // namespace
}  // namespace pelko
