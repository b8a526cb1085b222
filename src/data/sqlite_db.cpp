#include "data/sqlite_db.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/history_files.h"

namespace pelko::sql {

Value real_or_null(double v) {
    if (!std::isfinite(v)) return std::monostate{};
    return v;
}

Value real_or_null(std::optional<double> v) {
    if (!v) return std::monostate{};
    return real_or_null(*v);
}

Value text_or_null(const std::optional<std::string>& v) {
    if (!v) return std::monostate{};
    return *v;
}

bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

std::optional<double> as_real(const Value& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> as_text(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

// ---------------------------------------------------------------- SqliteError

SqliteError::SqliteError(int code, int extended_code, const std::string& message, int system_errno)
    : std::runtime_error(message), _code(code), _extended(extended_code), _system_errno(system_errno) {}

SqliteError SqliteError::not_a_database(const std::string& message) {
    return SqliteError(SQLITE_NOTADB, SQLITE_NOTADB, message);
}

bool SqliteError::is_busy() const { return (_code & 0xff) == SQLITE_BUSY || (_code & 0xff) == SQLITE_LOCKED; }

bool SqliteError::is_operational() const {
    switch (_code & 0xff) {
        case SQLITE_ERROR:
        case SQLITE_PERM:
        case SQLITE_ABORT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_EMPTY:
        case SQLITE_SCHEMA: return true;
        default: return false;
    }
}

bool SqliteError::is_corrupt() const {
    int c = _code & 0xff;
    return c == SQLITE_CORRUPT || c == SQLITE_NOTADB;
}

bool SqliteError::is_disk_full() const { return (_code & 0xff) == SQLITE_FULL; }

namespace {

// The OS errors of a folder or file the user may not write.
bool refused_by_permissions(int system_errno) {
    return system_errno == EACCES || system_errno == EPERM || system_errno == EROFS;
}

}  // namespace

bool SqliteError::is_read_only() const {
    const int c = _code & 0xff;
    if (c == SQLITE_CANTOPEN) return refused_by_permissions(_system_errno);
    return c == SQLITE_READONLY || c == SQLITE_PERM || c == SQLITE_AUTH;
}

bool SqliteError::is_cannot_open() const {
    return (_code & 0xff) == SQLITE_CANTOPEN && !refused_by_permissions(_system_errno);
}

namespace {

[[noreturn]] void throw_for(sqlite3* db, int rc, std::string_view context) {
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    std::string msg;
    if (db && sqlite3_errcode(db) == (rc & 0xff)) {
        msg = sqlite3_errmsg(db);
    } else {
        msg = sqlite3_errstr(rc);
    }
    if (!context.empty()) msg = std::string(context) + ": " + msg;
    throw SqliteError(rc & 0xff, ext, msg, db ? sqlite3_system_errno(db) : 0);
}

// This thread's calls through, numbered in order, and by file the number of the latest; the last
// file counted is looked up first.
struct CallsThrough {
    std::uint64_t count = 0;
    std::map<FileIdentity, std::uint64_t> latest;
    std::map<FileIdentity, std::uint64_t>::iterator last = latest.end();
};
thread_local CallsThrough calls_through;

void count_call_through(const std::optional<FileIdentity>& file) {
    if (!file) return;
    CallsThrough& c = calls_through;
    if (c.last == c.latest.end() || c.last->first != *file) c.last = c.latest.try_emplace(*file, 0).first;
    c.last->second = ++c.count;
}

}  // namespace

std::uint64_t latest_call_through_on_this_thread(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    const CallsThrough& c = calls_through;
    const auto it = c.latest.find(FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    return it == c.latest.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept { *this = std::move(other); }

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        _db = std::exchange(other._db, nullptr);
        _stmt = std::exchange(other._stmt, nullptr);
        _home = std::exchange(other._home, nullptr);
        _file = other._file;
        _names = std::move(other._names);
        _names_stamp = other._names_stamp;
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
    if (!_stmt) return;
    if (_home) _home->take_back(*this);
    else sqlite3_finalize(_stmt);
    _stmt = nullptr;
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) throw_for(_db, rc, {});
}

void Statement::bind(int index, const Value& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(_stmt, index);
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(_stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
        // Unknown (NaN) and infinite values are stored as NULL, never as a placeholder number.
        rc = std::isfinite(*d) ? sqlite3_bind_double(_stmt, index, *d) : sqlite3_bind_null(_stmt, index);
    } else if (auto* s = std::get_if<std::string>(&value)) {
        rc = sqlite3_bind_text64(_stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    check(rc);
}

void Statement::bind_all(const Values& values) {
    int expected = sqlite3_bind_parameter_count(_stmt);
    if (static_cast<int>(values.size()) != expected) {
        throw SqliteError(SQLITE_RANGE, SQLITE_RANGE,
                          "Incorrect number of bindings supplied. The current statement uses " +
                              std::to_string(expected) + ", and there are " +
                              std::to_string(values.size()) + " supplied.");
    }
    for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
}

void Statement::reset() { sqlite3_reset(_stmt); }

bool Statement::step() {
    int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        count_call_through(_file);
        return rc == SQLITE_ROW;
    }
    // sqlite3_reset returns the same error; reset so the statement can run again.
    sqlite3_reset(_stmt);
    throw_for(_db, rc, {});
}

int Statement::execute(const Values& values) {
    reset();
    bind_all(values);
    while (step()) {
    }
    reset();
    return sqlite3_changes(_db);
}

int Statement::column_count() const { return sqlite3_column_count(_stmt); }

std::string Statement::column_name(int i) const {
    const char* n = sqlite3_column_name(_stmt, i);
    return n ? n : "";
}

std::optional<int> Statement::column_index(std::string_view name) const {
    // A schema change recompiles the statement, and `SELECT *` may then name other columns.
    const int stamp = sqlite3_stmt_status(_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (_names.empty() || stamp != _names_stamp) {
        _names.clear();
        int n = column_count();
        for (int i = 0; i < n; ++i) _names.emplace(column_name(i), i);
        _names_stamp = stamp;
    }
    auto it = _names.find(name);
    if (it == _names.end()) return std::nullopt;
    return it->second;
}

int Statement::require_column(std::string_view name) const {
    auto i = column_index(name);
    if (!i) throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, "No item with that key: " + std::string(name));
    return *i;
}

bool Statement::is_null(int i) const { return sqlite3_column_type(_stmt, i) == SQLITE_NULL; }
double Statement::get_double(int i) const { return sqlite3_column_double(_stmt, i); }
std::int64_t Statement::get_int64(int i) const { return sqlite3_column_int64(_stmt, i); }

std::string Statement::get_text(int i) const {
    const unsigned char* t = sqlite3_column_text(_stmt, i);
    int n = sqlite3_column_bytes(_stmt, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

Value Statement::get_value(int i) const {
    switch (sqlite3_column_type(_stmt, i)) {
        case SQLITE_INTEGER: return get_int64(i);
        case SQLITE_FLOAT: return get_double(i);
        case SQLITE_TEXT:
        case SQLITE_BLOB: return get_text(i);
        default: return std::monostate{};
    }
}

Value Statement::get(std::string_view name) const { return get_value(require_column(name)); }

// ---------------------------------------------------------------- Database

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path out = path;
    out += std::string(suffix);
    return out;
}

std::filesystem::path log_path_of(const std::filesystem::path& path) { return with_suffix(path, "-wal"); }

// "20261228T171500Z": the computer's UTC time, safe in a file name everywhere.
std::string file_name_time() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// The log and index beside `path` renamed "<name>-wal.set-aside-<time>" and "<name>-shm...":
// names no reader takes for a day file or its log. The names they took; throws when the log
// could not be moved (the open must not read it).
std::vector<std::filesystem::path> set_logs_aside(const std::filesystem::path& path) {
    const std::string stamp = file_name_time();
    std::string tail = ".set-aside-" + stamp;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(with_suffix(path, "-wal" + tail), ec) ||
                    std::filesystem::exists(with_suffix(path, "-shm" + tail), ec);
         ++n)
        tail = ".set-aside-" + stamp + "-" + std::to_string(n);
    std::vector<std::filesystem::path> out;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path from = with_suffix(path, suffix);
        if (!std::filesystem::exists(std::filesystem::symlink_status(from, ec))) continue;
        const std::filesystem::path to = with_suffix(path, suffix + tail);
        // A rename opens nothing: no lock of the process on the file goes with it.
        std::filesystem::rename(from, to, ec);
        if (ec) {
            const std::string why = ec.message();
            // A log left where it lies is read with the new file: no open of the name then.
            if (std::string_view(suffix) == "-wal")
                throw SqliteError(SQLITE_CANTOPEN, SQLITE_CANTOPEN,
                                  "unable to open database file: the log of the file that was at its name before "
                                  "cannot be set aside (" + why + ")");
            history_files::history_log()->error("[HISTORY] The index of the file that was at " +
                                                history_files::name_of(path) + " before could not be set aside: " + why);
            continue;
        }
        out.push_back(to);
    }
    return out;
}

void tell_logs_set_aside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& names) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + history_files::name_of(n);
    history_files::history_log()->warn("[HISTORY] Another file took the name " + history_files::name_of(path) +
                                       ": the logs of the file that was there before are set aside as " + list +
                                       ", never read with the new one");
}

// "file:" URI of a path with the query given; every byte outside the unreserved set is
// percent-encoded, so no file name can add a parameter.
std::string file_uri(const std::filesystem::path& path, std::string_view query) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::u8string name = std::filesystem::absolute(path).generic_u8string();
    std::string out = "file:";
    for (char8_t c8 : name) {
        const auto c = static_cast<unsigned char>(c8);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out += "?";
    out += query;
    return out;
}

// Why a new file cannot be made at `path` when its folder refuses it. A file SQLite cannot create
// is tried once more read-only, and the OS error left behind is then that retry's "no such file".
std::optional<int> creation_refusal(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) return std::nullopt;
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
    const int e = errno;
    if (refused_by_permissions(e)) return e;
    return std::nullopt;
}

}  // namespace

