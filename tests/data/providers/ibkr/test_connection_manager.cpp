/*
 * Drives the connection manager through whole sessions against a fake broker and checks what it
 * reports, in which order, and which threads it leaves behind. ManagerWorld supplies the broker,
 * the facade and the manager, and its `events` list records the manager's callbacks as text.
 * connect() hands the work to a worker thread, so tests wait for an event before they read
 * results. Retry and health timers do not run by themselves: a test fires them, which makes the
 * order of steps fixed. Tests that need other options build a second manager around the same
 * facade and leave the world's own one idle.
 */
#include "data/providers/ibkr/connection_manager.h"

#include <algorithm>

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect_world.h"
#include "manager_world.h"
#include "data/history_manager.h"
#include "data/providers/factory.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::ConnectWorld;
using test::ManagerWorld;
using test::ManualTimers;
using test::WorldSpec;
using test::wait_until;

TEST(ConnectionManagerConcurrency, AConnectCompletesStoresTheBackfillAndReleasesOnDisconnect) {
    ManagerWorld w;
    test::LogCapture logs;
    w.manager->connect();
    // connect() returns while the worker is still busy, so the manager is in its connecting state
    // here and the success event comes later.
    EXPECT_TRUE(w.manager->is_connecting());
    ASSERT_TRUE(w.until_count("success", 1)) << ::testing::PrintToString(w.events);
    EXPECT_TRUE(w.manager->is_connected());
    EXPECT_TRUE(w.facade->is_connected());
    EXPECT_EQ(w.manager->get_current_spot_price(), 5900.0);
    EXPECT_EQ(w.manager->index_daily_closes, (std::vector<double>{5850, 5870, 5880}));
    ASSERT_TRUE(w.manager->vol_index_ticker);
    EXPECT_EQ(w.facade->get_oi_data().size(), 11u);
    // The worker's progress, then the manager's own 100, then success, then the futures notice.
    const auto success = std::find(w.events.begin(), w.events.end(), "success") - w.events.begin();
    // The ASSERT on the success count guarantees that the event is in the list, so the neighbours
    // at -1 and +1 can be read by index.
    EXPECT_EQ(w.events[success - 1], "progress 100 Connected to API");
    EXPECT_EQ(w.events[success + 1], "futures_disabled");
    // The worker does not end with the connect: the same thread goes on serving the live session
    // until disconnect() stops it.
    EXPECT_EQ(w.manager->running_threads().size(), 1u);

    // The day's bars went to the store's writer with the hand-off; its report brings the count
    // once they are in the live day file.
    w.history->wait_for_writes();
    // The log line follows the write by way of a later report, so it is polled for. Its count of 2
    // must match the two rows found in the day file.
    EXPECT_TRUE(wait_until([&] { return logs.contains("[BACKFILL] Stored 2 historical price points"); }));
    const auto file = w.history->file_for_day(w.history->get_current_trading_day());
    EXPECT_EQ(test::rows_in(file, "price_backfill"), 2);

    // disconnect() does its work before it returns: the event, the facade's state and the empty
    // thread list are all checked without a wait. Only the broker's view of the closed socket
    // needs one, because the fake notices it on its own side.
    EXPECT_TRUE(w.manager->disconnect());
    EXPECT_EQ(w.events.back(), "disconnected");
    EXPECT_FALSE(w.manager->is_connected());
    EXPECT_FALSE(w.facade->is_connected());
    EXPECT_TRUE(w.manager->running_threads().empty());
    EXPECT_TRUE(logs.contains("[CONNECTION] Disconnected successfully"));
    EXPECT_TRUE(wait_until([&] { return !w.world.fake.client_connected(); }));
}

TEST(ConnectionManagerConcurrency, AFailingCompletionTearsTheNewConnectionDown) {
    ManagerWorld w;
    // The success callback belongs to the caller and may throw. The manager then treats the
    // connect as failed: it disconnects first and reports the failure last, with no worker left
    // running.
    w.manager->on_connection_success = [&] {
        w.events.push_back("success");
        throw std::runtime_error("window refused the session: connection refused");
    };
    w.manager->connect();
    ASSERT_TRUE(w.until_count("failed", 1)) << ::testing::PrintToString(w.events);
    EXPECT_FALSE(w.manager->is_connected());
    const auto at = [&](const std::string& e) { return std::find(w.events.begin(), w.events.end(), e) - w.events.begin(); };
    EXPECT_LT(at("success"), at("disconnected"));
    // The exception's own words do not reach the user. Its text ends in "connection refused", and
    // that comes out as the friendly message about an API that is not running.
    EXPECT_EQ(w.events.back(), "failed API not running. Please start TWS or IB Gateway first.");
    EXPECT_TRUE(w.manager->running_threads().empty());
}

