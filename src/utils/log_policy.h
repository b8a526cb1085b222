#pragma once
// What the log file holds: outside libraries only at WARNING and above, INFO in a shipped build and
// DEBUG for a developer, repeats folded, daily files of 50 MB (then warnings and errors only, up to
// a reserve) kept for two weeks.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace pelko {

inline constexpr int LOG_RETENTION_DAYS = 14;
// A storm of one line (a broker's error per request) is written once per window, then counted.
inline constexpr std::chrono::seconds LOG_REPEAT_WINDOW{10};
// A day's log file takes every level up to this; past it, only warnings and errors.
inline constexpr std::uintmax_t LOG_FILE_MAX_BYTES = 50ull * 1024 * 1024;
// Past the ceiling, warnings and errors fill this much at most, and its last quarter is kept for a
// fatal report.
inline constexpr std::uintmax_t LOG_FILE_RESERVE_BYTES = 4ull * 1024 * 1024;

// The loggers under which outside libraries' own diagnostics are routed into our log: libcurl's
// debug trace and SQLite's error-log callback. Held at WARNING.
inline constexpr std::array<std::string_view, 2> THIRD_PARTY_LOGGERS = {"curl", "sqlite"};

// Sets every logger of THIRD_PARTY_LOGGERS to WARNING, creating it if needed.
void quiet_third_party_loggers();

// DEBUG with an argument exactly "--debug" or a non-empty TL_PELKO_DEBUG; else INFO when
// `compiled`, DEBUG in a development run.
spdlog::level::level_enum file_log_level(const std::vector<std::string>& argv, bool compiled);

// Deletes the files "Pelko_logs_*.log" directly in `log_dir` last modified strictly before
// now - keep_days days; returns how many. Entries that cannot be read or deleted are skipped.
int prune_old_logs(const std::filesystem::path& log_dir, int keep_days = LOG_RETENTION_DAYS);
int prune_old_logs(const std::filesystem::path& log_dir, int keep_days, std::chrono::system_clock::time_point now);

// True for the name of a daily log file ("Pelko_logs_*.log"; case-blind on Windows).
bool is_daily_log_name(std::string_view file_name);

}  // namespace pelko
