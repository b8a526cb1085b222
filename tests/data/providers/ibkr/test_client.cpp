/*
 * Exercises IBKRClient as the holder of a connection that someone else makes. The first tests run
 * no worker: they build the facade, hand it results or open interest directly, and check its
 * getters and log lines. The last one runs a real worker against the fake TWS, passes the worker's
 * ConnectionResult to the facade, then its open interest, and reads prices, strikes and frames
 * through the facade while the worker still runs. Each later step there relies on that hand-over,
 * and the worker is stopped only after the facade has disconnected.
 */
#include "data/providers/ibkr/client.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "connect_world.h"
#include "data/providers/factory.h"
#include "data/providers/ibkr/connection_manager.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::ConnectWorld;
using test::WorldSpec;

// Stands in for one side of a strike with no reading; a strike with only its other side known
// still counts as held open interest.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

WorkerOptions facade_options(const ConnectWorld& world) {
    WorkerOptions o = world.options();
    o.market_data_line_limit = 40;
    return o;
}

// Follows one facade from construction through an empty hand-off to release, so the delay goes 0,
// 15, 0: it belongs to the accepted connection and does not outlast it.
TEST(IbkrFacade, BeforeAnyConnectEveryGetterAnswersNothingYet) {
    ConnectWorld world;
    test::LogCapture logs;
    IBKRClient facade("127.0.0.1", 7497, 5, std::nullopt, nullptr, facade_options(world));
    EXPECT_EQ(facade.instrument().id(), "SPX");  // the default instrument
    EXPECT_FALSE(facade.is_connected());
    EXPECT_EQ(facade.get_data_delay_minutes(), 0);
    EXPECT_EQ(facade.get_capabilities(), Capabilities{});
    EXPECT_FALSE(facade.has_subscribed_options());
    EXPECT_TRUE(facade.get_streamed_strikes().empty());
    EXPECT_FALSE(facade.get_oi_expiration());
    EXPECT_FALSE(facade.get_current_spot_price());
    EXPECT_FALSE(facade.get_current_options_data());
    EXPECT_TRUE(facade.get_market_metrics().spot_price.absent());
    EXPECT_FALSE(facade.pre_load_oi_from_history());  // no history store
    // With nothing accepted yet there is nothing to release, so this call must stay silent; the
    // count of 1 at the end of the test then belongs to the second disconnect alone.
    facade.disconnect();
    EXPECT_FALSE(logs.contains("[DISCONNECT]"));

    // A hand-off without objects keeps the placeholders and says nothing about options.
    const auto window = facade.options();
    // The three null objects leave only the delayed flag to take effect, which is why the delay
    // changes while the options window stays the same.
    facade.accept_connection_result(nullptr, nullptr, nullptr, true);
    EXPECT_EQ(facade.options(), window);
    EXPECT_FALSE(logs.contains("[IBKR]"));
    EXPECT_EQ(facade.get_data_delay_minutes(), 15);  // the contract's delay (15 unless configured)
    facade.disconnect();
    EXPECT_EQ(facade.get_data_delay_minutes(), 0);
    EXPECT_EQ(logs.count("[DISCONNECT] Connection released"), 1);
}

TEST(IbkrFacade, AnInstrumentWithoutAContractSpecFailsConstruction) {
    ConnectWorld world;
    // Complete as an instrument, with index and options settings, so the missing contract spec is
    // the one thing left to fail on.
    const InstrumentConfig other("NDX", "Nasdaq", MarketSession("America/New_York"), IndexConfig("NDX"),
                                 OptionsConfig("NDX", 100, 10.0));
    try {
        IBKRClient facade("127.0.0.1", 7497, 5, other, nullptr, facade_options(world));
        // Returns from the test instead of throwing, so the handler below cannot mistake it for
        // the expected exception.
        FAIL() << "constructed";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No IBKR contract spec for instrument 'NDX' (missing from data/providers/ibkr/contracts.json)");
    }
}

