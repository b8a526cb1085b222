#pragma once
// Test seam of the charm profile: the chain arrays it prices, read out of a table on their own.
// Only tests and benchmarks include this header.

#include <optional>

#include "analytics/charm_profile.h"

namespace pelko {

struct CharmProfileProbe {
    static std::optional<CharmArrays> extract_arrays(const StrikeTable* options_data) {
        return CharmProfile::_extract_arrays(options_data);
    }
};

}  // namespace pelko
