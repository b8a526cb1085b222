// Both feeds from the wire through the data coordinator into a real day file. The pre-computed
// feed: the GexBot connection manager against the fake service on 127.0.0.1, the poll worker's
// frame enriched by the coordinator and read back through the replay reader. The raw feed: a
// connect against FakeTws through the connection manager, the session started on the coordinator
// at connection success, frames computed by the data worker from the provider's chain, spot and
// open interest, and the first rows recorded in the live day file.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "data/history_manager.h"
#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/gexbot/gexbot_fake_service.h"
#include "data/providers/gexbot/gexbot_fixtures.h"
#include "data/providers/gexbot/gexbot_wire.h"
#include "data/providers/gexbot/rest_client.h"
#include "data/providers/ibkr/client.h"
#include "data/providers/ibkr/connect_world.h"
#include "data/providers/ibkr/connection_manager.h"
#include "data/providers/ibkr/manager_world.h"
#include "managers/chart_params.h"
#include "managers/coordinator_probe.h"
#include "managers/data_coordinator.h"
#include "managers/live_volatility.h"
#include "support/clocks.h"
#include "support/fake_http_server.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "workers/data_worker.h"

namespace pelko {
namespace {

using test::GEXBOT_T0;

// What the window does at connection success: a fresh session, then the day's references.
void start_session(DataCoordinator& coordinator, const FeedConnectionManager& manager) {
    coordinator.initialize_session();
    coordinator.initialize_vrp(DailyReferences::of(manager));
}

DataCoordinator::Options coordinator_options(WallClock wall, const test::ManualMonotonic& mono) {
    DataCoordinator::Options o;
    o.wall_clock = std::move(wall);
    o.monotonic_clock = mono.fn();
    o.snapshot_interval_s = 10;
    return o;
}

TEST(LiveRoadEndToEndConcurrency, GexBotFramesPassTheCoordinatorIntoTheDayFileAndReplay) {
    test::LogCapture logs;
    test::GexBotWire wire;
    const std::shared_ptr<GexBotClient>& client = wire.client;
    GexBotConnectionManager& manager = *wire.manager;

    // The session on the GUI thread: the store and the coordinator over the feed's provider, five
    // seconds after the frames' market time.
    test::TempDir dir;
    auto store = test::make_manager(dir.path(), "SPX", "gexbot", {}, "2026-01-09T15:00:05+00:00");
    test::ManualMonotonic mono;
    auto calculator = std::make_shared<GammaCalculatorEnhanced>(100, 5.0, test::fixed_clock("2026-01-09T15:00:05+00:00"));
    DataCoordinator coordinator(client, calculator, store.get(), nullptr,
                                coordinator_options(test::fixed_clock("2026-01-09T15:00:05+00:00"), mono));
    ASSERT_TRUE(CoordinatorProbe::feed_precomputed(coordinator));
    std::vector<UtcTime> recorded;
    coordinator.on_row_recorded = [&](UtcTime t) { recorded.push_back(t); };

    QObject gui_receiver;
    std::vector<DataPackagePtr> shared_frames;
    std::vector<DataPackage> processed;
    QObject::connect(&manager, &FeedConnectionManager::data_ready, &gui_receiver, [&](DataPackagePtr p) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        shared_frames.push_back(p);
        processed.push_back(*coordinator.process_live_frame(p));  // the shared frame stays as the worker built it
        mono.advance(10.0);
    });
    manager.on_connection_success = [&] { start_session(coordinator, manager); };
    manager.connect();
    ASSERT_TRUE(manager.is_connected());
    ASSERT_TRUE(test::pump_until([&] { return !recorded.empty(); })) << logs.dump();
    manager.disconnect();
    test::pump();

