// Which intraday series a displayed frame shows, end to end: real day files read back by the
// history store, replayed ticks from its snapshot getter, live frames through the live road, and
// the chart parameters the display step builds from them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "managers/chart_params.h"
#include "data/history_probe.h"
#include "managers/coordinator_fixture.h"
#include "managers/coordinator_probe.h"
#include "support/history_fixtures.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

using test::CoordinatorRig;
using test::utc;

constexpr int FILE_ROWS = 4;

// A recorded day of FILE_ROWS rows 10 s apart from `first`: straddle base + i, net GEX and the
// per-strike exposure from the same number, so every series tells whose file it came from.
void write_day(const std::filesystem::path& path, UtcTime first, double base) {
    test::DayFile rows(path, false);
    rows.db.execute("UPDATE meta SET data_provider = 'ibkr' WHERE id = 1");
    for (int i = 0; i < FILE_ROWS; ++i) {
        const double v = base + i;
        const auto id = rows.snapshot(format_utc(first + 10.0 * i),
                                      {{"spot_price", 6000.0 + i}, {"atm_straddle", v}, {"atm_iv", 0.2},
                                       {"net_gamma", 1.0e6 * v}, {"pflip", 5990.0}});
        rows.strikes(id, {"strike", "gex_vol", "gex_oi"}, {{6000.0, v, 2.0 * v}});
    }
}

// The rig's own live day file holds a recorded morning; the window started in replay, so the
// file's series are loaded and nothing has accumulated live.
struct DisplaySeriesChoice : ::testing::Test {
    const UtcTime file_start = utc(2026, 1, 8, 14, 30, 0);
    CoordinatorRig rig;

    void SetUp() override {
        write_day(rig.store->current_file(), file_start, 20.0);
        ASSERT_FALSE(rig.store->viewing_external_file());
        ASSERT_TRUE(rig.coordinator->load_initial_history());
        ASSERT_EQ(rig.coordinator->viewed_file().history.series.straddle->size(), std::size_t{FILE_ROWS});
        ASSERT_TRUE(CoordinatorProbe::series(*rig.coordinator).straddle_series()->empty());
    }

    ChartParams replay(std::int64_t index) {
        const DataPackagePtr s = rig.store->get_snapshot_at_index(index);
        if (!s) {
            ADD_FAILURE() << "no snapshot at " << index;
            return {};
        }
        return *rig.coordinator->prepare_chart_data(*s, false, false);
    }
    // Live frames 10 s apart, each a series commit and a row of the live file (the provider holds
    // open interest, so the first row does not wait for it).
    void feed_live(int frames) {
        rig.provider->set_oi({{5800.0, 500.0, 400.0}}, "20260108");
        for (int i = 0; i < frames; ++i) {
            rig.feed(rig.frame());
            rig.clocks.advance(10.0);
        }
        rig.store->wait_for_writes();
        detail::HistoryProbe::clear_cache(*rig.store);
    }
};

TEST_F(DisplaySeriesChoice, OwnFileReplayedWithNothingLiveShowsTheFileCutAtTheTick) {
    const ChartParams p = replay(1);  // the file's second row
    ASSERT_EQ(p.frame.snapshot_timestamp, std::optional<UtcTime>(file_start + 10.0));

    const SeriesSlice<StraddlePoint>& straddle = p.series.straddle_chart_series;
    EXPECT_FALSE(straddle.from_live());
    ASSERT_EQ(straddle.size(), 2u);
    EXPECT_EQ(straddle.source_size(), std::size_t{FILE_ROWS});
    EXPECT_EQ(std::get<0>(straddle.back()), (file_start + 10.0).seconds());
    EXPECT_EQ(std::get<1>(straddle.back()), 21.0);

    const SeriesSlice<GammaRegimePoint>& regime = p.series.gamma_regime_series;
    EXPECT_FALSE(regime.from_live());
    ASSERT_EQ(regime.size(), 2u);
    EXPECT_EQ(std::get<1>(regime.back()), 21.0e6);

    // Heatmaps take the same side, whole (the widget clips at paint time).
    const HeatmapSeriesChoice& gex = p.heatmaps.gex_heatmap_series;
    ASSERT_FALSE(gex.from_live());
    ASSERT_EQ(gex.size(), std::size_t{FILE_ROWS});
    EXPECT_EQ((*gex.history)[1].strike_values(), (StrikeValues{{6000.0, 21.0}}));
    EXPECT_FALSE(p.heatmaps.gex_heatmap_series_oi.from_live());
}

