/*
 * Takes the program from its command line to its exit code. run_app fills in the missing hooks,
 * then sets up logging, the instance guard, configuration, the application object, splash, theme
 * and window, runs the event loop and tears down in a fixed order. Outside effects go through
 * StartupHooks so that they can be replaced, while StartupState carries the objects and flags from
 * step to step. Failures in the theme, update check or telemetry are logged and the start goes on;
 * a failure to set up logging, the settings folder or the window ends it with code 1. Close
 * signals travel through a pipe into the event loop.
 */
#include "gui/window/app_entry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <curl/curl.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "config/config_manager.h"
#include "config/fetch_config.h"
#include "controllers/session.h"
#include "core/resource_path.h"
#include "data/store_writers.h"
#include "gui/dialogs/update_dialog.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/close_question.h"
#include "gui/window/pelko_application.h"
#include "managers/compute_pool.h"
#include "managers/download_worker.h"
#include "managers/telemetry.h"
#include "managers/updater_self_check.h"
#include "utils/app_logging.h"
#include "utils/instance_guard.h"
#include "version.h"

namespace pelko {
namespace {

// Keeps an unset variable (none) apart from one set to nothing (an empty string). The value is
// copied because a later setenv may invalidate the pointer from getenv.
std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

// Rethrows the stored error to reach its message; a thrown value that is not a std::exception has
// no what(), so its type name is used. The pointer must not be null, as rethrowing a null one is
// undefined.
std::string error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return type_name_of_current();
    }
}

// ---- the close signals: the handler only writes the signal's number into the pipe.

std::atomic<int> close_pipe_write{-1};
// The position in this array is also the index into Impl::previous, so installing and restoring
// must walk it in the same order.
constexpr int CLOSE_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Runs in the middle of whatever the thread was doing, so it keeps to an atomic load and write(),
// which a signal handler may call. Logging and closing the window wait for the notifier in the
// event loop.
void on_close_signal(int sig) {
    // The interrupted code may be just about to read errno after a failed call, and the write
    // below can change it.
    const int saved_errno = errno;
    const int fd = close_pipe_write.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // The byte carries the signal's number: SIGTERM is 15, is written as 15 and reaches
        // on_signal as 15.
        const unsigned char byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // a full pipe already holds a close
    }
    errno = saved_errno;
}

// ---- the stand-in window

class PlaceholderWindow final : public QMainWindow, public AppWindow {
public:
    PlaceholderWindow() {
        setWindowTitle(QString::fromUtf8(APP_NAME));
        auto* label = new QLabel(QString::fromUtf8("Loading workspace\xE2\x80\xA6"), this);
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        resize(1280, 800);
    }
    QWidget* widget() override { return this; }
};

// Called from the pipe's notifier, hence as ordinary event-loop code. A signal can arrive while
// the splash is held and events are pumped by hand; it is then only remembered, and
// run_window_stage closes the window once the real loop starts.
void request_close(StartupState& state, int sig) {
    state.log->info("[EXIT] Signal {} received: closing the main window", sig);
    if (state.loop_running && state.window) {
        // The program's own close: it asks nothing.
        mark_program_close(*state.window->widget());
        // close() delivers the close event before it returns, so the mark above has to be set
        // first.
        state.window->widget()->close();
    } else {
        state.close_requested = true;
    }
}

// A settings folder that cannot be made: the log, one line on standard error and, with a display,
// the box of the data folder's form. A folder that exists but cannot be written is no reason to
// stop: its saves fail and are logged.
void refuse_config_folder(StartupState& state, const StartupHooks& hooks, const std::filesystem::filesystem_error& e) {
    const std::string folder = e.path1().string();
    const std::string reason = e.code().message();
    state.log->error("[STARTUP] The settings folder {} cannot be created: {}", folder, reason);
    std::cerr << APP_NAME << ": the settings folder " << folder << " cannot be created: " << reason << std::endl;
    try {
        // Without a display the log and the line on standard error are the whole report.
        if (!hooks.has_display()) return;
        // A message box needs an application object. It is stored in state so that it outlives the
        // box, and is made only if none exists, since Qt allows one at a time.
        if (QCoreApplication::instance() == nullptr) state.app = hooks.make_application(state.argc, state.argv);
        hooks.show_start_failure(config_folder_failure_text(folder, reason));
    } catch (...) {
        state.log->error("[STARTUP] The failure could not be shown: {}", error_text(std::current_exception()));
    }
}