TEST(IbkrFacade, ReservedLinesCountTheSpotFuturesAndRoutedVolIndexLines) {
    struct Case {
        bool futures;
        bool vol_routed;
        int reserved;
    };
    // One line is for the spot, one more for futures and one more for a routed volatility index: 1
    // + 1 + 1 = 3, then 2 without the routing, then 1 with neither.
    for (const Case c : {Case{true, true, 3}, Case{true, false, 2}, Case{false, false, 1}}) {
        test::TempDir dir;
        auto registry = std::make_shared<IbkrContractRegistry>(
            dir.write("c.json", test::world_contracts_json(WorldSpec{.futures = c.futures, .vol_routed = c.vol_routed})));
        WorkerOptions o;
        o.contract_registry = registry;
        o.market_data_line_limit = 40;
        InstrumentConfig inst = test::world_instrument(WorldSpec{.futures = c.futures});
        if (!c.futures) {
            // Rebuilt without a futures section, so that the instrument agrees with a contract
            // file written for futures = false.
            inst = InstrumentConfig("SPX", "S&P 500", MarketSession("America/New_York"), IndexConfig("SPX"),
                                    OptionsConfig("SPX", 100, 5.0));
        }
        IBKRClient facade("127.0.0.1", 7497, 5, inst, nullptr, o);
        EXPECT_EQ(facade.reserved_lines(), c.reserved) << c.futures << c.vol_routed;
        EXPECT_FALSE(facade.fop());
        EXPECT_EQ(facade.fop_exchange(), "");
    }
}

TEST(IbkrFacade, OpenInterestFromTheWorkerMergesOrDropsTheHeldLadder) {
    ConnectWorld world;
    test::LogCapture logs;
    IBKRClient facade("127.0.0.1", 7497, 5, world.instrument, nullptr, facade_options(world));
    int told = 0;
    facade.set_oi_ready_callback([&] { ++told; });

    facade.accept_oi_from_worker({}, std::nullopt);  // nothing at all: nothing changes
    EXPECT_FALSE(logs.contains("[OI]"));
    // An empty delivery still moves the held expiration to the new date; the ladder is unknown for
    // it, not carried over.
    facade.accept_oi_from_worker({}, "20250103");  // a new expiry while none was held
    EXPECT_TRUE(logs.contains("[OI] No OI delivered for 20250103: the previous ladder is dropped - OI unknown until it streams"));
    EXPECT_EQ(facade.get_oi_expiration(), "20250103");

    facade.accept_oi_from_worker({{5900.0, StrikeOi{100, NaN}}}, "20250103");
    EXPECT_TRUE(logs.contains("[OI] Accepted 1 strikes from worker (exp=20250103)", "INFO"));
    EXPECT_TRUE(facade.has_oi_data());
    logs.clear();
    facade.accept_oi_from_worker({}, "20250103");  // the held expiry: unchanged
    EXPECT_EQ(facade.get_oi_data().size(), 1u);
    // Same empty delivery as before but for another date: the 5900 strike belongs to 20250103 and
    // must not be shown as the open interest of 20250106.
    facade.accept_oi_from_worker({}, "20250106");
    EXPECT_TRUE(logs.contains("the 20250103 ladder is dropped"));
    EXPECT_TRUE(facade.get_oi_data().empty());
    EXPECT_EQ(told, 0);  // connect-time deliveries tell nobody
}

TEST(IbkrFacade, TheFactoryBuildsTheRawFeedsProvider) {
    register_ibkr_feed();
    const auto& inst = get_registry().get("SPX");
    auto provider = create_provider(inst, nullptr, FEED_IBKR);
    ASSERT_TRUE(std::dynamic_pointer_cast<IBKRClient>(provider));
    // The dynamic cast above has already proved the type and ends the test on a mismatch, so a
    // static cast is enough here.
    auto* facade = static_cast<IBKRClient*>(provider.get());
    EXPECT_EQ(facade->host, "127.0.0.1");
    EXPECT_EQ(facade->instrument().id(), "SPX");
    // Feed registrations outlive a single test, so they are cleared for the tests that follow; the
    // contract registry is registered again after the clear, not before it.
    clear_feed_registrations();
    register_contract_registry_with_factory();
}

