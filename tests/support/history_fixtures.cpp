/*
 * Builds, reshapes and inspects the SQLite day files that the history store tests run on.
 * make_day_file fills a whole file from one spec, while DayFile writes one row by row: snapshot()
 * returns the id that strikes() needs, and sample() links its own child rows. OtherProgram works
 * on such a file through raw SQLite calls, and drop_rowids rebuilds tables in place. The other
 * helpers make managers or read results back as counts, columns, digests or the newest live row.
 */
#include "support/history_fixtures.h"

#include <algorithm>
#include <fstream>

#include <stdexcept>

#include <sqlite3.h>

#include "data/history_probe.h"
#include "data/history_replay.h"

namespace pelko::test {

DataPackage frame(UtcTime timestamp, const StrikeTable* gex_data, const Metrics& metrics, const OiData* oi_data,
                  const std::optional<std::string>& oi_expiration, const ExpiryBundles* expiry_bundles,
                  const ExpiryStamps* expiry_stamps) {
    DataPackage f;
    f.timestamp = timestamp;
    if (gex_data) f.gex_data = std::make_shared<const StrikeTable>(*gex_data);
    f.metrics = std::make_shared<Metrics>(metrics);
    if (oi_data) f.oi_data = *oi_data;
    f.oi_expiration = oi_expiration;
    if (expiry_bundles) f.expiry_bundles = *expiry_bundles;
    if (expiry_stamps) f.expiry_stamps = *expiry_stamps;
    return f;
}

std::unique_ptr<HistoryManager> make_manager(const std::filesystem::path& dir, std::string_view instrument,
                                             std::string_view feed, WallClock clock, const char* now) {
    // `now` counts only when no clock is given; a given clock wins over it.
    if (!clock) clock = fixed_clock(now);
    return std::make_unique<HistoryManager>(dir, instrument, std::nullopt, feed, std::move(clock));
}

void make_day_file(const std::filesystem::path& path, const DaySpec& f) {
    sql::Database db(path);
    history_schema::create_tables_on_connection(db, f.precomputed, f.precomputed, "SPX");
    if (!f.ticker) {
        db.exec("DROP TABLE meta");
    } else {
        // The schema call above is given "SPX" whatever the spec says, so the spec's ticker is
        // written over it here; no feed is stored as NULL.
        db.execute("UPDATE meta SET ticker = ?, data_provider = ? WHERE id = 1",
                   {*f.ticker, f.feed ? sql::Value(*f.feed) : sql::null_value()});
    }
    for (int i = 0; i < f.rows; ++i) {
        // With the default start and step, rows 0, 1 and 2 fall at 15:00, 15:01 and 15:02; with
        // spot_step 0.5 their spots are 6000, 6000.5 and 6001.
        db.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                   {format_utc(at(f.first_ts) + f.step_s * i), f.spot + f.spot_step * i});
        // Read before the strike inserts, which may move the connection's last rowid themselves.
        const auto id = db.last_insert_rowid();
        for (double k : f.strikes) db.execute("INSERT INTO strike_greeks (snapshot_id, strike) VALUES (?, ?)", {id, k});
    }
    if (f.rollback_journal) db.exec("PRAGMA journal_mode=DELETE");
}

std::int64_t rows_in(const std::filesystem::path& path, const std::string& table) {
    sql::Database db(path, sql::OpenMode::ReadOnly);
    return count_rows(db, "SELECT COUNT(*) FROM " + table);
}

FileDigest digest_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The default digest has size -1, so a missing file never equals an empty one, whose size is
    // 0.
    if (!in) return {};
    FileDigest d{0, 1469598103934665603ULL};  // FNV-1a, 64 bits
    char buf[1 << 14];
    while (in) {
        // The last read usually comes up short and ends the loop, but gcount() still gives its
        // bytes: a file of 20000 bytes is hashed as 16384 and then 3616.
        in.read(buf, sizeof buf);
        const auto n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i) {
            // Without the cast, a byte above 127 would be sign-extended where char is signed and
            // would flip the upper bits of the hash too.
            d.hash ^= static_cast<unsigned char>(buf[i]);
            d.hash *= 1099511628211ULL;
        }
        d.size += n;
    }
    return d;
}

std::ostream& operator<<(std::ostream& os, const FileDigest& d) {
    if (d.size < 0) return os << "(no file)";
    return os << d.size << " bytes, hash " << std::hex << d.hash << std::dec;
}