TEST(ConnectionManagerConcurrency, CancelDuringTheConnectJoinsTheWorkerAndReportsNothing) {
    ManagerWorld w;
    auto script = w.world.build_script();
    // The fake leaves the request for the index's daily bars unanswered, which holds the worker in
    // the middle of its connect for as long as the test needs.
    script.silent_history = {"SPX|1 day"};
    w.world.fake.set_script(script);
    w.manager->connect();
    // Once this request has arrived, the worker is known to be waiting inside the connect. A
    // cancel sent earlier could hit a worker that has not got that far.
    ASSERT_TRUE(w.world.fake.wait_for_count("reqHistoricalData", 1, std::chrono::milliseconds(10000)));
    w.manager->cancel_connection();
    EXPECT_FALSE(w.manager->is_connecting());
    EXPECT_TRUE(w.manager->running_threads().empty());
    wait_until([] { return false; }, 100);  // late signals, if any, are dropped
    EXPECT_EQ(w.count("success"), 0);
    EXPECT_EQ(w.count("failed"), 0);
    w.manager->cancel_connection();  // nothing in progress: harmless
}

// The window replaces the session (and with it the manager) on an event the join delivers: the
// cancel returns without touching the manager again, and the worker it let go of still ends.
TEST(ConnectionManagerConcurrency, AManagerEndedByAnEventOfItsOwnCancelJoinIsNotReadAgain) {
    ManagerWorld w;
    auto script = w.world.build_script();
    script.silent_history = {"SPX|1 day"};
    w.world.fake.set_script(script);
    w.manager->connect();
    ASSERT_TRUE(w.world.fake.wait_for_count("reqHistoricalData", 1, std::chrono::milliseconds(10000)));
    ASSERT_EQ(w.manager->running_threads().size(), 1u);
    // QPointer turns null when the thread object is deleted, so the worker can still be asked
    // about after the manager that started it is gone.
    QPointer<QThread> worker = w.manager->running_threads().front();
    // The timer empties `w.manager` during the call below, so the call goes through a plain
    // pointer taken beforehand.
    ConnectionManager* manager = w.manager.get();
    // A zero timer fires only when an event loop runs, and the next one to run is inside the
    // cancel's join. The manager is therefore destroyed while its own cancel_connection() is still
    // on the stack.
    QTimer::singleShot(0, [&] { w.manager.reset(); });
    manager->cancel_connection();
    // A null pointer here proves that the timer fired during the cancel, which is the situation
    // the test is about.
    EXPECT_EQ(w.manager, nullptr);
    EXPECT_TRUE(wait_until([&] { return worker.isNull() || !worker->isRunning(); }, 20000));
}

TEST(ConnectionManagerConcurrency, EveryParkedWorkerIsListedUntilItFinishes) {
    ManagerWorld w;
    auto script = w.world.build_script();
    script.silent_history = {"SPX|1 day"};
    w.world.fake.set_script(script);
    ConnectionManagerOptions mo;
    mo.worker = w.world.options();
    mo.worker.timing.daily_history_timeout_s = 20.0;  // one second of real time on the fast clock
    mo.timers = w.timers.factory();
    mo.cancel_join_s = 0.0;  // no join: each cancelled worker is parked at once
    // The port is copied into the lambda, so the settings function does not depend on the world
    // object when it is called.
    mo.stored_settings = [port = w.world.fake.port()] { return nlohmann::ordered_json{{"port", port}, {"client_id", 5}}; };
    ConnectionManager manager(w.facade, nullptr, mo);
    // The fake serves one client at a time: the second stuck worker gets a broker of its own.
    test::FakeTws second(script);
    // Each round leaves one worker stuck on a request that gets no answer. The second connect
    // starts while the first worker is still parked, so the manager has to keep track of both.
    for (test::FakeTws* fake : {&w.world.fake, &second}) {
        manager.connect(nlohmann::ordered_json{{"host", "127.0.0.1"}, {"port", fake->port()}, {"client_id", 5}});
        ASSERT_TRUE(fake->wait_for_count("reqHistoricalData", 1, std::chrono::milliseconds(10000)));
        manager.cancel_connection();
    }
    const auto parked = manager.running_threads();
    EXPECT_EQ(parked.size(), 2u);  // neither is forgotten
    // Nothing more is asked of the manager: the workers come to their end when the history request
    // times out, and they then drop off the list.
    ASSERT_TRUE(wait_until([&] { return manager.running_threads().empty(); }, 20000));
}

