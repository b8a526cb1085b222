#include "data/history_schema.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <sqlite3.h>

#include "contract/feed_contract.h"
#include "data/history_files.h"

namespace pelko::history_schema {
namespace {

std::string create_table(std::string_view table, const std::vector<std::string>& lines) {
    std::string out = "CREATE TABLE IF NOT EXISTS " + std::string(table) + " (\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ",\n";
        out += lines[i];
    }
    out += "\n)";
    return out;
}

// A registry column as declared in a generated table: name, type and NOT NULL where the
// registry says so. No DEFAULT: a value the feed never delivered stays NULL on disk.
std::string column_line(const ColumnSpec& spec) {
    std::string line = std::string(spec.name) + " " + std::string(spec.sql_type);
    if (!spec.nullable) line += " NOT NULL";
    return line;
}

const ColumnSpec& spec_of(const SpecMap& specs, std::string_view name) { return specs.at(name); }

// Whether a failed step of the set-up may be passed over: an operational error (an object or
// column that exists already, a NOT NULL column an existing table cannot take) that left the
// set-up's transaction open. One that ended it (a full disk, an I/O error) must stop the set-up,
// or the steps after it would land alone.
bool may_pass_over(const sql::SqliteError& e, const sql::Database& db) {
    return e.is_operational() && db.in_transaction();
}

// Runs `sql`, passing over the failures may_pass_over allows.
void exec_ignoring_operational(sql::Database& db, const std::string& sql) {
    try {
        db.exec(sql);
    } catch (const sql::SqliteError& e) {
        if (!may_pass_over(e, db)) throw;
    }
}

std::set<std::string> existing_tables(sql::Database& db, const std::string& in_list) {
    std::set<std::string> out;
    auto st = db.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name IN (" + in_list + ")");
    while (st.step()) out.insert(st.get_text(0));
    return out;
}

std::string default_text(double v) {
    if (std::floor(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    // The shortest text that reads back as `v` (at most 24 characters), with a point in every
    // locale: SQL takes no comma.
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// A column the set-up adds to a table that exists already: its name and its ADD COLUMN text.
struct AddedColumn {
    std::string_view name;
    std::string line;
    bool can_land = true;
};

// What the set-up's ALTER TABLE steps try on an existing `table` of the family. A NOT NULL column
// without a default is one SQLite cannot add: its step fails and is passed over (`can_land` false).
std::vector<AddedColumn> added_columns(std::string_view table, bool precomputed) {
    std::vector<AddedColumn> out;
    const auto plain = [&](const SpecMap& specs, std::string_view name) {
        out.push_back({name, std::string(name) + " " + std::string(spec_of(specs, name).sql_type)});
    };
    if (table == "snapshots") {
        for (auto name : snapshots_columns_for(precomputed)) {
            if (name != "timestamp" && name != "spot_price") plain(SNAPSHOTS_SPECS, name);
        }
    } else if (table == "strike_greeks") {
        for (auto name : strike_greeks_columns_for(precomputed)) {
            if (name != "strike") plain(STRIKE_GREEKS_SPECS, name);
        }
    } else if (table == "expiry_levels") {
        for (const auto& spec : EXPIRY_LEVELS_SPECS) out.push_back({spec.name, column_line(spec), spec.nullable});
    } else if (table == "expiry_strikes") {
        for (const auto& spec : EXPIRY_STRIKES_SPECS) {
            if (spec.name != "strike") plain(EXPIRY_STRIKES_SPECS, spec.name);
        }
    }
    return out;
}

void add_columns(sql::Database& db, std::string_view table, bool precomputed) {
    for (const auto& column : added_columns(table, precomputed)) {
        exec_ignoring_operational(db, "ALTER TABLE " + std::string(table) + " ADD COLUMN " + column.line);
    }
}

void rename_legacy_columns(sql::Database& db) {
    for (std::string_view table : {"snapshots", "strike_greeks"}) {
        ColumnSet present;
        try {
            present = table_columns(db, table);
        } catch (const sql::SqliteError& e) {
            if (!may_pass_over(e, db)) throw;
            continue;
        }
        if (present.empty()) continue;
        for (const auto& [legacy, stored] : CANONICAL_NAMES) {
            if (present.count(std::string(legacy)) && !present.count(std::string(stored))) {
                try {
                    db.exec("ALTER TABLE " + std::string(table) + " RENAME COLUMN " + std::string(legacy) + " TO " +
                            std::string(stored));
                    present.insert(std::string(stored));
                } catch (const sql::SqliteError& e) {
                    if (!may_pass_over(e, db)) throw;
                }
            }
        }
    }
}

void rebuild_dictionary(sql::Database& db, bool precomputed) {
    db.exec(create_table("column_dictionary",
                         {"table_name TEXT NOT NULL", "column_name TEXT NOT NULL", "category TEXT", "unit TEXT",
                          "perspective TEXT", "model TEXT", "nullable INTEGER", "description TEXT",
                          "PRIMARY KEY (table_name, column_name)"}));
    db.exec("DELETE FROM column_dictionary");
    auto st = db.prepare(
        "INSERT INTO column_dictionary (table_name, column_name, category, unit, perspective, model, nullable, "
        "description) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const auto& r : column_dictionary_rows(precomputed)) {
        st.execute({r.table_name, r.column_name, r.category, sql::text_or_null(r.unit), sql::text_or_null(r.perspective),
                    sql::text_or_null(r.model), static_cast<std::int64_t>(r.nullable), r.description});
    }
}

void migrate_legacy_meta(sql::Database& db) {
    auto legacy = existing_tables(db, "'db_metadata', 'session_meta'");
    if (legacy.empty()) return;
    std::map<std::string, sql::Value> kv;
    if (legacy.count("db_metadata")) {
        auto st = db.prepare("SELECT key, value FROM db_metadata");
        while (st.step()) kv[st.get_text(0)] = st.get_value(1);
    }
    sql::Value feed, app_version, recorded_utc;
    if (legacy.count("session_meta")) {
        auto st = db.prepare("SELECT feed, app_version, recorded_utc FROM session_meta WHERE id = 1");
        if (st.step()) {
            feed = st.get_value(0);
            app_version = st.get_value(1);
            recorded_utc = st.get_value(2);
        }
    }
    auto get = [&](const char* key) { auto it = kv.find(key); return it == kv.end() ? sql::null_value() : it->second; };
    db.execute(
        "INSERT OR IGNORE INTO meta (id, schema_version, ticker, data_provider, app_version, recorded_utc) "
        "VALUES (1, ?, ?, ?, ?, ?)",
        {get("schema_version"), get("instrument_id"), feed, app_version, recorded_utc});
    db.exec("DROP TABLE IF EXISTS db_metadata");
    db.exec("DROP TABLE IF EXISTS session_meta");
}

}  // namespace

ColumnSet table_columns(sql::Database& db, std::string_view table) {
    ColumnSet out;
    auto st = db.prepare("PRAGMA table_info(" + std::string(table) + ")");
    while (st.step()) out.insert(st.get_text(1));
    return out;
}

bool table_exists(sql::Database& db, std::string_view table) {
    return db.query_value("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", {std::string(table)})
        .has_value();
}

void close_quietly(std::optional<sql::Database>& db) {
    if (!db) return;
    db->rollback_quietly();
    db->close_quietly();
    db.reset();
}

// ================================================================ DDL

std::string snap_ddl(bool precomputed) {
    std::vector<std::string> lines{"id INTEGER PRIMARY KEY AUTOINCREMENT"};
    for (auto name : snapshots_columns_for(precomputed)) {
        if (name == "timestamp") {
            lines.push_back("timestamp TEXT NOT NULL UNIQUE");
        } else {
            lines.push_back(column_line(spec_of(SNAPSHOTS_SPECS, name)));
        }
    }
    lines.push_back("created_at TEXT DEFAULT CURRENT_TIMESTAMP");
    return create_table("snapshots", lines);
}

std::string sg_ddl(bool precomputed) {
    std::vector<std::string> lines{"snapshot_id INTEGER NOT NULL"};
    for (auto name : strike_greeks_columns_for(precomputed)) {
        lines.push_back(name == "strike" ? std::string("strike REAL NOT NULL")
                                         : std::string(name) + " " + std::string(spec_of(STRIKE_GREEKS_SPECS, name).sql_type));
    }
    lines.push_back("PRIMARY KEY (snapshot_id, strike)");
    lines.push_back("FOREIGN KEY (snapshot_id) REFERENCES snapshots(id) ON DELETE CASCADE");
    return create_table("strike_greeks", lines);
}

std::string lvl_ddl() {
    std::vector<std::string> lines{"id INTEGER PRIMARY KEY AUTOINCREMENT"};
    for (const auto& spec : EXPIRY_LEVELS_SPECS) lines.push_back(column_line(spec));
    return create_table("expiry_levels", lines);
}

std::string es_ddl() {
    std::vector<std::string> lines{"level_id INTEGER NOT NULL"};
    for (const auto& spec : EXPIRY_STRIKES_SPECS) {
        lines.push_back(spec.name == "strike" ? std::string("strike REAL NOT NULL")
                                              : std::string(spec.name) + " " + std::string(spec.sql_type));
    }
    lines.push_back("PRIMARY KEY (level_id, strike)");
    lines.push_back("FOREIGN KEY (level_id) REFERENCES expiry_levels(id) ON DELETE CASCADE");
    return create_table("expiry_strikes", lines);
}

// ================================================================ connection settings

BusyBudget::BusyBudget(int within_ms, Watch watch)
    : _within_ms(std::max(within_ms, 0)), _watch(std::move(watch)), _began(Clock::now()) {}

int BusyBudget::left_ms() const {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - _began).count();
    return static_cast<int>(std::max<long long>(0, _within_ms - spent));
}

int BusyBudget::on_busy(void* self, int count) {
    auto& budget = *static_cast<BusyBudget*>(self);
    if (count == 0 && budget._watch.lock_met) budget._watch.lock_met();
    const Clock::time_point now = Clock::now();
    const Clock::time_point end = budget._began + std::chrono::milliseconds(budget._within_ms);
    if (now >= end) return 0;
    // SQLite's own pace: short pauses first, then one every 100 ms.
    constexpr int PACE_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const int pace = PACE_MS[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(PACE_MS) - 1)];
    const Clock::time_point until = std::min(end, now + std::chrono::milliseconds(pace));
    if (budget._watch.pause) return budget._watch.pause(until) ? 1 : 0;
    std::this_thread::sleep_until(until);
    return 1;
}

BusyBudget::Use::Use(BusyBudget* budget, sql::Database& db) : _budget(budget), _db(db) {
    if (_budget && _db.handle()) sqlite3_busy_handler(_db.handle(), &BusyBudget::on_busy, _budget);
}

BusyBudget::Use::~Use() {
    if (_budget && _db.handle()) sqlite3_busy_timeout(_db.handle(), _budget->within_ms());
}

void enable_wal(sql::Database& db, WalRetry retry, const WalStep& step, const Sleeper& sleep, const BusyBudget* budget) {
    const int attempts = retry == WalRetry::WhileLocked ? WAL_RETRIES : 1;
    // Each attempt waits for the lock only what is left of the try's one busy wait, which stands
    // on the connection.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            if (step) {
                step(db);
            } else {
                db.exec("PRAGMA journal_mode=WAL");
            }
            return;
        } catch (const sql::SqliteError& e) {
            if (!e.is_operational()) throw;
            const bool locked = history_files::ascii_lower(e.what()).find("locked") != std::string::npos;
            if (!locked || attempt == attempts - 1) throw;
            if (budget && static_cast<double>(budget->left_ms()) < WAL_RETRY_S * 1000.0) throw;
            if (sleep) {
                sleep(WAL_RETRY_S);
            } else {
                std::this_thread::sleep_for(std::chrono::duration<double>(WAL_RETRY_S));
            }
        }
    }
}

