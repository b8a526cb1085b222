/*
 * Runs the worker that carries out a connect on its own thread, from the first progress report to
 * the hand-off of a live session and its teardown. The first tests use a probe to call single
 * rules on a worker that is never started. The others script a fake broker, start the thread and
 * read a recorder that keeps the worker's signals as text in order of arrival. A run reports
 * progress, delivers the backfill, hands over its result with "connected" and then pumps live data
 * until it is cancelled or the connection drops. A script is set before its worker starts, and
 * "finished" closes each recorded run.
 */
#include "data/providers/ibkr/connection_worker.h"
#include "data/providers/ibkr/connection_worker_probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect_world.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::ConnectWorld;
using test::WorkerRecorder;
using test::WorldSpec;
using test::wait_until;
using ::testing::HasSubstr;

using test::WorkerRun;

// --- the worker's own rules, without a connection ------------------------------------------------

TEST(ConnectionWorker, ProgressThrottleDropsReportsWithinTheIntervalButNeverTheEnds) {
    test::ManualClock clock(test::connect_day_now());
    WorkerOptions o;
    // The throttle reads this clock, so the test sets the time between reports exactly and does
    // not depend on how fast it runs.
    o.wall_clock = clock.fn();
    IBKRConnectionWorker w(nlohmann::ordered_json::object(), std::nullopt, {}, std::nullopt, false, false, o);
    std::vector<int> seen;
    // A lambda connected without a receiver object is called directly in the emitting thread, so
    // `seen` is filled before each emit_progress call returns.
    QObject::connect(&w, &IBKRConnectionWorker::progress, [&](int p, const QString&) { seen.push_back(p); });
    IBKRConnectionWorkerProbe::emit_progress(w, 5, "first");  // the first always passes
    clock.advance(0.05);
    IBKRConnectionWorkerProbe::emit_progress(w, 10, "dropped");
    // The interval counts from the last report that passed, not from the dropped one: 50 ms plus
    // 50 ms since the 5 makes 100 ms, and the limit itself is enough.
    clock.advance(0.05);  // exactly 100 ms after the last one passed
    IBKRConnectionWorkerProbe::emit_progress(w, 15, "passes");
    clock.advance(0.05);
    IBKRConnectionWorkerProbe::emit_progress(w, 100, "end");
    clock.advance(0.01);
    // Only 10 ms have passed since the 100, yet the 0 gets through: both ends of the scale are
    // exempt, so a restart or a completion is not lost.
    IBKRConnectionWorkerProbe::emit_progress(w, 0, "start");
    EXPECT_EQ(seen, (std::vector<int>{5, 15, 100, 0}));
}

TEST(ConnectionWorker, ErrorsReachTheUserAsFriendlyTextOncePerRun) {
    IBKRConnectionWorker w(nlohmann::ordered_json::object());
    std::vector<std::string> seen;
    QObject::connect(&w, &IBKRConnectionWorker::error, [&](const QString& m) { seen.push_back(m.toStdString()); });
    IBKRConnectionWorkerProbe::emit_error(w, "WinError 10061 refused");
    // A second, different error in the same run is dropped. The user sees the first one, which is
    // the cause, and not what follows from it.
    IBKRConnectionWorkerProbe::emit_error(w, std::string(150, 'x'));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "API not running. Please start TWS or IB Gateway first.");
}

TEST(ConnectionWorker, ConnectErrorsAreRecordedNotRaisedAndDataLostWaitsForTheHandOff) {
    IBKRConnectionWorker w(nlohmann::ordered_json::object());
    std::vector<std::string> seen;
    QObject::connect(&w, &IBKRConnectionWorker::data_lost,
                     [&](int code, const QString& m) { seen.push_back(std::to_string(code) + " " + m.toStdString()); });
    QObject::connect(&w, &IBKRConnectionWorker::error, [&](const QString& m) { seen.push_back("error " + m.toStdString()); });
    // During the connect this handler only takes notes. Neither the losses nor the refused client
    // ID may raise a signal, since the receiver has no session yet to which it could apply them.
    IBKRConnectionWorkerProbe::on_connect_error(w, -1, 1101, "first loss", nullptr);
    IBKRConnectionWorkerProbe::on_connect_error(w, -1, 1101, "second loss", nullptr);
    IBKRConnectionWorkerProbe::on_connect_error(w, -1, 326, "client id in use", nullptr);
    IBKRConnectionWorkerProbe::report_data_lost_during_connect(w);  // not handed off: nothing yet
    EXPECT_TRUE(seen.empty());
    // With no ticker there is no quote to deliver, and the null is passed on as null.
    EXPECT_EQ(IBKRConnectionWorkerProbe::delivered_vol_quote(nullptr), nullptr);
}

