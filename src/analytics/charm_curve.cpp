#include "analytics/charm_curve.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/iv_prep.h"
#include "analytics/oi_prep.h"
#include "utils/literal.h"
#include "utils/logger.h"

namespace pelko {

namespace {

constexpr double INV_SQRT_2PI = 0.3989422804014327;

}  // namespace

namespace detail {

void unit_charm_into(const double* __restrict strike, const double* __restrict iv, double spot,
                     double ttm, double r, double q, double* __restrict out, std::size_t n) {
    const double sqrt_t = std::sqrt(ttm);
    const double log_s = std::log(spot);
    const double drift = r - q;
    for (std::size_t i = 0; i < n; ++i) {
        const double sigma = iv[i];
        const double sig_rt = sigma * sqrt_t;
        const double d1 = (log_s - std::log(strike[i]) + (drift + 0.5 * sigma * sigma) * ttm) / sig_rt;
        const double d2 = d1 - sig_rt;
        const double pdf = INV_SQRT_2PI * std::exp(-0.5 * d1 * d1);
        out[i] = pdf * (d2 / (2.0 * ttm) - drift / sig_rt) * spot / 365.0;
    }
}

}  // namespace detail

ExposureCurve CharmCurve::calculate_curve_at(const StrikeTable* options_data, double spot_price,
                                         double ttm_years) const {
    static const Logger log = get_logger("analytics.charm_curve");
    return detail::oi_weighted_curve(options_data, spot_price, ttm_years, r, q, contract_multiplier,
                                     detail::unit_charm_into, log, "[CHARM]");
}

}  // namespace pelko
