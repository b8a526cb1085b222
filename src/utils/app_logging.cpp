/*
 * Gives the process its log file and makes sure a dying process still leaves a record in it.
 * setup_logging() settles the folder, prunes old files, opens the day's file through its other
 * overload and then points the fault handler at that same file. Two separate paths record an
 * abnormal end. A fatal signal enters on_fault(), which writes raw text to the descriptor shared
 * through dump_fd and bypasses the loggers. std::terminate enters on_terminate(), which may
 * allocate and goes through the entry logger, so the log should be open before it fires.
 */
#include "utils/app_logging.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/resource_path.h"
#include "utils/log_policy.h"
#include "version.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

Logger entry_log() { return get_logger(ENTRY_LOGGER); }

// ---- the fault dump: everything below runs inside a signal handler, so only async-signal-safe
// calls (write, backtrace_symbols_fd, raise, syscall) and no allocation.

std::atomic<int> dump_fd{-1};
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the frames array in on_fault() and for the unwinder when the normal stack is used up.
constexpr std::size_t ALT_STACK_BYTES = 256 * 1024;
constexpr int MAX_DUMP_FRAMES = 128;

// write() may take only part of the text, so the loop moves past what was accepted and tries again
// after an interruption. A zero return or another error gives up, since a signal handler has
// nowhere to report it.
void write_text(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Digits are filled in backwards from the end of the buffer: 255 in base 16 leaves 'f', then 15
// leaves another 'f', giving "ff". The 32 bytes hold a 64-bit value in the two bases used here, 10
// (at most 20 digits) and 16.
void write_number(int fd, unsigned long long value, unsigned base) {
    char buf[32];
    char* p = buf + sizeof buf;
    *--p = '\0';
    // The body runs at least once, so zero prints as "0".
    do {
        *--p = "0123456789abcdef"[value % base];
        value /= base;
    } while (value > 0);
    write_text(fd, p);
}

const char* fault_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV, access violation";
        case SIGBUS: return "SIGBUS, bus error";
        case SIGILL: return "SIGILL, illegal instruction";
        case SIGFPE: return "SIGFPE, arithmetic fault";
        case SIGABRT: return "SIGABRT, abort";
        default: return "signal";
    }
}

void on_fault(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const int fd = dump_fd.load(std::memory_order_relaxed);
    // A negative descriptor skips the dump but not the raise() at the end.
    if (fd >= 0) {
        write_text(fd, "Fatal fault: signal ");
        write_number(fd, static_cast<unsigned>(sig), 10);
        write_text(fd, " (");
        write_text(fd, fault_name(sig));
        write_text(fd, ")");
        // The address is printed only for the two memory faults, where si_addr tells which access
        // failed.
        if ((sig == SIGSEGV || sig == SIGBUS) && info != nullptr) {
            write_text(fd, " at address 0x");
            write_number(fd, reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
        }
        write_text(fd, " in thread ");
        write_number(fd, static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
        write_text(fd, "; stack, most recent call first:\n");
        void* frames[MAX_DUMP_FRAMES];
        const int n = ::backtrace(frames, MAX_DUMP_FRAMES);
        ::backtrace_symbols_fd(frames, n, fd);
    }
    errno = saved_errno;
    // SA_RESETHAND put the default action back: the fault now ends the process as it would have.
    ::raise(sig);
}

// ---- the error that escaped


std::string describe(std::exception_ptr error) {
    // Rethrowing makes the stored error the current exception, which type_name_of_current() needs
    // to find its type.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return type_name_of_current() + ": " + e.what();
    } catch (...) {
        return type_name_of_current();
    }
}

std::string current_stack_text() {
    void* frames[MAX_DUMP_FRAMES];
    const int n = ::backtrace(frames, MAX_DUMP_FRAMES);
    // backtrace_symbols() returns one allocated block for all names, so a single free() releases
    // it. If it returns null, only the heading line is produced.
    std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
    std::string out = "Stack, most recent call first:";
    for (int i = 0; names && i < n; ++i) out += std::string("\n  ") + names.get()[i];
    return out;
}

void log_unhandled(std::exception_ptr error, std::string_view where, const std::string& trace) {
    std::string text = "[FATAL] Unhandled exception";
    if (error) {
        text += "\n" + describe(error);
    } else {
        text += "\nno active exception";
    }
    if (!where.empty()) text += "\n" + std::string(where);
    if (!trace.empty()) text += "\n" + trace;
    // The whole report goes out as one record, and passing it as an argument keeps braces in an
    // error's text from being read as format fields.
    entry_log()->critical("{}", text);
}

std::atomic_flag terminating = ATOMIC_FLAG_INIT;

// Leaving through quick_exit() instead of abort() raises no SIGABRT, so on_fault() does not add a
// second dump. Anything thrown while logging is swallowed so that the exit is still reached.
[[noreturn]] void on_terminate() {
    if (terminating.test_and_set()) std::_Exit(1);  // a second thread, or a failure inside the hook
    try {
        log_unhandled(std::current_exception(), "std::terminate was called", current_stack_text());
        flush_logs();
    } catch (...) {
    }
    std::quick_exit(1);
}

}  // namespace

