#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <date/date.h>
#include <gtest/gtest.h>

#include "managers/coordinator_probe.h"
#include "managers/chart_assembler.h"
#include "managers/chart_expiry_views.h"
#include "managers/chart_params.h"
#include "managers/live_heatmap.h"
#include "data/strike_axis_pool.h"
#include "managers/series_choice.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "coordinator_fixture.h"

namespace pelko {
namespace {

using test::CoordinatorRig;

TEST(ChartSeriesChoice, SideByModeHistoryPreferenceAndLiveContent) {
    struct Case {
        const char* name;
        bool live_mode, prefer_history, live_empty;
        SeriesSide side;
    };
    const Case cases[] = {
        // Live mode always shows the live accumulation, an empty one included.
        {"live, empty live", true, false, true, SeriesSide::Live},
        {"live, outside file open", true, true, false, SeriesSide::Live},
        // An outside / past-day / other-feed file shows only its own series.
        {"outside file, live has points", false, true, false, SeriesSide::History},
        {"outside file, live empty", false, true, true, SeriesSide::History},
        // Scrubbing the live session's own file (or no store at all).
        {"own file, live has points", false, false, false, SeriesSide::Live},
        {"own file, live empty", false, false, true, SeriesSide::History},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_series_side(c.live_mode, c.prefer_history, c.live_empty), c.side);
    }
}

TEST(ChartSeriesReveal, CutsAtTheCursorWithoutCopying) {
    using P = std::tuple<double, double>;
    const auto shared = share_series(std::vector<P>{{100, 1}, {110, 2}, {110, 3}, {120, 4}});
    const SeriesSlice<P> whole(shared);
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_FALSE(whole.from_live());

    struct Case {
        double cursor;
        std::size_t shown;
    };
    // Before the first point: nothing; at a point: that point (equal epochs together); after the last: all.
    for (const Case c : {Case{99.0, 0}, Case{100.0, 1}, Case{109.9, 1}, Case{110.0, 3}, Case{120.0, 4}, Case{500.0, 4}}) {
        SCOPED_TRACE(c.cursor);
        const SeriesSlice<P> cut = whole.up_to(c.cursor);
        EXPECT_EQ(cut.size(), c.shown);
        EXPECT_EQ(cut.source_size(), 4u);
        if (c.shown) {
            EXPECT_EQ(&cut[0], &(*shared)[0]);  // the day is shared, not copied
        }
    }
    // Scrubbing back and forth works from any cut.
    EXPECT_EQ(whole.up_to(100.0).up_to(120.0).size(), 1u);

    // A live log's view (sealed chunks and tail) gives the same cut and keeps its points after the
    // log moves on.
    SeriesLog<P> log;
    for (int i = 0; i < 600; ++i) log.append({100.0 + i, i});
    SeriesSlice<P> live_cut = SeriesSlice<P>(log.view()).up_to(399.5);
    log.clear();
    ASSERT_EQ(live_cut.size(), 300u);
    EXPECT_TRUE(live_cut.from_live());
    EXPECT_EQ(std::get<0>(live_cut.back()), 399.0);
    EXPECT_EQ(live_cut.to_vector().size(), 300u);
}

void expect_complete_empty_record(const ChartParams& p, bool live) {
    EXPECT_EQ(p.frame.gex_data, nullptr);
    EXPECT_EQ(p.frame.options_data, nullptr);
    EXPECT_FALSE(p.frame.spot_price);
    EXPECT_FALSE(p.frame.snapshot_timestamp);
    EXPECT_FALSE(p.frame.unfit_reason);
    EXPECT_EQ(p.frame.is_live_mode, live);
    EXPECT_FALSE(p.levels.zero_gamma);
    EXPECT_FALSE(p.levels.call_wall);
    EXPECT_FALSE(p.levels.gamma_regime);
    EXPECT_EQ(p.levels.atm_iv, 0.0);  // 0 = unknown
    EXPECT_EQ(p.levels.expected_move, 0.0);
    EXPECT_FALSE(p.levels.vpr);
    EXPECT_TRUE(p.gtbr.forward.empty());
    // The close of the current day's session (Thursday 2026-01-08, 16:00 New York).
    EXPECT_EQ(p.gtbr.session_close_epoch, std::optional<double>(test::utc(2026, 1, 8, 21, 0, 0).seconds()));
    EXPECT_EQ(p.curves.cum_gamma_curve, nullptr);
    EXPECT_EQ(p.curves.vanna_curve, nullptr);
    EXPECT_FALSE(p.curves.net_vanna);
    EXPECT_FALSE(p.feed.gex_has_state);
    EXPECT_TRUE(p.series.straddle_chart_series.empty());
    EXPECT_TRUE(p.series.full_day_spot_path.empty());
    EXPECT_EQ(p.series.orderflow_expiry_series.size(), 5u);  // every "next" pair, empty
    EXPECT_TRUE(p.heatmaps.gex_heatmap_series.empty());
    EXPECT_EQ(p.instrument.strike_step, std::optional<double>(5.0));  // the profile's own
}

TEST(ChartParamsAssembly, AnEmptyFrameGivesACompleteRecord) {
    CoordinatorRig rig;
    {
        SCOPED_TRACE("live");
        const ChartParams p = *rig.coordinator->prepare_chart_data(DataPackage{}, false, true);
        expect_complete_empty_record(p, true);
        EXPECT_EQ(p.feed.precomputed_feed, FeedFamily::Raw);
        EXPECT_FALSE(p.feed.straddle_is_implied());
        EXPECT_TRUE(p.feed.charm_projectable());
        EXPECT_EQ(p.feed.feed_precomputed, FeedFamily::Raw);  // the rig's raw provider
    }
    {
        SCOPED_TRACE("replay");
        const ChartParams p = *rig.coordinator->prepare_chart_data(DataPackage{}, false, false);
        expect_complete_empty_record(p, false);
        EXPECT_EQ(p.feed.exposure_units, RAW_EXPOSURE_UNITS);
    }
}

TEST(ChartParamsAssembly, LevelsEnrichmentRegimeAndStrikeStep) {
    CoordinatorRig rig;
    auto table = std::make_shared<StrikeTable>(StrikeTable::from_strikes({5980, 5985, 5990, 5995, 6000, 6005}));
    table->set_column("net_gex", std::vector<double>{1, 2, -3, 4, 5, -6});
    table->set_column("net_gex_state", 0.0);
    auto metrics = std::make_shared<Metrics>();
    metrics->spot_price = 5000.0;
    metrics->pflip = 5000.0;
    metrics->call_wall = std::nullopt;  // present, null: stays null
    metrics->atm_iv = std::nullopt;     // null: unknown, shown as 0
    metrics->expected_move = 12.5;
    metrics->gtbr_upper = 6010.0;       // without a lower bound: no cone
    DataPackage frame;
    frame.timestamp = test::session_t0();
    frame.gex_data = table;
    frame.metrics = metrics;
    frame.unfit_reason = "stale";

    ChartParams p = *rig.coordinator->prepare_chart_data(frame, false, true);
    EXPECT_EQ(p.frame.options_data, table);  // no chain of its own: its gex_data
    EXPECT_EQ(p.frame.unfit_reason, std::optional<std::string>("stale"));
    EXPECT_EQ(p.levels.zero_gamma, std::optional<double>(5000.0));
    EXPECT_EQ(p.levels.gamma_regime, GammaRegime::Negative);  // spot at the flip
    EXPECT_FALSE(p.levels.call_wall);
    EXPECT_EQ(p.levels.atm_iv, 0.0);
    EXPECT_EQ(p.levels.expected_move, 12.5);
    EXPECT_EQ(p.gtbr.upper, std::optional<double>(6010.0));
    EXPECT_TRUE(p.gtbr.forward.empty());
    EXPECT_EQ(p.instrument.strike_step, std::optional<double>(5.0));
    ASSERT_NE(p.curves.cum_gamma_curve, nullptr);
    EXPECT_EQ(p.curves.cum_gamma_curve->strikes.size(), 6u);
    EXPECT_FALSE(p.feed.gex_has_state);  // all zeros

    metrics->spot_price = 5001.0;
    table->set_column("net_gex_state", std::vector<double>{0, 0, 1, 0, 0, 0});
    p = *rig.coordinator->prepare_chart_data(frame, false, true);
    EXPECT_EQ(p.levels.gamma_regime, GammaRegime::Positive);
    // The frame carries flow-classified exposure: it is a pre-computed feed's frame.
    EXPECT_TRUE(p.feed.gex_has_state);
    EXPECT_EQ(p.feed.precomputed_feed, FeedFamily::Precomputed);
    EXPECT_FALSE(p.feed.charm_projectable());

    // Strikes 1 apart for an instrument whose profile steps at 5: the frame's step wins.
    auto dense = std::make_shared<StrikeTable>(StrikeTable::from_strikes({6000, 6001, 6002, 6003, 6004}));
    frame.gex_data = dense;
    p = *rig.coordinator->prepare_chart_data(frame, false, true);
    EXPECT_EQ(p.instrument.strike_step, std::optional<double>(1.0));
}

TEST(ChartParamsAssembly, AReplayedTickShowsItsRecordedLevels) {
    CoordinatorRig rig;
    test::ReplayTick s(test::session_t0());
    s.m->spot_price = 6000.0;
    s.m->pflip = 5990.0;
    s.m->call_wall = 6050.0;
    s.m->atm_iv = 0.18;
    s.m->gtbr_upper = 6020.0;
    s.m->gtbr_lower = 5980.0;
    s.m->gtbr_anchor = 6000.0;
    s.m->gtbr_sigma = 0.15;
    const ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false);
    EXPECT_EQ(p.levels.zero_gamma, std::optional<double>(5990.0));
    EXPECT_EQ(p.levels.gamma_regime, GammaRegime::Positive);
    EXPECT_EQ(p.levels.call_wall, std::optional<double>(6050.0));
    EXPECT_DOUBLE_EQ(p.levels.atm_iv, 0.18);
    EXPECT_FALSE(p.gtbr.forward.empty());
    EXPECT_EQ(std::get<0>(p.gtbr.forward.front()), test::session_t0().seconds());
}

