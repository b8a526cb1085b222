/*
 * Covers the set-up of a day file: which tables, columns, indexes and views it makes, how it
 * brings older layouts up to date, and what it leaves behind when it fails. Files come in a raw
 * and a pre-computed family, and the family is settled by an explicit argument, then by the
 * provider stored in the file, then by the manager's own setting. Most tests run the set-up on a
 * file in a temporary directory and read the result back through SQL. One of them puts a failing
 * file layer under SQLite to stop the set-up at one read after another. The last tests cover the
 * retry when switching to WAL and the rule for reading NULL cells.
 */
#include "data/history_schema.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "contract/feed_contract.h"
#include "support/temp_dir.h"
#include "support/history_fixtures.h"

namespace pelko::history_schema {
namespace {

using test::columns_of;
using test::count_rows;
using test::has_column;

// With precomputed empty, the family is left to the file's provider and then to
// manager_precomputed. A value there overrides both.
void setup(sql::Database& db, std::optional<bool> precomputed, bool manager_precomputed = false) {
    create_tables_on_connection(db, precomputed, manager_precomputed, "SPX");
}

TEST(HistorySchema, NewRawFile) {
    test::TempDir dir;
    sql::Database db(dir / "SPX_Pelko_IBKR_09012026.db");
    setup(db, std::nullopt, false);

    auto snap = columns_of(db, "snapshots");
    // The 34 columns that build_snapshot_values fills, plus id in front and created_at at the end.
    ASSERT_EQ(snap.size(), 36u);
    EXPECT_EQ(snap.front(), "id");
    EXPECT_EQ(snap[1], "timestamp");
    EXPECT_EQ(snap.back(), "created_at");
    // These three belong to the pre-computed family and must not appear in a raw file.
    EXPECT_FALSE(has_column(db, "snapshots", "state_call_wall"));
    EXPECT_FALSE(has_column(db, "snapshots", "zero_gamma"));
    EXPECT_FALSE(has_column(db, "snapshots", "of_agg_dex"));
    auto sg = columns_of(db, "strike_greeks");
    EXPECT_EQ(sg.size(), 18u);
    EXPECT_FALSE(has_column(db, "strike_greeks", "gex_state"));

    // Measured per-strike columns carry no default: unknown stays unknown.
    auto st = db.prepare("PRAGMA table_info(strike_greeks)");
    while (st.step()) EXPECT_TRUE(st.is_null(4)) << st.get_text(1);
    // In the rows of table_info, column 4 is the default value and column 1 the name. A default of
    // 0 would turn a side left out of an insert into a measured zero.
    auto oi = db.prepare("PRAGMA table_info(open_interest)");
    while (oi.step()) EXPECT_TRUE(oi.is_null(4)) << oi.get_text(1);

    auto meta = db.query_rows("SELECT id, schema_version, ticker, data_provider, app_version, recorded_utc FROM meta");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(meta[0][1]), 1);
    EXPECT_EQ(std::get<std::string>(meta[0][2]), "SPX");
    // Provider, app version and recording time stay NULL after the set-up; only the schema version
    // and the ticker are filled in.
    EXPECT_TRUE(sql::is_null(meta[0][3]) && sql::is_null(meta[0][4]) && sql::is_null(meta[0][5]));
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM column_dictionary"), 135);
    // WAL is a lasting property of the file, so connections opened later find it too.
    EXPECT_EQ(std::get<std::string>(*db.query_value("PRAGMA journal_mode")), "wal");
    for (const char* t : {"events", "open_interest", "expiry_levels", "expiry_strikes", "price_backfill",
                          "panel_daily_ohlc", "panel_daily_vrp", "panel_daily_iv_hv", "panel_vol_index_daily",
                          "panel_metadata"}) {
        EXPECT_TRUE(test::object_exists(db, "table", t)) << t;
    }
    for (const char* i : {"idx_timestamp", "idx_gex_strike", "idx_gex_snapshot", "idx_backfill_timestamp",
                          "idx_expiry_levels_asof"}) {
        EXPECT_TRUE(test::object_exists(db, "index", i)) << i;
    }
    // v_levels is as wide as snapshots. v_profile has five columns more than strike_greeks: 23
    // against 18 here, and 16 against 11 in a pre-computed file.
    EXPECT_EQ(columns_of(db, "v_levels").size(), 36u);
    EXPECT_EQ(columns_of(db, "v_profile").size(), 23u);
    EXPECT_FALSE(db.in_transaction());
}

TEST(HistorySchema, NewPrecomputedFileAndIdempotence) {
    test::TempDir dir;
    sql::Database db(dir / "f.db");
    // Neither an argument nor a stored provider settles the family here, so the manager's setting
    // does.
    setup(db, std::nullopt, true);
    EXPECT_EQ(columns_of(db, "snapshots").size(), 70u);
    EXPECT_FALSE(has_column(db, "snapshots", "charm_total"));
    EXPECT_EQ(columns_of(db, "strike_greeks").size(), 11u);
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM column_dictionary"), 189);
    EXPECT_EQ(columns_of(db, "v_levels").size(), 70u);
    EXPECT_EQ(columns_of(db, "v_profile").size(), 16u);

    // Views are left out of the comparison, so it makes no claim about whether a second run builds
    // them again. Tables and indexes must keep their exact SQL text.
    auto schema_before = db.query_rows("SELECT type, name, sql FROM sqlite_master WHERE type != 'view' ORDER BY name");
    setup(db, std::nullopt, true);
    EXPECT_EQ(db.query_rows("SELECT type, name, sql FROM sqlite_master WHERE type != 'view' ORDER BY name"),
              schema_before);
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM meta"), 1);
    // The dictionary is filled on each set-up, so a second run must not add its rows again.
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM column_dictionary"), 189);
}

TEST(HistorySchema, FamilyFollowsProvenanceThenArgument) {
    struct Case {
        const char* provider;  // nullptr: never stamped
        bool manager_precomputed;
        std::optional<bool> forced;
        bool expect_of;      // has the pre-computed extensions
        bool expect_charm;   // has the raw extension
    };
    const Case cases[] = {
        {"gexbot", false, std::nullopt, true, false},
        {"ibkr", true, std::nullopt, false, true},
        {"", true, std::nullopt, true, true},        // empty provenance: manager's family added
        {nullptr, true, std::nullopt, true, true},   // unstamped raw file gains both
        {"ibkr", false, true, true, true},           // an explicit family wins
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        sql::Database db(dir / "f.db");
        // The first run only makes the starting file: pre-computed for the first case, raw for the
        // others.
        setup(db, c.provider && std::string(c.provider) == "gexbot" ? std::optional<bool>(true) : std::optional<bool>(false));
        if (c.provider) db.execute("UPDATE meta SET data_provider = ? WHERE id = 1", {std::string(c.provider)});
        // The run under test. With ibkr stored and a pre-computed manager, the file stays raw,
        // because a stored provider outranks the manager. An empty provider decides nothing, so
        // there the manager's columns are added to the raw ones.
        setup(db, c.forced, c.manager_precomputed);
        EXPECT_EQ(has_column(db, "snapshots", "of_agg_dex"), c.expect_of) << (c.provider ? c.provider : "none");
        EXPECT_EQ(has_column(db, "snapshots", "charm_total"), c.expect_charm) << (c.provider ? c.provider : "none");
        if (c.expect_of && c.expect_charm && !c.forced) {
            EXPECT_EQ(columns_of(db, "snapshots").size(), 71u);  // 36 raw + 35 extensions
            // The same count as in a new pre-computed file. The 135 rows that were there from the
            // raw set-up are not entered a second time.
            EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM column_dictionary"), 189);
        }
    }
}

TEST(HistorySchema, SetUpIsCurrentOnlyWhenNothingIsLeftToWrite) {
    // A case has two expected answers because a past day can be read in a state that would not do
    // for a live one. They differ only for the rollback journal, which matters only to a file that
    // is still being written.
    struct Case {
        const char* what;
        bool precomputed;                    // family the file is set up for
        std::optional<std::string> provider;  // its meta.data_provider
        bool reader_precomputed;              // the family a file without a provider gets
        const char* change;                  // run after the set-up (none: as it is)
        bool current;
        // Read as it lies when it is a past day that nothing writes.
        std::optional<bool> current_for_a_past_day = std::nullopt;
    };
    const Case cases[] = {
        {"raw, as set up", false, std::nullopt, false, nullptr, true},
        {"pre-computed, as set up", true, std::string("gexbot"), false, nullptr, true},
        {"the other family's columns missing", false, std::nullopt, true, nullptr, false},
        {"a dictionary row missing", false, std::nullopt, false,
         "DELETE FROM column_dictionary WHERE rowid = (SELECT MAX(rowid) FROM column_dictionary)", false},
        {"a view missing", false, std::nullopt, false, "DROP VIEW v_levels", false},
        {"an index missing", false, std::nullopt, false, "DROP INDEX idx_timestamp", false},
        {"no meta row", false, std::nullopt, false, "DELETE FROM meta", false},
        {"an older table beside", false, std::nullopt, false, "CREATE TABLE oi_strikes (snapshot_id INTEGER)", false},
        // The set-up renames an older per-strike table only while it stands alone: neither changes.
        {"an older per-strike table beside strike_greeks", false, std::nullopt, false,
         "CREATE TABLE gex_strikes (snapshot_id INTEGER NOT NULL, strike REAL NOT NULL, net_gex REAL)", true},
        {"a rollback journal", false, std::nullopt, false, "PRAGMA journal_mode=DELETE", false, true},
        {"a table missing", false, std::nullopt, false, "DROP TABLE events", false},
        // An older file: the set-up gives it no column only a CREATE makes, so it is current.
        {"no created_at", false, std::nullopt, false, "ALTER TABLE snapshots DROP COLUMN created_at", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto path = dir / "day.db";
        {
            // The scope closes this writer before the digest is taken. Closing the last connection
            // moves the WAL into the main file and removes it, so the digest covers the whole
            // content.
            sql::Database db(path);
            setup(db, c.precomputed);
            // A provider of nullopt is written as NULL, which leaves the family to
            // reader_precomputed.
            db.execute("UPDATE meta SET data_provider = ? WHERE id = 1", {sql::text_or_null(c.provider)});
            if (c.change) db.exec(c.change);
        }
        const auto before = test::digest_of(path);
        // Opened as a file nobody writes, since the point of the check is to look without leaving
        // a trace.
        sql::Database reader = open_read_only(path, /*may_be_written=*/false);
        EXPECT_EQ(set_up_is_current(reader, c.reader_precomputed), c.current);
        EXPECT_EQ(open_day_reader(path, c.reader_precomputed, false).has_value(),
                  c.current_for_a_past_day.value_or(c.current));
        // Closed before the second digest, so changes made on closing would be caught as well.
        reader.close();
        EXPECT_EQ(test::digest_of(path), before);
        // A leftover log file beside the database would mean that reading had written to the
        // directory.
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
        // The live day's file is written: it needs the log.
        EXPECT_EQ(open_day_reader(path, c.reader_precomputed, true).has_value(), c.current);
    }
}

TEST(HistorySchema, UpgradesLegacyLayouts) {
    test::TempDir dir;
    sql::Database db(dir / "old.db");
    // An old layout with vpr and zero_gamma, which the set-up has to rename to vrp_intraday and
    // pflip without losing the stored row.
    db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL UNIQUE, "
            "spot_price REAL NOT NULL, vpr REAL, zero_gamma REAL)");
    db.exec("INSERT INTO snapshots (timestamp, spot_price, vpr, zero_gamma) VALUES ('t1', 100, 0.1, 95)");
    // No strike_greeks table exists here, so this one can be renamed. With both present the set-up
    // leaves the old one alone.
    db.exec("CREATE TABLE gex_strikes (snapshot_id INTEGER NOT NULL, strike REAL NOT NULL, net_gex REAL)");
    db.exec("CREATE TABLE db_metadata (key TEXT, value TEXT)");
    // The set-up is called with SPX, but the ticker stored in the old file wins: meta must say
    // NDX.
    db.exec("INSERT INTO db_metadata VALUES ('schema_version', '1'), ('instrument_id', 'NDX')");
    db.exec("CREATE TABLE session_meta (id INTEGER PRIMARY KEY, feed TEXT, app_version TEXT, recorded_utc TEXT)");
    db.exec("INSERT INTO session_meta VALUES (1, 'gexbot', 'v1', '2025-01-01T00:00:00+00:00')");
    db.exec("CREATE TABLE oi_strikes (snapshot_id INTEGER, strike REAL, call_oi INTEGER, put_oi INTEGER)");
    // The old table kept a ladder for each snapshot, the new one keeps a single ladder. Only the
    // rows of snapshot 2 survive: strike 100 with 7 and 8, not 5 and 6, and strike 105 with its
    // unknown put side still NULL.
    db.exec("INSERT INTO oi_strikes VALUES (1, 100, 5, 6), (2, 100, 7, 8), (2, 105, 9, NULL)");

    setup(db, std::nullopt, true);

    EXPECT_TRUE(has_column(db, "snapshots", "vrp_intraday"));
    EXPECT_FALSE(has_column(db, "snapshots", "vpr"));
    // The old flip column became pflip; the pre-computed file gains its own empty zero_gamma.
    EXPECT_EQ(std::get<double>(*db.query_value("SELECT pflip FROM snapshots")), 95.0);
    EXPECT_TRUE(sql::is_null(*db.query_value("SELECT zero_gamma FROM snapshots")));
    // Added columns come last and hold NULL in old rows.
    EXPECT_EQ(columns_of(db, "snapshots").back(), "gtbr_lower");
    EXPECT_TRUE(sql::is_null(*db.query_value("SELECT atm_iv FROM snapshots")));
    EXPECT_TRUE(test::object_exists(db, "table", "strike_greeks"));
    EXPECT_FALSE(test::object_exists(db, "table", "gex_strikes"));
    auto meta = db.query_rows("SELECT schema_version, ticker, data_provider, app_version FROM meta");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(std::get<std::string>(meta[0][1]), "NDX");
    EXPECT_EQ(std::get<std::string>(meta[0][2]), "gexbot");
    // The two old metadata tables go once their values are in meta, so later runs find a single
    // source for them.
    EXPECT_FALSE(test::object_exists(db, "table", "db_metadata"));
    EXPECT_FALSE(test::object_exists(db, "table", "session_meta"));
    EXPECT_FALSE(test::object_exists(db, "table", "oi_strikes"));
    auto oi = db.query_rows("SELECT strike, call_oi, put_oi FROM open_interest ORDER BY strike");
    ASSERT_EQ(oi.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(oi[0][1]), 7);
    EXPECT_TRUE(sql::is_null(oi[1][2]));
}

TEST(HistorySchema, FailedSetUpLeavesNoTransactionOpen) {
    test::TempDir dir;
    const auto path = dir / "bad.db";
    {
        sql::Database db(path);
        // A meta table of another shape: the meta row insert inside the transaction fails.
        db.exec("CREATE TABLE meta (id INTEGER PRIMARY KEY, foo TEXT)");
    }
    sql::Database db(path);
    EXPECT_THROW(setup(db, std::nullopt, false), sql::SqliteError);
    // Asked on the same connection that failed. Closing it would end a leftover transaction and
    // hide the problem.
    EXPECT_FALSE(db.in_transaction());
    // Nothing of the failed transaction landed, and another connection can write at once.
    EXPECT_FALSE(test::object_exists(db, "table", "column_dictionary"));
    sql::Database other(path, sql::OpenMode::ReadWrite, 0);
    sql::Transaction txn(other);
    txn.commit();
}

// The default file layer, but once armed the n-th read of a database file fails with an I/O
// error, which makes SQLite end any transaction open on the connection. Default while it lives.
class ReadFaultLayer {
public:
    // Copies the default layer whole, so that only opening a file behaves differently. It has to
    // exist before the database is opened, because a connection keeps the layer it was opened
    // with.
    ReadFaultLayer() {
        _base = sqlite3_vfs_find(nullptr);
        _vfs = *_base;
        _vfs.zName = "pelko-read-fault";
        _vfs.pAppData = this;
        _vfs.xOpen = &ReadFaultLayer::open;
        // The 1 makes this the default layer, so connections that name no layer go through it.
        sqlite3_vfs_register(&_vfs, 1);
    }
    // Puts the former default back. Connections opened through this layer must be closed by then,
    // since their file methods live in this object.
    ~ReadFaultLayer() {
        sqlite3_vfs_unregister(&_vfs);
        sqlite3_vfs_register(_base, 1);
    }
    // SQLite holds the address of _vfs, and _vfs points back to this object. A copy would share
    // neither correctly.
    ReadFaultLayer(const ReadFaultLayer&) = delete;
    ReadFaultLayer& operator=(const ReadFaultLayer&) = delete;