// Steps from the instance guard to the splash; none when the start goes on, else the exit code.
// Not guarded here: an escaping error ends the start as unhandled.
std::optional<int> start_application(StartupState& state, const StartupHooks& hooks) {
    // The guard comes first, so a refused instance neither cleans up files nor touches the
    // configuration.
    if (!hooks.check_instance_limit()) {
        if (!hooks.has_display()) {
            std::cerr << REFUSAL_TEXT << std::endl;
            return 1;
        }
        if (QCoreApplication::instance() == nullptr) state.app = hooks.make_application(state.argc, state.argv);
        hooks.show_refusal();
        return 1;
    }
    // Kept in state because telemetry, which reports it, starts much later in run_window_stage.
    state.previous_run_crashed = hooks.previous_run_crashed();
    hooks.cleanup_old_files();
    try {
        // Only a filesystem_error is handled here, since refuse_config_folder needs its path and
        // error code; any other error goes on to run_app, which logs it as unhandled.
        hooks.make_config_folder();
    } catch (const std::filesystem::filesystem_error& e) {
        refuse_config_folder(state, hooks, e);
        return 1;
    }
    hooks.load_config();
    // Fractional scale factors as the screen gives them; only possible before the application.
    if (QCoreApplication::instance() == nullptr)
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    state.app = hooks.make_application(state.argc, state.argv);
    state.app->setApplicationName(QString::fromUtf8(APP_NAME));
    state.app->setOrganizationName(QString::fromUtf8(COMPANY_NAME));
    state.app->setWindowIcon(QIcon(QString::fromStdString(get_resource_path(APP_ICON_RESOURCE).string())));
    hooks.install_qt_messages();
    SplashResult splash = hooks.create_splash(*state.app);
    state.splash = std::move(splash.splash);
    // Zero is a mere filler without a splash: hold_splash_until_ready returns before it reads the
    // time when the splash is null.
    state.splash_start_time = state.splash ? splash.start_time : 0.0;
    return std::nullopt;
}

// A theme that cannot be applied costs a warning and not the start, so nothing thrown by the hook
// leaves this function.
void apply_saved_theme(StartupState& state, const StartupHooks& hooks) {
    try {
        const std::string id = hooks.apply_theme(*state.app);
        state.log->info("[THEME] Applied theme: {}", id);
    } catch (...) {
        state.log->warn("[THEME] Failed to apply theme: {}", error_text(std::current_exception()));
    }
}

// Builds and shows the window, starts the background services, runs the event loop and returns its
// code. An error thrown while the window is built or shown is left to run_app, which logs it as
// fatal.
int run_window_stage(StartupState& state, const StartupHooks& hooks) {
    state.log->info("[CREATE] Creating main window...");
    const double build_started = hooks.monotonic_seconds();
    state.window = hooks.make_window();
    if (!state.window || state.window->widget() == nullptr) throw std::runtime_error("no main window was made");
    state.log->debug("[CREATE] Main window built in {:.0f} ms", (hooks.monotonic_seconds() - build_started) * 1000.0);
    // A local on purpose: its destructor puts the earlier signal handlers back when this function
    // returns, before run_app destroys the window that request_close would use.
    CloseSignalPipe close_signals([&state](int sig) { request_close(state, sig); });
    if (!close_signals.installed()) state.log->warn("[EXIT] Close signals cannot reach the window: {}", std::strerror(errno));

    hold_splash_until_ready(*state.app, *state.window, state.splash.get(), state.splash_start_time, state.log,
                            [&state] { _show_window(state); }, hooks);
    state.log->info("[READY] Main window displayed");

    QWidget* window = state.window->widget();
    try {
        // The callback holds references to state and hooks, which live in run_app and so outlast
        // the event loop that runs here.
        hooks.check_for_update_async(window, [&state, &hooks](std::optional<UpdateInfo> info) {
            _on_startup_update_check(state, hooks, info);
        });
    } catch (...) {
        state.log->error("[UPDATE] Update check failed (non-fatal): {}", error_text(std::current_exception()));
    }
    try {
        // The closure keeps a plain pointer, valid until run_app resets state.window after the
        // loop has ended.
        AppWindow* w = state.window.get();
        hooks.start_usage_telemetry([w] { return w->usage_snapshot(); }, state.previous_run_crashed, window);
    } catch (...) {
        state.log->debug("[TELEMETRY] Not started: {}", error_text(std::current_exception()));
    }

    // From here on request_close closes the window directly; signals that came earlier left
    // close_requested set, which is read just below.
    state.loop_running = true;
    // The zero timer fires inside exec. Closing the window before exec would be lost on the loop,
    // because a quit has no effect until the loop runs.
    if (state.close_requested) QTimer::singleShot(0, window, [window] {
        mark_program_close(*window);
        window->close();
    });
    const int exit_code = hooks.exec(*state.app);
    state.loop_running = false;
    state.log->info("[EXIT] Application closed (code: {})", exit_code);
    // May end the process right here; the return below is reached when the workers have finished,
    // or when a replaced terminate_process comes back.
    _exit_past_running_workers(state.window.get(), exit_code, hooks);
    return exit_code;
}

}  // namespace