Database::Database(const std::filesystem::path& path, OpenMode mode, int busy_timeout_ms)
    : _path(path), _mode(mode) {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
        case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
        case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
        case OpenMode::Immutable: flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI; break;
    }
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 file names on every platform.
    const std::u8string plain = path.u8string();
    const std::string uri = mode == OpenMode::Immutable ? file_uri(path, "immutable=1") : std::string();
    const char* name = mode == OpenMode::Immutable ? uri.c_str() : reinterpret_cast<const char*>(plain.c_str());
    const std::vector<std::filesystem::path> set_aside = begin_open(path);
    if (!set_aside.empty()) tell_logs_set_aside(path, set_aside);
    // SQLite keeps errno as it finds it when nothing of the OS failed (a path too long for it).
    errno = 0;
    int rc = sqlite3_open_v2(name, &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        end_open(path, std::nullopt, false);
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        int ext = db ? sqlite3_extended_errcode(db) : rc;
        int system_errno = db ? sqlite3_system_errno(db) : 0;
        if (db) sqlite3_close_v2(db);
        if ((rc & 0xff) == SQLITE_CANTOPEN && mode == OpenMode::ReadWriteCreate)
            system_errno = creation_refusal(path).value_or(system_errno);
        throw SqliteError(rc & 0xff, ext, msg, system_errno);
    }
    sqlite3_extended_result_codes(db, 0);
    _db = db;
    sqlite3_busy_timeout(_db, busy_timeout_ms);
    // SQLite opened (or created) the file just now: the name holds it.
    _file_id = id_of(path);
    _record = end_open(path, _file_id, mode != OpenMode::Immutable);
    if (mode == OpenMode::ReadWriteCreate || mode == OpenMode::ReadWrite) watch_commits();
}