    // Counts from 1: arm(1) fails the very next read. The fired mark is cleared here and not in
    // disarm, so it can still be asked for after disarming.
    void arm(int nth_read) { _reads_left = nth_read; _fired = false; }
    void disarm() { _reads_left = 0; }
    bool fired() const { return _fired; }

private:
    // The read callback receives only the file and not the layer, so the object is found by its
    // registered name. This works only while it is registered.
    static ReadFaultLayer& self() { return *static_cast<ReadFaultLayer*>(sqlite3_vfs_find("pelko-read-fault")->pAppData); }
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
        auto& layer = *static_cast<ReadFaultLayer*>(vfs->pAppData);
        // The base gets its own struct and not the copy, because pAppData in the copy now points
        // to this object.
        const int rc = layer._base->xOpen(layer._base, name, file, flags, out_flags);
        // The database file's own reads only: its logs keep working.
        if (rc == SQLITE_OK && file->pMethods && (flags & SQLITE_OPEN_MAIN_DB)) {
            // The default layer gives every file of one kind the same methods: only xRead changes.
            layer._real = file->pMethods;
            layer._methods = *file->pMethods;
            layer._methods.xRead = &ReadFaultLayer::read;
            file->pMethods = &layer._methods;
        }
        return rc;
    }
    static int read(sqlite3_file* file, void* buf, int amount, sqlite3_int64 offset) {
        auto& layer = self();
        // With arm(3) the count goes 3, 2, 1 over two good reads, and the third brings it to 0 and
        // fails. At 0 the first condition is false, so the fault happens once and later reads go
        // through.
        if (layer._reads_left > 0 && --layer._reads_left == 0) {
            layer._fired = true;
            return SQLITE_IOERR_READ;
        }
        return layer._real->xRead(file, buf, amount, offset);
    }

