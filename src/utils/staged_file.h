#pragma once
// Finishes a file that takes more than one write (a database copy, a download) so that its name
// only ever shows a complete, checked content: the content goes to a new staging file in the
// target's folder, is forced to disk and checked, and only then is renamed over the target. While
// a staging file exists it can be listed in a small record, so that a start after a crash removes
// what the crash left, and only that.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "utils/atomic_write.h"

namespace pelko {

// The staging files that were created and not yet finished or removed, kept as one JSON file.
// Thread-safe within the process. sweep() removes a listed file only while it is still a plain
// file named like a staging file, and never one whose process is still running.
class StagingRecord final {
public:
    explicit StagingRecord(std::filesystem::path file) : _file(std::move(file)) {}
    const std::filesystem::path& file() const { return _file; }

    // Lists `staging`, and the siblings that travel with it, under this process. Throws AtomicWriteError.
    void add(const std::filesystem::path& staging, const std::vector<std::string>& sibling_suffixes) const;
    // Takes `staging` off the list; a record that cannot be written is logged.
    void drop(const std::filesystem::path& staging) const noexcept;
    // Removes every listed staging file (with its siblings) that its process left behind; an entry
    // whose files cannot be removed stays for the next sweep. Answers how many were removed.
    int sweep() const noexcept;
    // The listed staging files.
    std::vector<std::filesystem::path> listed() const;

private:
    std::filesystem::path _file;
};

struct StagedWriteOptions {
    // Files named after a file plus a suffix that belong to its content (a database's journals).
    // Removed with the staging file, and beside the target just before the rename, so that stale
    // ones never pair with the new content.
    std::vector<std::string> sibling_suffixes = {};
    // Permission bits of the new file, before the process's umask.
    unsigned mode = 0600;
    // Where the staging file is listed while it exists; none: not listed.
    const StagingRecord* record = nullptr;
};

// Writes `target` (whose folder must exist) through a staging file named by staging_name_for,
// created new (never through a link) with options.mode: `fill` writes the content to the path it
// is given and has closed everything it opened when it returns; the file is then forced to disk,
// `verify` checks it (throws to refuse it), and it is renamed over `target` and the folder
// synced. On any failure (an exception from `fill` or `verify` included, rethrown as it is) the
// staging file and its siblings are removed and `target` is as it was; other failures throw
// AtomicWriteError.
void write_through_staging(const std::filesystem::path& target,
                           const std::function<void(const std::filesystem::path& staging)>& fill,
                           const std::function<void(const std::filesystem::path& staging)>& verify,
                           const StagedWriteOptions& options = {});

// "<target name>.<16 hex digits>.partial" in the target's folder, the digits fresh at each call.
std::filesystem::path staging_name_for(const std::filesystem::path& target);
// Whether a file name has the form staging_name_for gives.
bool is_staging_name(std::string_view file_name);

namespace detail {
// The steps both atomic writers share; each throws AtomicWriteError naming the path.
using FileHandle = int;
// A new file (O_CREAT | O_EXCL, never through a link).
FileHandle create_new_file(const std::filesystem::path& path, unsigned mode);
void write_all(FileHandle fd, const std::filesystem::path& path, std::string_view bytes);
void sync_file(FileHandle fd, const std::filesystem::path& path);
void close_file(FileHandle fd, const std::filesystem::path& path);
void close_file_quietly(FileHandle fd) noexcept;
// Renames `staging` over `target` in one step, then makes the rename durable (best effort).
void rename_over(const std::filesystem::path& staging, const std::filesystem::path& target);

[[noreturn]] void throw_file_error(const std::string& what, const std::filesystem::path& path, std::error_code code);
int process_id();
}  // namespace detail

}  // namespace pelko
