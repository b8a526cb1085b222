/*
 * Builds a running sum of net gamma over the strikes of one table and picks the strike where that
 * sum is lowest. calculate_curve settles the weight columns, checks that they exist, nets each
 * row, and then accumulates either straight through for sorted rows or by sorting and grouping.
 * _find_zero_gamma reads the level off the finished curve. No session data is kept between calls;
 * missing columns and exceptions are logged and end in the default curve.
 */
#include "analytics/gamma_cumulative_curve.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

#include "contract/strike_table.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("analytics.gamma_cumulative_curve");
    return logger;
}

std::string name_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += literal(std::string_view(names[i]));
    }
    return out + "]";
}

}  // namespace

// The put column is not looked at here. A table with synthetic_call_oi but no synthetic_put_oi
// does not fall back to call_oi; it fails the required-column check in calculate_curve.
std::pair<std::string, std::string> GammaCumulativeCurve::_resolve_oi_columns(const StrikeTable& df) {
    if (df.has_column("synthetic_call_oi")) return {"synthetic_call_oi", "synthetic_put_oi"};
    if (df.has_column("call_oi")) return {"call_oi", "put_oi"};
    return {"call_volume", "put_volume"};
}

// No sign change is needed: values 2, 5, 9 give the first strike, while -5, -12, -3 at strikes
// 100, 105, 110 give 105.
double GammaCumulativeCurve::_find_zero_gamma(std::span<const double> strikes, std::span<const double> cumulative) {
    if (strikes.empty() || cumulative.empty() || strikes.size() != cumulative.size()) return 0.0;
    bool all_zero = true;
    std::size_t best = 0;
    for (std::size_t i = 0; i < cumulative.size(); ++i) {
        all_zero &= cumulative[i] == 0.0;
        if (cumulative[i] < cumulative[best]) best = i;
    }
    if (all_zero) return 0.0;
    return strikes[best];
}

ExposureCurve GammaCumulativeCurve::calculate_curve(const StrikeTable& options_data, double spot_price) const {
    try {
        const std::size_t n = options_data.row_count();
        if (n == 0 || options_data.column_count() == 0) return _create_default_curve();

        const auto [call_col, put_col] = _resolve_oi_columns(options_data);
        const std::vector<std::string> required = {"strike", "call_gamma", "put_gamma", call_col, put_col};
        for (const auto& name : required) {
            if (options_data.find(name) == nullptr) {
                log()->error("[CUMULATIVE] Missing columns. Required: {}", name_list(required));
                return _create_default_curve();
            }
        }
        const double* __restrict strike = options_data.find("strike")->data();
        const double* __restrict cg = options_data.find("call_gamma")->data();
        const double* __restrict pg = options_data.find("put_gamma")->data();
        const double* __restrict coi = options_data.find(call_col)->data();
        const double* __restrict poi = options_data.find(put_col)->data();
        const double mult = static_cast<double>(contract_multiplier);

        // Per-row net gamma; unknown or infinite inputs count as 0 (the caller's table is untouched).
        std::vector<double> net(n);
        bool ascending = true;
        for (std::size_t i = 0; i < n; ++i) {
            // A bad cell silences only its own side: with a NaN call gamma, put gamma 0.02, put
            // weight 500 and multiplier 100, the row nets -1000.
            const double c = std::isfinite(cg[i]) ? cg[i] : 0.0;
            const double p = std::isfinite(pg[i]) ? pg[i] : 0.0;
            const double co = std::isfinite(coi[i]) ? coi[i] : 0.0;
            const double po = std::isfinite(poi[i]) ? poi[i] : 0.0;
            net[i] = (c * co - p * po) * mult;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The comparison is strict, so a repeated strike also takes the grouping path, as does
            // a NaN strike in any row.
            ascending &= !std::isnan(strike[i]) && (i == 0 || strike[i] > strike[i - 1]);
        }

        ExposureCurve out;
        out.spot_price = spot_price;
        if (ascending) {
            // The raw feed's chain: distinct ascending strikes, one group per row.
            out.strikes.assign(strike, strike + n);
            out.values.resize(n);
            double running = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                running += net[i];
                out.values[i] = running;
            }
        } else {
            std::vector<std::size_t> order;
            order.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                if (!std::isnan(strike[i])) order.push_back(i);
            if (order.empty()) return _create_default_curve();
            // Stability keeps rows of equal strike in table order, so their floating-point sum is
            // added in the same order each time.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return strike[a] < strike[b]; });
            double running = 0.0;
            for (std::size_t k = 0; k < order.size();) {
                const double s = strike[order[k]];
                double group = 0.0;
                // Rows 105: +3, 100: -4, 105: -1 become strikes 100, 105 with values -4, -2. The
                // outer loop has no increment of its own; it ends because this one takes at least
                // one row, which holds since NaN strikes were left out.
                for (; k < order.size() && strike[order[k]] == s; ++k) group += net[order[k]];
                running += group;
                out.strikes.push_back(s);
                out.values.push_back(running);
            }
        }
        const double flip = _find_zero_gamma(out.strikes, out.values);
        // 0.0 is the marker for no flip, so level stays unset.
        if (flip != 0.0) out.level = flip;
        return out;
    } catch (const std::exception& e) {
        log()->error("[CUMULATIVE] Calculation error: {}", e.what());
        return _create_default_curve();
    }
}

}  // namespace pelko
