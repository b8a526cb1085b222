// The client driver against FakeTws on 127.0.0.1: handshake and version gating, qualification,
// market data with placeholders and delayed ticks, option parameters, historical bars, pacing,
// error routing, dropped connections and the loop's posting rules.

#include "data/providers/ibkr/tws/tws_client.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "data/providers/ibkr/fake_tws.h"
#include "data/providers/ibkr/option_chain_script.h"
#include "support/log_capture.h"
#include "support/pump_until.h"
#include "utils/error_messages.h"

namespace pelko::tws {
namespace {

using test::FakeBar;
using test::FakeChain;
using test::FakeContract;
using test::FakeTick;
using test::FakeTws;

// Short limits let a test that gets no answer fail after about two seconds instead of holding up
// the run.
ClientOptions quick() {
    ClientOptions o;
    o.connect_timeout = 2.0;
    o.request_timeout = 2.0;
    return o;
}

FakeContract option_row(int conId, double strike, const char* right) {
    FakeContract c;
    c.conId = conId;
    c.symbol = "SPX";
    c.secType = "OPT";
    c.lastTradeDateOrContractMonth = "20250117";
    c.strike = strike;
    c.right = right;
    c.exchange = "SMART";
    c.tradingClass = "SPXW";
    c.multiplier = "100";
    // The strike takes eight digits in thousandths, so 5800 becomes 05800000. The single leading
    // zero and the three trailing ones fit whole strikes of four digits only.
    c.localSymbol = std::string("SPXW  250117") + right + "0" + std::to_string(static_cast<int>(strike)) + "000";
    return c;
}

// Holds one index, a call and a put at 5800, and two ES futures. Tests depend on what is absent as
// well: a strike of 5805 has no row, so asking for it finds nothing.
FakeTws::Script base_script(int version = 176) {
    FakeTws::Script s;
    s.server_version = version;
    FakeContract spx;
    spx.conId = 416904;
    spx.symbol = "SPX";
    spx.secType = "IND";
    spx.exchange = "CBOE";
    spx.localSymbol = "SPX";
    s.contracts.push_back(spx);
    s.contracts.push_back(option_row(1001, 5800, "C"));
    s.contracts.push_back(option_row(1002, 5800, "P"));
    // Two listings match an ES future without a month: ambiguous.
    for (auto [id, month] : {std::pair{2001, "20250321"}, std::pair{2002, "20250620"}}) {
        FakeContract es;
        es.conId = id;
        es.symbol = "ES";
        es.secType = "FUT";
        es.lastTradeDateOrContractMonth = month;
        es.exchange = "CME";
        es.multiplier = "50";
        s.contracts.push_back(es);
    }
    return s;
}

// The fake is declared before the client, so it is built first and destroyed last: the client
// always has a live server to connect to, and goes away before the server does.
struct Connected {
    FakeTws fake;
    TwsClient client;
    explicit Connected(FakeTws::Script script, ClientOptions options = quick())
        : fake(std::move(script)), client(std::move(options)) {
        client.connect("127.0.0.1", fake.port(), 5);
    }
};

TEST(TwsClientHandshake, ConnectsAtBothServerVersions) {
    // These are the lowest and the highest version that the client accepts, so both message
    // layouts go through a real session.
    for (int version : {163, 176}) {
        Connected c(base_script(version));
        EXPECT_TRUE(c.client.isConnected()) << version;
        EXPECT_EQ(c.client.serverVersion(), version);
        EXPECT_EQ(c.client.managedAccounts(), std::vector<std::string>{"DU1234567"});
        EXPECT_EQ(c.client.twsConnectionTime(), "20250102 09:30:00 EST");
        // The fake records messages as they arrive, which may be after connect has returned. Its
        // log may be read only once the expected count is there.
        ASSERT_TRUE(c.fake.wait_for_count("startApi", 1));
        const auto hello = c.fake.log_of("handshake");
        ASSERT_EQ(hello.size(), 1u);
        EXPECT_EQ(hello[0].get("range"), "v100..176");
        const auto start = c.fake.log_of("startApi")[0];
        EXPECT_EQ(start.get("clientId"), "5");
        EXPECT_FALSE(start.malformed);

        // Qualification in one batch: known, unknown and ambiguous contracts.
        Contract known = Option("SPX", "20250117", 5800, "C", "SMART", "USD", "100", "SPXW");
        // The script has no row at 5805, so the lookup finds no contract.
        Contract unknown = Option("SPX", "20250117", 5805, "C", "SMART", "USD", "100", "SPXW");
        // The empty month matches both ES rows, 2001 and 2002; the client must not pick one of
        // them.
        Contract ambiguous = Future("ES", "", "CME", "USD", "50");
        // The contracts are passed by pointer and filled in place. Only those with a single match
        // come back in the result, while the other two keep their contract id of 0.
        const auto qualified = c.client.qualifyContracts(std::vector<Contract*>{&known, &unknown, &ambiguous});
        ASSERT_EQ(qualified.size(), 1u) << version;
        EXPECT_EQ(known.conId, 1001);
        EXPECT_EQ(known.localSymbol, "SPXW  250117C05800000");
        EXPECT_EQ(known.tradingClass, "SPXW");
        EXPECT_EQ(unknown.conId, 0);
        EXPECT_EQ(ambiguous.conId, 0);
        for (const auto& m : c.fake.log_of("reqContractDetails")) EXPECT_FALSE(m.malformed) << version;

        for (const auto& account : c.client.managedAccounts()) c.client.reqAccountUpdates(false, account);
        // A zero sleep gives the loop a turn before the test waits for the request at the fake.
        c.client.sleep(0);
        ASSERT_TRUE(c.fake.wait_for_count("reqAccountUpdates", 1));
        const auto updates = c.fake.log_of("reqAccountUpdates")[0];
        EXPECT_EQ(updates.get("subscribe"), "0");
        EXPECT_EQ(updates.get("acctCode"), "DU1234567");
    }
}

TEST(TwsClientHandshake, RefusesAServerTooOld) {
    FakeTws fake(base_script(157));
    TwsClient client(quick());
    try {
        client.connect("127.0.0.1", fake.port(), 5);
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "connected to version 157";
    } catch (const TwsConnectionError& e) {
        EXPECT_NE(std::string(e.what()).find("TWS/IB Gateway too old"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(client.isConnected());
}

TEST(TwsClientHandshake, DelayedSilentAndClosedHandshakes) {
    {
        auto s = base_script();
        s.handshake = FakeTws::Handshake::delay;
        // The delay of 150 ms lies well within the connect limit of two seconds, so a slow server
        // still has to be accepted.
        s.handshake_delay_ms = 150;
        FakeTws fake(s);
        TwsClient client(quick());
        client.connect("127.0.0.1", fake.port(), 5);
        EXPECT_TRUE(client.isConnected());
    }
    struct Case {
        FakeTws::Handshake mode;
        // Null where just the exception type is tested and no particular wording is expected.
        const char* user_text;
    } cases[] = {
        {FakeTws::Handshake::silent, "Connection timed out. Check that API is running and port is correct."},
        {FakeTws::Handshake::close, nullptr},
    };
    for (const Case& c : cases) {
        auto s = base_script();
        s.handshake = c.mode;
        FakeTws fake(s);
        TwsClient client(quick());
        try {
            // The last argument limits this call to 0.3, so the silent server does not use up the
            // full two seconds.
            client.connect("127.0.0.1", fake.port(), 5, true, 0.3);
            FAIL() << "connected";
        } catch (const TwsConnectionError& e) {
            if (c.user_text) {
                EXPECT_EQ(get_user_friendly_error(e.what()), c.user_text) << e.what();
            }
        }
        // A failed handshake must not leave the client half connected, whichever way it ended.
        EXPECT_FALSE(client.isConnected());
    }
}

TEST(TwsClientHandshake, ClientIdInUseReports326ThenTheClose) {
    auto s = base_script();
    // The first connect below uses id 5 and is turned down; id 6 is free.
    s.client_ids_in_use = {5};
    FakeTws fake(s);
    TwsClient client(quick());
    std::vector<int> codes;
    client.add_error_handler([&](int reqId, int code, const std::string&, const Contract* contract) {
        codes.push_back(code);
        // The refusal answers no request, so the id is -1 and there is no contract to pass along.
        EXPECT_EQ(reqId, -1);
        EXPECT_EQ(contract, nullptr);
    });
    try {
        client.connect("127.0.0.1", fake.port(), 5);
        FAIL() << "connected with a taken id";
    } catch (const TwsConnectionError& e) {
        // The code has to be part of the exception text, since get_user_friendly_error gets
        // nothing but that text to choose its wording.
        EXPECT_NE(std::string(e.what()).find("326"), std::string::npos) << e.what();
        EXPECT_EQ(get_user_friendly_error(e.what()),
                  "Client ID already in use. Close other connections or use a different ID.");
    }
    // The handler has already run when connect throws, and the close that follows the refusal adds
    // no second code.
    EXPECT_EQ(codes, std::vector<int>{326});
    // The next id is accepted on the same client object.
    client.connect("127.0.0.1", fake.port(), 6);
    EXPECT_TRUE(client.isConnected());
}

TEST(TwsClientHandshake, RefusedConnectAndNonLoopbackHosts) {
    int port = 0;
    {
        // A server is started and destroyed at once just to get a port number on which nobody
        // listens any more.
        FakeTws gone;
        port = gone.port();
    }
    TwsClient client(quick());
    try {
        client.connect("127.0.0.1", port, 5);
        FAIL() << "connected to a closed port";
    } catch (const TwsConnectionError& e) {
        EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos) << e.what();
        EXPECT_EQ(get_user_friendly_error(e.what()), "API not running. Please start TWS or IB Gateway first.");
    }
    // The list covers private and public IPv4, a private IPv4 address wrapped in IPv6, a plain
    // IPv6 address, host names and an empty host. One name merely begins with localhost, so
    // comparing a prefix would not be enough.
    for (const char* host : {"10.1.2.3", "192.168.0.10", "8.8.8.8", "::ffff:10.0.0.1", "2001:db8::1", "tws.example",
                             "localhost.example", ""}) {
        try {
            client.connect(host, 7497, 5);
            FAIL() << host;
        } catch (const TwsConnectionError& e) {
            // The text shows that the client itself turned the host down, before any attempt to
            // connect could fail for another reason.
            EXPECT_NE(std::string(e.what()).find("Refusing to connect"), std::string::npos) << host << ": " << e.what();
        }
    }
    FakeTws fake(base_script());
    // Other loopback addresses are allowed; nothing listens there, so TCP refuses them.
    for (const char* host : {"127.0.0.2", "::1"}) {
        TwsClient other(quick());
        try {
            // A successful connect is no failure here. The test asks only that an exception, if
            // one comes, does not carry the client's own refusal.
            other.connect(host, fake.port(), 5);
        } catch (const TwsConnectionError& e) {
            EXPECT_EQ(std::string(e.what()).find("Refusing"), std::string::npos) << host << ": " << e.what();
        }
    }
    TwsClient local(quick());
    local.connect("localhost", fake.port(), 5);
    EXPECT_TRUE(local.isConnected());
}

// Values are held as text, so a test can script placeholders digit for digit. Without a size
// argument the size field is empty.
FakeTick price(int type, const char* v, const char* size = "") {
    FakeTick t;
    t.kind = FakeTick::Kind::price;
    t.tickType = type;
    t.value = v;
    t.size = size;
    return t;
}
FakeTick size(int type, const char* v) {
    FakeTick t;
    t.kind = FakeTick::Kind::size;
    t.tickType = type;
    t.value = v;
    return t;
}
FakeTick generic(int type, const char* v) {
    FakeTick t;
    t.kind = FakeTick::Kind::generic;
    t.tickType = type;
    t.value = v;
    return t;
}
// The type is fixed at 13, which the client stores as the model Greeks. The eight values follow
// the wire order: volatility, delta, price, dividend, gamma, vega, theta, underlying price.
FakeTick greeks(std::vector<std::string> values) {
    FakeTick t;
    t.kind = FakeTick::Kind::option;
    t.tickType = 13;
    t.greeks = std::move(values);
    return t;
}

// The client handles incoming data only while its loop runs, so each check of the condition is
// followed by a short sleep that runs it. A plain wait on the condition would never see a change.
template <class Pred>
bool pump_until(TwsClient& client, Pred pred) {
    return test::pump_until(pred, [&] { client.sleep(0.01); });
}

TEST(TwsClientMarketData, PlaceholdersArriveAsSentAndNotComputedGreeksAreMarked) {
    auto s = base_script();
    // The key is symbol, strike and right. The Greeks stand last because the test waits for them
    // as the sign that the other ticks are in.
    s.market["SPX|5800|C"] = {
        price(1, "-1", "0"), price(2, "1.7976931348623157E308", "2147483647"), price(4, "0", "-1"),
        size(8, "9223372036854775807"), size(27, "2147483647"), price(9, "12.5"),
        greeks({"-1", "-2", "-1", "-1", "-2", "-2", "-2", "-1"}),
    };
    Connected c(s);
    Contract call = Option("SPX", "20250117", 5800, "C", "SMART", "USD", "100", "SPXW");
    // Qualifying first fills in contract id 1001, which the recorded request must carry further
    // down.
    c.client.qualifyContracts(call);
    const auto t = c.client.reqMktData(call, "101,106");
    int updates = 0;
    // The handler is attached before the loop runs again, so it sees the first message of this
    // line too and the count of eight below is exact.
    const int h = t->add_update_handler([&](Ticker&) { ++updates; });
    ASSERT_TRUE(pump_until(c.client, [&] { return t->modelGreeks().has_value(); }));
    EXPECT_EQ(t->bid(), -1.0);
    EXPECT_EQ(t->bidSize(), 0.0);
    // The placeholder is handed on unchanged and not turned into NaN; recognising it is up to the
    // reader of the ticker.
    EXPECT_EQ(t->ask(), UNSET_DOUBLE);
    EXPECT_EQ(t->askSize(), 2147483647.0);
    EXPECT_EQ(t->last(), 0.0);
    EXPECT_EQ(t->lastSize(), -1.0);
    EXPECT_GE(t->volume(), 9.2e18);
    EXPECT_EQ(t->callOpenInterest(), 2147483647.0);
    // No tick for this field was scripted, so it stays NaN while its neighbour has a value.
    EXPECT_TRUE(std::isnan(t->putOpenInterest()));
    EXPECT_EQ(t->close(), 12.5);
    EXPECT_EQ(t->marketDataType(), 1);
    EXPECT_TRUE(t->time().has_value());
    const auto g = *t->modelGreeks();
    EXPECT_TRUE(std::isnan(g.impliedVol));
    EXPECT_TRUE(std::isnan(g.delta));
    EXPECT_TRUE(std::isnan(g.gamma));
    EXPECT_EQ(g.theta, -2.0);
    EXPECT_EQ(updates, 8);  // the type message and seven ticks
    t->remove_update_handler(h);

    const auto req = c.fake.log_of("reqMktData").back();
    EXPECT_FALSE(req.malformed);
    EXPECT_EQ(req.get("conId"), "1001");
    EXPECT_EQ(req.get("genericTickList"), "101,106");
    EXPECT_EQ(req.get("snapshot"), "0");

    c.client.cancelMktData(call);
    ASSERT_TRUE(c.fake.wait_for_count("cancelMktData", 1));
    // The cancel names the line by its request id alone, so it has to repeat the id of the
    // request.
    EXPECT_EQ(c.fake.log_of("cancelMktData")[0].get("reqId"), req.get("reqId"));
    EXPECT_TRUE(c.client.tickers().empty());
    EXPECT_EQ(t->close(), 12.5);  // a ticker outlives its line
}

TEST(TwsClientMarketData, DelayedDataAfterMarketDataTypeThree) {
    auto s = base_script();
    // The ticks are scripted with their live ids. Once type 3 is requested the fake sends the
    // delayed ids instead, and the client must put them into the same fields, so 66 ends up as the
    // bid.
    s.market["SPX"] = {price(1, "5800.25", "3"), price(2, "5800.75", "4"), price(4, "5800.5", "1"),
                       price(9, "5790"), generic(24, "0.185")};
    Connected c(s);
    Contract spx = Index("SPX", "CBOE");
    c.client.qualifyContracts(spx);
    // This has to go out before the line is opened, because it decides which kind of ticks the
    // line gets.
    c.client.reqMarketDataType(3);
    const auto t = c.client.reqMktData(spx, "106");
    // The volatility is the last scripted tick, so once it is there the prices before it have been
    // handled.
    ASSERT_TRUE(pump_until(c.client, [&] { return !std::isnan(t->impliedVolatility()); }));
    EXPECT_EQ(t->marketDataType(), 3);
    EXPECT_EQ(t->bid(), 5800.25);
    EXPECT_EQ(t->bidSize(), 3.0);
    EXPECT_EQ(t->ask(), 5800.75);
    EXPECT_EQ(t->last(), 5800.5);
    EXPECT_EQ(t->close(), 5790.0);
    EXPECT_DOUBLE_EQ(t->impliedVolatility(), 0.185);
    EXPECT_EQ(c.fake.log_of("reqMarketDataType").at(0).get("marketDataType"), "3");
    // Delayed ids went over the wire (66 delayed bid), not the live ones.
    const std::string raw = c.fake.raw_sent();
    // The literals are split because \0 followed by the digit 6 would be read as one octal escape.
    // Joined, they spell message 1, version 6, the request id and tick type 66, each ended by a
    // NUL. The explicit lengths keep the embedded NULs.
    EXPECT_NE(raw.find(std::string("1\0" "6\0", 4) + std::to_string(*c.fake.mkt_req_id("SPX")) + std::string("\0" "66\0", 4)),
              std::string::npos);

    // Asking again for an open line replaces the request and keeps the ticker its holders read.
    const int first_id = *c.fake.mkt_req_id("SPX");
    const auto again = c.client.reqMktData(spx, "106");
    EXPECT_EQ(again, t);
    // The cancel and the new request may both be held by the pacer, and they are written only as
    // the loop runs.
    ASSERT_TRUE(pump_until(c.client, [&] { return c.client.pending_outgoing() == 0; }));  // paced out
    ASSERT_TRUE(c.fake.wait_for_count("cancelMktData", 1));
    EXPECT_EQ(c.fake.log_of("cancelMktData")[0].get("reqId"), std::to_string(first_id));
    ASSERT_TRUE(c.fake.wait_for_count("reqMktData", 2));
    EXPECT_EQ(c.client.tickers().size(), 1u);
}

TEST(TwsClientMarketData, HandlerMayCancelItsOwnLine) {
    auto s = base_script();
    s.market["SPX"] = {price(4, "5800.5", "1"), price(9, "5790")};
    Connected c(s);
    const Contract spx = Index("SPX", "CBOE");
    int updates = 0;
    {
        // Nobody but the client holds this ticker when its handler cancels the line.
        const auto t = c.client.reqMktData(spx);
        t->add_update_handler([&](Ticker& self) {
            ++updates;
            // Cancelling takes the ticker out of the client's list while one of its handlers is
            // still running. The client has to keep it alive until the handler returns, or self
            // would refer to a destroyed object.
            c.client.cancelMktData(self.contract());
        });
    }
    ASSERT_TRUE(pump_until(c.client, [&] { return c.client.tickers().empty(); }));
    // Gives the remaining scripted ticks time to arrive. They belong to a cancelled line and must
    // not reach the handler, so the count stays at one.
    c.client.sleep(0.05);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(c.fake.wait_for_count("cancelMktData", 1));
}

TEST(TwsClientRequests, OptionParametersOverSeveralExchanges) {
    auto s = base_script(163);
    s.chains["SPX"] = {
        FakeChain{"CBOE", "SPXW", "100", 416904, {"20250117", "20250124"}, {"5790", "5795", "5800"}},
        FakeChain{"SMART", "SPX", "100", 416904, {"20250321"}, {"5700", "5800"}},
        FakeChain{"SMART", "SPXW", "100", 416904, {"20250117"}, {"5795", "5800"}},
    };
    Connected c(s);
    // An empty exchange asks for the chains of all exchanges. The result keeps the order in which
    // the fake sent them, which the indexes below rely on.
    const auto all = c.client.reqSecDefOptParams("SPX", "", "IND", 416904);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].exchange, "CBOE");
    EXPECT_EQ(all[0].strikes, (std::vector<double>{5790, 5795, 5800}));
    EXPECT_EQ(all[1].tradingClass, "SPX");
    EXPECT_EQ(all[2].expirations, std::vector<std::string>{"20250117"});
    // Naming an exchange narrows the result to its own chains, here one out of three.
    EXPECT_EQ(c.client.reqSecDefOptParams("SPX", "CBOE", "IND", 416904).size(), 1u);
    // A symbol without chains gives an empty list, not an error or a time-out.
    EXPECT_TRUE(c.client.reqSecDefOptParams("NDX", "", "IND", 1).empty());
    const auto req = c.fake.log_of("reqSecDefOptParams")[0];
    EXPECT_EQ(req.get("underlyingSecType"), "IND");
    EXPECT_EQ(req.get("underlyingConId"), "416904");
    EXPECT_FALSE(req.malformed);
}

TEST(TwsClientRequests, HistoricalBarsDailyIntradayErrorsAndTimeOut) {
    auto s = base_script();
    s.bars["SPX|1 day"] = {FakeBar{"20250102", "20250102", "5850", "5890", "5830", "5868.5", "0", "0", 0},
                           FakeBar{"20250103", "20250103", "5868", "5900", "5860", "5899", "0", "0", 0}};
    // A bar carries its date twice, as text with a zone and as Unix seconds, so that the fake can
    // answer either date format.
    s.bars["SPX|1 min"] = {FakeBar{"20250102 09:30:00 US/Eastern", "1735828200", "5860", "5861", "5859", "5860.5",
                                   "10", "5860.2", 3}};
    // Requests for this key get no answer at all, which sets up the time-out at the end of the
    // test.
    s.silent_history = {"VIX|1 day"};
    Connected c(s);
    Contract spx = Index("SPX", "CBOE");
    c.client.qualifyContracts(spx);
    const auto daily = c.client.reqHistoricalData(spx, "", "6 M", "1 day", "TRADES", true, 1, false, 2.0);
    ASSERT_EQ(daily.size(), 2u);
    EXPECT_TRUE(daily[1].daily);
    EXPECT_EQ(daily[1].day, date::year_month_day(date::year(2025), date::month(1), date::day(3)));
    EXPECT_EQ(daily[1].close, 5899.0);
    // Format 1 asks for text dates and format 2 for Unix seconds; both must give the same instant.
    for (int format : {1, 2}) {
        const auto bars = c.client.reqHistoricalData(spx, "", "1 D", "1 min", "TRADES", true, format, false, 2.0);
        ASSERT_EQ(bars.size(), 1u) << format;
        EXPECT_EQ(bars[0].time, UtcTime::from_unix(1735828200)) << format;
    }
    const auto hist = c.fake.log_of("reqHistoricalData");
    EXPECT_EQ(hist[0].get("durationStr"), "6 M");
    EXPECT_EQ(hist[0].get("barSizeSetting"), "1 day");
    EXPECT_EQ(hist[0].get("whatToShow"), "TRADES");
    EXPECT_EQ(hist[0].get("useRTH"), "1");
    // Index 2 is the third request: the daily one came first, then the minute bars in format 1 and
    // in format 2.
    EXPECT_EQ(hist[2].get("formatDate"), "2");
    EXPECT_FALSE(hist[0].malformed);

    std::vector<int> codes;
    c.client.add_error_handler([&](int, int code, const std::string&, const Contract* contract) {
        if (code >= 2100 && code < 2200) return;  // farm notices that may trail the connect
        codes.push_back(code);
        // Inside the lambda a failed assertion leaves only the handler, but that is enough to keep
        // the next line from reading a null contract.
        ASSERT_NE(contract, nullptr);
        EXPECT_EQ(contract->symbol, "NDX");
    });
    // No bars are scripted for NDX, so the fake answers with error 162. The waiting call ends with
    // an empty result, and the handler is given the contract of the request.
    EXPECT_TRUE(c.client.reqHistoricalData(Index("NDX", "NASDAQ"), "", "6 M", "1 day", "TRADES", true).empty());
    EXPECT_EQ(codes, std::vector<int>{162});
    // Unanswered: cancelled after the time-out, no bars.
    EXPECT_TRUE(c.client.reqHistoricalData(Index("VIX", "CBOE"), "", "6 M", "1 day", "TRADES", true, 1, false, 0.2).empty());
    ASSERT_TRUE(c.fake.wait_for_count("cancelHistoricalData", 1));
}

// A monotonic clock the test moves by hand and the fake's thread may read.
struct SharedClock {
    // Held by shared pointer, so a clock function copied into the client or the fake stays valid
    // even if this struct is gone.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(100.0);
    MonotonicClock fn() const {
        return [p = now] { return p->load(); };
    }
    // The load and the store are two separate steps, so only one thread at a time may advance the
    // clock; others may read it.
    void advance(double s) const { now->store(now->load() + s); }
};

TEST(TwsClientPacing, NoSlidingSecondHoldsMoreThan45AndTheRestIsSpread) {
    // Client and fake read one clock, which moves only between turns, after every written
    // message has arrived: each arrival is stamped with the instant its message left.
    SharedClock clock;
    ClientOptions o = quick();
    o.clock = clock.fn();
    auto script = base_script();
    script.arrival_clock = clock.fn();
    FakeTws fake(script);
    TwsClient client(o);
    client.connect("127.0.0.1", fake.port(), 9);
    // The handshake is left out because the count it is compared with begins at the start message.
    const auto messages_arrived = [&](std::uint64_t n) {
        return fake.wait_for([n](const std::vector<test::ClientMessage>& log) {
            return static_cast<std::uint64_t>(std::count_if(log.begin(), log.end(), [](const auto& m) {
                       return m.name != "handshake";
                   })) >= n;
        });
    };
    constexpr int N = 120;
    // The clock stands still during this loop, so no budget comes back: the burst can leave and
    // the rest is held.
    for (int i = 0; i < N; ++i) client.reqMktData(Option("SPX", "20250117", 5000 + 5 * i, "C", "SMART"));
    // Written so far: the start message and the requests the pacer no longer holds.
    const auto written = [&] { return static_cast<std::uint64_t>(1 + N - client.pending_outgoing()); };
    // The limit of 5000 steps of 0.002 is ten seconds on the test clock, enough for 120 requests,
    // and it ends the loop if the queue ever stops draining.
    for (int step = 0; step < 5000 && client.pending_outgoing() > 0; ++step) {
        client.sleep(0);
        // Moving the clock before these messages arrive would stamp them too late and falsify the
        // windows measured below.
        ASSERT_TRUE(messages_arrived(written())) << step;
        clock.advance(0.002);
    }
    ASSERT_EQ(client.pending_outgoing(), 0u);
    const auto log = fake.log();
    EXPECT_LE(test::peak_messages_per_window(log, 1.0), 45);
    // A lower bound too, since a client that sent far too slowly would pass the upper one.
    EXPECT_GE(test::peak_messages_per_window(log, 1.0), 40);  // spread, not starved
    // Spread, not released in bursts: a tenth of a second holds the burst and a few tokens.
    EXPECT_LE(test::peak_messages_per_window(log, 0.1), 10);
    const auto reqs = fake.log_of("reqMktData");
    ASSERT_EQ(reqs.size(), static_cast<std::size_t>(N));
    // At 45 a second, 120 requests need about 2.7 seconds, so finishing within 3 shows that little
    // of the budget is wasted.
    EXPECT_LT(reqs.back().arrival - reqs.front().arrival, 3.0);
    EXPECT_EQ(reqs.front().get("strike"), "5000");
    // The last strike is 5000 + 5 * 119 = 5595.
    EXPECT_EQ(reqs.back().get("strike"), "5595");  // order kept across the waits
}

TEST(TwsClientPacing, ALineCancelledWhileItsRequestIsHeldNeverReachesTws) {
    SharedClock clock;
    ClientOptions o = quick();
    o.clock = clock.fn();
    FakeTws fake(base_script());
    TwsClient client(o);
    client.connect("127.0.0.1", fake.port(), 9);
    std::vector<Contract> lines;
    for (int i = 0; i < 10; ++i) lines.push_back(Option("SPX", "20250117", 5000 + 5 * i, "C", "SMART"));
    for (const Contract& c : lines) client.reqMktData(c);
    // Depends on how much of the burst the start message has used, so the test measures it and
    // works with differences from there on.
    const std::size_t held = client.pending_outgoing();
    ASSERT_GE(held, 5u);  // the burst is spent: the rest wait for tokens
    // At least five of the ten requests are held and they leave in order, so the last three are
    // certainly among them.
    for (int i = 7; i < 10; ++i) client.cancelMktData(lines[i]);  // still held: dropped, no cancel
    EXPECT_EQ(client.pending_outgoing(), held - 3);
    client.cancelMktData(lines[0]);  // already out: a cancel follows it
    // Three requests were dropped and one cancel was added: held - 3 + 1.
    EXPECT_EQ(client.pending_outgoing(), held - 2);
    // Four of the ten lines were cancelled, whether or not their requests had gone out.
    EXPECT_EQ(client.tickers().size(), 6u);
    for (int i = 0; i < 1000 && client.pending_outgoing() > 0; ++i) {
        clock.advance(0.01);
        client.sleep(0);
    }
    ASSERT_EQ(client.pending_outgoing(), 0u);
    ASSERT_TRUE(fake.wait_for_count("cancelMktData", 1));  // the last one queued: all is in
    const auto reqs = fake.log_of("reqMktData");
    // Ten requests less the three dropped ones. The first line still counts, as it had been sent
    // before its cancel.
    ASSERT_EQ(reqs.size(), 7u);
    // The last surviving line has index 6, so its strike is 5000 + 5 * 6 = 5030.
    EXPECT_EQ(reqs.back().get("strike"), "5030");
    const auto cancels = fake.log_of("cancelMktData");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].get("reqId"), reqs.front().get("reqId"));
}