    const DataPackage& frame = processed.front();
    const DataPackagePtr& sent = shared_frames.front();
    ASSERT_TRUE(frame.timestamp);
    EXPECT_EQ(*frame.timestamp, UtcTime::from_unix(static_cast<std::int64_t>(GEXBOT_T0)));
    EXPECT_EQ(recorded.front(), *frame.timestamp);
    EXPECT_EQ(frame.chain_ok, std::optional<bool>(true)) << frame.unfit_reason.value_or("");
    // The coordinator wrote into its own copy of the metrics, never into the worker's shared one.
    EXPECT_NE(frame.metrics.get(), sent->metrics.get());
    EXPECT_FALSE(sent->chain_ok.has_value());
    // The PFlip is the coordinator's, from the shipped exposure's minimum (5790..5794 here).
    EXPECT_FALSE(sent->metrics->pelko_flip.has_value());
    ASSERT_TRUE(frame.metrics->pelko_flip.has_value());
    const double pflip = frame.metrics->pelko_flip.value();
    EXPECT_GE(pflip, 5790.0);
    EXPECT_LE(pflip, 5794.0);
    EXPECT_EQ(frame.metrics->pflip.opt(), std::optional<double>(pflip));
    EXPECT_EQ(frame.metrics->data_quality.opt(), std::optional<std::string>("realtime"));

    // The row as the replay reader hands it back.
    store->wait_for_writes();
    EXPECT_TRUE(store->take_write_failures().empty());
    EXPECT_TRUE(std::filesystem::exists(store->file_for_day(test::READERS_TODAY)));
    EXPECT_EQ(store->get_count(), static_cast<std::int64_t>(recorded.size()));
    auto s = store->get_snapshot_at_index(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->timestamp, *frame.timestamp);
    EXPECT_EQ(s->metrics->spot_price.opt(), frame.metrics->spot_price.opt());
    EXPECT_EQ(s->metrics->call_wall.opt(), frame.metrics->call_wall.opt());
    EXPECT_EQ(s->metrics->put_wall.opt(), frame.metrics->put_wall.opt());
    EXPECT_EQ(s->metrics->net_gamma.opt(), frame.metrics->net_gamma.opt());
    // The displayed flip recorded is the coordinator's PFlip, not the feed's own spline.
    EXPECT_EQ(s->metrics->pflip.opt(), std::optional<double>(pflip));
    ASSERT_TRUE(s->metrics->state_levels);
    ASSERT_TRUE(frame.metrics->state_levels);
    EXPECT_EQ(s->metrics->state_levels->call_wall, frame.metrics->state_levels->call_wall);
    EXPECT_EQ(s->metrics->state_levels->put_wall, frame.metrics->state_levels->put_wall);
    EXPECT_EQ(s->metrics->state_levels->net_gamma, frame.metrics->state_levels->net_gamma);
    ASSERT_NE(s->gex_data, nullptr);
    EXPECT_EQ(s->gex_data->column("strike"), frame.gex_data->column("strike"));
    EXPECT_EQ(s->gex_data->column("net_gex"), frame.gex_data->column("net_gex"));
    EXPECT_EQ(s->gex_data->column("net_gex_state"), frame.gex_data->column("net_gex_state"));
    ASSERT_FALSE(s->expiry_bundles.empty()) << "no far-expiry bundle read back";
    ASSERT_EQ(s->expiry_bundles.count({"gex", "next"}), 1u);
    EXPECT_EQ(s->expiry_bundles.at({"gex", "next"})->call_wall.opt(), 5810.0);  // that expiry's own wall
    EXPECT_EQ(s->expiry_bundles.count({"vanna", "next"}), 1u);
    EXPECT_EQ(s->available_expiries.at("gex"), (std::vector<std::string>{"zero", "next", "90d"}));
    store->close();
}

// The raw feed's session as the window holds it: the connection manager over its facade (every
// callback recorded), the store and a coordinator over the facade.
struct BrokerSession {
    BrokerSession()
        : calculator(std::make_shared<GammaCalculatorEnhanced>(100, 5.0, wall)),
          coordinator(std::make_unique<DataCoordinator>(w.facade, calculator, w.history.get(), nullptr,
                                                        coordinator_options(wall, mono))) {}

