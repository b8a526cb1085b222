#pragma once
// Dealer vanna exposure per strike: how much dollar delta the book gains when implied volatility
// rises one point. Dealers are taken as long calls and short puts (the GEX book), every row priced
// with Black-Scholes from its own implied volatility.

#include <cstddef>
#include <span>
#include <vector>

#include "analytics/greek_curve_base.h"
#include "core/logger.h"
#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko {

namespace detail {

// Sums `values` per distinct strike (NaN strikes dropped) into ascending strikes. Rows of one
// strike are added in row order.
void group_by_strike(std::span<const double> strikes, std::span<const double> values,
                     std::vector<double>& out_strikes, std::vector<double>& out_values);

// Black-Scholes vanna per share, per volatility point, in dollars: -n(d1) * d2 / sigma * S * 0.01.
// Written into `out` for every row; a row the Black-Scholes unit leaves unpriced (IV below MIN_IV
// or not finite, strike not positive) and any non-finite result is 0.
void unit_vanna_into(const double* strike, const double* iv, double spot, double ttm, double r,
                     double q, double* out, std::size_t n);

// A per-share greek kernel over contiguous rows (unit_vanna_into, unit_charm_into).
using UnitGreekKernel = void (*)(const double* strike, const double* iv, double spot, double ttm, double r,
                                 double q, double* out, std::size_t n);

// The exposure curve of the GEX book for one kernel: per-share greek x (call OI - put OI) x
// multiplier, non-finite rows as 0, summed per strike. The empty record for no table, no rows, a
// spot of 0 or below, or missing columns (logged under `tag`); never throws.
ExposureCurve oi_weighted_curve(const StrikeTable* options_data, double spot_price, double ttm_years, double r,
                            double q, int contract_multiplier, UnitGreekKernel kernel,
                            const Logger& log, const char* tag);

}  // namespace detail

class VannaCurve final : public GreekCurveBase<VannaCurve, ExposureCurve> {
public:
    using GreekCurveBase::GreekCurveBase;
    using GreekCurveBase::calculate_curve_at;

    // Vanna exposure per strike at `spot_price`; the empty record for no table, no rows or a spot
    // of 0 or below. Never throws.
    ExposureCurve calculate_curve_at(const StrikeTable* options_data, double spot_price, double ttm_years) const;
};

}  // namespace pelko
