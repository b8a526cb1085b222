/*
 * Tests the provider that holds one futures market-data line: it builds a contract for the active
 * month, has TWS complete it, opens the line, and then answers price and status questions from the
 * ticker. A repeated subscribe keeps the line unless the active month has changed, in which case
 * the old line is cancelled and a new one opened. The first tests use a client that is never
 * connected; the later ones run a ProviderSession against a scripted FakeTws. Tests that feed
 * ticks must subscribe first, since the request id they send to exists only from then on.
 */
#include "data/providers/ibkr/futures_provider.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "provider_session.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

InstrumentConfig spx() {
    // The last argument pairs the index with ES futures, so the provider built from this reports
    // ES and not SPX.
    return InstrumentConfig("SPX", "S&P 500", MarketSession{}, IndexConfig("SPX"), OptionsConfig("SPX", 100, 5.0),
                            "index", FuturesConfig("ES"));
}

InstrumentConfig es() {
    return InstrumentConfig("ES", "E-mini", MarketSession{}, IndexConfig("ES"), OptionsConfig("ES", 50, 5.0), "future");
}

// SPX with paired ES futures; ES standalone, without a futures part.
const char* CONTRACTS = R"({"contracts": {
  "SPX": {"index": {"exchange": "CBOE"},
          "options": {"trading_class": "SPXW", "subscription_range": 150, "oi_range": 300},
          "futures": {"exchange": "CME", "multiplier": 50, "expiration_months": [3, 6, 9, 12],
                      "rollover_days_before_expiry": 8}},
  "ES": {"index": {"exchange": "CME", "sec_type": "FUT", "multiplier": 50, "expiration_months": [3, 6, 9, 12]},
         "options": {"trading_class": "ES", "subscription_range": 150, "oi_range": 300, "exchange": "CME"}}
}})";

class FuturesProviderTest : public ::testing::Test {
protected:
    // Must stay above registry: members are initialised in declaration order, and the registry's
    // initialiser writes its file through tmp.
    test::TempDir tmp;
    IbkrContractRegistry registry{tmp.write("contracts.json", CONTRACTS)};
};

TEST_F(FuturesProviderTest, ConstructionNeedsASpec) {
    tws::TwsClient ib;
    // It has a futures part, so the one thing lacking is an entry in the contracts file.
    InstrumentConfig unknown("XYZ", "none", MarketSession{}, IndexConfig("XYZ"), OptionsConfig("XYZ", 100, 1.0),
                             "index", FuturesConfig("XY"));
    try {
        FuturesProvider p(&ib, unknown, registry);
        ADD_FAILURE() << "built without a spec";
    } catch (const MissingContractSpecError& e) {
        EXPECT_STREQ(e.what(),
                     "No IBKR contract spec for instrument 'XYZ' (missing from data/providers/ibkr/contracts.json)");
    }

    test::LogCapture log;
    // The client is not connected here; construction needs the spec but no connection.
    FuturesProvider p(&ib, spx(), registry);
    EXPECT_TRUE(log.contains("[FUTURES] Initialized for ES", "INFO")) << log.dump();
    EXPECT_EQ(p.symbol(), "ES");
}

TEST_F(FuturesProviderTest, ContractIsTheActiveMonthOfThePairedFutures) {
    tws::TwsClient ib;
    FuturesProvider p(&ib, spx(), registry);
    const auto contract = p.get_contract();
    ASSERT_TRUE(contract);
    EXPECT_EQ(contract->secType, "FUT");
    EXPECT_EQ(contract->symbol, "ES");
    EXPECT_EQ(contract->exchange, "CME");
    // The contracts file gives no currency for these futures, so this is the spec's default.
    EXPECT_EQ(contract->currency, "USD");
    EXPECT_EQ(contract->multiplier, "50");
    // A zero id and an empty local symbol mark a contract that TWS has not completed yet;
    // subscribe() gets both filled in.
    EXPECT_EQ(contract->conId, 0);
    EXPECT_TRUE(contract->localSymbol.empty());
    // The expected month comes from the same rule with the same months and rollover days as the
    // contracts file, so the test does not depend on the day it runs.
    EXPECT_EQ(contract->lastTradeDateOrContractMonth, get_active_contract_month_raw({3, 6, 9, 12}, 8));
}

