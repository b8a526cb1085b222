// The answers of the daily-history and quote services, each through the path a response takes:
// a fake server of ours on 127.0.0.1 serves the fuzzer's bytes as the body of every request, and
// the program's own fetches read them: the daily history (Yahoo daily bars of the index and the
// volatility index, Cboe's daily-history CSV, the merge, the one-minute rebuild of a missing
// session), Cboe's daily file alone, the Cboe delayed-quote JSON and the Yahoo quote, and the
// chart reader once more on the bytes directly (both scales).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "support/fake_http_server.h"
#include "utils/daily_history.h"
#include "utils/fetch_settings.h"
#include "utils/vol_quote.h"
#include "utils/yahoo_chart.h"

namespace {

using namespace pelko;

// Every address the fetches below ask for, as the server sees it (decoded).
constexpr const char* PATHS[] = {
    "/v8/finance/chart/^GSPC",
    "/v8/finance/chart/^VIX",
    "/api/global/us_indices/daily_prices/VIX_History.csv",
    "/api/global/delayed_quotes/quotes/_VIX.json",
};

test::FakeHttpServer& server() {
    // Never destroyed: its loop thread serves until the process ends.
    static test::FakeHttpServer* s = [] {
        auto* created = new test::FakeHttpServer();
        set_fetch_settings(created->base_url(), created->base_url(), 2.0);
        return created;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(fuzz::as_text(data, size));
    for (const char* path : PATHS) server().serve(path, body);
    const WallClock clock = [] { return UtcTime::from_unix(1'767'970'800); };  // Friday 10:00 New York

    const DailyHistory history = fetch_daily_history("^GSPC", "^VIX", "6mo", "America/New_York", clock);
    if (history.index_daily_closes.size() != history.index_daily_dates.size() ||
        history.vol_index_daily_closes.size() != history.vol_daily_dates.size())
        std::abort();  // parallel lists stay parallel
    // Cboe's daily file on its own too: the daily history asks for it only after a Yahoo answer.
    const VolDailySeries cboe_daily =
        fetch_vol_daily_cboe("^VIX", date::year_month_day{date::year{2025}, date::month{7}, date::day{1}});
    if (cboe_daily.closes.size() != cboe_daily.dates.size()) std::abort();
    const VolReading cboe = fetch_vol_quote_cboe("^VIX", std::nullopt, clock);
    const VolReading yahoo = fetch_vol_quote_yahoo("^VIX", clock);
    if (std::getenv("PELKO_FUZZ_VERBOSE")) {
        // What each reader made of the body, for checking that a seed reaches the reader it is for.
        std::fprintf(stderr, "index %zu, vol %zu, cboe daily %zu, previous close %d, cboe quote %d, yahoo quote %d\n",
                     history.index_daily_closes.size(), history.vol_index_daily_closes.size(), cboe_daily.closes.size(),
                     history.previous_close.has_value(), cboe.last.has_value(), yahoo.last.has_value());
    }
    try {
        const YahooBars bars = parse_yahoo_chart(fuzz::as_text(data, size), size % 2 == 0);
        for (std::size_t i = 0; i < bars.size(); ++i) (void)bars.date_at(i);
    } catch (const FetchError&) {
        // The documented refusal of a body that is no chart.
    }
    return 0;
}
