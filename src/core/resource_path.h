#pragma once
// Where the program finds its shipped files and keeps the user's own files. Nothing is cached:
// every call reads the environment again and makes sure the folder exists.

#include <filesystem>
#include <optional>
#include <string>

namespace pelko {

// True in the shipped build (built with PELKO_SHIPPED_BUILD), false in a development run.
bool is_compiled();

// The resource folder joined with `relative_path` (forward slashes accepted); never checked or
// created. Shipped build: the folder of the running program. Development run: the source tree's
// "resources" folder.
std::filesystem::path get_resource_path(const std::filesystem::path& relative_path);

// The user data folder, created with its parents. Shipped build: $LOCALAPPDATA/Tallmere/Pelko when
// LOCALAPPDATA is set (even empty), else below the home folder (Linux: $XDG_DATA_HOME or
// ~/.local/share). Development run: $TL_PELKO_DATA_DIR as it stands when non-empty, else the root
// of the source tree.
std::filesystem::path get_user_data_dir();

// get_user_data_dir()/"logs" and get_user_data_dir()/"historical_data", created likewise.
std::filesystem::path get_logs_dir();
std::filesystem::path get_historical_data_dir();

// $TL_PELKO_CONFIG_DIR as it stands when non-empty (created with its parents), else
// get_user_data_dir().
std::filesystem::path get_config_dir();

// In a development run, a non-empty $`env_name`; none in the shipped build, which never reads these
// variables. Tests point the program's outside addresses at loopback fakes with them.
std::optional<std::string> development_setting(const char* env_name);

// `shipped_url`, or in a development run a non-empty $`env_name` (see development_setting).
std::string development_url(const char* env_name, const char* shipped_url);

// Failures to create a folder reach the caller as std::filesystem::filesystem_error with the path.

namespace detail {
// Tests only: answer is_compiled() with `compiled` until reset with std::nullopt.
void set_compiled_for_testing(std::optional<bool> compiled);
// The folder of the running program (from the OS, not the working folder).
std::filesystem::path program_dir();
// The root of the source tree this program was built from.
std::filesystem::path source_root();
}  // namespace detail

}  // namespace pelko
