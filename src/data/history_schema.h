#pragma once
// The day file's schema and the one routine that brings any file to it: the generated tables of
// each feed family, the fixed tables, indexes, the two public views, the column dictionary, the
// single meta row, the upgrade of older layouts, the WAL switch with its retry, the connection
// settings, the store's fixed values and its read projections.
//
// Every SQL text here is built from the compiled-in column registry; values are bound.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqlite_db.h"
#include "config/config_model.h"

namespace pelko::history_schema {

inline constexpr int SCHEMA_VERSION = 1;
inline constexpr int WAL_RETRIES = 50;
inline constexpr double WAL_RETRY_S = 0.02;

// The most snapshots one day file takes: 1.5 full days at the finest recording interval.
// 86400 / finest * 1.5, rounded up, in integers.
inline constexpr std::int64_t MAX_SNAPSHOTS_PER_DAY =
    (86400LL * 3 + 2LL * config::FINEST_SNAPSHOT_INTERVAL_S - 1) / (2LL * config::FINEST_SNAPSHOT_INTERVAL_S);
static_assert(MAX_SNAPSHOTS_PER_DAY == 12960);

// The generated CREATE TABLE statements of a family.
std::string snap_ddl(bool precomputed);
std::string sg_ddl(bool precomputed);
std::string lvl_ddl();
std::string es_ddl();

// How the WAL switch meets "database is locked". Two connections of ours converting a new file
// at once fail so without any busy wait: there it is retried (50 attempts, 0.02 s apart). A set-up
// that another program's lock may hold tries it once and is tried again after its back-off.
enum class WalRetry { WhileLocked, Once };

// The one busy wait of a try, shared by every wait in it (the look at the file's owner, each WAL
// attempt, the set-up's transaction, the row's own): what is left of it since the try began. While
// it stands on a connection (`Use`), that connection's waits for another connection's lock come out
// of it, each one watched; the connection's own busy wait (the budget's whole) comes back after.
class BusyBudget {
public:
    using Clock = std::chrono::steady_clock;
    struct Watch {
        // Told as SQLite's busy handler is called: the try has met another connection's lock.
        std::function<void()> lock_met;
        // Pauses the wait until then; false: the try is given up, and its wait ends now.
        std::function<bool(Clock::time_point)> pause;
    };
    explicit BusyBudget(int within_ms, Watch watch = {});
    BusyBudget(const BusyBudget&) = delete;
    BusyBudget& operator=(const BusyBudget&) = delete;
    // Begins again: what came before was no wait of the try's own (an older writer's queue).
    void restart() { _began = Clock::now(); }
    int within_ms() const { return _within_ms; }
    // What is left of the busy wait, 0 once it is spent.
    int left_ms() const;