// --- end to end against the fake broker ----------------------------------------------------------

TEST(ConnectionWorkerConcurrency, ConnectReportsInOrderBackfillsBeforeTheHandOffAndTearsDownOnCancel) {
    ConnectWorld world;
    WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);

    const auto texts = run.rec.progress_texts();
    EXPECT_TRUE(test::in_order(texts, {"5 Initializing...", "10 Connecting to API...", "15 Fetching volatility data...",
                                       "30 Subscribing to spot price...", "35 Waiting for market data...",
                                       "40 Loading open interest data...", "50 Subscribing to options chain...",
                                       "70 No futures for this instrument", "90 Fetching price history...",
                                       "100 Connected (real-time)"}))
        << ::testing::PrintToString(texts);
    // The price history has to arrive before the hand-off, so that the receiver holds the past
    // bars when live prices begin.
    EXPECT_LT(run.rec.index_of("backfill"), run.rec.index_of("connected"));
    EXPECT_EQ(run.rec.index_of("error"), -1);

    const ConnectionResult& r = *run.rec.result;
    EXPECT_DOUBLE_EQ(r.spot_price, 5900.0);
    EXPECT_FALSE(r.using_delayed);
    EXPECT_TRUE(r.options_subscribed);
    EXPECT_TRUE(r.greeks_available);
    EXPECT_EQ(r.oi_expiration, "20250103");
    // The strikes are 5 points apart, so the range of 50 points gives 50 / 5 + 1 = 11 rows.
    EXPECT_EQ(r.oi_data.size(), 11u);  // 5875..5925
    EXPECT_EQ(r.oi_data.at(5900.0).call_oi, 100);
    EXPECT_EQ(r.oi_data.at(5900.0).put_oi, 200);
    EXPECT_EQ(r.index_daily_closes, (std::vector<double>{5850, 5870, 5880}));
    EXPECT_EQ(r.index_daily_dates.back(), "2025-01-02");
    ASSERT_EQ(r.vol_index_daily_closes.size(), 3u);
    // The daily closes are decimals, so 0.185 stands for 18.5 percent, while the live ticker keeps
    // the index's own points, as in 15.5. Code that compares the two has to convert one of them.
    EXPECT_DOUBLE_EQ(r.vol_index_daily_closes[0], 0.185);
    ASSERT_TRUE(r.vol_index_ticker);
    EXPECT_DOUBLE_EQ(r.vol_index_ticker->last(), 15.5);
    EXPECT_FALSE(r.futures_provider);
    EXPECT_TRUE(r.ib->isConnected());
    ASSERT_TRUE(r.instrument);
    EXPECT_EQ(r.instrument->id(), "SPX");

    // The bars carry their instants from epoch seconds: no zone of the TWS login shifts them.
    ASSERT_TRUE(run.rec.spot_bars);
    ASSERT_EQ(run.rec.spot_bars->size(), 2u);
    ASSERT_TRUE((*run.rec.spot_bars)[0].time);
    // Bar times are kept in microseconds, hence the factor of a million on the epoch seconds.
    EXPECT_EQ((*run.rec.spot_bars)[0].time->us, test::FIRST_BAR_EPOCH * 1'000'000);
    const auto minute_requests = world.fake.log_of("reqHistoricalData");
    // Each one-minute request overwrites the flag, so the last of them decides. Format 2 asks for
    // epoch seconds, while the daily bars may use another format.
    bool asked_epoch = false;
    for (const auto& m : minute_requests)
        if (m.get("barSizeSetting") == "1 min") asked_epoch = m.get("formatDate") == "2";
    EXPECT_TRUE(asked_epoch);

    // The GUI thread reads the live objects while the worker keeps pumping.
    EXPECT_EQ(r.spot_provider->get_price(), 5900.0);
    EXPECT_TRUE(r.options_manager->get_current_data(5900.0));

    // The worker has ended once this returns, so the result's own client can be checked for a
    // closed connection at once. The fake learns of it a little later.
    run.stop();
    EXPECT_EQ(run.rec.events.back(), "finished");
    EXPECT_FALSE(r.ib->isConnected());
    EXPECT_TRUE(wait_until([&] { return !world.fake.client_connected(); }));
    // The fake server may still be logging the last cancels it read when it sees the close.
    EXPECT_TRUE(wait_until([&] { return test::lines_left_open(world.fake.log()) == 0; }))
        << test::lines_left_open(world.fake.log()) << " subscriptions left open";
}

