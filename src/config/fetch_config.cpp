/*
 * Passes the store's two base addresses and timeout to set_fetch_settings, using the built-in
 * default for a key that is absent, null or of another kind.
 */
#include "config/fetch_config.h"

#include <string>

#include "config/config_manager.h"

namespace pelko {

FetchSettings apply_fetch_config(const ConfigManager& store) {
    const Section& feeds = store.DATA_FEEDS;
    return set_fetch_settings(feeds.value(YAHOO_BASE_URL_KEY, std::string(DEFAULT_YAHOO_BASE_URL)),
                              feeds.value(CBOE_BASE_URL_KEY, std::string(DEFAULT_CBOE_BASE_URL)),
                              feeds.value(FETCH_TIMEOUT_KEY, DEFAULT_FETCH_TIMEOUT_S));
}

}  // namespace pelko
