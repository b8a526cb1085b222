/*
 * Checks the updater's self-check report and the removal of its staging folder. Made-up facts go
 * through self_check_report_from, and the resulting text is split into lines that the tests pick
 * out by index, so a line added to the report shifts the later checks. Where the application
 * binary is available, the real program is also run as a subprocess, and its file, printed text
 * and exit code are compared. The cleanup tests work on real folders with symbolic links in them.
 */
#include <functional>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "managers/auto_updater.h"
#include "managers/updater_platform.h"
#include "managers/updater_self_check.h"
#include "managers/watcher_script.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

// Returns only lines that end in a line break. A remainder without one is dropped, so "a\nb" gives
// just "a".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    return out;
}

// A set of facts that passes, built without touching the disk, so Windows paths can be tested on
// any platform. The apostrophe in the folder name is there to exercise the quoting in the script.
detail::SelfCheckFacts windows_facts() {
    detail::SelfCheckFacts f;
    f.exe = "C:\\Apps\\O'Brien\\pelko.exe";
    f.exe_exists = true;
    f.docking_library = "qtadvanceddocking.dll";
    f.docking = "qtadvanceddocking.dll OK (C:\\Apps\\O'Brien\\qtadvanceddocking.dll)";
    WatcherInputs in;
    in.exe = f.exe;
    in.workdir = "C:\\Apps\\O'Brien";
    in.installer = "C:\\cache\\Tallmere-Pelko-Setup-00000000.exe";
    // The script takes the image path as it stands now. A test that changes exe afterwards leaves
    // the script naming the old image.
    f.watcher_script = build_watcher_script(in);
    f.runs_watcher = true;
    return f;
}

TEST(UpdaterSelfCheck, ReportLayoutAndVerdicts) {
    detail::SelfCheckFacts ok = windows_facts();
    const std::string report = detail::self_check_report_from(ok);
    const auto lines = lines_of(report);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(report.back(), '\n');
    EXPECT_EQ(lines[0], "Tallmere Pelko updater self-check");
    // Values start at column 32. The longest label, "process image (app_executable):", has 31
    // characters, which leaves index 31 as the blank before the value. The title and the two
    // indented lines don't follow this layout.
    for (std::size_t i : {1u, 4u, 5u, 6u, 7u, 8u}) EXPECT_EQ(lines[i][31], ' ') << lines[i];
    EXPECT_EQ(lines[1], "process image (app_executable): C:\\Apps\\O'Brien\\pelko.exe");
    EXPECT_EQ(lines[2], "  exists: True");
    EXPECT_EQ(lines[3], "  name is the app binary: True");
    // Only the label is compared, because the path behind it depends on the machine that runs the
    // test.
    EXPECT_EQ(lines[4].substr(0, 32), "host executable (NEVER used):   ");
    EXPECT_EQ(lines[5], "all-users install:              False");
    // The quote in the image's path shows doubled in the relaunch line.
    EXPECT_EQ(lines[7], "relaunch line:                  Start-Process -FilePath 'C:\\Apps\\O''Brien\\pelko.exe' "
                        "-WorkingDirectory ([WildcardPattern]::Escape('C:\\Apps\\O''Brien')) -ErrorAction Stop");
    EXPECT_EQ(lines[8], "verdict:                        OK");

    struct Case {
        std::function<void(detail::SelfCheckFacts&)> change;
        const char* verdict;
    };
    // Each change spoils one fact of the passing set, except the loader case, which spoils two to
    // settle which verdict is reported. Only a docking fault on its own gives the docking verdict.
    const Case cases[] = {
        {[](auto& f) { f.docking = "MISSING (not found)"; }, "FAIL - the docking framework does not load from this binary"},
        {[](auto& f) { f.exe = "C:\\Windows\\System32\\RunDLL32.EXE"; }, "FAIL - the watcher would not relaunch this app"},
        {[](auto& f) {
             f.exe = "/lib64/ld-linux-x86-64.so.2";
             f.docking = "MISSING (x)";  // a relaunch failure wins
         },
         "FAIL - the watcher would not relaunch this app"},
        {[](auto& f) { f.exe_exists = false; }, "FAIL - the watcher would not relaunch this app"},
        {[](auto& f) { f.watcher_script = "no relaunch here\n"; }, "FAIL - the watcher would not relaunch this app"},
    };
    for (const Case& c : cases) {
        // Fresh facts for every case, so that changes don't add up.
        detail::SelfCheckFacts f = windows_facts();
        c.change(f);
        EXPECT_EQ(lines_of(detail::self_check_report_from(f))[8], std::string("verdict:                        ") + c.verdict);
    }
    detail::SelfCheckFacts host = windows_facts();
    host.exe = "C:\\Windows\\System32\\rundll32.exe";
    EXPECT_EQ(lines_of(detail::self_check_report_from(host))[3], "  name is the app binary: False");
    detail::SelfCheckFacts missing = windows_facts();
    // Without a script the relaunch line reads MISSING instead of being left out, so the indexes
    // of the other lines hold.
    missing.watcher_script.clear();
    missing.exe = "C:\\x\\pelko.exe";
    EXPECT_EQ(lines_of(detail::self_check_report_from(missing))[7], "relaunch line:                  MISSING");
}

