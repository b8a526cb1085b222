#pragma once
// Keeps the TWS client's expected chatter out of the application log: its four log channels are
// raised to ERROR, and on the incoming, socket and request channels the error lines that are
// known to be harmless (expected TWS codes, delayed-data and time-out notices) are dropped. The
// knowledge of which codes are harmless lives here, with the broker feed; start-up only calls
// `suppress_ibkr_log_noise` once.
//
// Threads: call it once at start-up, before other threads log (it swaps the channels' sinks).
// The filter itself is pure and any thread may run it.

#include <array>
#include <string_view>

#include "data/providers/ibkr/tws/tws_client.h"

namespace pelko {

// The client's channels: the top one (never filtered), then its incoming, socket and request ones.
inline constexpr std::array<const char*, 4> IB_LOGGERS = tws::TWS_LOG_CHANNELS;

// Case-sensitive texts whose presence in a formatted message drops it.
inline constexpr std::array<std::string_view, 9> HARMLESS_SUBSTRINGS = {
    "Error 200",
    "Error 300",
    "Error 321",
    "Error 10090",
    "Error 10168",
    "Delayed market data is available",
    "Requested market data is not subscribed",
    "open orders request timed out",
    "completed orders request timed out"};

// False (drop) when the formatted message holds one of HARMLESS_SUBSTRINGS, else true (keep).
bool _filter_ibkr_noise(std::string_view formatted_message);

// Filters channels 2 to 4 (once each, however often it is called) and sets all four to ERROR.
void suppress_ibkr_log_noise();

}  // namespace pelko
