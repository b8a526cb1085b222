#pragma once
// The cumulative net gamma curve over ascending strikes; its minimum is the PFlip level.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contract/feed_contract.h"

namespace pelko {

class StrikeTable;

// The curve (an ExposureCurve): distinct ascending strikes, `values` the running sum of per-strike
// net gamma up to each strike, `level` the strike at the minimum (none when there is no flip),
// spot as passed in.
class GammaCumulativeCurve final {
public:
    explicit GammaCumulativeCurve(int contract_multiplier = 100) : contract_multiplier(contract_multiplier) {}

    int contract_multiplier;

    // Never fails: every problem yields the default curve (logged).
    ExposureCurve calculate_curve(const StrikeTable& options_data, double spot_price) const;

private:
    friend struct GammaCumulativeCurveProbe;

    // Weights by priority: synthetic OI, then static OI, then volume (only the call side is tested).
    static std::pair<std::string, std::string> _resolve_oi_columns(const StrikeTable& df);
    // The strike at the minimum (first on ties), 0.0 for empty, mismatched or flat-zero input.
    static double _find_zero_gamma(std::span<const double> strikes, std::span<const double> cumulative);
    static ExposureCurve _create_default_curve() { return ExposureCurve{}; }
};

}  // namespace pelko
