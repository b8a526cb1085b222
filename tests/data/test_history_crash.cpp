// The history store under hard crashes: a child process records frames through the store's
// background writer while the test kills it with SIGKILL at random moments, many times over the
// same day file. After every kill the file must be intact, hold every frame the child had seen
// committed, and hold each frame whole (its strike rows, its open-interest ladder, its multi-expiry
// samples) or not at all. The next child reopens the crashed file, as a restarted program would.
// A new file's set-up killed at each of its stages likewise leaves the day recordable.
//
// The child is a fork() of the test process; after the fork it touches neither the test framework
// nor Qt, only the store, and leaves by _exit(). It reports through a pipe: 'S' once it runs, 'Q'
// after each frame is queued, 'C' for each frame the writer has committed (the store's row count
// grows only after the commit; a full drain through wait_for_writes() acknowledges everything).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <gtest/gtest.h>

#include "data/history_manager.h"
#include "data/history_schema.h"
#include "support/history_fixtures.h"
#include "support/killed_child.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

constexpr const char* NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
constexpr const char* FIRST_FRAME = "2026-01-09T13:00:00+00:00";
constexpr int FRAMES_PER_OI_EXPIRATION = 7;
constexpr int FRAMES_PER_EXPIRY_STAMP = 3;

// ---------------------------------------------------------------- the frames
//
// Frame `i` (counted across all children over the one file) is a pure function of `i`, so the
// checks can tell from the file alone what each stored row must look like.

UtcTime frame_time(std::int64_t i) { return test::at(FIRST_FRAME) + static_cast<double>(i); }
double frame_spot(std::int64_t i) { return 6000.0 + static_cast<double>(i); }
std::size_t frame_strikes(std::int64_t i) { return 20 + static_cast<std::size_t>(i % 41); }
double frame_net_gex(std::int64_t i, std::size_t k) { return static_cast<double>(i + 1) + static_cast<double>(k); }
double frame_net_gex_sum(std::int64_t i) {
    const auto n = static_cast<double>(frame_strikes(i));
    return n * static_cast<double>(i + 1) + n * (n - 1) / 2;
}

std::int64_t oi_epoch(std::int64_t i) { return i / FRAMES_PER_OI_EXPIRATION; }
std::string oi_expiration_text(std::int64_t e) {
    const date::sys_days d = date::sys_days{date::year{2026} / 1 / 9} + date::days{e};
    return date::format("%Y%m%d", d);
}
std::size_t oi_strikes(std::int64_t e) { return 15 + static_cast<std::size_t>(e % 13); }
double oi_strike(std::int64_t e, std::size_t j) {
    return 5000.0 + 5.0 * static_cast<double>(3 * e + static_cast<std::int64_t>(j));
}
std::int64_t oi_call(std::int64_t e, std::size_t j) { return e * 100 + static_cast<std::int64_t>(j); }

std::int64_t expiry_epoch(std::int64_t i) { return i / FRAMES_PER_EXPIRY_STAMP; }
UtcTime expiry_stamp(std::int64_t s) { return test::at("2026-01-09T12:00:00+00:00") + static_cast<double>(s); }
std::size_t expiry_gex_strikes(std::int64_t s) { return 10 + static_cast<std::size_t>(s % 9); }
std::size_t expiry_curve_points(std::int64_t s) { return 12 + static_cast<std::size_t>(s % 5); }
double expiry_call_wall(std::int64_t s) { return 7000.0 + static_cast<double>(s); }

struct Frame {
    UtcTime timestamp;
    StrikeTable gex;
    Metrics metrics;
    OiData oi;
    std::string oi_expiration;
    ExpiryBundles bundles;
    ExpiryStamps stamps;
};