TEST_F(FuturesProviderTest, IdleAndUnconnectedAnswers) {
    test::LogCapture log;
    tws::TwsClient ib;  // never connected
    FuturesProvider p(&ib, spx(), registry);
    // Drops the line logged by the constructor, so that later checks see just what the calls below
    // write.
    log.clear();
    EXPECT_FALSE(p.subscribe());
    EXPECT_TRUE(log.contains("[FUTURES] Cannot subscribe ES - not connected", "WARNING")) << log.dump();
    EXPECT_FALSE(p.get_price());
    EXPECT_FALSE(p.is_available());
    EXPECT_FALSE(p.get_market_data_type());
    EXPECT_FALSE(p.is_delayed());
    EXPECT_EQ(p.contract(), nullptr);
    EXPECT_EQ(p.ticker(), nullptr);
    EXPECT_FALSE(p.get_contract_symbol());

    log.clear();
    p.unsubscribe();  // no line: no cancel, no log line
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    // A spec without a futures part cannot build a contract.
    FuturesProvider lone(&ib, es(), registry);
    log.clear();
    // Construction accepted this instrument; the lack of futures shows only here, as an empty
    // result and an ERROR line and not as an exception.
    EXPECT_FALSE(lone.get_contract());
    EXPECT_TRUE(log.contains("[FUTURES] Failed to create contract: ", "ERROR")) << log.dump();
}

// ---- against FakeTws on 127.0.0.1 ------------------------------------------------------------

std::string es_month() { return get_active_contract_month_raw({3, 6, 9, 12}, 8); }

// TWS answers the month with the full last trading date, as it does for futures.
test::FakeTws::Script es_script(bool with_ticks = true) {
    test::FakeTws::Script s;
    test::FakeContract es;
    es.conId = 495512563;
    es.symbol = "ES";
    es.secType = "FUT";
    // Turns a month such as 202503 into the eight-digit 20250318. The day is arbitrary; what
    // matters is that the answer is longer than the month asked for and starts with it.
    es.lastTradeDateOrContractMonth = es_month() + "18";
    es.exchange = "CME";
    es.multiplier = "50";
    es.localSymbol = "ESH7";
    es.tradingClass = "ES";
    s.contracts.push_back(es);
    if (with_ticks) {
        // The last price 5010.75 is also the midpoint of 5010.5 and 5011, so this price alone does
        // not show which was used; PriceOrderOverDeliveredValues tells them apart.
        s.market["ES"] = {test::price_tick(test::TICK_BID, "5010.5"), test::price_tick(test::TICK_ASK, "5011"),
                          test::price_tick(test::TICK_LAST, "5010.75")};
    }
    return s;
}

