#pragma once
// A thin RAII layer over the SQLite C API: a connection, a prepared statement with bound
// parameters, and a transaction guard that rolls back unless committed. Every failure is a
// SqliteError carrying SQLite's result code, so callers can tell an operational error (a busy or
// locked file, a missing table or column) from a constraint violation or a damaged file.
//
// A connection is used by one thread at a time; the history store decides which thread.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pelko::sql {

// A value bound to or read from a statement: NULL, an integer, a real or text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Values = std::vector<Value>;

inline Value null_value() { return std::monostate{}; }
// A real that is not finite (NaN: unknown) becomes NULL.
Value real_or_null(double v);
Value real_or_null(std::optional<double> v);
Value text_or_null(const std::optional<std::string>& v);
bool is_null(const Value& v);
// The value as a real (integers widen, text is not converted); none for NULL or text.
std::optional<double> as_real(const Value& v);
std::optional<std::string> as_text(const Value& v);

class SqliteError : public std::runtime_error {
public:
    // `system_errno`: the OS error behind a file SQLite could not open or reach (0 when none).
    SqliteError(int code, int extended_code, const std::string& message, int system_errno = 0);
    // SQLite's "not a database" report, for a file found unreadable before a connection met it.
    static SqliteError not_a_database(const std::string& message);
    int code() const { return _code; }
    int extended_code() const { return _extended; }
    int system_errno() const { return _system_errno; }
    // The database could not carry out the statement (busy or locked file, missing or duplicate
    // table or column, read-only or unreachable file, interrupt, disk full), as opposed to a
    // constraint violation, a damaged file or a misuse of the interface.
    bool is_operational() const;
    // Another connection holds the file (SQLITE_BUSY), or a table of it (SQLITE_LOCKED).
    bool is_busy() const;
    // Not a database, or a damaged one.
    bool is_corrupt() const;
    // The disk (or the user's quota) is full.
    bool is_disk_full() const;
    // The file or its folder cannot be written or created: read-only, no permission, or a file
    // that could not be opened because the OS refused it (EACCES, EPERM, EROFS).
    bool is_read_only() const;
    // A file SQLite could not open for another reason (a path longer than SQLite takes, a
    // missing folder, too many open files).
    bool is_cannot_open() const;

private:
    int _code;
    int _extended;
    int _system_errno;
};

class Database;

// A file's identity: its device and inode.
struct FileIdentity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

// The calls on this thread that got through to a file (a step that gave a row or ran to its end,
// an exec that ran) are numbered in order: the number of the latest one to `file` (by its
// identity, so a file replaced under its name starts anew), 0 for none or a file that cannot be
// looked at. Only ever grows; a reader compares it before and after a read to tell an answer read
// from the file from one that came from a cache, or from another file.
std::uint64_t latest_call_through_on_this_thread(const std::filesystem::path& file);

// One prepared statement. Parameters are 1-based as in SQLite; columns 0-based.
class Statement final {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    explicit operator bool() const { return _stmt != nullptr; }

    void bind(int index, const Value& value);
    void bind_all(const Values& values);
    // Resets for another run; the bindings stay.
    void reset();

    // Advances; true while a row is available, false when done.
    bool step();
    // Binds, runs to completion and resets; returns the number of rows changed.
    int execute(const Values& values = {});

    int column_count() const;
    std::string column_name(int i) const;
    // Index of a result column by name, none when absent.
    std::optional<int> column_index(std::string_view name) const;
    bool is_null(int i) const;
    double get_double(int i) const;
    std::int64_t get_int64(int i) const;
    std::string get_text(int i) const;
    Value get_value(int i) const;
    // By column name; throws SqliteError (misuse) when the result has no such column.
    Value get(std::string_view name) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt, std::optional<FileIdentity> file, Database* home = nullptr)
        : _db(db), _stmt(stmt), _home(home), _file(file) {}
    void check(int rc) const;
    int require_column(std::string_view name) const;
    // Finalizes, or hands a statement of the connection's cache back to it.
    void release() noexcept;

    // Looks names up without building a string for each.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using ColumnNames = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

    sqlite3* _db = nullptr;
    sqlite3_stmt* _stmt = nullptr;
    Database* _home = nullptr;
    // The connection's file, whose calls through a step counts.
    std::optional<FileIdentity> _file;
    // Result column positions by name, as of the statement's `_names_stamp`-th recompilation.
    mutable ColumnNames _names;
    mutable int _names_stamp = 0;
};

// Immutable: read-only, and SQLite is told the file cannot change, so it creates nothing beside
// it (no -shm or -wal) and takes no locks.
enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly, Immutable };

class Database final {
public:
    Database() = default;
    // Opens `path` (a plain file name, never a URI) with the busy wait given in milliseconds.
    Database(const std::filesystem::path& path, OpenMode mode = OpenMode::ReadWriteCreate,
             int busy_timeout_ms = 10000);
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    bool is_open() const { return _db != nullptr; }
    explicit operator bool() const { return is_open(); }
    const std::filesystem::path& path() const { return _path; }
    OpenMode mode() const { return _mode; }