void apply_pragmas(sql::Database& db, WalRetry retry, const BusyBudget* budget) {
    enable_wal(db, retry, {}, {}, budget);
    db.exec("PRAGMA synchronous=NORMAL");
    db.exec("PRAGMA foreign_keys=ON");
    db.exec("PRAGMA cache_size=-8000");
    db.exec("PRAGMA temp_store=MEMORY");
}

bool resolve_family(sql::Database& db, std::optional<bool> precomputed, bool default_precomputed) {
    if (precomputed) return *precomputed;
    const bool was_in_transaction = db.in_transaction();
    try {
        if (auto v = db.query_value("SELECT data_provider FROM meta WHERE id = 1")) {
            if (auto text = sql::as_text(*v); text && !text->empty()) return feed_is_precomputed(*text);
        }
    } catch (const sql::SqliteError& e) {
        // A file without a meta table takes the default; outside a set-up there is no
        // transaction to keep.
        if (!e.is_operational() || (was_in_transaction && !db.in_transaction())) throw;
    }
    return default_precomputed;
}

// ================================================================ the set-up routine

void create_tables_on_connection(sql::Database& db, std::optional<bool> precomputed, bool default_precomputed,
                                 const std::string& instrument_id, WalRetry retry, const BusyBudget* budget) {
    verify_feed_registries();
    // The journal switch cannot run inside a transaction and foreign_keys is ignored in one, so
    // the settings come first. A crash after them leaves a file with no table at all, which the
    // store takes as a new one.
    apply_pragmas(db, retry, budget);

    // Everything else lands together or not at all: a crash inside the set-up never leaves a
    // file with some tables and no meta row (one the store could no longer tell for its own),
    // and another connection sees the new dictionary, views and migrations at once.
    sql::Transaction txn(db, sql::TxnKind::Immediate);

    // Views go first: a view over a table being altered blocks some ALTER statements.
    db.exec("DROP VIEW IF EXISTS v_levels");
    db.exec("DROP VIEW IF EXISTS v_profile");

    rename_legacy_columns(db);
    const bool family = resolve_family(db, precomputed, default_precomputed);

    if (existing_tables(db, "'gex_strikes', 'strike_greeks'") == std::set<std::string>{"gex_strikes"}) {
        db.exec("ALTER TABLE gex_strikes RENAME TO strike_greeks");
    }

    db.exec(snap_ddl(family));
    add_columns(db, "snapshots", family);
    db.exec(sg_ddl(family));
    add_columns(db, "strike_greeks", family);

    rebuild_dictionary(db, family);

    db.exec(create_table("events", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "timestamp TEXT NOT NULL",
                                    "kind TEXT NOT NULL", "detail TEXT"}));

    for (const auto& [name, create] : view_sql(family)) {
        db.exec("DROP VIEW IF EXISTS " + name);
        db.exec(create);
    }

    db.exec(create_table("meta", {"id INTEGER PRIMARY KEY CHECK (id = 1)", "schema_version INTEGER", "ticker TEXT",
                                  "data_provider TEXT", "app_version TEXT", "recorded_utc TEXT"}));
    migrate_legacy_meta(db);
    db.execute("INSERT OR IGNORE INTO meta (id, schema_version, ticker) VALUES (1, ?, ?)",
               {static_cast<std::int64_t>(SCHEMA_VERSION), instrument_id});

    // Unknown open interest is NULL, distinct from 0 open contracts: no column default.
    db.exec(create_table("open_interest", {"strike REAL PRIMARY KEY", "call_oi INTEGER", "put_oi INTEGER"}));
    // The expiration of the ladder last written, so a new expiration's ladder replaces the old
    // one even when a frame without a ladder named the new expiration first.
    db.exec(create_table("open_interest_expiration", {"id INTEGER PRIMARY KEY CHECK (id = 1)", "expiration TEXT"}));
    if (!existing_tables(db, "'oi_strikes'").empty()) {
        db.exec(
            "INSERT OR IGNORE INTO open_interest (strike, call_oi, put_oi) "
            "SELECT strike, call_oi, put_oi FROM oi_strikes "
            "WHERE snapshot_id = (SELECT MAX(snapshot_id) FROM oi_strikes)");
        db.exec("DROP TABLE oi_strikes");
    }

    db.exec(create_table("price_backfill", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "timestamp TEXT NOT NULL UNIQUE",
                                            "spot_price REAL NOT NULL", "futures_price REAL"}));
    db.exec(create_table("panel_daily_ohlc", {"bar_date TEXT PRIMARY KEY", "open REAL NOT NULL", "high REAL NOT NULL",
                                              "low REAL NOT NULL", "close REAL NOT NULL"}));
    db.exec(create_table("panel_daily_vrp", {"bar_date TEXT PRIMARY KEY", "vrp_value REAL NOT NULL"}));
    db.exec(create_table("panel_daily_iv_hv",
                         {"bar_date TEXT PRIMARY KEY", "iv_value REAL NOT NULL", "hv_value REAL NOT NULL"}));
    db.exec(create_table("panel_vol_index_daily", {"bar_date TEXT PRIMARY KEY", "close REAL NOT NULL"}));
    db.exec(create_table("panel_metadata", {"key TEXT PRIMARY KEY", "value REAL NOT NULL"}));

    db.exec(lvl_ddl());
    db.exec(es_ddl());
    db.exec("CREATE INDEX IF NOT EXISTS idx_expiry_levels_asof ON expiry_levels(source, category, timestamp)");
    add_columns(db, "expiry_levels", family);
    add_columns(db, "expiry_strikes", family);

    db.exec("CREATE INDEX IF NOT EXISTS idx_timestamp ON snapshots(timestamp)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_gex_strike ON strike_greeks(strike)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_gex_snapshot ON strike_greeks(snapshot_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_backfill_timestamp ON price_backfill(timestamp)");

    txn.commit();
}