TEST(UpdaterSelfCheck, ReportGoesToTheNamedFileOrTheLogsFolder) {
    const fs::path logs = "/logs";
    struct Case {
        std::vector<std::string> argv;
        fs::path file;
    };
    // The argument after the flag names the file, wherever the flag stands, unless it starts with
    // a dash; a lone "-" counts as that too. A relative path is used as given and not placed under
    // the logs folder.
    const Case cases[] = {
        {{"pelko", "--updater-self-check"}, "/logs/updater_self_check.txt"},
        {{"pelko", "--updater-self-check", "out/report.txt"}, "out/report.txt"},
        {{"pelko", "--updater-self-check", "-"}, "/logs/updater_self_check.txt"},
        {{"pelko", "--updater-self-check", "--debug"}, "/logs/updater_self_check.txt"},
        {{"pelko", "--debug", "--updater-self-check", "r.txt"}, "r.txt"},
        {{"pelko"}, "/logs/updater_self_check.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::self_check_report_path(c.argv, logs), c.file) << c.argv.back();
}

TEST(UpdaterSelfCheck, DockingFrameworkLoadsFromThisBuildOrSaysWhy) {
    const std::string status = detail::docking_framework_status(detail::docking_library_name());
    // The slash after the bracket demands an absolute Unix path, so a bare library name in the
    // status would fail here.
    EXPECT_EQ(status.rfind(detail::docking_library_name() + " OK (/", 0), 0u) << status;
    EXPECT_EQ(detail::docking_framework_status("libno-such-docking.so").rfind("MISSING (", 0), 0u);
}

#ifdef PELKO_APP_BINARY
// The real program, as a release check runs it.
struct SelfCheckRun {
    // Stays -1 when the program didn't start or didn't finish in time, so the test's check for 0
    // fails with whatever output there is.
    int exit_code = -1;
    std::string out;
};
SelfCheckRun run_self_check(const QStringList& args) {
    QProcess p;
    p.start(PELKO_APP_BINARY, args);
    SelfCheckRun r;
    // Waits up to 60 seconds. On the early return the QProcess destructor kills a program that is
    // still running, so none is left behind.
    if (!p.waitForFinished(60000)) return r;
    r.exit_code = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    return r;
}

TEST(UpdaterSelfCheck, RunAsASubprocessWritesTheReportAndAnswersItsVerdict) {
    test::TempDir dir;
    const fs::path report = dir / "report.txt";
    const SelfCheckRun r = run_self_check({"--updater-self-check", QString::fromStdString(report.string())});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string file = test::TempDir::read(report);
    ASSERT_FALSE(file.empty());
    // The line breaks on both sides pin the whole line. A relaunch line of n/a goes with an OK
    // verdict, unlike a script that lacks the line, which fails in the table above.
    EXPECT_NE(file.find("\r\nrelaunch line:                  n/a\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("verdict:                        OK\r\n"), std::string::npos) << file;
    // The report names the resolved path, so links in the configured path must be resolved before
    // comparing.
    EXPECT_NE(file.find("process image (app_executable): " + fs::canonical(PELKO_APP_BINARY).string()), std::string::npos);
    // The file ends its lines with CRLF and the printed text with a bare LF.
    std::string crlf_free;
    for (char c : file)
        if (c != '\r') crlf_free += c;
    EXPECT_EQ(r.out, crlf_free + "\n");  // printed too, with one more line break
}
#endif

TEST(UpdaterCleanup, RemovesTheFolderButNeverALinksTarget) {
    test::TempDir root;
    const fs::path staging = root.path() / UPDATE_STAGING_NAME;
    const fs::path target = root.path() / "precious";
    fs::create_directories(target / "inner");
    root.write("precious/inner/keep.txt", "keep");
    fs::create_directories(staging / "sub");
    root.write(std::string(UPDATE_STAGING_NAME) + "/Tallmere-Pelko-Setup-00000000.exe", "MZ");
    root.write(std::string(UPDATE_STAGING_NAME) + "/sub/restart_watcher.ps1", "x");
    // One link to a folder and, a level deeper, one to a file. Removal has to delete the links
    // themselves, because following either would reach into "precious".
    fs::create_directory_symlink(target, staging / "linked");
    fs::create_symlink(target / "inner" / "keep.txt", staging / "sub" / "file-link");
    test::LogCapture logs;
    cleanup_old_files(staging);
    // symlink_status doesn't follow links, so a link left at the staging path would be noticed
    // even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
    EXPECT_EQ(test::TempDir::read(target / "inner" / "keep.txt"), "keep");
    EXPECT_EQ(logs.count("[UPDATER] Cleaned up temp update folder"), 1);

    logs.clear();
    cleanup_old_files(staging);  // none there: nothing happens, nothing is logged
    EXPECT_TRUE(logs.lines().empty());
}

TEST(UpdaterCleanup, AStagingPathThatIsALinkIsLeftAndWarned) {
    test::TempDir root;
    const fs::path target = root.path() / "precious";
    fs::create_directories(target);
    root.write("precious/keep.txt", "keep");
    const fs::path staging = root.path() / UPDATE_STAGING_NAME;
    // Here the staging path itself is the link, so deleting its contents would empty "precious".
    // The cleanup has to report this as a warning and not throw, since it's called without a
    // guard.
    fs::create_directory_symlink(target, staging);
    test::LogCapture logs;
    cleanup_old_files(staging);
    EXPECT_TRUE(logs.contains("[UPDATER] Cleanup error (non-critical): ", "WARNING"));
    EXPECT_EQ(test::TempDir::read(target / "keep.txt"), "keep");
}

}  // namespace
}  // namespace pelko