Frame make_frame(std::int64_t i, bool precomputed) {
    Frame f;
    f.timestamp = frame_time(i);
    const std::size_t n = frame_strikes(i);
    std::vector<double> strikes(n);
    for (std::size_t k = 0; k < n; ++k) strikes[k] = 5900.0 + 5.0 * static_cast<double>(k);
    f.gex = StrikeTable::from_strikes(strikes);
    for (auto stored : strike_greeks_columns_for(precomputed)) {
        if (stored == "strike") continue;
        std::vector<double> v(n);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = stored == "gex_oi" ? frame_net_gex(i, k) : 0.25 + 0.001 * static_cast<double>(k);
        f.gex.set_column(in_memory_name(stored), std::move(v));
    }

    for (auto col : snapshots_columns_for(precomputed)) {
        if (auto* p = f.metrics.stored_number(col)) *p = 1.5;
    }
    f.metrics.spot_price = frame_spot(i);
    f.metrics.data_quality = std::string("realtime");
    if (precomputed) {
        f.metrics.state_levels = StateLevels{6010.0, 6100.0, 5900.0, 2.0e9};
        NumberFields of;
        for (auto col : ORDERFLOW_COLUMNS) of.emplace_back(std::string(col.substr(3)), 3.5);
        f.metrics.orderflow = std::move(of);
    }

    const std::int64_t e = oi_epoch(i);
    f.oi_expiration = oi_expiration_text(e);
    for (std::size_t j = 0; j < oi_strikes(e); ++j) {
        f.oi[oi_strike(e, j)] = StrikeOi{static_cast<double>(oi_call(e, j)), static_cast<double>(j)};
    }

    // Two far-expiry sources, refreshed every few frames: a table source and a curve source.
    const std::int64_t s = expiry_epoch(i);
    auto bundle = std::make_shared<ExpiryBundle>();
    bundle->call_wall = expiry_call_wall(s);
    std::vector<double> xs(expiry_gex_strikes(s));
    for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = 6000.0 + 10.0 * static_cast<double>(k);
    StrikeTable xg = StrikeTable::from_strikes(xs);
    xg.set_column("net_gex", std::vector<double>(xs.size(), 4.0));
    bundle->gex_data = std::make_shared<const StrikeTable>(std::move(xg));
    auto curve = std::make_shared<ExposureCurve>();
    for (std::size_t k = 0; k < expiry_curve_points(s); ++k) {
        curve->strikes.push_back(6000.0 + 5.0 * static_cast<double>(k));
        curve->values.push_back(1.0 + static_cast<double>(k));
    }
    bundle->curves[CurveKey::Vanna] = curve;
    const std::string category = precomputed ? "90d" : "next";
    f.bundles = {{{"gex", category}, bundle}, {{"vanna", category}, bundle}};
    f.stamps = {{{"gex", category}, expiry_stamp(s)}, {{"vanna", category}, expiry_stamp(s)}};
    return f;
}

// ---------------------------------------------------------------- the child

struct Message {
    char kind;  // 'S' started, 'Q' queued, 'C' committed, 'D' budget used up, all committed
    std::int64_t index;
};

enum ChildExit : int {
    CHILD_SAVE_REFUSED = 2,
    CHILD_WRITE_FAILED = 3,
    CHILD_COUNT_LOST = 4,
    CHILD_EXCEPTION = 5,
    CHILD_PIPE = 6
};

