#pragma once
// Dealer charm exposure per strike: how much dollar delta the book gains as one calendar day
// passes. Same book and pricing as the vanna curve (dealers long calls, short puts).

#include <cstddef>

#include "analytics/vanna_curve.h"
#include "data/strike_table.h"

namespace pelko {

namespace detail {

// Black-Scholes charm per share with its drift term, per calendar day, in dollars:
// n(d1) * (d2 / (2t) - (r - q) / (sigma * sqrt(t))) * S / 365. Non-finite results left as they come.
void unit_charm_into(const double* strike, const double* iv, double spot, double ttm, double r,
                     double q, double* out, std::size_t n);

}  // namespace detail

class CharmCurve final {
public:
    explicit CharmCurve(double r = 0.05, double q = 0.0, double ttm = 1.0 / 365.0,
                        int contract_multiplier = 100)
        : r(r), q(q), ttm(ttm), contract_multiplier(contract_multiplier) {}

    // Read afresh at every call; an instance whose `ttm` is set before each call belongs to one
    // thread. calculate_curve_at takes the time to expiry as an argument instead.
    double r;
    double q;
    double ttm;
    int contract_multiplier;

    CurveData calculate_curve(const StrikeTable* options_data, double spot_price) const;
    CurveData calculate_curve(const StrikeTable& options_data, double spot_price) const {
        return calculate_curve(&options_data, spot_price);
    }
    CurveData calculate_curve_at(const StrikeTable* options_data, double spot_price, double ttm_years) const;
    CurveData calculate_curve_at(const StrikeTable& options_data, double spot_price, double ttm_years) const {
        return calculate_curve_at(&options_data, spot_price, ttm_years);
    }

    static CurveData _default() { return CurveData{}; }
};

}  // namespace pelko