Database::Database(Database&& other) noexcept { *this = std::move(other); }

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close_quietly();
        _db = std::exchange(other._db, nullptr);
        _path = std::move(other._path);
        _mode = other._mode;
        _record = std::exchange(other._record, nullptr);
        _file_id = other._file_id;
        _log_id = other._log_id;
        _write_log_in = std::exchange(other._write_log_in, false);
        _step_limit = std::move(other._step_limit);
        _remove_on_close = std::exchange(other._remove_on_close, {});
        _cached = std::exchange(other._cached, {});
    }
    return *this;
}

Database::~Database() { close_quietly(); }

void Database::detach_step_limit() noexcept {
    // A statement still alive past the close must not call back into the freed allowance.
    if (!_step_limit || !_db) return;
    sqlite3_progress_handler(_db, 0, nullptr, nullptr);
    sqlite3_trace_v2(_db, 0, nullptr, nullptr);
}

void Database::release() noexcept {
    if (leave_record()) note_last_close();
    _step_limit.reset();
    if (!_remove_on_close.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(_remove_on_close, ec);
        _remove_on_close.clear();
    }
}

void Database::close() {
    if (!_db) return;
    finalize_cached();
    detach_step_limit();
    // Opened while this connection still has the file, so that the name cannot have changed
    // files in between; it closes last.
    std::optional<Database> log_writer;
    try {
        log_writer = log_writer_for_close();
    } catch (...) {
    }
    sqlite3* db = _db;
    _db = nullptr;
    // close_v2 defers the release until any statement still alive is finalized.
    int rc = sqlite3_close_v2(db);
    release();
    // Its close is the last of the process on the file: as any last close that may write, it
    // writes the log into the file and removes it when no other program has the file open (which
    // keeps its log, and the file its bytes), and never waits.
    if (log_writer) log_writer->close_quietly();
    if (rc != SQLITE_OK) throw SqliteError(rc & 0xff, rc, sqlite3_errstr(rc));
}

