#pragma once
// The daily-history and volatility-quote fetcher's settings as the configuration holds them
// (DATA_FEEDS: "yahoo_base_url", "cboe_base_url", "fetch_timeout_seconds"), pushed into the
// fetcher whole. Called once the store is loaded and again after the configuration is reloaded,
// so fetches on worker threads never read the store themselves.
//
// Threads: the GUI thread, like every change of the store.

#include <string_view>

#include "utils/fetch_settings.h"

namespace pelko {

class ConfigManager;

inline constexpr std::string_view YAHOO_BASE_URL_KEY = "yahoo_base_url";
inline constexpr std::string_view CBOE_BASE_URL_KEY = "cboe_base_url";
inline constexpr std::string_view FETCH_TIMEOUT_KEY = "fetch_timeout_seconds";

// Reads the three keys (a missing one or one of another kind takes the shipped default) and hands
// them to set_fetch_settings, which refuses, with a WARNING, an address that is not
// https://host[:port] or a time-out out of range. Answers what is in force.
FetchSettings apply_fetch_config(const ConfigManager& store);

}  // namespace pelko
