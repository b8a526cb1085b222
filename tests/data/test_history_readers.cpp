#include "data/history_manager.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "data/history_probe.h"
#include "support/damaged_pages.h"
#include "support/read_counting_vfs.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

using detail::HistoryProbe;

bool is_cached(HistoryManager& hm, std::int64_t position) {
    const auto keys = HistoryProbe::cached_positions(hm);
    return std::find(keys.begin(), keys.end(), position) != keys.end();
}

namespace fs = std::filesystem;
using test::DayFile;
using test::READERS_TODAY;
using test::READERS_YESTERDAY;

std::string ts_at(int seconds) { return format_utc(test::at("2026-01-09T14:30:00+00:00") + seconds); }
double epoch_at(int seconds) { return (test::at("2026-01-09T14:30:00+00:00") + seconds).seconds(); }

// ---------------------------------------------------------------- snapshot access

std::optional<double> spot_of(const DataPackagePtr& p) {
    return p ? p->metrics_or_empty().spot_price.opt() : std::nullopt;
}


TEST(HistoryReplayAccess, MissingAndEmptyFilesGiveEmptyResultsAndCreateNothing) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path file = hm->current_file();
    test::LogCapture logs;
    auto check_empty = [&] {
        EXPECT_TRUE(hm->get_all_timestamps().empty());
        EXPECT_EQ(hm->get_latest_snapshot(), nullptr);
        EXPECT_EQ(hm->get_snapshot_at_index(0), nullptr);
        EXPECT_EQ(hm->get_max_strike_count(), 0);
        EXPECT_TRUE(hm->get_straddle_chart_series().empty());
        EXPECT_TRUE(hm->get_gamma_regime_series().empty());
        EXPECT_TRUE(hm->get_order_flow_series().empty());
        EXPECT_TRUE(hm->get_net_gamma_vol_series().empty());
        EXPECT_TRUE(hm->get_orderflow_series_bundle({{"gamma_flow_series", {{"zero", {"zgr"}}}}}).empty());
        auto heat = hm->get_heatmap_series_bundle({"gex_oi", "vex"});
        ASSERT_EQ(heat.size(), 2u);
        EXPECT_TRUE(heat["gex_oi"].empty() && heat["vex"].empty());
        EXPECT_TRUE(hm->get_todays_oi().first.empty());
        EXPECT_TRUE(hm->get_expiry_samples().empty());
    };
    check_empty();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();
    EXPECT_FALSE(logs.contains("points")) << logs.dump();

    { DayFile f(file, true); }
    check_empty();
    EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();
}

TEST(HistoryReplayAccess, PositionsFollowTimeOrderAndTheCacheKeepsThirtyRecentlyUsed) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        // Recorded newest first, so row ids run against time order.
        for (int i = 39; i >= 0; --i) f.snapshot(ts_at(i * 10), {{"net_gamma", 1.0 * i}});
    }
    auto times = hm->get_all_timestamps();
    ASSERT_EQ(times.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(times[i], test::at("2026-01-09T14:30:00+00:00") + i * 10);

    for (int i = 0; i < 30; ++i) {
        auto s = hm->get_snapshot_at_index(i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->timestamp, times[i]);
        EXPECT_EQ(s->metrics->net_gamma.opt(), 1.0 * i);
    }
    EXPECT_EQ(HistoryProbe::cached_positions(*hm).size(), 30u);
    auto first = hm->get_snapshot_at_index(0);  // a hit: now most recently used
    EXPECT_EQ(first, hm->get_snapshot_at_index(0));
    ASSERT_NE(hm->get_snapshot_at_index(30), nullptr);  // evicts position 1, the least recently used
    EXPECT_EQ(HistoryProbe::cached_positions(*hm).size(), 30u);
    EXPECT_TRUE(is_cached(*hm, 0));
    EXPECT_FALSE(is_cached(*hm, 1));
    EXPECT_EQ(HistoryProbe::cached_positions(*hm).back(), 30);

    EXPECT_EQ(hm->get_snapshot_at_index(40), nullptr);  // past the end: nothing cached
    EXPECT_EQ(hm->get_snapshot_at_index(-1), nullptr);
    EXPECT_FALSE(is_cached(*hm, 40));
    EXPECT_EQ(HistoryProbe::cached_positions(*hm).size(), 30u);

    auto latest = hm->get_latest_snapshot();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->timestamp, times.back());

    HistoryProbe::clear_cache(*hm);
    EXPECT_EQ(HistoryProbe::cached_positions(*hm).size(), 0u);
    EXPECT_NE(hm->get_snapshot_at_index(0), first);  // read again after the reset
}

// ---------------------------------------------------------------- keyed seeks

// The row the OFFSET seek picks at each position 0..n+1 (its id; 0 past the end), read on a
// connection of its own: what a keyed seek must agree with.
std::vector<std::int64_t> offset_ids(const fs::path& file) {
    sql::Database db(file, sql::OpenMode::ReadOnly);
    const auto n = test::count_rows(db, "SELECT COUNT(*) FROM snapshots");
    std::vector<std::int64_t> out;
    for (std::int64_t k = 0; k < n + 2; ++k) {
        auto v = db.query_value("SELECT id FROM snapshots ORDER BY timestamp ASC LIMIT 1 OFFSET ?", {k});
        out.push_back(v ? static_cast<std::int64_t>(sql::as_real(*v).value_or(0)) : 0);
    }
    return out;
}

// Every row's net_gamma is its id, so a snapshot names the row it came from. Positions are sought
// out of order (last first), each a cache miss.
// Every position, with the snapshots cached so far (none may outlive a change of the positions)
// and again with none cached.
void expect_seeks_match_offset(HistoryManager& hm, const fs::path& file, const std::string& label) {
    SCOPED_TRACE(label);
    const auto expected = offset_ids(file);
    for (const char* pass : {"cached", "read anew"}) {
        SCOPED_TRACE(pass);
        if (pass[0] == 'r') HistoryProbe::clear_snapshot_cache(hm);
        EXPECT_EQ(hm.get_snapshot_at_index(-1), nullptr);
        for (std::size_t k = expected.size(); k-- > 0;) {
            auto s = hm.get_snapshot_at_index(static_cast<std::int64_t>(k));
            if (expected[k] == 0) {
                EXPECT_EQ(s, nullptr) << "position " << k;
                continue;
            }
            ASSERT_NE(s, nullptr) << "position " << k;
            EXPECT_EQ(s->metrics->net_gamma.opt(), static_cast<double>(expected[k])) << "position " << k;
        }
    }
}

TEST(HistoryReplaySeek, OutsideFilesWithRowidsAgainstTimeAndTiedTimesSeekAsByOffset) {
    const char* columns = "id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL, net_gamma REAL, pflip REAL, "
                          "call_wall REAL, put_wall REAL";
    struct Case {
        const char* name;
        std::string ddl;
    };
    const Case cases[] = {
        {"no index on time", std::string("CREATE TABLE snapshots (") + columns + ")"},
        {"index on time", std::string("CREATE TABLE snapshots (") + columns +
                              "); CREATE INDEX idx_timestamp ON snapshots(timestamp)"},
        {"no rowid", std::string("CREATE TABLE snapshots (") + columns + ") WITHOUT ROWID"},
        {"empty", std::string("CREATE TABLE snapshots (") + columns + ")"},
    };
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    test::LogCapture logs;
    for (const auto& c : cases) {
        const fs::path file = dir / (std::string(c.name) + ".db");
        {
            DayFile f(file, c.ddl.c_str());
            // Ids a permutation against insertion order; 25 rows over 9 times, so most times repeat.
            for (int i = 0; c.name != std::string("empty") && i < 25; ++i) {
                const std::int64_t id = 1 + (i * 11) % 25;
                f.snapshot(ts_at(10 * ((i * 7) % 9)), {{"id", id}, {"net_gamma", static_cast<double>(id)}});
            }
        }
        test::view_file(*hm, file, READERS_TODAY);
        HistoryProbe::reopen_read_only(*hm, file);
        expect_seeks_match_offset(*hm, file, c.name);
    }
    EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();
}

