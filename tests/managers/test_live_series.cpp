// The live intraday series: the commit/replace rule on the monotonic clock, the per-series gates,
// the pre-computed feed's PFlip, the heatmaps, the order-flow and sell-pressure series, the
// price path, seeding from the day file, the reset and the recording-interval clamp.

#include "managers/live_series.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/clocks.h"
#include "support/frame_fixtures.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Three strikes out of order, so the PFlip step has to sort them.
StrikeTablePtr gex_table() {
    // The columns follow this row order, so 5810 holds 2.0 and 0.5, 5790 holds 1.0 and 0.5, and
    // 5800 holds -3.0 and -1.0. The expected curves and heatmap values below depend on it.
    StrikeTable t = StrikeTable::from_strikes({5810.0, 5790.0, 5800.0});
    t.set_column("net_gex", std::vector<double>{2.0, 1.0, -3.0});
    t.set_column("net_gex_vol", std::vector<double>{0.5, 0.5, -1.0});
    t.set_column("net_gex_state", std::vector<double>{7.0, 8.0, 9.0});
    t.set_column("net_vanna", std::vector<double>{1.0, 2.0, 3.0});
    // Columns of zeros here and in gamma_state exercise the rule that an all-zero greek gets no
    // heatmap item, while the single -1.0 in net_charm is enough for one.
    t.set_column("net_delta", std::vector<double>{0.0, 0.0, 0.0});
    t.set_column("net_charm", std::vector<double>{0.0, -1.0, 0.0});
    t.set_column("gamma_state", std::vector<double>{0.0, 0.0, 0.0});
    return share(std::move(t));
}

// An option table whose sides both form a sell pressure (put_volume none: the put side cannot).
StrikeTablePtr options_table(bool put_side = true) {
    StrikeTable t = StrikeTable::from_strikes({5790.0, 5800.0});
    t.set_column("call_last", std::vector<double>{2.0, 1.0});
    t.set_column("put_last", std::vector<double>{1.5, 2.5});
    t.set_column("call_volume", std::vector<double>{10.0, 30.0});
    // Without the put side both put volumes are 0 while prices and call volumes stay valid, so
    // just one of the two pressures is lost.
    t.set_column("put_volume", std::vector<double>{put_side ? 20.0 : 0.0, put_side ? 5.0 : 0.0});
    return share(std::move(t));
}

// One number moves spot, straddle and both gammas together, so a point tells which frame wrote it:
// 1.0 gives spot 5801, straddle 31, net gamma 1e9 and 2e9 by volume. The ATM IV and the walls stay
// fixed.
Metrics full_metrics(double value = 1.0) {
    Metrics m = test::metrics_with_spot(5800.0 + value, 1.0e9 * value);
    m.atm_iv = 0.2;
    m.atm_straddle = 30.0 + value;
    m.net_gamma_vol = 2.0e9 * value;
    m.call_wall = 5850.0;
    m.put_wall = 5750.0;
    return m;
}

// The flip of the summed curve: records each curve and answers (or throws) as told.
struct SpyFlip final : CurveFlip {
    // The throw comes before the recording, so a failing call leaves no curve behind. The spans
    // are copied because they only view the caller's memory.
    std::optional<double> flip_of(std::span<const double> strikes, std::span<const double> curve) override {
        if (fail) throw std::runtime_error(*fail);
        curves.emplace_back(std::vector<double>(strikes.begin(), strikes.end()),
                            std::vector<double>(curve.begin(), curve.end()));
        return answer;
    }
    std::vector<std::pair<std::vector<double>, std::vector<double>>> curves;
    std::optional<double> answer = 5800.0;
    std::optional<std::string> fail;
};

// Each test gets a fresh fixture, but cases looped inside one test share `flip`, `cadence`,
// `metrics` and `day_file_path`. Such loops use a LiveSeries of their own and reset the shared
// members they rely on.
class LiveSeriesTest : public ::testing::Test {
protected:
    // One frame at market epoch `epoch` into `s`, processed at monotonic `mono`; its metrics
    // as written stay in `metrics`. As the coordinator does, a fit frame with a spot gives a
    // series without a price path the live day file's path first.
    void feed_into(LiveSeries& s, double epoch, double mono, Metrics m = full_metrics(), bool chain_ok = true,
                   DataPackage frame = {}, long long nz_rows = 3) {
        frame.timestamp = UtcTime::from_seconds(epoch);
        // Tests that bring only options data still get the three-strike table, so the heatmaps
        // have something to take.
        if (!frame.gex_data) frame.gex_data = gex_table();
        // accumulate() writes its keys into this member and not into the caller's object, which
        // lets a test compare what went in with what came out.
        metrics = std::move(m);
        if (chain_ok && metrics.spot_price.value_or(0.0) > 0.0 && s.spot_path_empty()) {
            ++path_loads;
            // This must come before accumulate(): once the frame's own print is in the path it is
            // no longer empty, and the file's part would not be loaded.
            s.seed_spot_path(day_file_path);
        }
        s.accumulate(frame, metrics, inputs(chain_ok, nz_rows, mono));
    }
    void feed(double epoch, double mono, Metrics m = full_metrics(), bool chain_ok = true, DataPackage frame = {}) {
        feed_into(series, epoch, mono, std::move(m), chain_ok, std::move(frame));
    }
    // Without `at` the wall clock reads 1.9e9, so a point placed by it instead of by the frame's
    // timestamp would land far outside the expected slots.
    LiveSeries::FrameInputs inputs(bool chain_ok, long long nz_rows, double mono, std::optional<double> at = {}) {
        LiveSeries::FrameInputs in;
        in.chain_ok = chain_ok;
        in.chain_nz = nz_rows;
        in.cadence = cadence;
        in.mono_now = mono;
        in.wall_epoch = at.value_or(wall);
        in.feed_precomputed = feed_precomputed;
        in.flip = &flip;
        return in;
    }

