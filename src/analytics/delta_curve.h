#pragma once
// Dealer delta exposure per strike (DEX) from the feed's own deltas, weighted by open interest.
// Dealers are taken as short every option: value = -(call_delta * call_oi + put_delta * put_oi)
// * multiplier * spot. Positive: dealers net long delta there and sell to stay neutral.

#include <span>

#include "analytics/vanna_curve.h"
#include "contract/strike_table.h"

namespace pelko {

class DeltaCurve final {
public:
    explicit DeltaCurve(int contract_multiplier = 100) : contract_multiplier(contract_multiplier) {}

    int contract_multiplier;

    // DEX per strike, its sum (`net_at_spot`) and the zero cross nearest the spot (`level`).
    // The empty record (net_at_spot 0.0) for no table, no rows or a spot of 0 or below. Never throws.
    ExposureCurve calculate_curve(const StrikeTable* options_data, double spot_price) const;
    ExposureCurve calculate_curve(const StrikeTable& options_data, double spot_price) const {
        return calculate_curve(&options_data, spot_price);
    }

private:
    friend struct DeltaCurveProbe;

    // The sign change nearest the spot (measured from the crossing's lower strike, ties to the
    // lower crossing), by linear interpolation; the spot itself when there is none.
    static double _find_zero_cross(std::span<const double> strikes, std::span<const double> dex_values,
                                  double spot_price);

    static ExposureCurve _default() {
        ExposureCurve d;
        d.net_at_spot = 0.0;
        return d;
    }
};

}  // namespace pelko
