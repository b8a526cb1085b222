#pragma once
// A small Yahoo Finance client over its chart endpoint ("/v8/finance/chart/{symbol}" with `range`
// and `interval`): one ticker's bars with their open, high, low and close, and the chart's
// metadata (last price and its time, the exchange's time zone). Every field of the answer is
// checked for type; a value of the wrong type is a missing value (NaN).
//
// Threads: blocking; runs on the calling thread and keeps no state.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>
#include <nlohmann/json.hpp>

#include "utils/fetch_settings.h"

namespace pelko {

struct YahooBars {
    std::vector<std::int64_t> time;  // bar start, epoch seconds, in the order served
    std::vector<double> open;        // NaN where missing
    std::vector<double> high;
    std::vector<double> low;
    std::vector<double> close;
    bool has_close = false;          // the answer carried a close column at all
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();  // the chart's metadata map
    const date::time_zone* zone = nullptr;  // the exchange's zone named in the metadata, if known

    std::size_t size() const { return time.size(); }
    bool empty() const { return time.empty(); }
    // The bar's calendar date in the exchange's zone (`fallback` when the metadata names none that
    // resolves; UTC when both are null).
    date::year_month_day date_at(std::size_t i, const date::time_zone* fallback = nullptr) const;
};

// Reads a chart answer. `adjusted` puts open, high, low and close on the adjusted-close scale
// (splits and dividends) where the answer carries adjusted closes. Throws FetchError for a body
// that is no JSON, a top level that is no object, a chart error or a missing result.
YahooBars parse_yahoo_chart(std::string_view body, bool adjusted = false);

// GETs and reads the chart of `symbol`. Throws FetchError for a refused symbol or range and for
// an answer parse_yahoo_chart refuses, HttpsError for a failed request.
YahooBars fetch_yahoo_chart(std::string_view symbol, std::string_view range, std::string_view interval,
                            bool adjusted, const FetchSettings& settings);

}  // namespace pelko