    std::vector<SpotPrint> day_file_path;
    int path_loads = 0;
    SpyFlip flip;
    bool feed_precomputed = false;
    // Points are committed every 10 s with frames expected 1 s apart. inputs() reads this on each
    // call, so a test may change it before feeding.
    CommitCadence cadence{10.0, 1.0};
    double wall = 1.9e9;  // a wall-clock epoch, far from the frames' market time
    Metrics metrics;
    LiveSeries series;
};

TEST_F(LiveSeriesTest, FirstFitFrameCommitsEverySeriesAndASecondOneRefreshesInPlace) {
    feed(103.0, 1000.0, full_metrics(1.0));
    ASSERT_EQ(series.straddle_series()->size(), 1u);
    // The epoch 103 falls into the 10 s slot that starts at 100, and the point carries the slot's
    // start.
    EXPECT_EQ(series.straddle_series()->back(), (StraddlePoint{100.0, 31.0, 0.2}));
    EXPECT_EQ(series.gamma_regime_series()->back(), (GammaRegimePoint{100.0, 1.0e9}));
    EXPECT_EQ(series.net_gamma_vol_series()->back(), (NetGammaVolPoint{100.0, 2.0e9, 5801.0, 1.0e9}));
    EXPECT_EQ(series.spot_path()->size(), 1u);
    EXPECT_EQ(series.gex_heatmap()->size(), 1u);
    EXPECT_EQ(series.gex_heatmap()->back().epoch, 103.0);  // heatmaps keep the frame's own epoch
    // The one unset clock is that of the order flow: the frame has no options table from which to
    // form a sell pressure.
    const LiveSeriesClocks first{1000.0, 1000.0, 1000.0, std::nullopt, 1000.0, 1000.0};
    EXPECT_EQ(series.clocks(), first);

    feed(105.0, 1002.0, full_metrics(2.0));
    EXPECT_EQ(series.straddle_series()->size(), 1u);
    EXPECT_EQ(series.straddle_series()->back(), (StraddlePoint{100.0, 32.0, 0.2}));
    EXPECT_EQ(series.gamma_regime_series()->back(), (GammaRegimePoint{100.0, 2.0e9}));
    EXPECT_EQ(series.net_gamma_vol_series()->back(), (NetGammaVolPoint{100.0, 4.0e9, 5802.0, 2.0e9}));
    EXPECT_EQ(series.gex_heatmap()->size(), 1u);  // never refreshed between commits
    ASSERT_EQ(series.spot_path()->size(), 1u);
    EXPECT_EQ(series.spot_path()->back().epoch, 105.0);  // the path's live end takes the new epoch
    EXPECT_EQ(series.spot_path()->back().price, 5802.0);
    // A refresh in place must not stamp the clocks. If it did, frames arriving each second would
    // push the next commit away for good.
    EXPECT_EQ(series.clocks(), first);
}

TEST_F(LiveSeriesTest, ADueCommitReplacesItsOwnSlotAndAppendsTheNext) {
    struct Case {
        double epoch;
        std::vector<double> series_slots;
    };
    // Both second frames are due, 10 s after the first. 109.5 still belongs to slot 100 and
    // replaces its point, while 110.2 opens slot 110.
    for (const Case& c : {Case{109.5, {100.0}}, Case{110.2, {100.0, 110.0}}}) {
        SCOPED_TRACE(c.epoch);
        LiveSeries s;
        feed_into(s, 100.0, 1000.0, full_metrics(1.0));
        feed_into(s, c.epoch, 1010.0, full_metrics(2.0));  // due
        std::vector<double> series_slots;
        for (const auto& p : *s.gamma_regime_series()) series_slots.push_back(std::get<0>(p));
        EXPECT_EQ(series_slots, c.series_slots);
        EXPECT_EQ(std::get<1>(s.gamma_regime_series()->back()), 2.0e9);
        // The clock is stamped whether the commit replaced a point or appended one.
        EXPECT_EQ(s.clocks().gamma_regime, 1010.0);
    }
}

