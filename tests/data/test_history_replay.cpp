/*
 * These tests write day files with chosen cells through a second connection, then read them back
 * through HistoryManager and check the DataPackage that one stored row turns into. Each test lets
 * its writer go out of scope before the manager reads, so the two take turns on the file. The
 * checks turn on how NULL, a column missing from the file and a value nobody wrote are told apart.
 * Files in the current schema are read at the manager's own path, while older layouts need
 * view_file followed by a read-only reopen. The last test covers rows that give no snapshot and
 * the error logged for each.
 */
#include "data/history_manager.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "data/history_probe.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

using detail::HistoryProbe;

namespace fs = std::filesystem;
using test::DayFile;

// Seconds count from 14:30 UTC, which is 09:30 in New York and half an hour before the manager's
// fixed clock, so small offsets stay on READERS_TODAY.
std::string ts_at(int seconds) { return format_utc(test::at("2026-01-09T14:30:00+00:00") + seconds); }

// Dereferences gex_data unchecked, so call it only after the snapshot has been asserted non-null.
std::vector<double> col(const DataPackage& s, std::string_view name) { return s.gex_data->column(name); }

TEST(HistoryReplayRow, RawFeedTickWithItsLadderAndWingStrikes) {
    // Declared before the manager so that it is destroyed after it, as locals go in reverse order.
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path(), "ibkr");
    {
        // The inner scope ends the writer's connection before the manager is asked for a row.
        DayFile f(hm->current_file(), false);
        const sql::Value null;
        // spot_price is given here, so the fixture does not add its default of 6000.
        auto id = f.snapshot(ts_at(0), {{"spot_price", 6001.0}, {"net_gamma", -2.0}, {"pflip", null},
                                        {"call_wall", 6050.0}, {"charm_total", 12.0}, {"atm_iv", null},
                                        {"expected_move", null}, {"expected_move_upper", 6040.0},
                                        {"futures_mult", 1.0}, {"futures_additive", 30.0}, {"oi_expiration", "20260109"}});
        // Written out of strike order; call_delta NULL, call_iv NULL, gex_oi NULL.
        f.strikes(id, {"strike", "gex_oi", "call_iv", "put_iv", "call_delta", "gex_oi_call", "call_volume"},
                  {{5010.0, 4.0, 0.2, 0.21, 0.4, 1.0, 7.0}, {5000.0, null, null, 0.25, null, 2.0, null}});
        f.oi(5000, std::int64_t{10}, null);   // in the chain, put side unknown
        f.oi(4990, std::int64_t{120}, null);  // a wing strike with known call open interest
        f.oi(5020, std::int64_t{0}, null);    // nothing known above 0: not a wing
    }
    auto s = hm->get_snapshot_at_index(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->gex_data, s->options_data);
    // Compares order as well as names, so adding or moving a column in the reader breaks this
    // check.
    EXPECT_EQ(s->gex_data->column_names(),
              (std::vector<std::string>{"strike", "call_gex", "put_gex", "net_gex", "call_iv", "put_iv", "call_delta",
                                        "put_delta", "net_gex_vol", "net_gex_state", "gamma_state", "net_vanna",
                                        "net_charm", "net_delta", "cum_gamma", "call_gex_vol", "put_gex_vol",
                                        "call_volume", "put_volume", "call_oi", "put_oi"}));
    // Strikes from both tables are merged and sorted: 5000 and 5010 come from the chain, 4990 from
    // open interest alone, and 5020 is left out. In the checks below, index 0 is therefore the
    // wing, 1 is 5000 and 2 is 5010.
    EXPECT_EQ(col(*s, "strike"), (std::vector<double>{4990, 5000, 5010}));
    EXPECT_EQ(col(*s, "net_gex"), (std::vector<double>{0, 0, 4}));  // NULL gex_oi reads 0
    EXPECT_TRUE(std::isnan(col(*s, "call_iv")[1]));                 // NULL IV stays unknown
    EXPECT_EQ(col(*s, "call_iv")[0], 0.0);                          // wing rows are 0 apart from OI
    // Unlike the IV above, the NULL delta at 5000 reads as 0.
    EXPECT_EQ(col(*s, "call_delta"), (std::vector<double>{0, 0, 0.4}));
    EXPECT_EQ(col(*s, "net_gex_state"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(col(*s, "call_gex"), (std::vector<double>{0, 2, 1}));
    EXPECT_EQ(col(*s, "call_oi"), (std::vector<double>{120, 10, 0}));  // 5010 has no ladder row
    // NaN never equals itself, so these entries are tested one by one instead of as a whole
    // vector. A ladder row with a NULL put side gives NaN, while 5010, having no ladder row, gives
    // 0.
    EXPECT_TRUE(std::isnan(col(*s, "put_oi")[0]));
    EXPECT_TRUE(std::isnan(col(*s, "put_oi")[1]));
    EXPECT_EQ(col(*s, "put_oi")[2], 0.0);
    ASSERT_TRUE(s->oi_data.has_value());
    // The ladder itself keeps all three rows, including 5020, which the strike table dropped.
    EXPECT_EQ(s->oi_data->size(), 3u);
    EXPECT_TRUE(std::isnan(s->oi_data->at(5020.0).put_oi));

    EXPECT_EQ(s->origin, FrameOrigin::Replay);
    const Metrics& m = *s->metrics;
    EXPECT_TRUE(m.pflip.is_null());  // raw files have no feed level to fall back on
    EXPECT_EQ(m.spot_price.opt(), 6001.0);
    EXPECT_TRUE(m.atm_iv.is_null());  // NULL stays unknown, never 0
    EXPECT_TRUE(m.expected_move.is_null());
    EXPECT_EQ(m.expected_move_upper.opt(), 6040.0);
    EXPECT_TRUE(m.expected_move_lower.is_null());
    EXPECT_EQ(m.futures_additive.opt(), 30.0);
    EXPECT_EQ(m.charm_total.opt(), 12.0);
    EXPECT_EQ(s->oi_expiration, "20260109");
    EXPECT_FALSE(m.state_levels.has_value());
    EXPECT_FALSE(m.state_greek_levels.has_value());
    // Keys a day file does not record stay absent.
    EXPECT_TRUE(m.call_sell_pct.absent());
    EXPECT_TRUE(m.pelko_flip.absent());
    EXPECT_TRUE(s->expiry_bundles.empty());
}

TEST(HistoryReplayRow, PrecomputedFeedTickFallsBackToTheFeedLevel) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        // pflip is written as NULL on purpose, so the 6010 expected below can only come from
        // zero_gamma.
        auto id = f.snapshot(ts_at(0), {{"pflip", sql::Value{}}, {"zero_gamma", 6010.0}, {"state_put_wall", 5950.0},
                                        {"of_z_msgamma", 3.0}, {"vrp_intraday", 0.02}});
        f.strikes(id, {"strike", "gex_oi", "gex_state", "gamma_state"}, {{5000.0, 1.0, 2.0, 3.0}});
    }
    auto s = hm->get_latest_snapshot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->metrics->pflip.opt(), 6010.0);
    EXPECT_EQ(s->metrics->vpr.opt(), 0.02);
    // One stored state level is enough to make the whole group present, with the other three left
    // empty.
    ASSERT_TRUE(s->metrics->state_levels.has_value());
    EXPECT_EQ(*s->metrics->state_levels, (StateLevels{std::nullopt, std::nullopt, 5950.0, std::nullopt}));
    // The key loses the column's "of_" prefix, and columns without a value add no entry.
    EXPECT_EQ(s->metrics->state_greek_levels, (NumberFields{{"z_msgamma", 3.0}}));
    EXPECT_EQ(s->metrics->charm_total.opt(), std::nullopt);
    EXPECT_EQ(col(*s, "net_gex_state"), (std::vector<double>{2}));
    EXPECT_EQ(col(*s, "gamma_state"), (std::vector<double>{3}));
    // The insert named neither of these two columns, and both read as 0.
    EXPECT_EQ(col(*s, "call_gex"), (std::vector<double>{0}));
    EXPECT_EQ(col(*s, "call_volume"), (std::vector<double>{0}));
}

