#pragma once
// Named loggers that share one set of sinks: the day's log file (flushed line by line), the
// console on standard output (warnings and above) and, in tests, a capture sink. Every module asks
// for its logger by its dotted module name.

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "core/log_limits.h"

namespace pelko {

using Logger = std::shared_ptr<spdlog::logger>;

// The logger of one module ("managers.config_manager"); created on first use, shared afterwards.
Logger get_logger(std::string_view name);

// The level names the log shows: DEBUG, INFO, WARNING, ERROR, CRITICAL.
std::string_view level_name(spdlog::level::level_enum level);

// Opens (appends to) the log file at `file_path` with `file_level` and adds the console sink.
// An empty path only adds the console sink. Returns false (console only) when the file cannot open.
// `limits` folds repeats on both and caps the file: past its ceiling one WARNING says that
// logging stops for the day, and the file takes nothing more.
bool setup_logging(const std::string& file_path, spdlog::level::level_enum file_level,
                   bool console = true, const LogLimits& limits = {});

// Adds or removes a sink on the shared fan-out every logger writes to.
void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Flushes every sink, counts of folded repeats still open included; called on exit paths.
void flush_logs();

// Drops the file and console sinks again (tests and a clean shutdown); counts of folded repeats
// still open are written first.
void shutdown_logging();

// The pattern of a log-file line and of a console line.
inline constexpr const char* FILE_LOG_PATTERN = "%Y-%m-%d %H:%M:%S [%*] %n: %v";
inline constexpr const char* CONSOLE_LOG_PATTERN = "%^%#%$: %v";

// A formatter for `pattern` with the custom level flags above (%* padded, %# bare).
std::unique_ptr<spdlog::formatter> make_log_formatter(const std::string& pattern);

}  // namespace pelko