TEST(ConnectionManagerConcurrency, ManualConnectToAPortNobodyListensOnFailsWithTheUserText) {
    ManagerWorld w;
    int port = 0;
    {
        // The fake lives just long enough to be given a port. When the block ends it stops
        // listening, and the number left in `port` is one that refuses connections.
        test::FakeTws gone;
        port = gone.port();
    }
    w.manager->connect(nlohmann::ordered_json{{"host", "127.0.0.1"}, {"port", port}, {"client_id", 5}});
    ASSERT_TRUE(w.until_count("failed", 1));
    EXPECT_EQ(w.events.back(), "failed Failed to connect: API not running. Please start TWS or IB Gateway first.");
    EXPECT_FALSE(w.manager->pending_reconnect());  // a manual failure starts no ladder
}

TEST(ConnectionManagerConcurrency, ACancelDuringTheClientIdWaitStartsNoWorker) {
    ManagerWorld w;
    ConnectionManagerOptions mo;
    mo.worker = w.world.options();
    mo.timers = w.timers.factory();
    mo.client_id_release_s = 2.0;
    mo.stored_settings = [port = w.world.fake.port()] { return nlohmann::ordered_json{{"port", port}, {"client_id", 5}}; };
    ConnectionManager manager(w.facade, nullptr, mo);
    int callbacks = 0;
    manager.on_connection_failed = [&](const std::string&) { ++callbacks; };
    manager.on_connection_success = [&] { ++callbacks; };
    manager.disconnect();  // a release: the next connect waits for the id
    test::LogCapture logs;
    bool connecting_during_wait = false;
    // connect() waits for the client ID inside the call but keeps events running, otherwise this
    // timer could not fire before it returns. At 30 ms it falls well within the two-second wait.
    QTimer::singleShot(30, [&] {
        connecting_during_wait = manager.is_connecting();
        manager.cancel_connection();
    });
    manager.connect();
    EXPECT_TRUE(connecting_during_wait);
    EXPECT_TRUE(logs.contains("[CONNECTION] Connect cancelled during the client-ID wait"));
    EXPECT_FALSE(manager.is_connecting());
    EXPECT_TRUE(manager.running_threads().empty());
    EXPECT_EQ(manager.reconnect_attempts, 0);
    wait_until([] { return false; }, 50);
    EXPECT_EQ(callbacks, 0);
    // Zero sessions at the broker shows that the cancelled connect opened no socket, not merely
    // that it reported nothing.
    EXPECT_EQ(w.world.fake.sessions(), 0);
}

TEST(ConnectionManager, OnlyHostsOnThisComputerCountAsLoopback) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LocalHost", "::1"})
        EXPECT_TRUE(detail::is_loopback_host(host)) << host;
    // Most of these are near misses: five parts, a leading zero, three parts, a part above 255 and
    // a trailing space. The text has to be a well-formed address, so a match on its beginning is
    // not enough.
    for (const char* host : {"10.0.0.1", "127.0.0.1.5", "0127.0.0.1", "127.0.0", "128.0.0.1", "127.0.0.256",
                             "tws.example.com", "", "127.0.0.1 "})
        EXPECT_FALSE(detail::is_loopback_host(host)) << host;
}