std::vector<std::string> columns_of(sql::Database& db, const std::string& table) {
    std::vector<std::string> out;
    // Column 1 of table_info is the column's name. An unknown table gives no rows, hence an empty
    // list and no error.
    auto st = db.prepare("PRAGMA table_info(" + table + ")");
    while (st.step()) out.push_back(st.get_text(1));
    return out;
}

bool has_column(sql::Database& db, const std::string& table, const std::string& col) {
    auto cols = columns_of(db, table);
    return std::find(cols.begin(), cols.end(), col) != cols.end();
}

std::int64_t count_rows(sql::Database& db, const std::string& sql) {
    auto v = db.query_value(sql);
    // -1 tells "no value" from a count of 0; std::get throws if the value is not an integer.
    return v ? std::get<std::int64_t>(*v) : -1;
}

bool object_exists(sql::Database& db, const std::string& type, const std::string& name) {
    return db.query_value("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?", {type, name}).has_value();
}

// ---------------------------------------------------------------- DayFile

DayFile::DayFile(const std::filesystem::path& path, bool precomputed) : db(path) {
    history_schema::create_tables_on_connection(db, precomputed, precomputed, "SPX");
}

// spot_required stays true here, so for a layout without a spot_price column it must be set to
// false before snapshot() is called.
DayFile::DayFile(const std::filesystem::path& path, const char* ddl) : db(path) { db.exec(ddl); }

// Column names, placeholders and values grow in step, so their order always matches. One cell
// named iv gives (timestamp, iv, spot_price) with three placeholders.
std::int64_t DayFile::snapshot(const std::string& ts, const Cells& cells) {
    std::string cols = "timestamp", marks = "?";
    sql::Values values{ts};
    bool has_spot = false;
    for (const auto& [name, v] : cells) {
        cols += ", " + name;
        marks += ", ?";
        values.push_back(v);
        has_spot = has_spot || name == "spot_price";
    }
    // A spot_price cell counts as given even when its value is null, so a test can still write a
    // NULL spot.
    if (!has_spot && spot_required) {
        cols += ", spot_price";
        marks += ", ?";
        values.emplace_back(6000.0);
    }
    db.execute("INSERT INTO snapshots (" + cols + ") VALUES (" + marks + ")", values);
    return db.last_insert_rowid();
}

namespace {

// Rows of a child table, each keyed to `parent_id` through `key`.
void insert_children(sql::Database& db, const std::string& table, const std::string& key, std::int64_t parent_id,
                     const std::vector<std::string>& cols, const std::vector<sql::Values>& rows) {
    std::string names = key, marks = "?";
    for (const auto& c : cols) {
        names += ", " + c;
        marks += ", ?";
    }
    // One prepared statement serves all rows; each row must hold one value per entry of `cols`, in
    // that order, because the parent id takes the first placeholder.
    auto st = db.prepare("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
    for (const auto& r : rows) {
        sql::Values v{parent_id};
        v.insert(v.end(), r.begin(), r.end());
        st.execute(v);
    }
}

}  // namespace

void DayFile::strikes(std::int64_t snapshot_id, const std::vector<std::string>& cols,
                      const std::vector<sql::Values>& rows) {
    insert_children(db, "strike_greeks", "snapshot_id", snapshot_id, cols, rows);
}

void DayFile::oi(double strike, sql::Value call, sql::Value put) {
    db.execute("INSERT OR REPLACE INTO open_interest (strike, call_oi, put_oi) VALUES (?, ?, ?)",
               {strike, std::move(call), std::move(put)});
}

std::int64_t DayFile::sample(const std::string& source, const std::string& category, const std::string& ts,
                             const Cells& levels, const std::vector<std::string>& cols,
                             const std::vector<sql::Values>& rows) {
    std::string names = "source, category, timestamp", marks = "?, ?, ?";
    sql::Values values{source, category, ts};
    for (const auto& [n, v] : levels) {
        names += ", " + n;
        marks += ", ?";
        values.push_back(v);
    }
    db.execute("INSERT INTO expiry_levels (" + names + ") VALUES (" + marks + ")", values);
    // Taken before the child rows go in, since their inserts may change the last rowid.
    const std::int64_t id = db.last_insert_rowid();
    insert_children(db, "expiry_strikes", "level_id", id, cols, rows);
    return id;
}

std::unique_ptr<HistoryManager> readers_manager(const std::filesystem::path& dir, std::string_view feed) {
    return std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, feed, fixed_clock(READERS_NOW));
}

