/*
 * Drives the program's start, main loop and exit through run_app and checks what each stage leaves
 * behind: recorded steps, exit code, log lines and standard error. Most tests take the hooks of a
 * Harness, replace the one or two under test and run the entry inside the test process, with a
 * FakeWindow noting into the shared step list and a FakeTime that moves only when a hook moves it.
 * Others call a single stage directly, such as the splash hand-off, the update notice or the exit
 * wait. The last group starts real child processes in a private sandbox and judges them by exit
 * code, output, log file and lock file.
 */
#include "gui/window/app_entry.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "controllers/session.h"
#include "gui/window/close_question.h"
#include "support/dev_run.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/app_logging.h"
#include "utils/instance_guard.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

// A thread that stays in run() until released.
class StuckThread final : public QThread {
public:
    // The semaphore counts, so a release given before run() has reached its acquire is kept, and a
    // second one from the destructor does no harm.
    void release() { _gate.release(); }
    // Destroying a QThread that still runs aborts the process, and _gate dies before the QThread
    // base does. The gate is therefore opened and the thread joined here, while both still exist.
    ~StuckThread() override {
        release();
        wait();
    }

protected:
    // Blocks on the semaphore and starts no event loop, so quit() cannot end this thread. Only
    // release() can.
    void run() override { _gate.acquire(); }

private:
    QSemaphore _gate;
};

// What the entry asks of a window, recorded.
class FakeWindow final : public AppWindow {
public:
    // The list is borrowed and must outlive the window. With a null pointer note() drops the
    // entry, for tests that care only about the fields.
    explicit FakeWindow(std::vector<std::string>* steps = nullptr) : steps(steps) {}
    QWidget* widget() override { return &w; }
    bool pending_maximize() const override { return maximize; }
    void clear_pending_maximize() override { maximize = false; }
    void hide_layout_until_first_show() override { note("hide_layout"); }
    bool first_show_completed() const override { return completed; }
    // A fixed snapshot, which lets the start test recognise that the telemetry state came from the
    // window and not from a default.
    nlohmann::ordered_json usage_snapshot() override { return {{"mode", "History"}}; }
    std::vector<QThread*> running_threads() override { return threads; }
    void set_update_notice(const std::optional<std::string>& latest) override {
        note("notice");
        notice = latest;
    }
    void note_update_check(const std::optional<UpdateInfo>& info) override {
        note("checked");
        checked = info;
    }
    void animate_fly_to_home(QWidget* source) override {
        note("fly");
        fly_source = source;
    }
    void start_update_pulse() override { note("pulse"); }

    // The list is usually the one the harness hooks write to as well, which puts window calls and
    // start steps into one sequence.
    void note(const std::string& s) {
        if (steps) steps->push_back(s);
    }

    // Notes each close it gets, and whether it was marked as the program's.
    class Widget final : public QWidget {
    public:
        explicit Widget(FakeWindow& owner) : _owner(owner) {}

    protected:
        // A mark other than ProgramClose::Plain is noted as unmarked, so a test can tell the
        // program's own close from every other kind. The base handler then decides about the event
        // as for an ordinary widget.
        void closeEvent(QCloseEvent* event) override {
            _owner.note(program_close_mark(*this) == ProgramClose::Plain ? "close:program" : "close:unmarked");
            QWidget::closeEvent(event);
        }

    private:
        FakeWindow& _owner;
    };

    std::vector<std::string>* steps;
    // Built while FakeWindow itself is still under construction. That works because the widget's
    // constructor only stores the reference, and note() is not reached until a close event
    // arrives.
    Widget w{*this};
    bool maximize = false;
    // True by default, so a splash hand-off can end as soon as a frame is out. The failsafe test
    // sets it to false to keep the hand-off waiting.
    bool completed = true;
    std::vector<QThread*> threads;
    std::optional<std::string> notice;
    std::optional<UpdateInfo> checked;
    QWidget* fly_source = nullptr;
};

// Hand-stepped time: every sleep moves the wall clock on; a thread wait moves the monotonic one.
struct FakeTime {
    double wall = 1000.0;
    double mono = 50.0;
    int sleeps = 0;
};

// Hooks that touch nothing outside the test process: each step is recorded, the application is
// the test's own, the loop returns at once with `loop_code`.
struct Harness {
    std::vector<std::string> steps;
    FakeTime time;
    // Borrowed from the unique_ptr that make_window hands to the entry. Use it only while the
    // entry holds the window, for instance inside in_loop.
    FakeWindow* window = nullptr;
    int loop_code = 0;
    // The opposite of telemetry_crashed's default, so a true value there after a run can only have
    // been passed on from the guard's answer.
    bool crashed = true;
    bool telemetry_crashed = false;
    QObject* telemetry_parent = nullptr;
    nlohmann::ordered_json telemetry_state;
    // Runs inside the fake loop, after "loop" is recorded and before the loop's code is returned.
    // It stands for events that arrive while the program is up.
    std::function<void()> in_loop;
    // Stays empty unless the entry ends the process. The hook only records the code and returns,
    // so the entry's code after that call still runs in these tests.
    std::optional<int> terminated;
    std::string failure_text;