TEST(ConnectionWorkerConcurrency, ClientIdInUseMovesOnToTheNextIdByTheErrorCode) {
    ConnectWorld world;
    auto script = world.build_script();
    // IDs 5 and 6 are refused, so a worker that starts at 5 reports "busy" twice and gets in with
    // 7.
    script.client_ids_in_use = {5, 6};
    world.fake.set_script(script);
    WorkerRun run(world.worker(5));
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    // The client and the worker both give the ID that was accepted, not the one asked for. Whoever
    // reconnects has to use this number.
    EXPECT_EQ(run.rec.result->ib->clientId(), 7);
    EXPECT_EQ(run.worker->client_id(), 7);
    EXPECT_EQ(run.rec.count("progress 10 Client ID busy, trying another..."), 2);
}

TEST(ConnectionWorkerConcurrency, FiveRefusedClientIdsEndWithTheLastRefusal) {
    ConnectWorld world;
    auto script = world.build_script();
    // The fake would accept ID 10, but the worker gives up after five refusals. The five sessions
    // counted below are the IDs 5 to 9, one connection each.
    script.client_ids_in_use = {5, 6, 7, 8, 9};
    world.fake.set_script(script);
    WorkerRun run(world.worker(5));
    // A refused run does not reach "connected", so the test waits for the end of the run instead.
    ASSERT_TRUE(run.until("finished")) << ::testing::PrintToString(run.rec.events);
    const int e = run.rec.index_of("error ");
    ASSERT_GE(e, 0);
    // "TWS error 326: ... client id is already in use ..." as the user reads it.
    EXPECT_EQ(run.rec.events[e], "error Client ID already in use. Close other connections or use a different ID.");
    EXPECT_EQ(world.fake.sessions(), 5);
    EXPECT_FALSE(run.rec.has("connected"));
}

TEST(ConnectionWorkerConcurrency, OnlyTheCodeOfATakenIdRetriesNotItsDigitsInAnotherError) {
    ConnectWorld world;
    auto script = world.build_script();
    // The text contains 326, the code of a taken client ID, but only as a port number. The error's
    // code is 502, so the worker stops after one session and does not try another ID.
    script.errors_after_start = {{502, "Couldn't connect to TWS. Confirm that API port 326 is enabled"}};
    world.fake.set_script(script);
    WorkerRun run(world.worker(5));
    ASSERT_TRUE(run.until("finished")) << ::testing::PrintToString(run.rec.events);
    EXPECT_EQ(world.fake.sessions(), 1);
    EXPECT_EQ(run.rec.count("progress 10 Client ID busy"), 0);
    EXPECT_TRUE(run.rec.has("error TWS error 502: Couldn't connect to TWS."));
}

TEST(ConnectionWorkerConcurrency, ACancelBeforeTheRunStartsEndsAtTheFirstCheckPoint) {
    ConnectWorld world;
    auto worker = world.worker();
    // The recorder is attached before the thread starts, because the first progress report would
    // otherwise be missed.
    WorkerRecorder rec(*worker);
    // A cancel that comes before start() has to survive it. The run still says "Initializing" and
    // then stops before it opens a socket.
    worker->cancel();
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    // The thread has ended by now, but its last signal may still be on its way to the recorder,
    // hence a second wait.
    ASSERT_TRUE(wait_until([&] { return rec.has("finished"); }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"progress 5 Initializing...", "finished"}));
    EXPECT_EQ(world.fake.sessions(), 0);
}