// An outside day file at 15:00, 15:01, 15:02, 15:03 UTC of 2026-01-07.
std::filesystem::path outside_file(const test::TempDir& dir, std::optional<std::string> feed) {
    const auto file = dir / (feed ? "outside_" + *feed + ".db" : std::string("outside_nomarker.db"));
    test::DaySpec spec = test::DaySpec{}.with_rows(4).with_spot(6000.0, 1.0);
    if (feed) spec.with_feed(*feed);
    test::make_day_file(file, spec);
    return file;
}

TEST(ChartParamsAssembly, ReplayedFileFeedFamilyFollowsItsRecordedFeed) {
    struct Case {
        const char* name;
        bool connected_precomputed;
        std::optional<std::string> file_feed;
        bool precomputed;
    };
    const Case cases[] = {
        {"pre-computed file, raw feed connected", false, "gexbot", true},
        {"raw file, pre-computed feed connected", true, "ibkr", false},
        {"no marker, pre-computed feed connected", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorRig rig(true, c.connected_precomputed);
        test::TempDir elsewhere;
        const auto r = rig.store->load_external_history(outside_file(elsewhere, c.file_feed));
        ASSERT_TRUE(r.success) << r.error;
        rig.coordinator->reload_history_series();  // the window's step at a file open
        test::ReplayTick s(test::utc(2026, 1, 7, 15, 1, 0));
        const ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false);
        EXPECT_EQ(p.feed.frame_precomputed(), c.precomputed);
        EXPECT_EQ(p.feed.straddle_is_implied(), c.precomputed);
        EXPECT_EQ(p.feed.charm_projectable(), !c.precomputed);
        EXPECT_EQ(p.feed.exposure_units, c.precomputed ? PRECOMPUTED_EXPOSURE_UNITS : RAW_EXPOSURE_UNITS);
        EXPECT_EQ(p.feed.provider_precomputed(), c.connected_precomputed);
    }
}