// The timeline of a moment: the file's rows and those to come, in time order, each time once (a
// queued frame that replaces a stored time, or two queued frames of one time, add no position);
// and which changes of it keep what was cached by position: only growth at the end, a queued row
// landing where it stood included.
TEST(HistoryReplaySeek, TimelinePositionsMergeTheQueuedRowsAndOnlyAnAppendKeepsTheirAnswers) {
    const auto at = [](int s) { return ts_at(s); };
    using Rows = std::vector<detail::TimelinePosition>;
    EXPECT_EQ(detail::timeline_positions({{at(0), 1}, {at(10), 2}}, {at(20), at(10), at(30), at(20)}),
              (Rows{{at(0), 1}, {at(10), 2}, {at(20), -1}, {at(30), -1}}));
    EXPECT_EQ(detail::timeline_positions({}, {at(5), at(0)}), (Rows{{at(0), -1}, {at(5), -1}}));
    EXPECT_EQ(detail::timeline_positions({{at(0), 1}, {at(20), 2}}, {at(10)}),
              (Rows{{at(0), 1}, {at(10), -1}, {at(20), 2}}));

    const Rows before{{at(0), 1}, {at(10), -1}};
    struct Case {
        const char* what;
        Rows after;
        bool keeps;
    } cases[] = {
        {"unchanged", before, true},
        {"the queued row landed", {{at(0), 1}, {at(10), 2}}, true},
        {"a row appended", {{at(0), 1}, {at(10), -1}, {at(20), 3}}, true},
        {"a row earlier than the queued one", {{at(0), 1}, {at(5), 3}, {at(10), -1}}, false},
        {"the queued row failed", {{at(0), 1}}, false},
        {"the first row replaced", {{at(0), 4}, {at(10), -1}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::only_appended(before, c.after), c.keeps) << c.what;
}

TEST(HistoryReplaySeek, TheSeekTableFollowsTheLiveFileAsItGrowsAndChanges) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path file = hm->current_file();
    DayFile f(file, true);  // another connection, committing as the writer does
    auto add = [&](int seconds) {
        const auto id = f.snapshot(ts_at(seconds));
        f.db.execute("UPDATE snapshots SET net_gamma = id WHERE id = ?", {id});
    };
    for (int i = 0; i < 5; ++i) add(60 + 10 * i);
    expect_seeks_match_offset(*hm, file, "first rows");
    EXPECT_EQ(HistoryProbe::seek_table_size(*hm), 5);

    struct Step {
        const char* name;
        std::function<void()> change;
        std::int64_t rows;
    };
    const Step steps[] = {
        {"appended at the end", [&] { for (int i = 5; i < 8; ++i) add(60 + 10 * i); }, 8},
        {"a row earlier than all", [&] { add(0); }, 9},
        {"a time recorded again (the row replaced)",
         [&] {
             f.db.execute("INSERT OR REPLACE INTO snapshots (timestamp, spot_price) VALUES (?, 6000.0)", {ts_at(80)});
             f.db.execute("UPDATE snapshots SET net_gamma = id WHERE timestamp = ?", {ts_at(80)});
         },
         9},
        {"the newest row replaced",
         [&] {
             f.db.execute("INSERT OR REPLACE INTO snapshots (timestamp, spot_price) VALUES (?, 6000.0)", {ts_at(130)});
             f.db.execute("UPDATE snapshots SET net_gamma = id WHERE timestamp = ?", {ts_at(130)});
         },
         9},
        {"a row deleted", [&] { f.db.execute("DELETE FROM snapshots WHERE timestamp = ?", {ts_at(70)}); }, 8},
        {"everything deleted, then one row", [&] {
             f.db.exec("DELETE FROM snapshots");
             add(200);
         }, 1},
    };
    for (const auto& step : steps) {
        step.change();
        expect_seeks_match_offset(*hm, file, step.name);
        EXPECT_EQ(HistoryProbe::seek_table_size(*hm), step.rows) << step.name;
    }
}

TEST(HistoryReplaySeek, RecordedFramesExtendTheTableAndAFailedWriteDropsIt) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    auto record = [&](int seconds) {
        hm->save_snapshot(test::frame(test::at("2026-01-09T14:30:00+00:00") + seconds, nullptr,
                                      test::metrics_with_spot(6000.0, 1.0 * seconds)));
    };
    for (int i = 0; i < 4; ++i) record(10 * i);
    hm->wait_for_writes();
    auto check = [&](int rows) {
        HistoryProbe::clear_snapshot_cache(*hm);
        for (int k = 0; k < rows; ++k) {
            auto s = hm->get_snapshot_at_index(k);
            ASSERT_NE(s, nullptr) << k;
            EXPECT_EQ(s->metrics->net_gamma.opt(), 10.0 * k) << k;
        }
        EXPECT_EQ(hm->get_snapshot_at_index(rows), nullptr);
        EXPECT_EQ(HistoryProbe::seek_table_size(*hm), rows);
    };
    check(4);
    for (int i = 4; i < 7; ++i) record(10 * i);
    hm->wait_for_writes();
    check(7);

    // A frame whose insert fails on the writer: the failure report drops the table.
    hm->save_snapshot(test::frame(test::at("2026-01-09T14:30:00+00:00") + 70, nullptr, [] {
        Metrics x = test::metrics_with_spot(1);
        x.spot_price = std::nullopt;
        return x;
    }()));
    hm->wait_for_writes();
    ASSERT_EQ(hm->take_write_failures().size(), 1u);
    EXPECT_EQ(HistoryProbe::seek_table_size(*hm), -1);
    check(7);
}

TEST(HistoryReplayAccess, TimestampsAreUtcAndTheWidestChainIsCounted) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        auto a = f.snapshot("2026-01-02T14:30:00+00:00");
        auto b = f.snapshot("2026-01-02T14:30:10.250000+00:00");
        f.strikes(a, {"strike", "gex_oi"}, {{5000.0, 1.0}, {5005.0, 2.0}, {5010.0, 3.0}});
        f.strikes(b, {"strike", "gex_oi"}, {{5000.0, 1.0}, {5005.0, 2.0}, {5010.0, 3.0}, {5015.0, 1.0}, {5020.0, 1.0}});
    }
    auto times = hm->get_all_timestamps();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], UtcTime::from_unix(1767364200));  // 2 January 2026, 14:30 UTC
    EXPECT_EQ(times[1].us - times[0].us, 10'250'000);
    EXPECT_EQ(hm->get_max_strike_count(), 5);
}

// ---------------------------------------------------------------- intraday series

TEST(HistorySeries, FixedReadersFilterTheirRowsAndComeBackInTimeOrder) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        const sql::Value null;
        // (seconds, straddle, atm_iv, net_gamma, call_sell, put_sell), written out of time order.
        f.snapshot(ts_at(50), {{"atm_straddle", 3.0}, {"atm_iv", 0.2}, {"net_gamma", -5.0},
                               {"call_sell_pct", 0.5}, {"put_sell_pct", 1.01}});
        f.snapshot(ts_at(0), {{"atm_straddle", 0.0}, {"net_gamma", 0.0}, {"call_sell_pct", 1.0},
                              {"put_sell_pct", 0.25}, {"spot_price", 6001.0}, {"atm_iv", 0.15}});
        f.snapshot(ts_at(10), {{"atm_straddle", -1.0}, {"net_gamma", null}, {"call_sell_pct", null},
                               {"put_sell_pct", 0.4}});
        f.snapshot(ts_at(20), {{"atm_straddle", null}, {"net_gamma", 7.0}, {"call_sell_pct", 1.01},
                               {"put_sell_pct", 0.1}});
        f.snapshot(ts_at(30), {{"atm_straddle", 2.5}, {"atm_iv", null}, {"net_gamma", 2.0},
                               {"call_sell_pct", 0.3}, {"put_sell_pct", 0.6}});
        f.snapshot(ts_at(40), {{"net_gamma_vol", 9.0}, {"net_gamma", 1.0}});
    }
    test::LogCapture logs;
    auto straddle = hm->get_straddle_chart_series();
    ASSERT_EQ(straddle.size(), 2u);
    EXPECT_EQ(straddle[0], StraddlePoint(epoch_at(30), 2.5, std::nullopt));
    EXPECT_EQ(straddle[1], StraddlePoint(epoch_at(50), 3.0, 0.2));
    EXPECT_TRUE(logs.contains("[HISTORY] Straddle chart series: 2 points", "INFO"));

    auto gamma = hm->get_gamma_regime_series();
    std::vector<GammaRegimePoint> want_gamma = {
        {epoch_at(0), 0.0}, {epoch_at(20), 7.0}, {epoch_at(30), 2.0}, {epoch_at(40), 1.0}, {epoch_at(50), -5.0}};
    EXPECT_EQ(gamma, want_gamma);

    auto flow = hm->get_order_flow_series();
    ASSERT_EQ(flow.size(), 2u);
    EXPECT_EQ(flow[0], OrderFlowPoint(epoch_at(0), 1.0, 0.25, 6001.0, 0.15));  // exactly 1.0 passes
    EXPECT_EQ(flow[1], OrderFlowPoint(epoch_at(30), 0.3, 0.6, 6000.0, 0.0));   // no IV: 0.0
    EXPECT_TRUE(logs.contains("[HISTORY] Options activity series: 2 points", "INFO"));

    // Any offset names the same instant.
    EXPECT_EQ(history_readers::epoch_of("2026-01-09T09:30:40.25-05:00"), epoch_at(40) + 0.25);
    auto ngv = hm->get_net_gamma_vol_series();
    ASSERT_EQ(ngv.size(), 1u);
    EXPECT_EQ(ngv[0], NetGammaVolPoint(epoch_at(40), 9.0, 6000.0, 1.0));
}

