// The wire codec against byte fixtures written by hand from the documented message layouts,
// never produced by our own encoder, so that a fault shared by encoder and decoder cannot hide.

#include "data/providers/ibkr/tws/codec.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace pelko::tws::codec {
namespace {

// Fields joined with their NUL terminators, as they stand on the wire.
std::string wire(std::initializer_list<const char*> fields) {
    // Each field gets a terminator even when it is empty, so a trailing "" adds one NUL byte. The
    // expected payloads depend on this, because a missing empty field is a different message.
    std::string out;
    for (const char* f : fields) {
        out += f;
        out.push_back('\0');
    }
    return out;
}

TEST(TwsFraming, LengthPrefixIsBigEndianAndFramesSplitAcrossReads) {
    // The explicit length 4 is needed because the literal starts with a NUL, which would otherwise
    // end the string at once. The first payload is 9, NUL, 1, NUL, which makes 4 bytes; the second
    // prefix is 0x012C, or 256 + 44 = 300.
    const std::string bytes = std::string("\x00\x00\x00\x04", 4) + wire({"9", "1"}) + std::string("\x00\x00\x01\x2C", 4) +
                              std::string(300, 'x');
    FrameReader reader;
    std::vector<std::string> got;
    for (char c : bytes) {  // one byte per read: the worst split
        reader.feed(&c, 1);
        // The view owns no bytes, so each payload is copied into a string before the reader is fed
        // again.
        std::string_view p;
        while (reader.next(p)) got.emplace_back(p);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], wire({"9", "1"}));
    EXPECT_EQ(got[1].size(), 300u);
    // Nothing may stay behind once both frames are taken, neither header bytes nor payload.
    EXPECT_EQ(reader.buffered(), 0u);

    // The prefix counts the payload alone: "49" and "1" with their terminators are 3 + 2 = 5
    // bytes.
    EXPECT_EQ(frame(wire({"49", "1"})), std::string("\x00\x00\x00\x05", 4) + wire({"49", "1"}));
}

TEST(TwsFraming, FrameAboveSixteenMebibytesIsRefused) {
    FrameReader reader;
    const std::string header("\x01\x00\x00\x01", 4);  // 16 MiB + 1
    reader.feed(header.data(), header.size());
    std::string_view p;
    // The header alone is enough to refuse the frame; the reader must not wait for, or make room
    // for, a body of that size.
    EXPECT_THROW(reader.next(p), ProtocolError);

    FrameReader exact;
    const std::string limit("\x01\x00\x00\x00", 4);  // exactly 16 MiB: allowed, just incomplete
    exact.feed(limit.data(), limit.size());
    // False means more bytes are needed, which is different from the exception above.
    EXPECT_FALSE(exact.next(p));
}

TEST(TwsFraming, HandshakeAdvertisesTheVersionRange) {
    // The total of 17 is the four bytes of API with its NUL, a four-byte length and the nine
    // characters of v100..176. The length has to be given because the literal contains NULs.
    EXPECT_EQ(handshake(100, 176), std::string("API\0\x00\x00\x00\x09v100..176", 17));
    const ServerHello hello = decode_server_hello(wire({"176", "20250102 09:30:00 EST"}));
    EXPECT_EQ(hello.serverVersion, 176);
    EXPECT_EQ(hello.connectionTime, "20250102 09:30:00 EST");
}

TEST(TwsVersions, AcceptsDecimalSizeServersUpToThePlainTextMaximum) {
    // The accepted range is tested at both ends: 163 and 176 pass, while their neighbours 162 and
    // 177 are refused.
    for (int v : {163, 170, 176}) EXPECT_FALSE(version_refusal(v)) << v;
    for (int v : {100, 162}) {
        const auto why = version_refusal(v);
        // The reason is read through the optional below, so an accepted version has to stop the
        // test here.
        ASSERT_TRUE(why) << v;
        EXPECT_NE(why->find("TWS/IB Gateway too old"), std::string::npos);
    }
    EXPECT_TRUE(version_refusal(177));  // a server that ignored the range we asked for
}

// The contract id is left unset, which the market data request writes as 0 in its fourth field.
Contract spx_call() {
    Option c("SPX", "20250117", 5800.0, "C", "SMART", "USD", "100", "SPXW");
    return c;
}