TEST(TwsClientErrors, RoutedWithTheirRequestsContract) {
    auto s = base_script();
    // The fake grants two market data lines and answers the third request with error 101.
    s.line_budget = 2;
    Connected c(s);
    struct Seen {
        int reqId, code;
        std::string symbol;
    };
    std::vector<Seen> seen;
    c.client.add_error_handler([&](int reqId, int code, const std::string&, const Contract* contract) {
        if (code >= 2100 && code < 2200) return;  // farm notices that may trail the connect
        // The dash marks an error that came without a contract, so the checks can tell it from one
        // that belongs to a line.
        seen.push_back({reqId, code, contract ? contract->symbol + contract->right : "-"});
    });
    Contract call = Option("SPX", "20250117", 5800, "C", "SMART");
    Contract put = Option("SPX", "20250117", 5800, "P", "SMART");
    Contract third = Option("SPX", "20250117", 5805, "C", "SMART");
    c.client.reqMktData(call);
    c.client.reqMktData(put);
    c.client.reqMktData(third);  // past the budget: 101
    // Waits until the fake has seen the three requests. Before that it could not give the id of
    // the call, and the injected errors could overtake the 101.
    ASSERT_TRUE(c.fake.wait_for_count("reqMktData", 3));
    const int call_id = *c.fake.mkt_req_id("SPX", 5800, "C");
    c.fake.send_error(-1, 1100, "Connectivity between IB and Trader Workstation has been lost.");
    c.fake.send_error(-1, 1101, "Connectivity restored - data lost.");
    c.fake.send_error(-1, 1102, "Connectivity restored - data maintained.");
    c.fake.send_error(call_id, 10197, "No market data during competing live session");
    c.fake.send_error(call_id, 354, "Requested market data is not subscribed.");
    // Six errors are due: the 101 for the third line and the five injected ones.
    ASSERT_TRUE(pump_until(c.client, [&] { return seen.size() >= 6; }));
    std::string codes;
    for (const Seen& e : seen) codes += std::to_string(e.code) + " ";
    ASSERT_EQ(seen.size(), 6u) << codes;
    EXPECT_EQ(seen[0].code, 101);
    // The refused third line is a call as well, at 5805, which is why its label equals that of the
    // first line.
    EXPECT_EQ(seen[0].symbol, "SPXC");
    // The connectivity messages have id -1 and belong to the session, so no contract may be
    // attached to them.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(seen[i].reqId, -1);
        EXPECT_EQ(seen[i].symbol, "-");
    }
    EXPECT_EQ(seen[1].code, 1100);
    EXPECT_EQ(seen[3].code, 1102);
    EXPECT_EQ(seen[4].code, 10197);
    EXPECT_EQ(seen[4].symbol, "SPXC");
    EXPECT_EQ(seen[5].code, 354);
    EXPECT_TRUE(c.client.isConnected());  // notices and line errors never end the session
}

