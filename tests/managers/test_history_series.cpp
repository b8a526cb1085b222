/*
 * Checks how a recorded day file is turned back into chart series. Tests write snapshots and
 * strike rows through DayFile, then read them with the history loaders over a manager opened on
 * the same path. Scalar series are snapped to the recording interval, whereas heatmap items keep
 * their times. Which heatmap columns are read depends on the feed named in the file's meta row, so
 * several tests open the manager for the other feed.
 */
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/utc_time.h"
#include "data/history_manager.h"
#include "managers/history_series.h"
#include "support/history_fixtures.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

using test::DayFile;
// Used to check that a missing value passes through snapping unchanged.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using P2 = std::tuple<double, double>;

// A point's slot is its time rounded down to a multiple of the interval: at 10 s, 1009.9 falls in
// 1000 and 1025.5 in 1020. Output follows the order in which slots first appear, not time order.
// In the recurring case 1021 opens slot 1020 first, and 1025 later overwrites its value with 3.
TEST(HistorySeriesGrid, SnapTable) {
    struct Case {
        const char* name;
        double interval;
        std::vector<P2> in;
        std::vector<P2> out;
    };
    const std::vector<Case> cases = {
        {"last point of a slot wins", 10, {{1000, 1}, {1003.2, 2}, {1009.9, 3}, {1010, 4}, {1025.5, 5}},
         {{1000, 3}, {1010, 4}, {1020, 5}}},
        {"a point on a boundary starts its slot", 10, {{1010, 1}}, {{1010, 1}}},
        {"a recurring slot keeps its first place, takes its last values", 10,
         {{1021, 1}, {1001, 2}, {1025, 3}, {1011, 4}, {1005, 5}}, {{1020, 3}, {1000, 5}, {1010, 4}}},
        {"10-s rows at 30 s", 30, {{900, 1}, {910, 2}, {920, 3}, {930, 4}, {940, 5}, {950, 6}, {960, 7}},
         {{900, 3}, {930, 6}, {960, 7}}},
        {"interval 0 keeps every point", 0, {{1003, 1}, {1003, 2}, {1001, 3}}, {{1003, 1}, {1003, 2}, {1001, 3}}},
        {"a negative interval keeps every point", -10, {{1003, 1}, {1004, 2}}, {{1003, 1}, {1004, 2}}},
        {"empty", 10, {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_series_to_grid(c.in, c.interval), c.out) << c.name;
}

// Only the first field, the time, may change; the test runs a one-field tuple, one with an
// optional and one with a nested list through the same template.
TEST(HistorySeriesGrid, ValuesPassThroughForEveryPointShape) {
    const auto one = snap_series_to_grid(std::vector<std::tuple<double>>{{1009.0}}, 10);
    EXPECT_EQ(one, (std::vector<std::tuple<double>>{{1000.0}}));

    const auto straddle = snap_series_to_grid(std::vector<StraddlePoint>{{1004.0, NaN, std::nullopt}}, 10);
    ASSERT_EQ(straddle.size(), 1u);
    EXPECT_EQ(std::get<0>(straddle[0]), 1000.0);
    // Fields are checked one by one because NaN never equals itself, so comparing whole tuples
    // would fail.
    EXPECT_TRUE(std::isnan(std::get<1>(straddle[0])));
    EXPECT_FALSE(std::get<2>(straddle[0]));

    const auto flow = snap_series_to_grid(std::vector<ScalarPoint>{{1017.0, 2.0, 6000.0, {1.0, std::nullopt}}}, 10);
    EXPECT_EQ(flow, (std::vector<ScalarPoint>{{1010.0, 2.0, 6000.0, {1.0, std::nullopt}}}));
}

// The base time lies on a 10 s boundary, so offsets 3.2 and 7.9 snap to epoch_at(0) and 13.4 to
// epoch_at(10).
std::string ts_at(double seconds) { return format_utc(test::at("2026-01-09T14:30:00+00:00") + seconds); }
double epoch_at(double seconds) { return (test::at("2026-01-09T14:30:00+00:00") + seconds).seconds(); }

// Maps a series name and expiry group to its recorded fields. The "next" group is registered, but
// no test writes its field, which gives a known series without data.
const OrderflowRegistry& registry() {
    static const OrderflowRegistry r = {
        {"gamma_flow_series", {{"zero", {"zgr"}}, {"next", {"ogr"}}}},
        {"delta_flow_series", {{"zero", {"agg_dex", "agg_call_dex", "agg_put_dex"}}}},
    };
    return r;
}

void set_feed(DayFile& f, const char* feed) {
    // Changes the existing row only; if the file had no meta row with id 1, nothing would be
    // written and no error raised.
    f.db.execute("UPDATE meta SET data_provider = ? WHERE id = 1", {std::string(feed)});
}

// Every scalar series, the sell pressure included, comes back on the grid; heatmaps keep their
// recorded times.
TEST(HistorySeriesReload, SnapsEveryScalarSeriesIncludingSellPressure) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path(), "gexbot");
    {
        // The inner scope closes the file before the manager reads it.
        DayFile f(hm->current_file(), true);
        set_feed(f, "gexbot");
        // Three rows in two slots: 3.2 and 7.9 share the first, so its values must be those of
        // 7.9, and 13.4 stands alone in the second.
        for (double s : {3.2, 7.9, 13.4}) {
            const auto id = f.snapshot(ts_at(s), {{"net_gamma", s}, {"net_gamma_vol", 2 * s}, {"atm_straddle", 10 + s},
                                                  {"atm_iv", 0.2}, {"call_sell_pct", s / 100}, {"put_sell_pct", 0.5},
                                                  {"of_zgr", s}, {"pflip", 6001.0}});
            f.strikes(id, {"strike", "gex_vol", "gex_oi"}, {{6000.0, s, s}});
        }
    }
    const HistorySeries h = reload_history_series(*hm, 10.0, registry());

    ASSERT_EQ(h.straddle->size(), 2u);
    EXPECT_EQ(std::get<0>((*h.straddle)[0]), epoch_at(0));
    EXPECT_EQ(std::get<1>((*h.straddle)[0]), 10 + 7.9);
    ASSERT_EQ(h.gamma_regime->size(), 2u);
    EXPECT_EQ(std::get<0>((*h.gamma_regime)[1]), epoch_at(10));
    ASSERT_EQ(h.net_gamma_vol->size(), 2u);
    ASSERT_EQ(h.order_flow->size(), 2u);
    EXPECT_EQ(std::get<0>((*h.order_flow)[0]), epoch_at(0));
    // The sell percentage was stored as s / 100, so the surviving row gives 0.079.
    EXPECT_DOUBLE_EQ(std::get<1>((*h.order_flow)[0]), 0.079);
    // The separate loader has to use the same grid as the full reload.
    EXPECT_EQ(std::get<0>((*load_order_flow_history(*hm, 10.0))[1]), epoch_at(10));

    const auto& zgr = h.orderflow_series("gamma_flow_series", "zero");
    ASSERT_EQ(zgr->size(), 2u);
    EXPECT_EQ((*zgr)[0].epoch, epoch_at(0));
    EXPECT_EQ((*zgr)[0].value, 7.9);
    // A group without data and an unknown name both give a pointer to an empty series, so callers
    // can dereference without a null check.
    EXPECT_TRUE(h.orderflow_series("gamma_flow_series", "next")->empty());
    EXPECT_TRUE(h.orderflow_series("no_such_series", "zero")->empty());

    // All three rows survive, the first still at 3.2 s, since heatmaps are not snapped.
    ASSERT_EQ(h.heatmaps.gex->size(), 3u);
    EXPECT_EQ((*h.heatmaps.gex)[0].epoch, epoch_at(3.2));
}

