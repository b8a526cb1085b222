/*
 * Turns an option chain into an exposure curve with one value per distinct strike.
 * oi_weighted_curve checks the table, lets a kernel fill in a per-share greek for each row, scales
 * it by net open interest and the multiplier, and hands the rows to group_by_strike. VannaCurve
 * supplies the vanna kernel, its rates and a log tag, so another greek can reuse the same path by
 * passing a different kernel.
 */
#include "analytics/vanna_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analytics/black_scholes.h"
#include "analytics/iv_prep.h"
#include "analytics/oi_prep.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace detail {

void group_by_strike(std::span<const double> strikes, std::span<const double> values,
                     std::vector<double>& out_strikes, std::vector<double>& out_values) {
    out_strikes.clear();
    out_values.clear();
    const std::size_t n = std::min(strikes.size(), values.size());
    std::vector<std::size_t> order;
    order.reserve(n);
    bool ascending = true;
    double prev = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(strikes[i])) continue;
        // A repeated strike also clears the flag. That costs a sort but changes nothing, because
        // the sort is stable.
        if (strikes[i] <= prev) ascending = false;
        prev = strikes[i];
        order.push_back(i);
    }
    if (!ascending) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return strikes[a] < strikes[b]; });
    }
    out_strikes.reserve(order.size());
    out_values.reserve(order.size());
    for (std::size_t i : order) {
        // Equal strikes are adjacent by now, so comparing with the last one written is enough.
        // Strikes 100, 105, 100 with values 2, 3, 4 become 100 with 6 and 105 with 3.
        if (!out_strikes.empty() && out_strikes.back() == strikes[i]) {
            out_values.back() += values[i];
        } else {
            out_strikes.push_back(strikes[i]);
            out_values.push_back(values[i]);
        }
    }
}

void unit_vanna_into(const double* strike, const double* iv, double spot, double ttm, double r, double q,
                     double* out, std::size_t n) {
    BsOutputs outputs;
    // The kernel writes straight into the caller's buffer, which must have room for n values.
    outputs.vanna = out;
    black_scholes_into({.spot = spot, .ttm = ttm, .r = r, .q = q, .min_sigma = MIN_IV}, strike, iv, n, outputs);
}

ExposureCurve oi_weighted_curve(const StrikeTable* options_data, double spot_price, double ttm_years, double r,
                            double q, int contract_multiplier, UnitGreekKernel kernel,
                            const Logger& log, const char* tag) {
    try {
        // Written as !(spot_price > 0.0), the test also turns away a NaN spot.
        if (options_data == nullptr || options_data->empty() || options_data->column_count() == 0 ||
            !(spot_price > 0.0)) {
            return ExposureCurve{};
        }
        // All missing names are collected first, so one warning lists them together. The check
        // matters because per_strike_oi reads a missing column as zeros, which would pass for a
        // chain without open interest.
        nlohmann::ordered_json missing = nlohmann::ordered_json::array();
        for (const char* name : {"strike", "call_oi", "put_oi"}) {
            if (!options_data->has_column(name)) missing.push_back(name);
        }
        if (!missing.empty()) {
            log->warn("{} Missing required columns: {}", tag, literal(missing));
            return ExposureCurve{};
        }
        const std::vector<double>& strike = options_data->column("strike");
        const std::size_t n = strike.size();
        auto [call_oi, put_oi] = per_strike_oi(*options_data);
        const std::vector<double> iv = per_strike_iv(*options_data);

        std::vector<double> exposure(n);
        kernel(strike.data(), iv.data(), spot_price, ttm_years, r, q, exposure.data(), n);
        const double mult = static_cast<double>(contract_multiplier);
        for (std::size_t i = 0; i < n; ++i) {
            // The buffer holds the kernel's per-share values and is overwritten in place, so each
            // one is read before its slot is replaced.
            const double unit = exposure[i];
            // A unit of 0.02 with 500 calls, 300 puts and a multiplier of 100 gives 400; more puts
            // than calls turns the sign.
            const double value = unit * (call_oi[i] - put_oi[i]) * mult;
            // A single NaN or infinity would spoil the whole sum of its strike, so such a row
            // counts as 0.
            exposure[i] = (std::isfinite(unit) && std::isfinite(value)) ? value : 0.0;
        }
        ExposureCurve out;
        group_by_strike(strike, exposure, out.strikes, out.values);
        out.spot_price = spot_price;
        return out;
    } catch (const std::exception& e) {
        // The caller gets the same empty record as for an empty table; only the log tells the two
        // apart.
        log->error("{} Calculation error: {}", tag, e.what());
        return ExposureCurve{};
    }
}

}  // namespace detail

ExposureCurve VannaCurve::calculate_curve_at(const StrikeTable* options_data, double spot_price,
                                         double ttm_years) const {
    static const Logger log = get_logger("analytics.vanna_curve");
    return detail::oi_weighted_curve(options_data, spot_price, ttm_years, r, q, contract_multiplier,
                                     detail::unit_vanna_into, log, "[VANNA]");
}

}  // namespace pelko