void Database::close_quietly() noexcept {
    try {
        close();
    } catch (...) {
    }
}

void Database::fail(int rc, std::string_view context) const { throw_for(_db, rc, context); }

void Database::exec(std::string_view sql) {
    if (!_db) throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, "Cannot operate on a closed database.");
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(_db, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw SqliteError(rc & 0xff, sqlite3_extended_errcode(_db), msg, sqlite3_system_errno(_db));
    }
    count_call_through(_file_id);
}

Statement Database::prepare(std::string_view sql) {
    if (!_db) throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, "Cannot operate on a closed database.");
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        fail(rc);
    }
    if (!stmt) throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, "empty statement");
    return Statement(_db, stmt, _file_id);
}

Statement Database::prepare_cached(std::string_view sql) {
    if (!_db) throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, "Cannot operate on a closed database.");
    for (auto it = _cached.begin(); it != _cached.end(); ++it) {
        if (std::string_view(sqlite3_sql(it->stmt)) != sql) continue;
        Statement st(_db, it->stmt, _file_id, this);
        st._names = std::move(it->names);
        st._names_stamp = it->names_stamp;
        _cached.erase(it);
        return st;
    }
    Statement fresh = prepare(sql);
    fresh._home = this;
    return fresh;
}

void Database::take_back(Statement& st) noexcept {
    // A statement that ends after its connection closed (or was replaced by another), or one
    // more of a text already idle, is simply finalized (a closing connection waits for it).
    sqlite3_stmt* stmt = st._stmt;
    const std::string_view text = sqlite3_sql(stmt);
    const bool known = std::any_of(_cached.begin(), _cached.end(),
                                   [&](const Idle& s) { return std::string_view(sqlite3_sql(s.stmt)) == text; });
    if (!_db || sqlite3_db_handle(stmt) != _db || known || _cached.size() >= MAX_CACHED) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    _cached.push_back(Idle{stmt, std::move(st._names), st._names_stamp});
}

void Database::finalize_cached() noexcept {
    for (const Idle& idle : _cached) sqlite3_finalize(idle.stmt);
    _cached.clear();
}

int Database::execute(std::string_view sql, const Values& values) {
    Statement st = prepare(sql);
    return st.execute(values);
}

