#pragma once
// The session library of the history store: every day file of the folder as the user sees them
// (the session list, the storage summary, deletion to the recycle bin, retention), the export of
// a day file, the provenance of any file (its instrument and feed) and what the process remembers
// of it, and the checks that open a file from outside before the store views it. Runs on the GUI
// thread, but for the jobs of an export, of the session list, of Delete ALL's moves and of the
// retention clean-up; every file it reads is opened on a short read-only, hardened connection of
// its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utc_time.h"
#include "data/history_day_files.h"
#include "data/sqlite_db.h"

namespace pelko {

namespace detail {
struct HistoryProbe;
}

struct HistorySessionEntry {
    std::filesystem::path path;
    std::string name;
    std::string instrument;
    std::optional<TradingDay> date;
    std::int64_t size_bytes = 0;
    std::optional<std::string> feed;
    // Another program holds the file: nothing of it could be read now.
    bool held = false;
};

struct HistoryTrashResult {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::int64_t errors = 0;
    // Files not tried: the moves were stopped before them (the program quit).
    std::int64_t left = 0;
};

// Delete ALL's moves, made ready on the GUI thread: how many day files go, and the moves as a job
// for any thread that holds the files and the way to the bin by value, nothing of the store. A day
// file is three moves ("-wal", "-shm", then the file); the first that fails stops that file's and
// brings back the pieces already moved. Before each file the job asks `next(files done so far)`
// whether to go on, so a stop falls only between files and every file lies with its siblings
// wholly in the folder or wholly in the bin (but for a piece that could not come back: the log
// says where it lies).
struct HistoryTrashMoves {
    std::int64_t files = 0;
    std::function<HistoryTrashResult(const std::function<bool(std::int64_t done)>& next)> run;
};

struct HistoryExportResult {
    bool success = false;
    std::string filename;
    std::string error;
};

// What opening a day file from outside the data folder found.
struct HistoryExternalLoadResult {
    bool success = false;
    std::string date;  // YYYY-MM-DD
    std::int64_t count = 0;
    std::optional<std::string> instrument_id;
    std::optional<double> detected_strike_step;
    std::string error;
};

namespace history_library {

// What a file's meta row says of it: its ticker and its feed, each filtered as user input is.
// `held`: another connection's lock kept the file from being read now.
struct Provenance {
    std::optional<std::string> ticker, feed;
    bool held = false;
};
// Read on a short read-only, hardened connection of its own.
Provenance provenance_of(const std::filesystem::path& db_path);

// The provenance of every file read so far, for the life of the process, each with the stamp the
// file and its "-wal" had when it was read (size, modification time, inode and change time): a
// file is read again only once one of them changed, or when it was held at its last read. A change
// in place with its modification time put back still moves the change time, and another file moved
// over the name brings its own inode. It looks at the files with stat only and keeps nothing on
// disk, and nothing of a file its folder's latest listing no longer holds. Any thread; a read runs
// outside its lock.
class ProvenanceMemory final {
public:
    using Reader = std::function<Provenance(const std::filesystem::path&)>;
    explicit ProvenanceMemory(Reader read = provenance_of) : _read(std::move(read)) {}
    Provenance of(const std::filesystem::path& file);
    // Forgets every file of `folder` that `listed`, the latest listing of that folder, does not hold.
    void keep_only(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& listed);
    // The process's own, which every store's session library shares.
    static const std::shared_ptr<ProvenanceMemory>& process();

private:
    // What one stat of a file tells of it; the times in nanoseconds.
    struct FileStamp {
        std::uintmax_t size = 0;
        std::int64_t mtime_ns = 0;
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::int64_t ctime_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Stamp {
        FileStamp file;
        std::optional<FileStamp> log;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<FileStamp> file_stamp(const std::filesystem::path& file);
    // None when the file itself cannot be looked at: it is read, and not remembered.
    static std::optional<Stamp> stamp_of(const std::filesystem::path& file);

    friend struct detail::HistoryProbe;
    const Reader _read;
    std::mutex _lock;
    std::map<std::filesystem::path, std::pair<Stamp, Provenance>> _known;  // guarded by _lock
};

// Provenance of any file; none when the file cannot be read or names nothing.
std::optional<std::string> read_instrument_from_db(const std::filesystem::path& db_path);
std::optional<std::string> read_feed_from_db(const std::filesystem::path& db_path);
std::optional<std::string> infer_instrument_from_db(const std::filesystem::path& db_path);
std::optional<std::string> instrument_id_of_file(const std::filesystem::path& file_path);

// The file's size with its "-wal" and "-shm" siblings.
std::int64_t file_size_with_siblings(const std::filesystem::path& db_file);

// Puts a piece moved to the bin back at `name`, never over what lies there now, and takes the
// bin's record of it away; throws std::filesystem::filesystem_error when it cannot, the piece
// left in the bin.
void back_from_trash(const std::filesystem::path& landed, const std::filesystem::path& name);

// Every history file of the folder (iter_all_history_files' order) with its size and its
// siblings', as file_size_with_siblings counts them, from one listing of the folder: a stat for
// each file the listing holds, none for a sibling it does not.
struct SizedHistoryFile {
    std::filesystem::path path;
    std::int64_t size_bytes = 0;
};
std::vector<SizedHistoryFile> history_files_with_sizes(const std::filesystem::path& dir);

}  // namespace history_library

namespace detail {

// A file from outside that passed the checks, opened for replay.
struct OutsideFile {
    std::filesystem::path resolved;
    TradingDay day;
    std::int64_t count = 0;
    std::optional<std::string> instrument_id;
    std::optional<double> detected_strike_step;
    std::string file_feed;  // the feed in its meta row, empty when none
    // This store's own file of that day: not opened here, but by the store's opener (read-only;
    // a set-up it needs is the writer's job).
    bool ours = false;
    std::optional<sql::Database> db;  // the hardened read-only connection of a file not ours
};

class SessionLibrary final {
public:
    explicit SessionLibrary(const DayFiles& files) : _files(files) {}