TEST(ConnectionWorkerConcurrency, NoRealTimeSpotInTheSessionFallsBackToDelayedData) {
    ConnectWorld world(WorldSpec{.futures = true, .delayed_only_spot = true});
    test::LogCapture logs;
    WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    const ConnectionResult& r = *run.rec.result;
    EXPECT_TRUE(r.using_delayed);
    EXPECT_TRUE(r.spot_provider->using_delayed_data());
    EXPECT_DOUBLE_EQ(r.spot_price, 5900.0);
    EXPECT_FALSE(r.futures_provider);  // skipped although a line was reserved for it
    const auto texts = run.rec.progress_texts();
    EXPECT_TRUE(test::in_order(texts, {"48 Switching to delayed data...", "70 Skipping futures (delayed data mode)...",
                                       "100 Connected (delayed)"}))
        << ::testing::PrintToString(texts);
    int delayed_requests = 0;
    // The comparison adds 1 for each request of type 3, which stands for delayed data.
    for (const auto& m : world.fake.log_of("reqMarketDataType")) delayed_requests += m.get("marketDataType") == "3";
    EXPECT_EQ(delayed_requests, 2);  // the switch, then again before the chain subscribes
    // The volatility line was opened before the switch, so it has to be opened again to come under
    // the delayed type.
    EXPECT_TRUE(logs.contains("[CONNECTION_WORKER] Re-subscribed vol index under delayed data type"));
}

TEST(ConnectionWorkerConcurrency, WithoutARoutedVolIndexTheOptionIvBarsServeAndPercentBarsBecomeDecimals) {
    struct Case {
        std::vector<std::string> iv;
        std::vector<double> want;
        bool yahoo;
    };
    // Three sources for the same series: percent bars that are scaled (12 becomes 0.12), decimal
    // bars that are left as they are (0.12 stays 0.12), and no bars at all, where the fallback
    // history supplies 0.21.
    for (const Case& c : {Case{{"12", "15", "20", "30"}, {0.12, 0.15, 0.20, 0.30}, false},
                          Case{{"0.12", "0.15", "0.2", "0.3"}, {0.12, 0.15, 0.2, 0.3}, false},
                          Case{{}, {0.21}, true}}) {
        ConnectWorld world(WorldSpec{.vol_routed = false});
        auto script = world.build_script();
        auto& iv = script.bars["SPX|1 day|OPTION_IMPLIED_VOLATILITY"];
        // One digit is appended to the date, so the bars fall on 1 January and the days after it;
        // this form holds for up to nine bars.
        for (std::size_t i = 0; i < c.iv.size(); ++i) iv.push_back(test::daily_bar("2025010" + std::to_string(i + 1), c.iv[i]));
        world.fake.set_script(script);
        // The last case runs with an instrument that carries Yahoo symbols for the index and its
        // volatility index. It has to be in place before the worker is made from the world.
        if (c.yahoo) {
            world.instrument = InstrumentConfig("SPX", "S&P 500", MarketSession("America/New_York"),
                                                IndexConfig("SPX", "USD", "^GSPC"), OptionsConfig(test::CHAIN_SYMBOL, 100, 5.0),
                                                "index", std::nullopt, VolatilityIndexConfig("VIX", "^VIX"));
        }
        auto o = world.options();
        // The counter is declared before the run and so outlives it, which matters because the
        // worker calls the lambda that refers to it.
        int yahoo_calls = 0;
        o.fetch_daily_history = [&](const std::string&, const std::string&, const std::string&) {
            ++yahoo_calls;
            DailyHistory h;
            // This value is already a decimal and has to come out unchanged, without a second
            // scaling.
            h.vol_index_daily_closes = {0.21};
            h.vol_daily_dates = {date::year{2025} / 1 / 2};
            return h;
        };
        test::LogCapture logs;
        WorkerRun run(world.worker_with(o));
        ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
        EXPECT_TRUE(logs.contains("[VRP_FETCH] No IBKR contract spec for VIX \u2014 using PATH B (option IV)"));
        const auto& got = run.rec.result->vol_index_daily_closes;
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]);
        EXPECT_EQ(yahoo_calls, c.yahoo ? 1 : 0);  // only an empty IV series asks Yahoo
        EXPECT_FALSE(run.rec.result->vol_index_ticker);  // no live line on this path
    }
}

