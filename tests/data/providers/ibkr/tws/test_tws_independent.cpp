// FakeTws proven against a TWS client nobody here wrote: the npm package @stoqey/ib, driven by
// tests/independent/tws_peer/peer.js, must receive exactly what the fixture makes FakeTws send,
// and FakeTws's log must show that client's requests decoded by their documented layout. Where
// that client is known to lose information (the bid size inside a bid tick, the time after an
// expiry date), the raw wire is checked here instead. Runs through run_tws_peer.sh.

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/providers/ibkr/fake_tws.h"

namespace pelko::test {
namespace {

const std::string PEER_DIR = std::string(PELKO_TEST_SOURCE_DIR) + "/tests/independent/tws_peer";

// An absent key gives an empty string, so optional fixture fields can be left out; a key that is
// present but not a JSON string still throws.
std::string str(const nlohmann::json& j, const char* key) { return j.value(key, std::string()); }

// Builds the fake server's data from the same session.json that the peer is given on its command
// line, so both sides work from one fixture. Sections read with at() are mandatory and throw when
// missing, while text read through str() falls back to empty. Only server_version differs between
// the runs.
FakeTws::Script script_from(const nlohmann::json& s, int version) {
    FakeTws::Script script;
    script.server_version = version;
    for (const char* which : {"contract", "index"}) {
        const auto& c = s.at(which);
        FakeContract row;
        row.conId = c.at("conId");
        row.symbol = str(c, "symbol");
        row.secType = str(c, "secType");
        row.lastTradeDateOrContractMonth = str(c, "lastTradeDateOrContractMonth");
        row.strike = c.value("strike", 0.0);
        row.right = str(c, "right");
        row.exchange = str(c, "exchange");
        row.currency = str(c, "currency");
        row.localSymbol = str(c, "localSymbol");
        row.tradingClass = str(c, "tradingClass");
        row.multiplier = str(c, "multiplier");
        script.contracts.push_back(row);
    }
    for (const auto& c : s.at("chains")) {
        // Strikes and expirations stay as strings, so the fixture's exact spelling is kept instead
        // of a reformatted number.
        script.chains["SPX"].push_back(FakeChain{str(c, "exchange"), str(c, "tradingClass"), str(c, "multiplier"),
                                                 c.at("underlyingConId").get<int>(),
                                                 c.at("expirations").get<std::vector<std::string>>(),
                                                 c.at("strikes").get<std::vector<std::string>>()});
    }
    for (const auto& t : s.at("ticks")) {
        FakeTick tick;
        const std::string kind = str(t, "kind");
        // The last branch is a catch-all: a missing or misspelled kind becomes an option tick
        // instead of an error.
        tick.kind = kind == "price"     ? FakeTick::Kind::price
                    : kind == "size"    ? FakeTick::Kind::size
                    : kind == "generic" ? FakeTick::Kind::generic
                                        : FakeTick::Kind::option;
        tick.tickType = t.at("tickType");
        tick.value = str(t, "value");
        tick.size = str(t, "size");
        if (t.contains("greeks")) tick.greeks = t.at("greeks").get<std::vector<std::string>>();
        // Every tick goes under this one key, in fixture order, whatever contract the fixture
        // describes. Changing the fixture's symbol, strike or right means changing the key too.
        script.market["SPX|5800|C"].push_back(tick);
    }
    // Maps a fixture section to the bar size in the script key: rows in "daily" land under "SPX|1
    // day", rows in "intraday" under "SPX|1 min".
    for (const auto& [key, bar_size] : {std::pair{"daily", "1 day"}, std::pair{"intraday", "1 min"}}) {
        for (const auto& b : s.at(key)) {
            script.bars[std::string("SPX|") + bar_size].push_back(
                FakeBar{str(b, "date1"), str(b, "date2"), str(b, "open"), str(b, "high"), str(b, "low"),
                        str(b, "close"), str(b, "volume"), str(b, "wap"), b.at("count").get<int>()});
        }
    }
    return script;
}

// Joins fields the way they sit on the wire, each followed by a NUL: {"1", "6"} becomes four
// bytes. The closing NUL makes the last field match whole, so a search ending in "5800" does not
// accept "58001".
std::string fields(std::initializer_list<const char*> f) {
    std::string out;
    for (const char* x : f) out.append(x).push_back('\0');
    return out;
}

TEST(TwsIndependentClient, StoqeyIbAgainstFakeTws) {
    if (!std::getenv("PELKO_TWS_PEER_TEST")) GTEST_SKIP() << "runs through tests/independent/run_tws_peer.sh";
    std::ifstream in(PEER_DIR + "/session.json");
    const nlohmann::json session = nlohmann::json::parse(in);
    for (int version : {163, 176}) {
        // A fresh fake for each version starts with its own log, so the exact request counts below
        // apply to a single session.
        FakeTws fake(script_from(session, version));
        const std::string out_file = testing::TempDir() + "/tws_peer_" + std::to_string(version) + ".txt";
        // The single quotes keep paths with spaces in one piece, and 2>&1 comes after the redirect
        // so that error output reaches the file as well.
        const std::string cmd = "node '" + PEER_DIR + "/peer.js' " + std::to_string(fake.port()) + " '" + PEER_DIR +
                                "/session.json' > '" + out_file + "' 2>&1";
        // Blocks until the peer exits, so the log and raw bytes are read only after its session
        // has ended.
        const int rc = std::system(cmd.c_str());
        std::ifstream out(out_file);
        std::stringstream text;
        text << out.rdbuf();
        EXPECT_EQ(rc, 0) << "server version " << version << ":\n" << text.str();

        // That client's requests, decoded by the documented layouts.
        const auto log = fake.log();
        // Fatal, because log[0] is read next; the size assertions below guard their indexing in
        // the same way.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].get("range"), "v100..193");
        for (const auto& m : log) {
            if (m.name != "unknown") {
                EXPECT_FALSE(m.malformed) << m.name << " at " << version;
            }
        }
        const auto start = fake.log_of("startApi");
        ASSERT_EQ(start.size(), 1u);
        EXPECT_EQ(start[0].get("clientId"), "7");
        const auto details = fake.log_of("reqContractDetails");
        ASSERT_EQ(details.size(), 1u);
        EXPECT_EQ(details[0].get("symbol"), "SPX");
        EXPECT_EQ(details[0].get("secType"), "OPT");
        EXPECT_EQ(details[0].get("lastTradeDateOrContractMonth"), "20250117");
        // Compared as a number because a client may write 5800 or 5800.0. If parsing fails,
        // strike_value stays 0.0 and the comparison fails, printing the text received.
        const std::string strike = details[0].get("strike");
        double strike_value = 0.0;
        std::from_chars(strike.data(), strike.data() + strike.size(), strike_value);
        EXPECT_EQ(strike_value, 5800.0) << strike;
        EXPECT_EQ(details[0].get("right"), "C");
        const auto chains = fake.log_of("reqSecDefOptParams");
        ASSERT_EQ(chains.size(), 1u);
        EXPECT_EQ(chains[0].get("underlyingSymbol"), "SPX");
        EXPECT_EQ(chains[0].get("underlyingSecType"), "IND");
        EXPECT_EQ(chains[0].get("underlyingConId"), "416904");
        const auto mkt = fake.log_of("reqMktData");
        ASSERT_EQ(mkt.size(), 1u);
        EXPECT_EQ(mkt[0].get("reqId"), "3");
        EXPECT_EQ(mkt[0].get("conId"), "1001");
        EXPECT_EQ(mkt[0].get("genericTickList"), "101");
        EXPECT_EQ(mkt[0].get("snapshot"), "0");
        ASSERT_EQ(fake.log_of("cancelMktData").size(), 1u);
        EXPECT_EQ(fake.log_of("cancelMktData")[0].get("reqId"), "3");
        const auto hist = fake.log_of("reqHistoricalData");
        // Order matters here: the daily request must arrive before the intraday one.
        ASSERT_EQ(hist.size(), 2u);
        EXPECT_EQ(hist[0].get("durationStr"), "6 M");
        EXPECT_EQ(hist[0].get("barSizeSetting"), "1 day");
        EXPECT_EQ(hist[0].get("whatToShow"), "TRADES");
        EXPECT_EQ(hist[0].get("useRTH"), "1");
        EXPECT_EQ(hist[0].get("formatDate"), "1");
        EXPECT_EQ(hist[1].get("barSizeSetting"), "1 min");
        EXPECT_EQ(hist[1].get("formatDate"), "2");

        // On the raw wire: the bid tick carried its size, and the expiry its time.
        const std::string raw = fake.raw_sent();
        // Reads as message 1 (tick price), version 6, request 3, tick type 1 (bid), price 12.5,
        // size 7, attribute mask 0. The request id is the one checked in reqMktData above.
        EXPECT_NE(raw.find(fields({"1", "6", "3", "1", "12.5", "7", "0"})), std::string::npos);
        // Looks for the expiry with its time directly followed by the strike, whereas the client's
        // own request carried only 20250117.
        EXPECT_NE(raw.find(fields({"20250117 16:00", "5800"})), std::string::npos);
    }
}

}  // namespace
}  // namespace pelko::test