void send(int fd, char kind, std::int64_t index) {
    Message m{kind, index};
    // A message is far below PIPE_BUF, so each write is whole.
    if (::write(fd, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) ::_exit(CHILD_PIPE);
}

// Records frames start.. until killed. Never returns.
[[noreturn]] void run_child(const fs::path& dir, const std::string& feed, std::int64_t start, int budget,
                            std::uint32_t seed, int fd) {
    try {
        send(fd, 'S', start);
        const bool precomputed = feed_is_precomputed(feed);
        HistoryManager m(dir, "SPX", std::nullopt, feed, test::fixed_clock(NOW));
        std::mt19937 rng(seed);
        std::int64_t base_count = -1;
        std::int64_t acked = 0;
        auto ack_committed = [&] {
            const std::int64_t committed = m.get_count() - base_count;
            if (committed < acked) ::_exit(CHILD_COUNT_LOST);
            for (; acked < committed; ++acked) send(fd, 'C', start + acked);
        };
        for (int n = 0; n < budget; ++n) {
            const Frame f = make_frame(start + n, precomputed);
            if (!m.save_snapshot(test::frame(f.timestamp, &f.gex, f.metrics, &f.oi, f.oi_expiration, &f.bundles, &f.stamps))) {
                ::_exit(CHILD_SAVE_REFUSED);
            }
            // The first save opened the file and took its row count; nothing of ours is
            // committed before the first frame was queued.
            if (base_count < 0) base_count = start;
            send(fd, 'Q', start + n);
            if (rng() % 8 == 0) {
                m.wait_for_writes();
                if (!m.take_write_failures().empty()) ::_exit(CHILD_WRITE_FAILED);
            }
            ack_committed();
        }
        // Report each commit as soon as the count shows it, so a kill that follows a report lands
        // right behind that commit.
        while (acked < budget) {
            ack_committed();
            if (!m.take_write_failures().empty()) ::_exit(CHILD_WRITE_FAILED);
        }
        m.wait_for_writes();
        if (!m.take_write_failures().empty()) ::_exit(CHILD_WRITE_FAILED);
        ack_committed();
        send(fd, 'D', start + acked);
        // Wait to be killed like the others; the pipe's reader decides when.
        for (;;) ::pause();
    } catch (...) {
        ::_exit(CHILD_EXCEPTION);
    }
}

// ---------------------------------------------------------------- the checks

// Checks a copy of the crashed file (the copy recovers its WAL; the original is left for the next
// child to recover). Returns the number of stored frames.
std::int64_t check_file(const fs::path& file, const fs::path& scratch, std::int64_t acked_upto) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path copy = scratch / file.filename();
    fs::copy_file(file, copy);
    const fs::path wal(file.string() + "-wal");
    if (fs::exists(wal)) fs::copy_file(wal, fs::path(copy.string() + "-wal"));

    sql::Database db(copy, sql::OpenMode::ReadWrite);
    const auto integrity = db.query_rows("PRAGMA integrity_check");
    EXPECT_EQ(integrity.size(), 1u);
    if (!integrity.empty()) {
        EXPECT_EQ(std::get<std::string>(integrity[0][0]), "ok");
    }
    EXPECT_TRUE(db.query_rows("PRAGMA foreign_key_check").empty());

    // A kill during the first open can leave the file before (part of) its schema; that is
    // allowed only while no frame was ever committed, and the next start completes it.
    bool schema_complete = true;
    for (const char* table : {"snapshots", "strike_greeks", "open_interest", "open_interest_expiration",
                              "expiry_levels", "expiry_strikes"}) {
        schema_complete = schema_complete && test::object_exists(db, "table", table);
    }
    if (!schema_complete) {
        EXPECT_EQ(acked_upto, 0) << "committed frames in a file without its schema";
        if (test::object_exists(db, "table", "snapshots")) {
            EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots"), 0);
        }
        return 0;
    }

    // Snapshots: frames 0..M-1 exactly, each under its own time, none lost in between.
    const auto rows = db.query_rows("SELECT id, timestamp, spot_price, oi_expiration FROM snapshots ORDER BY id");
    std::map<std::int64_t, std::int64_t> id_of;  // frame -> snapshot id
    std::string last_expiration;
    for (const auto& r : rows) {
        const auto frame = static_cast<std::int64_t>(std::get<double>(r[2]) - 6000.0);
        EXPECT_EQ(std::get<std::string>(r[1]), format_utc(frame_time(frame))) << "frame " << frame;
        EXPECT_TRUE(id_of.emplace(frame, std::get<std::int64_t>(r[0])).second) << "frame " << frame << " twice";
        last_expiration = sql::as_text(r[3]).value_or("");
    }
    const auto frames = static_cast<std::int64_t>(rows.size());
    if (!id_of.empty()) {
        EXPECT_EQ(id_of.rbegin()->first, frames - 1) << "a frame is missing before the last one";
    }
    EXPECT_GE(frames, acked_upto) << "a frame the writer had committed is gone";

    // Each stored frame holds all of its strike rows, and only its own.
    std::map<std::int64_t, std::pair<std::int64_t, double>> strikes_of;
    for (const auto& r :
         db.query_rows("SELECT snapshot_id, COUNT(*), SUM(gex_oi) FROM strike_greeks GROUP BY snapshot_id")) {
        strikes_of[std::get<std::int64_t>(r[0])] = {std::get<std::int64_t>(r[1]), std::get<double>(r[2])};
    }
    for (const auto& [frame, id] : id_of) {
        auto it = strikes_of.find(id);
        if (it == strikes_of.end()) {
            ADD_FAILURE() << "frame " << frame << " has no strike rows";
            continue;
        }
        EXPECT_EQ(it->second.first, static_cast<std::int64_t>(frame_strikes(frame))) << "frame " << frame;
        EXPECT_DOUBLE_EQ(it->second.second, frame_net_gex_sum(frame)) << "frame " << frame;
        strikes_of.erase(it);
    }
    EXPECT_TRUE(strikes_of.empty()) << strikes_of.size() << " snapshot ids with strike rows but no snapshot";

    // The open-interest ladder is the whole ladder of the last stored frame's expiration.
    const auto oi = db.query_rows("SELECT strike, call_oi FROM open_interest ORDER BY strike");
    const auto stored_exp = db.query_value("SELECT expiration FROM open_interest_expiration WHERE id = 1");
    if (frames == 0) {
        EXPECT_TRUE(oi.empty());
    } else {
        const std::int64_t e = oi_epoch(frames - 1);
        EXPECT_EQ(last_expiration, oi_expiration_text(e));
        EXPECT_TRUE(stored_exp && sql::as_text(*stored_exp) == oi_expiration_text(e));
        EXPECT_EQ(oi.size(), oi_strikes(e));
        for (std::size_t j = 0; j < oi.size() && j < oi_strikes(e); ++j) {
            EXPECT_EQ(std::get<double>(oi[j][0]), oi_strike(e, j));
            EXPECT_EQ(std::get<std::int64_t>(oi[j][1]), oi_call(e, j));
        }
    }

    // Multi-expiry samples: each level row holds all of its strike rows; every refreshed stamp of
    // a stored frame has its samples.
    std::set<std::pair<std::string, std::string>> samples;
    for (const auto& r :
         db.query_rows("SELECT l.source, l.timestamp, l.call_wall, COUNT(s.level_id) FROM expiry_levels l "
                       "LEFT JOIN expiry_strikes s ON s.level_id = l.id GROUP BY l.id")) {
        const std::string source = std::get<std::string>(r[0]);
        const auto stamp = static_cast<std::int64_t>(std::get<double>(r[2]) - 7000.0);
        EXPECT_EQ(std::get<std::string>(r[1]), format_utc(expiry_stamp(stamp)));
        const std::size_t expected = source == "gex" ? expiry_gex_strikes(stamp) : expiry_curve_points(stamp);
        EXPECT_EQ(std::get<std::int64_t>(r[3]), static_cast<std::int64_t>(expected)) << source << " sample " << stamp;
        samples.emplace(source, std::get<std::string>(r[1]));
    }
    for (std::int64_t i = 0; i < frames; i += FRAMES_PER_EXPIRY_STAMP) {
        const std::string stamp = format_utc(expiry_stamp(expiry_epoch(i)));
        EXPECT_TRUE(samples.count({"gex", stamp}) && samples.count({"vanna", stamp})) << "samples of frame " << i;
    }
    EXPECT_EQ(test::count_rows(
                  db, "SELECT COUNT(*) FROM expiry_strikes WHERE level_id NOT IN (SELECT id FROM expiry_levels)"),
              0);
    return frames;
}