std::optional<Value> Database::query_value(std::string_view sql, const Values& values) {
    Statement st = prepare(sql);
    st.bind_all(values);
    if (!st.step()) return std::nullopt;
    return st.get_value(0);
}

std::vector<Values> Database::query_rows(std::string_view sql, const Values& values) {
    Statement st = prepare(sql);
    st.bind_all(values);
    std::vector<Values> out;
    int n = st.column_count();
    while (st.step()) {
        Values row;
        row.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(st.get_value(i));
        out.push_back(std::move(row));
    }
    return out;
}

std::int64_t Database::last_insert_rowid() const { return _db ? sqlite3_last_insert_rowid(_db) : 0; }
int Database::changes() const { return _db ? sqlite3_changes(_db) : 0; }
bool Database::in_transaction() const { return _db && sqlite3_get_autocommit(_db) == 0; }

void Database::rollback_quietly() noexcept {
    if (!in_transaction()) return;
    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::optional<Database::FileId> Database::id_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

struct Database::FileRecord {
    // Connections of this process that have the file open now.
    int open = 0;
    ProcessCommits commits;
};

// One record per file the process's connections opened, under one lock. Connections open and
// close on several threads, a parked writer's at the exit too: the records live for the whole
// process (a handful of day files a session). None is ever erased: a count that started again at
// 0 would match a count cache kept of the file's earlier commits, and serve a stale count.
struct Database::FileRecords {
    std::mutex lock;
    std::map<FileIdentity, FileRecord> by_file;
    // Names with an open under way, closed to opens, or whose commits something counts (`kept`):
    // the file last seen there while kept (opened, or there when the count began), first seen
    // there as the `n`-th sighting, with its record's landed commits then. An entry goes once
    // none of them holds, its sighting with it: an idle name costs nothing here. A name's
    // sighting goes with its file's way out too.
    struct Name {
        int opening = 0;
        std::optional<Way> closed;
        bool kept = false;
        struct Seen {
            FileIdentity id;
            std::uint64_t n = 0;
            std::uint64_t landed_before = 0;
        } seen;
    };
    std::map<std::string, Name> by_name;
    std::uint64_t sightings = 0;
    // The file the process last knew at a name and the log it knew beside it (seen at an open,
    // after a set-up's write, at the last close), kept while a connection that reads logs is on
    // the name and, once the last has closed, while the log it left lies there: the log a file
    // that takes the name next must not read. An idle name without a log costs nothing.
    // A log that no connection of the process holds open may be removed and its inode given to
    // another file, so one our last close left is known by its size and time of change as well.
    struct LogStamp {
        std::uintmax_t size = 0;
        std::int64_t changed_ns = 0;
        bool operator==(const LogStamp&) const = default;
    };
    static std::optional<LogStamp> stamp_of(const std::filesystem::path& log) {
        struct stat st {};
        if (::stat(log.c_str(), &st) != 0) return std::nullopt;
        return LogStamp{static_cast<std::uintmax_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    struct Known {
        FileIdentity file;
        std::optional<FileIdentity> log;
        // Set when the log is the one our last close left (no connection of ours holds it then).
        std::optional<LogStamp> left;
    };
    std::map<std::string, Known> known;
    static std::string key_of(const std::filesystem::path& path) { return name_key(path); }
    void forget_if_idle(std::map<std::string, Name>::iterator it) {
        if (it->second.opening == 0 && !it->second.closed && !it->second.kept) by_name.erase(it);
    }
    // A way ended, the name's connections let go (or none): a file still there is seen anew.
    void reopen(std::map<std::string, Name>::iterator it) {
        it->second.closed.reset();
        it->second.seen.n = 0;
        forget_if_idle(it);
    }
};

namespace {
// No empty, "." or ".." part.
bool in_normal_form(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = path.front() == '/' ? 1 : 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

std::string Database::name_key(const std::filesystem::path& path) {
    return in_normal_form(path.native()) ? path.native() : path.lexically_normal().string();
}

Database::FileRecords& Database::file_records() {
    static auto* records = new FileRecords;
    return *records;
}

std::vector<std::filesystem::path> Database::begin_open(const std::filesystem::path& path) {
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    const std::string key = FileRecords::key_of(path);
    auto it = records.by_name.try_emplace(key).first;
    if (it->second.closed) {
        records.forget_if_idle(it);
        throw SqliteError(SQLITE_BUSY, SQLITE_BUSY,
                          "database is locked: the file is on its way out of the folder (moved or removed by this program)");
    }
    std::vector<std::filesystem::path> set_aside;
    if (const auto known = records.known.find(key); known != records.known.end()) {
        const auto at_name = id_of(path);
        if (at_name && *at_name != known->second.file) {
            // Another file at the name: a log there that the process knew beside the file it knew
            // (one its last close left, or one a connection of it still open on that file
            // writes) is that file's. Any other log (one that came with the new file, or that a
            // connection to it made) is the new file's own, and so is kept.
            const auto log = id_of(log_path_of(path));
            const bool same_log = log && known->second.log && *log == *known->second.log &&
                                  (!known->second.left || FileRecords::stamp_of(log_path_of(path)) == known->second.left);
            if (same_log) {
                try {
                    set_aside = set_logs_aside(path);
                } catch (...) {
                    records.forget_if_idle(it);
                    throw;
                }
            }
            records.known.erase(known);
        }
    }
    ++it->second.opening;
    return set_aside;
}

Database::FileRecord* Database::end_open(const std::filesystem::path& path, const std::optional<FileIdentity>& file,
                                         bool reads_logs) {
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    const auto it = records.by_name.find(FileRecords::key_of(path));
    --it->second.opening;
    // A map's elements stay where they are as others come: the record's address is for good.
    FileRecord* record = file ? &records.by_file[*file] : nullptr;
    if (record && reads_logs)
        records.known[FileRecords::key_of(path)] = FileRecords::Known{*file, id_of(log_path_of(path)), std::nullopt};
    if (record) {
        ++record->open;
        if (auto& seen = it->second.seen; seen.n == 0 || seen.id != *file)
            seen = {*file, ++records.sightings, record->commits.landed};
    }
    records.forget_if_idle(it);
    return record;
}

Database::NameCommits Database::commits_at_name(const std::filesystem::path& path, bool keep) {
    NameCommits out{id_of(path)};
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    auto name = records.by_name.find(FileRecords::key_of(path));
    if (keep) {
        if (name == records.by_name.end()) name = records.by_name.try_emplace(FileRecords::key_of(path)).first;
        // The count begins now: a file of the process at the name is seen there from now on.
        if (!std::exchange(name->second.kept, true) && name->second.seen.n == 0 && out.id)
            if (const auto file = records.by_file.find(*out.id); file != records.by_file.end())
                name->second.seen = {*out.id, ++records.sightings, file->second.commits.landed};
    }
    if (!out.id) return out;
    if (name == records.by_name.end() || name->second.seen.n == 0 || name->second.seen.id != *out.id) return out;
    out.seen = name->second.seen.n;
    out.landed = records.by_file[*out.id].commits.landed - name->second.seen.landed_before;
    return out;
}

void Database::let_commits_at_name_go(const std::filesystem::path& path) {
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    if (auto it = records.by_name.find(FileRecords::key_of(path)); it != records.by_name.end()) {
        it->second.kept = false;
        records.forget_if_idle(it);
    }
}

bool Database::close_name(const std::filesystem::path& path, Way way) {
    // The file's own opens count only where they may keep the name open.
    const auto id = way == Way::Trash ? std::nullopt : id_of(path);
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    auto it = records.by_name.try_emplace(FileRecords::key_of(path)).first;
    if (it->second.closed) return false;
    const auto file = id ? records.by_file.find(*id) : records.by_file.end();
    if (way == Way::CleanUp && (it->second.opening > 0 || (file != records.by_file.end() && file->second.open > 0))) {
        records.forget_if_idle(it);
        return false;
    }
    it->second.closed = way;
    return true;
}

void Database::reopen_name(const std::filesystem::path& path) {
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    if (auto it = records.by_name.find(FileRecords::key_of(path)); it != records.by_name.end()) records.reopen(it);
}

void Database::reopen_names(Way way) {
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    for (auto it = records.by_name.begin(); it != records.by_name.end();)
        if (const auto name = it++; name->second.closed == way) records.reopen(name);
}

std::optional<Database::Way> Database::name_closed(const std::filesystem::path& path) {
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    const auto it = records.by_name.find(FileRecords::key_of(path));
    return it != records.by_name.end() ? it->second.closed : std::nullopt;
}

bool Database::leave_record() const noexcept {
    if (!_record) return false;
    std::lock_guard lock(file_records().lock);
    return --_record->open == 0;
}

void Database::note_last_close() const noexcept {
    if (_mode == OpenMode::Immutable || !_file_id) return;
    try {
        const std::filesystem::path log = log_path_of(_path);
        FileRecords& records = file_records();
        std::lock_guard lock(records.lock);
        const auto known = records.known.find(FileRecords::key_of(_path));
        if (known == records.known.end() || known->second.file != *_file_id) return;
        // A log with frames left beside the file as it still lies at the name is its own, which no
        // other file may read. Beside a file that left the name, the process cannot tell whose the
        // log there is (its writer sees to a log of its own there).
        std::error_code ec;
        const auto size = std::filesystem::file_size(log, ec);
        const auto log_id = id_of(log);
        if (!ec && size > 0 && log_id && id_of(_path) == _file_id) {
            known->second.log = log_id;
            known->second.left = FileRecords::stamp_of(log);
        } else {
            records.known.erase(known);
        }
    } catch (...) {
    }
}

std::optional<Database> Database::log_writer_for_close() const {
    if (!_write_log_in || _mode != OpenMode::ReadOnly || !_db || !_record || !_file_id) return std::nullopt;
    {
        std::lock_guard lock(file_records().lock);
        if (_record->open != 1) return std::nullopt;  // another connection of the process closes later
    }
    if (file_has_moved()) return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(log_path_of(_path), ec);
    if (ec || size == 0) return std::nullopt;
    std::filesystem::path folder = _path.parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0 || ::access(_path.c_str(), W_OK) != 0) return std::nullopt;
    Database writer(_path, OpenMode::ReadWrite, 0);
    if (writer.file_identity() != _file_id) return std::nullopt;
    // Its first read opens the log as every connection does, through the index this one shares.
    writer.query_value("SELECT COUNT(*) FROM sqlite_master");
    return writer;
}

int Database::on_commit_begun(void* record) {
    std::lock_guard lock(file_records().lock);
    ++static_cast<FileRecord*>(record)->commits.begun;
    return 0;
}

// The hook takes the place of SQLite's own automatic checkpoint, which it does as SQLite does,
// once the record's lock is let go.
int Database::on_commit_landed(void* record, sqlite3* db, const char* name, int log_frames) {
    {
        std::lock_guard lock(file_records().lock);
        ++static_cast<FileRecord*>(record)->commits.landed;
    }
    constexpr int AUTOCHECKPOINT_FRAMES = 1000;
    if (log_frames >= AUTOCHECKPOINT_FRAMES) sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
}

void Database::watch_commits() noexcept {
    if (!_record || !_db) return;
    // The record, not the connection, is the hooks' argument: a connection moves, its record not.
    sqlite3_commit_hook(_db, on_commit_begun, _record);
    sqlite3_wal_hook(_db, on_commit_landed, _record);
}

Database::ProcessCommits Database::process_commits() const {
    if (!_record) return ProcessCommits{};
    std::lock_guard lock(file_records().lock);
    return _record->commits;
}

Database::ProcessCommits Database::process_commits_of(const FileIdentity& file) {
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    const auto it = records.by_file.find(file);
    return it == records.by_file.end() ? ProcessCommits{} : it->second.commits;
}

bool Database::open_in_process(const std::filesystem::path& path) {
    const auto id = id_of(path);
    if (!id) return false;
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    const auto it = records.by_file.find(*id);
    return it != records.by_file.end() && it->second.open > 0;
}

bool Database::file_has_moved() const {
    if (!_db) return true;
    int moved = 1;
    const int rc = sqlite3_file_control(_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    if (rc == SQLITE_OK) return moved != 0;
    // The file layer does not answer (as SQLite's own pager reads it: not moved); the file system can.
    if (rc == SQLITE_NOTFOUND) return !_file_id || id_of(_path) != _file_id;
    return true;
}

bool Database::log_has_moved() const {
    if (!_db || !_log_id) return false;
    return id_of(log_path_of(_path)) != _log_id;
}

void Database::remember_log() {
    _log_id = _db ? id_of(log_path_of(_path)) : std::nullopt;
    if (!_log_id || !_file_id) return;
    // The process knows this log beside its file from now on.
    FileRecords& records = file_records();
    std::lock_guard lock(records.lock);
    if (const auto known = records.known.find(FileRecords::key_of(_path));
        known != records.known.end() && known->second.file == *_file_id) {
        known->second.log = _log_id;
        known->second.left.reset();
    }
}

void Database::keep_logs_on_close() {
    _write_log_in = false;
    if (!_db) return;
    int keep = 1;
    sqlite3_file_control(_db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

Database::Checkpoint Database::checkpoint_without_waiting() {
    if (!_db) throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, "Cannot operate on a closed database.");
    // The wait in force (a pragma may have changed it since the open) comes back afterwards.
    int waits_ms = 0;
    if (auto v = query_value("PRAGMA busy_timeout")) waits_ms = static_cast<int>(as_real(*v).value_or(0));
    sqlite3_busy_timeout(_db, 0);
    struct Restore {
        sqlite3* db;
        int ms;
        ~Restore() { sqlite3_busy_timeout(db, ms); }
    } restore{_db, waits_ms};
    Checkpoint out;
    const auto rows = query_rows("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!rows.empty() && rows.front().size() >= 3) {
        const auto int_of = [](const Value& v) { return static_cast<std::int64_t>(as_real(v).value_or(-1)); };
        out.blocked = int_of(rows.front()[0]) != 0;
        out.log_frames = int_of(rows.front()[1]);
        out.checkpointed = int_of(rows.front()[2]);
    }
    return out;
}

void Database::set_defensive() {
    if (!_db) return;
    int on = 1;
    int rc = sqlite3_db_config(_db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
    if (rc != SQLITE_OK) fail(rc, "SQLITE_DBCONFIG_DEFENSIVE");
    exec("PRAGMA trusted_schema=OFF");
}

void Database::limit_statement_steps(std::int64_t max_steps) {
    if (!_db) return;
    if (!_step_limit) _step_limit = std::make_unique<StepLimit>();
    _step_limit->calls_allowed = std::max<std::int64_t>(1, max_steps / StepLimit::STEPS_PER_CALL);
    _step_limit->calls_left = _step_limit->calls_allowed;
    // Each statement starts with the whole allowance (the trace marks a statement's first step).
    sqlite3_trace_v2(
        _db, SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void*, void*) -> int {
            auto* limit = static_cast<StepLimit*>(ctx);
            limit->calls_left = limit->calls_allowed;
            return 0;
        },
        _step_limit.get());
    sqlite3_progress_handler(
        _db, StepLimit::STEPS_PER_CALL,
        [](void* ctx) -> int {
            auto* limit = static_cast<StepLimit*>(ctx);
            return --limit->calls_left < 0 ? 1 : 0;
        },
        _step_limit.get());
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db, TxnKind kind) : _db(db) {
    _db.exec(kind == TxnKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    _active = true;
}

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
    if (!_active) return;
    try {
        _db.exec("COMMIT");
    } catch (...) {
        // A COMMIT that failed (busy past the timeout, disk full) leaves the transaction open.
        rollback();
        throw;
    }
    _active = false;
}

void Transaction::rollback() noexcept {
    if (!_active) return;
    _active = false;
    _db.rollback_quietly();
}

}  // namespace pelko::sql