    // Closes; a failure to close is reported (statements left open keep the handle alive, which
    // the layer never does since statements are scoped). A closed connection closes again silently.
    void close();
    // Closes ignoring every error.
    void close_quietly() noexcept;

    // Runs one or more statements without parameters.
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    // As prepare, for a statement run again and again (a replay's per-step reads): the compiled
    // statement goes back to the connection when the returned one ends, reset and unbound, and
    // the next call with the same text takes it again. Statements never outlive their connection.
    Statement prepare_cached(std::string_view sql);
    // Prepares, binds, runs to completion; returns the rows changed.
    int execute(std::string_view sql, const Values& values = {});
    // The first column of the first row, or none when no row comes back.
    std::optional<Value> query_value(std::string_view sql, const Values& values = {});
    // Every row, each as its column values in order.
    std::vector<Values> query_rows(std::string_view sql, const Values& values = {});

    std::int64_t last_insert_rowid() const;
    int changes() const;
    // True while an explicit or implicit transaction is open on this connection.
    bool in_transaction() const;
    // Rolls back an open transaction, ignoring errors; nothing when none is open.
    void rollback_quietly() noexcept;

    // Hardens a connection to a file this program did not create: defensive mode (no writes to
    // the schema through pragmas or shadow tables) and untrusted schema functions.
    void set_defensive();
    // Interrupts any one statement once it has run about `max_steps` virtual-machine steps; it
    // then fails with SQLITE_INTERRUPT ("interrupted"). For reads of files nobody vouches for.
    void limit_statement_steps(std::int64_t max_steps);
    // A folder this connection's file lives in alone (a private copy), removed once it closes.
    void remove_on_close(std::filesystem::path folder) { _remove_on_close = std::move(folder); }

    // Whether the name it was opened under no longer holds its file (renamed, removed or
    // replaced since). A file layer that does not answer is checked against the file system: the
    // name's file identity against the one the file had when it was opened.
    bool file_has_moved() const;
    // Whether the file's write-ahead log is no longer at its name (removed, or another file
    // there) since `remember_log()` saw it; false while none was remembered.
    bool log_has_moved() const;
    // Takes note of the log now at the file's name, when there is one (a file in WAL mode).
    void remember_log();
    // This connection's close leaves the file's logs at its name: for a connection whose file or
    // log is no longer the one at the name, whose close would otherwise delete what lies there
    // now (another file's logs).
    void keep_logs_on_close();
    // The file is one of this program's own day files: the close of this connection, when it is
    // the process's last on the file and only reads, leaves no log with frames at a name whose
    // folder can be written (a read-write connection opened on the file closes after it, and so
    // writes the log into the file and removes it as the last close of one that may write does,
    // when no other program has the file open). Never for another program's file.
    void write_log_in_at_last_close() { _write_log_in = true; }


    // Whether a connection of this process has the file at `path` open now (by its file identity,
    // under any name). Opening and closing that file outside SQLite would drop every POSIX lock
    // this process holds on it.
    static bool open_in_process(const std::filesystem::path& path);

    // The key the process knows a file's name by: its normal form (a path in it already, as a
    // folder's listing gives thousands, is its own key).
    static std::string name_key(const std::filesystem::path& path);

    // A name closed to every open of the process, its file on `way` out of the folder: an open
    // of it fails at once as busy (SQLITE_BUSY), as if another program held it, until it is
    // opened again. Closing is refused (false) while it is closed already and, for the clean-up's
    // removal, while a connection of the process has the file open or an open of the name is under
    // way (the Trash's files have their connections let go). The checks and every open's own look
    // at the name are under one lock, so no open slips in between.
    enum class Way { CleanUp, Trash };
    static bool close_name(const std::filesystem::path& path, Way way);
    static void reopen_name(const std::filesystem::path& path);
    // Opens again every name closed for `way`.
    static void reopen_names(Way way);
    // The way the name's file is on; none while the name is open.
    static std::optional<Way> name_closed(const std::filesystem::path& path);

