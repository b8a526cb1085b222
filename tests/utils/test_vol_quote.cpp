/*
 * Pins how a volatility quote is judged, stored and fetched. quote_is_current decides whether a
 * print is fresh enough, VolQuote publishes price and time as one value, and _cboe_print_time and
 * _latest_print turn raw stamps into usable readings. The door tests let a test server answer for
 * Yahoo and Cboe and poll with a clock fixed at 13:00 New York time. Which door served last is
 * remembered between polls, so the order of steps within those tests matters.
 */
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_fetch_support.h"
#include "utils/vol_quote.h"

namespace pelko {
namespace {

using namespace pelko::test;
using Json = nlohmann::ordered_json;

double epoch(UtcTime t) { return t.seconds(); }

// A quote is stale only if the session is open, its time is known and it is more than 1800 s old.
// A print from before the 09:30 open gets the same 1800 s counted from the open, so yesterday's
// settle still passes at 10:00:00 and fails one second later. The close at 16:00 already counts as
// outside the session.
TEST(VolQuoteFreshness, CurrentUnlessAStalePrintInTheOpenSession) {
    const double settle = epoch(ny(2026, 9, 21, 16, 15));  // Monday's settle
    const UtcTime midday = ny(2026, 9, 22, 13, 0);
    struct Case {
        const char* name;
        std::optional<double> as_of;
        UtcTime now;
        bool current;
    };
    const Case cases[] = {
        {"unknown time", std::nullopt, midday, true},
        {"NaN time", NaN, midday, true},
        {"saturday", settle - 86400.0, ny(2026, 9, 26, 12, 0), true},
        {"holiday", settle, ny(2026, 12, 25, 12, 0), true},
        {"before the open", settle, ny(2026, 9, 22, 9, 29), true},
        {"at the close", settle, ny(2026, 9, 22, 16, 0), true},
        {"yesterday's settle at 09:45", settle, ny(2026, 9, 22, 9, 45), true},
        {"yesterday's settle at 10:00:00", settle, ny(2026, 9, 22, 10, 0, 0), true},
        {"yesterday's settle at 10:00:01", settle, ny(2026, 9, 22, 10, 0, 1), false},
        {"1800 s old", epoch(midday) - 1800.0, midday, true},
        {"1801 s old", epoch(midday) - 1801.0, midday, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote_is_current(c.as_of, c.now), c.current) << c.name;
        // Without a given time the function has to ask the clock, and must reach the same answer.
        EXPECT_EQ(quote_is_current(c.as_of, std::nullopt, fixed_clock(c.now)), c.current) << c.name << " (clock)";
    }
}

TEST(VolQuoteRecord, StartsEmptyAndPublishesWhole) {
    VolQuote quote;
    // Checked at compile time: the flag is a constant of the type, not of one quote.
    static_assert(VolQuote::delayed);
    EXPECT_TRUE(std::isnan(quote.last()));
    EXPECT_TRUE(std::isnan(quote.close()));
    // A quote that was never published has no time, and an unknown time counts as current.
    EXPECT_EQ(quote.status(ny(2026, 9, 22, 13, 0)), (VolQuoteStatus{std::nullopt, true}));

    const double at = epoch(ny(2026, 9, 22, 12, 0));
    quote.publish(21.96, at);
    // One call gives one snapshot; price, time and close below are read from the same publish.
    const auto v = quote.value();
    EXPECT_EQ(v->last, 21.96);
    EXPECT_EQ(v->as_of, at);
    EXPECT_TRUE(std::isnan(v->close));
    // 12:00 to 12:30 is exactly 1800 s and still current; the second after it is not.
    EXPECT_EQ(quote.status(ny(2026, 9, 22, 12, 30)), (VolQuoteStatus{at, true}));
    EXPECT_EQ(quote.status(ny(2026, 9, 22, 12, 30, 1)), (VolQuoteStatus{at, false}));
    // A NaN time replaces the earlier one and is reported as no time. The quote is then current
    // even three hours after the 12:00 print.
    quote.publish(22.0, NaN);
    EXPECT_EQ(quote.status(ny(2026, 9, 22, 15, 0)), (VolQuoteStatus{std::nullopt, true}));
}

TEST(VolQuoteConcurrency, AReaderNeverPairsANewPriceWithAnOldTime) {
    VolQuote quote;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Price and time get the same number, so a reader that mixes two publishes sees two
        // different values.
        for (int i = 1; i <= 20000; ++i) quote.publish(i, i);
        stop = true;
    });
    int mismatches = 0;
    while (!stop.load()) {
        const auto v = quote.value();
        // Before the first publish the price is NaN, which is unequal to everything and would
        // count as a mismatch, so such snapshots are skipped.
        if (!std::isnan(v->last) && v->last != v->as_of) ++mismatches;
        (void)quote.status(ny(2026, 9, 22, 13, 0));
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    // After the join no publish can follow, so the last number written must be the one read.
    EXPECT_EQ(quote.last(), 20000.0);
}

TEST(VolQuotePrintTimes, CboeStampsAndTheirDates) {
    const UtcTime friday = ny(2026, 9, 25, 11, 0);
    struct Case {
        Json value;
        UtcTime now;
        std::optional<double> expected;
    };
    // A stamp with an offset is converted by it: 15:15:01.209 at -05:00 is 20:15:01.209 UTC.
    // Without one it is New York time, four hours behind UTC in September. Midnight means that
    // only the date is known. For today that gives no time, since midnight would make a fresh
    // price look hours old; for an earlier day midnight is kept. A number is refused even if it
    // could be an epoch time.
    const Case cases[] = {
        {"2026-09-22T15:15:01.209000-05:00", friday, epoch(utc(2026, 9, 22, 20, 15, 1)) + 0.209},
        {"2026-09-22T16:15:01", friday, epoch(utc(2026, 9, 22, 20, 15, 1))},  // New York wall time
        {"2026-09-22 16:15:01Z", friday, epoch(utc(2026, 9, 22, 16, 15, 1))},
        {"2026-09-22T16:15:01+0200", friday, epoch(utc(2026, 9, 22, 14, 15, 1))},
        {"2026-09-22T16:15", friday, epoch(utc(2026, 9, 22, 20, 15, 0))},
        {"2026-09-25T00:00:00-05:00", friday, std::nullopt},                       // date only, today
        {"2026-09-24T00:00:00-05:00", friday, epoch(utc(2026, 9, 24, 5, 0, 0))},  // date only, earlier
        {"2026-09-25T00:00:00", ny(2026, 9, 26, 11, 0), epoch(utc(2026, 9, 25, 4, 0, 0))},
        {"", friday, std::nullopt},
        {"yesterday", friday, std::nullopt},
        {"2026-13-01T10:00:00", friday, std::nullopt},
        {"2026-09-22T16:15:01 junk", friday, std::nullopt},
        {1727036101, friday, std::nullopt},
        {nullptr, friday, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = _cboe_print_time(c.value, c.now);
        // Stops here on a difference, so expected surely holds a value when it is read below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.dump();
        if (got) {
            // Doubles of this size lie about 2.4e-7 apart, so the sum with 0.209 cannot be
            // compared exactly.
            EXPECT_NEAR(*got, *c.expected, 1e-6) << c.value.dump();
        }
    }
}

TEST(VolQuotePrintTimes, LatestUsablePrintWinsEarlierOnTies) {
    const UtcTime now = ny(2026, 9, 22, 16, 30);
    const double settle = epoch(ny(2026, 9, 22, 16, 15));
    const double last_bar = epoch(ny(2026, 9, 22, 15, 59));
    const double ahead = epoch(now) + 2 * 86400.0;
    // Captures the fixed clock, against which times too far ahead are dropped.
    const auto latest = [&](std::vector<PricePrint> prints) { return _latest_print(prints, fixed_clock(now)); };
    EXPECT_EQ(latest({{settle, 21.96}, {last_bar, 21.5}}), (VolReading{21.96, settle}));
    EXPECT_EQ(latest({{last_bar, 21.96}, {last_bar, 21.5}}), (VolReading{21.96, last_bar}));  // tie: chart first
    EXPECT_EQ(latest({{ahead, 30.0}, {last_bar, 21.5}}), (VolReading{21.5, last_bar}));        // junk time dropped
    // The later print loses because a price of 0 is unusable. Time and price may both come as
    // text.
    EXPECT_EQ(latest({{settle, 0.0}, {fmt::format("{:.6f}", last_bar), "21.5"}}), (VolReading{21.5, last_bar}));
    // The prices are fine, but a print without a usable time cannot be ranked and is dropped.
    EXPECT_EQ(latest({{"soon", 21.0}, {nullptr, 21.0}, {-5.0, 21.0}, {NaN, 21.0}}), NO_READING);
    EXPECT_EQ(latest({}), NO_READING);
}

// Tuesday 22 September 2026 in the session, with a Yahoo chart and a Cboe quote for ^VIX.
class VolQuoteDoorsTest : public FetchServerTest {
protected:
    // %5E is the percent-encoded caret of ^VIX; Cboe's path has an underscore in its place.
    const std::string YAHOO = chart_target("%5EVIX", "1d", "1m");
    const std::string CBOE = cboe_quote_path("_VIX");
    const UtcTime now = ny(2026, 9, 22, 13, 0);
    const WallClock clock = fixed_clock(now);

    // Both doors start with a current price, so the one asked first answers: Yahoo with 21.96 or
    // Cboe with 22.1. Tests also call this in mid-run to put both answers back.
    void SetUp() override {
        FetchServerTest::SetUp();
        yahoo_at(ny(2026, 9, 22, 12, 59), 21.96, ny(2026, 9, 22, 12, 58), 21.9);
        cboe_at("2026-09-22T12:50:00", 22.1);
    }
    // Yahoo: the chart's own price and time, and a last one-minute bar.
    void yahoo_at(UtcTime chart_time, double chart_price, UtcTime bar_time, double bar_close) {
        // The last bar has no close. The door must pass over it to the bar at bar_time, or it
        // would report a time without a price.
        server.serve(YAHOO, chart_json({ChartBar{bar_time - 60.0, 1, 1, 1, bar_close - 0.1},
                                        ChartBar{bar_time, 1, 1, 1, bar_close}, ChartBar{bar_time + 30.0, 1, 1, 1, NaN}},
                                       {{"exchangeTimezoneName", "America/New_York"},
                                        {"regularMarketTime", chart_time.unix_seconds()},
                                        {"regularMarketPrice", chart_price}}));
    }
    // Both values are raw JSON, so a test can send text, null or a number of the wrong kind.
    void cboe_at(Json trade_time, Json price) {
        server.serve(CBOE, Json{{"timestamp", "2026-09-22 13:00:00"},
                                {"data", {{"symbol", "_VIX"}, {"current_price", price}, {"last_trade_time", trade_time}}}}
                               .dump());
    }
    VolReading poll() { return fetch_vol_quote("^VIX", std::nullopt, clock); }
};

TEST_F(VolQuoteDoorsTest, YahooDoorTakesTheLaterOfChartPriceAndLastBar) {
    // The chart's 12:59 price beats the 12:58 bar.
    EXPECT_EQ(fetch_vol_quote_yahoo("^VIX", clock), (VolReading{21.96, epoch(ny(2026, 9, 22, 12, 59))}));
    // After the close: the 16:15 settle only arrives as the chart's price; the bars end at 15:59.
    yahoo_at(ny(2026, 9, 22, 16, 15), 20.5, ny(2026, 9, 22, 15, 59), 20.7);
    EXPECT_EQ(fetch_vol_quote_yahoo("^VIX", fixed_clock(ny(2026, 9, 22, 16, 30))),
              (VolReading{20.5, epoch(ny(2026, 9, 22, 16, 15))}));
    // A chart time two days ahead is junk: the bar answers.
    yahoo_at(now + 2 * 86400.0, 30.0, ny(2026, 9, 22, 12, 58), 21.9);
    EXPECT_EQ(fetch_vol_quote_yahoo("^VIX", clock), (VolReading{21.9, epoch(ny(2026, 9, 22, 12, 58))}));
    // No bars at all: nothing, although the metadata holds a price.
    server.serve(YAHOO, chart_json({}, {{"regularMarketTime", now.unix_seconds()}, {"regularMarketPrice", 21.0}}));
    EXPECT_EQ(fetch_vol_quote_yahoo("^VIX", clock), NO_READING);
    // Bars without a close column: nothing either.
    server.serve(YAHOO, R"({"chart":{"result":[{"meta":{"regularMarketPrice":21.0,"regularMarketTime":1790000000},
        "timestamp":[1790000000],"indicators":{"quote":[{"open":[1.0]}]}}],"error":null}})");
    EXPECT_EQ(fetch_vol_quote_yahoo("^VIX", clock), NO_READING);
}

