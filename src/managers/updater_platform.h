#pragma once
// The few operating-system services the updater needs, Qt-free: where Windows PowerShell lies
// (from the system call, never the environment), the running process image, whether the copy is
// installed for all users, and starting a hidden child (waited for, with its output) or a
// detached one. Only Windows runs children here: elsewhere both starts fail with a clear text,
// so the updater fails closed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// Windows: <system folder>\WindowsPowerShell\v1.0\powershell.exe, the system folder from
// GetSystemDirectoryW; empty when the system does not say. Elsewhere: empty.
std::filesystem::path powershell_exe();

// The file of the running process. Windows: GetModuleFileNameW (a cut name is refused), then the
// start path argv[0], then the path the runtime recorded (detail::pick_app_executable); Linux:
// /proc/self/exe. Empty only when nothing answers.
std::filesystem::path app_executable();

// Whether `inner` lies in `folder` (or is it) under Windows path rules: whole components
// compared, letter case ignored. Both are taken as given (resolve them first).
bool path_within_windows_rules(const std::filesystem::path& inner, const std::filesystem::path& folder);

// Whether the running copy lies under one of the Program Files folders (ProgramFiles,
// ProgramFiles(x86), ProgramW6432). Always false off Windows.
bool is_all_users_install();

struct ChildRun {
    bool started = false;
    bool timed_out = false;  // killed at the time-out
    int exit_code = -1;
    std::string out;  // standard output, as bytes
    std::string err;
    std::string start_error;  // why it could not start
};

// Runs `exe` with `args` with its window hidden, captures both streams and waits at most
// `timeout_s`; a child still running then is killed.
ChildRun run_hidden_child(const std::filesystem::path& exe, const std::vector<std::string>& args, double timeout_s);

// Starts `exe` with `args` detached: no window, a process group of its own, the standard
// streams on the null device; nothing waits for it and no handle is kept. False with `error`
// set when it could not start.
bool start_detached_child(const std::filesystem::path& exe, const std::vector<std::string>& args, std::string& error);

// Makes `dir` this user's private folder: created with mode 0700 (its parents as needed), or
// accepted when it already is a real folder owned by this user (its mode then set to 0700).
// Throws std::runtime_error when it is a link, not a folder, or someone else's.
void prepare_private_dir(const std::filesystem::path& dir);

// Removes `dir` with everything in it without ever following a link: a link inside is removed
// itself, its target untouched. What cannot be removed is skipped. Throws std::runtime_error,
// removing nothing, when `dir` itself is a link or someone else's folder. False when it did not
// exist.
bool remove_tree_no_follow(const std::filesystem::path& dir);

// Whether this platform runs the restart watcher (Windows only).
bool platform_runs_watcher();

struct LibraryLoad {
    bool ok = false;
    std::string detail;  // the file it was loaded from, or the error text
};
// Loads the shared library `name` by name, as the program's own loader would find it.
LibraryLoad load_library_by_name(const std::string& name);

namespace detail {
// How the system answered the question for the running process's file name.
enum class ModuleNameAnswer { taken, failed, cut };
// GetModuleFileNameW's return `length` for a buffer of `capacity` characters: 0 is a failure
// with an error, the whole buffer a cut name.
ModuleNameAnswer module_name_answer(unsigned long length, unsigned long capacity);
// The process image from the answers in turn: the module file when taken; else the start path
// `argv0` made absolute against `cwd` with links resolved (the file need not exist); else
// `recorded`, the runtime's program path. A failed module answer logs the debug line
// "[UPDATER] GetModuleFileNameW unavailable; falling back to argv[0]" first.
std::filesystem::path pick_app_executable(ModuleNameAnswer answer, const std::filesystem::path& module_file,
                                          const std::optional<std::filesystem::path>& argv0,
                                          const std::filesystem::path& cwd, const std::filesystem::path& recorded);

// A Windows command line for `args` (each quoted as the C runtime reads it back).
std::wstring windows_command_line(const std::filesystem::path& exe, const std::vector<std::string>& args);
}  // namespace detail

}  // namespace pelko
