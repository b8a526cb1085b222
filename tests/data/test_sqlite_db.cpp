#include "data/sqlite_db.h"

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"

namespace pelko::sql {
namespace {

TEST(SqliteDb, BindsEveryKindAndReadsByName) {
    test::TempDir dir;
    Database db(dir / "a.db");
    db.exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n REAL)");
    db.execute("INSERT INTO t (i, r, s, n) VALUES (?, ?, ?, ?)",
               {std::int64_t{7}, 1.5, std::string("x'); DROP TABLE t; --"), std::numeric_limits<double>::quiet_NaN()});
    auto st = db.prepare("SELECT i, r, s, n FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(std::get<std::int64_t>(st.get("i")), 7);
    EXPECT_DOUBLE_EQ(std::get<double>(st.get("r")), 1.5);
    // Text is a bound value, never SQL.
    EXPECT_EQ(std::get<std::string>(st.get("s")), "x'); DROP TABLE t; --");
    // NaN is stored as NULL.
    EXPECT_TRUE(is_null(st.get("n")));
    EXPECT_THROW(st.get("missing"), SqliteError);
    EXPECT_FALSE(st.step());
}

TEST(SqliteDb, OpensNamesWithSpacesAndNonAsciiAsPlainFiles) {
    test::TempDir dir;
    const auto p = dir.path() / std::filesystem::path(u8"Jour d\u00e9j\u00e0 vu?mode=ro.db");
    {
        Database db(p);
        db.exec("CREATE TABLE t (a)");
    }
    EXPECT_TRUE(std::filesystem::exists(p));
    Database again(p, OpenMode::ReadWrite);
    again.exec("INSERT INTO t VALUES (1)");  // not read as a URI with mode=ro
}

// A name's key is its normal form, whether the path is in it already or not.
TEST(SqliteDb, ANamesKeyIsItsNormalForm) {
    for (const char* path : {"/data/SPX_Pelko_IBKR_06032026.db", "data/day.db", "/", "day.db", "/data/", "/data//day.db",
                             "/data/./day.db", "/data/../day.db", "./day.db", "../day.db", "/data/.", "/data/..",
                             "/data/..day.db", "/data/day.db.", "."}) {
        EXPECT_EQ(sql::Database::name_key(path), std::filesystem::path(path).lexically_normal().string()) << path;
    }
}

TEST(SqliteDb, InfiniteRealBindsAsNull) {
    Database db(":memory:");
    db.exec("CREATE TABLE t (r REAL)");
    db.execute("INSERT INTO t VALUES (?)", {std::numeric_limits<double>::infinity()});
    EXPECT_TRUE(is_null(*db.query_value("SELECT r FROM t")));
}

TEST(SqliteDb, ErrorsCarryTheirKind) {
    Database db(":memory:");
    db.exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL UNIQUE)");
    struct Case {
        const char* sql;
        bool operational;
        bool constraint;
    };
    const Case cases[] = {
        {"SELECT * FROM nope", true, false},
        {"ALTER TABLE t ADD COLUMN b TEXT", true, false},  // duplicate column
        {"INSERT INTO t (b) VALUES (NULL)", false, true},
    };
    for (const auto& c : cases) {
        try {
            db.exec(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const SqliteError& e) {
            EXPECT_EQ(e.is_operational(), c.operational) << c.sql << ": " << e.what();
            EXPECT_EQ((e.code() & 0xff) == SQLITE_CONSTRAINT, c.constraint) << c.sql;
        }
    }
}

TEST(SqliteDb, WrongParameterCountIsRefused) {
    Database db(":memory:");
    db.exec("CREATE TABLE t (a, b)");
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (?, ?)", {std::int64_t{1}}), SqliteError);
}

TEST(SqliteDb, TransactionRollsBackUnlessCommitted) {
    test::TempDir dir;
    Database db(dir / "t.db");
    db.exec("CREATE TABLE t (a)");
    {
        Transaction txn(db);
        db.execute("INSERT INTO t VALUES (1)");
        EXPECT_TRUE(db.in_transaction());
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(std::get<std::int64_t>(*db.query_value("SELECT COUNT(*) FROM t")), 0);
    {
        Transaction txn(db);
        db.execute("INSERT INTO t VALUES (2)");
        txn.commit();
    }
    EXPECT_EQ(std::get<std::int64_t>(*db.query_value("SELECT COUNT(*) FROM t")), 1);
    // A throw inside the guard leaves no transaction open.
    try {
        Transaction txn(db);
        db.execute("INSERT INTO t VALUES (3)");
        db.exec("INSERT INTO nope VALUES (1)");
    } catch (const SqliteError&) {
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(std::get<std::int64_t>(*db.query_value("SELECT COUNT(*) FROM t")), 1);
}

TEST(SqliteDb, ImmediateTransactionWaitsThenReportsBusy) {
    test::TempDir dir;
    Database a(dir / "b.db");
    a.exec("PRAGMA journal_mode=WAL");
    a.exec("CREATE TABLE t (a)");
    Database b(dir / "b.db", OpenMode::ReadWriteCreate, 0);
    Transaction hold(a);
    try {
        Transaction txn(b);
        ADD_FAILURE() << "second writer got the lock";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.code(), SQLITE_BUSY);
        EXPECT_TRUE(e.is_operational());
    }
    EXPECT_FALSE(b.in_transaction());
}

TEST(SqliteDb, DamagedFileIsReportedAsCorrupt) {
    test::TempDir dir;
    auto p = dir.write("bad.db", std::string(4096, 'x'));
    try {
        Database db(p);
        db.query_value("SELECT COUNT(*) FROM sqlite_master");
        ADD_FAILURE();
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.is_corrupt()) << e.what();
        EXPECT_FALSE(e.is_operational());
    }
}

TEST(SqliteDb, ReadOnlyDefensiveConnectionRefusesWrites) {
    test::TempDir dir;
    {
        Database db(dir / "r.db");
        db.exec("CREATE TABLE t (a)");
    }
    Database ro(dir / "r.db", OpenMode::ReadOnly);
    ro.set_defensive();
    EXPECT_THROW(ro.exec("INSERT INTO t VALUES (1)"), SqliteError);
    EXPECT_THROW(Database(dir / "missing.db", OpenMode::ReadOnly), SqliteError);
}

TEST(SqliteDb, MovedStatementAndConnectionStayUsable) {
    Database db(":memory:");
    Database moved = std::move(db);
    EXPECT_FALSE(db.is_open());
    moved.exec("CREATE TABLE t (a)");
    Statement st = moved.prepare("INSERT INTO t VALUES (?)");
    Statement other = std::move(st);
    other.execute({std::int64_t{1}});
    other.execute({std::int64_t{2}});
    EXPECT_EQ(moved.last_insert_rowid(), 2);
    auto rows = moved.query_rows("SELECT a FROM t ORDER BY a");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(rows[1][0]), 2);
}

// The commit hooks take the place of SQLite's own automatic checkpoint: with nobody reading, the
// log is written back and started again near every 1,000 frames, so it never grows past that.
TEST(SqliteDb, TheLogIsCheckpointedNearAThousandFramesWhileNothingReads) {
    test::TempDir dir;
    const auto file = dir / "log.db";
    Database db(file);
    db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (a)");
    const auto page = static_cast<std::uintmax_t>(as_real(*db.query_value("PRAGMA page_size")).value_or(0));
    ASSERT_GT(page, 0u);
    // Each commit adds a frame or more: 3,000 of them are three logs' worth.
    Statement insert = db.prepare("INSERT INTO t VALUES (?)");
    for (std::int64_t i = 0; i < 3000; ++i) insert.execute({i});
    const auto frames = std::filesystem::file_size(std::filesystem::path(file.string() + "-wal")) / (page + 24);
    EXPECT_GT(frames, 0u);
    EXPECT_LE(frames, 1010u);
    EXPECT_GE(db.process_commits().landed, 3000u);
}

// A connection moved keeps counting its commits in its file's record, and the record outlives
// every connection: the counts of a file closed and opened again go on from where they were.
TEST(SqliteDb, AFilesCommitsAreCountedAcrossMovesAndCloses) {
    test::TempDir dir;
    const auto file = dir / "counted.db";
    Database::ProcessCommits before;
    {
        Database db(file);
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (a)");
        Database moved = std::move(db);
        moved.execute("INSERT INTO t VALUES (1)");
        before = moved.process_commits();
        EXPECT_GE(before.begun, before.landed);
        EXPECT_GE(before.landed, 2u);
        EXPECT_TRUE(Database::open_in_process(file));
    }
    EXPECT_FALSE(Database::open_in_process(file));
    {
        Database db(file);
        EXPECT_EQ(db.process_commits(), before);
        db.execute("INSERT INTO t VALUES (2)");
        EXPECT_EQ(Database::process_commits_of(*db.file_identity()).landed, before.landed + 1);
    }
    // A read-only connection counts none, but has the file open.
    Database ro(file, OpenMode::ReadOnly);
    EXPECT_TRUE(Database::open_in_process(file));
    EXPECT_EQ(ro.process_commits().landed, before.landed + 1);
}

// Bytes the allocator has handed out and not taken back.
double heap_in_use() {
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Names opened once, their files then removed by another program: what the process keeps of
// each is its file's record (a map node of the file's identity and commit counts, 80 bytes; its
// counts never start again), nothing of the name. The files are another program's copies,
// standing side by side as a folder's do, each with an identity of its own. The opens run on a
// thread of their own, whose own per-thread notes go with it.
TEST(SqliteDb, NamesOpenedOnceAndRemovedByAnotherProgramKeepOnlyTheirFilesRecords) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator counts its own way";
#endif
    test::TempDir dir;
    const auto source = dir / "source.db";
    Database(source).exec("CREATE TABLE t (a)");
    const auto open_and_remove = [&](const std::string& stem, int n) {
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < n; ++i) {
            files.push_back(dir / (stem + "_" + std::to_string(i) + "_a_day_file_name_of_the_usual_length.db"));
            std::filesystem::copy_file(source, files.back());
        }
        const double before = heap_in_use();
        std::thread([&] {
            for (const auto& file : files) Database(file, OpenMode::ReadOnly).query_value("SELECT COUNT(*) FROM t");
        }).join();
        for (const auto& file : files) std::filesystem::remove(file);
        return (heap_in_use() - before) / n;
    };
    open_and_remove("warm", 50);  // one-time costs (SQLite's own, the maps' first nodes) off the count
    const double per_name = open_and_remove("counted", 500);
    RecordProperty("bytes_kept_per_name", static_cast<int>(per_name));
    EXPECT_LE(per_name, 96.0) << per_name << " bytes kept per name";
}

