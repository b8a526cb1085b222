/*
 * Turns a negotiated server version into a refusal text or none; both bounds are inclusive, so 163
 * and 176 pass, while 162 and 177 get a text naming the version and the bound it missed.
 */
#include "data/providers/ibkr/tws/versions.h"

#include <fmt/format.h>

namespace pelko::tws {

std::optional<std::string> version_refusal(int serverVersion) {
    if (serverVersion < MIN_SERVER_VERSION) {
        return fmt::format("TWS/IB Gateway too old: server version {}, at least {} needed. Please update TWS or IB "
                           "Gateway.",
                           serverVersion, MIN_SERVER_VERSION);
    }
    if (serverVersion > MAX_CLIENT_VERSION) {
        return fmt::format("TWS/IB Gateway answered server version {}, above the highest we speak ({})", serverVersion,
                           MAX_CLIENT_VERSION);
    }
    return std::nullopt;
}

}  // namespace pelko::tws