TEST(HistorySeries, OutsideFileWithoutColumnsAndUnparsableTimes) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path outside = dir / "outside.db";
    {
        DayFile f(outside, "CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT, "
                           "spot_price REAL, net_gamma REAL, atm_straddle REAL)");
        f.snapshot(ts_at(0), {{"atm_straddle", 2.0}, {"net_gamma", 1.0}});
    }
    // Viewed in place, read-only, never migrated.
    test::view_file(*hm, outside, READERS_TODAY);
    HistoryProbe::reopen_read_only(*hm, outside);
    test::LogCapture logs;
    auto straddle = hm->get_straddle_chart_series();
    ASSERT_EQ(straddle.size(), 1u);
    EXPECT_EQ(std::get<2>(straddle[0]), std::nullopt);  // the file never had atm_iv
    EXPECT_TRUE(hm->get_order_flow_series().empty());
    EXPECT_TRUE(hm->get_net_gamma_vol_series().empty());
    EXPECT_TRUE(logs.contains("[HISTORY] Net GEX (Vol) series unavailable: ", "DEBUG")) << logs.dump();
    EXPECT_TRUE(hm->get_orderflow_series_bundle({{"gamma_flow_series", {{"zero", {"zgr"}}}}}).empty());
    EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();

    // A time that does not parse empties the whole series, never a part of it.
    HistoryProbe::disconnect(*hm);
    {
        sql::Database db(outside);
        db.execute("INSERT INTO snapshots (timestamp, atm_straddle, net_gamma) VALUES ('not a time', 1.0, 1.0)");
    }
    HistoryProbe::reopen_read_only(*hm, outside);
    EXPECT_TRUE(hm->get_straddle_chart_series().empty());
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to get straddle chart series: ", "ERROR"));

    // No snapshots table at all: the fixed readers report it.
    const fs::path bare = dir / "bare.db";
    { DayFile f(bare, "CREATE TABLE other (x)"); }
    HistoryProbe::reopen_read_only(*hm, bare);
    EXPECT_TRUE(hm->get_gamma_regime_series().empty());
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to get net GEX series: ", "ERROR"));
}

TEST(HistorySeries, OrderflowBundleKeepsCompleteEntriesOnly) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        const sql::Value null;
        f.snapshot(ts_at(10), {{"of_agg_dex", 1.0}, {"of_agg_call_dex", 2.0}, {"of_agg_put_dex", null},
                               {"of_zgr", null}, {"spot_price", 6010.0}});
        f.snapshot(ts_at(0), {{"of_agg_dex", null}, {"of_zgr", 4.0}});
    }
    OrderflowRegistry registry = {
        {"delta_flow_series", {{"zero", {"agg_dex", "agg_call_dex", "agg_put_dex"}}, {"next", {"one_agg_dex", "nope"}}}},
        {"gamma_flow_series", {{"zero", {"zgr"}}, {"next", {"ogr"}}}},
    };
    test::LogCapture logs;
    auto bundle = hm->get_orderflow_series_bundle(registry);
    ASSERT_EQ(bundle.size(), 2u);
    EXPECT_EQ(bundle[0].first, std::make_pair(std::string("delta_flow_series"), std::string("zero")));
    ASSERT_EQ(bundle[0].second.size(), 1u);
    EXPECT_EQ(bundle[0].second[0], (ScalarPoint{epoch_at(10), 1.0, 6010.0, {2.0, std::nullopt}}));
    EXPECT_EQ(bundle[1].first, std::make_pair(std::string("gamma_flow_series"), std::string("zero")));
    EXPECT_EQ(bundle[1].second, (std::vector<ScalarPoint>{{epoch_at(0), 4.0, 6000.0, {}}}));
    EXPECT_TRUE(logs.contains("[HISTORY] Orderflow gamma_flow_series (zero): 1 points", "INFO"));
    EXPECT_TRUE(hm->get_orderflow_series_bundle({}).empty());

    // A raw-feed file has no order-flow column: nothing, without a line.
    test::TempDir raw_dir;
    auto raw = test::readers_manager(raw_dir.path(), "ibkr");
    {
        DayFile f(raw->current_file(), false);
        f.snapshot(ts_at(0));
    }
    logs.clear();
    EXPECT_TRUE(raw->get_orderflow_series_bundle(registry).empty());
    EXPECT_FALSE(logs.contains("Orderflow")) << logs.dump();
}

// ---------------------------------------------------------------- heatmap series

TEST(HistoryHeatmap, OneScanServesEveryColumnInTimeOrderWithItsLevels) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        const sql::Value null;
        const std::vector<std::string> cols = {"strike", "gex_oi", "gex_state", "vex"};
        // The later tick is recorded first: its id is lower, its time is later.
        auto late = f.snapshot(ts_at(20), {{"net_gamma", 1.0}, {"pflip", null}, {"zero_gamma", 6005.0},
                                           {"call_wall", 6050.0}, {"put_wall", 5950.0}, {"state_call_wall", 6040.0},
                                           {"state_put_wall", 5960.0}, {"spot_price", 6001.0}});
        auto early = f.snapshot(ts_at(0), {{"net_gamma", 2.0}, {"pflip", 6002.0}, {"zero_gamma", 6100.0},
                                           {"call_wall", 6060.0}, {"spot_price", 6000.0}});
        auto skipped = f.snapshot(ts_at(10), {{"net_gamma", null}});
        f.strikes(late, cols, {{5010.0, 3.0, 0.5, null}, {5000.0, 1.0, 0.25, null}});
        f.strikes(early, cols, {{5005.0, 2.0, null, 7.0}, {5000.0, null, null, 6.0}});
        f.strikes(skipped, cols, {{5000.0, 9.0, 9.0, 9.0}});
    }
    test::LogCapture logs;
    auto bundle = hm->get_heatmap_series_bundle({"gex_oi", "gex_state", "vex", "no_such_column"});
    ASSERT_EQ(bundle.size(), 4u);
    EXPECT_TRUE(bundle["no_such_column"].empty());

    const auto& oi = bundle["gex_oi"];
    ASSERT_EQ(oi.size(), 2u);
    EXPECT_EQ(oi[0].epoch, epoch_at(0));
    EXPECT_EQ(oi[0].spot, 6000.0);
    EXPECT_EQ(oi[0].strike_values(), (StrikeValues{{5005.0, 2.0}}));
    EXPECT_EQ(oi[0].levels, (HeatmapLevels{6002.0, 6060.0, std::nullopt}));
    EXPECT_EQ(oi[1].epoch, epoch_at(20));
    EXPECT_EQ(oi[1].strike_values(), (StrikeValues{{5000.0, 1.0}, {5010.0, 3.0}}));
    EXPECT_EQ(oi[1].levels, (HeatmapLevels{6005.0, 6050.0, 5950.0}));  // flip falls back to zero_gamma

    const auto& state = bundle["gex_state"];
    ASSERT_EQ(state.size(), 1u);  // the early tick holds no gex_state value
    EXPECT_EQ(state[0].levels, (HeatmapLevels{std::nullopt, 6040.0, 5960.0}));

    const auto& vex = bundle["vex"];
    ASSERT_EQ(vex.size(), 1u);  // the late tick's vex is all NULL
    EXPECT_EQ(vex[0].epoch, epoch_at(0));
    EXPECT_EQ(vex[0].strike_values(), (StrikeValues{{5000.0, 6.0}, {5005.0, 7.0}}));
    EXPECT_TRUE(logs.contains("[HISTORY] Heatmap series scan: 4 rows -> {'gex_oi': 2, 'gex_state': 1, 'vex': 1}",
                              "INFO"))
        << logs.dump();

    // Nothing of the contract requested: the file is not read.
    HistoryProbe::disconnect(*hm);
    auto none = hm->get_heatmap_series_bundle({"foo"});
    EXPECT_TRUE(none["foo"].empty());
    EXPECT_FALSE(HistoryProbe::connected(*hm));
}

// A day holds thousands of items per column: the columns of a tick and the ticks on the same
// strikes share one axis, and a column with a gap gets an axis of only its own strikes.
TEST(HistoryHeatmap, ItemsShareOneStrikeAxisWhileTheChainKeepsItsStrikes) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        const sql::Value null;
        const std::vector<std::string> cols = {"strike", "gex_oi", "vex"};
        const auto a = f.snapshot(ts_at(0), {{"net_gamma", 1.0}});
        const auto b = f.snapshot(ts_at(10), {{"net_gamma", 1.0}});
        const auto c = f.snapshot(ts_at(20), {{"net_gamma", 1.0}});
        f.strikes(a, cols, {{5010.0, 3.0, 30.0}, {5000.0, 1.0, 10.0}, {5005.0, 2.0, 20.0}});
        f.strikes(b, cols, {{5000.0, 4.0, 40.0}, {5005.0, 5.0, null}, {5010.0, 6.0, 60.0}});
        f.strikes(c, cols, {{5000.0, 7.0, 70.0}, {5005.0, 8.0, 80.0}, {5010.0, 9.0, 90.0}, {5015.0, 0.0, 0.0}});
    }
    auto bundle = hm->get_heatmap_series_bundle({"gex_oi", "vex"});
    const auto& oi = bundle["gex_oi"];
    const auto& vex = bundle["vex"];
    ASSERT_EQ(oi.size(), 3u);
    ASSERT_EQ(vex.size(), 3u);
    EXPECT_EQ(oi[0].strike_values(), (StrikeValues{{5000.0, 1.0}, {5005.0, 2.0}, {5010.0, 3.0}}));
    EXPECT_EQ(vex[1].strike_values(), (StrikeValues{{5000.0, 40.0}, {5010.0, 60.0}}));
    EXPECT_EQ(oi[2].strike_values(), (StrikeValues{{5000.0, 7.0}, {5005.0, 8.0}, {5010.0, 9.0}, {5015.0, 0.0}}));

    EXPECT_EQ(oi[0].axis, vex[0].axis) << "one axis for the columns of a tick";
    EXPECT_EQ(oi[1].axis, oi[0].axis) << "and for the next tick on the same strikes";
    EXPECT_NE(vex[1].axis, oi[1].axis) << "a gap gives the column its own strikes";
    EXPECT_EQ(oi[2].axis, vex[2].axis);
    EXPECT_NE(oi[2].axis, oi[1].axis) << "a changed chain gets a new axis";
    for (const auto* series : {&oi, &vex}) {
        for (const auto& item : *series) EXPECT_EQ(item.axis->size(), item.values->size());
    }
}

