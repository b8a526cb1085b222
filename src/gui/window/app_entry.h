#pragma once
// The program's start-up, event loop and exit. run_app runs the start in one fixed order on the
// main thread (which becomes the GUI thread): the updater's release check, logging, the safety
// net for escaping errors, the single-instance guard, the earlier update's leftovers, the
// configuration, the Qt application and its message routing, the splash, the theme, the main
// window, the hand-over from the splash to the window, the update check and the usage ping, the
// loop, and an exit that never destroys a worker thread that still runs.
//
// Everything that reaches outside the process is a replaceable hook (StartupHooks), so tests run
// the whole sequence in-process with fakes; an empty hook takes the program's own behaviour.
// The main window is reached through AppWindow, so the entry knows nothing of how it is built.
//
// Threads: everything here runs on the main thread; the signal handlers only write to a pipe.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "data/store_writers.h"
#include "gui/window/splash_screen.h"
#include "managers/update_checker.h"

class QApplication;
class QDialog;
class QObject;
class QSplashScreen;
class QThread;
class QWidget;

namespace pelko {

struct SessionEnd;

// The least time the splash is shown alone, counted from the moment it appeared.
inline constexpr double SPLASH_DURATION_SECONDS = 3.0;
// The longest the splash stays up once the window has been shown.
inline constexpr double EXPOSE_FAILSAFE_S = 2.0;
// What all worker threads together get to finish once the loop has ended.
inline constexpr double EXIT_WORKER_GRACE_S = 3.0;
// How often the hand-off looks again.
inline constexpr int HAND_OFF_POLL_MS = 10;
inline constexpr const char* REFUSAL_TITLE = "Tallmere Pelko";
inline constexpr const char* REFUSAL_TEXT =
    "An instance is already running.\n\nPlease close the existing instance before starting a new one.";

// The critical box's text of a start the data folder ended: the folder, then the reason.
std::string start_failure_text(const std::string& folder, const std::string& reason);
// The same box's text of a start the settings folder ended.
std::string config_folder_failure_text(const std::string& folder, const std::string& reason);

// The main window as the entry sees it. A member the window does not have keeps its default.
class AppWindow {
public:
    virtual ~AppWindow() = default;

    // The window itself; owned by the entry (so never WA_DeleteOnClose).
    virtual QWidget* widget() = 0;
    // The saved window was maximized: the first show maximizes, then clears it.
    virtual bool pending_maximize() const { return false; }
    virtual void clear_pending_maximize() {}
    // Called before the first show while a splash is up: the window keeps its half-restored
    // layout out of sight until its first-show finalisation has restored it.
    virtual void hide_layout_until_first_show() {}
    // The first-show finalisation is done.
    virtual bool first_show_completed() const { return true; }
    // What the usage ping reports: "mode", "feed" and "instrument".
    virtual nlohmann::ordered_json usage_snapshot() { return nlohmann::ordered_json::object(); }
    // The window's worker threads (sessions, connects) that still run.
    virtual std::vector<QThread*> running_threads() { return {}; }
    // An update was found and its dialog opens now: the window's update-available flag, latest
    // version and "dialog shown this session" are set, so its own periodic notice stays quiet.
    virtual void set_update_notice(const std::optional<std::string>& latest_version) { (void)latest_version; }
    // The answer of the start-up version check, whatever it says: the window keeps a failure
    // to tell in About, as it does for its own periodic checks.
    virtual void note_update_check(const std::optional<UpdateInfo>& info) { (void)info; }
    // The accent dot flies from `source` to the home button (which goes right after the call).
    virtual void animate_fly_to_home(QWidget* source) { (void)source; }
    // The home button's update pulse, on the top bar when the window has one.
    virtual void start_update_pulse() {}
};

struct StartupHooks {
    // --- before the application
    // The updater's release check: the exit code.
    std::function<int(const std::vector<std::string>& args)> updater_self_check;
    // The network library's one-time global set-up, before any thread exists.
    std::function<void()> init_network;
    // Throws when the log cannot be opened.
    std::function<void(const std::vector<std::string>& args)> setup_logging;
    std::function<void()> install_exception_hook;
    // The broker client's own loggers held quiet (handed to the logging set-up).
    std::function<void()> quiet_broker_loggers;
    std::function<bool()> check_instance_limit;
    std::function<bool()> previous_run_crashed;
    std::function<void()> cleanup_instance_lock;
    // Whether a window can be shown at all (a display, a platform that draws on one).
    std::function<bool()> has_display;
    // The modal critical box of a refused start (with a display).
    std::function<void()> show_refusal;
    // The per-user data folder as text, for the user; never throws (the folder that could not be
    // made when it cannot be).
    std::function<std::string()> data_folder;
    // The modal critical box of a start that could not write its data folder or make its settings
    // folder (with a display), in the form of the refusal's.
    std::function<void(const std::string& text)> show_start_failure;
    std::function<void()> cleanup_old_files;
    // Makes the settings folder; throws std::filesystem::filesystem_error (naming the folder)
    // when it cannot be made, which ends the start with the same box as the data folder's.
    std::function<void()> make_config_folder;
    // Brings up the configuration store (and what reads it at start).
    std::function<void()> load_config;
    // Flushes and ends it, after the window has gone and before the application does.
    std::function<void()> release_config;

    // --- the application
    // The one Qt application (tests hand in the one that exists, with a deleter that keeps it).
    std::function<std::shared_ptr<QApplication>(int& argc, char** argv)> make_application;
    std::function<void()> install_qt_messages;
    std::function<SplashResult(QApplication& app)> create_splash;
    // Applies the saved theme; returns its id. Throws on failure.
    std::function<std::string(QApplication& app)> apply_theme;
    std::function<std::unique_ptr<AppWindow>()> make_window;