TEST(TwsEncoders, RequestsFollowTheDocumentedFieldOrder) {
    Future es("ES", "202503", "CME", "USD", "50");
    // The struct gives the duration before the bar size, but the wire has them the other way
    // round: "6 M", "1 day" here goes out as "1 day", "6 M".
    HistoricalRequest daily{Index("SPX", "CBOE", "USD"), "", "6 M", "1 day", "TRADES", true, 1, false};
    struct Case {
        const char* what;
        std::string got;
        // Values that are not set still take their place on the wire. The future has no strike and
        // no right, so its contract details carry a 0 followed by an empty field, and whole
        // strikes are written without decimals, as 5800.
        std::string want;
    } cases[] = {
        {"start api", encode_start_api(7), wire({"71", "2", "7", ""})},
        {"market data", encode_req_mkt_data(176, 12, spx_call(), "101,106", false, false),
         wire({"1", "11", "12", "0", "SPX", "OPT", "20250117", "5800", "C", "100", "SMART", "", "USD", "", "SPXW", "0",
               "101,106", "0", "0", ""})},
        {"cancel market data", encode_cancel_mkt_data(12), wire({"2", "2", "12"})},
        {"contract details at 163", encode_req_contract_details(163, 3, es),
         wire({"9", "8", "3", "0", "ES", "FUT", "202503", "0", "", "50", "CME", "", "USD", "", "", "0", "", ""})},
        {"contract details at 176 adds the issuer id", encode_req_contract_details(176, 3, es),
         wire({"9", "8", "3", "0", "ES", "FUT", "202503", "0", "", "50", "CME", "", "USD", "", "", "0", "", "", ""})},
        {"historical", encode_req_historical_data(176, 4, daily),
         wire({"20", "4", "0", "SPX", "IND", "", "0", "", "", "CBOE", "", "USD", "", "", "0", "", "1 day", "6 M", "1",
               "TRADES", "1", "0", ""})},
        {"cancel historical", encode_cancel_historical_data(4), wire({"25", "1", "4"})},
        {"market data type", encode_req_market_data_type(3), wire({"59", "1", "3"})},
        {"option parameters", encode_req_sec_def_opt_params(5, "SPX", "", "IND", 416904),
         wire({"78", "5", "SPX", "", "IND", "416904"})},
        {"account updates off", encode_req_account_updates(false, "DU1234567"), wire({"6", "2", "0", "DU1234567"})},
        {"current time", encode_req_current_time(), wire({"49", "1"})},
    };
    // Whole byte strings are compared, so one dropped empty field fails the case. Contract details
    // end in two empty fields at 163 and in three at 176, and only the count of terminators tells
    // them apart.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

template <class T>
T decoded(int sv, const std::string& payload) {
    Message m = decode_message(sv, payload);
    // This check does not stop the test, so the index of the wrong alternative is recorded before
    // std::get throws bad_variant_access on the next line.
    EXPECT_TRUE(std::holds_alternative<T>(m)) << "message index " << m.index();
    return std::get<T>(m);
}

TEST(TwsDecoders, TicksCarryPricesSizesAsDecimalsAndGreeksWithMarkers) {
    // After the message id and its version come request id, tick type, price, size and attribute
    // mask. The size 12.5 shows that sizes may have a fraction.
    const auto price = decoded<TickPriceMsg>(176, wire({"1", "6", "42", "1", "5801.25", "12.5", "3"}));
    EXPECT_EQ(price.reqId, 42);
    EXPECT_EQ(price.tickType, 1);
    EXPECT_DOUBLE_EQ(price.price, 5801.25);
    EXPECT_DOUBLE_EQ(price.size, 12.5);
    EXPECT_EQ(price.attrMask, 3);

    // The largest double is a placeholder and passes through as UNSET_DOUBLE, whereas an empty
    // size becomes NaN and not 0, so a missing size cannot be taken for a real zero.
    const auto placeholder = decoded<TickPriceMsg>(176, wire({"1", "6", "42", "2", "1.7976931348623157E308", "", "0"}));
    EXPECT_EQ(placeholder.price, UNSET_DOUBLE);
    EXPECT_TRUE(std::isnan(placeholder.size));

    const auto size = decoded<TickSizeMsg>(163, wire({"2", "6", "42", "27", "9223372036854775807"}));
    EXPECT_EQ(size.tickType, 27);
    // The text is 2^63 - 1, which a double cannot hold exactly, so the check uses a lower bound
    // instead of equality.
    EXPECT_GE(size.size, 9.2e18);

    const auto generic = decoded<TickGenericMsg>(176, wire({"45", "6", "7", "24", "0.1853"}));
    EXPECT_EQ(generic.tickType, 24);
    EXPECT_DOUBLE_EQ(generic.value, 0.1853);

    const auto text = decoded<TickStringMsg>(176, wire({"46", "6", "7", "45", "1735828200"}));
    // A string tick stays text even when it looks like a number; reading it is left to the caller.
    EXPECT_EQ(text.value, "1735828200");

    // reqId, tick type, price-based flag, iv, delta, price, pv dividend, gamma, vega, theta, underlying.
    const auto computed =
        decoded<TickOptionComputationMsg>(176, wire({"21", "9", "13", "1", "0.21", "0.52", "12.4", "0", "0.0031",
                                                      "1.9", "-4.2", "5800.5"}));
    EXPECT_EQ(computed.tickType, 13);
    EXPECT_EQ(computed.greeks.tickAttrib, 1);
    EXPECT_DOUBLE_EQ(computed.greeks.impliedVol, 0.21);
    EXPECT_DOUBLE_EQ(computed.greeks.gamma, 0.0031);
    EXPECT_DOUBLE_EQ(computed.greeks.theta, -4.2);
    EXPECT_DOUBLE_EQ(computed.greeks.undPrice, 5800.5);

    // Here -1 marks a missing volatility, price, dividend or underlying price, and -2 a missing
    // delta, gamma, vega or theta. The decoder turns the markers into NaN for the fields checked
    // below, except for vega and theta.
    const auto not_computed = decoded<TickOptionComputationMsg>(
        176, wire({"21", "9", "13", "0", "-1", "-2", "-1", "-1", "-2", "-2", "-2", "-1"}));
    const OptionComputation& g = not_computed.greeks;
    EXPECT_TRUE(std::isnan(g.impliedVol));
    EXPECT_TRUE(std::isnan(g.delta));
    EXPECT_TRUE(std::isnan(g.optPrice));
    EXPECT_TRUE(std::isnan(g.gamma));
    EXPECT_TRUE(std::isnan(g.undPrice));
    EXPECT_EQ(g.theta, -2.0);  // left for the caller's own marker
    EXPECT_EQ(g.vega, -2.0);
}

TEST(TwsDecoders, ErrorGainsItsRejectFieldFromVersion166) {
    // An id of -1 means that the error belongs to no request. Both payloads carry the message
    // version 2; the newer one ends with one more field, empty here, which must not disturb the id
    // or the code.
    const auto old = decoded<ErrorMsg>(163, wire({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm"}));
    EXPECT_EQ(old.reqId, -1);
    EXPECT_EQ(old.code, 2104);
    EXPECT_EQ(old.text, "Market data farm connection is OK:usfarm");
    const auto now = decoded<ErrorMsg>(176, wire({"4", "2", "17", "200", "No security definition has been found", ""}));
    EXPECT_EQ(now.reqId, 17);
    EXPECT_EQ(now.code, 200);
}

TEST(TwsDecoders, SessionStartMessages) {
    EXPECT_EQ(decoded<NextValidIdMsg>(176, wire({"9", "1", "1"})).orderId, 1);
    // The list ends with a comma, which must not produce a third, empty account.
    const auto accounts = decoded<ManagedAccountsMsg>(176, wire({"15", "1", "DU111,DU222,"}));
    EXPECT_EQ(accounts.accounts, (std::vector<std::string>{"DU111", "DU222"}));
    const auto type = decoded<MarketDataTypeMsg>(176, wire({"58", "1", "42", "3"}));
    EXPECT_EQ(type.reqId, 42);
    EXPECT_EQ(type.marketDataType, 3);
    EXPECT_EQ(decoded<CurrentTimeMsg>(176, wire({"49", "1", "1735828200"})).time, 1735828200);
    // An id the decoder does not know gives an UnknownMsg instead of an exception, so the session
    // can skip it.
    EXPECT_EQ(decoded<UnknownMsg>(176, wire({"999", "1", "x"})).msgId, 999);
}

// Contract data as a version-163 server sends it (version field, the retired size multiplier)
// and as version 176 does (neither, three size-rule fields at the end). Version 163 also ends
// with a minimum size tick, which the size rules replaced.
TEST(TwsDecoders, ContractDataAtBothServerVersions) {
    // The 0 after the trading hours and two empty fields is the count of security ids, so no pairs
    // follow it here.
    const std::string v163 =
        wire({"10", "8", "5", "SPX", "OPT", "20250117 16:00", "5800", "C", "SMART", "USD", "SPXW  250117C05800000",
              "SPXW", "SPXW", "123456789", "0.05", "1", "100", "LMT,MKT", "SMART,CBOE", "1", "416904", "S&P 500 Stock Index",
              "CBOE", "202501", "", "", "", "US/Central", "20250117:0830-20250117:1500", "20250117:0830-20250117:1500", "",
              "", "0", "1", "SPX", "IND", "26", "20250117", "", "0.0001"});
    // Here the count of security ids is 1, followed by its name and value. The fields after the
    // pair, such as the underlying symbol, come out right only if the decoder steps over exactly
    // that many pairs.
    const std::string v176 =
        wire({"10", "5", "SPX", "OPT", "20250117 16:00", "5800", "C", "SMART", "USD", "SPXW  250117C05800000", "SPXW",
              "SPXW", "123456789", "0.05", "100", "LMT,MKT", "SMART,CBOE", "1", "416904", "S&P 500 Stock Index", "CBOE",
              "202501", "", "", "", "US/Central", "20250117:0830-20250117:1500", "20250117:0830-20250117:1500", "", "",
              "1", "ISIN", "US0000000000", "1", "SPX", "IND", "26", "20250117", "", "1", "1", "1"});
    for (const auto& [sv, payload] : {std::pair{163, v163}, std::pair{176, v176}}) {
        const auto m = decoded<ContractDataMsg>(sv, payload);
        // Cutting two bytes takes the whole last field "1" and its terminator from the 176
        // payload, and leaves the 163 payload with an unterminated "0.000". Either way the message
        // is incomplete and must be refused.
        EXPECT_THROW(decode_message(sv, payload.substr(0, payload.size() - 2)), ProtocolError) << sv;
        const Contract& c = m.details.contract;
        EXPECT_EQ(m.reqId, 5) << sv;
        EXPECT_EQ(c.conId, 123456789) << sv;
        // The wire field "20250117 16:00" is split at the space: the contract keeps the date and
        // the details keep the time.
        EXPECT_EQ(c.lastTradeDateOrContractMonth, "20250117") << sv;
        EXPECT_EQ(m.details.lastTradeTime, "16:00") << sv;
        EXPECT_EQ(c.strike, 5800.0);
        EXPECT_EQ(c.right, "C");
        EXPECT_EQ(c.localSymbol, "SPXW  250117C05800000");
        EXPECT_EQ(c.tradingClass, "SPXW");
        EXPECT_EQ(c.multiplier, "100") << sv;
        EXPECT_EQ(c.primaryExchange, "CBOE") << sv;
        EXPECT_EQ(m.details.underConId, 416904) << sv;
        EXPECT_EQ(m.details.timeZoneId, "US/Central") << sv;
        EXPECT_EQ(m.details.underSymbol, "SPX") << sv;
        EXPECT_EQ(m.details.realExpirationDate, "20250117") << sv;
    }
    EXPECT_EQ(decoded<ContractDataEndMsg>(176, wire({"52", "1", "5"})).reqId, 5);
}

TEST(TwsDecoders, OptionParametersAndTheirCountBounds) {
    // Each list has its count in front: 2 announces two expirations, then 3 announces three
    // strikes. The second count can be found only after the first list has been read in full.
    const auto m = decoded<SecDefOptParamsMsg>(
        176, wire({"75", "8", "CBOE", "416904", "SPXW", "100", "2", "20250117", "20250124", "3", "5790", "5795", "5800"}));
    EXPECT_EQ(m.reqId, 8);
    EXPECT_EQ(m.chain.exchange, "CBOE");
    EXPECT_EQ(m.chain.underlyingConId, 416904);
    EXPECT_EQ(m.chain.tradingClass, "SPXW");
    EXPECT_EQ(m.chain.multiplier, "100");
    EXPECT_EQ(m.chain.expirations, (std::vector<std::string>{"20250117", "20250124"}));
    EXPECT_EQ(m.chain.strikes, (std::vector<double>{5790, 5795, 5800}));
    EXPECT_EQ(decoded<SecDefOptParamsEndMsg>(176, wire({"76", "8"})).reqId, 8);

    // A count beyond its bound ends decoding before anything is allocated.
    EXPECT_THROW(decode_message(176, wire({"75", "8", "CBOE", "1", "SPXW", "100", "2000000000"})), ProtocolError);
    // The expiration count of 0 is valid, so decoding goes on to the strike count, where -3 must
    // be refused and not turned into a huge unsigned size.
    EXPECT_THROW(decode_message(176, wire({"75", "8", "CBOE", "1", "SPXW", "100", "0", "-3"})), ProtocolError);
    // Historical data has the same bound: here the count of bars follows the request id and the
    // two range texts.
    EXPECT_THROW(decode_message(176, wire({"17", "4", "a", "b", "900000000"})), ProtocolError);
    // A count that promises more fields than the message holds.
    EXPECT_THROW(decode_message(176, wire({"75", "8", "CBOE", "1", "SPXW", "100", "3", "20250117"})), ProtocolError);
    // The request id x1 is not a number; reading it as 0 would credit the tick to the wrong
    // request.
    EXPECT_THROW(decode_message(176, wire({"1", "6", "x1", "1", "1", "1", "0"})), ProtocolError);
}

TEST(TwsDecoders, HistoricalBarsWithDailyEpochAndZonedDates) {
    // The 3 is the number of bars, and each bar takes eight fields: date, open, high, low, close,
    // volume, average price and trade count. The three bars use three different date forms.
    const auto m = decoded<HistoricalDataMsg>(
        176, wire({"17", "4", "20241001 09:30:00", "20250102 16:00:00", "3", "20250102", "5850.5", "5890", "5830.25",
                   "5868.55", "0", "0", "0", "1735828200", "5860", "5861", "5859.5", "5860.5", "1200", "5860.2", "31",
                   "20250102 09:31:00 US/Eastern", "5860.5", "5862", "5860", "5861", "", "", "12"}));
    ASSERT_EQ(m.bars.size(), 3u);
    EXPECT_TRUE(m.bars[0].daily);
    EXPECT_EQ(m.bars[0].day, date::year_month_day(date::year(2025), date::month(1), date::day(2)));
    EXPECT_DOUBLE_EQ(m.bars[0].close, 5868.55);
    EXPECT_FALSE(m.bars[1].daily);
    // A text of ten digits is read as Unix seconds, not as a calendar date.
    EXPECT_EQ(m.bars[1].time, UtcTime::from_unix(1735828200));
    EXPECT_DOUBLE_EQ(m.bars[1].volume, 1200);
    EXPECT_DOUBLE_EQ(m.bars[1].wap, 5860.2);
    EXPECT_EQ(m.bars[1].barCount, 31);
    // New York is five hours behind UTC in January, so 09:31 is 14:31 UTC, 60 seconds after the
    // bar before it.
    EXPECT_EQ(m.bars[2].time, UtcTime::from_unix(1735828260));
    EXPECT_EQ(m.bars[2].timeZone, "US/Eastern");
    // The empty volume reads as NaN, while the daily bar's 0 is a delivered number.
    EXPECT_TRUE(std::isnan(m.bars[2].volume));
}

// Digits alone are told apart by their length: eight make a calendar day, while seven, as in
// 2025010, are Unix seconds.
TEST(TwsBarDates, ZoneComesFromTheTextNeverFromAGuess) {
    struct Case {
        const char* text;
        bool daily;
        // Empty where the text gives no usable instant. In January 09:30 in Chicago is 15:30 UTC,
        // or 1735831800, an hour after the same clock time in New York; in July New York is four
        // hours behind UTC, not five.
        std::optional<std::int64_t> epoch;
        // The zone name is kept even when it is unknown and no time could be worked out, so the
        // caller can still see what was sent.
        const char* zone;
    } cases[] = {
        {"20250102", true, std::nullopt, ""},
        {"1735828200", false, 1735828200, ""},
        {"20250102 09:30:00 US/Eastern", false, 1735828200, "US/Eastern"},
        {"20250102  09:30:00 America/Chicago", false, 1735831800, "America/Chicago"},
        {"20250702 09:30:00 America/New_York", false, 1751463000, "America/New_York"},  // summer time
        {"20250102-14:30:00", false, 1735828200, "UTC"},
        {"20250102 09:30:00", false, std::nullopt, ""},              // no zone: the reader decides
        {"20250102 09:30:00 Mars/Olympus", false, std::nullopt, "Mars/Olympus"},
        {"2025010", false, 2025010, ""},
        {"253402300799", false, 253402300799, ""},           // the last second of year 9999
        {"253402300800", false, std::nullopt, ""},           // beyond it: no time, not an overflow
        {"202601072147483647", false, std::nullopt, ""},
        {"9223372036854775807", false, std::nullopt, ""},
        {"garbage", false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // A new bar for each case keeps a time or zone of the previous text from hiding a field
        // that the parser left unset.
        BarData bar;
        parse_bar_date(c.text, bar);
        EXPECT_EQ(bar.daily, c.daily) << c.text;
        EXPECT_EQ(bar.time.has_value(), c.epoch.has_value()) << c.text;
        // The check above records a mismatch and goes on, so both values must be present before
        // they are dereferenced.
        if (c.epoch && bar.time) {
            EXPECT_EQ(bar.time->unix_seconds(), *c.epoch) << c.text;
        }
        EXPECT_EQ(bar.timeZone, c.zone) << c.text;
    }
}

}  // namespace
}  // namespace pelko::tws::codec
