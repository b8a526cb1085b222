/*
 * Computes charm exposure per strike by passing a per-share charm kernel to the shared
 * open-interest weighting routine, along with the rates, contract multiplier, logger and log tag.
 */
#include "analytics/charm_curve.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/black_scholes.h"
#include "analytics/iv_prep.h"
#include "analytics/oi_prep.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace detail {

void unit_charm_into(const double* strike, const double* iv, double spot, double ttm, double r, double q,
                     double* out, std::size_t n) {
    BsOutputs outputs;
    // Charm is the one output requested; it is written straight into the caller's buffer, which
    // must hold n doubles.
    outputs.charm = out;
    black_scholes_into({.spot = spot, .ttm = ttm, .r = r, .q = q, .min_sigma = MIN_IV}, strike, iv, n, outputs);
}

}  // namespace detail

ExposureCurve CharmCurve::calculate_curve_at(const StrikeTable* options_data, double spot_price,
                                         double ttm_years) const {
    static const Logger log = get_logger("analytics.charm_curve");
    return detail::oi_weighted_curve(options_data, spot_price, ttm_years, r, q, contract_multiplier,
                                     detail::unit_charm_into, log, "[CHARM]");
}

}  // namespace pelko