TEST_F(FuturesProviderTest, SubscribesTheActiveMonthAndKeepsItsLine) {
    test::ProviderSession session(es_script());
    FuturesProvider p(&session.ib, spx(), registry);
    test::LogCapture log;
    ASSERT_TRUE(p.subscribe()) << log.dump();
    const std::string month = es_month();
    // The month is the six-digit one that was requested, not the full date from the answer.
    EXPECT_TRUE(log.contains("[FUTURES] ES contract: " + month + " (CME)", "DEBUG")) << log.dump();
    EXPECT_TRUE(log.contains("[FUTURES] Qualifying ES " + month + "...", "INFO")) << log.dump();
    EXPECT_TRUE(log.contains("[FUTURES] Waiting for ES data...", "INFO")) << log.dump();
    EXPECT_TRUE(log.contains("[FUTURES] Subscribed to ES (" + month + "): 5010.75", "INFO")) << log.dump();

    // The request carried exactly the five fields; the line is streaming with no extra ticks.
    const auto details = session.fake.log_of("reqContractDetails");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(test::fields_of(details[0], {"conId", "symbol", "secType", "lastTradeDateOrContractMonth", "exchange",
                                           "currency", "multiplier", "localSymbol", "tradingClass"}),
              (std::map<std::string, std::string>{{"conId", "0"},
                                                  {"symbol", "ES"},
                                                  {"secType", "FUT"},
                                                  {"lastTradeDateOrContractMonth", month},
                                                  {"exchange", "CME"},
                                                  {"currency", "USD"},
                                                  {"multiplier", "50"},
                                                  {"localSymbol", ""},
                                                  {"tradingClass", ""}}));
    const auto lines = session.fake.log_of("reqMktData");
    ASSERT_EQ(lines.size(), 1u);
    // The line is opened with the contract id from the answer, where the details request above
    // still carried 0.
    EXPECT_EQ(test::fields_of(lines[0], {"conId", "genericTickList", "snapshot", "regulatorySnapshot"}),
              (std::map<std::string, std::string>{
                  {"conId", "495512563"}, {"genericTickList", ""}, {"snapshot", "0"}, {"regulatorySnapshot", "0"}}));

    ASSERT_NE(p.contract(), nullptr);
    EXPECT_EQ(p.contract()->conId, 495512563);
    EXPECT_EQ(p.get_contract_symbol(), "ESH7");
    // Only the beginning is compared, because the provider now holds the completed date.
    EXPECT_TRUE(p.get_contract_month()->starts_with(month));
    EXPECT_TRUE(p.is_available());
    EXPECT_EQ(p.get_price(), 5010.75);
    EXPECT_EQ(p.get_market_data_type(), 1);
    EXPECT_EQ(p.is_delayed(), false);

    // Subscribing again in the same month sends nothing and keeps the line, although TWS
    // completed the month with its full date.
    log.clear();
    // Kept to compare identity: the same ticker object means that the line was not reopened.
    const auto ticker = p.ticker();
    EXPECT_TRUE(p.subscribe());
    EXPECT_EQ(p.ticker(), ticker);
    // Compared as whole strings, 202503 and the completed 20250318 would differ and each call
    // would roll the line.
    EXPECT_FALSE(log.contains("Rolling")) << log.dump();
    EXPECT_FALSE(log.contains("Qualifying")) << log.dump();
    EXPECT_EQ(session.fake.log_of("reqContractDetails").size(), 1u);
    EXPECT_EQ(session.fake.log_of("reqMktData").size(), 1u);
    EXPECT_TRUE(session.fake.log_of("cancelMktData").empty());
}

TEST_F(FuturesProviderTest, PriceOrderOverDeliveredValues) {
    test::ProviderSession session(es_script());
    FuturesProvider p(&session.ib, spx(), registry);
    ASSERT_TRUE(p.subscribe());
    // Ticks are addressed by request id, which exists once subscribe() has opened the line.
    const int req = session.fake.mkt_req_id("ES").value();
    const std::string U = test::UNSET_PRICE_TEXT;
    struct Case {
        const char* name;
        std::string bid, ask, last;
        std::optional<double> price;
    };
    // Zero, -1 and the unset text all count as no value. With 100 and 100.5 and no last, the price
    // is the midpoint 100.25. A bid of 101 above an ask of 100.5 makes a midpoint meaningless, so
    // the bid is used.
    for (const auto& c : std::vector<Case>{
             {"last wins whatever the quote", "100", "100.5", "101.25", 101.25},
             {"no last: midpoint", "100", "100.5", "-1", 100.25},
             {"crossed quote: the bid", "101", "100.5", "0", 101.0},
             {"only the ask", "-1", "100.5", U, 100.5},
             {"only the bid", "99.75", U, U, 99.75},
             {"nothing delivered", U, "0", "-1", std::nullopt},
         }) {
        // Each case sends bid, ask and last together, so no value from the case before can affect
        // the price.
        ASSERT_TRUE(session.deliver(req,
                                    {test::price_tick(test::TICK_BID, c.bid), test::price_tick(test::TICK_ASK, c.ask),
                                     test::price_tick(test::TICK_LAST, c.last)},
                                    p.ticker()))
            << c.name;
        EXPECT_EQ(p.get_price(), c.price) << c.name;
        EXPECT_EQ(p.is_available(), c.price.has_value()) << c.name;
    }

    // Delayed or not comes from the market-data type alone.
    for (auto [type, delayed] : std::vector<std::pair<int, bool>>{{2, false}, {3, true}, {4, true}, {1, false}}) {
        // The pairs end with 1 after 3 and 4, which shows that the flag also goes back to not
        // delayed.
        session.fake.send(test::ServerMessage(58).add(1).add(req).add(type));
        // The message arrives asynchronously, so the session is pumped until the provider reports
        // the new type.
        ASSERT_TRUE(session.pump_until([&] { return p.get_market_data_type() == type; })) << type;
        EXPECT_EQ(p.is_delayed(), delayed) << type;
    }
}