TEST(HistorySeriesReload, AFileWithoutRowsGivesEmptySeries) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path(), "ibkr");
    { DayFile f(hm->current_file(), false); }
    // A file with its tables but no snapshots must still give non-null, empty series.
    const HistorySeries h = reload_history_series(*hm, 10.0, registry());
    EXPECT_TRUE(h.straddle->empty());
    EXPECT_TRUE(h.order_flow->empty());
    EXPECT_TRUE(h.orderflow->empty());
    EXPECT_TRUE(h.heatmaps.gex->empty());
    EXPECT_TRUE(h.heatmaps.greek->empty());
}

// One file per family, each holding every heatmap column; the file's recorded feed decides what
// is read, whatever feed the store was opened for.
void write_heatmap_day(const std::filesystem::path& path, bool precomputed) {
    DayFile f(path, precomputed);
    set_feed(f, precomputed ? "gexbot" : "ibkr");
    // The raw file gets the two state columns as well, with values in them. If they are then not
    // read, the reason is the recorded feed and not a missing column.
    if (!precomputed) {
        f.db.exec("ALTER TABLE strike_greeks ADD COLUMN gex_state REAL");
        f.db.exec("ALTER TABLE strike_greeks ADD COLUMN gamma_state REAL");
    }
    const std::vector<std::string> cols = {"strike", "gex_vol", "gex_oi", "gex_state", "vex", "dex", "charm", "gamma_state"};
    const auto a = f.snapshot(ts_at(0), {{"net_gamma", 1.0}, {"pflip", 6001.0}});
    const auto b = f.snapshot(ts_at(10), {{"net_gamma", 1.0}, {"pflip", 6002.0}});
    // vex: values early, all zero in the last item; dex: only the last item holds a value.
    f.strikes(a, cols, {{6000.0, 1.0, 2.0, 3.0, 4.0, 0.0, 6.0, 7.0}});
    f.strikes(b, cols, {{6000.0, 1.5, 2.5, 3.5, 0.0, 5.5, 6.5, 7.5}});
}