TEST(HistoryHeatmap, RawFileReadsPflipOnlyAndUnknownNamesFallBackToGexOi) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path(), "ibkr");
    {
        DayFile f(hm->current_file(), false);
        auto a = f.snapshot(ts_at(0), {{"net_gamma", 1.0}, {"pflip", 6003.0}, {"call_wall", 6050.0}});
        f.strikes(a, {"strike", "gex_oi", "gex_vol"}, {{5000.0, 1.5, 2.5}});
    }
    auto bundle = hm->get_heatmap_series_bundle({"gex_vol", "gex_state"});
    EXPECT_TRUE(bundle["gex_state"].empty());  // raw files have no such column
    ASSERT_EQ(bundle["gex_vol"].size(), 1u);
    EXPECT_EQ(bundle["gex_vol"][0].levels, (HeatmapLevels{6003.0, 6050.0, std::nullopt}));
    auto fallback = HistoryProbe::gex_heatmap_series(*hm, "drop table");
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].strike_values(), (StrikeValues{{5000.0, 1.5}}));
}

// Big files are scanned in rowid ranges on threads of their own: the result must not depend on
// where the ranges fall, also when a tick's or a sample's rows straddle two ranges.
TEST(HistoryReadersConcurrency, RangeScansGiveTheSameSeriesAndSamples) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        sql::Transaction txn(f.db);
        // 37 ticks of 13 rows and 13 samples of 8 rows: whatever the number of ranges, some split
        // points fall inside a tick's or a sample's rows.
        for (int t = 0; t < 37; ++t) {
            // Ids against time order, strikes written in descending order, some values NULL.
            auto id = f.snapshot(ts_at(400 - t * 10), {{"net_gamma", 1.0}, {"pflip", 6000.0 + t}});
            std::vector<sql::Values> rows;
            for (int k = 12; k >= 0; --k) {
                rows.push_back({5000.0 + 5 * k, 1.0 * t * k, (k % 3) ? sql::Value{0.5 * k} : sql::Value{}, -1.0 * k});
            }
            f.strikes(id, {"strike", "gex_oi", "vex", "gex_state"}, rows);
            if (t % 3 == 0) {
                std::vector<sql::Values> srows;
                for (int k = 7; k >= 0; --k) srows.push_back({4990.0 + 5 * k, 1.0 * k + t});
                f.sample(t % 2 ? "gex" : "vanna", "90d", ts_at(400 - t * 10), {}, {"strike", "gex_oi"}, srows);
            }
        }
        txn.commit();
    }
    const std::vector<std::string> cols = {"gex_oi", "vex", "gex_state"};
    HistoryProbe::set_parallel_scan_min_rows(*hm, 0);  // one range on this thread
    auto sequential = hm->get_heatmap_series_bundle(cols);
    auto sequential_samples = hm->get_expiry_samples();
    HistoryProbe::disconnect(*hm);
    HistoryProbe::set_parallel_scan_min_rows(*hm, 2);  // every table split
    auto parallel = hm->get_heatmap_series_bundle(cols);
    auto parallel_samples = hm->get_expiry_samples();

    for (const auto& c : cols) {
        SCOPED_TRACE(c);
        ASSERT_EQ(parallel[c].size(), sequential[c].size());
        ASSERT_EQ(parallel[c].size(), 37u);
        for (std::size_t i = 0; i < parallel[c].size(); ++i) {
            EXPECT_EQ(parallel[c][i].epoch, sequential[c][i].epoch);
            EXPECT_EQ(parallel[c][i].strike_values(), sequential[c][i].strike_values());
            EXPECT_EQ(parallel[c][i].levels, sequential[c][i].levels);
            EXPECT_TRUE(std::is_sorted(parallel[c][i].axis->begin(), parallel[c][i].axis->end()));
        }
    }
    EXPECT_EQ(parallel["vex"][0].size(), 8u);  // NULLs left out
    ASSERT_EQ(parallel_samples.size(), sequential_samples.size());
    for (const auto& [key, series] : sequential_samples) {
        const auto& other = parallel_samples.at(key);
        ASSERT_EQ(other.samples.size(), series.samples.size());
        EXPECT_EQ(other.timestamps, series.timestamps);
        for (std::size_t i = 0; i < series.samples.size(); ++i) {
            EXPECT_EQ(*other.samples[i]->block(), *series.samples[i]->block());
            EXPECT_EQ(other.samples[i]->block()->at(0), 4990.0);  // ascending strikes
        }
    }
}

// ---------------------------------------------------------------- today's open interest

TEST(HistoryTodaysOi, ComesFromTheLiveFileEvenWhileAnotherFileIsViewed) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path(), "ibkr");
    const fs::path live = hm->file_for_day(READERS_TODAY);
    const fs::path other = dir / "SPX_Pelko_GEXBOT_09012026.db";
    {
        DayFile f(live, false);
        f.snapshot(ts_at(0), {{"oi_expiration", "20260108"}});
        f.snapshot(ts_at(10), {{"oi_expiration", "20260109"}});
        f.oi(5000, std::int64_t{120}, sql::Value{});
        f.oi(5005, std::int64_t{0}, std::int64_t{40});
        DayFile g(other, true);  // another feed's file of the same day, with its own ladder
        g.snapshot(ts_at(20), {{"oi_expiration", "20260110"}});
        g.oi(7000, std::int64_t{1}, std::int64_t{1});
    }
    test::LogCapture logs;
    auto check = [&] {
        auto [ladder, exp] = hm->get_todays_oi();
        ASSERT_EQ(ladder.size(), 2u);
        EXPECT_EQ(exp, "20260109");  // the latest snapshot's, not an earlier one's
        EXPECT_EQ(ladder.at(5000.0).call_oi, 120.0);
        EXPECT_TRUE(std::isnan(ladder.at(5000.0).put_oi));
        EXPECT_EQ(ladder.at(5005.0).call_oi, 0.0);
        EXPECT_EQ(ladder.at(5005.0).put_oi, 40.0);
    };
    check();
    test::view_file(*hm, other, READERS_TODAY);
    HistoryProbe::set_viewing_foreign_feed(*hm, true);
    // The viewed file's set-up for this store's family is the writer's: the first read hands it
    // over, and the read after the writer is done shows the file.
    hm->get_count();
    hm->wait_for_writes();
    check();
    EXPECT_TRUE(logs.contains("[HISTORY] Today's OI loaded: 2 strikes (exp=20260109)", "INFO"));

    // The expected-move row comes from the live file as well; replay still reads the viewed one.
    auto live_row = test::latest_live_row(*hm);
    ASSERT_NE(live_row, nullptr);
    EXPECT_EQ(live_row->oi_expiration, "20260109");
    ASSERT_NE(hm->get_latest_snapshot(), nullptr);
    EXPECT_EQ(hm->get_latest_snapshot()->oi_expiration, "20260110");
}

TEST(HistoryTodaysOi, PastDaysEmptyLaddersAndUnrecordedExpirations) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path(), "ibkr");
    const fs::path live = hm->file_for_day(READERS_TODAY);
    test::LogCapture logs;
    {
        DayFile f(live, false);
        f.snapshot("2026-01-08T20:00:00+00:00");
        f.oi(5000, std::int64_t{1}, std::int64_t{1});
    }
    EXPECT_TRUE(hm->get_todays_oi().first.empty());
    EXPECT_TRUE(logs.contains("[HISTORY] OI snapshot from trading day 2026-01-08, not today (2026-01-09)", "DEBUG"));

    {
        sql::Database db(live);
        db.exec("DELETE FROM open_interest");
        db.execute("INSERT INTO snapshots (timestamp, spot_price, oi_expiration) VALUES (?, 6000, '20260109')", {ts_at(0)});
    }
    auto [empty_ladder, empty_exp] = hm->get_todays_oi();
    EXPECT_TRUE(empty_ladder.empty());
    EXPECT_EQ(empty_exp, std::nullopt);

    {
        sql::Database db(live);
        db.execute("INSERT INTO snapshots (timestamp, spot_price, oi_expiration) VALUES (?, 6000, '')", {ts_at(10)});
        db.exec("INSERT INTO open_interest (strike, call_oi, put_oi) VALUES (5000, 3, 4)");
    }
    auto [ladder, exp] = hm->get_todays_oi();
    EXPECT_EQ(ladder.size(), 1u);
    EXPECT_EQ(exp, std::nullopt);
    EXPECT_TRUE(logs.contains("[HISTORY] Today's OI loaded: 1 strikes (exp=unrecorded)", "INFO"));
    (void)READERS_YESTERDAY;
}

