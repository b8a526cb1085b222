#pragma once
// Test seam of the delta curve: its zero-cross search on given values. Only tests include this
// header.

#include <span>

#include "analytics/delta_curve.h"

namespace pelko {

struct DeltaCurveProbe {
    static double find_zero_cross(std::span<const double> strikes, std::span<const double> dex_values,
                                  double spot_price) {
        return DeltaCurve::_find_zero_cross(strikes, dex_values, spot_price);
    }
};

}  // namespace pelko