TEST(ChartParamsAssembly, OutsideFileSpotPathIsTheFilesOwnRevealedAtTheCursor) {
    CoordinatorRig rig;
    test::TempDir elsewhere;
    const auto r = rig.store->load_external_history(outside_file(elsewhere, "ibkr"));
    ASSERT_TRUE(r.success) << r.error;
    ASSERT_TRUE(CoordinatorProbe::prefer_history_series(*rig.coordinator));
    rig.coordinator->reload_history_series();

    const UtcTime first = test::utc(2026, 1, 7, 15, 0, 0);
    test::ReplayTick s(test::utc(2026, 1, 7, 15, 1, 0));
    ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false);
    ASSERT_EQ(p.series.full_day_spot_path.size(), 2u);  // the point at the cursor is shown
    EXPECT_FALSE(p.series.full_day_spot_path.from_live());
    EXPECT_EQ(p.series.full_day_spot_path[0].epoch, first.seconds());
    EXPECT_EQ(p.series.full_day_spot_path[1].price, 6001.0);
    EXPECT_EQ(CoordinatorProbe::resolve_projection_start(*rig.coordinator), std::optional<double>(first.seconds()));

    // Scrubbing back before the first price shows nothing; a cursor past the end shows all.
    s.frame.timestamp = test::utc(2026, 1, 7, 14, 59, 59);
    EXPECT_TRUE(rig.coordinator->prepare_chart_data(s, false, false)->series.full_day_spot_path.empty());
    s.frame.timestamp = test::utc(2026, 1, 7, 18, 0, 0);
    EXPECT_EQ(rig.coordinator->prepare_chart_data(s, false, false)->series.full_day_spot_path.size(), 4u);

    // Live mode takes the path of the current view whole, whatever the frame's time, while the
    // series are the live accumulation's.
    DataPackage live_frame;
    live_frame.timestamp = test::utc(2026, 1, 7, 15, 1, 0);
    p = *rig.coordinator->prepare_chart_data(live_frame, false, true);
    EXPECT_EQ(p.series.full_day_spot_path.size(), 4u);
    EXPECT_TRUE(p.series.straddle_chart_series.from_live());
    // Replay of the outside file takes the file's side for every series, empty ones included.
    s.frame.timestamp = test::utc(2026, 1, 7, 15, 1, 0);
    p = *rig.coordinator->prepare_chart_data(s, false, false);
    EXPECT_FALSE(p.series.straddle_chart_series.from_live());
    EXPECT_FALSE(p.heatmaps.gex_heatmap_series.from_live());
}

TEST(ChartParamsAssembly, WithoutAHistoryStoreReplayTakesTheLiveSideAndNoPath) {
    CoordinatorRig rig(false);
    EXPECT_FALSE(CoordinatorProbe::prefer_history_series(*rig.coordinator));
    EXPECT_FALSE(CoordinatorProbe::resolve_projection_start(*rig.coordinator));
    test::ReplayTick s(test::session_t0());
    const ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false);
    EXPECT_TRUE(p.series.full_day_spot_path.empty());
    // Empty live side: the (empty) file side is shown.
    EXPECT_FALSE(p.series.straddle_chart_series.from_live());
    EXPECT_EQ(p.feed.precomputed_feed, FeedFamily::Raw);
}


