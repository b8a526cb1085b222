#pragma once
// Dealer charm exposure per strike: how much dollar delta the book gains as one calendar day
// passes. Same book and pricing as the vanna curve (dealers long calls, short puts).

#include <cstddef>

#include "analytics/vanna_curve.h"
#include "analytics/greek_curve_base.h"
#include "contract/strike_table.h"

namespace pelko {

namespace detail {

// Black-Scholes charm per share with its drift term, per calendar day, in dollars:
// n(d1) * (d2 / (2t) - (r - q) / (sigma * sqrt(t))) * S / 365. Unpriced rows and non-finite
// results are 0, as in unit_vanna_into.
void unit_charm_into(const double* strike, const double* iv, double spot, double ttm, double r,
                     double q, double* out, std::size_t n);

}  // namespace detail

class CharmCurve final : public GreekCurveBase<CharmCurve, ExposureCurve> {
public:
    using GreekCurveBase::GreekCurveBase;
    using GreekCurveBase::calculate_curve_at;

    // Charm exposure per strike at `spot_price`, dollars of delta per day; the empty record for no
    // table, no rows or a spot of 0 or below. Never throws.
    ExposureCurve calculate_curve_at(const StrikeTable* options_data, double spot_price, double ttm_years) const;
};

}  // namespace pelko