    // The sessions' list as a job to run on any thread: it holds the folder and the provenance memory
    // by value and nothing of this library or its store, so it may outlive both. Every file is
    // listed; only those new or changed since the memory last read them are opened.
    std::function<std::vector<HistorySessionEntry>()> list_job() const;
    std::pair<std::int64_t, std::int64_t> storage_summary(const std::optional<std::filesystem::path>& keep) const;
    // `release` lets go of every handle the store holds on the files about to move (it is given
    // them), without waiting, before they move.
    HistoryTrashResult delete_all_to_trash(const std::optional<std::filesystem::path>& keep,
                                           const std::function<void(const std::vector<std::filesystem::path>&)>& release) const;
    // The same in two steps: the listing and `release` now, on the calling thread; the moves as
    // the job returned. Each file is on its way out for the whole process from before `release`
    // until its own moves end (those a stop leaves, until the job ends).
    HistoryTrashMoves trash_moves(const std::optional<std::filesystem::path>& keep,
                                  const std::function<void(const std::vector<std::filesystem::path>&)>& release) const;
    // `in_use`: files the export must never overwrite (the live day file, the open file). The
    // copy is made under a staging name beside the destination and takes the destination's name
    // only once complete and checked: an export that fails or is cut short leaves no file there
    // and the earlier file, if any, as it was.
    HistoryExportResult export_file(const std::filesystem::path& source_path, const std::filesystem::path& destination_path,
                                    const std::vector<std::filesystem::path>& in_use) const;
    // The same export as a job to run later on any thread: it holds everything it needs by value
    // (the folder, the check) and nothing of this library or its store, so it may outlive both.
    // A source another program holds is waited for one busy time-out (10 s), on that thread.
    std::function<HistoryExportResult()> export_job(const std::filesystem::path& source_path,
                                                    const std::filesystem::path& destination_path,
                                                    std::vector<std::filesystem::path> in_use) const;
    // Removes the staging copies that exports cut short by a crash left behind (at start; every
    // export also does so first).
    void sweep_unfinished_exports() const;
    // Where the staging copies not yet finished are listed: in the store's folder.
    std::filesystem::path unfinished_exports_record() const;
    // The retention clean-up as a job for the file pool: it deletes this instrument's and feed's
    // files older than the retention window, never `keep`, and only a day file of this store or
    // one that holds nothing: a file of another program under a day's name, one SQLite cannot
    // read, one locked or closed to us now and one a connection of this process has open are
    // kept, and each is said once in this library's life. Each file is marked on its way
    // (day_file_state) before it is removed. The setting is read now, on the calling thread; the
    // listing, the checks and the removals are the job's. Empty when the setting keeps every day.
    // The job holds everything by value and nothing of this library but what its runs share, so
    // it may outlive the library; a stop_cleanup() ends it between files.
    std::function<void()> cleanup_job(TradingDay today, const std::filesystem::path& keep) const;
    // Starts cleanup_job on the file pool; nothing when it is empty.
    void start_cleanup(TradingDay today, const std::filesystem::path& keep) const;
    // No clean-up of this library goes on to another file; waits only for the file a job has in
    // hand. For the store's close: the later jobs return at once.
    void stop_cleanup() const;
    // Whether every clean-up job made so far has ended, waiting at most `timeout` for it.
    bool wait_for_cleanup(std::chrono::milliseconds timeout) const;
    // Checks an outside file and opens it for replay; the error text to show otherwise.
    // `day_of` gives the trading day of the first stored time when the name carries none.
    std::variant<OutsideFile, std::string> open_outside(const std::filesystem::path& source_path,
                                                        const std::function<TradingDay(UtcTime)>& day_of) const;

    // Seams: where retention reads `retention_days` (default: HISTORY_SETTINGS, nothing deleted
    // while no configuration store exists) and how a piece goes to the recycle bin (default
    // QFile::moveToTrash; answers where it landed, none when it did not reach a trash folder).
    std::function<std::optional<nlohmann::ordered_json>()> retention_days_source;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> move_to_trash;
    // Seam: how a piece whose file could not follow it comes back from the bin (default:
    // history_library::back_from_trash); throws when it cannot.
    std::function<void(const std::filesystem::path& landed, const std::filesystem::path& name)> back_from_trash;
    // Seam: the check a finished copy passes before it takes the destination's name (default:
    // SQLite's quick_check); throws to refuse the copy.
    std::function<void(const std::filesystem::path& copy)> check_copy;
    // Seam: what the session list remembers of each file's provenance (default: the process's own).
    std::shared_ptr<history_library::ProvenanceMemory> provenance = history_library::ProvenanceMemory::process();
    // Seam: runs on the clean-up's thread before each expired file, with the files done so far
    // (between files: no file is in hand).
    std::function<void(std::int64_t done)> before_expired_file;

    // What a library's clean-up jobs share with it, under `lock`.
    struct CleanupRuns {
        std::mutex lock;
        std::condition_variable changed;
        bool stop = false;
        // A job is at a file (its checks or its removal).
        bool in_hand = false;
        std::uint64_t made = 0, ended = 0;
        // The expired files already said to be kept (retention runs at start and at each day roll).
        std::set<std::filesystem::path> kept;
    };

private:
    const DayFiles& _files;
    const std::shared_ptr<CleanupRuns> _cleanup = std::make_shared<CleanupRuns>();
};

}  // namespace detail
}  // namespace pelko