TEST(ChartParamsFutures, DisplayKeysFollowTheFramesRecordedTransform) {
    struct Case {
        const char* name;
        std::optional<std::string> symbol;
        std::optional<double> price, mult, additive;
        bool enabled;
        bool transform, still_enabled;
        std::optional<std::string> reason;
    };
    const std::optional<double> none;
    const Case cases[] = {
        {"no futures configured", std::nullopt, 6010.0, 1.0, 10.0, true, false, false, "No futures configured"},
        {"valid, display on", "ES", 6010.0, 1.0, 10.0, true, true, true, std::nullopt},
        {"valid, display off", "ES", 6010.0, 1.0, 10.0, false, false, true, std::nullopt},
        {"multiplier 0", "ES", 6010.0, 0.0, 10.0, true, false, true, std::nullopt},
        {"no additive", "ES", 6010.0, 1.0, none, true, true, true, std::nullopt},
        {"price 0", "ES", 0.0, 1.0, 10.0, true, false, false, "No futures data available"},
        {"no price", "ES", none, 1.0, 10.0, true, false, false, "No futures data available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorRig rig;
        CoordinatorProbe::set_active_futures_symbol(*rig.coordinator, c.symbol);
        rig.provider->delayed = true;  // a replayed frame is never tested against the feed
        test::ReplayTick s(test::session_t0());
        s.m->futures_price = Tri<double>::from_optional(c.price);
        s.m->futures_mult = Tri<double>::from_optional(c.mult);
        s.m->futures_additive = Tri<double>::from_optional(c.additive);
        s.m->futures_drift = 2.5;
        const ChartFutures f = rig.coordinator->prepare_chart_data(s, c.enabled, false)->futures;
        EXPECT_EQ(f.futures_transform.has_value(), c.transform);
        if (f.futures_transform) {
            EXPECT_EQ(f.futures_transform->mult, 1.0);
            EXPECT_EQ(f.futures_transform->additive, c.additive.value_or(0.0));
        }
        EXPECT_EQ(f.futures_still_enabled, c.still_enabled);
        EXPECT_EQ(f.conversion_blocked_reason, c.reason);
        EXPECT_EQ(f.futures_symbol, c.symbol);
        EXPECT_EQ(f.futures_drift.has_value(), c.still_enabled);
        EXPECT_EQ(f.futures_price.has_value(), c.price && *c.price > 0.0 && c.symbol);
    }
}

TEST(ChartParamsFutures, ALiveFrameWithoutAPriceOnADelayedFeedSaysDelayed) {
    CoordinatorRig rig;
    CoordinatorProbe::set_active_futures_symbol(*rig.coordinator, "ES");
    rig.provider->delayed = true;
    DataPackage frame;
    frame.metrics = std::make_shared<Metrics>();
    const ChartFutures f = rig.coordinator->prepare_chart_data(frame, true, true)->futures;
    EXPECT_EQ(f.conversion_blocked_reason, std::optional<std::string>("Using delayed data feed (futures conversion disabled)"));
    EXPECT_NE(f.conversion_blocked_reason->find("delayed"), std::string::npos);
}

TEST(ChartParamsVolatility, IndexLevelAsADecimalAndHv20ByMode) {
    CoordinatorRig rig;
    test::ReplayTick s(test::session_t0());
    s.m->vol_index_price = 18.5;
    s.m->hv20 = 0.14;
    ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false);
    EXPECT_DOUBLE_EQ(*p.daily.live_vol_index_decimal, 0.185);
    EXPECT_EQ(p.daily.live_hv20, std::optional<double>(0.14));
    EXPECT_FALSE(p.daily.vol_index_quote);  // replay: none whatever the live quote holds
    s.m->vol_index_price = 0.0;
    s.m->hv20 = 0.0;
    p = *rig.coordinator->prepare_chart_data(s, false, false);
    EXPECT_FALSE(p.daily.live_vol_index_decimal);
    EXPECT_FALSE(p.daily.live_hv20);  // no session value either
    EXPECT_EQ(p.daily.vrp_dist_mean, 0.0);
    EXPECT_TRUE(p.daily.vrp_daily_series->empty());
}

// A replayed tick whose table carries the given dish columns, strikes out of order.
test::ReplayTick dish_tick(bool vanna, bool charm, bool delta) {
    auto t = std::make_shared<StrikeTable>(StrikeTable::from_strikes({6010, 5990, 6000}));
    if (vanna) t->set_column("net_vanna", std::vector<double>{3, 1, 2});
    if (charm) t->set_column("net_charm", std::vector<double>{30, 10, 20});
    if (delta) t->set_column("net_delta", std::vector<double>{0, -1, 0});
    test::ReplayTick s(test::session_t0());
    s.frame.gex_data = t;
    s.frame.options_data = t;
    s.m->spot_price = 6000.0;
    return s;
}

