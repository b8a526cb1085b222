#pragma once
// Two updater services outside the download flow. The self-check ("--updater-self-check"
// [report path]) reports what the restart watcher would do from this very executable: the image
// it would relaunch, whether that is the application's own binary, the install kind, the
// relaunch command, and whether the docking framework loads; it writes the report, prints it and
// answers 0 for OK, else 1. The start-up clean-up removes the staging folder an earlier update
// left, never following a link inside it.

#include <filesystem>
#include <string>
#include <vector>

namespace pelko {

inline constexpr const char* SELF_CHECK_SWITCH = "--updater-self-check";
inline constexpr const char* SELF_CHECK_REPORT_NAME = "updater_self_check.txt";

// The whole command; `argv` with the program's path first.
int run_updater_self_check(const std::vector<std::string>& argv);
// The nine-line report (each line ended by "\n"); creates the logs folder when it is missing.
std::string updater_self_check_report();
// Removes the staging folder (update_staging_dir() unless given); never fails towards the caller.
void cleanup_old_files(const std::filesystem::path& staging_dir = {});

namespace detail {
// "<library> OK (<file>)" or "MISSING (<error>)".
std::string docking_framework_status(const std::string& library_name);
// The library name this build loads the docking framework under.
std::string docking_library_name();
// Whether a file name is a generic host's (the dynamic loader, a DLL host), in any letter case.
bool is_generic_host_name(const std::string& file_name);

// The report's file: the argument after the switch unless it is missing or begins with "-", else
// "updater_self_check.txt" in `logs_dir`.
std::filesystem::path self_check_report_path(const std::vector<std::string>& argv, const std::filesystem::path& logs_dir);

struct SelfCheckFacts {
    std::filesystem::path exe;
    bool exe_exists = false;
    bool all_users = false;
    std::string docking;  // docking_framework_status()
    std::string docking_library;
    std::string watcher_script;  // empty: none (a platform that runs no watcher)
    bool runs_watcher = true;
};
std::string self_check_report_from(const SelfCheckFacts& facts);
}  // namespace detail

}  // namespace pelko