// Older layouts, viewed read-only as outside files are: legacy columns stand in, missing ones
// take their defaults.
TEST(HistoryReplayRow, OlderLayoutsReadThroughTheirLegacyColumns) {
    // One old layout with its single row and the metrics expected from it; nullopt means that the
    // metric yields no number.
    struct Case {
        const char* ddl;
        const char* insert;
        std::optional<double> vpr;
        std::optional<double> futures_mult;
        std::optional<double> futures_additive;
        std::optional<double> expected_move;
    };
    const Case cases[] = {
        // gex_efficiency stands in for a missing vrp_intraday; futures_scale for a NULL multiplier;
        // no expected_move_lower column: no expected move at all.
        {"CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL, net_gamma REAL, pflip REAL,"
         " call_wall REAL, put_wall REAL, gex_efficiency REAL, futures_mult REAL, futures_additive REAL,"
         " futures_scale REAL, expected_move REAL, expected_move_upper REAL)",
         "INSERT INTO snapshots VALUES (1, '2026-01-09T14:30:00+00:00', 6000, 1, 6001, 6050, 5950, 0.03, NULL, 7,"
         " 1.0042, 25, 6025)",
         0.03, 1.0042, 0.0, std::nullopt},
        // A NULL vrp_intraday stays unknown even beside a gex_efficiency value; no multiplier columns and no
        // ratio: both unknown.
        {"CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL, net_gamma REAL, pflip REAL,"
         " call_wall REAL, put_wall REAL, vrp_intraday REAL, gex_efficiency REAL, expected_move REAL,"
         " expected_move_upper REAL, expected_move_lower REAL)",
         "INSERT INTO snapshots VALUES (1, '2026-01-09T14:30:00+00:00', 6000, 1, 6001, 6050, 5950, NULL, 0.03, 25,"
         " 6025, 5975)",
         std::nullopt, std::nullopt, std::nullopt, 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ddl);
        test::TempDir dir;
        auto hm = test::readers_manager(dir.path());
        const fs::path old = dir / "old.db";
        {
            DayFile f(old, c.ddl);
            // The insert is positional, so its values must follow the column order of the DDL.
            f.db.exec(c.insert);
        }
        // This drops the manager's connection and clears its cache, so the read-only reopen has to
        // come after it.
        test::view_file(*hm, old, test::READERS_TODAY);
        HistoryProbe::reopen_read_only(*hm, old);
        test::LogCapture logs;
        auto s = hm->get_snapshot_at_index(0);
        ASSERT_NE(s, nullptr) << logs.dump();
        const Metrics& m = *s->metrics;
        EXPECT_EQ(m.vpr.opt(), c.vpr);
        EXPECT_EQ(m.futures_mult.opt(), c.futures_mult);
        // In the first case the stored additive of 7 is not used: once futures_scale supplies the
        // multiplier, the pair becomes 1.0042 and 0.
        EXPECT_EQ(m.futures_additive.opt(), c.futures_additive);
        EXPECT_EQ(m.expected_move.opt(), c.expected_move);
        // The table object still exists without its source tables, only with no columns, and the
        // ladder below is likewise present but empty.
        EXPECT_EQ(s->gex_data->column_count(), 0u);  // no strike table, no ladder table
        EXPECT_TRUE(s->oi_data && s->oi_data->empty());
        EXPECT_TRUE(m.atm_iv.is_null());  // a file without the column has no ATM IV
        EXPECT_EQ(m.hv20.opt(), std::nullopt);
    }
}