TEST(ChartParamsGreekCurves, ReplayRebuildsStoredDishesSortedByStrike) {
    CoordinatorRig rig;
    ChartParams p = *rig.coordinator->prepare_chart_data(dish_tick(true, true, true), false, false);
    ASSERT_NE(p.curves.vanna_curve, nullptr);
    EXPECT_EQ(p.curves.vanna_curve->strikes, (std::vector<double>{5990, 6000, 6010}));
    EXPECT_EQ(p.curves.vanna_curve->values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(p.curves.vanna_curve->spot_price, 6000.0);
    EXPECT_EQ(p.curves.net_vanna, std::optional<double>(6.0));
    EXPECT_EQ(p.curves.net_charm, std::optional<double>(60.0));
    EXPECT_EQ(p.curves.net_delta, std::optional<double>(-1.0));

    // No charm column: no charm dish, the recorded net charm instead.
    test::ReplayTick s = dish_tick(true, false, true);
    s.m->charm_total = 1.5e6;
    p = *rig.coordinator->prepare_chart_data(s, false, false);
    EXPECT_EQ(p.curves.charm_curve, nullptr);
    EXPECT_EQ(p.curves.net_charm, std::optional<double>(1.5e6));
    EXPECT_NE(p.curves.delta_curve, nullptr);

    // No populated dish column: the chain path, which has no dish to show either.
    p = *rig.coordinator->prepare_chart_data(dish_tick(false, false, false), false, false);
    EXPECT_EQ(p.curves.vanna_curve, nullptr);
    EXPECT_FALSE(p.curves.net_vanna);
    EXPECT_FALSE(p.curves.net_charm);
}

TEST(ChartParamsGreekCurves, ALiveRawFrameShowsItsOwnColumnsAndAShippedFrameItsCurves) {
    CoordinatorRig rig;
    const test::ReplayTick tick = dish_tick(true, true, false);
    DataPackage frame;
    frame.timestamp = tick.frame.timestamp;
    frame.gex_data = tick.frame.gex_data;
    auto m = std::make_shared<Metrics>();
    m->spot_price = 6000.0;
    frame.metrics = m;
    ChartParams p = *rig.coordinator->prepare_chart_data(frame, false, true);
    ASSERT_NE(p.curves.charm_curve, nullptr);
    EXPECT_EQ(p.curves.net_charm, std::optional<double>(60.0));
    EXPECT_EQ(p.curves.delta_curve, nullptr);
    EXPECT_FALSE(p.curves.net_delta);

    auto shipped = std::make_shared<ExposureCurve>();
    shipped->strikes = {6000, 6005};
    shipped->values = {1.5, 2.5};
    frame.provided_curves[CurveKey::Vanna] = shipped;
    p = *rig.coordinator->prepare_chart_data(frame, false, true);
    EXPECT_EQ(p.curves.vanna_curve, shipped);
    EXPECT_EQ(p.curves.net_vanna, std::optional<double>(4.0));
    EXPECT_EQ(p.curves.charm_curve, nullptr);  // the shipped curves stand alone
    EXPECT_EQ(p.feed.precomputed_feed, FeedFamily::Precomputed);
}


TEST(ChartParamsExpiryAxis, RecordedBundlesPassThroughWithTheirOfferedCategories) {
    CoordinatorRig rig;
    auto bundle = std::make_shared<const ExpiryBundle>();
    test::ReplayTick s(test::session_t0());
    s.m->spot_price = 6000.0;
    s.frame.expiry_bundles = ExpiryBundleMap{{{"gex", "next"}, bundle}};
    s.frame.available_expiries = AvailableExpiries{{"gex", {"zero", "next"}}};
    for (const std::optional<std::vector<std::string>>& panels :
         {std::optional<std::vector<std::string>>(), std::optional<std::vector<std::string>>({"heatmap_1"})}) {
        const ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false, panels);
        ASSERT_TRUE(p.expiry.expiry_bundles);
        EXPECT_EQ(p.expiry.expiry_bundles->at({"gex", "next"}), bundle);  // no table: no new flip, same bundle
        EXPECT_EQ(p.expiry.available_expiries.at("gex"), (std::vector<std::string>{"zero", "next"}));
        EXPECT_EQ(p.expiry.expiry_manager, nullptr);
    }
    // A tick without recorded dishes shows no richer expiry.
    const ChartParams p = *rig.coordinator->prepare_chart_data(dish_tick(false, false, false), false, false);
    EXPECT_FALSE(p.expiry.expiry_bundles);
    EXPECT_TRUE(p.expiry.available_expiries.empty());
}


