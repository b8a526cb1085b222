/*
 * Checks SpotProvider first without a connection, then against a scripted FakeTws reached through
 * ProviderSession. In the connected tests subscribe() qualifies the contract and opens a market
 * data line, the scripted ticks fill a shared ticker, and the getters derive price, close,
 * volatility and delay status from it. Tests that need particular values look up the request id
 * and deliver more ticks into that same ticker. unsubscribe() cancels the line and drops the
 * ticker, after which the provider can be subscribed again; the last test runs the getters on a
 * second thread during that cycle.
 */
#include "data/providers/ibkr/spot_provider.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "provider_session.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

// Sets just the exchange and the security type. Multiplier and expiration months keep their
// defaults, so a futures spec made by this helper alone has no months and cannot become a
// contract.
IbkrIndexContract index_spec(std::string exchange, std::string sec_type = "IND") {
    IbkrIndexContract spec;
    spec.exchange = std::move(exchange);
    spec.sec_type = std::move(sec_type);
    return spec;
}

// Without a ticker the price getters must report absence rather than zero, which a caller could
// mistake for a quote. What the caller supplied itself, the flag and the symbol, still reads back.
TEST(SpotProvider, NeverSubscribedAnswersAbsentEverywhere) {
    tws::TwsClient ib;
    SpotProvider spot(&ib, IndexConfig("SPX"), index_spec("CBOE"));
    spot.set_using_delayed_data(true);
    EXPECT_FALSE(spot.get_price());
    EXPECT_FALSE(spot.get_previous_close());
    EXPECT_FALSE(spot.get_implied_volatility());
    EXPECT_FALSE(spot.get_data_time());
    EXPECT_FALSE(spot.get_market_data_type());
    EXPECT_FALSE(spot.is_delayed());  // unknown, even with the explicit flag set
    EXPECT_FALSE(spot.local_symbol());
    EXPECT_EQ(spot.ticker(), nullptr);
    EXPECT_TRUE(spot.using_delayed_data());
    EXPECT_EQ(spot.symbol(), "SPX");

    // The capture starts after the getters have run, so an empty log speaks for unsubscribe()
    // alone.
    test::LogCapture log;
    spot.unsubscribe();  // nothing held: no cancel, no line
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(SpotProvider, ContractKindFollowsTheSecurityType) {
    struct Case {
        const char* sec_type;
        const char* kind;
        const char* currency;
    };
    // The kind is matched on the exact text: lower-case "fut" ends up as IND just like "index".
    // The config names USD in all four rows, yet the index contract must leave the currency empty
    // while the stock carries it.
    for (const auto& c : std::vector<Case>{{"IND", "IND", ""}, {"index", "IND", ""}, {"fut", "IND", ""},
                                           {"STK", "STK", "USD"}}) {
        // Building a contract uses the config and the spec but not the client, so a null client is
        // enough here.
        SpotProvider spot(nullptr, IndexConfig("SPY", "USD"), index_spec("SMART", c.sec_type));
        const tws::Contract contract = spot.build_contract();
        EXPECT_EQ(contract.secType, c.kind) << c.sec_type;
        EXPECT_EQ(contract.symbol, "SPY") << c.sec_type;
        EXPECT_EQ(contract.exchange, "SMART") << c.sec_type;
        EXPECT_EQ(contract.currency, c.currency) << c.sec_type;
        EXPECT_TRUE(contract.multiplier.empty()) << c.sec_type;
        EXPECT_TRUE(contract.lastTradeDateOrContractMonth.empty()) << c.sec_type;
    }

    // Futures need the two fields index_spec() leaves out. The numeric multiplier 50 has to arrive
    // in the contract as the text "50".
    IbkrIndexContract fut = index_spec("CME", "FUT");
    fut.multiplier = 50;
    fut.expiration_months = std::vector<int>{3, 6, 9, 12};
    SpotProvider es(nullptr, IndexConfig("ES", "USD"), fut);
    const tws::Contract contract = es.build_contract();
    EXPECT_EQ(contract.secType, "FUT");
    EXPECT_EQ(contract.multiplier, "50");
    EXPECT_EQ(contract.currency, "USD");
    EXPECT_EQ(contract.exchange, "CME");
    // The expected month comes from the rollover function itself, so the test holds on whatever
    // day it runs and checks the wiring, not the calendar rules. The spec sets neither 8 nor
    // "third_friday", so its defaults must lead to the same month.
    EXPECT_EQ(contract.lastTradeDateOrContractMonth, get_active_contract_month_raw({3, 6, 9, 12}, 8, "third_friday"));
}

TEST(SpotProvider, SubscribeFailuresAreLoggedAndLeaveItIdle) {
    test::LogCapture log;
    tws::TwsClient ib;  // never connected
    SpotProvider spot(&ib, IndexConfig("SPX"), index_spec("CBOE"));
    // Failure is a false return plus an ERROR line, not an exception, and no ticker may remain
    // that would make the provider look subscribed.
    EXPECT_FALSE(spot.subscribe());
    EXPECT_TRUE(log.contains("[SPOT] Subscription failed for SPX: ", "ERROR")) << log.dump();
    EXPECT_EQ(spot.ticker(), nullptr);

    // A futures spec whose months the rollover rules cannot use.
    log.clear();
    // This client is not connected either, yet the logged reason is the missing months: the
    // contract is built before the connection is needed, so a bad spec is reported as what it is.
    SpotProvider broken(&ib, IndexConfig("ES"), index_spec("CME", "FUT"));
    EXPECT_FALSE(broken.subscribe());
    EXPECT_TRUE(log.contains("[SPOT] Subscription failed for ES: expiration_months is empty", "ERROR")) << log.dump();
}

// ---- against FakeTws on 127.0.0.1 ------------------------------------------------------------

test::FakeContract fake_contract(int conId, std::string symbol, std::string sec_type, std::string exchange,
                                 std::string local_symbol) {
    test::FakeContract c;
    c.conId = conId;
    c.symbol = std::move(symbol);
    c.secType = std::move(sec_type);
    c.exchange = std::move(exchange);
    c.localSymbol = std::move(local_symbol);
    return c;
}

// The active ES month as the rollover rules give it today, and a contract TWS lists for it.
const std::vector<int> QUARTERS{3, 6, 9, 12};
// Computed on each call with the arguments the provider is expected to use, so the scripted
// contract and the expectations agree without a fixed date.
std::string es_month() { return get_active_contract_month_raw(QUARTERS, 8, "third_friday"); }

// The listing and the ticks are separate: SPX and ES have both, while SPY is listed without ticks.
// A SPY subscription therefore succeeds but has no price.
test::FakeTws::Script spot_script() {
    test::FakeTws::Script s;
    s.contracts.push_back(fake_contract(416904, "SPX", "IND", "CBOE", "SPX"));
    s.contracts.push_back(fake_contract(756733, "SPY", "STK", "ARCA", "SPY"));
    auto es = fake_contract(495512563, "ES", "FUT", "CME", "ESZ6");
    // The request carries just the month, while the listed contract has a full date. Appending a
    // day gives the eight-digit form, and the fake must still match the two.
    es.lastTradeDateOrContractMonth = es_month() + "18";
    es.multiplier = "50";
    s.contracts.push_back(es);
    // The last, 5000.25, lies inside the 4999.5 to 5000.5 quote and differs from its midpoint,
    // 5000.0, so a price read shows which of the two was chosen.
    s.market["SPX"] = {test::price_tick(test::TICK_BID, "4999.5"), test::price_tick(test::TICK_ASK, "5000.5"),
                       test::price_tick(test::TICK_LAST, "5000.25"), test::price_tick(test::TICK_CLOSE, "4990"),
                       test::generic_tick(test::TICK_IV, "0.185")};
    // With no bid or ask there is no midpoint to fall back on, so a price of 5010.75 can come from
    // the last trade alone.
    s.market["ES"] = {test::price_tick(test::TICK_LAST, "5010.75")};
    return s;
}

IbkrIndexContract es_spec() {
    IbkrIndexContract spec = index_spec("CME", "FUT");
    spec.multiplier = 50;
    spec.expiration_months = QUARTERS;
    return spec;
}

TEST(SpotProvider, StreamsTheIndexLineWithImpliedVolatility) {
    test::ProviderSession session(spot_script());
    // Capturing has to start before subscribe(), because both the INFO line and the market data
    // type line are checked below.
    test::LogCapture log;
    SpotProvider spot(&session.ib, IndexConfig("SPX"), index_spec("CBOE"));
    ASSERT_TRUE(spot.subscribe()) << log.dump();
    EXPECT_TRUE(log.contains("[SPOT] Subscribed to SPX spot price (conId=416904, localSymbol=SPX)", "INFO"))
        << log.dump();

    // One streaming line with generic tick 106, asked for the qualified index (no currency sent).
    const auto details = session.fake.log_of("reqContractDetails");
    // Exactly one qualification request is allowed. The size is asserted before details[0] is
    // read, since indexing an empty log would be undefined.
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(test::fields_of(details[0], {"symbol", "secType", "exchange", "currency"}),
              (std::map<std::string, std::string>{
                  {"symbol", "SPX"}, {"secType", "IND"}, {"exchange", "CBOE"}, {"currency", ""}}));
    const auto lines = session.fake.log_of("reqMktData");
    ASSERT_EQ(lines.size(), 1u);
    // The conId comes from the scripted listing, not from the spec, which proves that the line was
    // opened on the qualified contract.
    EXPECT_EQ(test::fields_of(lines[0], {"conId", "genericTickList", "snapshot", "regulatorySnapshot"}),
              (std::map<std::string, std::string>{
                  {"conId", "416904"}, {"genericTickList", "106"}, {"snapshot", "0"}, {"regulatorySnapshot", "0"}}));

    // The first ticks arrived during the one-second wait.
    EXPECT_EQ(spot.get_price(), 5000.25);
    EXPECT_EQ(spot.get_previous_close(), 4990.0);
    EXPECT_EQ(spot.get_implied_volatility(), 0.185);
    EXPECT_EQ(spot.get_market_data_type(), 1);
    EXPECT_EQ(spot.is_delayed(), false);
    EXPECT_EQ(spot.local_symbol(), "SPX");
    EXPECT_TRUE(spot.get_data_time());
    EXPECT_TRUE(log.contains("[SPOT] SPX marketDataType=1 (delayed=False)", "DEBUG")) << log.dump();
}

TEST(SpotProvider, PriceAndVolatilityComeOnlyFromDeliveredValues) {
    test::ProviderSession session(spot_script());
    SpotProvider spot(&session.ib, IndexConfig("SPX"), index_spec("CBOE"));
    ASSERT_TRUE(spot.subscribe());
    // Ticks are addressed by request id, so the id of the open SPX line is needed to add values
    // after the scripted ones.
    const int req = session.fake.mkt_req_id("SPX").value();
    const auto ticker = spot.ticker();
    const std::string U = test::UNSET_PRICE_TEXT;
    struct Case {
        const char* name;
        std::string bid, ask, last, close, iv;
        std::optional<double> price, close_read, iv_read;
    };
    // The rows walk down the order of choice: a last inside the quote, then the midpoint, then the
    // last without a usable quote, then the close. With 100 and 101 quoted, a last of 103 is
    // outside and gives (100 + 101) / 2 = 100.5. Zero, negative and placeholder prices count as
    // not delivered, and volatility must be above zero.
    for (const auto& c : std::vector<Case>{
             {"last within the quote", "100", "101", "100.5", "99", "0.2", 100.5, 99.0, 0.2},
             {"last outside: midpoint", "100", "101", "103", "99", "0", 100.5, 99.0, std::nullopt},
             {"no quote: last trade", "-1", "0", "102", "99", "-0.1", 102.0, 99.0, std::nullopt},
             {"placeholders: the close", U, U, U, "98.5", U, 98.5, 98.5, std::nullopt},
             {"close a placeholder too", U, "-1", "0", U, "0.185", std::nullopt, std::nullopt, 0.185},
         }) {
        // The rows share one ticker, which keeps old values. All five fields are sent again so
        // that nothing from the previous row can supply a price.
        ASSERT_TRUE(session.deliver(req,
                                    {test::price_tick(test::TICK_BID, c.bid), test::price_tick(test::TICK_ASK, c.ask),
                                     test::price_tick(test::TICK_LAST, c.last),
                                     test::price_tick(test::TICK_CLOSE, c.close), test::generic_tick(test::TICK_IV, c.iv)},
                                    ticker))
            << c.name;
        EXPECT_EQ(spot.get_price(), c.price) << c.name;
        EXPECT_EQ(spot.get_previous_close(), c.close_read) << c.name;
        EXPECT_EQ(spot.get_implied_volatility(), c.iv_read) << c.name;
    }
}

// get_price() and refused_price() are read together: a refused value appears only when no usable
// price was found, which lets a caller tell a nonsensical quote from no quote.
TEST(SpotProvider, AnImplausiblePriceIsRefusedAsAMissingOne) {
    test::ProviderSession session(spot_script());
    SpotProvider spot(&session.ib, IndexConfig("SPX"), index_spec("CBOE"));
    ASSERT_TRUE(spot.subscribe());
    const int req = session.fake.mkt_req_id("SPX").value();
    const auto ticker = spot.ticker();
    const std::string U = test::UNSET_PRICE_TEXT;
    struct Case {
        const char* name;
        std::string last, close;
        std::optional<double> price, refused;
    };
    // The bound is exclusive: 9999999 passes and 10000000 is refused. A last of 1e300 is skipped
    // in favour of the close 5990, and since that leaves a usable price nothing is reported as
    // refused. When the close is also a placeholder, the 1e300 is what refused_price() returns.
    for (const auto& c : std::vector<Case>{
             {"an absurd last: the close", "1e300", "5990", 5990.0, std::nullopt},
             {"an absurd last and no close", "1e300", U, std::nullopt, 1e300},
             {"a last at the bound", "10000000", U, std::nullopt, 1e7},
             {"a last just below the bound", "9999999", U, 9'999'999.0, std::nullopt},
             {"no last and an absurd close", U, "1e300", std::nullopt, 1e300},
             {"nothing at all is missing, not refused", U, U, std::nullopt, std::nullopt},
         }) {
        // Bid and ask are overwritten with placeholders because the script already delivered a
        // real quote, whose midpoint would otherwise serve as the price.
        ASSERT_TRUE(session.deliver(req,
                                    {test::price_tick(test::TICK_BID, U), test::price_tick(test::TICK_ASK, U),
                                     test::price_tick(test::TICK_LAST, c.last),
                                     test::price_tick(test::TICK_CLOSE, c.close)},
                                    ticker))
            << c.name;
        EXPECT_EQ(spot.get_price(), c.price) << c.name;
        EXPECT_EQ(spot.refused_price(), c.refused) << c.name;
    }
}

TEST(SpotProvider, DelayedDataAndTheExplicitFlag) {
    test::ProviderSession session(spot_script());
    // The type must be requested before subscribing, since it applies to market data requests made
    // afterwards.
    session.ib.reqMarketDataType(3);
    SpotProvider spot(&session.ib, IndexConfig("SPX"), index_spec("CBOE"));
    ASSERT_TRUE(spot.subscribe());
    // Delayed tick ids fill the same fields.
    EXPECT_EQ(spot.get_price(), 5000.25);
    EXPECT_EQ(spot.get_market_data_type(), 3);
    EXPECT_EQ(spot.is_delayed(), true);

    // The type the broker reports decides, not the flag; frozen counts as real-time.
    const int req = session.fake.mkt_req_id("SPX").value();
    // Starting from 3, each step changes the type, so the wait below cannot be satisfied by the
    // previous value. The explicit flag was never set in this session, so the answers come from
    // the reported type.
    for (auto [type, delayed] : std::vector<std::pair<int, bool>>{{2, false}, {4, true}, {1, false}}) {
        session.fake.send(test::ServerMessage(58).add(1).add(req).add(type));
        ASSERT_TRUE(session.pump_until([&] { return spot.get_market_data_type() == type; })) << type;
        EXPECT_EQ(spot.is_delayed(), delayed) << type;
    }

    // Unsubscribe, set the flag, subscribe again: a new line, the flag kept.
    test::LogCapture log;
    spot.unsubscribe();
    EXPECT_TRUE(log.contains("[SPOT] Unsubscribed from SPX", "INFO")) << log.dump();
    EXPECT_EQ(spot.ticker(), nullptr);
    // The cancel reaches the fake asynchronously. Waiting for it keeps the next line from indexing
    // a log that is still empty.
    ASSERT_TRUE(session.fake.wait_for_count("cancelMktData", 1));
    EXPECT_EQ(session.fake.log_of("cancelMktData")[0].get("reqId"), std::to_string(req));
    spot.set_using_delayed_data(true);
    ASSERT_TRUE(spot.subscribe());
    EXPECT_NE(spot.ticker(), nullptr);
    EXPECT_TRUE(spot.using_delayed_data());
    // The log covers the whole session: one line from the first subscribe and one from the second.
    // The old line is not reused.
    EXPECT_EQ(session.fake.log_of("reqMktData").size(), 2u);
}

TEST(SpotProvider, StockAndFuturesUnderlyings) {
    test::ProviderSession session(spot_script());
    SpotProvider spy(&session.ib, IndexConfig("SPY", "USD"), index_spec("SMART", "STK"));
    ASSERT_TRUE(spy.subscribe());
    // The request log grows over the session, so the newest entry belongs to the provider that has
    // just subscribed. SPY is listed on ARCA and requested through SMART, and it must still
    // qualify.
    const auto stk = session.fake.log_of("reqContractDetails").back();
    EXPECT_EQ(stk.get("secType"), "STK");
    EXPECT_EQ(stk.get("currency"), "USD");
    EXPECT_FALSE(spy.get_price());  // no script: nothing delivered yet
    EXPECT_EQ(spy.local_symbol(), "SPY");

    // Opened while the SPY provider is still subscribed, so two providers share one client and
    // must keep their tickers apart.
    SpotProvider es(&session.ib, IndexConfig("ES", "USD"), es_spec());
    ASSERT_TRUE(es.subscribe());
    const auto fut = session.fake.log_of("reqContractDetails").back();
    EXPECT_EQ(fut.get("secType"), "FUT");
    EXPECT_EQ(fut.get("lastTradeDateOrContractMonth"), es_month());
    EXPECT_EQ(fut.get("multiplier"), "50");
    EXPECT_EQ(es.local_symbol(), "ESZ6");
    EXPECT_EQ(es.get_price(), 5010.75);
}

// RUT is not in the script, so qualification finds nothing. That case has its own message, naming
// kind and exchange, and must stop before a market data request is sent.
TEST(SpotProvider, UnknownContractOpensNoLine) {
    test::ProviderSession session(spot_script());
    test::LogCapture log;
    SpotProvider rut(&session.ib, IndexConfig("RUT"), index_spec("RUSSELL"));
    EXPECT_FALSE(rut.subscribe());
    EXPECT_TRUE(log.contains(
        "[SPOT] Contract qualification failed for RUT (IND on RUSSELL). Check IBKR market data subscriptions.", "ERROR"))
        << log.dump();
    EXPECT_TRUE(session.fake.log_of("reqMktData").empty());
    EXPECT_EQ(rut.ticker(), nullptr);
}

TEST(SpotProvider, LostConnectionFailsTheSubscribeAndStillEndsIdle) {
    test::ProviderSession session(spot_script());
    SpotProvider spot(&session.ib, IndexConfig("SPX"), index_spec("CBOE"));
    ASSERT_TRUE(spot.subscribe());
    // Holding a copy of the pointer keeps the ticker alive after the provider lets go of it.
    const auto held = spot.ticker();

    session.fake.drop();
    // Dropping the socket is not enough: the client has to notice it first, or the cancel below
    // might not meet a closed connection.
    ASSERT_TRUE(session.pump_until([&] { return !session.ib.isConnected(); }));
    test::LogCapture log;
    // A failed cancel is logged at DEBUG and must not prevent the reset, otherwise the provider
    // would keep a ticker that no longer updates.
    spot.unsubscribe();  // the cancel meets a closed connection
    EXPECT_TRUE(log.contains("[SPOT] Unsubscribe error (expected): ", "DEBUG")) << log.dump();
    EXPECT_EQ(spot.ticker(), nullptr);
    EXPECT_FALSE(spot.get_price());
    EXPECT_EQ(held->last(), 5000.25);  // a reader that copied the old ticker still reads it
    spot.unsubscribe();                // twice: nothing

    log.clear();
    EXPECT_FALSE(spot.subscribe());
    EXPECT_TRUE(log.contains("[SPOT] Subscription failed for SPX: ", "ERROR")) << log.dump();
}

// The GUI thread reads while the worker re-subscribes (as it does when it falls back to delayed data).
TEST(SpotProviderConcurrency, GuiReadsWhileTheWorkerResubscribes) {
    test::ProviderSession session(spot_script());
    SpotProvider spot(&session.ib, IndexConfig("SPX"), index_spec("CBOE"));
    std::atomic<bool> done{false};
    // This thread calls getters only; subscribing, unsubscribing and setting the flag stay on the
    // test thread. A getter may find a ticker or none at any moment, so a missing price is
    // accepted, but a price that is present must be positive.
    std::thread gui([&] {
        while (!done.load()) {
            if (auto price = spot.get_price()) {
                EXPECT_GT(*price, 0.0);
            }
            (void)spot.get_previous_close();
            (void)spot.get_implied_volatility();
            (void)spot.get_data_time();
            (void)spot.is_delayed();
            (void)spot.local_symbol();
            (void)spot.using_delayed_data();
        }
    });
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(spot.subscribe());
        const int req = session.fake.mkt_req_id("SPX").value();
        // The rounds deliver 5001, 5002 and 5003, none equal to the scripted 5000.25, so the
        // ticker really changes while the other thread reads it.
        ASSERT_TRUE(session.deliver(req, {test::price_tick(test::TICK_LAST, std::to_string(5001 + round))}, spot.ticker()));
        spot.unsubscribe();
        spot.set_using_delayed_data(round % 2 == 0);
    }
    // The flag has to be set before join(), because the reader loop has no other way to end.
    done = true;
    gui.join();
}

}  // namespace
}  // namespace pelko