TEST(IbkrFacadeConcurrency, TakesAConnectOverAndReadsTheLiveLinesWithoutTouchingTheLoop) {
    ConnectWorld world;
    test::LogCapture logs;
    IBKRClient facade("127.0.0.1", world.fake.port(), 5, world.instrument, nullptr, facade_options(world));
    test::WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    const ConnectionResult& r = *run.rec.result;
    facade.accept_connection_result(r.ib, r.spot_provider, r.options_manager, r.using_delayed);
    facade.accept_oi_from_worker(r.oi_data, r.oi_expiration);
    int told = 0;
    // The ladder is already held when the callback is set, and setting it reports nothing by
    // itself.
    facade.set_oi_ready_callback([&] { ++told; });
    EXPECT_EQ(told, 0);

    EXPECT_TRUE(facade.is_connected());
    EXPECT_EQ(facade.get_current_spot_price(), 5900.0);
    EXPECT_EQ(facade.get_previous_close(), 5880.0);
    EXPECT_EQ(facade.get_market_data_type(), 1);
    EXPECT_EQ(facade.get_active_contract_symbol(), "SPX");
    EXPECT_TRUE(facade.has_subscribed_options());
    const auto streamed = facade.get_streamed_strikes();
    EXPECT_FALSE(streamed.empty());
    // Manager and facade share one open-interest store after the hand-over, which is how a tick on
    // the worker's line reaches the facade's ladder.
    EXPECT_EQ(r.options_manager->oi_manager(), facade.oi_manager());
    EXPECT_TRUE(logs.contains("[IBKR] Options manager accepted (" + std::to_string(streamed.size()) + " strikes)"));
    auto frame = facade.get_current_options_data();
    ASSERT_TRUE(frame);
    EXPECT_EQ(facade.get_oi_expiration(), "20250103");
    EXPECT_EQ(facade.get_market_metrics().spot_price.value_or(0), 5900.0);
    EXPECT_TRUE(facade.get_market_metrics().atm_straddle.present());

    // A live reading that changes a side tells the callback once, inside the frame read.
    const auto req = world.fake.mkt_req_id(test::CHAIN_SYMBOL, 5900.0, "C");
    ASSERT_TRUE(req);
    test::FakeTick oi;
    oi.kind = test::FakeTick::Kind::size;
    oi.tickType = test::TICK_CALL_OI;
    oi.value = "777";
    facade.get_current_options_data();  // the window's own readings of strikes beyond the ring
    // Reset after the read above, since that read may itself have reported changes; from here only
    // the 777 tick can raise the count.
    told = 0;
    world.fake.send_ticks(*req, {oi});
    // Each poll reads a frame, because the reading is merged there. However many polls it takes,
    // only the one that finds 777 may tell the callback.
    ASSERT_TRUE(test::wait_until([&] {
        facade.get_current_options_data();
        return facade.get_oi_data().at(5900.0).call_oi == 777;
    }));
    EXPECT_EQ(told, 1);
    facade.get_current_options_data();
    EXPECT_EQ(told, 1);  // a reading that changes nothing tells nobody

    facade.disconnect();
    // A second release must do nothing, so the log line is still counted once.
    facade.disconnect();
    EXPECT_EQ(logs.count("[DISCONNECT] Connection released"), 1);
    EXPECT_FALSE(facade.is_connected());
    run.stop();
    EXPECT_FALSE(facade.get_current_options_data());  // the worker's teardown cancelled the window
}

}  // namespace
}  // namespace pelko