TEST(ChartParamsDailyRefs, FileReferencesLoadAtTheFileOpenIntoTheViewAndNeverIntoTheLiveOnes) {
    CoordinatorRig rig;
    rig.store->save_panel_daily_ohlc({{"2026-01-06", 1, 2, 0.5, 1.5}, {"2026-01-07", 1.5, 2.5, 1, 2}});
    rig.store->save_panel_daily_vrp({{"2026-01-06", 0.01}, {"2026-01-07", 0.03}}, 0.02, 0.01);
    rig.store->wait_for_writes();
    test::ReplayTick s(test::session_t0());
    {
        test::LogCapture logs;
        rig.coordinator->reload_history_series();  // the file is (re)opened
        EXPECT_TRUE(logs.contains("[DATA] Loaded 2 OHLC bars from history DB", "INFO"));
        EXPECT_TRUE(logs.contains("[DATA] Loaded 2 VRP bars from history DB", "INFO"));
    }
    {
        test::LogCapture logs;
        const ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false);
        ASSERT_EQ(p.daily.index_daily_ohlc->size(), 2u);
        EXPECT_EQ(p.daily.index_daily_ohlc->back().close, 2.0);
        ASSERT_EQ(p.daily.vrp_daily_series->size(), 2u);
        EXPECT_EQ(p.daily.vrp_dist_mean, 0.02);
        EXPECT_EQ(p.daily.vrp_dist_std, 0.01);
        EXPECT_TRUE(p.daily.iv_hv_daily_series->empty());  // the file holds none
        EXPECT_FALSE(p.daily.vol_index_30d_mean);
        EXPECT_FALSE(logs.contains("from history DB", "INFO"));  // a display step reads no file
    }
    // The live references, which the live enrichment reads, are untouched by what the view loaded.
    EXPECT_TRUE(rig.coordinator->volatility().index_daily_ohlc().empty());
    EXPECT_TRUE(rig.coordinator->volatility().vrp_daily_series().empty());
    EXPECT_FALSE(rig.coordinator->volatility().vrp_distribution());
    // A panel-cache clear (another file opened) forgets them until the next file's reload.
    rig.coordinator->clear_panel_cache();
    EXPECT_TRUE(rig.coordinator->prepare_chart_data(s, false, false)->daily.index_daily_ohlc->empty());
    rig.coordinator->reload_history_series();
    EXPECT_EQ(rig.coordinator->prepare_chart_data(s, false, false)->daily.index_daily_ohlc->size(), 2u);
}


// The ISO text of the day `back` days before 2026-01-07 (the day before the rig's session).
std::string days_before_session(int back) {
    return date::format("%F", date::sys_days{date::year{2026} / 1 / 7} - date::days{back});
}

// A replay without a connect: the file's volatility-index closes give the level's daily change,
// measured from the close before the file's last, and its daily lists keep their date text.
TEST(ChartParamsDailyRefs, AReplayComparesTheVolIndexWithTheFilesPreviousClose) {
    CoordinatorRig rig;
    std::vector<double> closes;
    std::vector<std::string> dates;
    for (int i = 0; i < 40; ++i) {
        closes.push_back(0.15 + 0.001 * i);
        dates.push_back(days_before_session(39 - i));
    }
    // The sample day's last two closes.
    closes[38] = 0.1148;
    closes[39] = 0.1043;
    rig.store->save_panel_vol_index_daily(closes, dates);
    rig.store->save_panel_daily_ohlc({{"2026-01-06", 1, 2, 0.5, 1.5}, {"2026-01-07", 1.5, 2.5, 1, 2}});
    rig.store->save_panel_daily_vrp({{"2026-01-06", 0.01}, {"2026-01-07", 0.03}}, 0.02, 0.01);
    rig.store->wait_for_writes();
    rig.coordinator->reload_history_series();
    test::ReplayTick s(test::session_t0());
    const ChartParams p = *rig.coordinator->prepare_chart_data(s, false, false);
    ASSERT_TRUE(p.daily.vol_index_prev_close);
    EXPECT_NEAR(*p.daily.vol_index_prev_close, 11.48, 1e-9);
    EXPECT_EQ(p.daily.vrp_dates, DailyDates::Stored);
    EXPECT_EQ(p.daily.ohlc_dates, DailyDates::Stored);
    EXPECT_EQ(p.daily.iv_hv_dates, DailyDates::Stored);

    // Once a connect brings its own references, a live frame shows the live previous close and
    // lists whose dates were built live.
    DailyReferences refs;
    for (int i = 0; i < 60; ++i) {
        refs.index_daily_closes.push_back(5700.0 + 25.0 * std::sin(0.7 * i) + 0.8 * i);
        refs.vol_index_daily_closes.push_back(0.16 + 0.02 * std::cos(0.5 * i));
        refs.index_daily_dates.push_back(days_before_session(59 - i));
    }
    refs.vol_daily_dates = refs.index_daily_dates;
    refs.index_daily_ohlc = {{"2026-01-07", 5795.0, 5810.0, 5790.0, 5800.0}};
    rig.coordinator->initialize_vrp(refs);
    const ChartParams live = *rig.coordinator->prepare_chart_data(DataPackage{}, false, true);
    ASSERT_TRUE(live.daily.vol_index_prev_close);
    // The live list ends the day before the session: its last close is the previous one.
    EXPECT_NEAR(*live.daily.vol_index_prev_close, refs.vol_index_daily_closes[59] * 100.0, 1e-9);
    EXPECT_EQ(live.daily.vrp_dates, DailyDates::Live);
    EXPECT_EQ(live.daily.ohlc_dates, DailyDates::Live);
    EXPECT_EQ(live.daily.iv_hv_dates, DailyDates::Live);
}