TEST(HistoryReplayRow, FailuresGiveNoSnapshotAndAreLogged) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        // The insert accepts this text; the failure comes only when the row is converted.
        f.snapshot("not a time");
    }
    test::LogCapture logs;
    EXPECT_EQ(hm->get_latest_snapshot(), nullptr);
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to convert row to snapshot: ", "ERROR")) << logs.dump();

    // A file lacking a column every day file has.
    const fs::path old = dir / "old.db";
    {
        DayFile f(old, "CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
        // The fixture's default spot still fits this layout, so the insert succeeds and the
        // missing pflip shows up on reading.
        f.snapshot(ts_at(0));
    }
    test::view_file(*hm, old, test::READERS_TODAY);
    HistoryProbe::reopen_read_only(*hm, old);
    // Drops the first failure's message so that the next check sees only its own.
    logs.clear();
    EXPECT_EQ(hm->get_snapshot_at_index(0), nullptr);
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to convert row to snapshot: No item with that key: 'pflip'", "ERROR"))
        << logs.dump();

    // No view connection: nothing is queried.
    sql::Database other(old, sql::OpenMode::ReadOnly);
    // The statement belongs to a separate connection, so it still holds a row after the manager is
    // disconnected.
    auto st = other.prepare("SELECT * FROM snapshots");
    ASSERT_TRUE(st.step());
    HistoryProbe::disconnect(*hm);
    EXPECT_EQ(HistoryProbe::row_to_snapshot(*hm, st, 1), nullptr);
    // This row also lacks pflip and would give nullptr either way, so the message is what shows
    // that the connection check came first.
    EXPECT_TRUE(logs.contains("[HISTORY] Cannot convert row to snapshot - no database connection", "ERROR"));
}

}  // namespace
}  // namespace pelko
