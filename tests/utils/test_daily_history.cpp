/*
 * Checks how daily closes for an index and its volatility index are assembled from several
 * downloads, using a local server that answers by exact request target. The fixture serves Yahoo
 * charts for both symbols and Cboe's CSV; a test swaps or fails one of them, fetches at a fixed
 * clock and compares the series, the log lines and the requests made. The clock fixes the last
 * completed session, which decides whether one-minute bars are requested to rebuild a missing day.
 * Volatility closes come from Cboe first, with later Yahoo rows appended. Smaller tests cover
 * session dates, CSV records, number parsing and the asynchronous call.
 */
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_fetch_support.h"
#include "utils/daily_history.h"

namespace pelko {
namespace {

using namespace pelko::test;
using date::year_month_day;

// The caret of the symbol appears as %5E, since the server compares the target as it is sent.
const std::string GSPC_1D = chart_target("%5EGSPC", "6mo", "1d");
const std::string VIX_1D = chart_target("%5EVIX", "6mo", "1d");
// The request made to rebuild a missing session: seven days of one-minute bars.
const std::string GSPC_1M = chart_target("%5EGSPC", "7d", "1m");
const std::string VIX_CSV = cboe_history_path("VIX");

std::vector<double> closes_of(const DailyHistory& h) { return h.index_daily_closes; }

// Cboe's file: oldest first, date as %m/%d/%Y, close in the fifth field, with the rows a reader
// must skip mixed in.
std::string cboe_csv() {
    // Three rows survive in the standard run: the 16th, the 17th with its quoted close, and the
    // 18th, whose date has spaces around it and a one-digit month. The row of the 15th is sound
    // and drops out merely because the index series starts on the 16th.
    return "DATE,OPEN,HIGH,LOW,CLOSE\r\n"
           "09/15/2026,17.0,17.5,16.5,17.10\r\n"  // before `since`
           "09/16/2026,17.2,17.9,16.9,17.50\r\n"
           "09/16/2026,17.2,17.9,16.9\r\n"        // four fields
           "09/17/2026,17.5,18.1,17.1,\"18.25\"\r\n"
           "13/01/2026,1,1,1,19.0\r\n"            // no such date
           "09/17/2026,1,1,1,0\r\n"               // close of 0
           "09/17/2026,1,1,1,\r\n"                // empty close
           " 9/18/2026 ,18.3,19.0,18.0,18.40\r\n";
}

// Tuesday 22 September 2026, midday in New York: Monday's session is the last completed one.
class DailyHistoryTest : public FetchServerTest {
protected:
    // Yahoo's volatility rows overlap Cboe's on the 17th and 18th with different closes (18.3
    // against 18.25), so a result shows which source was used. Some tests call this again to
    // restore the answers they replaced.
    void SetUp() override {
        FetchServerTest::SetUp();
        server.serve(GSPC_1D, chart_json({daily_bar(2026, 9, 16, 5700.0), daily_bar(2026, 9, 17, 5705.5),
                                          daily_bar(2026, 9, 18, 5702.25), daily_bar(2026, 9, 21, 5710.0),
                                          daily_bar(2026, 9, 22, 5720.5)}));
        server.serve(VIX_1D, chart_json({daily_bar(2026, 9, 17, 18.3), daily_bar(2026, 9, 18, 18.5),
                                         daily_bar(2026, 9, 21, 19.0), daily_bar(2026, 9, 22, 19.75)}));
        server.serve(VIX_CSV, cboe_csv(), "text/csv");
    }
    WallClock tuesday_noon = fixed_clock(ny(2026, 9, 22, 12, 0));

