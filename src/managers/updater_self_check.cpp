/*
 * Answers whether an update started from this executable could bring the application back, and
 * clears the staging folder of an earlier update. updater_self_check_report gathers the facts from
 * the system into a SelfCheckFacts, and self_check_report_from turns them into text without asking
 * the system anything, so a report can be built for any platform from given facts.
 * run_updater_self_check writes and prints that text and takes its exit code from the verdict
 * line, which ties it to the label width and the verdict wording. The clean-up is independent of
 * the check.
 */
#include "managers/updater_self_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/resource_path.h"
#include "managers/auto_updater.h"
#include "managers/updater_platform.h"
#include "managers/watcher_script.h"

#ifndef PELKO_DOCKING_LIBRARY
#error "PELKO_DOCKING_LIBRARY (the docking framework's library file name) must be set by the build"
#endif

namespace fs = std::filesystem;

namespace pelko {
namespace {

constexpr const char* VERDICT_OK = "OK";
constexpr const char* VERDICT_NO_DOCKING = "FAIL - the docking framework does not load from this binary";
constexpr const char* VERDICT_NO_RELAUNCH = "FAIL - the watcher would not relaunch this app";

// Pads to 32 columns so the values line up; run_updater_self_check searches for the verdict with
// this same padding.
std::string label(std::string_view words) { return fmt::format("{:<32}", words); }
const char* truth(bool value) { return value ? "True" : "False"; }

std::string lower(std::string text) {
    // The cast to unsigned char is required, since tolower is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The carriage return counts as blank because getline cuts at "\n" only and would leave it on each
// line of a CRLF script.
std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

namespace detail {

std::string docking_library_name() { return PELKO_DOCKING_LIBRARY; }

std::string docking_framework_status(const std::string& library_name) {
    // This really loads the library into the process, so the status reflects its dependencies too
    // and not just whether the file exists.
    const LibraryLoad load = load_library_by_name(library_name);
    if (!load.ok) return "MISSING (" + load.detail + ")";
    return library_name + " OK (" + load.detail + ")";
}

bool is_generic_host_name(const std::string& file_name) {
    const std::string name = lower(file_name);
    // Expects a bare file name without folders. rfind with position 0 is a prefix test, so
    // "ld-linux-x86-64.so.2" matches.
    return name == "rundll32.exe" || name == "dllhost.exe" || name.rfind("ld-linux", 0) == 0 || name == "ld.so";
}

fs::path self_check_report_path(const std::vector<std::string>& argv, const fs::path& logs_dir) {
    const auto it = std::find(argv.begin(), argv.end(), SELF_CHECK_SWITCH);
    // The end test comes before the dereference, so a switch in last place falls back to the
    // default. A following argument such as "--verbose" is taken as another switch, not as a file.
    if (it != argv.end() && it + 1 != argv.end() && !(it + 1)->empty() && (it + 1)->front() != '-')
        return fs::path(std::u8string((it + 1)->begin(), (it + 1)->end()));
    return logs_dir / SELF_CHECK_REPORT_NAME;
}

// The verdict looks at the relaunch first: if that fails, a docking failure shows only on its own
// line. The wording of the watcher script matters here, because relaunch lines are found by their
// text.
std::string self_check_report_from(const SelfCheckFacts& f) {
    std::vector<std::string> relaunch_lines;
    std::istringstream script(f.watcher_script);
    for (std::string line; std::getline(script, line);)
        if (line.find("Start-Process -FilePath") != std::string::npos && line.find("-WorkingDirectory") != std::string::npos)
            relaunch_lines.push_back(trim(line));
    // The file name under either separator: the report may describe a Windows image anywhere.
    const std::string exe_text = path_text(f.exe);
    // For C:\App\Pelko.exe the last separator is at 6, so the name starts at 7. Without a
    // separator npos + 1 wraps to 0 and the whole text is the name.
    const bool app_binary = !is_generic_host_name(exe_text.substr(exe_text.find_last_of("/\\") + 1));
    // Where no watcher runs, a missing relaunch line is no failure; the image must still exist and
    // not be a generic host.
    const bool relaunches = f.exe_exists && app_binary && (!f.runs_watcher || !relaunch_lines.empty());
    // Relies on docking_framework_status starting a success with the library name and " OK"; the
    // two must change together.
    const bool docking_ok = f.docking.rfind(f.docking_library + " OK", 0) == 0;
    const char* verdict = relaunches ? (docking_ok ? VERDICT_OK : VERDICT_NO_DOCKING) : VERDICT_NO_RELAUNCH;
    const std::string relaunch = !f.runs_watcher ? "n/a" : relaunch_lines.empty() ? "MISSING" : relaunch_lines.front();
    std::string out;
    out += "Tallmere Pelko updater self-check\n";
    out += label("process image (app_executable):") + path_text(f.exe) + "\n";
    out += std::string("  exists: ") + truth(f.exe_exists) + "\n";
    out += std::string("  name is the app binary: ") + truth(app_binary) + "\n";
    out += label("host executable (NEVER used):") + "(none: a native build runs in no host)\n";
    out += label("all-users install:") + truth(f.all_users) + "\n";
    out += label("docking framework:") + f.docking + "\n";
    out += label("relaunch line:") + relaunch + "\n";
    out += label("verdict:") + verdict + "\n";
    return out;
}

}  // namespace detail

std::string updater_self_check_report() {
    detail::SelfCheckFacts f;
    f.exe = app_executable();
    std::error_code ec;
    // An empty path is ruled out first, and with the error code a path that cannot be examined
    // counts as missing instead of throwing.
    f.exe_exists = !f.exe.empty() && fs::exists(f.exe, ec);
    f.all_users = AutoUpdater::is_all_users_install();
    f.docking_library = detail::docking_library_name();
    f.docking = detail::docking_framework_status(f.docking_library);
    f.runs_watcher = platform_runs_watcher();
    const fs::path logs = get_logs_dir();
    // A placeholder installer: nothing is downloaded or written.
    f.watcher_script = watcher_script_for(update_staging_dir() / "Tallmere-Pelko-Setup-00000000.exe", logs);
    return detail::self_check_report_from(f);
}

int run_updater_self_check(const std::vector<std::string>& argv) {
    const std::string report = updater_self_check_report();
    const fs::path file = detail::self_check_report_path(argv, get_logs_dir());  // the report made it already
    {
        // Each "\n" becomes "\r\n" in the file on every platform, and binary mode keeps the
        // Windows runtime from adding a second "\r". The console gets the text unconverted.
        std::string crlf;
        for (char c : report) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(crlf.data(), static_cast<std::streamsize>(crlf.size()));  // a failed write is not reported
    }
    std::cout << report << "\n" << std::flush;
    // "verdict:" has 8 characters and label pads it to 32, hence the 24 spaces. A change to that
    // width or to VERDICT_OK must be repeated here, or every run would answer 1.
    return report.find("verdict:                        OK") != std::string::npos ? 0 : 1;
}

void cleanup_old_files(const fs::path& staging_dir) {
    const Logger log = get_logger("managers.auto_updater");
    try {
        // Worked out inside the try, so an exception while finding the default folder also ends as
        // a warning.
        const fs::path dir = staging_dir.empty() ? update_staging_dir() : staging_dir;
        // False means there was no folder, which is the normal case and is not logged. A link or
        // another user's folder throws and ends in the warning below.
        if (remove_tree_no_follow(dir)) log->info("[UPDATER] Cleaned up temp update folder");
    } catch (const std::exception& e) {
        log->warn("[UPDATER] Cleanup error (non-critical): {}", e.what());
    }
}

}  // namespace pelko