namespace {

// `what_fails` is a verb phrase that follows the program's name. An empty folder is printed as
// \"(unknown)\", which happens when the default data_folder hook could not name one.
std::string folder_failure_text(const char* what_fails, const std::string& folder, const std::string& reason) {
    return std::string(APP_NAME) + " " + what_fails + " and cannot start.\n\nFolder: " +
           (folder.empty() ? std::string("(unknown)") : folder) + "\n\nReason: " + reason;
}

}  // namespace

std::string start_failure_text(const std::string& folder, const std::string& reason) {
    return folder_failure_text("cannot write to its data folder", folder, reason);
}

std::string config_folder_failure_text(const std::string& folder, const std::string& reason) {
    return folder_failure_text("cannot create its settings folder", folder, reason);
}

// ---- hooks

StartupHooks StartupHooks::with_defaults() const {
    // Works on a copy and fills only the hooks that are empty, so a caller can replace one and
    // keep the defaults for the others.
    StartupHooks h = *this;
    if (!h.updater_self_check) h.updater_self_check = [](const std::vector<std::string>& a) { return run_updater_self_check(a); };
    // Once, before any thread exists; never cleaned up, since the fetch thread is never joined.
    if (!h.init_network) h.init_network = [] { curl_global_init(CURL_GLOBAL_DEFAULT); };
    // The flag is copied into the closure, which therefore does not depend on the lifetime of `h`.
    if (!h.setup_logging)
        h.setup_logging = [quiet = h.quiet_broker_loggers](const std::vector<std::string>& args) {
            AppLoggingOptions options;
            options.args = args;
            options.quiet_broker_loggers = quiet;
            pelko::setup_logging(options);
        };
    if (!h.install_exception_hook) h.install_exception_hook = install_terminate_hook;
    if (!h.check_instance_limit) h.check_instance_limit = [] { return pelko::check_instance_limit(); };
    if (!h.previous_run_crashed) h.previous_run_crashed = [] { return pelko::previous_run_crashed(); };
    if (!h.cleanup_instance_lock) h.cleanup_instance_lock = [] { pelko::_cleanup_instance_lock(); };
    if (!h.has_display) h.has_display = [] { return display_available(process_env); };
    if (!h.show_refusal)
        h.show_refusal = [] {
            QMessageBox::critical(nullptr, QString::fromUtf8(REFUSAL_TITLE), QString::fromUtf8(REFUSAL_TEXT),
                                  QMessageBox::Ok);
        };
    if (!h.data_folder)
        h.data_folder = []() -> std::string {
            // Asked after a failure, when making the folder may fail again. The path inside the
            // error is then the very folder to report; any other error gives an empty name.
            try {
                return get_user_data_dir().string();
            } catch (const std::filesystem::filesystem_error& e) {
                return e.path1().string();
            } catch (...) {
                return {};
            }
        };
    if (!h.show_start_failure)
        h.show_start_failure = [](const std::string& text) {
            QMessageBox::critical(nullptr, QString::fromUtf8(REFUSAL_TITLE), QString::fromStdString(text),
                                  QMessageBox::Ok);
        };
    if (!h.cleanup_old_files) h.cleanup_old_files = [] { pelko::cleanup_old_files(); };
    if (!h.make_config_folder) h.make_config_folder = [] { get_config_dir(); };
    if (!h.load_config)
        h.load_config = [] {
            // The manager has to be installed before config_manager() is asked for it on the next
            // line.
            install_config_manager();
            apply_fetch_config(config_manager());
        };
    if (!h.release_config)
        h.release_config = [] {
            // Nothing to flush or release when no manager was installed, for example because
            // load_config was replaced.
            if (!has_config_manager()) return;
            config::flush_config();
            release_config_manager();
        };
    if (!h.make_application)
        h.make_application = [](int& argc, char** argv) -> std::shared_ptr<QApplication> {
            // The variable must be set before the application is constructed, as Qt picks its
            // platform plugin there. Overwriting is harmless to a user's choice:
            // forced_qt_platform gives none when the variable already has a value.
            if (auto platform = forced_qt_platform(process_env)) {
                ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
                get_logger(ENTRY_LOGGER)->info("[STARTUP] Wayland session: using the {} platform", *platform);
            }
            return std::make_shared<PelkoApplication>(argc, argv);
        };
    if (!h.install_qt_messages) h.install_qt_messages = [] { qInstallMessageHandler(_qt_message_handler); };
    if (!h.create_splash) h.create_splash = [](QApplication& app) { return create_splash_screen(app); };
    if (!h.apply_theme)
        h.apply_theme = [](QApplication& app) {
            ThemeManager& themes = get_theme_manager();
            themes.set_app(&app);
            // The default id serves twice: as the fallback handed to the lookup, and as the result
            // when the saved value is not a string.
            std::string id(DEFAULT_THEME_ID);
            const auto saved = config::UI_SETTINGS().get("theme", id);
            if (saved.is_string()) id = saved.get<std::string>();
            themes.apply_theme(id);
            reconcile_chart_defaults();
            return id;
        };
    if (!h.make_window) h.make_window = make_placeholder_window;
    if (!h.check_for_update_async)
        h.check_for_update_async = [](QObject* context, std::function<void(std::optional<UpdateInfo>)> callback) {
            update_checker().check_for_update_async(context, std::move(callback));
        };
    if (!h.start_usage_telemetry)
        h.start_usage_telemetry = [](std::function<nlohmann::ordered_json()> state, bool crashed, QObject* parent) {
            pelko::start_usage_telemetry(std::move(state), crashed, parent);
        };
    if (!h.make_update_dialog)
        h.make_update_dialog = [](const UpdateInfo& info, QWidget* parent) -> std::unique_ptr<QDialog> {
            return std::make_unique<UpdateDialog>(info.current_version, info.latest_version, std::nullopt,
                                                  UPDATE_MODE, parent);
        };
    if (!h.exec_dialog) h.exec_dialog = [](QDialog& dialog) { return dialog.exec(); };
    if (!h.exec) h.exec = [](QApplication& app) { return app.exec(); };
    if (!h.parked_threads)
        h.parked_threads = [] {
            // Copies the workers into a list of their base class, so that the exit code deals with
            // plain QThread pointers.
            std::vector<QThread*> threads;
            for (DownloadWorker* worker : pelko::parked_threads()) threads.push_back(worker);
            return threads;
        };
    if (!h.wait_thread) h.wait_thread = [](QThread& thread, int ms) { return thread.wait(QDeadlineTimer(ms)); };
    if (!h.wait_store_writers)
        h.wait_store_writers = [](int ms) { return wait_for_store_writers(std::chrono::milliseconds(ms)); };
    if (!h.queued_store_writes) h.queued_store_writes = [] { return pelko::queued_store_writes(); };
    if (!h.wait_compute_jobs) h.wait_compute_jobs = [](int ms) { return wait_for_pool_jobs(ms); };
    if (!h.flush_logs)
        h.flush_logs = [] {
            try {
                pelko::flush_logs();
            } catch (...) {
                // A sink that cannot flush now has nothing more to give.
            }
        };
    // _exit skips static destructors and exit handlers, which is what _exit_past_running_workers
    // needs while threads still use those objects.
    if (!h.terminate_process) h.terminate_process = [](int code) { ::_exit(code); };
    if (!h.wall_seconds)
        h.wall_seconds = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    // Used for durations, since this clock does not jump when the computer's time is set;
    // wall_seconds serves the splash, whose start time it is compared with.
    if (!h.monotonic_seconds)
        h.monotonic_seconds = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!h.sleep_ms) h.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return h;
}