TEST(TwsClientConnection, AbruptDropEndsWaitsAndLines) {
    Connected c(base_script());
    const auto t = c.client.reqMktData(Index("SPX", "CBOE"));
    c.fake.send_raw(std::string("\x00\x00\x00", 3));  // half a frame, then the drop
    // Posted, so the drop happens in a turn of the loop, while the client is running.
    c.client.post([&] { c.fake.drop(); });
    ASSERT_TRUE(pump_until(c.client, [&] { return !c.client.isConnected(); }));
    // New calls must fail at once with a connection error instead of waiting for an answer that
    // cannot come.
    EXPECT_THROW(c.client.reqSecDefOptParams("SPX", "", "IND", 1), TwsConnectionError);
    EXPECT_THROW(c.client.reqMktData(Index("SPX", "CBOE")), TwsConnectionError);
    EXPECT_TRUE(c.client.tickers().empty());
    c.client.sleep(0.01);  // sleeping on a dropped connection is harmless
}

TEST(TwsClientConnection, OversizedFrameAndUnboundedCountEndTheConnection) {
    // The first entry is a bare length header of 16 MiB + 1. The second is an option parameters
    // payload whose expiration count, 999999999, is far more than the message holds.
    for (const std::string& bytes :
         {std::string("\x01\x00\x00\x01", 4),
          test::ServerMessage(75).add(3).add("CBOE").add(1).add("SPXW").add("100").add("999999999").payload()}) {
        Connected c(base_script());
        // Four bytes identify the bare header, which goes out as it is; the other entry still
        // needs a length prefix.
        if (bytes.size() == 4) {
            c.fake.send_raw(bytes);
        } else {
            c.fake.send(test::ServerMessage(999).add("skipped"));  // unknown ids are skipped first
            // Builds the big-endian prefix by hand. Three zero bytes and one length byte are
            // enough because the payload is shorter than 256 bytes.
            c.fake.send_raw(std::string(1, '\0') + std::string(1, '\0') + std::string(1, '\0') +
                            std::string(1, static_cast<char>(bytes.size())) + bytes);
        }
        ASSERT_TRUE(pump_until(c.client, [&] { return !c.client.isConnected(); })) << bytes.size();
        EXPECT_THROW(c.client.reqCurrentTime(), TwsConnectionError);
    }
}