TEST(ConnectionManager, BadSettingsAreReplacedAndOnlyALoopbackHostIsUsed) {
    ManagerWorld w;
    test::LogCapture logs;
    // The port is refused for its type: "7497" is a JSON string and not a number. The value used
    // instead happens to be 7497 too, so the log line is what shows the replacement.
    w.manager->connect(nlohmann::ordered_json{{"host", "10.1.2.3"}, {"port", "7497"}, {"client_id", -1}});
    EXPECT_TRUE(logs.contains("[CONNECTION] Refusing host '10.1.2.3'"));
    EXPECT_TRUE(logs.contains("[CONNECTION] Invalid port \"7497\", using 7497"));
    EXPECT_TRUE(logs.contains("[CONNECTION] Invalid client_id -1, using 50"));
    // The facade gets the corrected values before connect() returns, so they can be read without
    // waiting for the worker.
    EXPECT_EQ(w.facade->host, "127.0.0.1");
    EXPECT_EQ(w.facade->port, 7497);
    EXPECT_EQ(w.facade->client_id, 50);
    w.manager->cancel_connection();
    // Settings passed to connect() hold for that attempt only; the stored ones are still the
    // fake's port and client ID 5.
    EXPECT_EQ(w.manager->get_api_config(),
              (nlohmann::ordered_json{{"host", "127.0.0.1"}, {"port", w.world.fake.port()}, {"client_id", 5}}));
}

TEST(ConnectionManagerConcurrency, ALostConnectionClimbsTheLadderUntilTwsIsBack) {
    ManagerWorld w;
    w.manager->connect();
    ASSERT_TRUE(w.until_count("success", 1));
    w.manager->start_connection_monitoring();
    EXPECT_TRUE(w.manager->monitoring());

    auto refusing = w.world.build_script();
    // The broker now closes each new session during the handshake, so every attempt fails until a
    // normal script is put back.
    refusing.handshake = test::FakeTws::Handshake::close;
    w.world.fake.set_script(refusing);
    w.world.fake.drop();
    // The facade has to see the loss before the health check is fired, because the check would
    // otherwise find the connection still up and do nothing.
    ASSERT_TRUE(wait_until([&] { return !w.facade->is_connected(); }));
    w.timers.fire_health();
    EXPECT_EQ(w.events.back(), "lost");
    EXPECT_FALSE(w.manager->is_connected());
    EXPECT_FALSE(w.manager->monitoring());
    ASSERT_EQ(w.timers.single_starts, (std::vector<int>{5000}));

    // Each failed attempt starts the timer for the next one. The list holds one delay before the
    // loop, so after attempt 1 it holds 2 and after attempt 4 it holds 5.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(w.timers.fire_single());
        ASSERT_TRUE(wait_until([&] { return w.timers.single_starts.size() == static_cast<std::size_t>(attempt + 1); }))
            << ::testing::PrintToString(w.events);
    }
    // The delays are in milliseconds and stay on the last step of 60 seconds once it is reached.
    EXPECT_EQ(w.timers.single_starts, (std::vector<int>{5000, 15000, 30000, 60000, 60000}));
    EXPECT_EQ(w.count("failed"), 0);  // a ladder attempt never reports a failed connect
    EXPECT_EQ(w.count("progress 0 Reconnect attempt 1 failed - retrying in 15s. Click the connect button to use new "
                      "settings."),
              1);
    EXPECT_EQ(w.count("progress 0 Reconnect attempt 4 failed - retrying in 60s."), 1);

    // The fifth attempt meets a working broker. Its success sets the attempt count back to zero,
    // so a later loss begins at the first delay again.
    w.world.fake.set_script(w.world.build_script());
    ASSERT_TRUE(w.timers.fire_single());
    ASSERT_TRUE(w.until_count("success", 2)) << ::testing::PrintToString(w.events);
    EXPECT_EQ(w.manager->reconnect_attempts, 0);
    EXPECT_TRUE(w.manager->is_connected());
}

TEST(ConnectionManagerConcurrency, TheOptionsCloseRollsToTheNextExpiryByAPlannedReconnect) {
    test::ManualClock clock(test::connect_day_now());
    ManagerWorld w(WorldSpec{}, clock.fn());
    w.manager->connect();
    ASSERT_TRUE(w.until_count("success", 1));
    w.manager->start_connection_monitoring();
    // The clock starts at 10:00 New York time, so 5 hours and 59 minutes bring it to 15:59, one
    // minute before the close.
    clock.advance(5 * 3600.0 + 59 * 60.0);  // 15:59 New York: not yet
    w.timers.fire_health();
    EXPECT_EQ(w.count("planned"), 0);
    clock.advance(60.0);  // the close itself counts as passed
    w.timers.fire_health();
    ASSERT_EQ(w.count("planned"), 1);
    EXPECT_EQ(w.count("planned Jan03 options expired - switching to the next expiry"), 1);
    ASSERT_TRUE(w.until_count("success", 2)) << ::testing::PrintToString(w.events);
    EXPECT_EQ(w.facade->get_oi_expiration(), "20250106");  // Monday's
    EXPECT_EQ(w.count("lost"), 0);
    EXPECT_EQ(w.count("failed"), 0);
    EXPECT_EQ(w.manager->reconnect_attempts, 0);
    // One thread means that the worker of the first session has ended and only the one for the new
    // expiry is running.
    EXPECT_EQ(w.manager->running_threads().size(), 1u);
}