// ---- the sequence

namespace {

// Does nothing when the setting is absent. A text that parse_utc rejects is reported and otherwise
// ignored, so a typing error does not stop the start.
void start_development_clock(const Logger& log) {
    // Tests of the live road run at a fixed market hour whatever the hour and the day; the shipped
    // program always keeps the computer's clock.
    const std::optional<std::string> text = development_setting("TL_PELKO_FAKE_NOW");
    if (!text) return;
    if (const std::optional<UtcTime> start = parse_utc(*text)) {
        start_wall_clock_at(*start);
        log->info("[STARTUP] Development clock: the wall clock starts at {}", format_utc(*start));
    } else {
        log->warn("[STARTUP] TL_PELKO_FAKE_NOW is no instant ('{}'): the computer's clock stays", *text);
    }
}

}  // namespace

int run_app(int argc, char** argv, StartupHooks given) {
    // Both this and state stay in this frame until the end, because callbacks made further down
    // refer to them.
    const StartupHooks hooks = given.with_defaults();
    StartupState state;
    state.argc = argc;
    state.argv = argv;
    state.args.assign(argv, argv + argc);

    // The updater's release check: nothing else of the start runs, not even the log.
    if (std::find(state.args.begin(), state.args.end(), SELF_CHECK_SWITCH) != state.args.end()) {
        try {
            return hooks.updater_self_check(state.args);
        } catch (...) {
            std::cerr << "Updater self-check failed: " << error_text(std::current_exception()) << std::endl;
            return 1;
        }
    }
    hooks.init_network();
    // No logger exists yet, so a failure in this block can be told only on standard error and in a
    // box.
    try {
        hooks.setup_logging(state.args);
    } catch (...) {
        const std::string reason = error_text(std::current_exception());
        std::cerr << APP_NAME << ": logging could not be set up: " << reason << std::endl;
        // Started from a desktop, nobody reads stderr: the user is told in a box as well.
        try {
            // The box has its own try: when it cannot be shown, the reason goes to standard error
            // and the exit code stays 1.
            if (hooks.has_display()) {
                if (QCoreApplication::instance() == nullptr) state.app = hooks.make_application(state.argc, state.argv);
                hooks.show_start_failure(start_failure_text(hooks.data_folder(), reason));
            }
        } catch (...) {
            std::cerr << APP_NAME << ": the failure could not be shown: " << error_text(std::current_exception())
                      << std::endl;
        }
        return 1;
    }
    // state.log is first set here; the helpers below write to it without a check.
    state.log = get_logger(ENTRY_LOGGER);
    hooks.install_exception_hook();
    start_development_clock(state.log);

    try {
        // A value means the start was refused and is the exit code; none means it goes on. Logs
        // are flushed before each early return so the reason is written out.
        if (auto refused = start_application(state, hooks)) {
            hooks.flush_logs();
            return *refused;
        }
    } catch (...) {
        _log_unhandled_exception(std::current_exception());
        hooks.flush_logs();
        return 1;
    }
    // Needs the application made by start_application, and comes before the window so that the
    // window is built with the theme in place.
    apply_saved_theme(state, hooks);

    int exit_code = 1;
    try {
        exit_code = run_window_stage(state, hooks);
    } catch (...) {
        state.log->error("[ERROR] Fatal error: {}\n{}", error_text(std::current_exception()), type_name_of_current());
        // The splash would otherwise stay on screen while the failed start is wound up.
        if (state.splash) state.splash->close();
        hooks.flush_logs();
        return 1;
    }
    // The window saved everything when it closed; it goes before the configuration, and both
    // before the application.
    state.window.reset();
    state.splash.reset();
    hooks.release_config();
    // Comes after the window and the configuration are gone, so lines logged during their teardown
    // are written as well.
    hooks.flush_logs();
    return exit_code;
}