TEST_F(LiveSeriesTest, JitteredFramesKeepOnePointPerSlotWithoutGaps) {
    struct Case {
        double frame_period;
        int frames;
    };
    for (const Case& c : {Case{1.0, 120}, Case{10.0, 12}}) {
        SCOPED_TRACE(c.frame_period);
        LiveSeries s;
        // The cadence has to know the real frame period. With 10 s frames the jitter brings some
        // only 9.9 s after the one before, as from 1020.55 to 1030.45, and these must still
        // commit.
        cadence = CommitCadence{10.0, c.frame_period};
        for (int i = 0; i < c.frames; ++i) {
            const double jitter = 0.05 * static_cast<double>((i * 7) % 3 - 1);  // -50, 0 or +50 ms
            // Starting half a second into a slot keeps the 50 ms jitter from carrying a frame over
            // a slot's edge, so the expected slots are certain.
            const double t = 1000.5 + c.frame_period * i + jitter;
            feed_into(s, t, 5000.0 + (t - 1000.5), full_metrics(i));
        }
        const auto points = s.gamma_regime_series();
        // Both runs cover the slots 1000 to 1110. With 10 s frames each slot has a single frame,
        // so the first one, whose net gamma is 0.0, must commit too: zero is a value here, not a
        // gap.
        ASSERT_EQ(points->size(), 12u);
        for (std::size_t i = 1; i < points->size(); ++i) {
            EXPECT_DOUBLE_EQ(std::get<0>((*points)[i]) - std::get<0>((*points)[i - 1]), 10.0) << i;
        }
        // 12 heatmap items too: one per commit, never a skipped or doubled slot.
        EXPECT_EQ(s.gex_heatmap()->size(), 12u);
    }
}

TEST_F(LiveSeriesTest, MissingValuesGateSingleSeries) {
    struct Case {
        const char* name;
        double epoch;
        std::optional<double> straddle;
        std::optional<double> net_gamma;
        bool straddle_moves;
        bool regime_moves;
    };
    // The slot rule differs by series: at 95 the straddle refuses a slot before its last one at
    // 100, while the gamma regime still takes the frame.
    for (const Case& c : {Case{"null straddle", 111.0, std::nullopt, 5.0e9, false, true},
                          Case{"zero straddle", 111.0, 0.0, 5.0e9, false, true},
                          Case{"older than the last slot", 95.0, 40.0, 5.0e9, false, true},
                          Case{"null net gamma", 111.0, 40.0, std::nullopt, true, false}}) {
        SCOPED_TRACE(c.name);
        LiveSeries s;
        feed_into(s, 101.0, 1000.0, full_metrics(1.0));
        // The views themselves are compared later, not their contents: a series left alone hands
        // out an equal view, a changed one a different view.
        const auto straddle_before = s.straddle_series();
        const auto regime_before = s.gamma_regime_series();

        Metrics m = full_metrics(5.0);
        m.atm_straddle = Tri<double>::from_optional(c.straddle);
        m.net_gamma = Tri<double>::from_optional(c.net_gamma);
        // Ten seconds after the first frame a commit is due for each series, so one that does not
        // move was held back by its value or its slot.
        feed_into(s, c.epoch, 1010.0, m);
        EXPECT_EQ(s.straddle_series() != straddle_before, c.straddle_moves);
        EXPECT_EQ(s.gamma_regime_series() != regime_before, c.regime_moves);
        // Net GEX by volume takes the frame whatever the net gamma, with a null last field.
        EXPECT_EQ(std::get<3>(s.net_gamma_vol_series()->back()), c.net_gamma);
    }
}

TEST_F(LiveSeriesTest, UnfitFrameChangesNoSeriesAndWritesNoMetricsKeys) {
    cadence.frame_period_s = 0.0;
    DataPackage raw;
    // The options table gives the order-flow series a point as well, so the comparison below also
    // covers a series that is not empty.
    raw.options_data = options_table();
    feed(101.0, 1000.0, full_metrics(1.0), true, raw);
    const auto before = std::make_tuple(series.straddle_series(), series.gamma_regime_series(),
                                        series.net_gamma_vol_series(), series.order_flow_series(),
                                        series.spot_path(), series.gex_heatmap());
    const LiveSeriesClocks clocks = series.clocks();

    // An empty series in pre-computed mode tests two more temptations: the rule that an empty
    // series commits at once, and the PFlip step. An unfit frame must trigger neither.
    LiveSeries precomputed;
    for (LiveSeries* s : {&series, &precomputed}) {
        feed_precomputed = s == &precomputed;
        // The frame is 20 s on and carries new values, so only its unfit chain can keep it out.
        Metrics m = full_metrics(9.0);
        m.orderflow = NumberFields{{"agg_dex", 1.0}};
        feed_into(*s, 121.0, 1020.0, m, false, raw);
        EXPECT_EQ(metrics, m);  // no pelko_flip, no sell pressure
    }
    EXPECT_EQ(before, std::make_tuple(series.straddle_series(), series.gamma_regime_series(),
                                      series.net_gamma_vol_series(), series.order_flow_series(),
                                      series.spot_path(), series.gex_heatmap()));
    EXPECT_EQ(series.clocks(), clocks);
    EXPECT_TRUE(precomputed.gex_heatmap()->empty());
    // The curve was not even handed over, so the fitness check comes before the PFlip work.
    EXPECT_TRUE(flip.curves.empty());
}