TEST(ChartParamsDailyRefs, TheConnectsReferencesAreSharedAndAnOutsideFileShowsOnlyItsOwn) {
    CoordinatorRig rig;
    DailyReferences refs;
    for (int i = 0; i < 60; ++i) {
        refs.index_daily_closes.push_back(5700.0 + 25.0 * std::sin(0.7 * i) + 0.8 * i);
        refs.vol_index_daily_closes.push_back(0.16 + 0.02 * std::cos(0.5 * i));
    }
    refs.index_daily_ohlc = {{"2026-01-07", 5795.0, 5810.0, 5790.0, 5800.0}};
    rig.coordinator->initialize_vrp(refs);

    const ChartParams a = *rig.coordinator->prepare_chart_data(DataPackage{}, false, true);
    const ChartParams b = *rig.coordinator->prepare_chart_data(DataPackage{}, false, true);
    ASSERT_EQ(a.daily.index_daily_ohlc->size(), 1u);
    EXPECT_EQ(a.daily.index_daily_ohlc, b.daily.index_daily_ohlc);  // one shared list, not a copy per frame
    EXPECT_EQ(a.daily.vrp_daily_series, b.daily.vrp_daily_series);
    EXPECT_TRUE(a.daily.vol_index_30d_mean);

    // An outside file without panel tables: its own (empty) references, the live ones untouched.
    test::TempDir elsewhere;
    ASSERT_TRUE(rig.store->load_external_history(outside_file(elsewhere, "ibkr")).success);
    rig.coordinator->clear_panel_cache();
    rig.coordinator->reload_history_series();
    test::ReplayTick s(test::utc(2026, 1, 7, 15, 1, 0));
    const ChartParams viewed = *rig.coordinator->prepare_chart_data(s, false, false);
    EXPECT_TRUE(viewed.daily.index_daily_ohlc->empty());
    EXPECT_TRUE(viewed.daily.vrp_daily_series->empty());
    EXPECT_EQ(rig.coordinator->volatility().index_daily_ohlc().size(), 1u);
    EXPECT_EQ(viewed.daily.vol_index_30d_mean, a.daily.vol_index_30d_mean);  // kept from the connect

    // Back on the live session's own file: the live references again.
    ASSERT_TRUE(rig.store->return_to_live());
    const ChartParams back = *rig.coordinator->prepare_chart_data(DataPackage{}, false, true);
    EXPECT_EQ(back.daily.index_daily_ohlc, a.daily.index_daily_ohlc);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ChartAssembler, AssemblesFromAHandMadeViewAloneAndTheSwitchFrameSaysItIsKeyless) {
    // No coordinator, no store, no pool: the view holds everything the record needs.
    LiveSeries live;
    ViewedFile viewed;
    LiveDailySeries daily;
    const InstrumentFacts facts;
    ViewState view;
    view.is_live_mode = false;
    view.now = test::session_t0();
    view.data_session_token = 7;
    view.instrument = &facts;
    view.frame_feed = std::string(FEED_GEXBOT);
    view.live_series = &live;
    view.viewed = &viewed;
    view.live_daily = &daily;
    view.futures_symbol = "ES";

    test::ReplayTick tick(test::session_t0());
    tick.m->spot_price = 6000.0;
    tick.m->pflip = 5990.0;
    tick.m->futures_price = 6030.0;
    tick.m->futures_mult = 1.0;
    tick.m->futures_additive = 30.0;
    view.frame_family = frame_feed_family(tick, false, view.frame_feed);
    view.curve_route = greek_curve_route(tick, false);
    const ChartParams a = assemble(tick, view);
    const ChartParams b = assemble(tick, view);
    EXPECT_EQ(a.levels.zero_gamma, std::optional<double>(5990.0));
    EXPECT_EQ(a.levels.gamma_regime, GammaRegime::Positive);
    EXPECT_EQ(a.frame.data_session_token, 7u);
    EXPECT_EQ(a.feed.precomputed_feed, FeedFamily::Precomputed);  // the file's recorded feed
    EXPECT_FALSE(a.feed.feed_precomputed);                        // no provider in the view
    EXPECT_EQ(a.futures.futures_price, std::optional<double>(6030.0));
    EXPECT_FALSE(a.futures.futures_transform);  // display of futures is off in this view
    EXPECT_EQ(b.levels.zero_gamma, a.levels.zero_gamma);
    EXPECT_EQ(b.gtbr.session_close_epoch, a.gtbr.session_close_epoch);
    EXPECT_FALSE(a.is_keyless());

    const ChartParamsPtr keyless = ChartParams::keyless();
    ASSERT_NE(keyless, nullptr);
    EXPECT_TRUE(keyless->is_keyless());
    EXPECT_EQ(keyless->frame.gex_data, nullptr);
    EXPECT_FALSE(keyless->levels.zero_gamma);
}

