/*
 * Tests the log from start-up to crash. Fixture tests call setup_logging with a temporary folder,
 * log through get_logger, and compare the text of the day's file. The tests without the fixture
 * read captured lines instead, or run a crash in a forked child and read the file it leaves.
 * Logging is state of the whole process, so in the fixture tests each setup is ended by a
 * shutdown, in the test or in TearDown, before the next begins.
 */
#include "utils/app_logging.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/resource_path.h"
#include "support/log_capture.h"
#include "utils/log_policy.h"
#include "support/temp_dir.h"
#include "version.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

using std::chrono::system_clock;

// 2026-03-14 12:00 UTC (the tests run with TZ=UTC).
const system_clock::time_point MARCH_14 = system_clock::from_time_t(1'773'489'600);

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The part of a file line after "YYYY-MM-DD HH:MM:SS ".
std::string after_time(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

// TearDown runs before the members are destroyed, so the file is closed by the time tmp deletes
// its folder, even after a failed ASSERT has left the test early.
class AppLoggingTest : public ::testing::Test {
protected:
    AppLoggingOptions options(std::ostream& out) const {
        AppLoggingOptions o;
        o.logs_dir = tmp / "logs";
        // The fault handlers would be those of the test program itself; the crash tests bind them
        // in a child process instead.
        o.fault_dump = false;
        o.out = &out;
        // A fixed day gives a fixed file name, Pelko_logs_20260314.log, which tests can spell out.
        o.now = MARCH_14;
        return o;
    }
    void TearDown() override { shutdown_logging(); }

    test::TempDir tmp;
};

TEST_F(AppLoggingTest, EachStartOfADayAppendsItsBannerToTheDaysFile) {
    std::ostringstream out;
    const AppLogging first = setup_logging(options(out));
    EXPECT_EQ(first.log_file, tmp / "logs" / "Pelko_logs_20260314.log");
    EXPECT_EQ(out.str(), std::string("Tallmere Pelko ") + VERSION + "\nLogs: " + (tmp / "logs").string() + "\n");
    get_logger("managers.x")->info("[X] first run");
    shutdown_logging();
    std::ostringstream second_out;
    setup_logging(options(second_out));
    shutdown_logging();

    const std::string rule(70, '=');
    const std::vector<std::string> banner = {
        "[INFO    ] __main__: " + rule,
        "[INFO    ] __main__: [STARTUP] Tallmere Pelko v1.6.1 Beta",
        "[INFO    ] __main__: [LOG] Log file: " + first.log_file.string(),
        "[INFO    ] __main__: " + rule,
    };
    std::vector<std::string> expected = banner;
    expected.push_back("[INFO    ] managers.x: [X] first run");
    expected.insert(expected.end(), banner.begin(), banner.end());
    std::vector<std::string> got;
    for (const auto& line : lines_of(test::TempDir::read(first.log_file))) got.push_back(after_time(line));
    EXPECT_EQ(got, expected);
}

TEST_F(AppLoggingTest, OldDailyFilesArePrunedBeforeTheBanner) {
    const fs::path logs = tmp / "logs";
    const fs::path old_log = tmp.write("logs/Pelko_logs_20260101.log", "old\n");
    const fs::path updater = tmp.write("logs/updater_20260101.log", "keep\n");
    const fs::path recent = tmp.write("logs/Pelko_logs_20260310.log", "recent\n");
    // Age comes from the write time here, so it is set 60 days back, well past the 14 days kept.
    // The updater log gets the same age and must stay for its name; the March file was written
    // just now and must stay whatever date its name holds.
    fs::last_write_time(old_log, fs::file_time_type::clock::now() - std::chrono::hours(24 * 60));
    fs::last_write_time(updater, fs::file_time_type::clock::now() - std::chrono::hours(24 * 60));
    std::ostringstream out;
    AppLoggingOptions o = options(out);
    // Write times come from the real clock, so the fixture's fixed day would give wrong ages.
    o.now = system_clock::now();
    const AppLogging result = setup_logging(o);
    shutdown_logging();
    EXPECT_EQ(result.pruned, 1);
    EXPECT_FALSE(fs::exists(old_log));
    EXPECT_TRUE(fs::exists(updater));
    EXPECT_TRUE(fs::exists(recent));
    const auto lines = lines_of(test::TempDir::read(result.log_file));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(after_time(lines[0]), "[INFO    ] __main__: [LOG] Pruned 1 log file(s) older than 14 days");
    EXPECT_EQ(after_time(lines[1]), "[INFO    ] __main__: " + std::string(70, '='));
}

TEST_F(AppLoggingTest, ShippedProgramWritesDebugOnlyWhenAskedTo) {
    // Overrides a process-wide answer, so the last line of the test must put it back with nullopt,
    // or later tests would run as the shipped program too.
    detail::set_compiled_for_testing(true);
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        std::ostringstream out;
        AppLoggingOptions o = options(out);
        o.logs_dir = tmp / (debug ? "debug" : "plain");
        if (debug) o.args = {"pelko", "--debug"};
        const AppLogging result = setup_logging(o);
        get_logger("data.x")->debug("[X] detail");
        shutdown_logging();
        EXPECT_EQ(test::TempDir::read(result.log_file).find("[X] detail") != std::string::npos, debug);
    }
    detail::set_compiled_for_testing(std::nullopt);
}

TEST_F(AppLoggingTest, BrokerQuietingRunsBeforeTheFileOpensAndAFileThatCannotOpenEndsTheStart) {
    std::ostringstream out;
    AppLoggingOptions o = options(out);
    // Starts false, so the check also fails if setup never calls the hook.
    bool quieted_before_file = false;
    o.quiet_broker_loggers = [&] { quieted_before_file = !fs::exists(tmp / "logs" / "Pelko_logs_20260314.log"); };
    setup_logging(o);
    shutdown_logging();
    EXPECT_TRUE(quieted_before_file);

    fs::create_directories(tmp / "blocked" / "Pelko_logs_20260314.log");  // a folder where the file should be
    o.logs_dir = tmp / "blocked";
    o.quiet_broker_loggers = nullptr;
    EXPECT_THROW(setup_logging(o), std::runtime_error);
}

TEST_F(AppLoggingTest, ABrokerErrorStormIsFoldedToOneLineAndACountPerWindow) {
    std::ostringstream out;
    AppLoggingOptions o = options(out);
    // The test's own clock: the logger reads it through the reference, so 25 s of errors pass at
    // once. It must outlive the logging, which the shutdown below ends.
    std::chrono::steady_clock::time_point now{};
    o.monotonic = [&now] { return now; };
    const AppLogging result = setup_logging(o);
    auto tws = get_logger("tws.client");
    // A thousand errors, one every 25 ms, each for its own request and strike.
    for (int i = 0; i < 1000; ++i) {
        // At error 500, in the middle of the second window: another logger's line goes out at once
        // and does not end the fold.
        if (i == 500) get_logger("managers.x")->info("[X] something else meanwhile");
        tws->error("Error 200, reqId {}: No security definition has been found for SPX {}C", 1000 + i, 5000 + i);
        now += std::chrono::milliseconds(25);
    }
    flush_logs();  // the last window's count goes out on the way out
    const std::string text = test::TempDir::read(result.log_file);
    shutdown_logging();
    std::vector<std::string> got;
    for (const auto& line : lines_of(text))
        if (line.find("__main__") == std::string::npos) got.push_back(after_time(line));
    // Numbers become # in the counted text, which is how errors with different ids and strikes
    // fall into one fold.
    const std::string counted = "Error 200, reqId #: No security definition has been found for SPX #C";
    // At 25 ms apart a 10 s window holds 400 errors: the first is written, the other 399 are
    // counted. Windows open at errors 0, 400 and 800, hence the request ids 1000, 1400 and 1800;
    // the last holds errors 800 to 999, one written and 199 counted.
    const std::vector<std::string> expected = {
        "[ERROR   ] tws.client: Error 200, reqId 1000: No security definition has been found for SPX 5000C",
        "[ERROR   ] tws.client: (repeated 399 times in the last 10 s: " + counted + ")",
        "[ERROR   ] tws.client: Error 200, reqId 1400: No security definition has been found for SPX 5400C",
        "[INFO    ] managers.x: [X] something else meanwhile",
        "[ERROR   ] tws.client: (repeated 399 times in the last 10 s: " + counted + ")",
        "[ERROR   ] tws.client: Error 200, reqId 1800: No security definition has been found for SPX 5800C",
        "[ERROR   ] tws.client: (repeated 199 times in the last 10 s: " + counted + ")",
    };
    EXPECT_EQ(got, expected) << text;
}

TEST_F(AppLoggingTest, PastItsCeilingADaysFileTakesWarningsAndErrorsUpToAReserveThatAFatalReportFits) {
    // An earlier run of the day has all but filled the file (sparse: no real 50 MB written).
    const fs::path file = tmp / "logs" / "Pelko_logs_20260314.log";
    fs::create_directories(file.parent_path());
    { std::ofstream(file.string()); }
    const auto tail_from = [&](std::uintmax_t from) {
        std::ifstream in(file.string(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Leaves 1000 bytes. The banner and the hundred lines below come to thousands, so the ceiling
    // is crossed partway through them. Those lines differ by letters, because a fold takes numbers
    // as equal.
    const std::uintmax_t start = LOG_FILE_MAX_BYTES - 1000;
    fs::resize_file(file, start);
    std::ostringstream out;
    setup_logging(options(out));
    // Each line its own (repeats would fold), about 70 bytes each.
    for (char a = 'a'; a <= 'j'; ++a)
        for (char b = 'a'; b <= 'j'; ++b) get_logger("managers.x")->info("[X] line {}{} of a day that talks a lot", a, b);
    get_logger("managers.x")->error("[X] an error after the ceiling");
    get_logger("managers.x")->warn("[X] a warning after the ceiling");
    get_logger("managers.x")->info("[X] an info after the ceiling");
    shutdown_logging();
    const std::string written = tail_from(start);
    const std::string ceiling =
        "[WARNING ] core.logger: [LOG] The log file has reached 50 MB: only warnings and errors are written to it from "
        "here on\n";
    const auto at = written.find(ceiling);
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_EQ(written.find("of a day that talks a lot", at), std::string::npos) << "no INFO past the ceiling";
    EXPECT_EQ(written.find(ceiling, at + 1), std::string::npos) << "the ceiling is said once";
    const std::string after = written.substr(at + ceiling.size());
    EXPECT_EQ(lines_of(after).size(), 2u) << after;
    EXPECT_NE(after.find("[ERROR   ] managers.x: [X] an error after the ceiling"), std::string::npos) << after;
    EXPECT_NE(after.find("[WARNING ] managers.x: [X] a warning after the ceiling"), std::string::npos) << after;

    // A later start of the same day finds the file past the ceiling: its warnings and errors go in.
    std::uintmax_t before = fs::file_size(file);
    setup_logging(options(out));
    get_logger("managers.x")->info("[X] a new run's info");
    get_logger("managers.x")->error("[X] a new run's error");
    shutdown_logging();
    // One line: the banner is INFO and stays out too, and the ceiling is not announced again.
    EXPECT_EQ(lines_of(tail_from(before)).size(), 1u);
    EXPECT_NE(tail_from(before).find("[X] a new run's error"), std::string::npos);

    // The reserve's last quarter takes only a fatal report, and past the reserve nothing goes in.
    const std::uintmax_t last_quarter = LOG_FILE_MAX_BYTES + LOG_FILE_RESERVE_BYTES - LOG_FILE_RESERVE_BYTES / 4;
    // last_quarter is the ceiling plus three quarters of the reserve. From 20 bytes below it an
    // ordinary error line, which is longer than that, would reach into the last quarter and is
    // dropped; the fatal report may use that room.
    fs::resize_file(file, last_quarter - 20);
    before = fs::file_size(file);
    setup_logging(options(out));
    get_logger("managers.x")->error("[X] an error in the fatal room");
    _log_unhandled_exception(std::make_exception_ptr(std::invalid_argument("bad strike")), "Raised in the test");
    shutdown_logging();
    const std::string fatal_room = tail_from(before);
    EXPECT_EQ(fatal_room.find("an error in the fatal room"), std::string::npos) << fatal_room;
    EXPECT_NE(fatal_room.find("[CRITICAL] __main__: [FATAL] Unhandled exception"), std::string::npos) << fatal_room;

    fs::resize_file(file, LOG_FILE_MAX_BYTES + LOG_FILE_RESERVE_BYTES - 20);
    before = fs::file_size(file);
    setup_logging(options(out));
    _log_unhandled_exception(std::make_exception_ptr(std::invalid_argument("bad strike")), "Raised in the test");
    shutdown_logging();
    // The size is unchanged: a report that does not fit in the last 20 bytes is left out whole,
    // not cut short.
    EXPECT_EQ(fs::file_size(file), before);
}

TEST(AppLoggingQt, MessagesReachTheQtLoggerAtTheirLevel) {
    const struct {
        QtMessageKind kind;
        const char* text;
        const char* level;  // empty: dropped
    } cases[] = {
        {QtMessageKind::warning, "QWidget::setMinimumSize: negative", "WARNING"},
        {QtMessageKind::critical, "QPainter::begin: failed", "ERROR"},
        {QtMessageKind::fatal, "ASSERT failure", "CRITICAL"},
        {QtMessageKind::info, "qt.qpa: info", "DEBUG"},
        {QtMessageKind::debug, "a debug line", "DEBUG"},
        {QtMessageKind::warning, "QFont::setPointSize: Point size <= 0 (-1), must be greater than 0", ""},
        // Only the warning is harmless; the same text at another level still reaches the log.
        {QtMessageKind::critical, "QFont::setPointSize: Point size <= 0 (-1)", "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::LogCapture logs;
        route_qt_message(c.kind, c.text);
        const auto lines = logs.lines();
        if (*c.level == '\0') {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].logger, "qt");
        EXPECT_EQ(lines[0].level, c.level);
        EXPECT_EQ(lines[0].message, std::string("[QT] ") + c.text);
    }
}

TEST(AppLoggingHook, EscapedErrorIsCriticalWithItsTypeAndText) {
    test::LogCapture logs;
    _log_unhandled_exception(std::make_exception_ptr(std::invalid_argument("bad strike")), "Raised in the test");
    // An int has no what() text and no context is passed, so the message is just the type name,
    // with no line after it.
    _log_unhandled_exception(std::make_exception_ptr(42));
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].logger, "__main__");
    EXPECT_EQ(lines[0].level, "CRITICAL");
    EXPECT_EQ(lines[0].message, "[FATAL] Unhandled exception\nstd::invalid_argument: bad strike\nRaised in the test");
    EXPECT_EQ(lines[1].message, "[FATAL] Unhandled exception\nint");
}

// Runs `body` in a forked child logging into `logs_dir` with the crash dump bound; the child's
// wait status.
int status_of_child(const fs::path& logs_dir, void (*body)()) {
    // The body ends its process, so it runs in a copy of this one; the parent only waits and reads
    // how the child ended.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::ostringstream out;
        AppLoggingOptions o;
        o.logs_dir = logs_dir;
        o.out = &out;
        o.now = MARCH_14;
        setup_logging(o);
        install_terminate_hook();
        // Should the body return, _exit ends the child with 0 and without the parent's exit
        // handlers or static destructors; both callers take 0 as a failure.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

volatile int recursion_guard = 1;

// Each call takes at least the 512 bytes of frame, so a stack of 8 MiB is used up within 16384
// calls. The volatile array must really be written, and the addition still waits for the inner
// call, so it is no plain tail call that could reuse one frame.
int overflow_the_stack(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (recursion_guard == 0) return frame[0];
    return overflow_the_stack(depth + 1) + frame[0];
}

TEST(AppLoggingHook, ErrorEscapingAThreadIsLoggedWithItsStackAndEndsWithCodeOne) {
    test::TempDir tmp;
    const int status = status_of_child(tmp.path(), [] {
        std::thread([] { throw std::runtime_error("worker lost its socket"); }).join();
    });
    // Without the terminate hook the escaped error would end in abort and a signal; a normal exit
    // with code 1 shows that the hook ran and chose the ending.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = test::TempDir::read(tmp / "Pelko_logs_20260314.log");
    // The two spaces at the end belong to the first frame, so an empty stack fails the check.
    EXPECT_NE(text.find("[CRITICAL] __main__: [FATAL] Unhandled exception\nstd::runtime_error: worker lost its socket\n"
                        "std::terminate was called\nStack, most recent call first:\n  "),
              std::string::npos)
        << text;
}

TEST(AppLoggingHook, HardFaultsDumpTheStackIntoTheFileAndStillEndTheProcess) {
    // The three reach the handler by different ways: a signal sent by hand; abort, which does not
    // pass through the terminate hook; and an overflow, where no stack is left, so a handler can
    // run only on an alternate one.
    const struct {
        const char* what;
        void (*body)();
        int signal;
    } cases[] = {
        {"raised fault", [] { ::raise(SIGSEGV); }, SIGSEGV},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"stack overflow", [] { recursion_guard = overflow_the_stack(0); }, SIGSEGV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        const int status = status_of_child(tmp.path(), c.body);
        // The signal must still be what ends the child, so that whoever started it sees the crash;
        // a handler that exited by itself would fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::string text = test::TempDir::read(tmp / "Pelko_logs_20260314.log");
        const auto dump = text.find("Fatal fault: signal " + std::to_string(c.signal) + " (");
        ASSERT_NE(dump, std::string::npos) << text;
        EXPECT_GT(dump, text.find("[LOG] Log file: ")) << "the dump follows the lines written before it";
        EXPECT_NE(text.find("; stack, most recent call first:\n", dump), std::string::npos);
        // The name of the test executable, looked for from the dump on; renaming the executable
        // breaks this check.
        EXPECT_NE(text.find("test_utils", dump), std::string::npos) << "frames name the program";
    }
}

}  // namespace
}  // namespace pelko