    // The commits this process's connections that may write (any mode but the read-only ones)
    // have made to this connection's file, by its file identity: `begun` when a COMMIT starts,
    // `landed` once it is in the log. A reader tells another program's commit by them: its
    // `PRAGMA data_version` moved while neither did.
    struct ProcessCommits {
        std::uint64_t begun = 0;
        std::uint64_t landed = 0;
        bool operator==(const ProcessCommits&) const = default;
    };
    ProcessCommits process_commits() const;
    // The same for any file, by its identity.
    static ProcessCommits process_commits_of(const FileIdentity& file);
    // The process's commits landed in the file at `path` since it was first seen there (the
    // `seen`-th sighting; 0, none landed, while not seen there since it took the name): what it
    // landed before, elsewhere or before it was put back, landed in another file of the name.
    // A name is seen only while something counts its commits: `keep` begins the count (the file
    // of the process at the name, if any, seen there from now on; the next one a connection
    // opens there otherwise), which lasts until let go. An idle name keeps nothing.
    struct NameCommits {
        std::optional<FileIdentity> id;
        std::uint64_t seen = 0;
        std::uint64_t landed = 0;
    };
    static NameCommits commits_at_name(const std::filesystem::path& path, bool keep = false);
    static void let_commits_at_name_go(const std::filesystem::path& path);
    // The identity of the file now at `path`; none when there is none or it cannot be looked at.
    static std::optional<FileIdentity> identity_at(const std::filesystem::path& path) { return id_of(path); }
    // The identity of the file as opened; none for a file that could not be looked at.
    std::optional<FileIdentity> file_identity() const { return _file_id; }

    // "PRAGMA wal_checkpoint(TRUNCATE)" without the connection's busy wait: a reader or writer in
    // the way blocks it at once. SQLite reports a blocked checkpoint as a result, not an error.
    struct Checkpoint {
        bool blocked = false;
        std::int64_t log_frames = -1;
        std::int64_t checkpointed = -1;
        // Every frame of the log is in the file.
        bool complete() const { return !blocked && log_frames == checkpointed; }
    };
    Checkpoint checkpoint_without_waiting();

    sqlite3* handle() const { return _db; }

private:
    friend class Statement;
    [[noreturn]] void fail(int rc, std::string_view context = {}) const;
    void take_back(Statement& st) noexcept;
    void finalize_cached() noexcept;

    // The step allowance of the statement running now, counted in progress-handler calls.
    struct StepLimit {
        std::int64_t calls_left = 0;
        std::int64_t calls_allowed = 0;
        static constexpr int STEPS_PER_CALL = 100000;
    };
    void detach_step_limit() noexcept;
    void release() noexcept;

    sqlite3* _db = nullptr;
    std::filesystem::path _path;
    OpenMode _mode = OpenMode::ReadWriteCreate;
    // Device and inode of the file as opened, and of its log as last remembered.
    using FileId = FileIdentity;
    static std::optional<FileId> id_of(const std::filesystem::path& path);
    // This process's record of one file, by its identity: the connections that have it open and
    // the commits of those that may write. Made at a connection's open and kept for as long as
    // the process runs, so it never moves and its counts never start again.
    struct FileRecord;
    struct FileRecords;
    static FileRecords& file_records();
    // Counts an open of `path` under way, or throws SQLITE_BUSY when the name is closed.
    // A log is read only with the file it was written with: before the open, the logs beside
    // another file than the one the process last knew at the name, that file's, are set aside
    // (the names they took are given back, to be told once the lock is let go).
    static std::vector<std::filesystem::path> begin_open(const std::filesystem::path& path);
    // The open ended: `file`, when it opened one, gets its record (made when it has none yet),
    // one more connection counted in it, and is the file the process knows at the name from now
    // on when the connection reads logs. Both under the one lock.
    static FileRecord* end_open(const std::filesystem::path& path, const std::optional<FileIdentity>& file,
                                bool reads_logs);
    // Takes the connection out of those that have its file open; true when it was the last.
    bool leave_record() const noexcept;
    // What the process last knew at this connection's name, told at its last close: whether a
    // log lies there still, and which.
    void note_last_close() const noexcept;
    // A read-write connection to this connection's file, opened while this one still has it open,
    // that writes the log into it once this one closes; none where nothing is to be done or may be.
    std::optional<Database> log_writer_for_close() const;
    // Counts this connection's commits in its file's record (a connection that may write).
    void watch_commits() noexcept;
    // The commit hooks, with the file's record as their argument.
    static int on_commit_begun(void* record);
    static int on_commit_landed(void* record, sqlite3* db, const char* name, int log_frames);
    // The record of the file as opened; none for a file that could not be looked at.
    FileRecord* _record = nullptr;
    std::optional<FileId> _file_id;
    std::optional<FileId> _log_id;
    bool _write_log_in = false;
    std::unique_ptr<StepLimit> _step_limit;
    std::filesystem::path _remove_on_close;
    // Compiled statements idle between runs, few enough to scan, each with the column names it
    // last looked up (a replay reads its tick row by name).
    struct Idle {
        sqlite3_stmt* stmt = nullptr;
        Statement::ColumnNames names;
        int names_stamp = 0;
    };
    std::vector<Idle> _cached;
    static constexpr std::size_t MAX_CACHED = 16;
};

enum class TxnKind { Deferred, Immediate };

// BEGIN on construction; the destructor rolls back unless commit() succeeded. A failed commit
// rolls back too, so no write transaction outlives a failure.
class Transaction final {
public:
    explicit Transaction(Database& db, TxnKind kind = TxnKind::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback() noexcept;
    bool active() const { return _active; }

private:
    Database& _db;
    bool _active = false;
};

}  // namespace pelko::sql