TEST_F(VolQuoteDoorsTest, CboeDoorReadsPriceAndPrintTime) {
    EXPECT_EQ(fetch_vol_quote_cboe("^VIX", now, clock), (VolReading{22.1, epoch(ny(2026, 9, 22, 12, 50))}));
    struct Case {
        Json price;
        std::optional<double> last;
    };
    // Zero, negative, non-numeric and null prices give no price, while a number sent as text is
    // read.
    const Case prices[] = {{0, std::nullopt}, {-3.5, std::nullopt}, {"NaN", std::nullopt}, {"abc", std::nullopt},
                           {nullptr, std::nullopt}, {"21.96", 21.96}};
    for (const Case& c : prices) {
        cboe_at("2026-09-22T12:50:00", c.price);
        EXPECT_EQ(fetch_vol_quote_cboe("^VIX", now, clock).last, c.last) << c.price.dump();
    }
    // A print two days ahead keeps the price and drops the time.
    cboe_at("2026-09-24T12:50:00", 22.1);
    // The dropped time leaves the quote with an unknown age, not a false one.
    EXPECT_EQ(fetch_vol_quote_cboe("^VIX", now, clock), (VolReading{22.1, std::nullopt}));
    // No "data" object: nothing, without a line.
    logs.clear();
    server.serve(CBOE, R"({"timestamp":"x","data":[1]})");
    EXPECT_EQ(fetch_vol_quote_cboe("^VIX", now, clock), NO_READING);
    EXPECT_TRUE(logs.lines().empty()) << logs.dump();
    // The symbol: one "_" and no carets; without a caret used as it is.
    server.serve(cboe_quote_path("_VXN"), R"({"data":{"current_price":25.5}})");
    EXPECT_EQ(fetch_vol_quote_cboe("VXN", now, clock), (VolReading{25.5, std::nullopt}));
    // Both spellings ask for _VXN. The price changes from 25.5 to 25.6, so the second answer
    // cannot be a repeat of the first.
    server.serve(cboe_quote_path("_VXN"), R"({"data":{"current_price":25.6}})");
    EXPECT_EQ(fetch_vol_quote_cboe("^^VXN", now, clock), (VolReading{25.6, std::nullopt}));
}