    // The lambdas capture this harness by pointer, so it must stay in place and outlive the
    // returned hooks. Fields are read when a hook runs, which lets a test set loop_code or in_loop
    // after calling this. A hook not assigned here, such as wait_compute_jobs, keeps the default
    // that StartupHooks gives it.
    StartupHooks hooks() {
        StartupHooks h;
        // Makes a hook that does nothing but record its name. The name is copied into the inner
        // lambda because the argument is gone by the time the hook runs.
        auto step = [this](std::string name) { return [this, name] { steps.push_back(name); }; };
        h.updater_self_check = [this](const std::vector<std::string>&) {
            steps.push_back("self_check");
            return 0;
        };
        h.init_network = step("network");
        h.setup_logging = [this](const std::vector<std::string>&) { steps.push_back("logging"); };
        h.install_exception_hook = step("exception_hook");
        h.check_instance_limit = [this] {
            steps.push_back("guard");
            return true;
        };
        h.previous_run_crashed = [this] { return crashed; };
        h.cleanup_instance_lock = step("unlock");
        h.has_display = [] { return true; };
        h.show_refusal = step("refusal_box");
        h.data_folder = [] { return std::string("/home/u/.local/share/Tallmere/Pelko"); };
        h.show_start_failure = [this](const std::string& text) {
            steps.push_back("failure_box");
            failure_text = text;
        };
        h.cleanup_old_files = step("cleanup");
        h.load_config = step("config");
        h.release_config = step("release_config");
        h.make_application = [this](int&, char**) {
            steps.push_back("application");
            // The empty deleter leaves the shared application alive when the entry drops its
            // pointer. Deleting it would break every later test in this process.
            return std::shared_ptr<QApplication>(qApp, [](QApplication*) {});
        };
        h.install_qt_messages = step("qt_messages");
        h.create_splash = [this](QApplication&) {
            steps.push_back("splash");
            // Without a splash the hand-off shows the window at once, and no sleep enters an
            // ordinary run.
            return SplashResult{};
        };
        h.apply_theme = [this](QApplication&) {
            steps.push_back("theme");
            return std::string("obsidian");
        };
        h.make_window = [this] {
            steps.push_back("window");
            auto w = std::make_unique<FakeWindow>(&steps);
            // The raw pointer is kept before ownership moves to the entry, so that tests can still
            // reach the window.
            window = w.get();
            return w;
        };
        // Never calls the callback, so no update notice appears unless a test replaces this hook
        // and keeps the callback.
        h.check_for_update_async = [this](QObject*, std::function<void(std::optional<UpdateInfo>)>) {
            steps.push_back("update_check");
        };
        h.start_usage_telemetry = [this](std::function<nlohmann::ordered_json()> state, bool crashed, QObject* parent) {
            steps.push_back("telemetry");
            // Calls the state function on the spot, which works only if the window exists before
            // telemetry starts. The parameter named crashed hides the harness field of the same
            // name.
            telemetry_state = state();
            telemetry_crashed = crashed;
            telemetry_parent = parent;
        };
        h.make_update_dialog = [](const UpdateInfo&, QWidget* parent) { return std::make_unique<QDialog>(parent); };
        // Rejected counts as dismissing the dialog, so a notice that goes through these hooks ends
        // in "fly pulse" and not in "pulse" alone.
        h.exec_dialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        h.exec = [this](QApplication&) {
            steps.push_back("loop");
            if (in_loop) in_loop();
            return loop_code;
        };
        h.parked_threads = [] { return std::vector<QThread*>{}; };
        h.wait_store_writers = [](int) { return true; };
        h.queued_store_writes = [] { return UnwrittenStoreWrites{}; };
        // Charges the full wait to the monotonic clock but only looks at the thread, without
        // blocking. A stuck thread thus costs the test no real time.
        h.wait_thread = [this](QThread& t, int ms) {
            time.mono += ms / 1000.0;
            return t.wait(0);
        };
        h.flush_logs = [] {};
        h.terminate_process = [this](int code) {
            steps.push_back("terminate");
            terminated = code;
        };
        h.wall_seconds = [this] { return time.wall; };
        h.monotonic_seconds = [this] { return time.mono; };
        // No real sleep happens. A polling loop moves forward because each turn pushes the wall
        // clock on by the time it asked for, which is also what brings its time limits nearer.
        h.sleep_ms = [this](int ms) {
            ++time.sleeps;
            time.wall += ms / 1000.0;
        };
        return h;
    }

    int run(std::vector<std::string> args = {"pelko"}) { return run(hooks(), std::move(args)); }
    // The hooks are taken by value, so a test can run the same set again. The argv entries point
    // into args, which lives until this function returns and therefore through the whole run.
    int run(StartupHooks h, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // The start names the application it is given: give the test's own its names back.
        const QString name = QCoreApplication::applicationName(), org = QCoreApplication::organizationName();
        const QIcon icon = QApplication::windowIcon();
        const int code = run_app(static_cast<int>(argv.size()), argv.data(), std::move(h));
        QCoreApplication::setApplicationName(name);
        QCoreApplication::setOrganizationName(org);
        QApplication::setWindowIcon(icon);
        return code;
    }
};

// Turns the record into one string, so a single comparison checks the order, the count and the
// absence of extra steps: {"guard", "cleanup"} gives "guard cleanup", and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

// Returns the index of the first line that holds the text. A missing line gives npos, which is
// larger than any real index, and the order checks build on that.
std::size_t line_of(const test::LogCapture& logs, const std::string& text) {
    const auto lines = logs.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].message.find(text) != std::string::npos) return i;
    return std::string::npos;
}

// The list also shows what a clean run leaves out: no "hide_layout", because there is no splash,
// and no "unlock terminate", because no thread is left running at the end.
TEST(RunApp, StartRunsItsStepsInOrderAndEndsWithTheLoopsCode) {
    Harness h;
    h.loop_code = 0;
    test::LogCapture logs;
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(joined(h.steps),
              "network logging exception_hook guard cleanup config application qt_messages splash theme window "
              "update_check telemetry loop release_config");
    // The usage ping hears of the crash the guard found, asks the window, and hangs on it.
    EXPECT_TRUE(h.telemetry_crashed);
    EXPECT_EQ(h.telemetry_state, (nlohmann::ordered_json{{"mode", "History"}}));
    // Only the presence of a parent is checked, because the window it belonged to may be gone once
    // the run has returned.
    EXPECT_NE(h.telemetry_parent, nullptr);

    const std::size_t theme = line_of(logs, "[THEME] Applied theme: obsidian");
    const std::size_t create = line_of(logs, "[CREATE] Creating main window...");
    const std::size_t ready = line_of(logs, "[READY] Main window displayed");
    const std::size_t exit = line_of(logs, "[EXIT] Application closed (code: 0)");
    // Stops the test if the last line is missing. With exit a real index, the chain theme < create
    // < ready < exit can hold only if the other three were found too, since npos is not below
    // anything.
    ASSERT_NE(exit, std::string::npos) << logs.dump();
    EXPECT_LT(theme, create);
    EXPECT_LT(create, ready);
    EXPECT_LT(ready, exit);
    EXPECT_EQ(logs.lines()[ready].logger, ENTRY_LOGGER);

    Harness seven;
    // Neither 0 nor the 1 of a failed start, so the result can only have come from the loop.
    seven.loop_code = 7;
    EXPECT_EQ(seven.run(), 7) << "the loop's code is the process's";
}

