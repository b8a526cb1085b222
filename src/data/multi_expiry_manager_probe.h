#pragma once
// Test seams of the multi-expiry manager: the live rule, the time to expiry, the coverage
// counts, the chain-array cache and the zero-gamma pick, each called on its own. Only tests
// include this header; the program never calls it.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/multi_expiry_manager.h"

namespace pelko {

struct MultiExpiryManagerProbe {
    static std::vector<std::string> live_expirations(const MultiExpiryManager& m, Moment reference_time = {}) {
        return m._live_expirations(reference_time);
    }
    static std::pair<int, int> iv_counts(const MultiExpiryManager& m, const std::vector<std::string>& exps) {
        return m._iv_counts(exps);
    }
    static std::shared_ptr<const MultiExpiryManager::ChainArrays> expiration_arrays(MultiExpiryManager& m,
                                                                                    const std::string& expiration) {
        return m._expiration_arrays(expiration);
    }
    static double time_to_expiry(const MultiExpiryManager& m, const std::string& expiration,
                                 Moment reference_time = {}) {
        return m._time_to_expiry(expiration, reference_time);
    }
    static std::optional<double> find_zero_gamma(const StrikeTable& profile, double spot) {
        return MultiExpiryManager::_find_zero_gamma(profile, spot);
    }
};

}  // namespace pelko