TEST(HistoryHeatmapSeries, RawFileReadsItsOwnColumnsAndItsCharm) {
    test::TempDir dir;
    // The manager's feed disagrees with the file's on purpose, so the results show which of the
    // two decides.
    auto hm = test::readers_manager(dir.path(), "gexbot");  // the other feed is connected
    write_heatmap_day(hm->current_file(), false);
    const HistoryHeatmaps h = load_history_heatmap_series(*hm);
    EXPECT_EQ(h.gex->size(), 2u);
    EXPECT_EQ(h.gex_oi->size(), 2u);
    EXPECT_EQ((*h.gex_oi)[1].strike_values(), (StrikeValues{{6000.0, 2.5}}));
    // The column holds 3.0 and 3.5, yet the surface stays empty because the file is marked as raw.
    EXPECT_TRUE(h.gex_state->empty());
    EXPECT_FALSE(h.greek->count("gamma_state"));
    // A raw day replays its charm history as it looked live.
    ASSERT_TRUE(h.greek->count("charm_hist"));
    EXPECT_EQ(h.greek_series("charm_hist")->size(), 2u);
    // The first item had 4.0, but the last item alone decides whether a greek is offered.
    EXPECT_FALSE(h.greek->count("vanna")) << "last item all zero";
    ASSERT_TRUE(h.greek->count("delta"));
    // The mirror case: 0 first and 5.5 last gives both items, the zero one included.
    EXPECT_EQ(h.greek_series("delta")->size(), 2u) << "read whole once its last item holds a value";
    EXPECT_EQ(h.greek_series("delta").get(), &h.greek->at("delta")) << "handed out shared, not copied";
    EXPECT_TRUE(h.greek_series("no_such_key")->empty());
    EXPECT_EQ(history_heatmap_columns(false), (std::vector<std::string>{"gex_vol", "gex_oi", "vex", "dex", "charm"}));
}

TEST(HistoryHeatmapSeries, PrecomputedFileReadsEveryColumnWhileTheRawFeedIsConnected) {
    test::TempDir dir;
    // The reverse mismatch: a precomputed file read through a manager opened for the raw feed.
    auto hm = test::readers_manager(dir.path(), "ibkr");
    write_heatmap_day(hm->current_file(), true);
    const HistoryHeatmaps h = load_history_heatmap_series(*hm);
    ASSERT_EQ(h.gex_state->size(), 2u);
    EXPECT_EQ((*h.gex_state)[0].strike_values(), (StrikeValues{{6000.0, 3.0}}));
    EXPECT_EQ(h.greek_series("gamma_state")->size(), 2u);
    EXPECT_EQ(h.greek_series("charm_hist")->size(), 2u);
    // The last-item rule holds for this kind of file too: vex ends at 0, so vanna is left out.
    EXPECT_FALSE(h.greek->count("vanna"));
    EXPECT_EQ(history_heatmap_columns(true),
              (std::vector<std::string>{"gex_vol", "gex_oi", "gex_state", "vex", "dex", "charm", "gamma_state"}));
}

TEST(HistoryHeatmapSeries, AFileWithoutTheVolumeColumnStillGivesTheOpenInterestSurface) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path(), "ibkr");
    {
        DayFile f(hm->current_file(), false);
        set_feed(f, "ibkr");
        // An older file: no volume weighting, and none of the views built on it.
        std::vector<std::string> views;
        // Names are gathered before anything is dropped, because dropping a view changes the
        // schema table this query is stepping through.
        auto st = f.db.prepare("SELECT name FROM sqlite_master WHERE type = 'view'");
        while (st.step()) views.push_back(st.get_text(0));
        for (const auto& v : views) f.db.exec("DROP VIEW " + v);
        // SQLite refuses to drop a column that a view still uses, so the views have to go first.
        f.db.exec("ALTER TABLE strike_greeks DROP COLUMN gex_vol");
        const auto a = f.snapshot(ts_at(0), {{"net_gamma", 1.0}});
        f.strikes(a, {"strike", "gex_oi"}, {{6000.0, 2.0}});
    }
    // Its set-up is the writer's: the first read hands it over, the next one reads the file.
    hm->get_count();
    // The load below must not start until the queued set-up is done, or it could meet the file
    // before it is ready.
    hm->wait_for_writes();
    const HistoryHeatmaps h = load_history_heatmap_series(*hm);
    // The missing column empties only its own surface; the open-interest one keeps its single
    // item.
    EXPECT_TRUE(h.gex->empty());
    EXPECT_EQ(h.gex_oi->size(), 1u);
}

}  // namespace
}  // namespace pelko