// The switch stands behind another option to show that its position does not matter. The replaced
// check records nothing itself, so an empty step list proves that no other recording hook ran, not
// even the network setup.
TEST(RunApp, SelfCheckSwitchAnywhereRunsTheCheckAlone) {
    for (int verdict : {0, 1}) {
        Harness h;
        StartupHooks hooks = h.hooks();
        std::vector<std::string> seen;
        hooks.updater_self_check = [&](const std::vector<std::string>& args) {
            seen = args;
            return verdict;
        };
        EXPECT_EQ(h.run(hooks, {"pelko", "--debug", "--updater-self-check", "report.txt"}), verdict);
        EXPECT_EQ(joined(seen), "pelko --debug --updater-self-check report.txt") << "the whole argument list";
        EXPECT_TRUE(h.steps.empty()) << joined(h.steps);
    }
    Harness h;
    StartupHooks hooks = h.hooks();
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not convert to the int this hook returns. A throwing check must still give code 1
    // and leave its reason on standard error.
    hooks.updater_self_check = [](const std::vector<std::string>&) -> int { throw std::runtime_error("no report"); };
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.run(hooks, {"pelko", "--updater-self-check"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no report"), std::string::npos);
    EXPECT_TRUE(h.steps.empty());
}

// The guard's refusal ends the start with code 1 either way, and the display decides only where
// the user reads about it. Standard error must hold the text exactly when there is no display,
// hence the comparison with !display.
TEST(RunApp, RefusedStartShowsTheBoxWithADisplayAndWritesToStderrWithout) {
    for (bool display : {true, false}) {
        Harness h;
        StartupHooks hooks = h.hooks();
        hooks.check_instance_limit = [&h] {
            h.steps.push_back("guard");
            return false;
        };
        hooks.has_display = [display] { return display; };
        testing::internal::CaptureStderr();
        EXPECT_EQ(h.run(hooks, {"pelko"}), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        // The application exists already in this test process, so none is made for the box.
        EXPECT_EQ(joined(h.steps), display ? "network logging exception_hook guard refusal_box"
                                           : "network logging exception_hook guard")
            << "nothing after the guard: no cleanup, no configuration";
        EXPECT_EQ(err.find("An instance is already running.\n\nPlease close the existing instance before starting a "
                           "new one.") != std::string::npos,
                  !display)
            << err;
    }
}

// Logging fails before there is a log to write to, so standard error has to carry the reason in
// both rounds. The box comes on top of that where a display exists.
TEST(RunApp, AnUnwritableDataFolderIsToldInABoxWithADisplayAndOnStderrAlways) {
    // The system's text, in the user's language.
    const std::string read_only = std::make_error_code(std::errc::read_only_file_system).message();
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "no display");
        Harness h;
        StartupHooks hooks = h.hooks();
        // Stands in for a read-only disk. The filesystem_error carries the system's message for
        // the code, and that message is what the checks look for instead of fixed English words.
        hooks.setup_logging = [](const auto&) {
            throw std::filesystem::filesystem_error("cannot create directories", "/home/u/.local/share/Tallmere/Pelko/logs",
                                                    std::make_error_code(std::errc::read_only_file_system));
        };
        hooks.has_display = [display] { return display; };
        testing::internal::CaptureStderr();
        EXPECT_EQ(h.run(hooks, {"pelko"}), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("logging could not be set up: "), std::string::npos) << err;
        EXPECT_NE(err.find(read_only), std::string::npos) << err;
        // Nothing else of the start runs; the application already exists here, so none is made.
        EXPECT_EQ(joined(h.steps), display ? "network failure_box" : "network");
        // Without a display the box hook is not called and failure_text stays empty, so the text
        // checks apply to the first round only.
        if (!display) continue;
        EXPECT_NE(h.failure_text.find("Folder: /home/u/.local/share/Tallmere/Pelko\n"), std::string::npos)
            << h.failure_text;
        EXPECT_NE(h.failure_text.find(read_only), std::string::npos) << h.failure_text;
    }
    // The box's own failure still ends the start with the same code.
    Harness h;
    StartupHooks hooks = h.hooks();
    hooks.setup_logging = [](const auto&) { throw std::runtime_error("cannot open the log file /x/y.log"); };
    // The box throws while it reports the first failure. The start must still return 1, and
    // standard error must hold the original reason.
    hooks.show_start_failure = [](const std::string&) { throw std::runtime_error("no screen after all"); };
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.run(hooks, {"pelko"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open the log file /x/y.log"), std::string::npos);
    EXPECT_NE(start_failure_text("", "r").find("Folder: (unknown)"), std::string::npos);
}

// Here the log and the guard already work, so the failure is also logged as an error. It happens
// between "cleanup" and "config", and the step list shows that by ending before "config" is
// recorded.
TEST(RunApp, ASettingsFolderThatCannotBeMadeIsToldInABoxWithADisplayAndOnStderrAlways) {
    test::TempDir tmp;
    // A regular file at the folder's path makes creating the folder fail with ENOTDIR. This does
    // not depend on file permissions, so it fails the same way for every user, root included.
    const fs::path in_the_way = tmp.write("cfg", "a file where the settings folder should be");
    // The reason is the system's own words, in the user's language.
    const std::string not_a_folder = std::error_code(ENOTDIR, std::generic_category()).message();
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "no display");
        test::EnvVar config("TL_PELKO_CONFIG_DIR", in_the_way.string());
        Harness h;
        StartupHooks hooks = h.hooks();
        hooks.has_display = [display] { return display; };
        test::LogCapture logs;
        testing::internal::CaptureStderr();
        EXPECT_EQ(h.run(hooks, {"pelko"}), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        // Compares the whole output, so a second line or a repeated message would fail the test as
        // well.
        EXPECT_EQ(err, "Tallmere Pelko: the settings folder " + in_the_way.string() +
                           " cannot be created: " + not_a_folder + "\n");
        // The configuration is never loaded; the application already exists here, so none is made.
        EXPECT_EQ(joined(h.steps), display ? "network logging exception_hook guard cleanup failure_box"
                                           : "network logging exception_hook guard cleanup");
        // The entry treats this as an expected failure with its own message. A "[FATAL]" line
        // would mean that it had escaped to the handler for unhandled exceptions.
        EXPECT_FALSE(logs.contains("[FATAL]")) << logs.dump();
        EXPECT_TRUE(logs.contains("[STARTUP] The settings folder " + in_the_way.string() + " cannot be created",
                                  "ERROR"));
        if (!display) continue;
        EXPECT_EQ(h.failure_text, "Tallmere Pelko cannot create its settings folder and cannot start.\n\nFolder: " +
                                      in_the_way.string() + "\n\nReason: " + not_a_folder);
    }
    EXPECT_TRUE(fs::is_regular_file(in_the_way)) << "the file in the way is left as it is";
}

TEST(RunApp, FailuresEndTheStartOrAreLoggedAndPassedAsTheirStepSays) {
    // One broken step and its consequence. last_step shows how far the start came:
    // "release_config" means that it carried on to the normal end, and an earlier name means that
    // it stopped there. The throwing hook records nothing, so the name is that of the step before
    // it or of the reaction to it.
    struct Case {
        const char* what;
        std::function<void(StartupHooks&)> break_it;
        int code;
        const char* logged;  // empty: nothing expected in the log
        const char* level;
        const char* last_step;
    };
    // Logging, configuration and window failures end the start with 1, while theme, update check
    // and telemetry failures are logged and the run still returns the loop's 0. Their log levels
    // differ too, from CRITICAL down to DEBUG.
    const Case cases[] = {
        {"logging", [](StartupHooks& h) { h.setup_logging = [](const auto&) { throw std::runtime_error("disk full"); }; },
         1, "", "", "failure_box"},
        {"configuration", [](StartupHooks& h) { h.load_config = [] { throw std::runtime_error("bad config"); }; }, 1,
         "[FATAL] Unhandled exception\nstd::runtime_error: bad config", "CRITICAL", "cleanup"},
        {"theme", [](StartupHooks& h) { h.apply_theme = [](QApplication&) -> std::string { throw std::runtime_error("no sheet"); }; },
         0, "[THEME] Failed to apply theme: no sheet", "WARNING", "release_config"},
        {"window", [](StartupHooks& h) { h.make_window = []() -> std::unique_ptr<AppWindow> { throw std::runtime_error("boom"); }; },
         1, "[ERROR] Fatal error: boom", "ERROR", "theme"},
        {"update check", [](StartupHooks& h) { h.check_for_update_async = [](auto*, auto) { throw std::runtime_error("no pool"); }; },
         0, "[UPDATE] Update check failed (non-fatal): no pool", "ERROR", "release_config"},
        {"telemetry", [](StartupHooks& h) { h.start_usage_telemetry = [](auto, bool, auto*) { throw std::runtime_error("no id"); }; },
         0, "[TELEMETRY] Not started: no id", "DEBUG", "release_config"},
    };
    for (const Case& c : cases) {
        Harness h;
        StartupHooks hooks = h.hooks();
        // The breakage goes in after the harness has filled its hooks. The other way round, the
        // recording hook would overwrite the throwing one.
        c.break_it(hooks);
        test::LogCapture logs;
        testing::internal::CaptureStderr();
        EXPECT_EQ(h.run(hooks, {"pelko"}), c.code) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        // An empty expected text marks the logging case, where the log was never set up and the
        // reason must be found on standard error.
        if (*c.logged) {
            EXPECT_TRUE(logs.contains(c.logged, c.level)) << c.what << "\n" << logs.dump();
        } else {
            EXPECT_NE(err.find("disk full"), std::string::npos) << c.what << ": " << err;
        }
        ASSERT_FALSE(h.steps.empty());
        EXPECT_EQ(h.steps.back(), c.last_step) << c.what << ": " << joined(h.steps);
    }
}

// Counts the close that releases it.
class WatchedSplash final : public QSplashScreen {
public:
    // The counter belongs to the test because the splash itself is handed over to the entry. A
    // close sent from the QWidget destructor would not reach this override, so the count stands
    // for an explicit close.
    explicit WatchedSplash(int* closes) : QSplashScreen(QPixmap(60, 40)), _closes(closes) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        ++*_closes;
        QSplashScreen::closeEvent(event);
    }

private:
    int* _closes;
};

// The window fails while the splash is already up. Without an explicit close on the error path the
// splash would stay on the screen until its object goes, so the count must be exactly one.
TEST(RunApp, FatalWindowErrorClosesTheSplash) {
    Harness h;
    StartupHooks hooks = h.hooks();
    int closes = 0;
    hooks.create_splash = [&](QApplication&) {
        SplashResult r;
        r.splash = std::make_unique<WatchedSplash>(&closes);
        r.splash->show();
        // The start time is taken from the fake clock, because the entry compares it with readings
        // of that same clock. A real timestamp would put the splash far away from the fake now.
        r.start_time = h.time.wall;
        return r;
    };
    hooks.make_window = []() -> std::unique_ptr<AppWindow> { throw std::runtime_error("boom"); };
    test::LogCapture logs;
    EXPECT_EQ(h.run(hooks, {"pelko"}), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(logs.contains("[ERROR] Fatal error: boom\nstd::runtime_error", "ERROR")) << logs.dump();
}

// ---- the splash hand-off

struct HandOff {
    Harness h;
    StartupHooks hooks = h.hooks();
    FakeWindow window;
    QSplashScreen splash{QPixmap(60, 40)};
    std::optional<double> shown_at;
    // Starts at -1 to keep "show was never called" apart from "shown without a single sleep",
    // which is 0.
    int sleeps_before_show = -1;
    // With false the callback notes the time but leaves the window hidden, so no first frame can
    // ever be reported.
    bool really_show = true;
    Logger log = get_logger(ENTRY_LOGGER);

    // splash_start is a wall clock time in seconds. A null splash stands for a start without one,
    // and its start time then plays no part.
    void run(double splash_start, QSplashScreen* s) {
        hold_splash_until_ready(*qApp, window, s, splash_start, log,
                                [this] {
                                    // Both readings are taken before the window is shown, so
                                    // whatever is waited for afterwards does not count as time
                                    // before the show.
                                    shown_at = h.time.wall;
                                    sleeps_before_show = h.time.sleeps;
                                    if (really_show) window.w.show();
                                },
                                hooks);
    }
};

TEST(RunApp, HandOffWithoutSplashShowsAtOnce) {
    HandOff f;
    f.run(0.0, nullptr);
    EXPECT_EQ(f.sleeps_before_show, 0);
    EXPECT_EQ(f.h.time.sleeps, 0) << "nothing waited for";
    EXPECT_TRUE(f.window.w.isVisible());
}

// The floor counts from the splash's appearance, not from the hand-off. A window built in 0.5 s is
// held until SPLASH_DURATION_SECONDS, while one that took 5 s has used the floor up and appears at
// once.
TEST(RunApp, HandOffHoldsTheWindowUntilTheFloorThenReleasesOnTheFirstFrame) {
    struct Case {
        const char* what;
        double built_after_s;  // wall time from the splash's appearance to the hand-off
        double shown_after_s;
    };
    for (const Case& c : {Case{"quick build waits for the floor", 0.5, SPLASH_DURATION_SECONDS},
                          Case{"slow build shows at once", 5.0, 5.0}}) {
        HandOff f;
        const double start = f.h.time.wall;
        // Moves the clock by hand to stand for the time spent building the window, and so before
        // the hand-off begins to wait.
        f.h.time.wall += c.built_after_s;
        f.splash.show();
        test::LogCapture logs;
        f.run(start, &f.splash);
        // The next checks dereference shown_at, so a callback that never ran has to end the test
        // here.
        ASSERT_TRUE(f.shown_at) << c.what;
        // The clock moves in whole sleeps, so the show can come slightly after the exact moment.
        // The tolerance of 10.1 ms leaves room for that and for rounding.
        EXPECT_NEAR(*f.shown_at - start, c.shown_after_s, 0.0101) << c.what;
        // The window reports its first show as completed, so the splash may go with the first
        // frame. A wait up to the failsafe would also end, but far too late for this limit.
        EXPECT_LT(f.h.time.wall - *f.shown_at, 0.5) << c.what << ": released on the first frame, not at the failsafe";
        EXPECT_FALSE(f.splash.isVisible()) << c.what;
        EXPECT_TRUE(f.window.w.isVisible()) << c.what;
        EXPECT_FALSE(logs.contains("[SPLASH]")) << c.what;
    }
}

// Neither round can finish early, so both run to EXPOSE_FAILSAFE_S. They differ in the reason: a
// window that was shown but never finalised ends the splash silently, and one that gave no frame
// at all ends it with the warning.
TEST(RunApp, HandOffFailsafeEndsTheSplashWarningOnlyWithoutAFrame) {
    for (bool exposed : {true, false}) {
        HandOff f;
        f.window.completed = false;  // the first-show finalisation never reports
        f.really_show = exposed;
        // Ten seconds back lies beyond the floor, so the window is shown at once and the time
        // measured afterwards is the failsafe alone.
        const double start = f.h.time.wall - 10.0;
        f.splash.show();
        test::LogCapture logs;
        f.run(start, &f.splash);
        EXPECT_NEAR(f.h.time.wall - *f.shown_at, EXPOSE_FAILSAFE_S, 0.0101) << exposed;
        EXPECT_FALSE(f.splash.isVisible()) << exposed;
        EXPECT_EQ(logs.contains("[SPLASH] First-frame exposure not reported within failsafe \xE2\x80\x94 releasing "
                                "splash anyway (fail-open)",
                                "WARNING"),
                  !exposed)
            << logs.dump();
    }
}

// Covers all four combinations, since maximizing and hiding the layout must not depend on each
// other. The layout is hidden only where a splash covers the window, and the maximize request is
// used up in every case.
TEST(RunApp, ShowWindowMaximizesOnceAndHidesTheLayoutOnlyBehindASplash) {
    for (bool maximize : {true, false}) {
        for (bool with_splash : {true, false}) {
            std::vector<std::string> steps;
            StartupState state;
            auto window = std::make_unique<FakeWindow>(&steps);
            window->maximize = maximize;
            // Taken before the move, because afterwards the state owns the window and the local
            // unique_ptr is empty.
            FakeWindow* w = window.get();
            state.window = std::move(window);
            if (with_splash) state.splash = std::make_unique<QSplashScreen>(QPixmap(60, 40));
            _show_window(state);
            EXPECT_TRUE(w->w.isVisible());
            EXPECT_EQ(w->w.isMaximized(), maximize);
            EXPECT_FALSE(w->maximize) << "cleared once used";
            EXPECT_EQ(joined(steps), with_splash ? "hide_layout" : "");
        }
    }
}

// ---- the update notice

// The entry's state around a recording window, with the harness's hooks.
struct NoticeRun {
    std::vector<std::string> steps;
    StartupState state;
    FakeWindow* window = nullptr;
    Harness h;
    StartupHooks hooks = h.hooks();

    NoticeRun() {
        state.log = get_logger(ENTRY_LOGGER);
        auto w = std::make_unique<FakeWindow>(&steps);
        window = w.get();
        state.window = std::move(w);
    }
};

// An answer without a newer version stops after "checked". With one, the notice is set before the
// dialog opens, the dot flies only if the dialog was dismissed, and the pulse starts in both
// cases.
TEST(RunApp, UpdateNoticeOpensTheDialogOnceAndPulsesWhateverItsResult) {
    struct Case {
        const char* what;
        std::optional<UpdateInfo> info;
        int result;
        const char* steps;
    };
    const UpdateInfo newer{true, "v1.6.1 Beta", "1.7.0", std::nullopt};
    const UpdateInfo same{false, "v1.6.1 Beta", "1.6.1", std::nullopt};
    const UpdateInfo offline{false, "v1.6.1 Beta", std::nullopt, "Failed to fetch versions: Could not resolve host"};
    // Every answer reaches the window first, a failure included, so About can tell it.
    const Case cases[] = {
        {"check broke", std::nullopt, QDialog::Rejected, "checked"},
        {"check failed", offline, QDialog::Rejected, "checked"},
        {"up to date", same, QDialog::Rejected, "checked"},
        {"dismissed", newer, QDialog::Rejected, "checked notice dialog fly pulse"},
        {"accepted", newer, QDialog::Accepted, "checked notice dialog pulse"},
    };
    for (const Case& c : cases) {
        NoticeRun n;
        // The names bind by position, so w is the window pointer. Adding or reordering the members
        // of NoticeRun changes what these names mean.
        auto& [steps, state, w, h, hooks] = n;
        QDialog* made = nullptr;
        hooks.make_update_dialog = [&](const UpdateInfo& info, QWidget* parent) {
            steps.push_back("dialog");
            EXPECT_EQ(parent, &w->w);
            EXPECT_EQ(info.latest_version, "1.7.0");
            auto d = std::make_unique<QDialog>(parent);
            // Kept only to compare addresses. The dialog belongs to the entry and may already be
            // destroyed when the comparison runs, so it must not be dereferenced.
            made = d.get();
            return d;
        };
        hooks.exec_dialog = [&](QDialog&) { return c.result; };
        test::LogCapture logs;
        _on_startup_update_check(state, hooks, c.info);
        EXPECT_EQ(joined(steps), c.steps) << c.what;
        EXPECT_EQ(w->checked.has_value(), c.info.has_value()) << c.what;
        if (c.info && w->checked) {
            EXPECT_EQ(w->checked->failure, c.info->failure) << c.what;
        }
        // The remaining checks apply only when there is an update. The other answers have already
        // been checked in full by their step list.
        if (!c.info || !c.info->update_available) continue;
        EXPECT_EQ(w->notice, "1.7.0");
        EXPECT_TRUE(logs.contains("[UPDATE] Notifying user: v1.6.1 Beta -> 1.7.0", "INFO")) << logs.dump();
        if (c.result == QDialog::Rejected) {
            EXPECT_EQ(w->fly_source, made) << "the dot flies from the dialog";
        }
    }
}

// The dialog throws after the notice was set. The error is logged and swallowed, the notice stays
// on the window, and neither the flight nor the pulse follows.
TEST(RunApp, UpdateNoticeFailureIsLoggedAndTheFlagsStay) {
    NoticeRun n;
    auto& [steps, state, w, h, hooks] = n;
    hooks.make_update_dialog = [](const UpdateInfo&, QWidget*) -> std::unique_ptr<QDialog> {
        throw std::runtime_error("no dialog");
    };
    test::LogCapture logs;
    _on_startup_update_check(state, hooks, UpdateInfo{true, "v1.6.1 Beta", "1.7.0", std::nullopt});
    EXPECT_TRUE(logs.contains("[UPDATE] Update notification failed (non-fatal): no dialog", "ERROR")) << logs.dump();
    EXPECT_EQ(joined(steps), "checked notice");
    EXPECT_EQ(w->notice, "1.7.0");
}

// Follows one answer through the whole entry: the callback is kept at the start, called from
// inside the loop, and must change the window before the loop returns. "update_check" is missing
// from the list because the replacement hook does not record it.
TEST(RunApp, UpdateCheckAnswerInsideTheLoopReachesTheWindow) {
    Harness h;
    StartupHooks hooks = h.hooks();
    std::function<void(std::optional<UpdateInfo>)> answer;
    hooks.check_for_update_async = [&](QObject* context, std::function<void(std::optional<UpdateInfo>)> cb) {
        // h.window is already set here, because the window is built before the update check
        // starts. The context ties the answer to the widget's lifetime.
        EXPECT_EQ(context, &h.window->w) << "tied to the window";
        answer = std::move(cb);
    };
    // Set after the hooks were made, which still works because the loop hook looks the function up
    // in the harness when it runs.
    h.in_loop = [&] { answer(UpdateInfo{true, "v1.6.1 Beta", "2.0.0", std::nullopt}); };
    EXPECT_EQ(h.run(hooks, {"pelko"}), 0);
    EXPECT_EQ(joined(h.steps),
              "network logging exception_hook guard cleanup config application qt_messages splash theme window "
              "telemetry loop checked notice fly pulse release_config");
}

// ---- the exit wait

TEST(RunApp, ExitWaitSharesOneGraceAndEndsThePastItOnlyWhenAThreadStillRuns) {
    struct Case {
        const char* what;
        // The durations are binary fractions such as 1.25 and 0.5, so the remaining milliseconds
        // come out exact and can be compared for equality.
        std::vector<double> each_takes_s;  // how long each wait lasts; < 0: the thread is stuck
        std::vector<int> handed_ms;
        bool terminated;
    };
    const Case cases[] = {
        {"all end in time", {1.25, 0.5, 0.25}, {3000, 1750, 1250}, false},
        {"the last one is stuck", {1.25, 0.5, -1}, {3000, 1750, 1250}, true},
        {"the first one is stuck: the rest only look", {-1, 0.0, 0.0}, {3000, 0, 0}, true},
    };
    for (const Case& c : cases) {
        Harness h;
        StartupHooks hooks = h.hooks();
        std::vector<std::unique_ptr<StuckThread>> threads;
        FakeWindow window;
        for (std::size_t i = 0; i < c.each_takes_s.size(); ++i) {
            threads.push_back(std::make_unique<StuckThread>());
            threads.back()->start();
        }
        // Two threads come from the window and the third from the parked list. The expected times
        // therefore also fix the order: the window's own threads are waited for first.
        window.threads = {threads[0].get(), threads[1].get()};
        hooks.parked_threads = [&] { return std::vector<QThread*>{threads[2].get()}; };
        std::vector<int> handed;
        // Finds the thread by address to look up its duration. The search has no end check, so
        // every thread handed in must be one of those created above.
        hooks.wait_thread = [&](QThread& t, int ms) {
            handed.push_back(ms);
            std::size_t i = 0;
            while (threads[i].get() != &t) ++i;
            const double takes = c.each_takes_s[i];
            if (takes < 0) {
                // A stuck thread uses up the whole wait it was given, so nothing is left of the
                // grace for those after it.
                h.time.mono += ms / 1000.0;
                return false;
            }
            h.time.mono += takes;
            // Opens the gate before joining. Without this, wait() would block the test for ever,
            // since the thread ends only when released.
            threads[i]->release();
            return t.wait();
        };
        test::LogCapture logs;
        _exit_past_running_workers(&window, 5, hooks);
        EXPECT_EQ(handed, c.handed_ms) << c.what;
        EXPECT_EQ(h.terminated.has_value(), c.terminated) << c.what;
        if (c.terminated) {
            EXPECT_EQ(h.terminated, 5) << "the loop's code";
            EXPECT_EQ(joined(h.steps), "unlock terminate") << c.what << ": the lock goes first";
        }
        EXPECT_EQ(logs.contains("[EXIT] A worker thread is still running: ending the process without it", "WARNING"),
                  c.terminated)
            << c.what;
    }
}

// A closed store's day file writer (parked at the close, or writing an instrument switch's queue)
// and a chart computation still on the compute pool are waited for in the same grace, after the
// threads; one still running then ends the process past it, and says what it left.
TEST(RunApp, ExitWaitCountsTheDayFileWritersOfClosedStoresInTheSameGrace) {
    struct Case {
        const char* what;
        bool writers_end;
        bool jobs_end;
        std::vector<std::string> handed;
        // The writer's rows were given up at the user's word: nothing of it is left to write.
        bool nothing_left = false;
    };
    const Case cases[] = {
        {"the writers and the computations end in time", true, true, {"thread 3000", "writers 1750", "jobs 1750"}},
        {"a writer still runs", false, true, {"thread 3000", "writers 1750", "jobs 0"}},
        {"a writer whose rows were given up still runs", false, true, {"thread 3000", "writers 1750", "jobs 0"}, true},
        {"a chart computation still runs", true, false, {"thread 3000", "writers 1750", "jobs 1750"}},
    };
    // Two of the three writes are rows, named as the rows-not-saved lines name them.
    const UtcTime first_row = *parse_utc("2026-01-09T15:39:06+00:00");
    const std::vector<UtcTime> row_times{first_row, first_row + 10};
    // Built with the program's own formatter for rows and times, so only the wording around it is
    // fixed here. Three writes of which two are rows show that the count and the listed times are
    // separate values.
    const std::string writer_left = "[EXIT] A day file writer is still running, 3 queued writes not written (" +
                                    rows_and_times(row_times) + "): ending the process without it";
    const std::string writer_left_empty =
        "[EXIT] A day file writer is still running, with nothing left to write: ending the process without it";
    const std::string job_left = "[EXIT] A chart computation or an export is still running: ending the process without it";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        StartupHooks hooks = h.hooks();
        StuckThread thread;
        thread.start();
        FakeWindow window;
        window.threads = {&thread};
        std::vector<std::string> handed;
        hooks.wait_thread = [&](QThread& t, int ms) {
            handed.push_back("thread " + std::to_string(ms));
            h.time.mono += 1.25;
            thread.release();
            return t.wait();
        };
        hooks.wait_store_writers = [&](int ms) {
            handed.push_back("writers " + std::to_string(ms));
            // Only a failed wait moves the clock, by the full time offered. This is what turns the
            // next entry into "jobs 0".
            if (!c.writers_end) h.time.mono += ms / 1000.0;
            return c.writers_end;
        };
        hooks.queued_store_writes = [&] { return c.nothing_left ? UnwrittenStoreWrites{} : UnwrittenStoreWrites{3, row_times}; };
        hooks.wait_compute_jobs = [&](int ms) {
            handed.push_back("jobs " + std::to_string(ms));
            if (!c.jobs_end) h.time.mono += ms / 1000.0;
            return c.jobs_end;
        };
        test::LogCapture logs;
        _exit_past_running_workers(&window, 5, hooks);
        EXPECT_EQ(handed, c.handed) << "one grace for all";
        const bool terminated = !c.writers_end || !c.jobs_end;
        EXPECT_EQ(h.terminated.has_value(), terminated);
        if (terminated) {
            EXPECT_EQ(h.terminated, 5) << "the loop's code";
            EXPECT_EQ(joined(h.steps), "unlock terminate") << "the lock goes first";
        }
        const std::string& writer_line = c.nothing_left ? writer_left_empty : writer_left;
        EXPECT_EQ(logs.contains(writer_line, "WARNING"), !c.writers_end) << logs.dump();
        // When nothing is left to write, the message must use its own wording and not report a
        // count of zero.
        EXPECT_FALSE(logs.contains("0 queued writes")) << logs.dump();
        EXPECT_EQ(logs.contains(job_left, "WARNING"), !c.jobs_end) << logs.dump();
        // The thread did end, so the process is ended on account of the writers or the jobs, and
        // the log must not blame a thread.
        EXPECT_FALSE(logs.contains("[EXIT] A worker thread is still running")) << "the thread ended";
    }
}

// ---- platform

TEST(RunApp, WaylandWithoutAChoicePicksXcbAndOnlyARealDisplayTakesTheBox) {
    using Env = std::map<std::string, std::string>;
    auto reader = [](const Env& env) {
        // Copies the map into the returned reader, so the reader does not depend on the caller's
        // map. An unset variable gives nullopt, which keeps it apart from one that is set.
        return [env](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
    };
    struct Case {
        Env env;
        std::optional<std::string> forced;
        bool display;
    };
    // xcb is forced only if the session looks like Wayland, an X display exists as well and no
    // platform was named. Without DISPLAY it would have nothing to connect to, so nothing is
    // forced. For the box, offscreen and minimal never count as a display even with DISPLAY set,
    // xcb needs DISPLAY, and linuxfb counts without it.
    const Case cases[] = {
        {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "xcb", true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}}, "xcb", true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt, true},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt, true},
        {{{"DISPLAY", ":1"}}, std::nullopt, true},
        {{}, std::nullopt, false},
        {{{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt, false},
        {{{"QT_QPA_PLATFORM", "xcb"}}, std::nullopt, false},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, std::nullopt, true},
        {{{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, std::nullopt, false},
        {{{"QT_QPA_PLATFORM", "linuxfb"}}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& [k, v] : c.env) what += k + "=" + v + " ";
        EXPECT_EQ(forced_qt_platform(reader(c.env)), c.forced) << what;
        EXPECT_EQ(display_available(reader(c.env)), c.display) << what;
    }
}

// ---- close signals

TEST(RunApp, CloseSignalsArriveOnTheGuiThroughThePipeAndTheOldHandlersComeBack) {
    // Passing no new action only reads the present one. SIGHUP serves as the probe for comparing
    // the handlers before and after the pipe's lifetime.
    struct sigaction before {};
    ::sigaction(SIGHUP, nullptr, &before);
    std::vector<int> seen;
    {
        CloseSignalPipe pipe([&seen](int sig) { seen.push_back(sig); });
        // Must stop the test on failure: without the handlers, the SIGTERM raised below would kill
        // the whole test process.
        ASSERT_TRUE(pipe.installed());
        CloseSignalPipe second([](int) {});
        EXPECT_FALSE(second.installed()) << "one at a time";
        ::raise(SIGTERM);
        ::raise(SIGINT);
        // raise() returns only after the handler has run, so an empty list here shows that the
        // handler passed the signal on and did not call the callback itself. The callback runs
        // later, from the event loop.
        EXPECT_TRUE(seen.empty()) << "nothing runs inside the handler";
        // Limits the wait to 5 s, so a lost signal shows up as a wrong list and not as a hanging
        // test.
        QElapsedTimer bound;
        bound.start();
        while (seen.size() < 2 && bound.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    // Checked after the pipe's scope has closed. The signals must come out in the order in which
    // they were raised.
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT}));
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The signal arrives once while the loop runs and once before it starts. The early one must be
// remembered and carried out later, or the loop would run until the failsafe.
TEST(RunApp, SignalClosesTheWindowThroughItsNormalCloseAlsoBeforeTheLoop) {
    for (bool before_loop : {false, true}) {
        Harness h;
        StartupHooks hooks = h.hooks();
        // Uses the application's real loop, because the signal is read from the pipe by the event
        // loop and closing the window has to end it.
        hooks.exec = [&](QApplication& app) {
            h.steps.push_back("loop");
            QTimer failsafe;
            failsafe.setSingleShot(true);
            // Code 99 appears nowhere else, so a close that never comes fails the comparison with
            // 0 after 10 s and does not block the run.
            QObject::connect(&failsafe, &QTimer::timeout, &app, [&app] { app.exit(99); });
            failsafe.start(10000);
            // Queued with no delay, so the signal is raised from within the running loop and not
            // before it.
            if (!before_loop) QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            return app.exec();
        };
        if (before_loop)
            hooks.start_usage_telemetry = [&](auto, bool, QObject*) {
                ::raise(SIGTERM);
                QCoreApplication::processEvents();  // the pipe is read while the window is not closable yet
            };
        test::LogCapture logs;
        EXPECT_EQ(h.run(hooks, {"pelko"}), 0) << "before_loop=" << before_loop << "\n" << logs.dump();
        EXPECT_TRUE(logs.contains("[EXIT] Signal 15 received: closing the main window")) << logs.dump();
        EXPECT_TRUE(logs.contains("[EXIT] Application closed (code: 0)"));
        EXPECT_NE(std::find(h.steps.begin(), h.steps.end(), "close:program"), h.steps.end())
            << "the program's own close, which asks nothing: " << joined(h.steps);
        EXPECT_EQ(std::find(h.steps.begin(), h.steps.end(), "close:unmarked"), h.steps.end()) << joined(h.steps);
    }
}

// ---- the real program and real processes

struct ProcessRun {
    int code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    std::string out, err;
};

// A private data and configuration folder; the update check's request stays on a closed
// loopback port.
struct ProgramSandbox {
    test::TempDir tmp;
    fs::path data = tmp / "data";
    fs::path cfg = tmp / "cfg";

    // Starts from the real environment, so the child still finds its libraries, and then overrides
    // what must not leak in. The offscreen platform also counts as no display, so refusals and
    // failures go to standard error and no box can block the child.
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("TL_PELKO_DATA_DIR", QString::fromStdString(data.string()));
        e.insert("TL_PELKO_CONFIG_DIR", QString::fromStdString(cfg.string()));
        for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            e.insert(proxy, "http://127.0.0.1:9");
        // A host on an inherited exception list would bypass the proxies set above and the request
        // could leave the machine.
        e.remove("no_proxy");
        e.remove("NO_PROXY");
        e.remove("TL_PELKO_TELEMETRY_DEV");
        return e;
    }
    // Gives an empty string as long as the folder or the log file does not exist, so it can be
    // polled from the moment the process starts.
    std::string log_text() const {
        const fs::path logs = data / "logs";
        if (!fs::is_directory(logs)) return {};
        const auto names = test::TempDir::names_in(logs);
        return names.empty() ? std::string() : test::TempDir::read(logs / names.back());
    }
    // Reads the log while the process runs, until `text` is in it (bounded).
    bool wait_for_log(QProcess& p, const std::string& text) const {
        QElapsedTimer bound;
        bound.start();
        while (bound.elapsed() < 60000) {
            if (log_text().find(text) != std::string::npos) return true;
            // The process may have written the line and ended between the read above and this
            // check, so the file is read once more before giving up.
            if (p.state() == QProcess::NotRunning) return log_text().find(text) != std::string::npos;
            p.waitForReadyRead(50);  // wakes on output or after 50 ms to read the file again
        }
        return false;
    }
};

// Waits up to 60 s. After a timeout the process is killed and waited for again, so that no
// QProcess is destroyed while its child still runs.
ProcessRun finish(QProcess& p) {
    ProcessRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitCode();
    r.status = p.exitStatus();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

#ifdef PELKO_APP_BINARY
// Three processes' worth of order in one log: the first start is waited for until its window is
// up, the second is refused while the first holds the lock, and only then is the first one told to
// end.
TEST(RunApp, ProgramStartsShowsItsWindowAndClosesOnSigterm) {
    ProgramSandbox box;
    QProcess first;
    first.setProcessEnvironment(box.env());
    first.start(PELKO_APP_BINARY, {});
    ASSERT_TRUE(box.wait_for_log(first, "[READY] Main window displayed")) << box.log_text();
    EXPECT_TRUE(fs::exists(box.data / INSTANCE_LOCK_NAME));

    // A second start while the first runs: refused, and with no display only standard error says so.
    QProcess second;
    // The same sandbox means the same lock file, and that is what makes this start a second
    // instance.
    second.setProcessEnvironment(box.env());
    second.start(PELKO_APP_BINARY, {});
    const ProcessRun refused = finish(second);
    EXPECT_EQ(refused.status, QProcess::NormalExit);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("An instance is already running."), std::string::npos) << refused.err;

    first.terminate();  // SIGTERM
    const ProcessRun run = finish(first);
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.err;
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string log = box.log_text();
    const auto create = log.find("[INFO    ] __main__: [CREATE] Creating main window...\n");
    const auto ready = log.find("[INFO    ] __main__: [READY] Main window displayed\n");
    const auto refusal = log.find("[STARTUP] Refusing to start: an instance is already running");
    const auto exit = log.find("[INFO    ] __main__: [EXIT] Application closed (code: 0)\n");
    ASSERT_NE(create, std::string::npos) << log;
    // With create and exit found, the chain create < ready < refusal < exit can hold only if the
    // two in the middle were found as well, because npos is larger than any position.
    ASSERT_NE(exit, std::string::npos) << log;
    EXPECT_LT(create, ready);
    EXPECT_LT(ready, refusal) << "the second start logs into the same day's file";
    EXPECT_LT(refusal, exit);
    EXPECT_EQ(log.find("[CRITICAL]"), std::string::npos) << log;
    // The prebuilt Settings dialog reads the stored key; this run has no keyring to read it from,
    // which the credential store reports as an error. Any other error fails.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[ERROR   ]") == std::string::npos) continue;
        EXPECT_NE(line.find("[CREDENTIALS] Read failed for 'gexbot_api_key'"), std::string::npos) << line;
    }
    EXPECT_FALSE(fs::exists(box.data / INSTANCE_LOCK_NAME)) << "the normal exit removed the lock";
    EXPECT_TRUE(fs::exists(box.cfg / "config.json") || fs::is_directory(box.cfg));
}