// The far-expiry views come with the record: one per bundle that carries anything and one per
// surface with items, each made once and a finished record of its own that holds no views, the
// frame untouched.
TEST(ChartAssembler, TheRecordCarriesItsFarExpiryViews) {
    LiveSeries live;
    ViewedFile viewed;
    LiveDailySeries daily;
    const InstrumentFacts facts;
    ViewState view;
    view.now = test::session_t0();
    view.instrument = &facts;
    view.live_series = &live;
    view.viewed = &viewed;
    view.live_daily = &daily;
    auto next = std::make_shared<ExpiryBundle>();
    next->call_wall = 6100.0;
    next->max_pain = Tri<double>::null();
    view.expiry_axis.expiry_bundles =
        ExpiryBundleMap{{{"gex", "next"}, next}, {{"gex", "weekly"}, std::make_shared<ExpiryBundle>()}};
    StrikeAxisPool pool;
    LiveHeatmapLog surface;
    const std::vector<double> strikes = {5990.0, 6000.0, 6010.0};
    surface.append(make_heatmap_item(pool, 1.0, 6000.0, strikes, {1.0, 2.0, 3.0}, LiveHeatmapLevels{5995.0, 6050.0, 5950.0}));
    view.expiry_surfaces = {{{"gex_heatmap_series", "next"}, surface.view()},
                            {{"gex_heatmap_series", "weekly"}, LiveHeatmapLog().view()}};

    test::ReplayTick tick(test::session_t0());
    tick.m->spot_price = 6000.0;
    tick.m->call_wall = 6020.0;
    tick.m->max_pain = 6005.0;
    tick.m->expected_move_upper = 6030.0;
    tick.m->gtbr_upper = 6025.0;
    tick.m->gtbr_lower = 5975.0;
    const ChartParamsPtr p = std::make_shared<const ChartParams>(assemble(tick, view));

    // An empty bundle or surface, or none, shows the frame itself.
    for (const ChartParamsPtr& v : {exposure_view(p, {"gex", "weekly"}), exposure_view(p, {"vanna", "next"}),
                                    heatmap_view(p, {"gex_heatmap_series", "weekly"}),
                                    heatmap_view(p, {"gex_heatmap_series_oi", "next"})})
        EXPECT_EQ(v, p);

    const ChartParamsPtr exposure = exposure_view(p, {"gex", "next"});
    ASSERT_NE(exposure, p);
    EXPECT_EQ(exposure_view(p, {"gex", "next"}), exposure) << "made once per record";
    EXPECT_EQ(exposure->levels.call_wall, 6100.0);
    EXPECT_EQ(exposure->levels.max_pain, std::nullopt);
    EXPECT_EQ(exposure->levels.expected_move_upper, std::nullopt);
    EXPECT_EQ(exposure->gtbr.upper, std::nullopt);
    EXPECT_EQ(exposure->frame.spot_price, 6000.0);

    const ChartParamsPtr heatmap = heatmap_view(p, {"gex_heatmap_series", "next"});
    ASSERT_NE(heatmap, p);
    EXPECT_EQ(heatmap_view(p, {"gex_heatmap_series", "next"}), heatmap) << "made once per record";
    EXPECT_EQ(heatmap->levels.zero_gamma, 5995.0);
    EXPECT_EQ(heatmap->levels.call_wall, 6050.0);
    EXPECT_EQ(heatmap->levels.put_wall, 5950.0);
    EXPECT_EQ(heatmap->levels.max_pain, std::nullopt);
    EXPECT_EQ(heatmap->levels.expected_move_upper, std::nullopt);
    EXPECT_EQ(heatmap->gtbr.lower, std::nullopt);

    // A view keeps no store of views of its own.
    EXPECT_EQ(exposure->far_views, nullptr);
    EXPECT_EQ(heatmap->far_views, nullptr);
    // The next record makes its own.
    const ChartParamsPtr again = std::make_shared<const ChartParams>(assemble(tick, view));
    EXPECT_NE(exposure_view(again, {"gex", "next"}), exposure);

    EXPECT_EQ(p->levels.call_wall, 6020.0);
    EXPECT_EQ(p->levels.max_pain, 6005.0);
    EXPECT_EQ(p->gtbr.upper, 6025.0);

    // A record asked for views it lacks and for ones it holds dies with its last holder: its
    // store of views never keeps the record itself.
    ChartParamsPtr lone = std::make_shared<const ChartParams>(assemble(tick, view));
    const std::weak_ptr<const ChartParams> watch = lone;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(exposure_view(lone, {"gex", "weekly"}), lone);
        EXPECT_EQ(heatmap_view(lone, {"gex_heatmap_series_oi", "next"}), lone);
        EXPECT_NE(exposure_view(lone, {"gex", "next"}), lone);
    }
    lone.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(ChartAssembler, TheGreekCurveRouteFollowsTheFramesDishesAndChain) {
    const test::ReplayTick none(test::session_t0());
    EXPECT_EQ(greek_curve_route(none, false), GreekCurveRoute::None);  // no chain, no spot
    test::ReplayTick dishes(test::session_t0());
    auto t = std::make_shared<StrikeTable>(StrikeTable::from_strikes({5990, 6000}));
    t->set_column("net_vanna", std::vector<double>{1, 2});
    dishes.frame.gex_data = t;
    dishes.m->spot_price = 6000.0;
    EXPECT_EQ(greek_curve_route(dishes, false), GreekCurveRoute::Dishes);  // a recorded tick's dishes
    EXPECT_EQ(greek_curve_route(dishes, true), GreekCurveRoute::Chain);    // a live frame computes them
    DataPackage shipped = dishes;
    shipped.provided_curves[CurveKey::Vanna] = std::make_shared<const ExposureCurve>();
    EXPECT_EQ(greek_curve_route(shipped, true), GreekCurveRoute::Dishes);
}

}  // namespace
}  // namespace pelko