TEST(ConnectionWorkerConcurrency, PairedFuturesOnRealTimeDataAreHandedOverWithTheirBars) {
    ConnectWorld world(WorldSpec{.futures = true});
    WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    const ConnectionResult& r = *run.rec.result;
    ASSERT_TRUE(r.futures_provider);
    // The future trades at 5920.25 and the spot at 5900, so a mix-up of the two prices would show
    // here.
    EXPECT_EQ(r.futures_price, 5920.25);
    EXPECT_EQ(r.futures_delayed, false);
    ASSERT_TRUE(run.rec.futures_bars);
    EXPECT_EQ(run.rec.futures_bars->size(), 1u);
}

TEST(ConnectionWorkerConcurrency, CancelDuringTheConnectEndsWithoutAReportAndClosesTheSocket) {
    ConnectWorld world;
    auto script = world.build_script();
    script.silent_history = {"SPX|1 day"};
    world.fake.set_script(script);
    WorkerRun run(world.worker());
    // The worker is now waiting for index history that will not come, so the cancel hits it in
    // mid-connect and not before the start.
    ASSERT_TRUE(world.fake.wait_for_count("reqHistoricalData", 1, std::chrono::milliseconds(10000)));
    run.worker->cancel();
    ASSERT_TRUE(run.until("finished"));
    EXPECT_FALSE(run.rec.has("connected"));
    // A cancel is the user's own wish and not a failure, so the run ends with "finished" alone.
    EXPECT_FALSE(run.rec.has("error"));
    EXPECT_TRUE(wait_until([&] { return !world.fake.client_connected(); }));
    // The cancel is seen at the check point after the index history: no volatility request.
    EXPECT_EQ(world.fake.log_of("reqHistoricalData").size(), 1u);
}

TEST(ConnectionWorkerConcurrency, APortNobodyListensOnTellsTheUserToStartTws) {
    int port = 0;
    {
        test::FakeTws gone;
        port = gone.port();
    }
    ConnectWorld world;
    auto o = world.options();
    // This worker is a plain local object and not held by a WorkerRun, so the test has to start it
    // and wait for it itself.
    IBKRConnectionWorker w({{"host", "127.0.0.1"}, {"port", port}, {"client_id", 5}}, world.instrument, {}, std::nullopt,
                           false, false, o);
    WorkerRecorder rec(w);
    w.start();
    ASSERT_TRUE(wait_until([&] { return rec.has("finished"); }));
    EXPECT_TRUE(rec.has("error Failed to connect: API not running. Please start TWS or IB Gateway first."))
        << ::testing::PrintToString(rec.events);
    // "finished" can be recorded a moment before the thread is really over. A QThread must not be
    // destroyed while it runs, so the test waits for it before the scope ends.
    EXPECT_TRUE(w.wait(5000));
}

TEST(ConnectionWorkerConcurrency, DataLostDuringTheConnectIsReportedOnceAfterTheFirstLivePump) {
    ConnectWorld world;
    WorkerRun run(world.worker());
    ASSERT_TRUE(world.fake.wait_for_count("reqHistoricalData", 1, std::chrono::milliseconds(10000)));
    // Both losses arrive while the connect is still under way. They are merged into one report,
    // because a single resubscription makes up for both.
    world.fake.send_error(-1, 1101, "Connectivity restored - data lost");
    world.fake.send_error(-1, 1101, "Connectivity restored - data lost again");
    ASSERT_TRUE(run.until("data_lost 1101")) << ::testing::PrintToString(run.rec.events);
    EXPECT_LT(run.rec.index_of("connected"), run.rec.index_of("data_lost"));
    // Another pump passes without a second report; a live 1101 is reported at once.
    world.fake.send_error(-1, 1102, "Connectivity restored - data maintained");
    world.fake.send_error(-1, 1101, "live loss");
    // The total of 2 is one report for the losses during the connect and one for the live loss.
    // The 1102 in between says that the data was kept, so it adds none.
    ASSERT_TRUE(wait_until([&] { return run.rec.count("data_lost") == 2; }));
    EXPECT_EQ(run.rec.count("data_lost"), 2);
}