    std::vector<std::string> progress_texts() const {
        std::vector<std::string> out;
        for (const auto& e : w.events)
            if (e.rfind("progress ", 0) == 0) out.push_back(e.substr(9));
        return out;
    }

    test::ManagerWorld w;  // on the connect day's fixed wall clock
    WallClock wall = test::fixed_clock(test::connect_day_now());
    test::ManualMonotonic mono;
    std::shared_ptr<GammaCalculatorEnhanced> calculator;
    std::unique_ptr<DataCoordinator> coordinator;
};

TEST(LiveRoadEndToEndConcurrency, BrokerConnectStartsTheSessionAndTheFirstFramesLandInTheDayFile) {
    BrokerSession b;
    test::LogCapture logs;
    const auto live_file = b.w.history->file_for_day(b.w.history->get_current_trading_day());
    b.w.manager->on_connection_success = [&] {
        b.w.events.push_back("success");
        start_session(*b.coordinator, *b.w.manager);
    };
    b.w.manager->connect();
    ASSERT_TRUE(test::wait_until([&] { return b.w.manager->is_connected(); }, 15000)) << ::testing::PrintToString(b.w.events);

    EXPECT_TRUE(test::in_order(b.progress_texts(),
                               {"5 Initializing...", "10 Connecting to API...", "15 Fetching volatility data...",
                                "30 Subscribing to spot price...", "35 Waiting for market data...",
                                "40 Loading open interest data...", "50 Subscribing to options chain...",
                                "70 No futures for this instrument", "90 Fetching price history...",
                                "100 Connected (real-time)", "100 Connected to API"}))
        << ::testing::PrintToString(b.w.events);
    // The day's bars reach the live day file in the writer's turn, nothing waiting for them; its
    // report brings their count (and the session's paths read them again).
    b.w.history->wait_for_writes();
    EXPECT_TRUE(test::wait_until([&] { return logs.contains("[BACKFILL] Stored 2 historical price points"); }));
    EXPECT_EQ(test::rows_in(live_file, "price_backfill"), 2);
    // The session started with the connect's open interest and references.
    EXPECT_TRUE(CoordinatorProbe::first_snapshot_saved(*b.coordinator));
    EXPECT_TRUE(b.coordinator->freshness_timer_active());
    EXPECT_TRUE(logs.contains("[SESSION] Initialized with existing OI data (11 strikes)"));
    EXPECT_EQ(b.coordinator->volatility().prev_index_close(), std::optional<double>(5880.0));

    // Frames from the provider's chain, computed on the data worker and handed to the coordinator.
    DataWorkerThreadOptions wopts;
    wopts.wall_clock = b.wall;
    DataWorkerThread worker(b.calculator, 100, b.w.world.instrument.market_session(), wopts);
    QObject gui_receiver;
    std::vector<DataPackage> frames;
    std::vector<std::string> worker_errors;
    std::vector<bool> saved;
    QObject::connect(&worker, &DataWorkerThread::data_ready, &gui_receiver, [&](DataPackagePtr p) {
        const DataPackagePtr frame = b.coordinator->process_live_frame(p);
        saved.push_back(frame->snapshot_saved);
        frames.push_back(*frame);
    });
    QObject::connect(&worker, &DataWorkerThread::error_occurred, &gui_receiver,
                     [&](const QString& m) { worker_errors.push_back(m.toStdString()); });
    worker.start();
    ASSERT_TRUE(test::wait_until([&] {
        const StrikeTablePtr chain = b.w.facade->get_current_options_data();
        return chain && !chain->empty();
    }));
    constexpr int FRAMES = 3;
    for (int i = 0; i < FRAMES; ++i) {
        // Ten seconds apart on market time and on the coordinator's monotonic clock, within the
        // staleness bound of the connect's fixed wall clock.
        const UtcTime data_time = test::connect_day_now() - 30.0 + 10.0 * i;
        // The worker takes a job only once the last one has wholly ended (its result may reach
        // the GUI thread a moment before).
        ASSERT_TRUE(test::wait_until([&] { return !worker.worker()->is_processing(); }));
        ASSERT_TRUE(worker.queue_work(b.w.facade->get_current_spot_price(), b.w.facade->get_current_options_data(),
                                      b.w.facade->get_oi_data(), b.w.facade->get_oi_expiration(), std::nullopt,
                                      data_time, nullptr, b.w.facade->get_data_delay_minutes()));
        ASSERT_TRUE(test::wait_until([&] { return frames.size() + worker_errors.size() > static_cast<std::size_t>(i); }))
            << "frame " << i;
        b.mono.advance(10.0);
    }
    worker.stop();
    ASSERT_TRUE(worker_errors.empty()) << worker_errors.front();
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(FRAMES));
    EXPECT_EQ(saved, std::vector<bool>(FRAMES, true)) << frames.front().unfit_reason.value_or("fit");