TEST_F(LiveSeriesTest, PrecomputedFrameTakesItsFlipFromTheSummedCurve) {
    struct Case {
        bool precomputed;
        std::optional<double> flip;
        // The count of non-zero rows in the chain; at 0 the flip is not asked for at all.
        long long nz_rows;
        std::optional<double> stored;
    };
    for (const Case& c : {Case{true, 5800.0, 3, 5800.0}, Case{true, std::nullopt, 3, std::nullopt},
                          Case{true, 0.0, 3, std::nullopt}, Case{true, 5800.0, 0, std::nullopt},
                          Case{false, 5800.0, 3, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << c.precomputed << " " << c.flip.value_or(-1) << " " << c.nz_rows);
        // The spy outlives the cases of this loop, so the curves of the case before would spoil
        // the count below.
        flip.curves.clear();
        flip.answer = c.flip;
        feed_precomputed = c.precomputed;
        LiveSeries s;
        Metrics m = full_metrics(1.0);
        m.feed_zero_gamma = 5795.0;  // the feed's spline never stands in
        feed_into(s, 100.0, 1000.0, m, true, {}, c.nz_rows);
        // The computed flip goes into both metrics fields. An answer of 0.0 is stored as no flip,
        // although the curve was asked.
        EXPECT_EQ(metrics.pelko_flip.opt(), c.stored);
        EXPECT_EQ(metrics.pflip.opt(), c.stored);
        ASSERT_EQ(s.gex_heatmap()->size(), 1u);
        EXPECT_EQ(s.gex_heatmap()->back().levels->zero_gamma, c.precomputed ? c.stored : std::nullopt);
        EXPECT_EQ(s.gex_heatmap_oi()->back().levels, s.gex_heatmap()->back().levels);
        if (c.precomputed && c.nz_rows > 0) {
            ASSERT_EQ(flip.curves.size(), 1u);
            // Ascending strikes, running sum of net_gex + net_gex_vol.
            EXPECT_EQ(flip.curves[0].first, (std::vector<double>{5790.0, 5800.0, 5810.0}));
            // Per strike the two columns add up to 1.5 at 5790, -4.0 at 5800 and 2.5 at 5810, so
            // the running sum is 1.5, -2.5 and 0.0. Summing in row order would start with 2.5.
            EXPECT_EQ(flip.curves[0].second, (std::vector<double>{1.5, -2.5, 0.0}));
        } else {
            EXPECT_TRUE(flip.curves.empty());
        }
    }
}

TEST_F(LiveSeriesTest, FailingFlipIsLoggedAndTheFrameGoesOn) {
    feed_precomputed = true;
    flip.fail = "degenerate curve";
    LiveSeries s;
    test::LogCapture logs;
    feed_into(s, 100.0, 1000.0);
    // The key stays absent, not null, because the exception leaves the step before anything is
    // written.
    EXPECT_TRUE(metrics.pelko_flip.absent());
    EXPECT_EQ(s.gex_heatmap()->size(), 1u);  // the later steps still ran
    EXPECT_EQ(s.gamma_regime_series()->size(), 1u);
    EXPECT_TRUE(logs.contains("[DATA] PFlip-from-curve error: degenerate curve", "DEBUG")) << logs.dump();
}

TEST_F(LiveSeriesTest, HeatmapsTakeEveryColumnAndTheirLevels) {
    Metrics m = full_metrics(1.0);
    // The first value, 5805, is not carried into the state heatmap's levels: the check below
    // expects no flip there, only the two walls.
    m.state_levels = StateLevels{5805.0, 5860.0, 5740.0, 1.0};
    m.pelko_flip = 5800.0;  // the computed PFlip, the flip drawn for a live frame
    feed(100.0, 1000.0, m);
    const LiveHeatmapItem& vol = series.gex_heatmap()->back();
    EXPECT_EQ(*vol.axis, (std::vector<double>{5810.0, 5790.0, 5800.0}));  // row order kept
    EXPECT_EQ(*vol.values, (std::vector<double>{0.5, 0.5, -1.0}));
    // The open-interest map takes net_gex and the other one net_gex_vol, both in the table's row
    // order.
    EXPECT_EQ(*series.gex_heatmap_oi()->back().values, (std::vector<double>{2.0, 1.0, -3.0}));
    // Pointers are compared here, so equal strikes are not enough: both maps must hold the same
    // axis object.
    EXPECT_EQ(series.gex_heatmap_oi()->back().axis, vol.axis);  // one interned axis
    EXPECT_EQ(vol.levels, (LiveHeatmapLevels{5800.0, 5850.0, 5750.0}));
    const LiveHeatmapItem& state = series.gex_heatmap_state()->back();
    EXPECT_EQ(*state.values, (std::vector<double>{7.0, 8.0, 9.0}));
    EXPECT_EQ(state.levels, (LiveHeatmapLevels{std::nullopt, 5860.0, 5740.0}));
    // net_delta and gamma_state are all zero: no item for them at this commit.
    EXPECT_EQ(series.greek_heatmap_keys(), (std::vector<std::string_view>{"vanna", "charm_hist"}));
    EXPECT_FALSE(series.greek_heatmap("vanna")->back().levels.has_value());
    // A greek without items and a key that does not exist both answer with an empty series, so a
    // reader can ask without checking first.
    EXPECT_TRUE(series.greek_heatmap("delta")->empty());
    EXPECT_TRUE(series.greek_heatmap("no such key")->empty());

    m.state_levels.reset();  // no state levels: null walls
    // Ten seconds later a commit is due, so the state map gets a second item even though its
    // levels are gone.
    feed(110.0, 1010.0, m);
    EXPECT_EQ(series.gex_heatmap_state()->back().levels, LiveHeatmapLevels{});
    EXPECT_EQ(series.gex_heatmap_state()->size(), 2u);
}

TEST_F(LiveSeriesTest, FeedOrderFlowFollowsItsTableWithAClockPerSeries) {
    Metrics m = full_metrics(1.0);
    // Each name feeds a series and an expiry: agg_dex goes to delta flow "zero", ogr to gamma flow
    // "next" and zvanna to vanna flow "zero". agg_put_dex makes no series of its own but is a part
    // of the agg_dex point.
    m.orderflow = NumberFields{{"agg_dex", 10.0}, {"agg_put_dex", -4.0}, {"ogr", 0.3}, {"zvanna", NaN}};
    feed(101.0, 1000.0, m);
    const auto delta = series.orderflow_series("delta_flow_series", "zero");
    ASSERT_EQ(delta->size(), 1u);
    // The point holds the slot, the value, the spot and then the call and put parts. The call part
    // was not sent and stays empty.
    EXPECT_EQ(delta->back(), (ScalarPoint{100.0, 10.0, 5801.0, {std::nullopt, -4.0}}));
    EXPECT_EQ(series.orderflow_series("gamma_flow_series", "next")->back(), (ScalarPoint{100.0, 0.3, 5801.0, {}}));
    // No zgr, and a NaN counts as missing: those series get nothing.
    EXPECT_TRUE(series.orderflow_series("gamma_flow_series", "zero")->empty());
    EXPECT_TRUE(series.orderflow_series("vanna_flow_series", "zero")->empty());
    using Key = std::pair<std::string_view, std::string_view>;
    EXPECT_EQ(series.orderflow_keys(), (std::vector<Key>{{"delta_flow_series", "zero"}, {"gamma_flow_series", "next"}}));

    // zgr appears 5 s later: its series commits at once on its own clock while the others refresh.
    m.orderflow = NumberFields{{"agg_dex", 11.0}, {"zgr", 0.7}};
    feed(106.0, 1005.0, m);
    // A refresh replaces the whole point except its time. The put part of -4.0 from the first
    // frame is gone because this frame did not send it.
    EXPECT_EQ(series.orderflow_series("delta_flow_series", "zero")->back(),
              (ScalarPoint{100.0, 11.0, 5801.0, {std::nullopt, std::nullopt}}));
    // One shared clock would have read 1000 here, and the new series would have had to wait for
    // the next common commit.
    EXPECT_EQ(series.orderflow_clock("gamma_flow_series", "zero"), 1005.0);
    EXPECT_EQ(series.orderflow_clock("delta_flow_series", "zero"), 1000.0);

    // The reader's form of the table: five series keys, delta flow with its two parts.
    const OrderflowRegistry registry = orderflow_registry();
    ASSERT_EQ(registry.size(), 5u);
    EXPECT_EQ(registry[0].second[1], (std::pair<std::string, std::vector<std::string>>{
                                         "next", {"one_agg_dex", "one_agg_call_dex", "one_agg_put_dex"}}));
}

TEST_F(LiveSeriesTest, SellPressureWithANullSideIsRetriedOnTheNextFrame) {
    DataPackage raw;
    raw.options_data = options_table(false);  // no put volume: the put side cannot be formed
    feed(101.0, 1000.0, full_metrics(1.0), true, raw);
    EXPECT_TRUE(series.order_flow_series()->empty());
    // The clock stays unset when no pair could be formed. Had it been stamped, the next try would
    // have waited a full interval.
    EXPECT_EQ(series.clocks().order_flow, std::nullopt);
    // The call side alone could be formed, yet both keys are written as null: the pressures are
    // published as a pair or not at all.
    EXPECT_TRUE(metrics.call_sell_pct.is_null());
    EXPECT_TRUE(metrics.put_sell_pct.is_null());
    // The tracker has taken in the table even though no point came of it.
    EXPECT_EQ(series.strike_tracker().tracked_strikes(), 2u);

    raw.options_data = options_table(true);
    Metrics m = full_metrics(1.0);
    m.atm_iv = std::nullopt;
    feed(102.0, 1001.0, m, true, raw);  // computed again at once, and committed
    ASSERT_EQ(series.order_flow_series()->size(), 1u);
    const OrderFlowPoint first = series.order_flow_series()->back();
    EXPECT_EQ(std::get<0>(first), 100.0);
    EXPECT_EQ(std::get<4>(first), 0.0);  // a null ATM IV is carried as 0.0
    ASSERT_TRUE(series.cached_sell_pressure());
    EXPECT_EQ(metrics.call_sell_pct.opt(), series.cached_sell_pressure()->first);
    EXPECT_EQ(series.clocks().order_flow, 1001.0);

    // Not due: the last point takes the cached pair with the new spot and IV, keeping its time.
    feed(104.0, 1003.0, full_metrics(4.0), true, raw);
    EXPECT_EQ(series.order_flow_series()->back(),
              (OrderFlowPoint{100.0, std::get<1>(first), std::get<2>(first), 5804.0, 0.2}));
}

TEST_F(LiveSeriesTest, FrameWithProvidedCurvesNeverFeedsTheTracker) {
    DataPackage precomputed;
    precomputed.options_data = options_table();
    // One provided curve, even an empty one, is enough. The fixture's feed_precomputed flag is
    // still false, so it is the frame itself that keeps the tracker out.
    precomputed.provided_curves[CurveKey::CumGamma] = std::make_shared<const ExposureCurve>();
    feed(101.0, 1000.0, full_metrics(1.0), true, precomputed);
    EXPECT_EQ(series.strike_tracker().tracked_strikes(), 0u);
    EXPECT_TRUE(series.order_flow_series()->empty());
    // Absent differs from the null of the test before: here the step did not run at all.
    EXPECT_TRUE(metrics.call_sell_pct.absent());
    EXPECT_TRUE(metrics.put_sell_pct.absent());
}

TEST_F(LiveSeriesTest, SpotPathReloadsFromTheDayFileAfterAReset) {
    struct Case {
        const char* name;
        std::vector<SpotPrint> file;
        double mono;  // of the frame after the reset; the last spot commit was at 1000
        std::vector<double> epochs;
        std::optional<double> clock;
    };
    // Loading the file leaves the spot clock at 1000. At 1010 the print is due and goes after 60;
    // at 1003 it is not due and takes the place of 60. With no file the path is empty, so the
    // print commits at once and stamps 1003.
    for (const Case& c : {Case{"due: appended", {{50.0, 5790.0}, {60.0, 5795.0}}, 1010.0, {50.0, 60.0, 105.0}, 1010.0},
                          Case{"not due: replaces the loaded end", {{50.0, 5790.0}, {60.0, 5795.0}}, 1003.0, {50.0, 105.0}, 1000.0},
                          Case{"file without prices: appended", {}, 1003.0, {105.0}, 1003.0}}) {
        SCOPED_TRACE(c.name);
        LiveSeries s;
        day_file_path = {};
        feed_into(s, 101.0, 1000.0);
        // The reset empties the path, which is what makes the next fit frame in feed_into() load
        // the day file again.
        s.reset();
        EXPECT_TRUE(s.spot_path()->empty());
        EXPECT_EQ(s.clocks().spot_path, 1000.0);  // the scalar clocks keep their values

        day_file_path = c.file;
        feed_into(s, 105.0, c.mono);
        std::vector<double> epochs;
        for (const SpotPrint& p : *s.spot_path()) epochs.push_back(p.epoch);
        EXPECT_EQ(epochs, c.epochs);
        EXPECT_EQ(s.clocks().spot_path, c.clock);
    }
}

TEST_F(LiveSeriesTest, ResetEmptiesTheSeriesButNotTheScalarClocks) {
    DataPackage raw;
    raw.options_data = options_table();
    Metrics m = full_metrics(1.0);
    m.orderflow = NumberFields{{"zgr", 1.0}};
    feed(101.0, 1000.0, m, true, raw);
    // Held across the reset to show that the series is replaced and not emptied under its readers.
    const auto taken = series.gex_heatmap();
    const LiveSeriesClocks clocks = series.clocks();
    ASSERT_TRUE(series.cached_sell_pressure());

    series.reset();
    EXPECT_TRUE(series.straddle_series()->empty());
    EXPECT_TRUE(series.gamma_regime_series()->empty());
    EXPECT_TRUE(series.net_gamma_vol_series()->empty());
    EXPECT_TRUE(series.order_flow_series()->empty());
    EXPECT_TRUE(series.gex_heatmap()->empty());
    EXPECT_TRUE(series.gex_heatmap_state()->empty());
    EXPECT_TRUE(series.greek_heatmap_keys().empty());
    EXPECT_TRUE(series.orderflow_keys().empty());
    // The clocks of the feed's order flow are dropped with their series, unlike the scalar clocks,
    // which are compared below.
    EXPECT_EQ(series.orderflow_clock("gamma_flow_series", "zero"), std::nullopt);
    EXPECT_FALSE(series.cached_sell_pressure());
    EXPECT_EQ(series.strike_tracker().tracked_strikes(), 0u);
    EXPECT_EQ(series.clocks(), clocks);
    EXPECT_EQ(taken->size(), 1u);  // a view handed out before keeps its items

    // Emptied series commit at the next fit frame through the empty-series rule.
    feed(103.0, 1002.0, m, true, raw);
    EXPECT_EQ(series.straddle_series()->size(), 1u);
    EXPECT_EQ(series.gex_heatmap()->size(), 1u);
    EXPECT_EQ(series.order_flow_series()->size(), 1u);
    EXPECT_EQ(series.orderflow_series("gamma_flow_series", "zero")->size(), 1u);
}

// The levels are given as flip, call wall and put wall, the same order in which LiveHeatmapLevels
// is compared later. The spot of 5800 is not part of them.
HeatmapItem recorded_item(double epoch) {
    return HeatmapItem::from_pairs(epoch, 5800.0, {{5790.0, 1.0}, {5800.0, 2.0}}, {5795.0, 5850.0, 5750.0});
}

TEST_F(LiveSeriesTest, SeedingKeepsTodayFromItsFirstSecondAndStampsTheClocks) {
    const double today = 86'400.0;
    // The day starts at `today` inclusive: the point one second before is dropped and the one
    // exactly on it stays, which leaves two.
    const std::vector<StraddlePoint> straddle{{today - 1, 30.0, 0.2}, {today, 31.0, 0.2}, {today + 10, 32.0, std::nullopt}};
    const std::vector<GammaRegimePoint> regime{{today - 10, 1.0}};
    const std::vector<OrderFlowPoint> order_flow{{today + 3, 0.4, 0.6, 5800.0, 0.2}};
    const HeatmapSeries gex{recorded_item(today - 1), recorded_item(today), recorded_item(today + 10)};
    // The key "unknown" has no live heatmap, so its items must vanish without disturbing "vanna".
    const HeatmapBundle greeks{{"vanna", {recorded_item(today + 5)}}, {"unknown", {recorded_item(today + 5)}}};
    const OrderflowBundle flows{{{"gamma_flow_series", "zero"}, {ScalarPoint{today + 10, 0.5, 5800.0, {}}}}};
    LiveSeriesHistory history;
    history.straddle = straddle;
    history.gamma_regime = regime;
    history.order_flow = order_flow;
    history.gex_heatmap = gex;
    history.gex_heatmap_oi = gex;
    // The history only points at this bundle and at the order-flow one, so both locals have to
    // outlive the calls to seed().
    history.greek_heatmaps = &greeks;
    history.orderflow = &flows;
    day_file_path = {{today + 1, 5799.0}, {today + 10, 5800.0}};

    struct Case {
        bool external;
        std::size_t straddle;
        std::size_t heatmap;
        std::optional<double> clock;
    };
    // With the external flag set the recorded series are ignored and their clocks stay unset, so
    // the first fit frame would commit them at once. The price path is loaded in both cases.
    for (const Case& c : {Case{false, 2, 2, 2000.0}, Case{true, 0, 0, std::nullopt}}) {
        SCOPED_TRACE(c.external);
        LiveSeries s;
        s.seed(history, today, c.external, 2000.0, day_file_path);
        EXPECT_EQ(s.straddle_series()->size(), c.straddle);
        EXPECT_EQ(s.gex_heatmap()->size(), c.heatmap);
        EXPECT_EQ(s.gex_heatmap_oi()->size(), c.heatmap);
        EXPECT_TRUE(s.gamma_regime_series()->empty());  // yesterday's points only
        EXPECT_EQ(s.clocks().straddle, c.clock);
        EXPECT_EQ(s.clocks().heatmap, c.clock);
        EXPECT_EQ(s.clocks().order_flow, c.clock);
        // A clock is stamped only where something was seeded: the regime had a point from
        // yesterday alone, and net gamma by volume had none at all.
        EXPECT_EQ(s.clocks().gamma_regime, std::nullopt);
        EXPECT_EQ(s.clocks().net_gamma_vol, std::nullopt);
        EXPECT_EQ(s.orderflow_clock("gamma_flow_series", "zero"), c.clock);
        // The price path always comes from the live day file.
        EXPECT_EQ(s.spot_path()->size(), 2u);
        EXPECT_EQ(s.clocks().spot_path, 2000.0);
        if (!c.external) {
            EXPECT_EQ(std::get<0>(s.straddle_series()->front()), today);
            EXPECT_EQ(s.greek_heatmap_keys(), (std::vector<std::string_view>{"vanna"}));
            // Greek heatmaps carry no levels, so those stored with the recorded item are dropped.
            EXPECT_FALSE(s.greek_heatmap("vanna")->back().levels.has_value());
            const LiveHeatmapItem& item = s.gex_heatmap()->back();
            EXPECT_EQ(*item.axis, (std::vector<double>{5790.0, 5800.0}));
            EXPECT_EQ(item.levels, (LiveHeatmapLevels{5795.0, 5850.0, 5750.0}));
            // The axis is interned across maps when seeding too, just as for live frames.
            EXPECT_EQ(item.axis, s.gex_heatmap_oi()->back().axis);
            EXPECT_EQ(item.values, gex.back().values) << "the recorded values are shared, not copied";
            // Within the first interval after seeding the last seeded point is refreshed in place.
            feed_into(s, today + 12, 2003.0, full_metrics(1.0));
            EXPECT_EQ(s.straddle_series()->size(), 2u);
            // The frame comes 3 s after the seeding stamp of 2000, so it refreshes: the seeded
            // 32.0 and missing IV give way to 31.0 and 0.2 at the seeded time.
            EXPECT_EQ(s.straddle_series()->back(), (StraddlePoint{today + 10, 31.0, 0.2}));
            EXPECT_EQ(s.gex_heatmap()->size(), 2u);
        }
    }
    EXPECT_EQ(straddle.size(), 3u);  // the history is never altered
}

// The day file read again after another program's hold (the series were seeded from nothing):
// the file's part of today comes first, and the live points after its last one stay, whose rows
// the file may not hold yet; the clocks keep the live commits.
TEST_F(LiveSeriesTest, TakingUpTheRecordedDayKeepsTheLivePointsAfterIt) {
    const double today = 86'400.0;
    // Seeding from an empty history leaves the clocks unset, so the first frame below commits at
    // once.
    series.seed(LiveSeriesHistory{}, today, false, 1000.0);
    // Three live frames at 20, 30 and 40 s into the day, each due and each in its own slot, with a
    // straddle of 31.0.
    for (int i = 2; i <= 4; ++i) feed(today + 10.0 * i, 1000.0 + 10.0 * i);
    ASSERT_EQ(series.straddle_series()->size(), 3u);
    const LiveSeriesClocks live_clocks = series.clocks();

    // The file now holds the rows up to the live day's first (one time both have).
    const std::vector<StraddlePoint> straddle{{today - 10, 29.0, 0.2}, {today, 30.0, 0.2}, {today + 10, 31.0, 0.2},
                                              {today + 20, 32.0, 0.2}};
    const HeatmapSeries gex{recorded_item(today), recorded_item(today + 10), recorded_item(today + 20)};
    LiveSeriesHistory history;
    history.straddle = straddle;
    history.gex_heatmap = gex;
    // The monotonic time passed in is 5000, far past the last live commit at 1040, so a clock
    // stamped by mistake would show in the checks at the end.
    series.take_up_recorded(history, today, 5000.0, {{today + 1, 5799.0}, {today + 10, 5800.0}});

    std::vector<double> straddle_times;
    for (const StraddlePoint& p : *series.straddle_series()) straddle_times.push_back(std::get<0>(p));
    EXPECT_EQ(straddle_times, (std::vector<double>{today, today + 10, today + 20, today + 30, today + 40}));
    // Both sides have a point at `today` + 20. The file's 32.0 beats the live 31.0, and the time
    // appears once.
    EXPECT_EQ(std::get<1>(series.straddle_series()->at(2)), 32.0) << "the file's point where both have one";
    std::vector<double> heatmap_times;
    for (const LiveHeatmapItem& item : *series.gex_heatmap()) heatmap_times.push_back(item.epoch);
    EXPECT_EQ(heatmap_times, (std::vector<double>{today, today + 10, today + 20, today + 30, today + 40}));
    ASSERT_FALSE(series.spot_path()->empty());
    EXPECT_EQ(series.spot_path()->at(0).epoch, today + 1) << "the file's price path first";
    EXPECT_EQ(series.spot_path()->back().epoch, today + 40) << "then the live prints after it";
    EXPECT_EQ(series.clocks().straddle, live_clocks.straddle);
    EXPECT_EQ(series.clocks().heatmap, live_clocks.heatmap);
    // The recorded history has no gamma regime, and its absence must not be read as an order to
    // clear the live series or its clock.
    EXPECT_EQ(series.clocks().gamma_regime, live_clocks.gamma_regime) << "a series the file lacks keeps its own";
}

TEST_F(LiveSeriesTest, MonotonicClockKeepsCommittingWhileTheWallClockStepsBack) {
    test::FakeClocks clocks(UtcTime::from_seconds(1.9e9), 5000.0);
    double market = 1000.0;
    for (int i = 0; i < 60; ++i) {
        if (i == 15) clocks.step_wall(-600.0);  // NTP or a resume moves the wall clock back 10 min
        Metrics m = full_metrics(i);
        DataPackage frame;
        frame.timestamp = UtcTime::from_seconds(market);
        frame.gex_data = gex_table();
        // accumulate() is called directly so that the monotonic and the wall time come from the
        // fake clocks, where only the wall time is stepped back.
        series.accumulate(frame, m, inputs(true, 3, clocks.mono.now(), clocks.wall.now().seconds()));
        clocks.advance(1.0);
        market += 1.0;
    }
    // 60 frames a second apart cover market time 1000 to 1059, which is six slots of 10 s. Timing
    // by the wall clock would have stalled the commits after the step at frame 15.
    EXPECT_EQ(series.gamma_regime_series()->size(), 6u);
    EXPECT_EQ(series.gex_heatmap()->size(), 6u);
    EXPECT_EQ(series.spot_path()->size(), 6u);
    EXPECT_EQ(std::get<0>(series.gamma_regime_series()->back()), 1050.0);
}

TEST_F(LiveSeriesTest, FrameWithoutATimestampIsPlacedAtTheWallClock) {
    DataPackage frame;
    frame.gex_data = gex_table();
    Metrics m = full_metrics(1.0);
    series.accumulate(frame, m, inputs(true, 3, 1000.0, 1234.5));
    // The fallback epoch is treated like a frame's own: the series rounds 1234.5 down to its slot
    // at 1230, while the price path keeps it exact.
    EXPECT_EQ(std::get<0>(series.gamma_regime_series()->back()), 1230.0);
    EXPECT_EQ(series.spot_path()->back().epoch, 1234.5);
}

TEST(LiveSeriesInterval, SnapshotIntervalIsClampedToWholeSeconds) {
    struct Case {
        double seconds;
        int interval;
    };
    // Fractions are cut off, not rounded, and the result is held between 1 and 300: 7.9 gives 7,
    // 1000 gives 300 and -3.5 gives 1. NaN cannot be clamped by comparison and falls back to 10.
    for (const Case& c : {Case{0, 1}, Case{1000, 300}, Case{7.9, 7}, Case{-3.5, 1}, Case{300.9, 300}, Case{NaN, 10}}) {
        SCOPED_TRACE(c.seconds);
        // A fresh capture for each case matters because 1 and 300 are each expected twice, and an
        // earlier message would satisfy the later check.
        test::LogCapture logs;
        EXPECT_EQ(LiveSeries::clamp_snapshot_interval(c.seconds), c.interval);
        EXPECT_TRUE(logs.contains("[DATA] Snapshot interval set to " + std::to_string(c.interval) + "s", "INFO"))
            << logs.dump();
    }
}

}  // namespace
}  // namespace pelko
