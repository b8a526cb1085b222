#pragma once
// The process's logging, set up once as the first step of start-up: the day's log file, warnings
// on the console, outside libraries held quiet, old files pruned, and hard crashes dumped into the
// same file. Also the rules for Qt's own messages (the Qt side only hands them over) and the
// safety net that logs an error nobody caught.
//
// Threads: setup_logging() runs on the main thread before any other thread exists. The others
// may run on any thread.

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.h"

namespace pelko {

inline constexpr const char* LOG_FILE_PREFIX = "Pelko_logs_";
inline constexpr const char* LOG_FILE_DATE_FORMAT = "%Y%m%d";
inline constexpr const char* LOG_FILE_SUFFIX = ".log";
inline constexpr int BANNER_RULE_WIDTH = 70;
inline constexpr const char* QT_LOG_PREFIX = "[QT] ";
// Qt's style-sheet engine says this whenever it resolves a weight on a pixel-sized font; harmless.
inline constexpr const char* DROPPED_QT_WARNING = "QFont::setPointSize: Point size <= 0";
// The logger names of the entry point and of Qt's own messages.
inline constexpr const char* ENTRY_LOGGER = "__main__";
inline constexpr const char* QT_LOGGER = "qt";

struct AppLoggingOptions {
    // The command line ("--debug" lowers the file's threshold to DEBUG).
    std::vector<std::string> args;
    // Empty: get_logs_dir() (which creates it).
    std::filesystem::path logs_dir;
    // Quiets the broker client's own loggers; the entry hands in suppress_ibkr_log_noise, which
    // lives with the broker feed above this layer.
    std::function<void()> quiet_broker_loggers;
    // Binds the crash dump to the file (the real start-up; tests of the file alone leave it off).
    bool fault_dump = true;
    // Where the two start-up lines go (standard output).
    std::ostream* out = nullptr;
    // The start date names the file.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // Elapsed time for folding repeated lines; empty: the steady clock.
    MonotonicNow monotonic;
};

struct AppLogging {
    std::filesystem::path logs_dir;
    std::filesystem::path log_file;
    int pruned = 0;
};

// "Pelko_logs_YYYYMMDD.log" for the local date of `at`.
std::string daily_log_file_name(std::chrono::system_clock::time_point at);

// Prunes, opens the file and the console (repeats folded, the file capped by the log policy),
// binds the crash dump, writes the banner and prints the two start-up lines. Fails (std::runtime_error, std::filesystem::filesystem_error) when the logs
// folder or the file cannot be made: nothing catches that, the start ends there.
AppLogging setup_logging(const AppLoggingOptions& options);

// Writes a stack dump straight into `log_file` when the process faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT), then lets the fault end the process as it would have. The faulting thread's
// stack is dumped; the main thread's dump runs on its own signal stack, so a stack overflow is
// caught too. False when the file cannot be opened for the dump.
bool install_fault_dump(const std::filesystem::path& log_file);

// The severities Qt gives its messages, as the Qt side hands them over.
enum class QtMessageKind { debug, info, warning, critical, fatal };

// Logs a Qt message on the logger "qt" with "[QT] ": warning as WARNING, critical as ERROR, fatal
// as CRITICAL, the rest as DEBUG; the harmless font warning is dropped.
void route_qt_message(QtMessageKind kind, std::string_view text);

// The safety net for an error that escaped: CRITICAL "[FATAL] Unhandled exception" on the entry's
// logger, the error's type and text (and `where`, when given) on the lines after it.
void _log_unhandled_exception(std::exception_ptr error, std::string_view where = {});

// Makes std::terminate log the escaping error with the stack it escaped from, flush the log and
// end the process with exit code 1 through std::quick_exit (exit handlers registered there run;
// static objects are not destroyed while other threads may still use them).
void install_terminate_hook();

// The demangled dynamic type of the exception being handled; "unknown" outside a handler.
std::string type_name_of_current();

}  // namespace pelko