TEST_F(FuturesProviderTest, LineWithoutInitialDataStillCounts) {
    // The contract is known, but the script has no ticks for it.
    test::ProviderSession session(es_script(false));
    FuturesProvider p(&session.ib, spx(), registry);
    test::LogCapture log;
    // Success means that the line is open, not that a price has come in; callers have to ask
    // is_available() for that.
    EXPECT_TRUE(p.subscribe());
    EXPECT_TRUE(log.contains("[FUTURES] Subscribed to ES but no initial data. Ticker: last=nan, bid=nan, ask=nan",
                             "WARNING"))
        << log.dump();
    EXPECT_FALSE(p.is_available());
    EXPECT_FALSE(p.get_price());
    EXPECT_NE(p.ticker(), nullptr);
}

TEST_F(FuturesProviderTest, UnrecognisedContractOpensNoLine) {
    test::FakeTws::Script script = es_script();
    // Ticks for ES stay in the script, so a line opened by mistake would deliver prices.
    script.contracts.clear();
    test::ProviderSession session(script);
    FuturesProvider p(&session.ib, spx(), registry);
    test::LogCapture log;
    EXPECT_FALSE(p.subscribe());
    EXPECT_EQ(log.count("[FUTURES] TWS does not know ES "), 1) << log.dump();
    EXPECT_TRUE(log.contains("- no futures line, no futures price", "WARNING"));
    // An empty request log proves something only after everything already sent has reached the
    // fake.
    ASSERT_TRUE(session.flush());
    EXPECT_TRUE(session.fake.log_of("reqMktData").empty());
    EXPECT_EQ(p.ticker(), nullptr);
    EXPECT_EQ(p.contract(), nullptr);
    EXPECT_FALSE(p.is_available());
}

TEST_F(FuturesProviderTest, UnsubscribeForgetsTheLineEvenWhenTheCancelFails) {
    test::ProviderSession session(es_script());
    FuturesProvider p(&session.ib, spx(), registry);
    ASSERT_TRUE(p.subscribe());
    test::LogCapture log;
    p.unsubscribe();
    EXPECT_TRUE(log.contains("[FUTURES] Unsubscribed from ES", "INFO")) << log.dump();
    EXPECT_EQ(p.ticker(), nullptr);
    EXPECT_EQ(p.contract(), nullptr);
    // The cancel reaches the fake asynchronously, so its arrival is waited for.
    ASSERT_TRUE(session.fake.wait_for_count("cancelMktData", 1));

    ASSERT_TRUE(p.subscribe());
    session.fake.drop();
    // Waits until the client itself has noticed the loss, so that the cancel below meets a closed
    // connection.
    ASSERT_TRUE(session.pump_until([&] { return !session.ib.isConnected(); }));
    log.clear();
    p.unsubscribe();
    // The failed cancel is logged and not thrown, and the ticker and contract are dropped all the
    // same, so no stale price is served.
    EXPECT_TRUE(log.contains("[FUTURES] Error unsubscribing ES: ", "ERROR")) << log.dump();
    EXPECT_EQ(p.ticker(), nullptr);
    EXPECT_EQ(p.contract(), nullptr);
    EXPECT_FALSE(p.get_price());
    EXPECT_FALSE(p.is_available());

    // Not connected any more: refused before anything is built.
    log.clear();
    EXPECT_FALSE(p.subscribe());
    EXPECT_TRUE(log.contains("[FUTURES] Cannot subscribe ES - not connected", "WARNING")) << log.dump();
}

TEST_F(FuturesProviderTest, ConnectionLostWhileQualifyingAbortsTheSubscribe) {
    test::ProviderSession session(es_script());
    FuturesProvider p(&session.ib, spx(), registry);
    // The client still believes it is connected, so subscribe() gets past its first check and
    // meets the loss while qualifying; hence a different message from "Cannot subscribe".
    session.drop_unnoticed();
    test::LogCapture log;
    EXPECT_FALSE(p.subscribe());
    EXPECT_TRUE(log.contains("[FUTURES] ES subscription aborted - not connected", "WARNING")) << log.dump();
    EXPECT_EQ(p.ticker(), nullptr);
}