// ---------------------------------------------------------------- the kill loop

enum class KillAt { Start, Queued, Committed };

struct KillPlan {
    KillAt at;
    int after;         // messages of that kind
    int delay_us = 0;  // then this much later, so the kill lands anywhere in the writer's job
};

const char* name_of(KillAt at) {
    switch (at) {
        case KillAt::Start: return "start";
        case KillAt::Queued: return "queued";
        case KillAt::Committed: return "committed";
    }
    return "?";
}

void kill_repeatedly(const std::string& feed, int kills, std::uint32_t seed) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    std::mt19937 rng(seed);
    constexpr int BUDGET = 60;  // frames a child records at most
    std::int64_t stored = 0;    // frames in the file after the last kill
    std::int64_t acked = 0;     // frames any child saw committed
    fs::path file;
    int done = 0;
    int in_flight = 0;       // kills that lost queued frames
    int unacknowledged = 0;  // kills that left committed frames the child had not yet reported

    for (; done < kills; ++done) {
        KillPlan plan{};
        switch (rng() % 6) {
            case 0: plan = {KillAt::Start, 1}; break;
            case 1:
            case 2: plan = {KillAt::Queued, 1 + static_cast<int>(rng() % BUDGET)}; break;
            default: plan = {KillAt::Committed, static_cast<int>(rng() % BUDGET)}; break;
        }
        // The messages come from the child's main thread; a random offset after one of them moves
        // the kill off that rhythm and into the writer's inserts, commits and checkpoints.
        if (rng() % 2 == 0) plan.delay_us = static_cast<int>(rng() % 3000);
        const std::uint32_t child_seed = rng();
        SCOPED_TRACE(testing::Message() << "kill " << done << " after " << plan.after << " " << name_of(plan.at)
                                        << " messages + " << plan.delay_us << " us, from frame " << stored << ", seed "
                                        << seed);

        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(CHILD_PIPE);
            run_child(data, feed, stored, BUDGET, child_seed, fds[1]);
        }
        ::close(fds[1]);

        // Read progress; kill at the planned message, then keep reading: a commit the child
        // reported before it died still counts.
        bool killed = false;
        bool hung = false;
        int seen_queued = 0;
        int seen_committed = 0;
        std::int64_t last_acked = stored - 1;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            // A hang guard only: a healthy child reports within milliseconds.
            if (::poll(&p, 1, 30'000) == 0) {
                hung = true;
                ::kill(pid, SIGKILL);
                killed = true;
                continue;
            }
            Message m{};
            const ssize_t got = ::read(fds[0], &m, sizeof m);
            if (got <= 0) break;
            if (got != static_cast<ssize_t>(sizeof m)) {
                ADD_FAILURE() << "short message from the child";
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            if (m.kind == 'Q') ++seen_queued;
            if (m.kind == 'C') {
                ++seen_committed;
                EXPECT_EQ(m.index, last_acked + 1) << "commits out of order";
                last_acked = m.index;
            }
            if (!killed) {
                const bool due = m.kind == 'D' || (plan.at == KillAt::Start && m.kind == 'S') ||
                                 (plan.at == KillAt::Queued && m.kind == 'Q' && seen_queued >= plan.after) ||
                                 (plan.at == KillAt::Committed && m.kind == 'C' && seen_committed >= plan.after);
                if (due) {
                    // Busy-waits: this picks the moment of the kill, nothing waits on it.
                    const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(plan.delay_us);
                    while (std::chrono::steady_clock::now() < at) {
                    }
                    ::kill(pid, SIGKILL);
                    killed = true;
                }
            }
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_FALSE(hung) << "the child stopped reporting";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended on its own, exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        acked = std::max(acked, last_acked + 1);

        if (file.empty()) {
            for (const auto& entry : fs::directory_iterator(data)) {
                if (entry.path().extension() == ".db") file = entry.path();
            }
        }
        if (file.empty()) {
            // Killed before the first save created the file.
            EXPECT_EQ(acked, 0);
            continue;
        }
        const std::int64_t now_stored = check_file(file, dir / "check", acked);
        if (now_stored - stored < seen_queued) ++in_flight;
        if (now_stored > acked) ++unacknowledged;
        if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) return;
        EXPECT_GE(now_stored, stored);
        stored = now_stored;
    }
    EXPECT_EQ(done, kills);
    EXPECT_GT(stored, 0);
    // The kills must have landed while frames were still queued, not only between them.
    EXPECT_GT(in_flight, 0);
    std::cout << "[          ] " << done << " kills, " << stored << " frames stored, " << acked << " acknowledged; "
              << in_flight << " kills with frames in flight, " << unacknowledged << " before a commit was reported\n";
}

