#pragma once
// Test seam of the vanna profile: its flip search on given prices. Only tests include this header.

#include <optional>
#include <span>

#include "analytics/vanna_profile.h"

namespace pelko {

struct VannaProfileProbe {
    static std::optional<double> find_flip(std::span<const double> s_hyp, std::span<const double> net_values,
                                           double spot_price) {
        return VannaProfile::_find_flip(s_hyp, net_values, spot_price);
    }
};

}  // namespace pelko
