#pragma once
// Fixtures of the history store tests: clocks, frames, generated day files (the store's schema
// or an older or outside layout, filled row by row), a store over a temp folder, row counts and
// a file's size-and-hash digest for byte-for-byte comparisons.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utc_time.h"
#include "data/history_manager.h"
#include "data/history_schema.h"
#include "data/sqlite_db.h"
#include "support/clocks.h"
#include "support/frame_fixtures.h"

struct sqlite3;

namespace pelko::test {

// A frame as the store records it; the tables and ladders are copied into it.
DataPackage frame(UtcTime timestamp, const StrikeTable* gex_data, const Metrics& metrics,
                  const OiData* oi_data = nullptr, const std::optional<std::string>& oi_expiration = std::nullopt,
                  const ExpiryBundles* expiry_bundles = nullptr, const ExpiryStamps* expiry_stamps = nullptr);

// A store over `dir` at a fixed or given clock.
std::unique_ptr<HistoryManager> make_manager(const std::filesystem::path& dir, std::string_view instrument = "SPX",
                                             std::string_view feed = "ibkr", WallClock clock = {},
                                             const char* now = "2026-01-09T15:00:00+00:00");

// A day file with the store's schema and `rows` snapshots.
struct DaySpec {
    int rows = 0;
    bool precomputed = false;
    std::optional<std::string> ticker = "SPX";  // none: no meta table at all
    std::optional<std::string> feed;            // meta.data_provider
    std::vector<double> strikes;                // strike rows for every snapshot
    double spot = 6000.0;
    double spot_step = 0.0;  // added per row
    const char* first_ts = "2026-01-07T15:00:00+00:00";
    double step_s = 60.0;  // seconds between rows
    bool rollback_journal = false;  // leave the file in journal_mode DELETE

    DaySpec& with_rows(int v) { rows = v; return *this; }
    DaySpec& with_precomputed(bool v) { precomputed = v; return *this; }
    DaySpec& with_ticker(std::optional<std::string> v) { ticker = std::move(v); return *this; }
    DaySpec& with_feed(std::string v) { feed = std::move(v); return *this; }
    DaySpec& with_strikes(std::vector<double> v) { strikes = std::move(v); return *this; }
    DaySpec& with_spot(double v, double step = 0.0) { spot = v; spot_step = step; return *this; }
    DaySpec& with_first_ts(const char* v, double step = 60.0) { first_ts = v; step_s = step; return *this; }
    DaySpec& with_rollback_journal() { rollback_journal = true; return *this; }
};
void make_day_file(const std::filesystem::path& path, const DaySpec& spec = {});

std::int64_t rows_in(const std::filesystem::path& path, const std::string& table = "snapshots");

// A file's size and content hash: equal digests mean equal bytes, and a failure prints two
// short lines, not the file.
struct FileDigest {
    std::int64_t size = -1;  // -1: no such file
    std::uint64_t hash = 0;
    bool operator==(const FileDigest&) const = default;
};
FileDigest digest_of(const std::filesystem::path& path);
std::ostream& operator<<(std::ostream& os, const FileDigest& d);

// ---- looking into a file

std::vector<std::string> columns_of(sql::Database& db, const std::string& table);
bool has_column(sql::Database& db, const std::string& table, const std::string& col);
std::int64_t count_rows(sql::Database& db, const std::string& sql);
bool object_exists(sql::Database& db, const std::string& type, const std::string& name);

// ---- day files written row by row (replay readers)

inline constexpr const char* READERS_NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
inline constexpr TradingDay READERS_TODAY{date::year{2026}, date::month{1}, date::day{9}};
inline constexpr TradingDay READERS_YESTERDAY{date::year{2026}, date::month{1}, date::day{8}};

using Cells = std::vector<std::pair<std::string, sql::Value>>;

class DayFile {
public:
    // A file with the store's schema for the family.
    DayFile(const std::filesystem::path& path, bool precomputed);
    // A file with only the given statements run (older or outside layouts).
    DayFile(const std::filesystem::path& path, const char* ddl);

    std::int64_t snapshot(const std::string& ts, const Cells& cells = {});
    // One strike_greeks row per entry of `rows`, columns named by `cols` (strike first).
    void strikes(std::int64_t snapshot_id, const std::vector<std::string>& cols, const std::vector<sql::Values>& rows);
    void oi(double strike, sql::Value call, sql::Value put);
    // One multi-expiry sample: its level row and strike rows (columns named by `cols`).
    std::int64_t sample(const std::string& source, const std::string& category, const std::string& ts,
                        const Cells& levels, const std::vector<std::string>& cols, const std::vector<sql::Values>& rows);

    sql::Database db;
    bool spot_required = true;
};

std::unique_ptr<HistoryManager> readers_manager(const std::filesystem::path& dir, std::string_view feed = "gexbot");

// Another program's connection to a day file: SQLite's own, none of this process's layer, so
// its commits are no commits of this process. Opened in WAL mode, so its log lies beside the file.
class OtherProgram {
public:
    // `exclusive`: in exclusive locking mode from its first read on, so once it writes it holds
    // the file for itself, whoever else has it open.
    explicit OtherProgram(const std::filesystem::path& file, bool exclusive = false);
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    // Runs `sql`; throws on failure (which fails the test). The constructor throws likewise.
    void run(const std::string& sql);

private:
    ::sqlite3* _db = nullptr;
};

// Makes each of `tables` of `file` a table without rowids (WITHOUT ROWID, as another program may
// lay a day out), its rows, columns, keys and indexes kept; the file is left with a rollback
// journal and nothing beside it. No connection may have the file open.
void drop_rowids(const std::filesystem::path& file, const std::vector<std::string>& tables);

// Points the manager at another file for viewing, as the session operations do.
void view_file(HistoryManager& hm, const std::filesystem::path& path, TradingDay day, bool read_only = false);

// The store's Delete ALL in one call: its moves run here to the end, then the ways end.
inline HistoryManager::TrashResult delete_all_to_trash(HistoryManager& m,
                                                       std::optional<std::filesystem::path> keep = std::nullopt) {
    const HistoryManager::TrashResult result = m.delete_all_sessions_job(std::move(keep)).run([](std::int64_t) { return true; });
    m.trash_moves_ended();
    return result;
}
// The store's export job and session list, run here.
inline HistoryManager::ExportResult export_file(const HistoryManager& m, const std::filesystem::path& source,
                                                const std::filesystem::path& destination) {
    return m.export_session_job(source, destination)();
}
inline std::vector<HistoryManager::SessionEntry> sessions_of(const HistoryManager& m) { return m.list_sessions_job()(); }

// The newest row of the live day file of this instrument and feed, whatever file is open, as the
// store's reads of that file reach it; none without one.
DataPackagePtr latest_live_row(HistoryManager& m);

}  // namespace pelko::test