// Two waits follow each other: the splash stays up for its minimum time, then the window is shown
// and the splash goes once the window is on screen. Without a splash the window is shown at once.
void hold_splash_until_ready(QApplication& app, AppWindow& window, QSplashScreen* splash, double splash_start_time,
                             const Logger& log, const std::function<void()>& show_window_fn,
                             const StartupHooks& hooks) {
    if (splash == nullptr) {
        show_window_fn();
        return;
    }
    // Readable first: the floor counts from the splash's appearance, so a slow build costs nothing more.
    const double floor_deadline = splash_start_time + SPLASH_DURATION_SECONDS;
    // With a floor of 2 s and a splash shown at 100.0, a build that ends at 101.5 waits another
    // half second, and one that ends at 103.0 does not wait. Pumping events meanwhile keeps the
    // splash painted and lets close signals in.
    while (hooks.wall_seconds() < floor_deadline) {
        app.processEvents();
        hooks.sleep_ms(HAND_OFF_POLL_MS);
    }
    show_window_fn();
    // Counted from after the show call, so time spent on the splash's minimum is not taken from
    // the window's chance to appear.
    const double failsafe_deadline = hooks.wall_seconds() + EXPOSE_FAILSAFE_S;
    QWidget* widget = window.widget();
    const auto exposed = [widget] {
        // A widget has no window handle until its native window is created, hence the null check.
        const QWindow* handle = widget->windowHandle();
        return handle != nullptr && handle->isExposed();
    };
    const auto ready = [&] { return exposed() && window.first_show_completed(); };
    while (hooks.wall_seconds() < failsafe_deadline && !ready()) {
        app.processEvents();
        hooks.sleep_ms(HAND_OFF_POLL_MS);
    }
    // Asks about exposure alone: a window that is on screen but has not completed its first show
    // by the deadline still gets the normal hand-over. finish() itself waits for the window to be
    // shown, so a window that is not exposed takes the direct close instead.
    if (exposed()) {
        splash->finish(widget);
    } else {
        log->warn("[SPLASH] First-frame exposure not reported within failsafe \xE2\x80\x94 releasing splash anyway "
                  "(fail-open)");
        splash->close();
    }
}