// ---------------------------------------------------------------- a busy file

// A read answered from a cache, from another file, or one whose nested read met the file held,
// while another program holds the file, tells nothing about the file: the held spell stands between two looks
// until a read of the file itself gets through, and is told once at its start and once at its
// end, in the log and to the owner.
TEST(HistoryReadersHeld, OnlyARealReadOfTheFileEndsAHeldSpell) {
    test::TempDir dir;
    const fs::path file = dir.path() / "held.db";
    {
        sql::Database db(file);
        db.exec("CREATE TABLE snapshots (timestamp TEXT); INSERT INTO snapshots VALUES ('a'), ('b')");
    }
    sql::Database ours(file, sql::OpenMode::ReadOnly, 0);
    sql::Database other(file, sql::OpenMode::ReadWrite, 0);
    // Another day file, read on the same thread while this one is held.
    sql::Database another(dir.path() / "another.db");
    another.exec("CREATE TABLE snapshots (timestamp TEXT)");
    detail::KeptAnswers kept;
    kept.follow(file);
    std::vector<bool> told;
    kept.on_held([&](bool held) { told.push_back(held); });
    const auto count = [&] {
        return kept.answer<std::int64_t>("count", [&] {
            return static_cast<std::int64_t>(sql::as_real(*ours.query_value("SELECT COUNT(*) FROM snapshots")).value_or(-1));
        });
    };
    test::LogCapture logs;
    ASSERT_EQ(count(), 2);
    other.exec("BEGIN EXCLUSIVE");
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        EXPECT_EQ(count(), 2) << "the last count stands";
        EXPECT_TRUE(kept.held());
        EXPECT_EQ(kept.answer<int>("cached frame", [] { return 7; }), 7);
        EXPECT_TRUE(kept.held()) << "an answer from a cache";
        EXPECT_EQ(kept.answer<std::int64_t>("day frame", [&] { return count() + 1; }), 3);
        EXPECT_TRUE(kept.held()) << "an answer whose nested read met the file held";
        EXPECT_EQ(kept.answer<std::int64_t>("another file's count", [&] {
            return static_cast<std::int64_t>(sql::as_real(*another.query_value("SELECT COUNT(*) FROM snapshots")).value_or(-1));
        }), 0);
        EXPECT_TRUE(kept.held()) << "an answer read from another file";
    }
    other.exec("INSERT INTO snapshots VALUES ('c')");
    other.exec("COMMIT");
    EXPECT_EQ(count(), 3);
    EXPECT_FALSE(kept.held());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(logs.count("is busy (another connection holds it)"), 1) << logs.dump();
    EXPECT_EQ(logs.count("held.db is read again"), 1) << logs.dump();
}

// Another program takes the day file for itself (exclusive locking mode) after the window read
// it. Every read the window makes of it keeps its last answer of that file (nothing goes blank,
// nothing is logged as an error at each call) and the store says once that the file is busy:
// the open file's reads, and the live day file's own while another day is viewed.
TEST(HistoryReadersHeld, EveryReadOfABusyFileKeepsItsLastAnswerAndIsToldOnce) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path live = hm->file_for_day(READERS_TODAY);
    const fs::path past = hm->file_for_day(READERS_YESTERDAY);
    for (const fs::path& file : {live, past}) {
        DayFile f(file, true);
        const std::vector<std::string> cols = {"strike", "gex_oi"};
        for (int t = 0; t < 3; ++t) {
            const int at = t * 10 - (file == past ? 86400 : 0);
            auto id = f.snapshot(ts_at(at), {{"net_gamma", 1.0}, {"net_gamma_vol", 2.0}, {"of_zgr", 3.0},
                                             {"oi_expiration", "20260109"}});
            f.strikes(id, cols, {{5000.0, 1.0 + t}, {5005.0, 2.0}});
            f.sample("gex", "90d", ts_at(at), {}, cols, {{4990.0, 1.0}});
        }
        f.oi(5000, std::int64_t{120}, std::int64_t{40});
        f.db.exec("INSERT INTO panel_daily_ohlc (bar_date, open, high, low, close) VALUES ('2026-01-08', 1, 2, 0.5, 1.5)");
    }
    const auto stamp = [](const DataPackagePtr& p) { return p && p->timestamp ? format_utc(*p->timestamp) : "none"; };
    const auto rows = [](const DayFramePtr& f) { return f ? std::to_string(f->rows()) : "null"; };
    struct Read {
        const char* name;
        std::function<std::string()> read;
    };
    const std::vector<Read> open_file_reads = {
        {"replay frame", [&] { return stamp(hm->get_snapshot_at_index(1)); }},
        {"latest", [&] { return stamp(hm->get_latest_snapshot()); }},
        {"count", [&] { return std::to_string(hm->get_count()); }},
        {"max strike count", [&] { return std::to_string(hm->get_max_strike_count()); }},
        {"Net GEX (Vol)", [&] { return std::to_string(hm->get_net_gamma_vol_series().size()); }},
        {"order-flow bundle", [&] {
             return std::to_string(hm->get_orderflow_series_bundle({{"gamma_flow_series", {{"zero", {"zgr"}}}}}).size());
         }},
        {"heatmap", [&] { return std::to_string(hm->get_heatmap_series_bundle({"gex_oi"})["gex_oi"].size()); }},
        {"expiry samples", [&] { return std::to_string(hm->get_expiry_samples().size()); }},
        {"full-day price path", [&] { return rows(hm->get_full_day_spot_data()); }},
        {"full-day levels", [&] { return rows(hm->get_full_day_level_data()); }},
        {"recent price path", [&] { return rows(hm->get_recent_spot_data(90, "view")); }},
        {"recent price path of a shorter reach", [&] { return rows(hm->get_recent_spot_data(1, "view")); }},
        {"panel", [&] { return std::to_string(hm->get_panel_daily_ohlc().size()); }},
        {"today's open interest", [&] { return std::to_string(hm->get_todays_oi().first.size()); }},
    };
    const std::vector<Read> live_file_reads = {
        {"today's open interest", [&] { return std::to_string(hm->get_todays_oi().first.size()); }},
        {"live price path", [&] { return rows(hm->get_full_day_spot_data("live")); }},
        {"live recent price path", [&] { return rows(hm->get_recent_spot_data(90, "live")); }},
    };
    int held_rows = 0;
    const auto hold = [&](const fs::path& file, const std::vector<Read>& reads) {
        std::vector<std::string> before;
        for (const Read& r : reads) before.push_back(r.read());
        // The other program has the file open beside the store; once every connection of the
        // store has let go, it takes the file for itself.
        auto other = std::make_unique<sql::Database>(file, sql::OpenMode::ReadWrite, 0);
        other->query_value("SELECT COUNT(*) FROM snapshots");
        HistoryProbe::release_all_file_handles(*hm);
        other->exec("PRAGMA locking_mode=EXCLUSIVE");
        other->exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('" + ts_at(++held_rows) + "', 1)");
        test::LogCapture logs;
        for (int call = 0; call < 2; ++call) {
            for (std::size_t i = 0; i < reads.size(); ++i) {
                SCOPED_TRACE(std::string(reads[i].name) + ", call " + std::to_string(call));
                EXPECT_NE(before[i], "0");
                EXPECT_NE(before[i], "none");
                EXPECT_EQ(reads[i].read(), before[i]);
            }
        }
        EXPECT_EQ(logs.count("is busy (another connection holds it): the last answer stands"), 1) << logs.dump();
        EXPECT_FALSE(logs.contains("", "ERROR")) << logs.dump();
        return other;
    };
    {
        SCOPED_TRACE("the open file");
        auto other = hold(live, open_file_reads);
        EXPECT_TRUE(hm->open_file_held());
        other.reset();
        EXPECT_FALSE(hm->open_file_held());
        EXPECT_EQ(hm->get_count(), 4);
    }
    {
        SCOPED_TRACE("the live day file while another day is viewed");
        test::view_file(*hm, past, READERS_YESTERDAY);
        ASSERT_EQ(hm->get_count(), 3);
        auto other = hold(live, live_file_reads);
        EXPECT_FALSE(hm->open_file_held()) << "the day on screen is not the one held";
    }
}