TEST_F(VolQuoteDoorsTest, EveryFailingDoorAnswersNothingAndTheOtherIsAsked) {
    for (const FailureCase& c : failure_cases(true)) {
        SCOPED_TRACE(c.name);
        // Yahoo failing: Cboe answers.
        logs.clear();
        server.clear_failures();
        // The previous round ended with a remembered door. Without this, Yahoo might not be asked
        // first and its failure would go unseen.
        detail::clear_quote_doors();
        if (c.refused)
            refuse_yahoo();
        else
            server.fail(YAHOO, c.failure);
        EXPECT_EQ(poll(), (VolReading{22.1, epoch(ny(2026, 9, 22, 12, 50))}));
        EXPECT_TRUE(logs.contains("[VOLQUOTE] Yahoo quote ^VIX failed: ", "DEBUG")) << logs.dump();
        EXPECT_TRUE(logs.contains("[VOLQUOTE] ^VIX served by Cboe", "INFO"));
        SetUp();

        // Cboe failing while it is the first door: Yahoo answers.
        logs.clear();
        server.clear_failures();
        // Makes Cboe the remembered door. Otherwise Yahoo, which has a current price, would answer
        // and Cboe's failure would not be met.
        _note_door("^VIX", "Cboe", NO_READING);
        if (c.refused)
            refuse_cboe();
        else
            server.fail(CBOE, c.failure);
        EXPECT_EQ(poll(), (VolReading{21.96, epoch(ny(2026, 9, 22, 12, 59))}));
        EXPECT_TRUE(logs.contains("[VOLQUOTE] Cboe quote ^VIX unavailable: ", "DEBUG")) << logs.dump();
        EXPECT_TRUE(logs.contains("[VOLQUOTE] ^VIX served by Yahoo", "INFO"));
        // Failure texts can carry bytes from the server; no raw escape character may reach a log
        // line.
        for (const auto& l : logs.lines()) EXPECT_EQ(l.message.find('\x1b'), std::string::npos) << l.message;
        SetUp();
    }
}