void _show_window(StartupState& state) {
    AppWindow& window = *state.window;
    // Must come before the show calls below, as it concerns the first show; without a splash it is
    // skipped.
    if (state.splash) window.hide_layout_until_first_show();
    if (window.pending_maximize()) {
        window.widget()->showMaximized();
        // The request is used up here, so a later reader of the flag does not maximize the window
        // again.
        window.clear_pending_maximize();
    } else {
        window.widget()->show();
    }
}

// An empty `info` means the check failed. The window is told of the outcome in each case, and the
// dialog is opened only when an update is available.
void _on_startup_update_check(StartupState& state, const StartupHooks& hooks, const std::optional<UpdateInfo>& info) {
    // The result arrives through a callback, so the window is checked for and not assumed.
    if (!state.window) return;
    AppWindow& window = *state.window;
    // A failure reaches About as the periodic check's does; "Up to Date" would be a guess.
    window.note_update_check(info);
    if (!info || !info->update_available) return;
    try {
        state.log->info("[UPDATE] Notifying user: {} -> {}", info->current_version,
                        info->latest_version.value_or("None"));
        // Before the dialog opens, so the window's own periodic notice does not open it again.
        window.set_update_notice(info->latest_version);
        std::unique_ptr<QDialog> dialog = hooks.make_update_dialog(*info, window.widget());
        const int result = hooks.exec_dialog(*dialog);
        // Only a dismissed dialog flies to the home button; the pulse that follows starts whatever
        // the answer was.
        if (result == QDialog::Rejected) window.animate_fly_to_home(dialog.get());
        window.start_update_pulse();
    } catch (...) {
        state.log->error("[UPDATE] Update notification failed (non-fatal): {}", error_text(std::current_exception()));
    }
}