    // The rows in the live day file, as the replay reader reads them.
    b.w.history->wait_for_writes();
    EXPECT_TRUE(b.w.history->take_write_failures().empty());
    EXPECT_EQ(test::rows_in(live_file), FRAMES);
    EXPECT_EQ(b.w.history->get_count(), FRAMES);
    const auto times = b.w.history->get_all_timestamps();
    ASSERT_EQ(times.size(), static_cast<std::size_t>(FRAMES));
    EXPECT_EQ(times.front(), test::connect_day_now() - 30.0);
    auto s = b.w.history->get_snapshot_at_index(0);
    ASSERT_NE(s, nullptr);
    const DataPackage& first = frames.front();
    EXPECT_EQ(s->metrics->spot_price.opt(), std::optional<double>(5900.0));
    EXPECT_EQ(s->metrics->spot_price.opt(), first.metrics->spot_price.opt());
    EXPECT_EQ(s->metrics->net_gamma.opt(), first.metrics->net_gamma.opt());
    EXPECT_EQ(s->metrics->call_wall.opt(), first.metrics->call_wall.opt());
    EXPECT_EQ(s->metrics->put_wall.opt(), first.metrics->put_wall.opt());
    EXPECT_EQ(s->oi_expiration, std::optional<std::string>("20250103"));
    // The provider's ladder as it stood at the save: the connect's 11 strikes, widened by the stream.
    EXPECT_GE(s->oi_data->size(), 11u);
    EXPECT_EQ(s->oi_data->size(), b.w.facade->get_oi_data().size());
    ASSERT_EQ(s->oi_data->count(5900.0), 1u);
    EXPECT_EQ(s->oi_data->at(5900.0).call_oi, 100);
    EXPECT_EQ(s->oi_data->at(5900.0).put_oi, 200);
    ASSERT_NE(s->gex_data, nullptr);
    EXPECT_EQ(s->gex_data->column("strike"), first.gex_data->column("strike"));

    // The displayed frame asks the compute pool for its curves; the next render shows the
    // profiles and the charm projection computed from the broker's own chain.
    int curves_ready = 0;
    b.coordinator->on_curves_ready = [&] { ++curves_ready; };
    ChartParams shown = *b.coordinator->prepare_chart_data(frames.back(), false, true);
    EXPECT_EQ(shown.curves.vanna_profile, nullptr);
    ASSERT_TRUE(test::wait_until([&] { return curves_ready > 0; }, 15000));
    shown = *b.coordinator->prepare_chart_data(frames.back(), false, true);
    ASSERT_NE(shown.curves.vanna_profile, nullptr);
    EXPECT_FALSE(shown.curves.vanna_profile->empty());
    ASSERT_NE(shown.curves.charm_profile, nullptr);
    EXPECT_FALSE(shown.heatmaps.charm_heatmap_series->empty());

    EXPECT_TRUE(b.w.manager->disconnect());
    EXPECT_FALSE(b.w.facade->is_connected());
}

}  // namespace
}  // namespace pelko
