/*
 * Turns a chain's deltas and open interest into a signed dealer exposure per strike, its total and
 * the strike level where it changes sign. Rows are checked for the needed columns, cleaned,
 * weighted and grouped by strike, and the grouped curve then goes to the zero-cross search. Bad
 * input and exceptions end in the same default record, so a caller gets a usable value in either
 * case.
 */
#include "analytics/delta_curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/oi_prep.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace {

// Gives -1, 0 or 1; NaN fails both comparisons and counts as 0.
inline int sign_of(double v) { return (v > 0.0) - (v < 0.0); }

// Missing or infinite deltas count 0, then the side's range holds.
inline double clean_delta(double v, double lo, double hi) {
    if (!std::isfinite(v)) return 0.0;
    return std::clamp(v, lo, hi);
}

}  // namespace

double DeltaCurve::_find_zero_cross(std::span<const double> strikes, std::span<const double> dex_values,
                                   double spot_price) {
    if (strikes.empty() || dex_values.empty()) return spot_price;
    const std::size_t n = std::min(strikes.size(), dex_values.size());
    bool found = false;
    std::size_t best = 0;
    double best_dist = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Zero has a sign of its own, so 5, 0, -5 holds two changes; both interpolate to the
        // middle strike.
        if (sign_of(dex_values[i + 1]) == sign_of(dex_values[i])) continue;
        const double dist = std::fabs(strikes[i] - spot_price);
        // The strict comparison lets the first of two equally distant crossings win, which is the
        // lower one on ascending strikes.
        if (!found || dist < best_dist) {
            found = true;
            best = i;
            best_dist = dist;
        }
    }
    if (!found) return spot_price;
    const double ka = strikes[best], kb = strikes[best + 1];
    const double va = dex_values[best], vb = dex_values[best + 1];
    // The straight line through both points, solved for 0: strikes 100 and 105 with values -30 and
    // 20 give 100 + 30 * 5 / 50 = 103.
    if (vb != va) return ka - va * (kb - ka) / (vb - va);
    return ka;
}

ExposureCurve DeltaCurve::calculate_curve(const StrikeTable* options_data, double spot_price) const {
    static const Logger log = get_logger("analytics.delta_curve");
    try {
        // The negated comparison also turns away a NaN spot.
        if (options_data == nullptr || options_data->empty() || options_data->column_count() == 0 ||
            !(spot_price > 0.0)) {
            return _default();
        }
        nlohmann::ordered_json missing = nlohmann::ordered_json::array();
        for (const char* name : {"strike", "call_oi", "put_oi", "call_delta", "put_delta"}) {
            if (!options_data->has_column(name)) missing.push_back(name);
        }
        if (!missing.empty()) {
            nlohmann::ordered_json available = nlohmann::ordered_json::array();
            for (const std::string& name : options_data->column_names()) available.push_back(name);
            log->warn("[DEX] Missing required columns: {}. Available: {}", literal(missing), literal(available));
            return _default();
        }
        const std::vector<double>& strike = options_data->column("strike");
        const std::vector<double>& call_delta = options_data->column("call_delta");
        const std::vector<double>& put_delta = options_data->column("put_delta");
        const std::size_t n = strike.size();
        auto [call_oi, put_oi] = per_strike_oi(*options_data);

        std::vector<double> net_dex(n);
        const double scale = static_cast<double>(contract_multiplier) * spot_price;
        for (std::size_t i = 0; i < n; ++i) {
            const double cd = clean_delta(call_delta[i], 0.0, 1.0);
            const double pd = clean_delta(put_delta[i], -1.0, 0.0);
            // With call delta 0.6 on 100 contracts, put delta -0.4 on 50, multiplier 100 and spot
            // 5000: -(60 - 20) * 500000 = -20,000,000.
            net_dex[i] = -(cd * call_oi[i] + pd * put_oi[i]) * scale;
        }
        ExposureCurve out;
        // The zero-cross search takes neighbouring entries for neighbouring strikes, so it needs
        // the grouped output and not the raw rows.
        detail::group_by_strike(strike, net_dex, out.strikes, out.values);
        double total = 0.0;
        for (double v : out.values) total += v;
        out.net_at_spot = total;
        out.level = _find_zero_cross(out.strikes, out.values, spot_price);
        out.spot_price = spot_price;
        return out;
    } catch (const std::exception& e) {
        log->error("[DEX] Calculation error: {}", e.what());
        return _default();
    }
}

}  // namespace pelko