// ================================================================ the reader's open

namespace {

// What the set-up leaves in any file of a family, read once from a file set up in memory: every
// table, with the columns its steps can give one that exists already (a column only its CREATE
// makes, such as `created_at` of `snapshots`, is not one an older file can be given).
struct SetUpShape {
    std::map<std::string, ColumnSet> tables;
    std::map<std::string, std::string> views;    // name -> CREATE text
    std::map<std::string, std::string> indexes;  // name -> its table
    std::vector<sql::Values> dictionary;
};

std::vector<sql::Values> dictionary_rows(sql::Database& db) {
    return db.query_rows("SELECT * FROM column_dictionary ORDER BY table_name, column_name");
}

SetUpShape shape_of_set_up(bool precomputed) {
    sql::Database db(":memory:", sql::OpenMode::ReadWriteCreate, 0);
    create_tables_on_connection(db, precomputed, precomputed, "SPX");
    SetUpShape shape;
    for (const auto& row : db.query_rows("SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master")) {
        const std::string type = sql::as_text(row.at(0)).value_or("");
        const std::string name = sql::as_text(row.at(1)).value_or("");
        if (type == "table" && name.rfind("sqlite_", 0) != 0) {
            ColumnSet& columns = shape.tables[name];
            for (const auto& column : added_columns(name, precomputed)) {
                if (column.can_land) columns.insert(std::string(column.name));
            }
        }
        if (type == "view") shape.views[name] = sql::as_text(row.at(3)).value_or("");
        if (type == "index" && name.rfind("sqlite_", 0) != 0) shape.indexes[name] = sql::as_text(row.at(2)).value_or("");
    }
    shape.dictionary = dictionary_rows(db);
    return shape;
}

const SetUpShape& set_up_shape(bool precomputed) {
    static const SetUpShape raw = shape_of_set_up(false);
    static const SetUpShape pre = shape_of_set_up(true);
    return precomputed ? pre : raw;
}

// The file SQLite holds open for the connection's main database; none when it has none.
sqlite3_file* main_file_of(sql::Database& db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    return file && file->pMethods ? file : nullptr;
}

// Bytes 18 and 19 of a database header are 2 in a file switched to WAL. Read through the
// connection's own descriptor: a descriptor of our own, closed, would drop every lock this
// process holds on the file.
bool header_says_wal(sql::Database& db) {
    sqlite3_file* file = main_file_of(db);
    unsigned char header[20] = {};
    if (!file || file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
    return header[18] == 2 && header[19] == 2;
}

}  // namespace

bool held_past_readers(sql::Database& db) {
    sqlite3_file* file = main_file_of(db);
    if (!file) return false;
    // A reader's own lock, asked for without a wait and given back at once, through SQLite's
    // accounting of this process's locks on the file.
    const int rc = file->pMethods->xLock(file, SQLITE_LOCK_SHARED);
    if (rc == SQLITE_OK) {
        file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
        return false;
    }
    if ((rc & 0xff) == SQLITE_BUSY) return true;
    throw sql::SqliteError(rc, rc, std::string("the lock of ") + db.path().filename().string() +
                                       " cannot be asked for: " + sqlite3_errstr(rc));
}

bool set_up_is_current(sql::Database& db, bool default_precomputed, bool journal_mode_matters) {
    if (journal_mode_matters && !header_says_wal(db)) return false;
    // A `gex_strikes` alone lacks `strike_greeks` below; one beside it stays as it is at every set-up.
    if (!existing_tables(db, "'db_metadata', 'session_meta', 'oi_strikes'").empty()) return false;
    if (!table_exists(db, "meta") || !db.query_value("SELECT 1 FROM meta WHERE id = 1")) return false;
    const SetUpShape& want = set_up_shape(resolve_family(db, std::nullopt, default_precomputed));
    for (const auto& [table, columns] : want.tables) {
        const ColumnSet have = table_columns(db, table);
        if (have.empty() || !std::includes(have.begin(), have.end(), columns.begin(), columns.end())) return false;
    }
    std::map<std::string, std::string> views, indexes;
    for (const auto& row : db.query_rows("SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master "
                                         "WHERE type IN ('view', 'index')")) {
        const std::string type = sql::as_text(row.at(0)).value_or("");
        const std::string name = sql::as_text(row.at(1)).value_or("");
        (type == "view" ? views[name] : indexes[name]) =
            sql::as_text(row.at(type == "view" ? 3 : 2)).value_or("");
    }
    for (const auto& [name, create] : want.views) {
        if (auto it = views.find(name); it == views.end() || it->second != create) return false;
    }
    for (const auto& [name, table] : want.indexes) {
        if (auto it = indexes.find(name); it == indexes.end() || it->second != table) return false;
    }
    return dictionary_rows(db) == want.dictionary;
}

sql::Database open_read_only(const std::filesystem::path& path, bool may_be_written, int busy_timeout_ms) {
    std::error_code ec;
    const bool has_log = std::filesystem::exists(std::filesystem::path(path.string() + "-wal"), ec);
    // A file no connection has open (no log beside it) and that nothing of this store writes is
    // read as it lies: SQLite creates nothing beside it and takes no lock.
    const auto mode = !has_log && !may_be_written ? sql::OpenMode::Immutable : sql::OpenMode::ReadOnly;
    return sql::Database(path, mode, busy_timeout_ms);
}

std::optional<sql::Database> open_day_reader(const std::filesystem::path& path, bool default_precomputed,
                                             bool may_be_written) {
    std::error_code ec;
    const bool has_log = std::filesystem::exists(std::filesystem::path(path.string() + "-wal"), ec);
    const bool has_index = std::filesystem::exists(std::filesystem::path(path.string() + "-shm"), ec);
    // A log without its index is recovered by a connection that may write: the writer's.
    if (has_log && !has_index) return std::nullopt;
    // Only a file that is written needs the log: a past day in rollback-journal mode with no
    // journal left beside it is read as it lies, never switched (so it keeps its bytes).
    const bool hot_journal = std::filesystem::exists(std::filesystem::path(path.string() + "-journal"), ec);
    sql::Database db = open_read_only(path, may_be_written || hot_journal);
    if (!set_up_is_current(db, default_precomputed, may_be_written || hot_journal)) return std::nullopt;
    return db;
}

// ================================================================ read projections

std::string sg_read(std::string_view column) {
    const ColumnSpec* spec = STRIKE_GREEKS_SPECS.find(column);
    if (!spec) return {};
    for (auto keep : SG_KEEP_NULL) {
        if (keep == column) return std::string(column);
    }
    return "COALESCE(" + std::string(column) + ", " + default_text(spec->default_value) + ") AS " + std::string(column);
}

double sg_null_read(std::string_view column) {
    const ColumnSpec* spec = STRIKE_GREEKS_SPECS.find(column);
    if (!spec) throw std::out_of_range("not a strike_greeks column: " + std::string(column));
    for (auto keep : SG_KEEP_NULL) {
        if (keep == column) return std::numeric_limits<double>::quiet_NaN();
    }
    return spec->default_value == 0.0 ? 0.0 : spec->default_value;
}

}  // namespace pelko::history_schema