// Statements still compiled on a connection (idle in its cache or out with a caller).
int live_statements(const Database& db) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.handle(), s)) ++n;
    return n;
}

TEST(SqliteDb, CachedStatementsComeBackResetUnboundAndAreFinalizedAtClose) {
    test::TempDir dir;
    Database db(dir / "c.db");
    db.exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3)");
    const char* sql = "SELECT a FROM t WHERE a >= ? ORDER BY a";
    {
        Statement st = db.prepare_cached(sql);
        st.bind(1, std::int64_t{2});
        ASSERT_TRUE(st.step());  // left mid-result: the cache resets it
        EXPECT_EQ(st.get_int64(0), 2);
    }
    EXPECT_EQ(live_statements(db), 1);
    {
        Statement again = db.prepare_cached(sql);
        // Unbound (NULL) matches nothing; a second user of the same text gets its own statement.
        EXPECT_FALSE(again.step());
        Statement nested = db.prepare_cached(sql);
        nested.bind(1, std::int64_t{3});
        ASSERT_TRUE(nested.step());
        EXPECT_EQ(nested.get_int64(0), 3);
        EXPECT_EQ(live_statements(db), 2);
    }
    EXPECT_EQ(live_statements(db), 1) << "one idle statement per text";
    // The writer is not blocked by an idle statement: it holds no read.
    db.execute("INSERT INTO t VALUES (4)");

    // A statement out when its connection is replaced is finalized, never kept by the new one.
    Statement out = db.prepare_cached(sql);
    db = Database(dir / "c.db");
    out = Statement();
    EXPECT_EQ(live_statements(db), 0);
    { Statement st = db.prepare_cached(sql); }
    db.close();
    EXPECT_FALSE(db.is_open());
}