// Returns normally when the threads, store writers and compute jobs have all ended, which lets
// run_app do its usual teardown. Otherwise it logs what still runs and ends the process. A null
// window merely contributes no threads.
void _exit_past_running_workers(AppWindow* window, int exit_code, const StartupHooks& hooks) {
    std::vector<QThread*> threads;
    if (window != nullptr) threads = window->running_threads();
    for (QThread* parked : hooks.parked_threads()) threads.push_back(parked);
    // One grace for all of them: a later thread waits only what is left.
    const double deadline = hooks.monotonic_seconds() + EXIT_WORKER_GRACE_S;
    const auto left_ms = [&] {
        const double left = (deadline - hooks.monotonic_seconds()) * 1000.0;
        // Never negative, because a wait of -1 means forever to QDeadlineTimer. A quarter of a
        // second left gives about 250; once the deadline has passed the result is 0, and the
        // remaining waits just look at the current state.
        return left > 0.0 ? static_cast<int>(left) : 0;
    };
    for (QThread* thread : threads) hooks.wait_thread(*thread, left_ms());
    // A closed store's writer may still log, and its log and registry go with the static teardown.
    const bool writers_ended = !hooks.wait_store_writers || hooks.wait_store_writers(left_ms());
    // A chart computation reads the calendars and registries the static teardown frees as well, and
    // an export logs; a copy cut short leaves only its staging file, which the next start sweeps.
    const bool jobs_ended = !hooks.wait_compute_jobs || hooks.wait_compute_jobs(left_ms());
    // Asks each thread again after the waits, so one that ended while a later one was waited for
    // counts as finished.
    const bool threads_ended = std::none_of(threads.begin(), threads.end(), [](QThread* t) { return t->isRunning(); });
    if (threads_ended && writers_ended && jobs_ended) return;
    // Destroying a running thread aborts the process; a normal exit would destroy it. Everything
    // was saved when the window closed, so the process ends without the teardown.
    if (!threads_ended)
        get_logger(ENTRY_LOGGER)->warn("[EXIT] A worker thread is still running: ending the process without it");
    if (!writers_ended) {
        // Read after the wait, so writes completed during the grace are not reported. One left
        // over reads \"1 queued write not written\", three read \"3 queued writes not written\",
        // followed by the row times in brackets if there are any.
        const UnwrittenStoreWrites left = hooks.queued_store_writes ? hooks.queued_store_writes() : UnwrittenStoreWrites{};
        // The rows among them, named as the rows-not-saved lines name them.
        const std::string rows = left.row_times.empty() ? "" : " (" + rows_and_every_time(left.row_times) + ")";
        // Rows given up at the user's word leave a writer that still runs with nothing to write.
        const std::string what = left.writes == 0 ? std::string("with nothing left to write")
                                                  : fmt::format("{} queued {} not written{}", left.writes,
                                                                left.writes == 1 ? "write" : "writes", rows);
        get_logger(ENTRY_LOGGER)->warn("[EXIT] A day file writer is still running, {}: ending the process without it",
                                       what);
    }
    if (!jobs_ended)
        get_logger(ENTRY_LOGGER)->warn("[EXIT] A chart computation or an export is still running: ending the process without it");
    hooks.cleanup_instance_lock();  // no exit handler will run
    // The last chance for the warnings above: ending the process with _exit runs no destructor
    // that would write them out.
    hooks.flush_logs();
    hooks.terminate_process(exit_code);
}

// ---- platform

std::optional<std::string> forced_qt_platform(const std::function<std::optional<std::string>(const char*)>& env) {
    // A platform already chosen in the environment wins; an empty value counts as no choice.
    if (non_empty(env("QT_QPA_PLATFORM"))) return std::nullopt;
    const bool wayland = env("XDG_SESSION_TYPE") == std::optional<std::string>("wayland") ||
                         non_empty(env("WAYLAND_DISPLAY"));
    // Picks X11 in a Wayland session, but only when an X display is offered too. With
    // XDG_SESSION_TYPE=wayland and DISPLAY=:0 the result is \"xcb\"; without DISPLAY it is none
    // and Qt chooses for itself.
    if (wayland && non_empty(env("DISPLAY"))) return "xcb";
    return std::nullopt;
}