TEST(ConnectionWorkerConcurrency, ALostConnectionEndsTheLiveLoopWithoutAReport) {
    ConnectWorld world;
    WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected"));
    // After the hand-off a drop is not an error of the worker. It just ends, and the connection
    // manager finds the loss at its next health check.
    world.fake.drop();
    ASSERT_TRUE(run.until("finished"));
    EXPECT_EQ(run.rec.events.back(), "finished");
    EXPECT_FALSE(run.rec.has("error"));
}

TEST(ConnectionWorkerConcurrency, MultiExpirationFetchesTheNextExpiriesWithGreeks) {
    ConnectWorld world(WorldSpec{.multi_expiration = true});
    WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected", 30000)) << ::testing::PrintToString(run.rec.events);
    const ConnectionResult& r = *run.rec.result;
    // The fake lists only the live expiry's contracts: later expiries answer nothing and stay out.
    ASSERT_EQ(r.weekly_expirations, (std::vector<std::string>{"20250103"}));
    // The table is keyed by expiry and then by strike. at() throws if either is missing, so an
    // absent row fails the test and is not read as zeros.
    const auto& row = r.weekly_gex_data.at("20250103").at(5900.0);
    EXPECT_DOUBLE_EQ(row.call_gamma, 0.002);
    EXPECT_DOUBLE_EQ(row.call_iv, 0.2);
}

TEST(ConnectionWorkerConcurrency, ContractsTwsDoesNotKnowGetNoLineAndOneLineSaysWhy) {
    ConnectWorld world(WorldSpec{.futures = true});
    auto script = world.build_script();
    // The spec still asks for futures and a volatility index, but the broker no longer lists their
    // contracts, so both lookups come back empty.
    std::erase_if(script.contracts, [](const test::FakeContract& c) { return c.symbol == "VIX" || c.symbol == "ES"; });
    world.fake.set_script(script);
    test::LogCapture logs;
    WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    // A contract ID of 0 means that the lookup found nothing. No market data may be requested for
    // such a contract, and the loop checks this for every line the fake was asked for.
    for (const auto& m : world.fake.log_of("reqMktData")) {
        EXPECT_NE(m.get("conId"), "0") << m.get("symbol") << " " << m.get("secType");
    }
    EXPECT_EQ(logs.count("[VRP_FETCH] VIX live subscription failed: TWS does not know VIX on CBOE"), 1) << logs.dump();
    EXPECT_EQ(logs.count("[FUTURES] TWS does not know ES "), 1) << logs.dump();
    // Futures and volatility are extras: the connect goes through without them and leaves their
    // fields empty, while the spot price is still there.
    const ConnectionResult& r = *run.rec.result;
    EXPECT_FALSE(r.futures_provider);  // nothing to hand over
    EXPECT_FALSE(r.futures_price);
    EXPECT_FALSE(r.vol_index_ticker);
    EXPECT_DOUBLE_EQ(r.spot_price, 5900.0);
}

TEST(ConnectionWorkerConcurrency, ADropDuringTheConnectEndsItAsALostConnection) {
    struct Case {
        const char* drop_at;
        int nth;
        const char* where;
    };
    // The index's second contract lookup is the spot line's; its first market-data request is the
    // spot line; the third is an open-interest line.
    for (const Case c : {Case{"reqContractDetails|SPX", 2, "spot lookup"}, Case{"reqMktData|SPX", 1, "spot line"},
                         Case{"reqMktData|SPX", 3, "open-interest lines"}}) {
        ConnectWorld world;
        auto script = world.build_script();
        // The key joins the request's name and the symbol, and `nth` counts matching requests from
        // 1. With 3 on the market-data key, the first two requests are served and the third cuts
        // the connection.
        script.drop_at = c.drop_at;
        script.drop_at_nth = c.nth;
        world.fake.set_script(script);
        WorkerRun run(world.worker());
        ASSERT_TRUE(run.until("finished")) << c.where << ::testing::PrintToString(run.rec.events);
        EXPECT_FALSE(run.rec.has("connected")) << c.where;
        // The user gets one error and the same text wherever the drop falls. This differs from a
        // drop after the hand-off, which ends the run without an error.
        EXPECT_EQ(run.rec.count("error "), 1) << c.where << ::testing::PrintToString(run.rec.events);
        EXPECT_TRUE(run.rec.has("error Connection was interrupted. Please try again."))
            << c.where << ::testing::PrintToString(run.rec.events);
    }
}