TEST_F(DisplaySeriesChoice, LiveModeWithNothingLiveShowsTheEmptyLiveSeriesNeverTheFiles) {
    // A stale first frame: displayed, but no series point.
    rig.feed(test::FrameBuilder().at(rig.clocks.wall.now() - 130.0));
    ASSERT_TRUE(CoordinatorProbe::series(*rig.coordinator).straddle_series()->empty());
    const ChartParams p = *rig.coordinator->prepare_chart_data(rig.last, false, true);
    EXPECT_TRUE(p.series.straddle_chart_series.from_live());
    EXPECT_TRUE(p.series.straddle_chart_series.empty());
    EXPECT_TRUE(p.series.gamma_regime_series.from_live());
    EXPECT_TRUE(p.series.gamma_regime_series.empty());
    EXPECT_TRUE(p.heatmaps.gex_heatmap_series.from_live());
    EXPECT_TRUE(p.heatmaps.gex_heatmap_series.empty());
}

TEST_F(DisplaySeriesChoice, OwnFileReplayedAfterLiveFramesShowsTheLiveAccumulationCutAtTheTick) {
    const UtcTime live_start = rig.clocks.wall.now();
    feed_live(3);
    ASSERT_EQ(CoordinatorProbe::series(*rig.coordinator).straddle_series()->size(), 3u);
    ASSERT_EQ(rig.store->get_count(), FILE_ROWS + 3);

    // The second live row, as the slider finds it in the same file after the recorded morning.
    const ChartParams p = replay(FILE_ROWS + 1);
    ASSERT_EQ(p.frame.snapshot_timestamp, std::optional<UtcTime>(live_start + 10.0));
    const SeriesSlice<StraddlePoint>& straddle = p.series.straddle_chart_series;
    EXPECT_TRUE(straddle.from_live());
    ASSERT_EQ(straddle.size(), 2u);
    EXPECT_EQ(std::get<0>(straddle.front()), live_start.seconds());
    EXPECT_TRUE(p.series.gamma_regime_series.from_live());
    EXPECT_EQ(p.series.gamma_regime_series.size(), 2u);
    EXPECT_TRUE(p.heatmaps.gex_heatmap_series.from_live());
    EXPECT_EQ(p.heatmaps.gex_heatmap_series.size(), 3u);
}

TEST_F(DisplaySeriesChoice, OutsideFileShowsItsOwnSeriesWhileLiveHoldsPoints) {
    feed_live(3);
    test::TempDir elsewhere;
    const auto outside = elsewhere / "outside.db";
    const UtcTime outside_start = utc(2026, 1, 7, 15, 0, 0);
    write_day(outside, outside_start, 40.0);
    ASSERT_TRUE(rig.store->load_external_history(outside).success);
    ASSERT_TRUE(rig.store->viewing_external_file());
    rig.coordinator->reload_history_series();
    ASSERT_EQ(CoordinatorProbe::series(*rig.coordinator).straddle_series()->size(), 3u);

    const ChartParams p = replay(2);
    const SeriesSlice<StraddlePoint>& straddle = p.series.straddle_chart_series;
    EXPECT_FALSE(straddle.from_live());
    ASSERT_EQ(straddle.size(), 3u);
    EXPECT_EQ(std::get<0>(straddle.front()), outside_start.seconds());
    EXPECT_EQ(std::get<1>(straddle.back()), 42.0);
    EXPECT_FALSE(p.series.gamma_regime_series.from_live());
    EXPECT_EQ(std::get<1>(p.series.gamma_regime_series.back()), 42.0e6);
    const HeatmapSeriesChoice& gex = p.heatmaps.gex_heatmap_series;
    ASSERT_FALSE(gex.from_live());
    ASSERT_EQ(gex.size(), std::size_t{FILE_ROWS});
    EXPECT_EQ((*gex.history)[0].strike_values(), (StrikeValues{{6000.0, 40.0}}));
}

}  // namespace
}  // namespace pelko