std::string type_name_of_current() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown";
    int status = 0;
    // The demangler allocates its result with malloc, hence the free() deleter. When it fails, the
    // raw type name is returned instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                          &std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

std::string daily_log_file_name(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    // A four-digit year gives eight digits and a terminator, well within the 16 bytes.
    char date[16];
    std::strftime(date, sizeof date, LOG_FILE_DATE_FORMAT, &local);
    return std::string(LOG_FILE_PREFIX) + date + LOG_FILE_SUFFIX;
}

AppLogging setup_logging(const AppLoggingOptions& options) {
    AppLogging result;
    if (options.logs_dir.empty()) {
        result.logs_dir = get_logs_dir();
    } else {
        result.logs_dir = options.logs_dir;
        fs::create_directories(result.logs_dir);
    }
    quiet_third_party_loggers();
    if (options.quiet_broker_loggers) options.quiet_broker_loggers();
    result.log_file = result.logs_dir / daily_log_file_name(options.now);
    // The same options.now names the file and sets the pruning age, so both agree even if midnight
    // passes during start-up. The count is kept in the result because the log is not open yet.
    result.pruned = prune_old_logs(result.logs_dir, LOG_RETENTION_DAYS, options.now);
    const LogLimits limits{LOG_REPEAT_WINDOW, LOG_FILE_MAX_BYTES, LOG_FILE_RESERVE_BYTES, options.monotonic};
    if (!setup_logging(result.log_file.string(), file_log_level(options.args, is_compiled()), true, limits))
        throw std::runtime_error("cannot open the log file " + result.log_file.string());
    auto log = entry_log();
    // From here on a problem no longer stops the start: without crash dumps the log itself still
    // works.
    if (options.fault_dump && !install_fault_dump(result.log_file))
        log->warn("[LOG] Crash dumps cannot be written into {}: {}", result.log_file.string(), std::strerror(errno));
    if (result.pruned > 0)
        log->info("[LOG] Pruned {} log file(s) older than {} days", result.pruned, LOG_RETENTION_DAYS);
    const std::string rule(BANNER_RULE_WIDTH, '=');
    log->info("{}", rule);
    log->info("[STARTUP] {} {}", APP_NAME, VERSION);
    log->info("[LOG] Log file: {}", result.log_file.string());
    log->info("{}", rule);
    std::ostream& out = options.out ? *options.out : std::cout;
    out << APP_NAME << " " << VERSION << "\n" << "Logs: " << result.logs_dir.string() << std::endl;
    return result;
}

bool install_fault_dump(const fs::path& log_file) {
    // The logger writes to this file too; O_APPEND puts each piece of a dump at the current end
    // instead of over existing lines.
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The new descriptor is published before the old one is closed, so a fault that starts in
    // between writes to an open file.
    const int previous = dump_fd.exchange(fd);
    if (previous >= 0) ::close(previous);

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
    void* warm_up[1];
    ::backtrace(warm_up, 1);

    // A repeated call reuses this block. sigaltstack() applies to the calling thread only.
    static char* alt_stack = new char[ALT_STACK_BYTES];  // lives as long as the process
    stack_t stack{};
    stack.ss_sp = alt_stack;
    stack.ss_size = ALT_STACK_BYTES;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // SA_RESETHAND and SA_NODEFER work together: the default action is back and the signal is not
    // blocked, so raise() in on_fault() takes effect at once, and a repeat of the same fault
    // during the dump ends the process instead of looping.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sig : FAULT_SIGNALS) ::sigaction(sig, &action, nullptr);
    return true;
}

void route_qt_message(QtMessageKind kind, std::string_view text) {
    // Only the warning severity is filtered; the same text at another severity is still logged.
    if (kind == QtMessageKind::warning && text.find(DROPPED_QT_WARNING) != std::string_view::npos) return;
    spdlog::level::level_enum level = spdlog::level::debug;
    switch (kind) {
        case QtMessageKind::warning: level = spdlog::level::warn; break;
        case QtMessageKind::critical: level = spdlog::level::err; break;
        case QtMessageKind::fatal: level = spdlog::level::critical; break;
        case QtMessageKind::debug:
        case QtMessageKind::info: break;
    }
    get_logger(QT_LOGGER)->log(level, "{}{}", QT_LOG_PREFIX, text);
}

// The empty trace leaves out the stack section, which on_terminate() does supply.
void _log_unhandled_exception(std::exception_ptr error, std::string_view where) { log_unhandled(error, where, {}); }

void install_terminate_hook() { std::set_terminate(on_terminate); }

}  // namespace pelko