OtherProgram::OtherProgram(const std::filesystem::path& file, bool exclusive) {
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    if (sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the destructor does not
        // run for a constructor that throws.
        sqlite3_close_v2(_db);
        throw std::runtime_error("another program cannot open " + file.string());
    }
    // A write of the store's own writer (a set-up) may hold the file for a moment.
    sqlite3_busy_timeout(_db, 10000);
    try {
        // Set before the first read, so that the connection takes its very first locks in this
        // mode.
        if (exclusive) run("PRAGMA locking_mode=EXCLUSIVE");
        // The SELECT makes the connection really read the file; it also means that the file must
        // already have a snapshots table.
        run("PRAGMA journal_mode=WAL; SELECT COUNT(*) FROM snapshots");
    } catch (...) {
        sqlite3_close_v2(_db);
        throw;
    }
}

OtherProgram::~OtherProgram() { sqlite3_close_v2(_db); }

void OtherProgram::run(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The text belongs to SQLite, so it is copied before it is freed.
        const std::string why = err ? err : "";
        sqlite3_free(err);
        throw std::runtime_error(sql + ": " + why);
    }
}

void drop_rowids(const std::filesystem::path& file, const std::vector<std::string>& tables) {
    sql::Database db(file);
    // Views over the tables stand while each is replaced.
    db.exec("PRAGMA legacy_alter_table=ON");
    // All tables change in one transaction: a throw before COMMIT leaves it open, and SQLite rolls
    // it back when the connection closes.
    db.exec("BEGIN IMMEDIATE");
    for (const std::string& table : tables) {
        const auto ddl = db.query_value("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
        const auto text = ddl ? sql::as_text(*ddl) : std::nullopt;
        if (!text) throw std::runtime_error("no table " + table);
        std::vector<std::string> indexes;
        // Collected now because DROP TABLE takes the indexes with it. Those without SQL text are
        // the automatic ones of PRIMARY KEY and UNIQUE, which the new table brings along itself.
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL");
        st.bind(1, table);
        while (st.step()) indexes.push_back(st.get_text(0));
        // Lets go of the statement before the schema changes; SQLite refuses to drop a table while
        // a SELECT is still in progress.
        st = {};
        // The same layout under a name of its own; a key that numbers itself needs a rowid.
        const std::string head = "CREATE TABLE " + table;
        // The new name is spliced in right after this prefix, so the stored text must start with
        // exactly it: "CREATE TABLE meta (id" becomes "CREATE TABLE meta_without_rowid (id".
        if (text->rfind(head, 0) != 0) throw std::runtime_error("unexpected layout of " + table + ": " + *text);
        std::string without = "CREATE TABLE " + table + "_without_rowid" + text->substr(head.size());
        for (std::size_t at; (at = without.find(" AUTOINCREMENT")) != std::string::npos;) {
            without.erase(at, std::string_view(" AUTOINCREMENT").size());
        }
        // SQLite accepts WITHOUT ROWID only for a table with a declared PRIMARY KEY; for others
        // this throws.
        db.exec(without + " WITHOUT ROWID");
        // SELECT * fits because both tables come from the same column list in the same order.
        db.exec("INSERT INTO " + table + "_without_rowid SELECT * FROM " + table);
        db.exec("DROP TABLE " + table);
        db.exec("ALTER TABLE " + table + "_without_rowid RENAME TO " + table);
        // Only after the rename, because the saved statements name the table by its original name.
        for (const std::string& index : indexes) db.exec(index);
    }
    db.exec("COMMIT");
    // Must follow COMMIT, as SQLite cannot leave WAL mode inside a transaction. Leaving it folds
    // the log into the file and removes the log.
    db.exec("PRAGMA journal_mode=DELETE");
}

void view_file(HistoryManager& hm, const std::filesystem::path& path, TradingDay day, bool read_only) {
    detail::HistoryProbe::view(hm, path, day, read_only);
}

DataPackagePtr latest_live_row(HistoryManager& m) {
    DataPackagePtr out;
    m.read_live_day_file([&](sql::Database& db) {
        auto st = db.prepare("SELECT * FROM snapshots ORDER BY timestamp DESC LIMIT 1");
        // With no snapshots `out` stays null, and that is what the caller gets.
        if (!st.step()) return;
        const auto id = static_cast<std::int64_t>(sql::as_real(st.get("id")).value_or(0));
        // Converted while the statement still stands on its row; only the finished package leaves
        // the callback. The strike columns are looked up in this very file, since layouts differ.
        out = history_replay::convert_row(db, st, id, history_schema::table_columns(db, "strike_greeks"));
    });
    return out;
}

}  // namespace pelko::test