TEST_F(VolQuoteDoorsTest, DoorMemoryDecidesTheOrderAndLogsOnlyChanges) {
    // Yahoo has no price, Cboe is current: Cboe serves and is asked first from then on.
    server.serve(YAHOO, chart_json({}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(), (VolReading{22.1, epoch(ny(2026, 9, 22, 12, 50))}));
    // The first poll asks Yahoo and then Cboe; the next two find Cboe current and stop there,
    // which gives 1 and 3 requests.
    EXPECT_EQ(server.hits(YAHOO), 1);
    EXPECT_EQ(server.hits(CBOE), 3);
    EXPECT_EQ(logs.count("[VOLQUOTE] ^VIX served by Cboe"), 1);
    EXPECT_EQ(detail::quote_door("^VIX"), "Cboe");

    // Both stale: the later print answers, the line comes once, and Yahoo is asked first again.
    logs.clear();
    yahoo_at(ny(2026, 9, 22, 11, 0), 21.0, ny(2026, 9, 22, 10, 59), 20.9);
    cboe_at("2026-09-22T11:45:00", 22.5);
    // At 13:00 the prints are 7200 s and 4500 s old, both past 1800 s, so the later one from Cboe
    // is kept.
    EXPECT_EQ(poll(), (VolReading{22.5, epoch(ny(2026, 9, 22, 11, 45))}));
    EXPECT_EQ(poll(), (VolReading{22.5, epoch(ny(2026, 9, 22, 11, 45))}));
    EXPECT_EQ(logs.count("[VOLQUOTE] No current quote for ^VIX; keeping the latest print (11:45 ET)"), 1)
        << logs.dump();
    // A poll without a current quote clears the memory.
    EXPECT_EQ(detail::quote_door("^VIX"), "");
    const int yahoo_before = server.hits(YAHOO);
    server.serve(CBOE, "{}");  // Cboe now has nothing: no change of memory
    // Cboe has no price at all now, so even Yahoo's older 11:00 print is better than nothing.
    EXPECT_EQ(poll(), (VolReading{21.0, epoch(ny(2026, 9, 22, 11, 0))}));
    EXPECT_EQ(server.hits(YAHOO), yahoo_before + 1);

    // Neither door has a price: nothing, and the memory stays.
    server.serve(YAHOO, chart_json({}));
    EXPECT_EQ(poll(), NO_READING);
    EXPECT_EQ(detail::quote_door("^VIX"), "");

    // No symbol: nothing asked, nothing logged.
    logs.clear();
    // Counted before the call, as earlier polls have already left requests on the server.
    const std::size_t asked = server.requests().size();
    EXPECT_EQ(fetch_vol_quote("", std::nullopt, clock), NO_READING);
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(VolQuoteDoorsTest, AsyncPollLogsAFailingCallbackOnce) {
    std::atomic<int> calls{0};
    // This receiver throws. The error must end in one log line and must not disturb the poll
    // started after it.
    FetchFuture<VolReading> failing = fetch_vol_quote_async(
        "^VIX",
        [&](const VolReading&) {
            ++calls;
            throw std::runtime_error("receiver gone");
        },
        clock);
    VolReading delivered;
    FetchFuture<VolReading> fine = fetch_vol_quote_async("^VIX", [&](const VolReading& r) { delivered = r; }, clock);
    // Only the second poll is waited for, and the check below expects the first to be done by
    // then. That also makes it safe to read delivered, which the callback writes without a lock.
    fine.wait();
    ASSERT_TRUE(failing.done());
    EXPECT_EQ(calls.load(), 1);
    // The caller gets an empty reading instead of the fetched price, and the future does not
    // report a failure.
    EXPECT_EQ(failing.value(), NO_READING);
    EXPECT_FALSE(failing.failure());
    EXPECT_EQ(logs.count("[VOLQUOTE] Quote poll for ^VIX failed"), 1);
    EXPECT_TRUE(logs.contains("[VOLQUOTE] Quote poll for ^VIX failed: receiver gone", "ERROR"));
    EXPECT_EQ(delivered, (VolReading{21.96, epoch(ny(2026, 9, 22, 12, 59))}));
    EXPECT_EQ(fine.value(), delivered);
}

}  // namespace
}  // namespace pelko