    // An empty vol asks for the index alone.
    DailyHistory fetch(const WallClock& clock, std::string_view vol = "^VIX") {
        return fetch_daily_history("^GSPC", vol, "6mo", "America/New_York", clock);
    }
    // Text from a symbol or an answer can end up in a log line; an escape character or line break
    // in it must not get through raw, or one message could look like several.
    bool no_raw_controls() const {
        for (const auto& l : logs.lines())
            if (l.message.find('\x1b') != std::string::npos || l.message.find('\n') != std::string::npos)
                return false;
        return true;
    }
};

TEST_F(DailyHistoryTest, MergesCboeSessionsWithYahoosLaterRowsAndTakesYesterdaysClose) {
    const DailyHistory h = fetch(tuesday_noon);

    const std::vector<year_month_day> index_dates{ymd(2026, 9, 16), ymd(2026, 9, 17), ymd(2026, 9, 18),
                                                  ymd(2026, 9, 21), ymd(2026, 9, 22)};
    EXPECT_EQ(h.index_daily_closes, (std::vector<double>{5700.0, 5705.5, 5702.25, 5710.0, 5720.5}));
    EXPECT_EQ(h.index_daily_dates, index_dates);
    ASSERT_EQ(h.index_daily_ohlc.size(), 5u);
    // daily_bar derives the other prices from the close: open 1 below, high 2 above and low 3
    // below, so 5702.25 gives 5701.25, 5704.25 and 5699.25.
    EXPECT_EQ(h.index_daily_ohlc[2], (DailyOhlc{ymd(2026, 9, 18), 5701.25, 5704.25, 5699.25, 5702.25}));
    EXPECT_EQ(h.previous_close, 5710.0);  // today's bar is in progress

    // Cboe's three completed sessions, then Yahoo's rows after Cboe's last (D+1 and D+2).
    const std::vector<double> vol{0.175, 0.1825, 0.184, 0.19, 0.1975};
    ASSERT_EQ(h.vol_index_daily_closes.size(), vol.size());
    for (std::size_t i = 0; i < vol.size(); ++i) EXPECT_DOUBLE_EQ(h.vol_index_daily_closes[i], vol[i]) << i;
    EXPECT_EQ(h.vol_daily_dates, (std::vector<year_month_day>{ymd(2026, 9, 16), ymd(2026, 9, 17), ymd(2026, 9, 18),
                                                              ymd(2026, 9, 21), ymd(2026, 9, 22)}));

    EXPECT_TRUE(logs.contains("[YFINANCE] Fetching 6mo daily history for ['^GSPC', '^VIX']", "INFO"));
    EXPECT_TRUE(logs.contains("[YFINANCE] ^GSPC: 5 daily bars, prev_close=5710.0", "INFO")) << logs.dump();
    // The second count is the number of rows appended after Cboe's last date, here the 21st and
    // the 22nd, although the 21st is a finished session.
    EXPECT_TRUE(logs.contains("[YFINANCE] ^VIX: 3 daily bars from Cboe + 2 in-progress from Yahoo", "INFO"));
    // Monday is in the series, so no one-minute bars were asked for.
    EXPECT_EQ(server.hits(GSPC_1M), 0);
    for (const FakeRequest& r : server.requests()) EXPECT_EQ(r.user_agent, "Tallmere-Pelko") << r.target;
}

TEST_F(DailyHistoryTest, MergeKeepsCboeAndAppendsOnlyLaterYahooRows) {
    // Cboe's series has a hole on the 17th. Yahoo's row for that day must not fill it, because
    // rows are taken by comparison with Cboe's last date, the 18th, and not day by day.
    const VolDailySeries cboe{{0.20, 0.21}, {ymd(2026, 9, 16), ymd(2026, 9, 18)}};
    // Yahoo has D-1 (which Cboe lacks), D, D+1, D+2: only the last two are appended.
    const VolDailySeries yahoo{{0.30, 0.31, 0.32, 0.33},
                               {ymd(2026, 9, 17), ymd(2026, 9, 18), ymd(2026, 9, 21), ymd(2026, 9, 22)}};
    const VolDailySeries merged = _merge_vol_series(cboe, yahoo);
    EXPECT_EQ(merged.closes, (std::vector<double>{0.20, 0.21, 0.32, 0.33}));
    EXPECT_EQ(merged.dates, (std::vector<year_month_day>{ymd(2026, 9, 16), ymd(2026, 9, 18), ymd(2026, 9, 21),
                                                         ymd(2026, 9, 22)}));
    EXPECT_EQ(cboe.closes.size(), 2u);  // inputs untouched
}

TEST(DailyHistorySessions, LastCompletedSessionAndPreviousClose) {
    struct Case {
        const char* name;
        UtcTime now;
        const char* tz;
        year_month_day session;
    };
    // The session wanted lies strictly before the market's current date, even late on a trading
    // day. The search steps over weekends and holidays: from Monday 6 April 2026 it passes the
    // weekend and Good Friday to reach Thursday the 2nd.
    const Case sessions[] = {
        {"tuesday", ny(2026, 9, 22, 12, 0), "America/New_York", ymd(2026, 9, 21)},
        {"saturday", ny(2026, 9, 26, 12, 0), "America/New_York", ymd(2026, 9, 25)},
        {"monday morning", ny(2026, 9, 21, 8, 0), "America/New_York", ymd(2026, 9, 18)},
        {"after good friday", ny(2026, 4, 6, 10, 0), "America/New_York", ymd(2026, 4, 2)},
        {"after christmas", ny(2026, 12, 28, 10, 0), "America/New_York", ymd(2026, 12, 24)},
        // 22:00 New York on Tuesday is already Wednesday in UTC: the market's date decides.
        {"late evening", ny(2026, 9, 22, 22, 0), "America/New_York", ymd(2026, 9, 21)},
        // An unknown zone: the machine's date (UTC in the tests) stands for the market's.
        {"unknown zone", ny(2026, 9, 22, 22, 0), "Nowhere/Atlantis", ymd(2026, 9, 22)},
    };
    for (const Case& c : sessions)
        EXPECT_EQ(_last_completed_session(c.tz, fixed_clock(c.now)), c.session) << c.name;

    const std::vector<double> closes{10.0, 11.0, 12.0};
    // The two date lists go with the same three closes: one ends on Tuesday the 22nd, the other on
    // Friday the 25th.
    const std::vector<year_month_day> to_tue{ymd(2026, 9, 18), ymd(2026, 9, 21), ymd(2026, 9, 22)};
    const std::vector<year_month_day> to_fri{ymd(2026, 9, 23), ymd(2026, 9, 24), ymd(2026, 9, 25)};
    // If the last bar carries the market's current date it is still in progress and the close
    // before it is returned; otherwise the last close is.
    const auto prev = [](const std::vector<double>& c, const std::vector<year_month_day>& d, UtcTime now,
                         const char* tz = "America/New_York") {
        return _resolve_previous_close(c, d, tz, fixed_clock(now));
    };
    EXPECT_EQ(prev(closes, to_tue, ny(2026, 9, 22, 12, 0)), 11.0);   // today's bar present
    EXPECT_EQ(prev(closes, to_tue, ny(2026, 9, 23, 9, 0)), 12.0);    // before today's bar exists
    EXPECT_EQ(prev(closes, to_fri, ny(2026, 9, 26, 12, 0)), 12.0);   // Saturday: Friday's close
    EXPECT_EQ(prev(closes, to_tue, ny(2026, 9, 22, 22, 0)), 11.0);   // still Tuesday in New York
    // 22:00 in New York is 02:00 on Wednesday in UTC, so the Tuesday bar counts as finished and
    // its own close is returned.
    EXPECT_EQ(prev(closes, to_tue, ny(2026, 9, 22, 22, 0), "Nowhere/Atlantis"), 12.0);  // local: Wednesday
    // There is no earlier close to step back to, so the single one is returned even though its bar
    // is today's.
    EXPECT_EQ(prev({7.0}, {ymd(2026, 9, 22)}, ny(2026, 9, 22, 12, 0)), 7.0);  // one close, whatever its date
    EXPECT_EQ(prev({}, {}, ny(2026, 9, 22, 12, 0)), std::nullopt);
    // Without one date per close the dates are not relied on: the last close is returned although
    // the last date is today's.
    EXPECT_EQ(prev(closes, {ymd(2026, 9, 22)}, ny(2026, 9, 22, 12, 0)), 12.0);  // lengths differ
}

TEST_F(DailyHistoryTest, RebuildsAMissingSessionFromOneMinuteBars) {
    // Times are given as New York wall time, so the bars fall on the intended market day.
    const auto minute = [](int y, unsigned m, unsigned d, int h, int mi, double o, double hi, double lo, double c) {
        return ChartBar{ny(y, m, d, h, mi), o, hi, lo, c};
    };
    const std::string one_minute = chart_json({
        minute(2026, 9, 17, 15, 59, 1, 1, 1, 1),  // another day
        minute(2026, 9, 18, 9, 30, 5703.0, 5706.0, 5701.0, 5705.0),
        minute(2026, 9, 18, 9, 31, 5705.0, NaN, 5699.5, 5704.0),  // a gap in the highs is ignored
        minute(2026, 9, 18, 15, 58, 5709.0, 5712.0, 5708.0, 5710.0),
        minute(2026, 9, 18, 15, 59, 5710.0, 5711.5, 5709.0, 5711.25),
        minute(2026, 9, 21, 9, 30, 5712.0, 5713.0, 5711.0, 5712.5),
        minute(2026, 9, 22, 9, 30, 5720.0, 5722.0, 5719.0, 5721.0),
    });
    server.serve(GSPC_1M, one_minute);
    // Built from Friday's four bars: the first open 5703.0, the highest high 5712.0, the lowest
    // low 5699.5 and the last close 5711.25. The NaN high drops out of the maximum without costing
    // the bar its low, which is the day's lowest.
    const DailyOhlc friday{ymd(2026, 9, 18), 5703.0, 5712.0, 5699.5, 5711.25};
    const DailyOhlc monday{ymd(2026, 9, 21), 5712.0, 5713.0, 5711.0, 5712.5};

    // Monday before the open, Friday's bar missing: Friday is rebuilt and is the previous close.
    server.serve(GSPC_1D, chart_json({daily_bar(2026, 9, 16, 5700.0), daily_bar(2026, 9, 17, 5705.5)}));
    // At 08:00 on Monday the 21st the last completed session is Friday the 18th, one day past the
    // newest daily bar.
    DailyHistory h = fetch(fixed_clock(ny(2026, 9, 21, 8, 0)));
    EXPECT_EQ(closes_of(h), (std::vector<double>{5700.0, 5705.5, 5711.25}));
    ASSERT_EQ(h.index_daily_ohlc.size(), 3u);
    EXPECT_EQ(h.index_daily_ohlc[2], friday);
    EXPECT_EQ(h.previous_close, 5711.25);
    EXPECT_TRUE(logs.contains("[YFINANCE] ^GSPC: daily bar for 2026-09-18 was missing — rebuilt from 4 intraday "
                              "bars, close=5711.25",
                              "INFO"))
        << logs.dump();
    EXPECT_TRUE(logs.contains("[YFINANCE] ^GSPC: 3 daily bars, prev_close=5711.25"));
    EXPECT_EQ(h.vol_index_daily_closes.size(), 3u + 2u);  // the volatility lists are not touched

    // Tuesday with today's bar present and Monday missing: Monday goes in before today's bar.
    server.serve(GSPC_1D, chart_json({daily_bar(2026, 9, 17, 5705.5), daily_bar(2026, 9, 18, 5711.25),
                                      daily_bar(2026, 9, 22, 5720.5)}));
    // The rebuilt day has to go in by date and not at the end: the previous close is found by
    // stepping back one place from today's bar, which must land on Monday's 5712.5.
    h = fetch(tuesday_noon);
    EXPECT_EQ(closes_of(h), (std::vector<double>{5705.5, 5711.25, 5712.5, 5720.5}));
    EXPECT_EQ(h.index_daily_dates,
              (std::vector<year_month_day>{ymd(2026, 9, 17), ymd(2026, 9, 18), ymd(2026, 9, 21), ymd(2026, 9, 22)}));
    EXPECT_EQ(h.index_daily_ohlc[2], monday);
    EXPECT_EQ(h.previous_close, 5712.5);

    // The last completed session before the first daily date: nothing to rebuild, nothing asked.
    const int asked = server.hits(GSPC_1M);
    server.serve(GSPC_1D, chart_json({daily_bar(2026, 9, 22, 5720.5)}));
    h = fetch(tuesday_noon);
    EXPECT_EQ(closes_of(h), (std::vector<double>{5720.5}));
    EXPECT_EQ(server.hits(GSPC_1M), asked);
}

TEST_F(DailyHistoryTest, ASessionAfterAHolidayIsTheDayBeforeIt) {
    // Monday 6 April 2026 after Good Friday: Thursday is the session looked for.
    server.serve(chart_target("%5EGSPC", "6mo", "1d"),
                 chart_json({daily_bar(2026, 3, 31, 5600.0), daily_bar(2026, 4, 1, 5610.0)}));
    // The last bar of Thursday supplies the close, 5619.0, and the series then ends on 2 April.
    server.serve(GSPC_1M, chart_json({ChartBar{ny(2026, 4, 2, 9, 30), 5611.0, 5615.0, 5605.0, 5612.0},
                                      ChartBar{ny(2026, 4, 2, 15, 59), 5612.0, 5620.0, 5611.0, 5619.0}}));
    const DailyHistory h = fetch(fixed_clock(ny(2026, 4, 6, 10, 0)), "");
    EXPECT_EQ(closes_of(h), (std::vector<double>{5600.0, 5610.0, 5619.0}));
    EXPECT_EQ(h.index_daily_dates.back(), ymd(2026, 4, 2));
    EXPECT_EQ(h.previous_close, 5619.0);
}

TEST_F(DailyHistoryTest, ARebuildThatFindsNothingUsableLeavesTheSeries) {
    // Friday the 18th is absent, so on Monday morning each case asks for one-minute bars to
    // rebuild it.
    server.serve(GSPC_1D, chart_json({daily_bar(2026, 9, 16, 5700.0), daily_bar(2026, 9, 17, 5705.5)}));
    const WallClock monday = fixed_clock(ny(2026, 9, 21, 8, 0));
    struct Case {
        const char* name;
        std::string one_minute;
        const char* logged;  // nullptr: nothing
    };
    // Two kinds of failure are told apart. Bars of the day without a usable close leave the series
    // alone with no rebuild line expected, while no bars of that day at all gives a warning.
    const Case cases[] = {
        {"close 0", chart_json({ChartBar{ny(2026, 9, 18, 9, 30), 1, 1, 1, 0.0}}), nullptr},
        {"close missing", chart_json({ChartBar{ny(2026, 9, 18, 9, 30), 1, 1, 1, NaN}}), nullptr},
        {"no bars of the day", chart_json({ChartBar{ny(2026, 9, 17, 9, 30), 1, 1, 1, 1}}),
         "[YFINANCE] ^GSPC: no daily bar for 2026-09-18 and no intraday bars to rebuild it — previous close falls "
         "back a session"},
    };
    for (const Case& c : cases) {
        logs.clear();
        server.serve(GSPC_1M, c.one_minute);
        const DailyHistory h = fetch(monday, "");
        EXPECT_EQ(closes_of(h), (std::vector<double>{5700.0, 5705.5})) << c.name;
        // With Friday still absent the newest close is Thursday's 5705.5, one session too old,
        // which is what the warning announces.
        EXPECT_EQ(h.previous_close, 5705.5) << c.name;
        // These words belong to the line written after a successful rebuild.
        EXPECT_FALSE(logs.contains("was missing")) << c.name;
        if (c.logged) {
            EXPECT_TRUE(logs.contains(c.logged, "WARNING")) << c.name << logs.dump();
        }
    }
}

TEST_F(DailyHistoryTest, EmptyAndMissingInputs) {
    // No index symbol: nothing requested.
    EXPECT_TRUE(fetch_daily_history("", "^VIX", "6mo", "America/New_York", tuesday_noon).empty());
    EXPECT_TRUE(logs.contains("[YFINANCE] No Yahoo symbol configured — skipping daily fetch", "WARNING"));
    // The check for an index symbol comes before any download, so the volatility sources are not
    // asked either.
    EXPECT_TRUE(server.requests().empty());

    // No volatility ticker: one download, the volatility lists stay empty, Cboe is not asked.
    DailyHistory h = fetch(tuesday_noon, "");
    EXPECT_EQ(h.index_daily_closes.size(), 5u);
    EXPECT_TRUE(h.vol_index_daily_closes.empty());
    EXPECT_EQ(server.hits(VIX_1D), 0);
    EXPECT_EQ(server.hits(VIX_CSV), 0);
    EXPECT_TRUE(logs.contains("[YFINANCE] Fetching 6mo daily history for ['^GSPC']"));

    // A download without rows is empty even with a volatility ticker.
    logs.clear();
    server.serve(GSPC_1D, chart_json({}));
    server.serve(VIX_1D, chart_json({}));
    // Cboe's file is still being served here, yet the result is empty: having no rows in either
    // Yahoo download ends the fetch.
    EXPECT_TRUE(fetch(tuesday_noon).empty());
    EXPECT_TRUE(logs.contains("[YFINANCE] Empty response from Yahoo Finance", "WARNING"));

    // Every index close missing: no index series and no previous close, yet the volatility series
    // comes, Cboe rows counted from the local date less 183 days (23 March 2026).
    logs.clear();
    // Rows without a close differ from no rows: the download is not empty, so the fetch carries on
    // and drops the rows from the index series.
    server.serve(GSPC_1D, chart_json({daily_bar(2026, 9, 21, NaN), daily_bar(2026, 9, 22, NaN)}));
    server.serve(VIX_1D, chart_json({daily_bar(2026, 9, 22, 19.75)}));
    // One row on each side of the limit: 22 March falls out and 23 March stays, so the first day
    // counted is itself included.
    server.serve(VIX_CSV, "DATE,OPEN,HIGH,LOW,CLOSE\n03/22/2026,1,1,1,20.0\n03/23/2026,1,1,1,21.0\n", "text/csv");
    h = fetch(tuesday_noon);
    EXPECT_TRUE(h.index_daily_closes.empty());
    EXPECT_TRUE(h.index_daily_ohlc.empty());
    EXPECT_FALSE(h.previous_close);
    EXPECT_FALSE(logs.contains("prev_close="));
    EXPECT_EQ(h.vol_daily_dates, (std::vector<year_month_day>{ymd(2026, 3, 23), ymd(2026, 9, 22)}));
    // With no index dates there is no series to find a gap in, so nothing is rebuilt.
    EXPECT_EQ(server.hits(GSPC_1M), 0);
}

TEST_F(DailyHistoryTest, SymbolsReachThePathEncodedOrNotAtAll) {
    // The Cboe path is built from the requested symbol, here one without a caret, and the VIX file
    // stays untouched.
    server.serve(cboe_history_path("VXN"), "DATE,OPEN,HIGH,LOW,CLOSE\n09/18/2026,1,1,1,25.0\n", "text/csv");
    server.serve(chart_target("VXN", "6mo", "1d"), chart_json({daily_bar(2026, 9, 22, 26.0)}));
    const DailyHistory h = fetch(tuesday_noon, "VXN");
    EXPECT_EQ(h.vol_index_daily_closes, (std::vector<double>{0.25, 0.26}));
    EXPECT_EQ(server.hits(VIX_CSV), 0);

    // A space, a path, a query, seventeen letters and a trailing line break. Each is refused
    // before a request is built, so none can change which address is asked.
    for (const char* bad : {"^GS PC", "../../x", "^GSPC?a=b", "ABCDEFGHIJKLMNOPQ", "^GSPC\n"}) {
        logs.clear();
        // Requests pile up across the loop, so the total before the call is what the refusal is
        // compared with.
        const std::size_t before = server.requests().size();
        EXPECT_TRUE(fetch_daily_history(bad, "^VIX", "6mo", "America/New_York", tuesday_noon).empty()) << bad;
        EXPECT_TRUE(logs.contains("[YFINANCE] Fetch failed: refused symbol", "ERROR")) << bad;
        EXPECT_EQ(server.requests().size(), before) << bad;
    }
    EXPECT_TRUE(no_raw_controls());
}

TEST_F(DailyHistoryTest, BarDatesAreTheExchangesCalendarDates) {
    // 10:00 in Auckland is 22:00 UTC the day before.
    const auto auckland = [](int d, double c) {
        // 36000 seconds after local midnight is 10:00. The zone turns that wall time into the UTC
        // instant a chart would carry.
        const UtcTime t = localize(date::locate_zone("Pacific/Auckland"),
                                   LocalMicros{std::chrono::microseconds{(days_from_civil(2026, 9, d) * 86400LL + 36000) *
                                                                         1'000'000LL}});
        return ChartBar{t, c, c, c, c};
    };
    server.serve(GSPC_1D, chart_json({auckland(21, 100.0), auckland(22, 101.0)},
                                     {{"exchangeTimezoneName", "Pacific/Auckland"}}));
    // The zone named in the answer must win over the market zone passed by the caller: read in New
    // York, both bars would be dated a day early.
    DailyHistory h = fetch(tuesday_noon, "");
    EXPECT_EQ(h.index_daily_dates, (std::vector<year_month_day>{ymd(2026, 9, 21), ymd(2026, 9, 22)}));

    // Without a zone in the answer the market's zone reads the stamps: 21:00 New York is the next
    // day in UTC. A second bar of one date replaces the first, as the service repeats today's.
    server.serve(GSPC_1D, chart_json({ChartBar{ny(2026, 9, 21, 21, 0), 1, 1, 1, 5710.0},
                                      ChartBar{ny(2026, 9, 22, 9, 30), 1, 1, 1, 5715.0},
                                      ChartBar{ny(2026, 9, 22, 21, 0), 1, 1, 1, 5720.5}},
                                     nlohmann::ordered_json::object()));
    h = fetch(tuesday_noon, "");
    EXPECT_EQ(h.index_daily_dates, (std::vector<year_month_day>{ymd(2026, 9, 21), ymd(2026, 9, 22)}));
    EXPECT_EQ(closes_of(h), (std::vector<double>{5710.0, 5720.5}));
}

TEST_F(DailyHistoryTest, PricesAreOnTheAdjustedScale) {
    ChartBar bar = daily_bar(2026, 9, 21, 100.0);
    // The ratio of adjusted to raw close, 99 / 100 = 0.99, scales the bar's other prices too. The
    // raw open is 99 and the raw high 102, hence the products expected below.
    bar.adjclose = 99.0;
    server.serve(GSPC_1D, chart_json({bar, daily_bar(2026, 9, 22, 101.0)}, ny_meta(), true));
    const DailyHistory h = fetch(tuesday_noon, "");
    ASSERT_EQ(h.index_daily_ohlc.size(), 2u);
    EXPECT_DOUBLE_EQ(h.index_daily_ohlc[0].open, 99.0 * 0.99);
    EXPECT_DOUBLE_EQ(h.index_daily_ohlc[0].high, 102.0 * 0.99);
    EXPECT_DOUBLE_EQ(h.index_daily_ohlc[0].close, 99.0);
    EXPECT_DOUBLE_EQ(h.index_daily_closes[1], 101.0);  // no adjusted close: left as served
}

TEST_F(DailyHistoryTest, EveryFailingRequestEndsInItsFallbackWithALogLine) {
    // Each pass fails one download at a time: the index, then the volatility index, then the
    // one-minute bars. Logs and failures are cleared between the steps so that one step cannot
    // satisfy the checks of the next.
    for (const FailureCase& c : failure_cases(true)) {
        if (c.refused) continue;  // one base address serves both Yahoo requests: below
        SCOPED_TRACE(c.name);
        // The index download: no index series, the volatility series still comes.
        logs.clear();
        server.clear_failures();
        server.fail(GSPC_1D, c.failure);
        DailyHistory h = fetch(tuesday_noon);
        EXPECT_TRUE(h.index_daily_closes.empty());
        EXPECT_FALSE(h.previous_close);
        // Without index dates Cboe's rows count from the local date less 183 days: 15 September too.
        EXPECT_EQ(h.vol_index_daily_closes.size(), 6u);
        EXPECT_TRUE(logs.contains("[YFINANCE] ^GSPC: daily bars unavailable: ", "WARNING")) << logs.dump();

        // The volatility download: Cboe alone decides the series.
        logs.clear();
        server.clear_failures();
        server.fail(VIX_1D, c.failure);
        h = fetch(tuesday_noon);
        EXPECT_EQ(h.index_daily_closes.size(), 5u);
        // Yahoo's rows for the 21st and 22nd are gone, so the series stops at Cboe's last session,
        // the 18th.
        EXPECT_EQ(h.vol_index_daily_closes.size(), 3u);
        EXPECT_TRUE(logs.contains("[YFINANCE] Vol index ^VIX unavailable on Yahoo: ", "WARNING")) << logs.dump();
        EXPECT_TRUE(logs.contains("[YFINANCE] ^VIX: 3 daily bars from Cboe", "INFO"));

        // The rebuild's one-minute bars: the series stays as served.
        logs.clear();
        server.clear_failures();
        server.serve(GSPC_1D, chart_json({daily_bar(2026, 9, 16, 5700.0), daily_bar(2026, 9, 17, 5705.5)}));
        // A usable Friday bar is set up before the failure, so the unchanged series below is due
        // to the failed request and not to a lack of bars.
        server.serve(GSPC_1M, chart_json({ChartBar{ny(2026, 9, 18, 9, 30), 1, 1, 1, 5711.0}}));
        server.fail(GSPC_1M, c.failure);
        h = fetch(fixed_clock(ny(2026, 9, 21, 8, 0)));
        EXPECT_EQ(closes_of(h), (std::vector<double>{5700.0, 5705.5}));
        EXPECT_TRUE(logs.contains("[YFINANCE] ^GSPC: could not rebuild 2026-09-18 from intraday bars: ", "WARNING"))
            << logs.dump();
        // The step above replaced the daily index answer, and the next failure case expects the
        // full five bars again.
        SetUp();  // the fixtures as they were
    }
    for (const FailureCase& c : failure_cases(false)) {
        SCOPED_TRACE(c.name);
        // Cboe's file: Yahoo's volatility closes are used.
        logs.clear();
        server.clear_failures();
        // A refused connection concerns the whole base address and not one path. Cboe's address
        // serves a single request here, so this case can be run, unlike in the loop above.
        if (c.refused)
            refuse_cboe();
        else
            server.fail(VIX_CSV, c.failure);
        const DailyHistory h = fetch(tuesday_noon);
        // Yahoo's own four closes as fractions. They start on the 17th, and the overlapping days
        // now show 0.183 and 0.185.
        EXPECT_EQ(h.vol_index_daily_closes, (std::vector<double>{0.183, 0.185, 0.19, 0.1975}));
        EXPECT_TRUE(logs.contains("[VOLDAILY] Cboe history ^VIX unavailable: ", "DEBUG")) << logs.dump();
        EXPECT_TRUE(logs.contains("[YFINANCE] ^VIX: 4 daily bars (Yahoo)", "INFO"));
        SetUp();
    }
    // Yahoo refusing connections: neither download has rows.
    logs.clear();
    // Both Yahoo downloads share this address, so both fail together, and Cboe's file alone does
    // not keep the result from being empty.
    refuse_yahoo();
    EXPECT_TRUE(fetch(tuesday_noon).empty());
    EXPECT_TRUE(logs.contains("[YFINANCE] ^GSPC: daily bars unavailable: connection failed", "WARNING"));
    EXPECT_TRUE(logs.contains("[YFINANCE] Empty response from Yahoo Finance", "WARNING"));
    EXPECT_TRUE(no_raw_controls()) << logs.dump();
}

TEST_F(DailyHistoryTest, CboeFileThatIsNotUtf8IsRefused) {
    // The literal is split after \xff because a hex escape takes in all the hex digits that
    // follow; joined, it would swallow the 18 of the price.
    server.serve(VIX_CSV, "DATE,OPEN,HIGH,LOW,CLOSE\n09/18/2026,1,1,1,\xff" "18.4\n", "text/csv");
    // The date limit lies well before the row, so the empty series comes from the bad byte and not
    // from the date.
    EXPECT_TRUE(fetch_vol_daily_cboe("^VIX", ymd(2026, 1, 1)).closes.empty());
    EXPECT_TRUE(logs.contains("[VOLDAILY] Cboe history ^VIX unavailable: answer is not UTF-8 text", "DEBUG"));
}

TEST(DailyHistoryCsv, SplitsQuotedFieldsAndLineEnds) {
    // Covers a comma inside quotes, a doubled quote that stands for one, both kinds of line end,
    // an empty line, and a last record that has no line end.
    const std::string text = "a,\"b,c\",\"d \"\"e\"\"\"\r\n\nlast,,";
    // The position is carried from call to call and moved past each record; the fields are
    // replaced each time, not added to.
    std::size_t pos = 0;
    std::vector<std::string> fields;
    ASSERT_TRUE(detail::next_csv_record(text, pos, fields));
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b,c", "d \"e\""}));
    ASSERT_TRUE(detail::next_csv_record(text, pos, fields));
    // An empty line counts as a record with one empty field, so skipping such rows is up to the
    // caller.
    EXPECT_EQ(fields, (std::vector<std::string>{""}));
    ASSERT_TRUE(detail::next_csv_record(text, pos, fields));
    // Two trailing commas give two empty fields, even at the very end of the text.
    EXPECT_EQ(fields, (std::vector<std::string>{"last", "", ""}));
    EXPECT_FALSE(detail::next_csv_record(text, pos, fields));
}