// A past day opened while another program's log lay beside it is read over a read-only
// connection; that program's UPDATE keeps every rowid and the count, and still everything read of
// the file goes: the frames by position, the day frame, the count.
TEST(HistoryReadersOutsideChange, AnotherProgramsCommitDropsWhatWasReadOverAReadOnlyConnection) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path past = hm->file_for_day(READERS_YESTERDAY);
    // Set up as the store writes its family: read at once, no set-up of the writer's beside it.
    test::make_day_file(past, test::DaySpec{}.with_rows(5).with_precomputed(true).with_spot(6000.0, 1.0).with_first_ts(
                                  "2026-01-08T15:20:00+00:00", 3.0));
    test::OtherProgram other(past);
    test::view_file(*hm, past, READERS_YESTERDAY);
    ASSERT_EQ(hm->get_all_timestamps().size(), 5u);
    ASSERT_EQ(spot_of(hm->get_snapshot_at_index(1)), 6001.0);
    ASSERT_EQ(hm->get_count(), 5);
    const DayFramePtr before = hm->get_full_day_spot_data();
    ASSERT_TRUE(before && before->rows() == 5);
    ASSERT_EQ(HistoryProbe::connection(*hm)->mode(), sql::OpenMode::ReadOnly);
    EXPECT_FALSE(hm->take_open_file_changed()) << "nothing changed yet";

    other.run("UPDATE snapshots SET spot_price = spot_price + 100");
    test::LogCapture logs;
    EXPECT_TRUE(hm->take_open_file_changed());
    EXPECT_TRUE(logs.contains("was changed by another program", "INFO")) << logs.dump();
    EXPECT_EQ(spot_of(hm->get_snapshot_at_index(1)), 6101.0);
    EXPECT_EQ(hm->get_all_timestamps().size(), 5u);
    const DayFramePtr after = hm->get_full_day_spot_data();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before) << "the day frame was built again";
    EXPECT_FALSE(hm->take_open_file_changed()) << "told once";

    // This process's own commits to the file are no other program's.
    {
        sql::Database ours(past, sql::OpenMode::ReadWrite);
        ours.exec("UPDATE snapshots SET spot_price = spot_price + 1 WHERE rowid = (SELECT MIN(rowid) FROM snapshots)");
    }
    EXPECT_FALSE(hm->take_open_file_changed());
}

// The change is seen, then the other program holds the file for itself: every read answers what
// it answered before the change until a read of the changed file gets through.
TEST(HistoryReadersOutsideChange, AHeldFileAfterTheChangeStillAnswersWhatItAnswered) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path past = hm->file_for_day(READERS_YESTERDAY);
    // Set up as the store writes its family: read at once, no set-up of the writer's beside it.
    test::make_day_file(past, test::DaySpec{}.with_rows(5).with_precomputed(true).with_feed("gexbot").with_spot(6000.0, 1.0).with_first_ts(
                                  "2026-01-08T15:20:00+00:00", 3.0));
    auto other = std::make_unique<test::OtherProgram>(past);
    test::view_file(*hm, past, READERS_YESTERDAY);
    const auto stamp = [](const DataPackagePtr& p) { return p && p->timestamp ? format_utc(*p->timestamp) : "none"; };
    const std::vector<std::function<std::string()>> reads = {
        [&] { return std::to_string(hm->get_all_timestamps().size()); },
        [&] { return stamp(hm->get_snapshot_at_index(1)); },
        [&] { return std::to_string(hm->get_count()); },
        [&] { return std::to_string(hm->get_latest_snapshot() ? 1 : 0); },
        // The feed it recorded names the panels' family: a held file keeps its panels' names.
        [&] { return hm->get_session_feed().value_or("none"); },
    };
    std::vector<std::string> before;
    for (const auto& r : reads) before.push_back(r());
    ASSERT_EQ(before.back(), "gexbot");
    other->run("DELETE FROM snapshots WHERE rowid = (SELECT rowid FROM snapshots ORDER BY timestamp LIMIT 1)");
    ASSERT_TRUE(hm->take_open_file_changed());
    // Once every connection of the store has let go, the other program takes the file for itself.
    other.reset();
    HistoryProbe::release_all_file_handles(*hm);
    test::OtherProgram holder(past, /*exclusive=*/true);
    holder.run("UPDATE snapshots SET spot_price = spot_price");
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reads[i](), before[i]);
    }
    EXPECT_TRUE(hm->open_file_held());
}

// ---------------------------------------------------------------- a damaged day

// What the view reads of a day on every step of the user's: the timeline, the heatmaps' one scan
// and the frames at `positions`.
void read_as_a_step_does(HistoryManager& hm, const std::vector<std::int64_t>& positions) {
    hm.get_all_timestamps();
    hm.get_heatmap_series_bundle({"gex_oi", "gex_vol"});
    hm.get_max_strike_count();
    for (const std::int64_t p : positions) EXPECT_EQ(hm.get_snapshot_at_index(p), nullptr) << p;
}

// A past day with a few strike pages overwritten reads as damaged wherever a read meets them.
// The file is opened again once, in case it changed unseen under its connection, and never again
// while it looks the same; that reopen tells nobody the file changed (the view would read the
// day again, meet the same pages and open it again without end). Each damaged frame is logged
// once, however often it is read.
TEST(HistoryReadersDamaged, ADamagedDayIsOpenedAgainOnceAndIsNoChangeOfTheFile) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path past = hm->file_for_day(READERS_YESTERDAY);
    const std::vector<std::int64_t> unreadable = test::make_damaged_day(past, "2026-01-08T15:00:00+00:00", true);
    ASSERT_GE(unreadable.size(), 5u);
    const std::vector<std::int64_t> visited(unreadable.begin(), unreadable.begin() + 5);
    HistoryProbe::view(*hm, past, READERS_YESTERDAY);
    test::LogCapture logs;
    ASSERT_EQ(hm->get_all_timestamps().size(), 60u);
    ASSERT_EQ(HistoryProbe::connection(*hm)->mode(), sql::OpenMode::Immutable);
    EXPECT_NE(hm->get_snapshot_at_index(0), nullptr) << "a row off the damaged pages reads";
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        read_as_a_step_does(*hm, visited);
        EXPECT_FALSE(hm->take_open_file_changed()) << logs.dump();
    }
    EXPECT_EQ(logs.count("opened again"), 1) << logs.dump();
    EXPECT_EQ(logs.count("Failed to convert row to snapshot"), 5) << "once per position\n" << logs.dump();
    EXPECT_EQ(HistoryProbe::connection(*hm)->mode(), sql::OpenMode::Immutable);
}

