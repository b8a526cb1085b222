#pragma once
// Test seam of the cumulative gamma curve: which open-interest columns it weights by. Only tests
// include this header.

#include <string>
#include <utility>

#include "analytics/gamma_cumulative_curve.h"

namespace pelko {

struct GammaCumulativeCurveProbe {
    static std::pair<std::string, std::string> resolve_oi_columns(const StrikeTable& df) {
        return GammaCumulativeCurve::_resolve_oi_columns(df);
    }
};

}  // namespace pelko
