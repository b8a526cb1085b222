#include "utils/log_policy.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/logger.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

constexpr std::string_view LOG_PREFIX = "Pelko_logs_";
constexpr std::string_view LOG_SUFFIX = ".log";

bool same_text(std::string_view a, std::string_view b) {
#ifdef _WIN32
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
#else
    return a == b;
#endif
}

}  // namespace

void quiet_third_party_loggers() {
    for (std::string_view name : THIRD_PARTY_LOGGERS) get_logger(name)->set_level(spdlog::level::warn);
}

spdlog::level::level_enum file_log_level(const std::vector<std::string>& argv, bool compiled) {
    const bool debug_flag = std::find(argv.begin(), argv.end(), "--debug") != argv.end();
    const char* env = std::getenv("TL_PELKO_DEBUG");
    if (debug_flag || (env != nullptr && *env != '\0')) return spdlog::level::debug;
    return compiled ? spdlog::level::info : spdlog::level::debug;
}

bool is_daily_log_name(std::string_view name) {
    if (name.size() < LOG_PREFIX.size() + LOG_SUFFIX.size()) return false;
    return same_text(name.substr(0, LOG_PREFIX.size()), LOG_PREFIX) &&
           same_text(name.substr(name.size() - LOG_SUFFIX.size()), LOG_SUFFIX);
}

int prune_old_logs(const fs::path& log_dir, int keep_days) {
    return prune_old_logs(log_dir, keep_days, std::chrono::system_clock::now());
}

int prune_old_logs(const fs::path& log_dir, int keep_days, std::chrono::system_clock::time_point now) {
    const auto cutoff = now - std::chrono::seconds(static_cast<long long>(keep_days) * 86'400);
    int deleted = 0;
    std::error_code ec;
    fs::directory_iterator it(log_dir, ec);
    if (ec) return 0;  // missing or unlistable folder: nothing to prune
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (!is_daily_log_name(path.filename().string())) continue;
        std::error_code entry_ec;
        // fs::remove would delete an empty folder too; only files are pruned.
        if (fs::is_directory(fs::symlink_status(path, entry_ec)) || entry_ec) continue;
        const auto mtime = fs::last_write_time(path, entry_ec);
        if (entry_ec) continue;
        if (std::chrono::file_clock::to_sys(mtime) >= cutoff) continue;
        if (fs::remove(path, entry_ec) && !entry_ec) ++deleted;
    }
    return deleted;
}

}  // namespace pelko