TEST(ConnectionWorkerConcurrency, NoLivePermissionOnTheSpotLineSwitchesToDelayedAtOnce) {
    ConnectWorld world;
    auto script = world.build_script();
    script.live_refused = {"SPX"};
    world.fake.set_script(script);
    auto o = world.options();
    o.timing.spot_wait_timeout = 600.0;  // half a minute of real time: only the refusal ends it early
    test::LogCapture logs;
    WorkerRun run(world.worker_with(o));
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    const ConnectionResult& r = *run.rec.result;
    EXPECT_TRUE(r.using_delayed);
    EXPECT_DOUBLE_EQ(r.spot_price, 5900.0);
    const auto texts = run.rec.progress_texts();
    // At most one waiting message shows that the wait stopped on the refusal. A wait that ran its
    // full time would have repeated the message with a rising count.
    EXPECT_LE(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("Waiting for real-time data") != std::string::npos; }),
              1)
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(run.rec.has("progress 48 Switching to delayed data..."));
    EXPECT_TRUE(logs.contains("[CONNECTION_WORKER] No real-time data for the spot line (354 - ", "WARNING"))
        << logs.dump();
}

TEST(ConnectionWorkerConcurrency, AnAbsurdSpotIsRefusedAtTheConnectAndTheWaitSaysWhy) {
    ConnectWorld world;
    auto script = world.build_script();
    // Both the last price and the close are absurd, so the worker cannot fall back from one to the
    // other.
    script.market["SPX"] = {test::price_tick(test::TICK_LAST, "1e300"), test::price_tick(test::TICK_CLOSE, "1e300")};
    world.fake.set_script(script);
    test::LogCapture logs;
    WorkerRun run(world.worker());
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    // As with no spot at all: the last daily close stands in, and the chain is built around it.
    EXPECT_DOUBLE_EQ(run.rec.result->spot_price, 5880.0);
    const auto texts = run.rec.progress_texts();
    const auto told = [&](const std::string& text) {
        return std::ranges::any_of(texts, [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    // The "(1/" is the start of the round counter. The reason has to stand in the first message of
    // both waits, the real-time one here and the delayed one below.
    EXPECT_TRUE(told("Implausible spot price from the feed - Waiting for real-time data... (1/"))
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(told("Implausible spot price from the feed - Waiting for delayed data... (1/"))
        << ::testing::PrintToString(texts);
    // The same price is refused in both waits but logged once, so a feed that keeps sending it
    // does not fill the log.
    EXPECT_EQ(logs.count("[CONNECTION_WORKER] Implausible spot price from the feed: 1e+300 refused"), 1) << logs.dump();
    EXPECT_FALSE(logs.contains("[CONNECTION_WORKER] Real-time spot")) << logs.dump();
}

TEST(ConnectionWorkerConcurrency, TheFuturesMonthComesFromTheMarketClockLikeTheExpiries) {
    // The connect day is 2025-01-03 by the worker's clock, whatever the computer's date: the
    // fake lists only that day's front month, March 2025.
    for (const WorldSpec spec : {WorldSpec{.futures = true}, WorldSpec{.fop = true}}) {
        ConnectWorld world(spec);
        // The check below compares with a fixed month, so the test first makes sure that the fake
        // was set up for that same month.
        ASSERT_EQ(world.futures_month, "202503");
        WorkerRun run(world.worker());
        ASSERT_TRUE(run.until("connected")) << spec.fop << ::testing::PrintToString(run.rec.events);
        for (const auto& m : world.fake.log_of("reqContractDetails")) {
            if (m.get("secType") == "FUT") {
                EXPECT_EQ(m.get("lastTradeDateOrContractMonth"), "202503") << spec.fop;
            }
        }
        const ConnectionResult& r = *run.rec.result;
        EXPECT_EQ(r.oi_expiration, "20250103") << spec.fop;
        EXPECT_EQ(r.oi_data.size(), 11u) << spec.fop;
        EXPECT_TRUE(r.options_subscribed) << spec.fop;
        if (spec.fop) {
            EXPECT_DOUBLE_EQ(r.spot_price, 5900.0);
            // The local symbol carries the month as well: H is the futures code for March and 5 is
            // the year 2025.
            EXPECT_EQ(r.spot_provider->local_symbol(), "ESH5");
            for (const auto& m : world.fake.log_of("reqMktData")) {
                if (m.get("secType") == "FOP") {
                    EXPECT_EQ(m.get("tradingClass"), test::FOP_CLASS);
                }
            }
        } else {
            // The paired future's price is checked for the index only. With futures options the
            // future is itself the spot line.
            EXPECT_EQ(r.futures_price, 5920.25);
        }
    }
}

TEST(ConnectionWorkerConcurrency, TwsLosingItsServersDuringTheConnectIsAWarningOfItsOwn) {
    ConnectWorld world;
    test::LogCapture logs;
    WorkerRun run(world.worker());
    ASSERT_TRUE(world.fake.wait_for_count("reqHistoricalData", 1, std::chrono::milliseconds(10000)));
    // Error 1100 concerns the link between TWS and its servers. The socket to TWS stays open, so
    // the connect carries on and still reaches "connected".
    world.fake.send_error(-1, 1100, "Connectivity between IB and Trader Workstation has been lost.");
    ASSERT_TRUE(run.until("connected")) << ::testing::PrintToString(run.rec.events);
    EXPECT_TRUE(logs.contains("[CONNECTION_WORKER] TWS lost its connection to the broker's servers during the "
                              "connect: 1100 - Connectivity between IB and Trader Workstation has been lost.",
                              "WARNING"))
        << logs.dump();
    // The code has its own warning and must not also be logged as a fatal error, which would
    // suggest that the connect had ended.
    EXPECT_FALSE(logs.contains("Fatal TWS error"));
}

// Not a check but a measurement, run by hand (--gtest_also_run_disabled_tests): the busiest
// sliding second of a whole connect as the fake counts arrivals, on realistic chains, with the
// production waits and the client on the system clock.
TEST(ConnectionWorkerConcurrency, DISABLED_PeakMessagesPerSlidingSecondOfAWholeConnect) {
    struct Case {
        const char* name;
        WorldSpec spec;
    };
    for (const Case& c : {Case{"index options", WorldSpec{.futures = true, .strike_low = 5700, .strike_high = 6100,
                                                           .line_limit = 100, .oi_range = 150,
                                                           .subscription_range = 150}},
                          Case{"futures options", WorldSpec{.strike_low = 5550, .strike_high = 6250, .line_limit = 100,
                                                             .fop = true, .oi_range = 300,
                                                             .subscription_range = 150}}}) {
        ConnectWorld world(c.spec);
        WorkerOptions o = world.options();
        // Default options replace the world's fast clock and short waits, since message rates
        // measured in scaled time would mean nothing.
        o.client = tws::ClientOptions{};
        o.timing = WorkerTiming{};
        // The time is taken before the run is created, so the start of the thread counts towards
        // the duration.
        const auto start = std::chrono::steady_clock::now();
        WorkerRun run(world.worker_with(o));
        // With the production waits a connect takes far longer than in the other tests, hence the
        // much larger limit.
        ASSERT_TRUE(run.until("connected", 120000)) << ::testing::PrintToString(run.rec.events);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The log is copied while the session is still up, so the cancels sent at teardown are not
        // part of the figures.
        const auto log = world.fake.log();
        std::printf("%s: %zu messages, peak %d per sliding second, %d per 100 ms, connect %.1f s\n", c.name,
                    log.size(), test::peak_messages_per_window(log, 1.0), test::peak_messages_per_window(log, 0.1),
                    took);
    }
}

}  // namespace
}  // namespace pelko