TEST(HistoryCrash, RawFeedDayFileSurvivesKills) { kill_repeatedly("ibkr", 40, 20260109u); }

TEST(HistoryCrash, PrecomputedFeedDayFileSurvivesKills) { kill_repeatedly("gexbot", 20, 90106202u); }

// ---------------------------------------------------------------- a set-up cut short
//
// A new day file's set-up killed at each of its stages (the child runs the store's set-up routine
// on the day's file and dies by SIGKILL when SQLite starts the named statement): the restarted
// store takes the file left behind as the day's own and records into it.

// SQLite's statement trace: `ctx` is the start of the statement to die at.
int kill_at_statement(unsigned, void* ctx, void* stmt, void*) {
    const char* text = ::sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text && std::string_view(text).starts_with(static_cast<const char*>(ctx))) ::raise(SIGKILL);
    return 0;
}

TEST(HistoryCrash, ASetUpKilledAtAnyStageLeavesTheDayToRecord) {
    const char* stages[] = {
        "PRAGMA journal_mode=WAL",                      // the file just created
        "PRAGMA synchronous=NORMAL",                    // after the journal switch
        "CREATE TABLE IF NOT EXISTS strike_greeks",     // one table made
        "INSERT INTO column_dictionary",                // the dictionary half filled
        "INSERT OR IGNORE INTO meta",                   // before the meta row
        "CREATE TABLE IF NOT EXISTS expiry_strikes",    // among the far-expiry tables
        "CREATE INDEX IF NOT EXISTS idx_gex_snapshot",  // among the last indexes
        "COMMIT",                                       // at the commit
    };
    for (const char* feed : {"ibkr", "gexbot"}) {
        const bool precomputed = std::string_view(feed) == "gexbot";
        for (const char* stage : stages) {
            SCOPED_TRACE(std::string(feed) + ", killed at " + stage);
            test::TempDir dir;
            const fs::path today =
                dir / (std::string("SPX_Pelko_") + (precomputed ? "GEXBOT" : "IBKR") + "_09012026.db");
            ASSERT_TRUE(test::killed_inside([&] {
                sql::Database db(today);
                ::sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, kill_at_statement, const_cast<char*>(stage));
                history_schema::create_tables_on_connection(db, std::nullopt, precomputed, "SPX");
            }));
            ASSERT_TRUE(fs::exists(today));

            test::LogCapture logs;
            auto m = test::make_manager(dir.path(), "SPX", feed, {}, NOW);
            for (int i = 0; i < 2; ++i)
                m->save_snapshot(test::frame(test::at(NOW) + i, nullptr, test::metrics_with_spot(6000.0 + i)));
            m->wait_for_writes();
            EXPECT_EQ(m->recording_stopped_reason(), std::nullopt) << logs.dump();
            EXPECT_FALSE(logs.contains("is not a day file of this program")) << logs.dump();
            EXPECT_EQ(m->get_count(), 2);
            m->close();
            EXPECT_EQ(test::rows_in(today), 2);
            sql::Database db(today, sql::OpenMode::ReadOnly);
            EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM meta WHERE ticker = 'SPX'"), 1);
        }
    }
}

}  // namespace
}  // namespace pelko
