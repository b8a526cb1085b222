#pragma once
// The restart watcher as text: a single-use Windows PowerShell script that waits for the
// application to exit, checks the installer's signature again against the pinned publisher while
// it holds the file open (so it cannot be swapped before it starts), runs it silently (elevated
// for an all-users install) and starts the application again on every path. Pure text; built and
// tested everywhere, run only on Windows.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

inline constexpr const char* WATCHER_SCRIPT_NAME = "restart_watcher.ps1";
inline constexpr const char* WATCHER_LOG_NAME = "update_watcher.log";

// Text ready to stand between two single quotes in a PowerShell command: every character that
// PowerShell reads as a single quotation mark (U+0027, U+2018, U+2019, U+201A, U+201B) written
// twice. `text` is UTF-8.
std::string ps_literal(std::string_view text);

// A path as UTF-8 text.
std::string path_text(const std::filesystem::path& path);

struct WatcherInputs {
    std::filesystem::path log_file;   // the watcher's log
    long long pid = 0;                // the application's process id
    bool all_users = false;           // the running copy lies under Program Files
    std::filesystem::path installer;  // the verified installer
    std::vector<std::string> thumbprints;  // pinned SHA-256 thumbprints of the signing certificate
    std::filesystem::path exe;        // the process image to relaunch
    std::filesystem::path workdir;    // its folder
};

// The installer's launch statement (one line).
std::string installer_launch_statement(const std::filesystem::path& installer, bool all_users);

// The script with every placeholder filled, in one pass (a value is never searched for further
// placeholders). Lines end in LF.
std::string build_watcher_script(const WatcherInputs& inputs);

// The bytes the script file holds: a UTF-8 byte-order mark, then the text with CR LF line ends.
std::string watcher_script_file_bytes(std::string_view script);

namespace detail {
// The template with its placeholders "@LOG@", "@PID@", "@ALLUSERS@", "@INSTALLER@",
// "@THUMBPRINTS@", "@LAUNCH@", "@EXE@" and "@WORKDIR@".
std::string_view watcher_template();
}  // namespace detail

}  // namespace pelko