TEST(DailyHistoryNumbers, PositiveFinite) {
    using Json = nlohmann::ordered_json;
    EXPECT_EQ(_positive_finite(Json(21.96)), 21.96);
    // Numbers may arrive as text; blanks around them and a leading plus sign are accepted.
    EXPECT_EQ(_positive_finite(Json(" 21.96 ")), 21.96);
    EXPECT_EQ(_positive_finite(Json("+3")), 3.0);
    // Text has to be a number to its end, so "1.5x" fails. "nan" and "inf" are refused although
    // common parsers read them, and true does not count as 1.
    for (const Json& bad : {Json(0), Json(-1.5), Json("0"), Json("abc"), Json(""), Json("1.5x"), Json("nan"),
                            Json("inf"), Json(true), Json(nullptr), Json::array({1})})
        EXPECT_FALSE(_positive_finite(bad)) << bad.dump();
}

TEST_F(DailyHistoryTest, AsyncCallsBackOnTheFetchThreadAndKeepsACallbacksFailure) {
    // Both variables are captured by reference and written on the fetch thread, so they have to
    // outlive the callback and are read only after the wait below.
    std::thread::id callback_thread;
    std::vector<double> got;
    FetchFuture<DailyHistory> first = fetch_daily_history_async(
        "^GSPC", "^VIX",
        [&](const DailyHistory& h) {
            callback_thread = std::this_thread::get_id();
            got = h.index_daily_closes;
        },
        "6mo", "America/New_York", tuesday_noon);
    // A callback that throws must not take the fetch thread down with it: the exception is kept in
    // this future, and the fetch queued after it still runs.
    FetchFuture<DailyHistory> failing = fetch_daily_history_async(
        "^GSPC", "", [](const DailyHistory&) { throw std::runtime_error("receiver gone"); }, "6mo",
        "America/New_York", tuesday_noon);
    // With no symbol there is nothing to download, and a null callback is accepted, which makes
    // this a cheap marker for the end of the queue.
    FetchFuture<DailyHistory> after = fetch_daily_history_async("", "", nullptr);
    // Fetches finish in the order they were asked for, so waiting for the last one is enough for
    // the two before it to be done as well.
    after.wait();
    ASSERT_TRUE(first.done());
    EXPECT_NE(callback_thread, std::this_thread::get_id());
    EXPECT_EQ(got.size(), 5u);
    ASSERT_TRUE(first.value());
    EXPECT_EQ(first.value()->previous_close, 5710.0);
    ASSERT_TRUE(failing.done());
    // The download itself went well; what the future reports is the failure of its callback.
    EXPECT_TRUE(failing.failure());
    EXPECT_TRUE(after.value() && after.value()->empty());
}

}  // namespace
}  // namespace pelko
