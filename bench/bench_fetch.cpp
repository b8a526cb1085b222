// Reading what the daily-history and quote fetcher downloads: Cboe's whole daily-history file of
// an index (about 9,000 sessions since 1990) and a 7-day one-minute Yahoo chart (7 sessions of
// 390 bars), both generated in the services' shapes.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/daily_history.h"
#include "core/market_holidays.h"
#include "utils/yahoo_chart.h"

namespace {

using pelko::add_days;
using pelko::make_date;

// Walks the calendar from 2 January 1990 and writes one row per day kept, until `sessions` rows
// exist.
std::string cboe_file(int sessions) {
    std::string csv = "DATE,OPEN,HIGH,LOW,CLOSE\n";
    date::year_month_day d = make_date(1990, 1, 2);
    // The date steps in the loop header, so it moves on even when a day is skipped; `n` grows only
    // with a written row, which makes the row count exact.
    for (int n = 0; n < sessions; d = add_days(d, 1)) {
        if (pelko::weekday_of(d) >= 5) continue;
        // Climbs from 12.00 to 46.93 over 500 rows and starts again, so the lowest low is 11.10
        // and no price turns negative.
        const double close = 12.0 + (n % 500) * 0.07;
        csv += fmt::format("{:02d}/{:02d}/{:04d},{:.6f},{:.6f},{:.6f},{:.6f}\n", static_cast<unsigned>(d.month()),
                           static_cast<unsigned>(d.day()), static_cast<int>(d.year()), close - 0.3, close + 0.8,
                           close - 0.9, close);
        ++n;
    }
    return csv;
}

// Each bar pushes once to all six arrays, so one index means the same minute in every array.
std::string minute_chart(int days) {
    using Json = nlohmann::ordered_json;
    Json ts = Json::array(), o = Json::array(), h = Json::array(), l = Json::array(), c = Json::array(),
         v = Json::array();
    const long first_open = 1'789'479'000;  // 2026-09-15 13:30 UTC, 09:30 New York
    for (int day = 0; day < days; ++day) {
        for (int m = 0; m < 390; ++m) {
            // Row 40 of day 2 gives 5700 + 6 + 3 * 0.25 = 5706.75; open and close then stay
            // between low and high.
            const double p = 5700.0 + day * 3.0 + (m % 37) * 0.25;
            ts.push_back(first_open + day * 86'400L + m * 60L);
            o.push_back(p);
            h.push_back(p + 0.75);
            l.push_back(p - 0.5);
            c.push_back(p + 0.25);
            v.push_back(1000 + m);
        }
    }
    Json meta = {{"currency", "USD"},          {"symbol", "^GSPC"},           {"exchangeName", "SNP"},
                 {"regularMarketPrice", 5722.5}, {"regularMarketTime", 1'790'000'000},
                 {"exchangeTimezoneName", "America/New_York"}, {"timezone", "EDT"}, {"gmtoffset", -14400}};
    // `Json::array` states the one-element list outright instead of leaving nested braces to be
    // read as array or object.
    Json result = {{"meta", meta},
                   {"timestamp", ts},
                   {"indicators", {{"quote", Json::array({{{"open", o}, {"high", h}, {"low", l}, {"close", c},
                                                            {"volume", v}}})}}}};
    return Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}}.dump();
}

void BM_ParseCboeDailyHistory(benchmark::State& state) {
    const std::string body = cboe_file(9000);
    // One day before the first generated row, so every row is dated after it.
    const auto since = make_date(1990, 1, 1);
    for (auto _ : state) benchmark::DoNotOptimize(pelko::detail::parse_cboe_history(body, since));
    // A fixed figure, not the parser's count: it must change together with the argument above.
    state.counters["rows"] = 9000;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseCboeDailyHistory)->Unit(benchmark::kMicrosecond);

void BM_ParseYahooMinuteChart7d(benchmark::State& state) {
    // Built once outside the loop, so generating the text is not timed.
    const std::string body = minute_chart(7);
    for (auto _ : state) benchmark::DoNotOptimize(pelko::parse_yahoo_chart(body));
    state.counters["bars"] = 7 * 390;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseYahooMinuteChart7d)->Unit(benchmark::kMicrosecond);

}  // namespace