    sqlite3_vfs* _base = nullptr;
    // Registered by address, so it has to stay in place until the destructor unregisters it.
    sqlite3_vfs _vfs{};
    const sqlite3_io_methods* _real = nullptr;
    sqlite3_io_methods _methods{};
    int _reads_left = 0;
    bool _fired = false;
};

// Turns the schema into one text that can be compared, in a fixed order. Indexes that SQLite makes
// for a UNIQUE column have no SQL text, and these appear as NULL. Rows of data are not covered,
// only definitions.
std::string schema_text(const std::filesystem::path& path) {
    sql::Database db(path, sql::OpenMode::ReadOnly);
    std::string out;
    for (const auto& row : db.query_rows("SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) {
        for (const auto& v : row) out += sql::as_text(v).value_or("NULL") + "|";
        out += "\n";
    }
    return out;
}

// A read that fails inside the set-up ends its transaction: no later step may then land on its
// own, so the set-up stops there with the read's error and leaves the file as it was.
TEST(HistorySchema, ReadFaultAnywhereLeavesTheFileAsItWas) {
    test::TempDir dir;
    const auto fixture = dir / "fixture.db";
    {
        // An older file: a renamed column, and a feed in meta that decides the family.
        sql::Database db(fixture);
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL UNIQUE, "
                "spot_price REAL NOT NULL, vpr REAL)");
        db.exec("INSERT INTO snapshots (timestamp, spot_price, vpr) VALUES ('t1', 100, 0.1)");
        db.exec("CREATE TABLE meta (id INTEGER PRIMARY KEY CHECK (id = 1), schema_version INTEGER, ticker TEXT, "
                "data_provider TEXT, app_version TEXT, recorded_utc TEXT)");
        db.exec("INSERT INTO meta (id, schema_version, ticker, data_provider) VALUES (1, 1, 'SPX', 'gexbot')");
    }
    const std::string before = schema_text(fixture);
    bool completed = false;
    int failed_runs = 0;
    // Run n breaks the n-th read on a fresh copy. The loop ends with the first run whose fault
    // never fires, because the set-up needed fewer than n reads. 500 is only a stop for a set-up
    // that never gets that far.
    for (int n = 1; n <= 500 && !completed; ++n) {
        const auto path = dir / ("copy" + std::to_string(n) + ".db");
        std::filesystem::copy_file(fixture, path);
        bool threw = false;
        {
            // Declared before db, so the connection is closed before the layer is removed.
            ReadFaultLayer layer;
            sql::Database db(path);
            // Armed after opening, so reads made while opening are not counted and the faults fall
            // into the set-up.
            layer.arm(n);
            try {
                setup(db, std::nullopt);
            } catch (const sql::SqliteError& e) {
                threw = true;
                // The low byte is the basic code. SQLITE_IOERR_READ is 266, and 266 & 0xff is 10,
                // which is SQLITE_IOERR. Another code would mean that a later step failed and hid
                // the read error.
                EXPECT_EQ(e.code() & 0xff, SQLITE_IOERR) << "read " << n << ": " << e.what();
            }
            completed = !layer.fired();
            // In the last run the count is still above zero, so without this the reads made on
            // closing could fail.
            layer.disarm();
            EXPECT_FALSE(db.in_transaction()) << "read " << n;
            // A fault without an exception would mean that the set-up swallowed the error and went
            // on outside its transaction.
            EXPECT_EQ(threw, layer.fired()) << "read " << n;
        }
        if (threw) {
            ++failed_runs;
            // The copy is reopened after the layer is gone, so this reads what is really in the
            // file.
            EXPECT_EQ(schema_text(path), before) << "read " << n;
        } else {
            sql::Database db(path);
            EXPECT_TRUE(test::has_column(db, "snapshots", "vrp_intraday")) << "read " << n;
            EXPECT_TRUE(test::object_exists(db, "table", "column_dictionary")) << "read " << n;
        }
    }
    // Tells a loop that ended with a full set-up from one that ran into the limit of 500.
    EXPECT_TRUE(completed);
    // Guards against an empty test: if hardly any fault fired, the checks on failed runs would
    // prove little.
    EXPECT_GT(failed_runs, 2);
}