TEST_F(FuturesProviderTest, ANewActiveMonthRollsTheLine) {
    test::FakeTws::Script script = es_script();
    // A copy and not a reference, so the March values set on the front entry below leave it
    // unchanged.
    test::FakeContract june = script.contracts.front();
    june.conId = 551601561;
    june.lastTradeDateOrContractMonth = "20250620";
    june.localSymbol = "ESM5";
    // es_script() uses the month active on the day of the run; this test has its own clock and
    // needs fixed dates.
    script.contracts.front().lastTradeDateOrContractMonth = "20250321";
    script.contracts.front().localSymbol = "ESH5";
    script.contracts.push_back(june);
    test::ProviderSession session(script);

    date::year_month_day today{date::year(2025), date::month(3), date::day(12)};
    // The lambda captures today by reference, so assigning to it later moves the provider's date.
    // It is declared before the provider so that it outlives it.
    FuturesProvider p(&session.ib, spx(), registry, [&today] { return today; });
    ASSERT_TRUE(p.subscribe());
    EXPECT_EQ(p.get_contract_symbol(), "ESH5");
    // Remembered now, so that the cancel can be matched to the March line and not to its
    // successor.
    const int march_line = session.fake.mkt_req_id("ES").value();

    // Eight days before 21 March is 13 March, and on that day June is already the active month; on
    // the 12th it was still March.
    today = date::year_month_day{date::year(2025), date::month(3), date::day(13)};  // March's rollover date
    test::LogCapture log;
    ASSERT_TRUE(p.subscribe());
    EXPECT_TRUE(log.contains("[FUTURES] ES: Rolling from 202503 to 202506", "INFO")) << log.dump();
    EXPECT_TRUE(log.contains("[FUTURES] Unsubscribed from ES", "INFO")) << log.dump();
    ASSERT_TRUE(session.fake.wait_for_count("cancelMktData", 1));
    EXPECT_EQ(session.fake.log_of("cancelMktData")[0].get("reqId"), std::to_string(march_line));
    // Two in all: one for March and one for June.
    EXPECT_EQ(session.fake.log_of("reqMktData").size(), 2u);
    EXPECT_EQ(p.get_contract_symbol(), "ESM5");
    EXPECT_EQ(p.contract()->conId, 551601561);
    EXPECT_EQ(p.get_price(), 5010.75);
}

// The GUI thread reads while the worker opens, feeds and cancels lines.
using FuturesProviderConcurrency = FuturesProviderTest;
TEST_F(FuturesProviderConcurrency, GuiReadsWhileTheWorkerChangesLines) {
    test::ProviderSession session(es_script());
    FuturesProvider p(&session.ib, spx(), registry);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread gui([&] {
        while (!done.load()) {
            // The price is tested and used from a single call. A separate is_available()
            // beforehand would prove nothing, as the worker may cancel the line between the two.
            if (auto price = p.get_price()) {
                EXPECT_GT(*price, 0.0);
            }
            (void)p.is_available();
            (void)p.get_market_data_type();
            // Holds the result in a local for the same reason: a second call to contract() could
            // already return null.
            if (auto c = p.contract()) {
                EXPECT_EQ(c->symbol, "ES");
            }
            (void)p.get_contract_symbol();
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(p.subscribe());
        const int req = session.fake.mkt_req_id("ES").value();
        for (int i = 0; i < 5; ++i) {
            // The bid switches between 4999 and -1 while the last price runs from 5000 to 5004, so
            // the reader meets missing bids too, but any price it gets is positive.
            ASSERT_TRUE(session.deliver(req, {test::price_tick(test::TICK_LAST, std::to_string(5000 + i)),
                                              test::price_tick(test::TICK_BID, i % 2 ? "-1" : "4999")},
                                        p.ticker()));
        }
        p.unsubscribe();
    }
    // Has to come before the join, because the reader loops until it sees the flag.
    done = true;
    gui.join();
    // Makes sure that the reader really ran; without a single pass its checks would have shown
    // nothing.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace pelko
