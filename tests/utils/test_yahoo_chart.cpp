#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "test_fetch_support.h"
#include "utils/yahoo_chart.h"

namespace pelko {
namespace {

using namespace pelko::test;

std::string error_text(const std::string& body) {
    try {
        parse_yahoo_chart(body);
    } catch (const FetchError& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(YahooChart, RefusesAnswersWithoutAChart) {
    EXPECT_EQ(error_text(R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found, symbol may be delisted\n"}}})"),
              "chart error Not Found: No data found, symbol may be delisted\\n");
    EXPECT_EQ(error_text(R"({"chart":{"result":[],"error":null}})"), "answer has no chart result");
    EXPECT_EQ(error_text(R"({"finance":{}})"), "answer has no chart");
    EXPECT_EQ(error_text("[1]"), "answer's top level is not an object");
    EXPECT_EQ(error_text(R"({"chart":{"res)").rfind("answer is not JSON (", 0), 0u);
    // A number beyond any double is no JSON the reader can take either, not an escaping error.
    EXPECT_EQ(error_text(R"({"chart":{"result":[{"timestamp":[1e999]}]}})").rfind("answer is not JSON (", 0), 0u);
}

TEST(YahooChart, ReadsBarsCheckingEveryValue) {
    // A time that is no number drops its bar; values of the wrong kind and short columns are gaps.
    const YahooBars bars = parse_yahoo_chart(R"({"chart":{"result":[{
        "meta":{"exchangeTimezoneName":"Pacific/Auckland","regularMarketPrice":21.5},
        "timestamp":[1790000000,"x",1790000060,1790000120],
        "indicators":{"quote":[{"open":[1,2,3,4],"high":[5,6,true,8],"low":[9,10,"11"],"close":[13,14,15,null]}]}}],
        "error":null}})");
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars.time, (std::vector<std::int64_t>{1790000000, 1790000060, 1790000120}));
    EXPECT_EQ(bars.open, (std::vector<double>{1, 3, 4}));
    EXPECT_TRUE(std::isnan(bars.high[1]));
    EXPECT_TRUE(std::isnan(bars.low[1]));  // "11" is text
    EXPECT_TRUE(std::isnan(bars.low[2]));  // the column is short
    EXPECT_TRUE(std::isnan(bars.close[2]));
    EXPECT_TRUE(bars.has_close);
    ASSERT_NE(bars.zone, nullptr);
    EXPECT_EQ(bars.zone->name(), "Pacific/Auckland");
    EXPECT_EQ(bars.meta["regularMarketPrice"], 21.5);
    // 1790000000 is 2026-09-21 14:13 UTC, already 22 September in Auckland.
    EXPECT_EQ(bars.date_at(0), ymd(2026, 9, 22));

    // No bars at all, and an unknown zone (the fallback zone then reads the dates).
    const YahooBars none = parse_yahoo_chart(
        R"({"chart":{"result":[{"meta":{"exchangeTimezoneName":"Mars/Olympus"},"indicators":{"quote":[{}]}}],"error":null}})");
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.has_close);
    EXPECT_EQ(none.zone, nullptr);
}

TEST(YahooChart, SymbolsAndRangesAreCheckedBeforeAnyRequest) {
    for (const char* ok : {"^GSPC", "ES=F", "BRK.B", "^VIX", "_X-1", "ABCDEFGHIJKLMNOP"})
        EXPECT_TRUE(is_valid_fetch_symbol(ok)) << ok;
    for (const char* bad : {"", "ABCDEFGHIJKLMNOPQ", "^GS PC", "a/b", "a?b", "a%5E", "a\nb", "\xc3\xa9"})
        EXPECT_FALSE(is_valid_fetch_symbol(bad)) << bad;
    const FetchSettings unreachable{"http://127.0.0.1:9", "http://127.0.0.1:9", 0.5};
    EXPECT_THROW(fetch_yahoo_chart("a/b", "1d", "1m", false, unreachable), FetchError);
    EXPECT_THROW(fetch_yahoo_chart("^VIX", "1d&x=1", "1m", false, unreachable), FetchError);
    EXPECT_THROW(fetch_yahoo_chart("^VIX", "1d", "1M", false, unreachable), FetchError);
}

}  // namespace
}  // namespace pelko
