#pragma once
// A multi-expiration chain as the raw feed's connect fetches it, for the expiry axis, record and
// heatmap tests.

#include <initializer_list>

#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "support/clocks.h"

namespace pelko::test {

// Monday 28 December 2026, 12:00 in New York: the regular session is open.
inline const UtcTime MONDAY_NOON = utc(2026, 12, 28, 17);

// One expiration's strikes 5950..6050: calls above the spot, puts below, both sides priced at
// `iv` (0: nothing quoted), open interest scaled by `scale`.
inline std::map<double, ExpiryChainStrike> expiration_chain(double iv = 0.2, double scale = 1.0) {
    std::map<double, ExpiryChainStrike> out;
    for (double k = 5950; k <= 6050; k += 10) {
        ExpiryChainStrike s;
        s.call_oi = scale * (k >= 6000 ? 900.0 : 200.0);
        s.put_oi = scale * (k <= 6000 ? 1100.0 : 150.0);
        s.call_iv = iv;
        s.put_iv = iv;
        out[k] = s;
    }
    return out;
}

// The expirations given, each with its own open-interest scale.
inline WeeklyGexData chain_of(std::initializer_list<const char*> expirations, double iv = 0.2) {
    WeeklyGexData chain;
    double scale = 1.0;
    for (const char* e : expirations) chain[e] = expiration_chain(iv, scale += 0.5);
    return chain;
}

}  // namespace pelko::test
