#pragma once
// Where the daily-history and volatility-quote fetcher sends its requests, and how long it waits:
// one process-wide value, replaced whole. The configuration side pushes it in (managers'
// apply_fetch_config), so a fetch running on a worker never reads the configuration store.
//
// Threads: any thread may read or replace it; readers get a consistent copy.

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "utils/https_client.h"

namespace pelko {

inline constexpr std::string_view DEFAULT_YAHOO_BASE_URL = "https://query1.finance.yahoo.com";
inline constexpr std::string_view DEFAULT_CBOE_BASE_URL = "https://cdn.cboe.com";
inline constexpr double DEFAULT_FETCH_TIMEOUT_S = 8.0;
inline constexpr double MAX_FETCH_TIMEOUT_S = 120.0;
inline constexpr std::string_view FETCH_USER_AGENT = "Tallmere-Pelko";

// An answer the fetcher cannot use, or an input it refuses; the text is safe to log.
class FetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FetchSettings {
    std::string yahoo_base_url{DEFAULT_YAHOO_BASE_URL};
    std::string cboe_base_url{DEFAULT_CBOE_BASE_URL};
    double timeout_s = DEFAULT_FETCH_TIMEOUT_S;
};

FetchSettings fetch_settings();

// Takes each value that passes its check (a base address in the form normalize_base_url accepts,
// a time-out above 0 and at most MAX_FETCH_TIMEOUT_S); a refused value logs a WARNING and the
// shipped default stands for it. Answers what is in force afterwards.
FetchSettings set_fetch_settings(std::string_view yahoo_base_url, std::string_view cboe_base_url, double timeout_s);

// A ticker symbol the fetcher will put into an address: 1 to 16 of A-Z a-z 0-9 ^ . _ = -.
bool is_valid_fetch_symbol(std::string_view symbol);

// A JSON answer whose top level is an object; FetchError for anything else.
nlohmann::ordered_json parse_json_object(std::string_view body);

// A GET of `url` with the fetcher's User-Agent and time-out.
HttpsRequest fetch_request(std::string url, const FetchSettings& settings);

}  // namespace pelko
