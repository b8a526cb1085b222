#pragma once
// Fixtures of the daily-history and volatility-quote tests: chart answers in the shape the Yahoo
// chart endpoint serves, the targets the fetcher asks for, and a fake server the fetcher's
// settings point at.

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_http_server.h"
#include "support/log_capture.h"
#include "core/test_market_helpers.h"
#include "utils/fetch_settings.h"
#include "utils/vol_quote.h"

namespace pelko::test {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct ChartBar {
    UtcTime t;
    double open = NaN;
    double high = NaN;
    double low = NaN;
    double close = NaN;
    double adjclose = NaN;
};

// A daily bar stamped, as the service stamps them, at the session's open (09:30 New York).
inline ChartBar daily_bar(int y, unsigned m, unsigned d, double close) {
    return ChartBar{ny(y, m, d, 9, 30), close - 1.0, close + 2.0, close - 3.0, close};
}

inline nlohmann::ordered_json ny_meta() { return {{"exchangeTimezoneName", "America/New_York"}}; }

// The chart answer for `bars`: NaN values are written as null, as the service writes gaps.
inline std::string chart_json(const std::vector<ChartBar>& bars, nlohmann::ordered_json meta = ny_meta(),
                              bool with_adjclose = false) {
    using Json = nlohmann::ordered_json;
    Json ts = Json::array(), o = Json::array(), h = Json::array(), l = Json::array(), c = Json::array(),
         adj = Json::array();
    const auto num = [](double v) { return std::isnan(v) ? Json() : Json(v); };
    for (const ChartBar& b : bars) {
        ts.push_back(b.t.unix_seconds());
        o.push_back(num(b.open));
        h.push_back(num(b.high));
        l.push_back(num(b.low));
        c.push_back(num(b.close));
        adj.push_back(num(b.adjclose));
    }
    Json result = {{"meta", meta}};
    if (!bars.empty()) result["timestamp"] = ts;
    result["indicators"] = {{"quote", Json::array({{{"open", o}, {"high", h}, {"low", l}, {"close", c}}})}};
    if (with_adjclose) result["indicators"]["adjclose"] = Json::array({{{"adjclose", adj}}});
    return Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}}.dump();
}

// The target the fetcher asks for (the symbol as it appears percent-encoded in the path).
inline std::string chart_target(std::string_view encoded_symbol, std::string_view range, std::string_view interval) {
    return "/v8/finance/chart/" + std::string(encoded_symbol) + "?range=" + std::string(range) +
           "&interval=" + std::string(interval) + "&includePrePost=false";
}

inline std::string cboe_history_path(std::string_view symbol) {
    return "/api/global/us_indices/daily_prices/" + std::string(symbol) + "_History.csv";
}
inline std::string cboe_quote_path(std::string_view symbol) {
    return "/api/global/delayed_quotes/quotes/" + std::string(symbol) + ".json";
}

// A fake server both base addresses point at, a short time-out, an empty door memory, the log.
class FetchServerTest : public ::testing::Test {
protected:
    static constexpr double TEST_TIMEOUT_S = 0.5;

    void SetUp() override {
        set_fetch_settings(server.base_url(), server.base_url(), TEST_TIMEOUT_S);
        detail::clear_quote_doors();
    }
    void TearDown() override {
        set_fetch_settings(DEFAULT_YAHOO_BASE_URL, DEFAULT_CBOE_BASE_URL, DEFAULT_FETCH_TIMEOUT_S);
        detail::clear_quote_doors();
    }
    // Points one base address (or both) somewhere nothing listens.
    void refuse_yahoo() { set_fetch_settings(refused_base_url(), server.base_url(), TEST_TIMEOUT_S); }
    void refuse_cboe() { set_fetch_settings(server.base_url(), refused_base_url(), TEST_TIMEOUT_S); }

    FakeHttpServer server;
    LogCapture logs;
};

// The switches every request of the fetcher is tried against.
struct FailureCase {
    const char* name;
    FakeFailure failure;  // None with `refused` set: the base address refuses connections
    bool refused = false;
};
inline const std::vector<FailureCase>& failure_cases(bool json_answer) {
    static const std::vector<FailureCase> json_cases = {
        {"404", FakeFailure::NotFound},       {"500", FakeFailure::ServerError},
        {"429", FakeFailure::TooManyRequests}, {"delay", FakeFailure::Delay},
        {"truncated", FakeFailure::Truncated}, {"non-object", FakeFailure::NonObject},
        {"oversized", FakeFailure::Oversized}, {"refused", FakeFailure::None, true},
    };
    static const std::vector<FailureCase> text_cases = {
        {"404", FakeFailure::NotFound},       {"500", FakeFailure::ServerError},
        {"429", FakeFailure::TooManyRequests}, {"delay", FakeFailure::Delay},
        {"truncated", FakeFailure::Truncated}, {"oversized", FakeFailure::Oversized},
        {"refused", FakeFailure::None, true},
    };
    return json_answer ? json_cases : text_cases;
}

}  // namespace pelko::test