// Another program's change of a damaged day is a change: the file that looks otherwise (its size
// and time, or another file put in its place) is opened again and told as changed once, and a
// damaged read of the new file may open it once more, telling nothing.
TEST(HistoryReadersDamaged, AChangeOfTheDamagedFileIsStillOpenedAgainAndTold) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases = {
        {"rows written by another program",
         [](const fs::path& file) {
             sql::Database other(file, sql::OpenMode::ReadWrite);
             other.exec("BEGIN");
             for (int i = 0; i < 400; ++i) {
                 other.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                               {format_utc(test::at("2026-01-08T20:00:00+00:00") + 1.0 * i), 6100.0});
             }
             other.exec("COMMIT");
         }},
        {"another file of the same size and time put in its place",
         [](const fs::path& file) {
             const fs::path copy = file.string() + ".copy";
             fs::copy_file(file, copy);
             fs::last_write_time(copy, fs::last_write_time(file));
             fs::rename(copy, file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto hm = test::readers_manager(dir.path());
        const fs::path past = hm->file_for_day(READERS_YESTERDAY);
        const std::vector<std::int64_t> unreadable = test::make_damaged_day(past, "2026-01-08T15:00:00+00:00", true);
        ASSERT_FALSE(unreadable.empty());
        HistoryProbe::view(*hm, past, READERS_YESTERDAY);
        const std::size_t rows = hm->get_all_timestamps().size();
        read_as_a_step_does(*hm, {unreadable.front()});
        ASSERT_FALSE(hm->take_open_file_changed());

        c.change(past);
        ASSERT_FALSE(fs::exists(past.string() + "-wal"));
        test::LogCapture logs;
        EXPECT_TRUE(hm->take_open_file_changed()) << logs.dump();
        EXPECT_EQ(logs.count("changed since it was opened: opened again"), 1) << logs.dump();
        EXPECT_GE(hm->get_all_timestamps().size(), rows);
        for (int step = 0; step < 3; ++step) read_as_a_step_does(*hm, {unreadable.front()});
        EXPECT_FALSE(hm->take_open_file_changed()) << "told once\n" << logs.dump();
        EXPECT_EQ(logs.count("reads as damaged"), 1) << "once at the new look\n" << logs.dump();
        EXPECT_EQ(logs.count("opened again"), 2) << logs.dump();
    }
}

// Whether the row of `table` at `rowid` reads in `file`.
bool row_reads(sql::Database& file, const std::string& table, std::int64_t rowid) {
    auto st = file.prepare("SELECT * FROM " + table + " WHERE rowid = ?");
    st.bind(1, rowid);
    try {
        while (st.step()) {
        }
        return true;
    } catch (const sql::SqliteError& e) {
        if (!e.is_corrupt()) throw;
        return false;
    }
}

// Per tick (its epoch) the (strike, value) pairs of `column` in `intact`'s strike rows that still
// read in `damaged` (its copy with pages overwritten), in row order.
std::map<double, StrikeValues> readable_strike_rows(const fs::path& intact, const fs::path& damaged,
                                                    const std::string& column) {
    sql::Database whole(intact, sql::OpenMode::Immutable);
    sql::Database hurt(damaged, sql::OpenMode::Immutable);
    std::map<double, StrikeValues> out;
    auto st = whole.prepare("SELECT g.rowid, s.timestamp, g.strike, g." + column +
                            " FROM strike_greeks g JOIN snapshots s ON s.id = g.snapshot_id"
                            " WHERE s.net_gamma IS NOT NULL ORDER BY s.timestamp, g.rowid");
    while (st.step()) {
        if (!row_reads(hurt, "strike_greeks", st.get_int64(0))) continue;
        out[history_readers::epoch_of(st.get_text(1))].emplace_back(st.get_double(2), st.get_double(3));
    }
    return out;
}

std::map<double, StrikeValues> by_tick(const HeatmapSeries& series) {
    std::map<double, StrikeValues> out;
    for (const HeatmapItem& item : series) {
        EXPECT_FALSE(out.count(item.epoch)) << item.epoch;
        out[item.epoch] = item.strike_values();
    }
    return out;
}

// A day with three damaged strike pages: the heatmaps hold every strike row that reads (the
// intact copy's rows less those on the damaged pages), on one range and on parallel ranges alike,
// and the rows left out are said once however often the day is read.
TEST(HistoryReadersDamaged, TheHeatmapsOfADayWithDamagedStrikePagesHoldEveryRowThatReads) {
    for (const std::int64_t parallel_from : {std::int64_t{0}, std::int64_t{1}}) {
        SCOPED_TRACE(parallel_from == 0 ? "one range" : "parallel ranges");
        test::TempDir dir;
        auto hm = test::readers_manager(dir.path());
        HistoryProbe::set_parallel_scan_min_rows(*hm, parallel_from);
        const fs::path past = hm->file_for_day(READERS_YESTERDAY);
        const fs::path intact = dir / "intact.db";
        test::make_heatmap_day(past, "2026-01-08T15:00:00+00:00", true);
        fs::copy_file(past, intact);
        test::damage_three_pages(past, "strike_greeks");
        HistoryProbe::view(*hm, past, READERS_YESTERDAY);
        test::LogCapture logs;
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            const HeatmapBundle bundle = hm->get_heatmap_series_bundle({"gex_oi", "gex_vol"});
            for (const std::string column : {"gex_oi", "gex_vol"}) {
                SCOPED_TRACE(column);
                const auto expected = readable_strike_rows(intact, past, column);
                ASSERT_GT(expected.size(), 40u) << "most ticks read";
                std::size_t rows = 0;
                for (const auto& [epoch, pairs] : expected) rows += pairs.size();
                ASSERT_LT(rows, 60u * 20u) << "some rows are on the damaged pages";
                ASSERT_TRUE(bundle.count(column));
                EXPECT_EQ(by_tick(bundle.at(column)), expected);
            }
        }
        EXPECT_EQ(logs.count("leaves out the rows of strike_greeks that could not be read"), 1) << logs.dump();
        EXPECT_FALSE(logs.contains("Failed to get GEX heatmap series")) << logs.dump();
        EXPECT_EQ(logs.count("opened again"), 1) << logs.dump();
    }
}

// A whole-day read of a damaged day reads each readable row once: the first heatmap read of a
// past day with three damaged strike pages reads about the pages the intact day's read does (not
// the day twice, a pass that met the damage and one more over a new connection), on one range and
// on parallel ranges alike, and holds every strike row that reads.
TEST(HistoryReadersDamaged, AWholeDayReadOfADamagedDayReadsTheDayOnce) {
    for (const std::int64_t parallel_from : {std::int64_t{0}, std::int64_t{1}}) {
        SCOPED_TRACE(parallel_from == 0 ? "one range" : "parallel ranges");
        test::TempDir dir;
        const fs::path intact = dir / "intact.db";
        const fs::path past = dir / "SPX_Pelko_GEXBOT_08012026.db";
        test::make_heatmap_day(intact, "2026-01-08T15:00:00+00:00", true, 600, 20);
        fs::copy_file(intact, past);
        test::damage_three_pages(past, "strike_greeks");
        const auto expected = readable_strike_rows(intact, past, "gex_oi");
        test::ReadCountingVfs vfs;
        long reads[3] = {};
        HeatmapBundle bundle;
        test::LogCapture logs;
        for (const bool damaged : {false, true}) {
            const fs::path file = damaged ? past : intact;
            auto hm = test::readers_manager(dir.path());
            HistoryProbe::set_parallel_scan_min_rows(*hm, parallel_from);
            HistoryProbe::view(*hm, file, READERS_YESTERDAY);
            ASSERT_EQ(hm->get_all_timestamps().size(), 600u);
            const long before = vfs.reads(file.filename().string());
            bundle = hm->get_heatmap_series_bundle({"gex_oi"});
            reads[damaged] = vfs.reads(file.filename().string()) - before;
            if (damaged) {
                // The same read from a connection of its own, the damage known: one pass, and
                // the loss told from the index.
                HistoryProbe::disconnect(*hm);
                HistoryProbe::clear_cache(*hm);
                const long again = vfs.reads(file.filename().string());
                EXPECT_EQ(by_tick(hm->get_heatmap_series_bundle({"gex_oi"}).at("gex_oi")), expected);
                reads[2] = vfs.reads(file.filename().string()) - again;
            }
            hm->close();
        }
        EXPECT_EQ(by_tick(bundle.at("gex_oi")), expected);
        ASSERT_GT(reads[0], 40);
        EXPECT_LT(reads[1], reads[2] + reads[0] / 4) << "intact " << reads[0] << ", read again " << reads[2];
        EXPECT_EQ(logs.count("opened again"), 1) << logs.dump();
        EXPECT_EQ(logs.count("leaves out the rows of strike_greeks that could not be read"), 1) << logs.dump();
    }
}

// Counts the statements a connection starts while it lives.
class StatementCount {
public:
    explicit StatementCount(sql::Database& db) : _db(db.handle()) {
        ::sqlite3_trace_v2(
            _db, SQLITE_TRACE_STMT,
            [](unsigned, void* self, void*, void*) -> int {
                ++static_cast<StatementCount*>(self)->_count;
                return 0;
            },
            this);
    }
    ~StatementCount() { ::sqlite3_trace_v2(_db, 0, nullptr, nullptr); }
    StatementCount(const StatementCount&) = delete;
    StatementCount& operator=(const StatementCount&) = delete;
    int count() const { return _count; }

private:
    ::sqlite3* _db;
    int _count = 0;
};

// The statements one heatmap read of the open day starts, after a first read (which may open a
// damaged file again).
int statements_of_a_heatmap_read(HistoryManager& hm, HeatmapBundle& bundle) {
    hm.get_heatmap_series_bundle({"gex_oi"});
    StatementCount count(*HistoryProbe::connection(hm));
    bundle = hm.get_heatmap_series_bundle({"gex_oi"});
    return count.count();
}

