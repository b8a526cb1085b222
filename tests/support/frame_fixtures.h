#pragma once
// Small frame pieces the tests build again and again. Header-only and Qt-free.

#include <optional>

#include "contract/feed_contract.h"

namespace pelko::test {

// A metrics store holding a spot price and, unless none, a net gamma.
inline Metrics metrics_with_spot(double spot, std::optional<double> net_gamma = 1.0e9) {
    Metrics m;
    m.spot_price = spot;
    if (net_gamma) m.net_gamma = *net_gamma;
    return m;
}

}  // namespace pelko::test