TEST(TwsClientLoop, PostRunsOnTheLoopAndFailsOnceClosed) {
    Connected c(base_script());
    EXPECT_EQ(c.client.reqCurrentTime(), 1735828200);
    std::atomic<bool> ran{false};
    // Needs no atomic: the posted function runs on the thread that pumps the loop, which is the
    // same one that reads this value.
    std::thread::id ran_on;
    std::thread other([&] { c.client.post([&] { ran = true; ran_on = std::this_thread::get_id(); }); });
    // Joining first makes sure the function is queued before the loop is pumped.
    other.join();
    ASSERT_TRUE(pump_until(c.client, [&] { return ran.load(); }));
    EXPECT_EQ(ran_on, std::this_thread::get_id());

    // Waiting inside a loop callback is refused; reqMktData inside one is fine.
    bool refused = false;
    // The exception is caught within the callback, so the request after it still runs and shows
    // that the loop goes on working.
    c.client.post([&] {
        try {
            c.client.sleep(0.1);
        } catch (const TwsError&) {
            refused = true;
        }
        // Opening a line only queues a message and returns the ticker, so it needs no nested turn
        // of the loop.
        c.client.reqMktData(Index("SPX", "CBOE"));
    });
    c.client.sleep(0.01);
    EXPECT_TRUE(refused);
    EXPECT_EQ(c.client.tickers().size(), 1u);

    // Taken while the loop is open, so the last check covers a poster whose loop closes later.
    LoopPoster poster = c.client.poster();
    c.client.close_loop();
    EXPECT_TRUE(c.client.loop_closed());
    EXPECT_FALSE(c.client.isConnected());
    EXPECT_THROW(c.client.post([] {}), std::runtime_error);
    EXPECT_THROW(poster([] {}), std::runtime_error);
}