TEST(HistorySchema, ReplaceAndCascades) {
    test::TempDir dir;
    sql::Database db(dir / "f.db");
    setup(db, false);
    db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('t', 1)");
    db.exec("INSERT INTO strike_greeks (snapshot_id, strike, gex_oi) VALUES (1, 100, 5)");
    EXPECT_THROW(db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('t', 2)"), sql::SqliteError);
    // REPLACE deletes the old row and inserts a new one, so the id goes from 1 to 2. The strike
    // rows of snapshot 1 are deleted with it, and code that replaces a snapshot has to write them
    // again.
    db.exec("INSERT OR REPLACE INTO snapshots (timestamp, spot_price) VALUES ('t', 2)");
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM snapshots"), 1);
    // Here count_rows reads the id itself, not a count; with one row left, the query yields one
    // number.
    EXPECT_EQ(count_rows(db, "SELECT id FROM snapshots"), 2);
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM strike_greeks"), 0);
    db.exec("INSERT INTO expiry_levels (timestamp, source, category) VALUES ('t', 'gex', 'next')");
    // The level inserted just before is the first in this file, so its id is 1.
    db.exec("INSERT INTO expiry_strikes (level_id, strike) VALUES (1, 100)");
    db.exec("DELETE FROM expiry_levels");
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM expiry_strikes"), 0);
    // meta holds one row with id 1, and the table itself refuses another id.
    EXPECT_THROW(db.exec("INSERT INTO meta (id) VALUES (2)"), sql::SqliteError);
    // The views' epoch starts at 0 for 1970-01-01 and keeps fractions; NULL OI without a row.
    db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('1970-01-01T00:00:01.5+00:00', 1)");
    // Snapshot ids so far are 1 and 2, and the refused insert used none up, so the new snapshot
    // has id 3.
    db.exec("INSERT INTO strike_greeks (snapshot_id, strike, gex_oi) VALUES (3, 100, 1)");
    auto row = db.query_rows("SELECT ts_epoch, call_oi, put_oi FROM v_profile");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NEAR(std::get<double>(row[0][0]), 1.5, 1e-3);
    EXPECT_TRUE(sql::is_null(row[0][1]) && sql::is_null(row[0][2]));
}

TEST(HistorySchema, WalSwitchRetriesOnlyWhileLocked) {
    sql::Database db(":memory:");
    struct Case {
        int failures;
        const char* message;
        bool throws;
        int sleeps;
        WalRetry retry = WalRetry::WhileLocked;
    };
    // At most 50 tries with a sleep between them: 49 failures still succeed on the last try, while
    // 50 failures throw after 49 sleeps. Letter case in the message does not matter. The disk
    // error has the same code 5 but another text and is not retried, so the code alone is not
    // enough.
    const Case cases[] = {
        {49, "database is locked", false, 49},
        {50, "database is locked", true, 49},
        {3, "DATABASE IS LOCKED", false, 3},
        {1, "disk I/O error", true, 0},
        // Where another program may hold the file, one try: the next comes after a back-off.
        {1, "database is locked", true, 0, WalRetry::Once},
        {0, "database is locked", false, 0, WalRetry::Once},
    };
    for (const auto& c : cases) {
        int calls = 0, sleeps = 0;
        auto step = [&](sql::Database&) {
            // Fails for the first c.failures calls and then succeeds.
            if (calls++ < c.failures) throw sql::SqliteError(5, 5, c.message);
        };
        // Stands in for the real wait, so the test takes no time. At 0.02 s a sleep, the longest
        // wait would be 49 * 0.02 = 0.98 s.
        auto sleep = [&](double s) {
            EXPECT_DOUBLE_EQ(s, 0.02);
            ++sleeps;
        };
        if (c.throws) {
            EXPECT_THROW(enable_wal(db, c.retry, step, sleep), sql::SqliteError) << c.message;
        } else {
            EXPECT_NO_THROW(enable_wal(db, c.retry, step, sleep)) << c.message;
        }
        EXPECT_EQ(sleeps, c.sleeps) << c.failures << " " << c.message;
    }
    // A non-operational error is not retried.
    int calls = 0;
    // The text contains the word locked, but code 11 is SQLite's code for a corrupt file. The text
    // alone must not lead to a retry either.
    EXPECT_THROW(enable_wal(db, WalRetry::WhileLocked,
                            [&](sql::Database&) { ++calls; throw sql::SqliteError(11, 11, "locked but corrupt"); },
                            [](double) {}),
                 sql::SqliteError);
    EXPECT_EQ(calls, 1);
}

TEST(HistorySchema, ConstantsAndReadProjections) {
    EXPECT_EQ(MAX_SNAPSHOTS_PER_DAY, 12960);
    // sg_read returns the piece of SQL that reads a column. Exposures are filled with 0, while IV
    // and strike are read as they are, so an unknown IV stays NULL.
    EXPECT_EQ(sg_read("gex_oi"), "COALESCE(gex_oi, 0) AS gex_oi");
    EXPECT_EQ(sg_read("call_iv"), "call_iv");
    EXPECT_EQ(sg_read("strike"), "strike");
    // An unknown name gives an empty string here, whereas sg_null_read throws for one.
    EXPECT_EQ(sg_read("nope"), "");

    test::TempDir dir;
    sql::Database db(dir / "f.db");
    setup(db, false);
    db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('t', 1)");
    db.exec("INSERT INTO strike_greeks (snapshot_id, strike, gex_oi, call_iv) VALUES (1, 100, NULL, NULL)");
    auto row = db.query_rows("SELECT " + sg_read("gex_oi") + ", " + sg_read("call_iv") + " FROM strike_greeks");
    // The 0 written in COALESCE is an integer, so a filled cell comes back as an integer and not
    // as a real.
    EXPECT_EQ(std::get<std::int64_t>(row[0][0]), 0);
    EXPECT_TRUE(sql::is_null(row[0][1]));

    // The C++ read-back of a NULL is what the projection reads, for every registry column.
    const ColumnSet stored = table_columns(db, "strike_greeks");
    std::string names = "snapshot_id, strike", nulls = "1, 200";
    for (auto c : STRIKE_GREEKS_COLUMNS)
        if (c != "strike" && stored.contains(std::string(c))) {
            names += ", " + std::string(c);
            nulls += ", NULL";
        }
    // NULL is written out for each stored column, so the row does not depend on column defaults.
    // Strike 200 tells it apart from the row at 100.
    db.exec("INSERT INTO strike_greeks (" + names + ") VALUES (" + nulls + ")");
    EXPECT_TRUE(std::isnan(sg_null_read("strike")));
    for (auto c : STRIKE_GREEKS_COLUMNS) {
        if (c == "strike" || !stored.contains(std::string(c))) continue;
        SCOPED_TRACE(std::string(c));
        const auto v = db.query_rows("SELECT " + sg_read(c) + " FROM strike_greeks WHERE strike = 200");
        ASSERT_EQ(v.size(), 1u);
        // A NULL that the projection passes through is expected as NaN, the form sg_null_read uses
        // for unknown.
        const double expected = sql::is_null(v[0][0]) ? std::numeric_limits<double>::quiet_NaN()
                                                      : sql::as_real(v[0][0]).value();
        const double got = sg_null_read(c);
        // NaN needs a check of its own because it equals nothing. Other values are compared bit by
        // bit, since == would let -0.0 pass for 0.0.
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(got));
        else EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected));
    }
    EXPECT_THROW(sg_null_read("nope"), std::out_of_range);
}

}  // namespace
}  // namespace pelko::history_schema