// The same failure as in the in-process test, now with the real hooks. By then the log is open, so
// the error is found there too, and the start gives up the instance lock on its way out.
TEST(RunApp, ProgramWhoseSettingsFolderIsAFileEndsWithCodeOneAndOneLineOnStderr) {
    ProgramSandbox box;
    // Writes to the very path that the sandbox passes as the configuration folder, so the program
    // finds a file there.
    const fs::path in_the_way = box.tmp.write("cfg", "not a folder");
    QProcess p;
    p.setProcessEnvironment(box.env());
    p.start(PELKO_APP_BINARY, {});
    const ProcessRun r = finish(p);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "Tallmere Pelko: the settings folder " + in_the_way.string() +
                         " cannot be created: Not a directory\n");
    const std::string log = box.log_text();
    EXPECT_NE(log.find("[ERROR   ] __main__: [STARTUP] The settings folder " + in_the_way.string()), std::string::npos)
        << log;
    EXPECT_EQ(log.find("[FATAL]"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.data / INSTANCE_LOCK_NAME));
    EXPECT_TRUE(fs::is_regular_file(in_the_way));
}

// The check has to work beside a running instance, so it must neither take the lock nor open a
// log. The switch again stands second, with the report's path behind it.
TEST(RunApp, ProgramSelfCheckOpensNoLogAndTakesNoLock) {
    ProgramSandbox box;
    QProcess p;
    p.setProcessEnvironment(box.env());
    const fs::path report = box.tmp / "report.txt";
    p.start(PELKO_APP_BINARY, {"--debug", "--updater-self-check", QString::fromStdString(report.string())});
    const ProcessRun r = finish(p);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(test::TempDir::read(report).find("verdict:"), std::string::npos);
    // The check names the logs folder in its report, but no log file is opened there.
    if (fs::is_directory(box.data / "logs")) {
        // rfind with position 0 can only match at the start of the name, so this tests the prefix.
        // Other files in the folder are allowed.
        for (const auto& name : test::TempDir::names_in(box.data / "logs"))
            EXPECT_EQ(name.rfind(LOG_FILE_PREFIX, 0), std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists(box.data / INSTANCE_LOCK_NAME));
}
#endif

// Run in a child process by the test below: the real logging, guard and process end, a window
// whose worker never stops, and a grace that passes at once.
TEST(RunApp, ChildWithStuckWorker) {
    // In an ordinary run the variable is unset and the test skips itself. Otherwise its process
    // end would take down the whole test program.
    if (std::getenv("PELKO_RUN_APP_CHILD") == nullptr) GTEST_SKIP() << "runs as the child of StuckWorker";
    // Starts from the defaults and not from a Harness. Hooks that are not replaced below, among
    // them logging, the instance guard and the process end, do their real work, so adding a stub
    // for one of those would empty the test of its purpose.
    StartupHooks hooks;
    auto* stuck = new StuckThread;  // never destroyed: the process ends around it
    stuck->start();
    hooks.updater_self_check = [](const auto&) { return 2; };
    hooks.install_exception_hook = [] {};
    hooks.has_display = [] { return false; };
    hooks.cleanup_old_files = [] {};
    hooks.load_config = [] {};
    hooks.release_config = [] {};
    hooks.make_application = [](int&, char**) { return std::shared_ptr<QApplication>(qApp, [](QApplication*) {}); };
    hooks.install_qt_messages = [] {};
    hooks.create_splash = [](QApplication&) { return SplashResult{}; };
    hooks.apply_theme = [](QApplication&) { return std::string("tallmere"); };
    hooks.make_window = [stuck] {
        auto w = std::make_unique<FakeWindow>();
        w->threads = {stuck};
        return w;
    };
    hooks.check_for_update_async = [](auto*, auto) {};
    hooks.start_usage_telemetry = [](auto, bool, auto*) {};
    // The 3 differs from the 0 and 1 with which the test framework ends and from the 2 of the
    // self-check stub, so the parent can tell where the exit code came from.
    hooks.exec = [](QApplication&) { return 3; };
    hooks.parked_threads = [] { return std::vector<QThread*>{}; };
    double mono = 0.0;
    // Every reading moves the clock by 10 s, more than the whole grace of 3 s. The second reading
    // already finds no time left and the child does not really wait for its worker.
    hooks.monotonic_seconds = [&mono] { return mono += 10.0; };  // the grace is gone by the first look
    char name[] = "pelko";
    char* argv[] = {name, nullptr};
    run_app(1, argv, std::move(hooks));
    // Reached only if run_app returns. The child then ends through the test framework with a
    // failure, and the parent sees a code other than 3.
    ADD_FAILURE() << "the process should have ended inside run_app";
}

// Runs this same test binary again with a filter for the child test, because a real process end
// cannot be observed from within the process that ends.
TEST(RunApp, StuckWorkerEndsTheProcessWithTheLoopsCodeTheLogFlushedAndTheLockGone) {
    ProgramSandbox box;
    QProcess child;
    QProcessEnvironment env = box.env();
    env.insert("PELKO_RUN_APP_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RunApp.ChildWithStuckWorker"});
    const ProcessRun r = finish(child);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    // The framework prints this summary only after all its tests have finished, so its absence
    // shows that the process ended in the middle of the child test.
    EXPECT_EQ(r.out.find("[  PASSED  ]"), std::string::npos) << "ended before the test framework's teardown";
    const std::string log = box.log_text();
    const auto closed = log.find("[EXIT] Application closed (code: 3)");
    const auto warned = log.find("[WARNING ] __main__: [EXIT] A worker thread is still running: ending the process "
                                 "without it\n");
    // Requiring this line also covers the closing message, since closed < warned cannot hold if
    // closed is npos. Finding the line in the file at all shows that the log was written out
    // before the process ended.
    ASSERT_NE(warned, std::string::npos) << log;
    EXPECT_LT(closed, warned);
    // Proves that the lock was really taken. Without this check, the missing lock file below could
    // just as well mean that it never existed.
    EXPECT_NE(log.find("[STARTUP] Instance lock acquired"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.data / INSTANCE_LOCK_NAME));
}

}  // namespace
}  // namespace pelko