TEST(TwsClientLoop, PosterOutlivesTheClient) {
    LoopPoster poster;
    {
        TwsClient client(quick());
        poster = client.poster();
        poster([] {});  // queued on a loop nobody runs yet
    }
    // The poster has to learn that the loop is gone without touching the destroyed client, and
    // report it like a closed loop.
    EXPECT_THROW(poster([] {}), std::runtime_error);
}

TEST(TwsClientLoop, WaitingRequestsRefuseOtherThreads) {
    Connected c(base_script());
    bool refused = false;
    // The exception must be caught in this thread: one that leaves a thread's function ends the
    // whole program.
    std::thread other([&] {
        try {
            c.client.sleep(0.01);
        } catch (const TwsError&) {
            refused = true;
        }
    });
    // The join makes it valid to read the plain bool, as the other thread has finished writing it.
    other.join();
    EXPECT_TRUE(refused);
}

TEST(TwsClientLoop, SleepEndsByTheInjectedClockNotAfterItsLengthInRealTime) {
    // The loop runs on a thread of its own; the test clock jumps past the sleep's end from inside
    // the loop's first turn, on a quiet socket. Only the client's clock may decide when it ends.
    SharedClock clock;
    ClientOptions o = quick();
    o.clock = clock.fn();
    TwsClient client(o);
    std::mutex mutex;
    std::condition_variable woke;
    bool returned = false;
    // This thread did not build the client, yet its sleep must work: no connection has been made
    // here, unlike in the test above.
    std::thread loop([&] {
        // The clock starts at 100, so the sleep would end at 130. The posted function is queued
        // before the sleep begins and moves the clock to 131.
        client.post([&] { clock.advance(31.0); });
        client.sleep(30.0);
        // The flag is set under the mutex so that the waiting thread cannot miss the change
        // between its check and its wait.
        std::lock_guard lock(mutex);
        returned = true;
        woke.notify_all();
    });
    {
        // A generous bound: against the 30 s it would otherwise wait.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(woke.wait_for(lock, std::chrono::seconds(10), [&] { return returned; }));
    }
    loop.join();
}

