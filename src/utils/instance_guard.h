#pragma once
// One running instance per user. The lock is the exclusive creation of ".instance.lock" in the
// user data folder, holding the holder's pid; a lock left behind by a run that died is recognised
// as stale and taken over, and the per-process lock files of older clients are still honoured.
// The guard touches nothing but its own files and the log, and asks the operating system about
// processes itself (Linux: kill(pid, 0) and /proc), so a refused launch leaves everything alone.
//
// Threads: the guard runs once on the main thread, before any other thread exists.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/utc_time.h"

namespace pelko {

// The instance limit, quoted in the refusal messages.
inline constexpr int MAX_INSTANCES = 1;
inline constexpr const char* INSTANCE_LOCK_NAME = ".instance.lock";
// How long an empty lock counts as being written by another launch that is starting right now.
inline constexpr double LOCK_HANDOVER_S = 10.0;
// Held with flock while a stale lock is judged, deleted and created again, so two launches never
// take the same stale lock over at once. It stays in the folder; it is never a lock by itself.
inline constexpr const char* INSTANCE_TAKEOVER_NAME = ".instance.takeover";
// Legacy lock files hold a pid and nothing else; anything longer is not one.
inline constexpr std::size_t LOCK_FILE_MAX_BYTES = 32;

struct InstanceGuardOptions {
    // The folder of the lock files; empty: get_user_data_dir() (which creates it).
    std::filesystem::path data_dir;
    // Ages the modification time of an empty lock.
    WallClock now = system_wall_clock();
};

class InstanceGuard final {
public:
    explicit InstanceGuard(InstanceGuardOptions options = {});

    // Takes the lock: true when this process may start (it then holds the lock), false to refuse.
    bool check_instance_limit();
    // Removes the lock this guard took, if any; whatever its content, errors ignored.
    void cleanup_instance_lock() { _cleanup_instance_lock(); }

    // True once a stale lock was removed: the previous run did not end cleanly.
    bool previous_run_crashed() const { return _previous_run_crashed; }
    // The lock file this guard holds, once acquired.
    const std::optional<std::filesystem::path>& lock_file() const { return _instance_lock_file; }

private:
    friend struct InstanceGuardProbe;

    // The pids of live holders of legacy lock files; deletes the stale ones.
    std::vector<int> _get_running_instances();
    void _cleanup_instance_lock();
    std::filesystem::path data_dir();

    InstanceGuardOptions _options;
    std::optional<std::filesystem::path> _instance_lock_file;
    bool _previous_run_crashed = false;
};

// The pid written in a lock file: the whole text, white space trimmed, as a decimal integer. None
// when the file cannot be read (a symbolic link, not a regular file, over LOCK_FILE_MAX_BYTES) or
// holds no integer, an empty file included.
std::optional<int> _lock_holder(const std::filesystem::path& lock);
// Whether a process with this pid is alive: pids outside 1..pid_max, a missing process, one we may
// not signal and a zombie are not; one found whose state cannot be read is.
bool _is_process_running(int pid);
// The executable that process runs, as the kernel reports it (" (deleted)" dropped); none when
// it cannot be read.
std::optional<std::string> _process_image(int pid);
// Whether that live process runs a program of our file name (letter case ignored); undecidable
// (either image unreadable) counts as ours.
bool _holder_is_pelko(int pid);

// The entry's guard: the process-wide lock in the user data folder. On success the lock's removal
// is registered for exit (std::exit and std::quick_exit both run it).
bool check_instance_limit();
void _cleanup_instance_lock();
bool previous_run_crashed();

}  // namespace pelko