    class Use {
    public:
        // A null budget changes nothing.
        Use(BusyBudget* budget, sql::Database& db);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        BusyBudget* _budget;
        sql::Database& _db;
    };

private:
    static int on_busy(void* budget, int count);
    int _within_ms;
    Watch _watch;
    Clock::time_point _began;
};

// Runs "PRAGMA journal_mode=WAL"; a locked failure is retried as `retry` says, and any other
// failure, or the last one, is raised. `step` and `sleep` are seams for tests.
// `budget`: the try's busy wait, standing on the connection, which every attempt and pause
// together stay within, so that a row's try held by another program's lock (one in exclusive
// locking mode refuses every attempt only once its busy wait is over) ends within one busy wait.
using WalStep = std::function<void(sql::Database&)>;
using Sleeper = std::function<void(double seconds)>;
void enable_wal(sql::Database& db, WalRetry retry = WalRetry::WhileLocked, const WalStep& step = {},
                const Sleeper& sleep = {}, const BusyBudget* budget = nullptr);

// WAL, then synchronous NORMAL, foreign keys on, 8000 KiB cache, temp in memory. The busy wait
// stays the connection's own, set when it was opened (`budget`: see enable_wal).
void apply_pragmas(sql::Database& db, WalRetry retry = WalRetry::WhileLocked, const BusyBudget* budget = nullptr);

// The family a connection's file gets: `precomputed` when given, else the feed in the file's
// meta row, else `default_precomputed`.
bool resolve_family(sql::Database& db, std::optional<bool> precomputed, bool default_precomputed);

// Creates or upgrades the file's whole schema for its family and rebuilds the views and the
// dictionary. The connection settings (the switch to WAL among them) run first; every step
// after them is one transaction, rolled back on failure, so a failed or killed set-up leaves
// either the whole schema or no table at all, and never a write transaction open. Swallows only
// the operational errors of steps that can fail because they were done before; every other
// failure reaches the caller.
void create_tables_on_connection(sql::Database& db, std::optional<bool> precomputed, bool default_precomputed,
                                 const std::string& instrument_id, WalRetry retry = WalRetry::WhileLocked,
                                 const BusyBudget* budget = nullptr);

// ---- the reader's open: what the GUI thread opens a day file of ours with

// Whether the file's set-up is already what create_tables_on_connection gives an existing file of
// the family it resolves (its WAL switch, read through the connection; no older table; the meta
// row; every table, with the family's registry columns its steps add; the views, indexes and
// dictionary rows), so a reader needs nothing written. A column only a CREATE makes (`created_at`
// of `snapshots`) is not asked for: an older file never gets it, and is current once set up.
// Only reads; throws what SQLite reports.
// `journal_mode_matters` false: a file in rollback-journal mode counts as current if all else is
// (a past day nothing writes, the shipped sample day among them, is read as it lies).
bool set_up_is_current(sql::Database& db, bool default_precomputed, bool journal_mode_matters = true);
// A read-only connection, by default without a busy wait. `may_be_written`: a file this store
// may write while it is open (the live day's); any other without a log beside it is opened
// immutable, so nothing appears beside it.
sql::Database open_read_only(const std::filesystem::path& path, bool may_be_written, int busy_timeout_ms = 0);
// The one open of a day file of ours for reading: read-only, no busy wait, nothing written, not
// even at its close. None when its set-up must write first (set_up_is_current does not hold, or
// a log lies there without its index): that is the writer's job. Throws what SQLite reports
// (SQLITE_BUSY included: no wait).
std::optional<sql::Database> open_day_reader(const std::filesystem::path& path, bool default_precomputed,
                                             bool may_be_written);

// ---- looking at a file

using ColumnSet = std::set<std::string, std::less<>>;
// Column names of a table; empty when the table is missing.
ColumnSet table_columns(sql::Database& db, std::string_view table);
bool table_exists(sql::Database& db, std::string_view table);
// Whether another connection holds `db`'s file past any reader (an exclusive or pending lock: a
// program in exclusive locking mode, or a commit in rollback-journal mode). For a connection that
// holds no lock itself (an immutable one): a reader's lock is asked for through the connection's
// own descriptor, without a wait, and given back at once. Throws what SQLite reports otherwise.
bool held_past_readers(sql::Database& db);
// Rolls back, closes and forgets a connection; errors of either step are ignored.
void close_quietly(std::optional<sql::Database>& db);

// ---- read projections

// strike_greeks columns read exactly as stored: an unknown implied volatility stays unknown.
inline constexpr std::string_view SG_KEEP_NULL[] = {"strike", "call_iv", "put_iv"};
// The SELECT item of a strike_greeks column: the bare name, or "COALESCE(c, 0) AS c"; empty for
// a name outside the registry.
std::string sg_read(std::string_view column);
// What that projection reads back for a stored NULL: NaN for a column kept bare, else the default
// as its SQL literal reads (so -0 reads 0). Throws std::out_of_range for a name outside the registry.
double sg_null_read(std::string_view column);

}  // namespace pelko::history_schema