    // --- after the window is shown
    std::function<void(QObject* context, std::function<void(std::optional<UpdateInfo>)> callback)>
        check_for_update_async;
    std::function<void(std::function<nlohmann::ordered_json()> state_provider, bool previous_run_crashed,
                       QObject* parent)>
        start_usage_telemetry;
    std::function<std::unique_ptr<QDialog>(const UpdateInfo& info, QWidget* parent)> make_update_dialog;
    // Runs a dialog modally; its result.
    std::function<int(QDialog& dialog)> exec_dialog;
    // The event loop; its exit code.
    std::function<int(QApplication& app)> exec;

    // --- the exit
    // The updater's cancelled downloads whose threads still run.
    std::function<std::vector<QThread*>()> parked_threads;
    // QThread::wait with the milliseconds given; true when the thread has ended.
    std::function<bool(QThread& thread, int ms)> wait_thread;
    // Waits at most the milliseconds given for the day file writers of closed stores (parked at
    // the close, or writing an instrument switch's queue), but never again for one a close waited
    // its busy time-out for already; true when none runs any more.
    std::function<bool(int ms)> wait_store_writers;
    // The writes those writers have not written, queued or in progress, and the times of the
    // rows among them.
    std::function<UnwrittenStoreWrites()> queued_store_writes;
    // Waits at most the milliseconds given for the chart computations and the file jobs (exports)
    // still running on their pools; true when none runs any more.
    std::function<bool(int ms)> wait_compute_jobs;
    std::function<void()> flush_logs;
    // Ends the process at once with the code: no exit handlers, no static destruction. One that
    // returns (tests) lets the exit go on normally.
    std::function<void(int exit_code)> terminate_process;

    // --- time
    std::function<double()> wall_seconds;
    std::function<double()> monotonic_seconds;
    std::function<void(int ms)> sleep_ms;

    // This set with every empty member filled by the program's own behaviour (the window: the
    // stand-in until the workspace window takes its place).
    StartupHooks with_defaults() const;
};

// The entry's process-wide state, owned by run_app for the life of the process. The members are
// destroyed in reverse order: the window before the application.
struct StartupState {
    // The application keeps a reference to the count: it lives as long as the application.
    int argc = 0;
    char** argv = nullptr;
    std::vector<std::string> args;
    Logger log;
    std::shared_ptr<QApplication> app;
    std::unique_ptr<QSplashScreen> splash;
    double splash_start_time = 0.0;
    std::unique_ptr<AppWindow> window;
    // The guard took over a stale lock: the previous run did not end cleanly.
    bool previous_run_crashed = false;
    // A close asked for by a signal before the loop ran: the loop closes the window at once.
    bool close_requested = false;
    bool loop_running = false;
};

// The whole start, loop and exit; the process's exit code. `hooks` is completed with_defaults.
int run_app(int argc, char** argv, StartupHooks hooks = {});

// Shows the window once the splash has been up SPLASH_DURATION_SECONDS since `splash_start_time`
// (wall seconds), then keeps the splash until the window's first frame is on screen and its first
// show is finalised, at most EXPOSE_FAILSAFE_S. Without a splash it only shows the window.
void hold_splash_until_ready(QApplication& app, AppWindow& window, QSplashScreen* splash, double splash_start_time,
                             const Logger& log, const std::function<void()>& show_window_fn,
                             const StartupHooks& hooks);

// Shows the window: maximized when the saved one was (clearing that), normally otherwise; with a
// splash up the window first hides its layout until the first show is finalised.
void _show_window(StartupState& state);

// The start-up update check's answer: with a newer version, the window's notice flags, the update
// dialog, the fly-to-home dot when it was dismissed, and the home button's pulse.
void _on_startup_update_check(StartupState& state, const StartupHooks& hooks, const std::optional<UpdateInfo>& info);

// Waits at most EXIT_WORKER_GRACE_S in all for the window's running threads, the parked
// downloads and the day file writers of closed stores. Returns when none runs any more; otherwise
// removes the instance lock, flushes the log and ends the process with `exit_code` through
// hooks.terminate_process.
void _exit_past_running_workers(AppWindow* window, int exit_code, const StartupHooks& hooks);

// The platform to force before the application exists: "xcb" on a Wayland session with an X
// server beside it when the user chose none (a window there can neither place itself nor stay
// on top); none otherwise. `env` reads a variable (none when unset).
std::optional<std::string> forced_qt_platform(const std::function<std::optional<std::string>(const char*)>& env);
// Whether the platform Qt will use can show a window: not offscreen or minimal, and the display
// server its variables name.
bool display_available(const std::function<std::optional<std::string>(const char*)>& env);

// Delivers SIGINT, SIGTERM and SIGHUP to `on_signal` on the GUI thread, through a self-pipe read
// by the event loop; the previous handlers come back when it goes. One at a time.
class CloseSignalPipe final {
public:
    explicit CloseSignalPipe(std::function<void(int signal)> on_signal);
    ~CloseSignalPipe();
    CloseSignalPipe(const CloseSignalPipe&) = delete;
    CloseSignalPipe& operator=(const CloseSignalPipe&) = delete;

    bool installed() const { return _installed; }

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    bool _installed = false;
};

// The stand-in main window: the application's name as its title and "Loading workspace…" in the
// middle, until the workspace window takes its place.
std::unique_ptr<AppWindow> make_placeholder_window();

}  // namespace pelko
