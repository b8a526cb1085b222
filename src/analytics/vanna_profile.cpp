/*
 * Computes how the chain's net vanna changes as the spot moves, and where it changes sign.
 * calculate_curve_at reduces the rows to strike, IV and signed weight, lays an even grid of
 * hypothetical spots around the real one, and sums the weighted vanna of all kept rows at each
 * grid point. In the result, strikes therefore holds spot levels, not option strikes. The finished
 * curve then yields the flip level and the value at the current spot.
 */
#include "analytics/vanna_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/black_scholes.h"
#include "analytics/iv_prep.h"
#include "analytics/oi_prep.h"
#include "core/logger.h"

namespace pelko {

namespace {

// Gives -1, 0 or 1; NaN gives 0 because both comparisons fail.
inline int sign_of(double v) { return (v > 0.0) - (v < 0.0); }

}  // namespace

namespace detail {

std::vector<double> linspace(double lo, double hi, int n) {
    std::vector<double> out(static_cast<std::size_t>(std::max(n, 0)));
    if (n <= 0) return out;
    if (n == 1) {
        out[0] = lo;
        return out;
    }
    const double step = (hi - lo) / static_cast<double>(n - 1);
    for (int j = 0; j < n; ++j) out[static_cast<std::size_t>(j)] = lo + static_cast<double>(j) * step;
    // Repeated steps can miss hi by a rounding error, so the last point is set exactly.
    out.back() = hi;
    return out;
}

double interp_clamped(double x, std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return 0.0;
    // The negated comparisons send a NaN x to the first value instead of into the search.
    if (!(x > xs[0])) return ys[0];
    if (!(x < xs[n - 1])) return ys[n - 1];
    // xs must be ascending. The two tests above leave x strictly between the ends, so hi is at
    // least 1 and at most n - 1, and lo is valid.
    const auto it = std::upper_bound(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n), x);
    const std::size_t hi = static_cast<std::size_t>(it - xs.begin());
    const std::size_t lo = hi - 1;
    const double span = xs[hi] - xs[lo];
    if (span == 0.0) return ys[lo];
    return ys[lo] + (ys[hi] - ys[lo]) * (x - xs[lo]) / span;
}

}  // namespace detail

std::optional<double> VannaProfile::_find_flip(std::span<const double> s_hyp, std::span<const double> net_values,
                                              double spot_price) {
    const std::size_t n = std::min(s_hyp.size(), net_values.size());
    bool found = false;
    std::size_t best = 0;
    double best_dist = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Zero counts as a sign of its own, so values -1, 0, 1 give two changes, and interpolating
        // either one lands on the point where the value is 0.
        if (sign_of(net_values[i + 1]) == sign_of(net_values[i])) continue;
        const double dist = std::fabs(s_hyp[i] - spot_price);
        // Of several crossings the one nearest the spot wins, measured from its left grid point; a
        // tie keeps the lower one.
        if (!found || dist < best_dist) {
            found = true;
            best = i;
            best_dist = dist;
        }
    }
    if (!found) return std::nullopt;
    const double sa = s_hyp[best], sb = s_hyp[best + 1];
    const double va = net_values[best], vb = net_values[best + 1];
    // Linear interpolation to zero: -1 at 100 and 3 at 102 give 100 + 1 x 2 / 4 = 100.5.
    if (vb != va) return sa - va * (sb - sa) / (vb - va);
    return sa;
}

ExposureCurve VannaProfile::calculate_curve_at(const StrikeTable* options_data, double spot_price,
                                                  double ttm_years) const {
    static const Logger log = get_logger("analytics.vanna_profile");
    try {
        if (options_data == nullptr || options_data->empty() || options_data->column_count() == 0 ||
            !(spot_price > 0.0) || !(ttm_years > 0.0) || !std::isfinite(ttm_years)) {
            return _default();
        }
        if (!options_data->has_column("strike") || !options_data->has_column("call_oi") ||
            !options_data->has_column("put_oi")) {
            return _default();
        }
        const std::vector<double>& strike_col = options_data->column("strike");
        auto [call_oi, put_oi] = per_strike_oi(*options_data);
        const std::vector<double> iv_col = per_strike_iv(*options_data);

        // A strike that is missing or not above 0 has no Black-Scholes price; it takes no part.
        const std::size_t rows = strike_col.size();
        double k_min = std::numeric_limits<double>::infinity();
        double k_max = -std::numeric_limits<double>::infinity();
        std::vector<double> strikes, sigmas, weights;
        strikes.reserve(rows);
        sigmas.reserve(rows);
        weights.reserve(rows);
        const double mult = static_cast<double>(contract_multiplier);
        for (std::size_t i = 0; i < rows; ++i) {
            const double k = strike_col[i];
            if (!(k > 0.0) || !std::isfinite(k)) continue;
            // The range is updated before rows with balanced open interest are skipped, so those
            // strikes still widen the grid although they add nothing to the sums.
            k_min = std::min(k_min, k);
            k_max = std::max(k_max, k);
            const double net = call_oi[i] - put_oi[i];
            if (net == 0.0) continue;
            strikes.push_back(k);
            sigmas.push_back(iv_col[i]);
            weights.push_back(net * mult);
        }
        // Without a usable strike k_min is still +infinity and k_max -infinity, so this comparison
        // fails.
        if (!(k_min <= k_max)) return _default();

        // The half width is 10% of the spot but at least 200: a spot of 5000 gives 500, a spot of
        // 1000 gives 200. The strikes then trim it, so a chain from 4800 to 5800 around 5000 gives
        // a grid from 4800 to 5500.
        const double half = std::max(0.1 * spot_price, 200.0);
        const double lo = std::max(k_min, spot_price - half);
        const double hi = std::min(k_max, spot_price + half);
        // A single distinct strike, or a chain wholly outside the band around the spot, leaves no
        // interval to draw.
        if (!(lo < hi)) return _default();

        ExposureCurve out;
        out.strikes = detail::linspace(lo, hi, N_POINTS);
        out.values.assign(static_cast<std::size_t>(N_POINTS), 0.0);
        // No spot is set in the parameters, because the grid in out.strikes supplies the spots.
        black_scholes_weighted_sums({.ttm = ttm_years, .r = r, .q = q, .min_sigma = MIN_IV}, out.strikes.data(),
                                    out.strikes.size(), strikes.data(), sigmas.data(), weights.data(),
                                    strikes.size(), BsGreek::Vanna, out.values.data());
        out.level = _find_flip(out.strikes, out.values, spot_price);
        // The spot can lie outside the grid when it is beyond the listed strikes; the value at the
        // nearer end is used then.
        out.net_at_spot = detail::interp_clamped(spot_price, out.strikes, out.values);
        out.spot_price = spot_price;
        return out;
    } catch (const std::exception& e) {
        log->error("[VANNA_PROFILE] Calculation error: {}", e.what());
        return _default();
    }
}

}  // namespace pelko