TEST(ConnectionManagerConcurrency, DroppedMarketDataIsTakenInByAPlannedReconnect) {
    ManagerWorld w;
    w.manager->connect();
    ASSERT_TRUE(w.until_count("success", 1));
    // The socket stays open here and no health check is fired: the error alone makes the manager
    // reconnect, since the subscriptions behind it are gone.
    w.world.fake.send_error(-1, 1101, "Connectivity between IB and TWS has been restored - data lost.");
    ASSERT_TRUE(w.until_count("planned", 1));
    EXPECT_EQ(w.count("planned IBKR dropped the market data (1101) - resubscribing"), 1);
    ASSERT_TRUE(w.until_count("success", 2)) << ::testing::PrintToString(w.events);
    EXPECT_TRUE(w.manager->is_connected());
}

TEST(ConnectionManagerConcurrency, StaleDailyReferencesAreFetchedAgainAndDoneComesLater) {
    ManagerWorld w;
    w.manager->connect();
    ASSERT_TRUE(w.until_count("success", 1));
    // Connected on 2025-01-03 with bars up to 2025-01-02: older than the trading day.
    auto script = w.world.build_script();
    // The new bar is added only after the first connect, which would otherwise have fetched it and
    // left the references already current.
    script.bars["SPX|1 day"].push_back(test::daily_bar("20250103", "5905"));
    w.world.fake.set_script(script);
    int done = 0;
    w.manager->refresh_daily_references([&] { ++done; });
    EXPECT_EQ(done, 0);  // asynchronous
    ASSERT_TRUE(wait_until([&] { return done == 1; }));
    EXPECT_EQ(w.manager->index_daily_dates.back(), "2025-01-03");
    EXPECT_EQ(w.manager->index_daily_closes.back(), 5905.0);

    // Now current: done at once.
    w.manager->refresh_daily_references([&] { ++done; });
    EXPECT_EQ(done, 2);
}

TEST(ConnectionManagerConcurrency, ARefreshThatIsNotAnsweredInTimeKeepsTheOldReferences) {
    ManagerWorld w;
    test::LogCapture logs;
    w.manager->connect();
    ASSERT_TRUE(w.until_count("success", 1));
    int done = 0;
    w.manager->refresh_daily_references([&] { ++done; });
    EXPECT_EQ(done, 0);
    // The test does not wait between the request and this call, so the time limit is reached
    // before the broker's answer can be taken in.
    ASSERT_TRUE(w.timers.fire_single());  // the bound passes before the answer
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(logs.contains("[CONNECTION] Daily references not refreshed within 60s - keeping the previous ones",
                              "WARNING"));
    wait_until([] { return false; }, 300);  // the late answer calls nothing twice
    EXPECT_EQ(done, 1);
}

TEST(ConnectionManager, WithoutALiveConnectionARefreshIsDoneAtOnce) {
    ManagerWorld w;
    int done = 0;
    // With no connection there is nothing to ask, yet the callback still runs, inside the call. A
    // caller that waits for it is not left hanging.
    w.manager->refresh_daily_references([&] { ++done; });
    EXPECT_EQ(done, 1);
}

TEST(IbkrFeedRegistration, TheFactoryBuildsTheManagerAroundItsOwnProvider) {
    register_ibkr_feed();
    auto provider = create_provider(get_registry().get("SPX"), nullptr, FEED_IBKR);
    auto manager = create_connection_manager(provider, nullptr, FEED_IBKR);
    EXPECT_TRUE(dynamic_cast<ConnectionManager*>(manager.get()));
    EXPECT_FALSE(manager->is_connected());
    EXPECT_TRUE(manager->running_threads().empty());
    // Feed registrations are shared by the whole process, so the test clears its own and puts the
    // contract registry's back for the tests that follow.
    clear_feed_registrations();
    register_contract_registry_with_factory();
}

}  // namespace
}  // namespace pelko