// A run of strike rows on damaged pages (an interior page over many leaves, or one leaf at either
// end of the table) is read around in a few statements, not one a row, and every row that reads
// is in the heatmap once.
TEST(HistoryReadersDamaged, ARunOfDamagedStrikeRowsCostsAFewStatementsAndEveryOtherRowIsReadOnce) {
    struct Case {
        const char* name;
        std::function<std::uint32_t(const fs::path&)> page;
    };
    const Case cases[] = {
        {"an interior page",
         [](const fs::path& f) {
             const auto pages = test::table_interior_pages(f, "strike_greeks");
             if (pages.size() < 3) throw std::runtime_error(std::to_string(pages.size()) + " interior pages");
             return pages[pages.size() / 2];
         }},
        {"the first leaf", [](const fs::path& f) { return test::table_leaf_pages(f, "strike_greeks").front(); }},
        {"the last leaf", [](const fs::path& f) { return test::table_leaf_pages(f, "strike_greeks").back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path past = dir / "SPX_Pelko_GEXBOT_08012026.db";
        const fs::path intact = dir / "intact.db";
        // Small pages: a day of 2,400 strike rows has a few interior pages below the root.
        constexpr int ticks = 120, strikes = 20;
        test::make_heatmap_day(intact, "2026-01-08T15:00:00+00:00", true, ticks, strikes);
        test::use_page_size(intact, 512);
        fs::copy_file(intact, past);
        test::overwrite_pages(past, {c.page(past)});
        const auto expected = readable_strike_rows(intact, past, "gex_oi");
        std::size_t readable = 0;
        for (const auto& [epoch, pairs] : expected) readable += pairs.size();
        ASSERT_GT(readable, 0u);
        const std::size_t lost = std::size_t{ticks} * strikes - readable;
        ASSERT_GE(lost, std::string_view(c.name) == "an interior page" ? 200u : 4u);

        int statements[2] = {};
        HeatmapBundle bundle;
        test::LogCapture logs;
        for (const bool damaged : {false, true}) {
            auto hm = test::readers_manager(dir.path());
            HistoryProbe::set_parallel_scan_min_rows(*hm, 0);
            HistoryProbe::view(*hm, damaged ? past : intact, READERS_YESTERDAY);
            statements[damaged] = statements_of_a_heatmap_read(*hm, bundle);
            hm->close();
        }
        EXPECT_EQ(by_tick(bundle.at("gex_oi")), expected);
        EXPECT_TRUE(logs.contains("Heatmap series scan: " + std::to_string(readable) + " rows")) << logs.dump();
        EXPECT_LE(statements[1] - statements[0], 40) << lost << " rows left out";
        EXPECT_EQ(logs.count("leaves out the rows of strike_greeks that could not be read"), 1) << logs.dump();
    }
}

// Damaged runs of strike leaves close together (a run of one, two, three, six or ten leaves, then
// a readable leaf, then another such run), placed over the table: every row that is not on a
// damaged page is read, the readable leaf between the runs included, in a few statements a run
// (40 at the most for runs of up to eight leaves, about two and a half a damaged leaf beyond).
TEST(HistoryReadersDamaged, TheReadableLeafBetweenTwoDamagedRunsIsRead) {
    test::TempDir dir;
    const fs::path intact = dir / "intact.db";
    constexpr int ticks = 120, strikes = 20;
    test::make_heatmap_day(intact, "2026-01-08T15:00:00+00:00", true, ticks, strikes);
    test::use_page_size(intact, 512);
    const std::vector<std::uint32_t> leaves = test::table_leaf_pages(intact, "strike_greeks");
    ASSERT_GE(leaves.size(), 60u);
    int intact_statements = 0;
    {
        auto hm = test::readers_manager(dir.path());
        HistoryProbe::set_parallel_scan_min_rows(*hm, 0);
        HistoryProbe::view(*hm, intact, READERS_YESTERDAY);
        HeatmapBundle bundle;
        intact_statements = statements_of_a_heatmap_read(*hm, bundle);
        hm->close();
    }
    for (const std::size_t run : {1u, 2u, 3u, 6u, 10u}) {
        for (std::size_t first = 3; first + 2 * run + 1 < leaves.size() - 3; first += 5) {
            SCOPED_TRACE("runs of " + std::to_string(run) + " from leaf " + std::to_string(first));
            const fs::path past = dir / "SPX_Pelko_GEXBOT_08012026.db";
            fs::remove(past);
            fs::copy_file(intact, past);
            std::vector<std::uint32_t> damaged;
            for (std::size_t i = 0; i < run; ++i) {
                damaged.push_back(leaves[first + i]);
                damaged.push_back(leaves[first + run + 1 + i]);
            }
            test::overwrite_pages(past, damaged);
            const auto expected = readable_strike_rows(intact, past, "gex_oi");
            std::size_t readable = 0;
            for (const auto& [epoch, pairs] : expected) readable += pairs.size();
            ASSERT_LT(readable, std::size_t{ticks} * strikes);

            auto hm = test::readers_manager(dir.path());
            HistoryProbe::set_parallel_scan_min_rows(*hm, 0);
            HistoryProbe::view(*hm, past, READERS_YESTERDAY);
            test::LogCapture logs;
            HeatmapBundle bundle;
            const int statements = statements_of_a_heatmap_read(*hm, bundle);
            hm->close();
            EXPECT_EQ(by_tick(bundle.at("gex_oi")), expected);
            EXPECT_TRUE(logs.contains("Heatmap series scan: " + std::to_string(readable) + " rows")) << logs.dump();
            EXPECT_LE(statements - intact_statements, std::max(40, 5 * static_cast<int>(run)));
        }
    }
}

// A day with three damaged strike pages: each item says whether its tick lost strike rows (its
// values are then only those that read), told by the file's index of rows per tick exactly, on
// one range and on parallel ranges alike, also where a tick's rows lie spread over the table. A
// file without that index brackets each run left out by the rows that read beside it: every
// tick that lost rows is told, and a whole tick only beside one that lost rows.
TEST(HistoryReadersDamaged, EachHeatmapItemSaysWhetherItsTickLostStrikeRows) {
    struct Case {
        const char* name;
        std::int64_t parallel_from;
        bool index;
        bool strike_by_strike;
    };
    for (const Case& c : {Case{"one range", 0, true, false}, Case{"parallel ranges", 1, true, false},
                          Case{"rows written strike by strike", 0, true, true},
                          Case{"no index of rows per tick", 0, false, false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto hm = test::readers_manager(dir.path());
        HistoryProbe::set_parallel_scan_min_rows(*hm, c.parallel_from);
        const fs::path past = hm->file_for_day(READERS_YESTERDAY);
        const fs::path intact = dir / "intact.db";
        test::make_heatmap_day(past, "2026-01-08T15:00:00+00:00", true, 60, 20, c.strike_by_strike);
        if (!c.index) {
            sql::Database db(past, sql::OpenMode::ReadWrite);
            db.exec("DROP INDEX idx_gex_snapshot");
            db.exec("VACUUM");
        }
        fs::copy_file(past, intact);
        test::damage_three_pages(past, "strike_greeks");
        const std::map<double, bool> lost = test::ticks_short_of_rows(intact, past);
        HistoryProbe::view(*hm, past, READERS_YESTERDAY);
        const HeatmapBundle bundle = hm->get_heatmap_series_bundle({"gex_oi", "gex_vol"});
        for (const std::string column : {"gex_oi", "gex_vol"}) {
            SCOPED_TRACE(column);
            const HeatmapSeries& series = bundle.at(column);
            ASSERT_GT(series.size(), 40u);
            std::size_t told = 0, short_read = 0;
            for (std::size_t t = 0; t < series.size(); ++t) {
                const HeatmapItem& item = series[t];
                SCOPED_TRACE(item.epoch);
                ASSERT_TRUE(lost.count(item.epoch));
                const bool lost_rows = lost.at(item.epoch);
                short_read += lost_rows ? 1 : 0;
                told += item.rows_left_out ? 1 : 0;
                if (c.index || lost_rows) {
                    EXPECT_EQ(item.rows_left_out, lost_rows);
                    continue;
                }
                if (!item.rows_left_out) continue;
                // A whole tick told short only beside a tick that lost rows (read in part or not at all).
                auto it = lost.find(item.epoch);
                const bool after_one = it != lost.begin() && std::prev(it)->second;
                const bool before_one = std::next(it) != lost.end() && std::next(it)->second;
                EXPECT_TRUE(after_one || before_one);
            }
            EXPECT_GE(short_read, 2u) << "ticks read in part, not only ticks lost whole";
            EXPECT_GE(told, short_read);
        }
    }
}

// A day with three damaged pages of its snapshots: the day's series, the heatmaps' ticks and the
// day's price path hold every row that reads.
TEST(HistoryReadersDamaged, TheSeriesOfADayWithDamagedSnapshotPagesHoldEveryRowThatReads) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path past = hm->file_for_day(READERS_YESTERDAY);
    const fs::path intact = dir / "intact.db";
    test::make_heatmap_day(past, "2026-01-08T14:30:00+00:00", true, 390, 2);
    fs::copy_file(past, intact);
    test::damage_three_pages(past, "snapshots");
    std::vector<GammaRegimePoint> expected;
    std::vector<double> ticks;
    std::vector<UtcTime> times;
    {
        sql::Database whole(intact, sql::OpenMode::Immutable);
        sql::Database hurt(past, sql::OpenMode::Immutable);
        auto st = whole.prepare("SELECT id, timestamp, net_gamma FROM snapshots ORDER BY timestamp");
        while (st.step()) {
            if (!row_reads(hurt, "snapshots", st.get_int64(0))) continue;
            expected.emplace_back(history_readers::epoch_of(st.get_text(1)), st.get_double(2));
            ticks.push_back(std::get<0>(expected.back()));
            times.push_back(*parse_utc(st.get_text(1)));
        }
    }
    ASSERT_GT(expected.size(), 250u);
    ASSERT_LT(expected.size(), 390u);
    HistoryProbe::view(*hm, past, READERS_YESTERDAY);
    test::LogCapture logs;
    EXPECT_EQ(hm->get_gamma_regime_series(), expected);
    std::vector<double> heat_ticks;
    const HeatmapBundle heat = hm->get_heatmap_series_bundle({"gex_oi"});
    for (const HeatmapItem& item : heat.at("gex_oi")) heat_ticks.push_back(item.epoch);
    EXPECT_EQ(heat_ticks, ticks);
    const DayFramePtr spot = hm->get_full_day_spot_data();
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->index, times);
    EXPECT_EQ(logs.count("leaves out the rows of snapshots that could not be read"), 3) << "one per read\n" << logs.dump();
}

}  // namespace
}  // namespace pelko
