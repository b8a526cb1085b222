// The display side's curve jobs and far-expiry surfaces through the real coordinator: what a
// displayed frame asks the pool for, what the next render shows, what a reset or a closed session
// does to a job in flight, the raw feed's expiry dishes from recording to replay, and replayed
// bundle flips that do not depend on the viewing order.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "managers/coordinator_probe.h"
#include "analytics/option_chain_fixture.h"
#include "analytics/vanna_profile.h"
#include "managers/chart_params.h"
#include "managers/compute_pool.h"
#include "managers/expiry_chain_fixture.h"
#include "coordinator_fixture.h"
#include "support/pump_until.h"

namespace pelko {
namespace {

using test::CoordinatorRig;
using Panels = std::optional<std::vector<std::string>>;

constexpr double SPOT = 6000.0;

using test::pump_until;

// Holds a one-thread pool busy until released, so a curve job waits behind it.
struct PoolGate {
    explicit PoolGate(QThreadPool& pool) {
        // The flag outlives the gate: the runnable may still read it after the gate is gone.
        detail::run_on_pool(pool, [open = open] {
            while (!open->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~PoolGate() { *open = true; }
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
};

struct CurvesRig {
    CurvesRig() {
        pool.setMaxThreadCount(1);
        rig.curve_pool = &pool;
        rig.build();
        rig.coordinator->on_curves_ready = [this] { ++ready; };
    }
    ~CurvesRig() {
        rig.coordinator.reset();
        pool.waitForDone();
    }
    // A live raw frame whose chain has open interest and volatilities but no dish columns.
    DataPackage live_frame(double spot = SPOT) const {
        DataPackage f;
        f.timestamp = rig.clocks.wall.now();
        f.gex_data = std::make_shared<const StrikeTable>(test::option_chain(41, SPOT));
        auto m = std::make_shared<Metrics>();
        m->spot_price = spot;
        f.metrics = m;
        f.oi_expiration = "20260108";
        return f;
    }
    ChartParams show(const DataPackage& f, const Panels& panels = std::nullopt) {
        return *rig.coordinator->prepare_chart_data(f, false, true, panels);
    }
    bool landed(int n) {
        return pump_until([&] { return ready >= n; });
    }

    QThreadPool pool;
    CoordinatorRig rig;
    int ready = 0;
};

TEST(CoordinatorCurves, ALiveRawFrameShowsItsProfilesAndProjectionOneRenderLater) {
    CurvesRig r;
    const DataPackage frame = r.live_frame();
    ChartParams p = r.show(frame);
    EXPECT_EQ(p.curves.vanna_profile, nullptr);  // the job has only been asked for
    EXPECT_TRUE(p.heatmaps.charm_heatmap_series->empty());
    ASSERT_TRUE(r.landed(1));

    p = r.show(frame);
    ASSERT_NE(p.curves.vanna_profile, nullptr);
    ASSERT_NE(p.curves.charm_profile, nullptr);
    // The profile is the calculator's own at the frame's time to its expiry's close.
    const double ttm = time_to_expiry(Expiration("20260108"), Moment(frame.timestamp),
                                      SessionRef(r.rig.provider->instrument().market_session()));
    EXPECT_EQ(*p.curves.vanna_profile,
              VannaProfile(0.05, 0.0, ttm, 100).calculate_curve(*frame.gex_data, SPOT));
    // No dish column: the vanna and delta bars come from the job, without a net of their own.
    ASSERT_NE(p.curves.vanna_curve, nullptr);
    EXPECT_EQ(p.curves.vanna_curve, CoordinatorProbe::curve_cache(*r.rig.coordinator)->vanna);
    EXPECT_FALSE(p.curves.net_vanna);
    // The projection runs in 5-minute columns to the expiry's close (16:00 New York).
    const auto& items = *p.heatmaps.charm_heatmap_series;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().epoch, test::utc(2026, 1, 8, 21, 0, 0).seconds());
    EXPECT_EQ(items.front().spot, SPOT);
    // An unchanged frame asks for nothing more.
    EXPECT_FALSE(CoordinatorProbe::curve_pipeline(*r.rig.coordinator).job_active());
    EXPECT_EQ(r.ready, 1);
}

TEST(CoordinatorCurves, WhatEachFrameAsksTheJobFor) {
    struct Case {
        const char* name;
        Panels panels;
        bool replayed_dishes;  // a replayed tick with stored dish columns
        bool precomputed;
        bool bundle, vanna_bars, projection;
    };
    const Case cases[] = {
        {"live raw, panels unknown", std::nullopt, false, false, true, true, true},
        {"live raw, only a heatmap open: bundle without vanna bars", Panels({"heatmap_1"}), false, false, true, false,
         true},
        {"live raw, only an exposure panel open: no projection", Panels({"exposure_1"}), false, false, true, true,
         false},
        {"replayed dishes: profiles and projection, never vanna bars", std::nullopt, true, false, true, false, true},
        {"replayed dishes, no exposure panel: projection only", Panels({"heatmap_2"}), true, false, false, false, true},
        {"pre-computed frame: its chain has no open interest, nothing", std::nullopt, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurvesRig r;
        if (c.replayed_dishes) {
            test::ReplayTick s(r.rig.clocks.wall.now());
            s.m->spot_price = SPOT;
            s.frame.oi_expiration = "20260108";
            StrikeTable t = test::option_chain(41, SPOT);
            t.set_column("net_vanna", std::vector<double>(41, 2.0));
            s.frame.gex_data = std::make_shared<const StrikeTable>(std::move(t));
            r.rig.coordinator->prepare_chart_data(s, false, false, c.panels);
        } else if (c.precomputed) {
            DataPackage f = test::FrameBuilder().at(r.rig.clocks.wall.now()).precomputed().build();
            r.show(f, c.panels);
        } else {
            r.show(r.live_frame(), c.panels);
        }
        const bool asked = c.bundle || c.projection;
        EXPECT_EQ(CoordinatorProbe::curve_pipeline(*r.rig.coordinator).job_active(), asked);
        if (!asked) continue;
        ASSERT_TRUE(r.landed(1));
        const CurveBundlePtr& bundle = CoordinatorProbe::curve_cache(*r.rig.coordinator);
        ASSERT_EQ(bundle != nullptr, c.bundle);
        if (bundle) {
            EXPECT_EQ(bundle->vanna != nullptr, c.vanna_bars);
        }
        const auto& projection = CoordinatorProbe::charm_heatmap_projection(*r.rig.coordinator);
        EXPECT_EQ(projection && !projection->empty(), c.projection);
    }
}

TEST(CoordinatorCurvesConcurrency, AResetMidJobDropsTheOldResultAndAClosedSessionGetsNoDelivery) {
    {
        CurvesRig r;
        auto gate = std::make_unique<PoolGate>(r.pool);
        const DataPackage frame = r.live_frame();
        r.show(frame);
        const std::uint64_t gen = CoordinatorProbe::curve_pipeline(*r.rig.coordinator).generation();
        r.rig.coordinator->clear_panel_cache();  // another file opened while the job waits
        EXPECT_GT(CoordinatorProbe::curve_pipeline(*r.rig.coordinator).generation(), gen);
        // The next frame launches at once, behind the gate as well.
        r.show(frame);
        EXPECT_TRUE(CoordinatorProbe::curve_pipeline(*r.rig.coordinator).job_active());
        gate.reset();
        ASSERT_TRUE(r.landed(1));
        r.pool.waitForDone();
        QCoreApplication::processEvents();
        // Only the new generation's result was stored and announced.
        EXPECT_EQ(r.ready, 1);
        EXPECT_NE(CoordinatorProbe::curve_cache(*r.rig.coordinator), nullptr);
        EXPECT_FALSE(CoordinatorProbe::curve_pipeline(*r.rig.coordinator).job_active());
    }
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        CoordinatorRig rig(false);
        rig.curve_pool = &pool;
        rig.build();
        bool called = false;
        rig.coordinator->on_curves_ready = [&] { called = true; };
        auto gate = std::make_unique<PoolGate>(pool);
        CurvesRig shape;
        rig.coordinator->prepare_chart_data(shape.live_frame(), false, true);
        rig.coordinator.reset();  // the session closes mid-job
        gate.reset();
        pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(called);
    }
}

// ---- far-expiry surfaces ----------------------------------------------------------------------------

// A raw-feed rig whose connect built a multi-expiry manager, recording from its first frame.
struct ExpiryRig {
    ExpiryRig() {
        rig.provider->set_oi({{5800.0, 500.0, 400.0}, {5805.0, 300.0, 200.0}}, "20260108");
        rig.coordinator->initialize_session();
        build_manager();
    }
    void build_manager() {
        ASSERT_TRUE(rig.coordinator->expiry_axis().build_expiry_manager(
            test::chain_of({"20260108", "20260109", "20260112"}), 5800.0, 100,
            rig.provider->instrument().market_session()));
    }
    std::size_t live_items(const ExpirySurfaceKey& key) {
        const ExpirySurfaceViews v = CoordinatorProbe::expiry_surfaces(*rig.coordinator).surfaces(true, false);
        const auto it = v.find(key);
        return it == v.end() ? 0 : it->second->size();
    }
    CoordinatorRig rig;
};

TEST(CoordinatorExpirySurfaces, RawDishesAreRecordedOnTheirCadenceAndReplayAsTheyWereShown) {
    ExpiryRig e;
    const ExpirySurfaceKey next{"gex_heatmap_series_oi", "next"};
    const ExpirySurfaceKey weekly{"gex_heatmap_series_oi", "weekly"};
    // Rows every 10 s for 60 s: NEXT is due every 30 s, WEEKLY every 60 s.
    for (int i = 0; i <= 6; ++i) {
        if (i > 0) e.rig.clocks.advance(10.0);
        ASSERT_TRUE(e.rig.feed(e.rig.frame())) << i;
    }
    EXPECT_EQ(e.live_items(next), 3u);
    EXPECT_EQ(e.live_items(weekly), 2u);
    // The raw feed's dishes have no volume weighting: that surface stays absent.
    EXPECT_EQ(e.live_items({"gex_heatmap_series", "next"}), 0u);
    const ChartParams shown = *e.rig.coordinator->prepare_chart_data(e.rig.last, false, true);
    ASSERT_TRUE(shown.heatmaps.expiry_heatmap_series.count(next));
    const LiveHeatmapItem live_first = shown.heatmaps.expiry_heatmap_series.at(next)->at(0);

    // The day file holds the same dishes; a new coordinator over it replays them.
    e.rig.store->wait_for_writes();
    const ExpirySampleIndex samples = e.rig.store->get_expiry_samples();
    ASSERT_TRUE(samples.count({"gex", "next"}));
    EXPECT_EQ(samples.at({"gex", "next"}).samples.size(), 3u);
    e.rig.build();
    e.rig.coordinator->reload_history_series();
    test::ReplayTick tick(e.rig.clocks.wall.now());
    tick.m->spot_price = 5800.0;
    const ChartParams replayed = *e.rig.coordinator->prepare_chart_data(tick, false, false);
    ASSERT_TRUE(replayed.heatmaps.expiry_heatmap_series.count(next));
    const auto& items = *replayed.heatmaps.expiry_heatmap_series.at(next);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].epoch, live_first.epoch);
    EXPECT_EQ(*items[0].axis, *live_first.axis);
    EXPECT_EQ(*items[0].values, *live_first.values);
    EXPECT_EQ(items[0].levels, live_first.levels);
}

TEST(CoordinatorExpirySurfaces, ADisconnectStopsTheDishesAndANewDayEmptiesTheLiveSide) {
    ExpiryRig e;
    ASSERT_TRUE(e.rig.feed(e.rig.frame()));
    EXPECT_EQ(e.live_items({"gex_heatmap_series_oi", "next"}), 1u);
    e.rig.coordinator->expiry_axis().reset_expiry_state();  // the feed disconnected
    e.rig.clocks.advance(60.0);
    ASSERT_TRUE(e.rig.feed(e.rig.frame()));
    EXPECT_EQ(e.live_items({"gex_heatmap_series_oi", "next"}), 1u);
    // A reconnect's manager is due on the same clock as before: one more item at once.
    e.build_manager();
    e.rig.clocks.advance(10.0);
    ASSERT_TRUE(e.rig.feed(e.rig.frame()));
    EXPECT_EQ(e.live_items({"gex_heatmap_series_oi", "next"}), 2u);
    CoordinatorProbe::reset_live_series(*e.rig.coordinator);
    EXPECT_EQ(e.live_items({"gex_heatmap_series_oi", "next"}), 0u);
}

// ---- replayed bundle flips ----------------------------------------------------------------------

ExpiryBundlePtr gex_bundle(std::vector<double> net_gex) {
    StrikeTable t = StrikeTable::from_strikes({5990.0, 6000.0, 6010.0, 6020.0});
    t.set_column("net_gex", std::move(net_gex));
    auto b = std::make_shared<ExpiryBundle>();
    b->gex_data = std::make_shared<const StrikeTable>(std::move(t));
    return b;
}

test::ReplayTick bundle_tick(ExpiryBundlePtr bundle) {
    test::ReplayTick s(test::session_t0());
    s.m->spot_price = SPOT;
    s.frame.expiry_bundles = ExpiryBundleMap{{{"gex", "next"}, std::move(bundle)}};
    s.frame.available_expiries = AvailableExpiries{{"gex", {"zero", "next"}}};
    return s;
}

TEST(CoordinatorReplayedFlips, ABundlesFlipDoesNotDependOnTheTicksViewedBefore) {
    // Tick A's running sum bottoms at 6000; tick B's at 6010, a hair below 6000: a flip held
    // from A would stay at 6000 under the live debounce.
    const test::ReplayTick a = bundle_tick(gex_bundle({-10.0, -10.0, 5.0, 5.0}));
    const test::ReplayTick b = bundle_tick(gex_bundle({-10.0, -9.9, -0.1, 15.0}));
    const auto flip_of = [](const ChartParamsPtr& p) { return p->expiry.expiry_bundles->at({"gex", "next"})->pflip.opt(); };

    CoordinatorRig direct;
    const std::optional<double> b_alone = flip_of(direct.coordinator->prepare_chart_data(b, false, false));
    CoordinatorRig scrubbed;
    EXPECT_EQ(flip_of(scrubbed.coordinator->prepare_chart_data(a, false, false)), std::optional<double>(6000.0));
    const std::optional<double> b_after_a = flip_of(scrubbed.coordinator->prepare_chart_data(b, false, false));
    EXPECT_EQ(b_alone, std::optional<double>(6010.0));
    EXPECT_EQ(b_after_a, b_alone);
    // Live frames keep their debounce: the held flip stays.
    DataPackage live_a, live_b;
    live_a.timestamp = live_b.timestamp = test::session_t0();
    live_a.expiry_bundles = {{{"gex", "next"}, a.frame.expiry_bundles.at({"gex", "next"})}};
    live_b.expiry_bundles = {{{"gex", "next"}, b.frame.expiry_bundles.at({"gex", "next"})}};
    CoordinatorRig live;
    live.coordinator->prepare_chart_data(live_a, false, true);
    EXPECT_EQ(flip_of(live.coordinator->prepare_chart_data(live_b, false, true)), std::optional<double>(6000.0));
}

}  // namespace
}  // namespace pelko
