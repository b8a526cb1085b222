/*
 * Runs the updater against a local HTTP server and checks the PowerShell watcher script it
 * generates as text. The fixture's options replace the signature check with a scripted verdict and
 * the process start with a recorder, so no installer or watcher is really run. An updater test
 * starts a download, pumps the Qt event loop until a signal arrives, and then tries
 * install_and_restart. The WatcherScript tests need no updater: they build the script from fixed
 * inputs and look for exact fragments and their order, so rewording one of those fragments breaks
 * them.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "managers/auto_updater.h"
#include "managers/updater_platform.h"
#include "managers/watcher_script.h"
#include "support/fake_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "updater_fixtures.h"

namespace fs = std::filesystem;

namespace pelko {

// Reads the updater's underscore members for the tests. The worker pointer is borrowed, and null
// means the updater holds no worker.
struct AutoUpdaterProbe {
    static std::string script(const AutoUpdater& u) { return u._build_watcher_script(); }
    static DownloadWorker* worker(const AutoUpdater& u) { return u._worker.get(); }
};

namespace {

using test::FakeFailure;
using test::FakeHttpServer;
using test::pump_until;
using test::StreamedBody;

// What the fake process start received. A later call overwrites exe and args while calls keeps
// counting, so 0 proves that nothing was launched.
struct Started {
    fs::path exe;
    std::vector<std::string> args;
    int calls = 0;
};

// Each test makes its updater as a local, which is destroyed before these members. That order
// matters because the start callback writes into the fixture through this.
class AutoUpdaterTest : public ::testing::Test {
protected:
    AutoUpdater::Options options(std::string verdict = SIGNATURE_VALID) {
        AutoUpdater::Options o;
        // Only a path is set and no folder is made, so a test can first put a link or another
        // user's folder in its place.
        o.staging_dir = root.path() / "cache" / UPDATE_STAGING_NAME;
        o.logs_dir = root.path() / "logs";
        o.worker.verifier = std::make_shared<test::ScriptedVerifier>(std::move(verdict));
        o.worker.ca_file = fs::path();
        o.worker.stall_s = 5.0;
        // Never executed, because the start below is faked. It has to be non-empty for the install
        // step to get as far as the start on a system without PowerShell.
        o.powershell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
        // Returning true reports a successful start, and the error text is left untouched.
        o.start_detached = [this](const fs::path& exe, const std::vector<std::string>& args, std::string&) {
            started.exe = exe;
            started.args = args;
            ++started.calls;
            return true;
        };
        return o;
    }
    test::TempDir root;
    FakeHttpServer server;
    Started started;
};

// The name in the URL must leave no trace: the file on disk gets a fixed prefix and eight hex
// digits, and it lies directly in the updater's own folder.
TEST_F(AutoUpdaterTest, DownloadsIntoAPrivateFolderUnderAFixedName) {
    server.stream("/Evil-Name..exe", StreamedBody{3000});
    AutoUpdater u(server.base_url() + "/Evil-Name..exe", nullptr, options());
    QSignalSpy ready(&u, &AutoUpdater::update_ready);
    QSignalSpy complete(&u, &AutoUpdater::download_complete);
    QSignalSpy progress(&u, &AutoUpdater::download_progress);
    u.start_download();
    ASSERT_TRUE(pump_until([&] { return ready.count() == 1; }));
    EXPECT_EQ(complete.count(), 1);
    EXPECT_GE(progress.count(), 1);
    ASSERT_TRUE(u.installer_path().has_value());
    const std::string name = u.installer_path()->filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("Tallmere-Pelko-Setup-[0-9a-f]{8}\\.exe"))) << name;
    EXPECT_EQ(u.installer_path()->parent_path(), u.temp_dir());
    // Masking with perms::all drops special bits such as set-group-id, so the comparison is
    // exactly 0700.
    EXPECT_EQ(fs::status(u.temp_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(*u.installer_path()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(AutoUpdaterTest, AStagingFolderThatIsALinkIsRefused) {
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(elsewhere);
    auto o = options();
    // The parent has to exist first, since creating the link makes only the last path component.
    fs::create_directories(o.staging_dir.parent_path());
    fs::create_directory_symlink(elsewhere, o.staging_dir);
    server.stream("/s.exe", StreamedBody{10});
    AutoUpdater u(server.base_url() + "/s.exe", nullptr, o);
    QSignalSpy errors(&u, &AutoUpdater::download_error);
    test::LogCapture logs;
    u.start_download();
    // There is no pumping here: the refusal is emitted inside start_download itself, before a
    // worker exists.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith("Cannot create temporary directory:\n"));
    EXPECT_TRUE(logs.contains("[UPDATER] Cannot create temp directory: ", "ERROR"));
    EXPECT_EQ(AutoUpdaterProbe::worker(u), nullptr);
    // An empty link target shows that nothing was written through the link before the refusal.
    EXPECT_TRUE(test::TempDir::names_in(elsewhere).empty());
}

TEST_F(AutoUpdaterTest, SomeoneElsesStagingFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
    auto o = options();
    fs::create_directories(o.staging_dir);
    // The caller is root, user id 0, so a folder with this owner differs from an acceptable one in
    // ownership.
    ASSERT_EQ(::chown(o.staging_dir.c_str(), 65534, 65534), 0);
    server.stream("/s.exe", StreamedBody{10});
    AutoUpdater u(server.base_url() + "/s.exe", nullptr, o);
    QSignalSpy errors(&u, &AutoUpdater::download_error);
    u.start_download();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().contains("is not this user's folder"));
    EXPECT_TRUE(test::TempDir::names_in(o.staging_dir).empty());
}

TEST_F(AutoUpdaterTest, RejectedInstallerIsRelayedAndNothingCanBeInstalled) {
    server.stream("/s.exe", StreamedBody{10});
    AutoUpdater u(server.base_url() + "/s.exe", nullptr, options(SIGNATURE_UNAVAILABLE));
    QSignalSpy errors(&u, &AutoUpdater::download_error);
    u.start_download();
    // The verdict comes only after the download, so unlike the folder refusals this error has to
    // be waited for.
    ASSERT_TRUE(pump_until([&] { return errors.count() == 1; }));
    test::LogCapture logs;
    EXPECT_FALSE(u.install_and_restart());
    EXPECT_TRUE(logs.contains("[UPDATER] No downloaded installer to run", "ERROR"));
    EXPECT_EQ(started.calls, 0);
}

TEST_F(AutoUpdaterTest, SecondDownloadCancelsTheFirstWhichEmitsNothingMore) {
    server.stream("/stall.exe", StreamedBody{4 * 65536, 65536, false, 65536, 30.0});
    server.stream("/ok.exe", StreamedBody{100});
    auto o = options();
    // Keeps cancel_download from blocking for long on a worker that is stuck in the stalled
    // transfer.
    o.cancel_wait_ms = 50;
    AutoUpdater u(server.base_url() + "/stall.exe", nullptr, o);
    QSignalSpy errors(&u, &AutoUpdater::download_error);
    QSignalSpy progress(&u, &AutoUpdater::download_progress);
    u.start_download();
    // The first progress signal proves that the worker is in mid-transfer and that the installer
    // path is set, so the dereference below is valid.
    ASSERT_TRUE(pump_until([&] { return progress.count() == 1; }));
    const fs::path first = *u.installer_path();
    EXPECT_TRUE(fs::exists(first));
    test::LogCapture logs;
    u.cancel_download();  // stalled: parked after the short wait
    EXPECT_TRUE(logs.contains("[UPDATER] Download thread parked until it exits"));
    EXPECT_EQ(AutoUpdaterProbe::worker(u), nullptr);
    u.cancel_download();  // nothing runs: nothing to do
    // Lets the stalled transfer end, so the parked thread can finish within the wait that follows.
    server.release();
    ASSERT_TRUE(wait_parked_threads(10000));
    // Delivers whatever the finished thread still had queued. Without this step the unchanged
    // counts below would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_FALSE(fs::exists(first));

    // The next download writes a file of its own.
    QSignalSpy ready(&u, &AutoUpdater::update_ready);
    // The same updater asks for the same stalling URL again, and this time it completes because
    // the server has been released.
    u.start_download();
    ASSERT_TRUE(pump_until([&] { return ready.count() == 1; }));
    EXPECT_NE(*u.installer_path(), first);
}

TEST_F(AutoUpdaterTest, InstallWritesTheWatcherAndStartsItDetached) {
    server.stream("/s.exe", StreamedBody{10});
    AutoUpdater u(server.base_url() + "/s.exe", nullptr, options());
    QSignalSpy ready(&u, &AutoUpdater::update_ready);
    u.start_download();
    ASSERT_TRUE(pump_until([&] { return ready.count() == 1; }));
    test::LogCapture logs;
    ASSERT_TRUE(u.install_and_restart());
    EXPECT_TRUE(logs.contains("[UPDATER] Restart watcher launched; app will close shortly", "INFO"));
    const fs::path script = u.temp_dir() / WATCHER_SCRIPT_NAME;
    // The script path comes last because PowerShell takes everything after -File as the script and
    // its arguments.
    EXPECT_EQ(started.args, (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle",
                                                      "Hidden", "-File", script.string()}));
    const std::string bytes = test::TempDir::read(script);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find(ps_literal(u.installer_path()->string())), std::string::npos);
    // Building the script again after the launch must give the same bytes, so its text may not
    // depend on the moment it is built.
    EXPECT_EQ(bytes, watcher_script_file_bytes(AutoUpdaterProbe::script(u)));

    // The file gone: nothing to run.
    fs::remove(*u.installer_path());
    EXPECT_FALSE(u.install_and_restart());
    EXPECT_EQ(started.calls, 1);
}

TEST_F(AutoUpdaterTest, WithoutPowerShellInstallFailsAndStartsNothing) {
    server.stream("/s.exe", StreamedBody{10});
    auto o = options();
    o.powershell.clear();
    AutoUpdater u(server.base_url() + "/s.exe", nullptr, o);
    // The test platform's own (absent) PowerShell, as the real updater sees it here.
    EXPECT_EQ(powershell_exe().empty(), !platform_runs_watcher());
    QSignalSpy ready(&u, &AutoUpdater::update_ready);
    u.start_download();
    ASSERT_TRUE(pump_until([&] { return ready.count() == 1; }));
    test::LogCapture logs;
    // The failed launch is checked only where the platform does not run the watcher. Elsewhere the
    // test ends with the finished download.
    if (!platform_runs_watcher()) {
        EXPECT_FALSE(u.install_and_restart());
        EXPECT_TRUE(logs.contains("[UPDATER] Failed to launch restart watcher", "ERROR"));
        EXPECT_EQ(started.calls, 0);
    }
}

TEST_F(AutoUpdaterTest, AllUsersIsFalseHereAndTheRuleComparesWholeComponents) {
    // Fails only if an all-users install is reported on a platform that does not run the watcher.
    EXPECT_FALSE(AutoUpdater::is_all_users_install() && !platform_runs_watcher());
    struct Case {
        const char* inner;
        const char* folder;
        bool within;
    };
    // Case and a trailing slash do not count, and a folder lies within itself. "Program Files
    // Extra" begins with the same characters as "Program Files" but is a different component, so a
    // plain prefix test would get it wrong.
    const Case cases[] = {
        {"C:/Program Files/Tallmere/Pelko/pelko.exe", "C:/Program Files", true},
        {"c:/program files/tallmere/pelko.exe", "C:/PROGRAM FILES/", true},
        {"C:/Program Files", "C:/Program Files", true},
        {"C:/Program Files Extra/pelko.exe", "C:/Program Files", false},
        {"C:/Users/me/AppData/Local/Programs/pelko.exe", "C:/Program Files", false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_within_windows_rules(c.inner, c.folder), c.within) << c.inner;
}

TEST(WatcherScript, PsLiteralDoublesEveryQuoteMarkAndNothingElse) {
    struct Case {
        const char* in;
        const char* out;
    };
    // PowerShell also accepts the curly single marks as string delimiters, so they are doubled
    // like the apostrophe. Dollar signs, backticks and double marks are plain text inside single
    // quotes. The literals are split before "b" because a C++ hex escape would otherwise swallow
    // that letter as another digit.
    const Case cases[] = {
        {"C:\\Users\\O'Brien", "C:\\Users\\O''Brien"},
        {"a\xE2\x80\x99" "b", "a\xE2\x80\x99\xE2\x80\x99" "b"},  // right single quotation mark
        {"\xE2\x80\x98\xE2\x80\x9A\xE2\x80\x9B", "\xE2\x80\x98\xE2\x80\x98\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B"},
        {"$env:x `n \"q\" \xE2\x80\x9C", "$env:x `n \"q\" \xE2\x80\x9C"},  // left double mark unchanged
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ps_literal(c.in), c.out) << c.in;
}

// The apostrophe in the user folder exercises quote doubling, and the brackets in the program
// folder exercise wildcard escaping.
WatcherInputs sample_inputs() {
    WatcherInputs in;
    in.log_file = "C:\\Users\\O'Brien\\logs\\update_watcher.log";
    in.pid = 4242;
    in.all_users = false;
    in.installer = "C:\\Users\\O'Brien\\cache\\Tallmere-Pelko-Update\\Tallmere-Pelko-Setup-0a1b2c3d.exe";
    in.thumbprints = {std::string(64, 'A'), std::string(64, 'B')};
    in.exe = "C:\\Apps\\Pelko [beta]\\pelko.exe";
    in.workdir = "C:\\Apps\\Pelko [beta]";
    return in;
}

TEST(WatcherScript, EveryPlaceholderIsFilledAsALiteral) {
    const std::string s = build_watcher_script(sample_inputs());
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    EXPECT_EQ(s.rfind("# Generated by Tallmere Pelko - single-use update watcher. Safe to delete.\n", 0), 0u);
    EXPECT_EQ(s.find('@' + std::string("LOG@")), std::string::npos);
    for (const char* p : {"@PID@", "@ALLUSERS@", "@INSTALLER@", "@THUMBPRINTS@", "@LAUNCH@", "@EXE@", "@WORKDIR@"})
        EXPECT_EQ(s.find(p), std::string::npos) << p;
    EXPECT_NE(s.find("$logPath = 'C:\\Users\\O''Brien\\logs\\update_watcher.log'"), std::string::npos);
    EXPECT_NE(s.find("'Started (waiting on pid 4242, allusers=0)'"), std::string::npos);
    EXPECT_NE(s.find("Wait-Process -Id 4242 -Timeout 60 -ErrorAction Stop"), std::string::npos);
    EXPECT_NE(s.find(").Length -gt 262144)"), std::string::npos);
    // Unescaped, "[beta]" in the working directory would be read as a wildcard set matching one
    // character, not as the folder's name.
    EXPECT_NE(s.find("Start-Process -FilePath 'C:\\Apps\\Pelko [beta]\\pelko.exe' -WorkingDirectory "
                     "([WildcardPattern]::Escape('C:\\Apps\\Pelko [beta]'))"),
              std::string::npos);
    EXPECT_NE(s.find("$p = Start-Process -FilePath 'C:\\Users\\O''Brien\\cache\\Tallmere-Pelko-Update\\"
                     "Tallmere-Pelko-Setup-0a1b2c3d.exe' -ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES',"
                     "'/CLOSEAPPLICATIONS','/NORESTARTAPPLICATIONS','/NORESTART' -PassThru"),
              std::string::npos);
    EXPECT_NE(s.find("Relaunch gave up after 20 attempts"), std::string::npos);
    EXPECT_NE(s.find("$p.WaitForExit()"), std::string::npos);
    EXPECT_EQ(s.find("-Wait "), std::string::npos);  // never Start-Process's own tree wait
}

TEST(WatcherScript, AllUsersAsksForElevationOnlyInTheInstallerLine) {
    WatcherInputs in = sample_inputs();
    in.all_users = true;
    const std::string s = build_watcher_script(in);
    EXPECT_NE(s.find("allusers=1"), std::string::npos);
    // One fragment spans the installer's name and the verb, which ties the elevation to that
    // command and not to the relaunch.
    EXPECT_NE(s.find("Tallmere-Pelko-Setup-0a1b2c3d.exe' -Verb RunAs -ArgumentList"), std::string::npos);
    EXPECT_EQ(installer_launch_statement("x.exe", false).find("RunAs"), std::string::npos);
}

TEST(WatcherScript, ReCheckComparesThePinnedThumbprintsWhileTheFileIsHeld) {
    const std::string s = build_watcher_script(sample_inputs());
    EXPECT_NE(s.find("$pinned = @('" + std::string(64, 'A') + "', '" + std::string(64, 'B') + "')"), std::string::npos);
    // A valid signature alone is not enough: the signer's thumbprint must also be in the pinned
    // list.
    EXPECT_NE(s.find("($sig.Status -eq 'Valid') -and ($pinned -contains $thumb)"), std::string::npos);
    EXPECT_EQ(s.find("-like"), std::string::npos);  // no subject pattern
    // The file is opened shared for reading only before the check, and let go once the installer
    // has started.
    const auto hold = s.find("[System.IO.FileShare]::Read)");
    const auto check = s.find("Get-AuthenticodeSignature -LiteralPath");
    const auto launch = s.find("$p = Start-Process");
    // The search begins at the launch, so a Dispose earlier in the script cannot be mistaken for
    // this one.
    const auto release = s.find("$hold.Dispose()", launch);
    const auto wait = s.find("$p.WaitForExit()");
    ASSERT_NE(hold, std::string::npos);
    EXPECT_LT(hold, check);
    EXPECT_LT(check, launch);
    EXPECT_LT(launch, release);
    EXPECT_LT(release, wait);
}

TEST(WatcherScript, AValueIsNeverSearchedForFurtherPlaceholders) {
    WatcherInputs in = sample_inputs();
    // Filling the placeholders one after another over the whole text would replace these markers
    // inside the path too.
    in.log_file = "C:\\@LAUNCH@\\@EXE@\\w.log";
    const std::string s = build_watcher_script(in);
    EXPECT_NE(s.find("$logPath = 'C:\\@LAUNCH@\\@EXE@\\w.log'"), std::string::npos);
}

TEST(WatcherScript, FileIsUtf8WithAByteOrderMarkAndCrLf) {
    // The input mixes both line endings: a bare LF gains a CR, while an existing CR LF must not
    // become CR CR LF.
    const std::string bytes = watcher_script_file_bytes("a\nb\r\nc\n");
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" "a\r\nb\r\nc\r\n");
    const std::string full = watcher_script_file_bytes(build_watcher_script(sample_inputs()));
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i] == '\n') {
            // Index i - 1 cannot underflow, because the text begins with the three bytes of the
            // byte order mark.
            ASSERT_EQ(full[i - 1], '\r') << i;
        }
    }
}

}  // namespace
}  // namespace pelko