TEST(TwsClientMarketData, AFailingHandlerIsLoggedOnceAndTheOthersStillRun) {
    auto s = base_script();
    // The bid is scripted last and is what the test waits for, so by then the two earlier ticks
    // have been handled.
    s.market["SPX"] = {price(4, "5800.5", "1"), price(9, "5790"), price(1, "5800.25", "2")};
    Connected c(s);
    test::LogCapture log;
    const auto t = c.client.reqMktData(Index("SPX", "CBOE"));
    int failures = 0, others = 0;
    t->add_update_handler([&](Ticker&) {
        ++failures;
        throw std::runtime_error("bad reading");
    });
    // Added after the failing handler, so it runs only if the exception does not cut the round of
    // handlers short.
    t->add_update_handler([&](Ticker&) { ++others; });
    ASSERT_TRUE(pump_until(c.client, [&] { return t->bid() == 5800.25; }));
    // There are three scripted ticks; the bound leaves room for further updates, such as the
    // market data type message.
    EXPECT_GE(failures, 3);
    EXPECT_EQ(others, failures);
    // The handler fails on every update but is logged a single time, so a broken one cannot flood
    // the log.
    EXPECT_EQ(log.count("[TWS] Update handler of the IND SPX line failed: bad reading"), 1) << log.dump();
    EXPECT_TRUE(log.contains("[TWS] Update handler of the IND SPX line failed", "ERROR"));
}