// Decides from the environment alone, before any application exists, whether a box could be shown.
// For \"offscreen;wayland-egl\" with WAYLAND_DISPLAY set, the first name is passed over and the
// second gives true; \"offscreen\" alone gives false even with an X display.
bool display_available(const std::function<std::optional<std::string>(const char*)>& env) {
    const bool x11 = non_empty(env("DISPLAY"));
    const bool wayland = non_empty(env("WAYLAND_DISPLAY"));
    const std::string list = env("QT_QPA_PLATFORM").value_or("");
    if (list.empty()) return x11 || wayland;
    // A list of platforms is tried in order: one that can show a window is enough.
    std::size_t begin = 0;
    while (begin <= list.size()) {
        // A last name has no semicolon after it: find gives npos, which is cut to the length, and
        // begin then moves past the end and stops the loop.
        const std::size_t end = std::min(list.find(';', begin), list.size());
        std::string name = list.substr(begin, end - begin);
        name = name.substr(0, name.find(':'));  // platform options follow a colon
        if (name == "xcb") {
            // A prefix test, so that variants such as \"wayland-egl\" count as Wayland too.
            if (x11) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (wayland) return true;
        } else if (!name.empty() && name != "offscreen" && name != "minimal") {
            return true;  // draws on a device of its own (framebuffer, EGL, VNC)
        }
        begin = end + 1;
    }
    return false;
}

// ---- close signals

struct CloseSignalPipe::Impl {
    // Index 0 is the reading end and index 1 the writing end. The value -1 means not opened, and
    // the destructor skips it.
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    // The handlers found at installation, one for each entry of CLOSE_SIGNALS, kept so the
    // destructor can put them back.
    struct sigaction previous[std::size(CLOSE_SIGNALS)] = {};
    std::function<void(int)> on_signal;
};

CloseSignalPipe::CloseSignalPipe(std::function<void(int signal)> on_signal) : _impl(std::make_unique<Impl>()) {
    _impl->on_signal = std::move(on_signal);
    // The handler has no argument for an object and finds the pipe through one global descriptor,
    // so a single instance can be in place at a time. A second one stays uninstalled and its
    // destructor leaves the first one's handlers alone.
    if (close_pipe_write.load() >= 0) return;  // another one is in place
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the reading loop
    // needs read() to fail on an empty one in order to stop. Close-on-exec keeps the pipe out of
    // programs started from here.
    if (::pipe2(_impl->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    _impl->notifier = std::make_unique<QSocketNotifier>(_impl->fds[0], QSocketNotifier::Read);
    // The closure takes the address of the heap object, which does not move for as long as the
    // pipe object owns it.
    Impl* impl = _impl.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, impl->notifier.get(), [impl] {
        unsigned char bytes[16];
        ssize_t n = 0;
        // Drains the pipe, so several signals that arrived before the loop woke are handled in one
        // go: bytes 2 and 15 call on_signal twice, in that order.
        while ((n = ::read(impl->fds[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < n; ++i) impl->on_signal(bytes[i]);
    });
    // Published before the handlers are installed, so a signal that arrives straight away already
    // finds a pipe to write to.
    close_pipe_write.store(_impl->fds[1]);
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    // System calls interrupted by these signals are resumed where the system supports it, instead
    // of failing with EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(CLOSE_SIGNALS); ++i) ::sigaction(CLOSE_SIGNALS[i], &action, &_impl->previous[i]);
    _installed = true;
}

// Undoes the constructor in reverse: the old handlers return first and the descriptor is
// withdrawn, then the notifier goes, and the pipe is closed last, so neither the handler nor the
// notifier is left with a closed descriptor. After a failed installation it only frees what was
// opened.
CloseSignalPipe::~CloseSignalPipe() {
    if (_installed) {
        for (std::size_t i = 0; i < std::size(CLOSE_SIGNALS); ++i) ::sigaction(CLOSE_SIGNALS[i], &_impl->previous[i], nullptr);
        close_pipe_write.store(-1);
    }
    _impl->notifier.reset();
    for (int fd : _impl->fds)
        if (fd >= 0) ::close(fd);
}

std::unique_ptr<AppWindow> make_placeholder_window() { return std::make_unique<PlaceholderWindow>(); }

}  // namespace pelko