// An idle statement keeps its column names, and reads them again once a schema change has
// recompiled it, so `SELECT *` after an added or dropped column finds what is there now.
TEST(SqliteDb, CachedStatementNamesFollowTheSchema) {
    test::TempDir dir;
    Database db(dir / "n.db");
    Database other(dir / "n.db");
    db.exec("CREATE TABLE t (a INTEGER, b INTEGER); INSERT INTO t VALUES (1, 2)");
    const char* sql = "SELECT * FROM t";
    struct Case {
        const char* change;  // run before the read, on the other connection when `elsewhere`
        bool elsewhere;
        std::vector<std::pair<const char*, std::optional<int>>> expect;
    };
    const Case cases[] = {
        {"", false, {{"a", 0}, {"b", 1}, {"c", std::nullopt}}},
        {"", false, {{"b", 1}, {"a", 0}}},
        {"ALTER TABLE t ADD COLUMN c INTEGER", false, {{"a", 0}, {"b", 1}, {"c", 2}}},
        {"ALTER TABLE t DROP COLUMN a", true, {{"a", std::nullopt}, {"b", 0}, {"c", 1}}},
        {"ALTER TABLE t RENAME COLUMN b TO d", true, {{"b", std::nullopt}, {"d", 0}, {"c", 1}}},
    };
    for (const auto& c : cases) {
        if (*c.change) (c.elsewhere ? other : db).exec(c.change);
        Statement st = db.prepare_cached(sql);
        ASSERT_TRUE(st.step()) << c.change;
        for (const auto& [name, pos] : c.expect) EXPECT_EQ(st.column_index(name), pos) << c.change << ": " << name;
    }
}

}  // namespace
}  // namespace pelko::sql