TEST(TwsClientConnection, LineCallsOnAConnectionThePeerClosedUnnoticedFailClearly) {
    // Cancelling and requesting are tested separately, each on a new connection, because the first
    // failure already marks the connection as closed.
    for (const bool cancel : {true, false}) {
        Connected c(base_script());
        const Contract spx = Index("SPX", "CBOE");
        c.client.reqMktData(spx);
        ASSERT_TRUE(c.fake.wait_for_count("reqMktData", 1));
        c.fake.drop();
        ASSERT_TRUE(c.fake.wait_for_disconnect());
        // The socket is closed on the fake's side, but the client learns of it only when it next
        // uses the socket or runs its loop. This is the state in which a request could get lost
        // without notice.
        ASSERT_TRUE(c.client.isConnected());  // the loop has not run since
        try {
            if (cancel) {
                c.client.cancelMktData(spx);
            } else {
                c.client.reqMktData(Index("VIX", "CBOE"));
            }
            FAIL() << "a request went nowhere silently (" << (cancel ? "cancel" : "request") << ")";
        } catch (const TwsConnectionError& e) {
            EXPECT_NE(std::string(e.what()).find("closed the connection"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(c.client.isConnected());
        // The failing call also has to clear up: requests still queued and open lines do not
        // survive the connection.
        EXPECT_EQ(c.client.pending_outgoing(), 0u);
        EXPECT_TRUE(c.client.tickers().empty());
    }
}

// Readers on another thread see whole values while the loop writes (run under ThreadSanitizer).
TEST(TwsClientConcurrency, TickerFieldsReadFromAnotherThread) {
    Connected c(base_script());
    const auto t = c.client.reqMktData(Index("SPX", "CBOE"));
    ASSERT_TRUE(c.fake.wait_for_count("reqMktData", 1));
    const int id = *c.fake.mkt_req_id("SPX");
    // The last prices run from 5801 to 6000, which gives the reader thread its range of valid
    // values. They are all sent before the loop is pumped.
    for (int i = 1; i <= 200; ++i) {
        test::ServerMessage m(1);
        m.add(6).add(id).add(4).add(5800.0 + i).add("1").add(0);
        c.fake.send(m);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> posted{0};
    std::thread gui([&] {
        while (!stop.load()) {
            const double last = t->last();
            // Until the first tick is handled the value is NaN; after that, anything outside the
            // sent range would be a value nobody wrote.
            if (!std::isnan(last) && (last < 5801 || last > 6000)) ++bad;
            (void)t->modelGreeks();
            (void)t->marketDataType();
            try {
                // Posting goes on while the loop is running, so the queue is used from both
                // threads at the same time.
                c.client.post([&] { ++posted; });
            } catch (const std::runtime_error&) {
            }
        }
    });
    // The result is kept and checked only after the join. Leaving the test here with the thread
    // still running would end the program, because a joinable std::thread was destroyed.
    const bool done = pump_until(c.client, [&] { return t->last() == 6000.0; });
    stop = true;
    gui.join();
    // Runs functions that are still queued while the counter they refer to exists.
    c.client.sleep(0);
    EXPECT_TRUE(done);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(posted.load(), 0);
}

}  // namespace
}  // namespace pelko::tws
