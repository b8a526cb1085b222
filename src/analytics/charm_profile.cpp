#include "analytics/charm_profile.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "analytics/black_scholes.h"
#include "analytics/iv_prep.h"
#include "analytics/oi_prep.h"
#include "analytics/vanna_profile.h"
#include "utils/logger.h"

namespace pelko {

namespace {

constexpr double INV_SQRT_2PI = 0.3989422804014327;

const Logger& charm_log() {
    static const Logger log = get_logger("analytics.charm_profile");
    return log;
}

// Finite strikes' lowest and highest value; none when there is none.
std::optional<PriceRange> strike_span(std::span<const double> strikes) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double k : strikes) {
        if (!std::isfinite(k)) continue;
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    if (!(lo <= hi)) return std::nullopt;
    return PriceRange{lo, hi};
}

// A strike that is missing or not above 0 gives only non-finite cells, which count 0: it is left
// out of the scan up front, as is a strike without net open interest.
bool contributes(double strike, double net_oi) {
    return strike > 0.0 && std::isfinite(strike) && net_oi != 0.0 && std::isfinite(net_oi);
}

// Linear interpolation with 0.0 outside [xs.front(), xs.back()].
double interp_zero_outside(double x, std::span<const double> xs, const float* ys) {
    const std::size_t n = xs.size();
    if (n == 0 || !(x >= xs[0]) || !(x <= xs[n - 1])) return 0.0;
    if (x == xs[n - 1]) return static_cast<double>(ys[n - 1]);
    const auto it = std::upper_bound(xs.begin(), xs.end(), x);
    const std::size_t hi = static_cast<std::size_t>(it - xs.begin());
    const std::size_t lo = hi - 1;
    const double span = xs[hi] - xs[lo];
    const double ylo = static_cast<double>(ys[lo]);
    if (span == 0.0) return ylo;
    return ylo + (static_cast<double>(ys[hi]) - ylo) * (x - xs[lo]) / span;
}

}  // namespace

namespace detail {

namespace {

// Four floats at a time with GCC's generic vectors: SSE2 on x86-64, NEON on ARM, no flags needed.
typedef float v4f __attribute__((vector_size(16)));
typedef std::int32_t v4i __attribute__((vector_size(16)));

inline v4f splat(float v) { return v4f{v, v, v, v}; }

// exp(-0.5 d1^2) is below e^-87 (where exp_nonpositive gives 0) for every |d1| above 13.2.
constexpr float D1_CUTOFF = 13.5f;

// exp(x) for x <= 0, to about one float ulp; NaN stays NaN, and an argument below -87 (where the
// float result is subnormal) gives 0. Range reduction x = n ln2 + r, |r| <= ln2 / 2, then a
// degree-6 polynomial and n added to the exponent bits.
inline v4f exp_nonpositive(v4f x) {
    const v4i under = x < splat(-87.0f);
    x = under ? splat(-87.0f) : x;
    const v4f magic = splat(12582912.0f);  // 1.5 x 2^23: adding it rounds to an integer
    const v4f t = x * splat(1.44269504088896341f) + magic;
    const v4f n = t - magic;
    const v4i ni = std::bit_cast<v4i>(t) - std::bit_cast<v4i>(magic);
    const v4f r = (x - n * splat(0.693359375f)) - n * splat(-2.12194440e-4f);
    v4f p = splat(1.9875691500e-4f);
    p = p * r + splat(1.3981999507e-3f);
    p = p * r + splat(8.3334519073e-3f);
    p = p * r + splat(4.1665795894e-2f);
    p = p * r + splat(1.6666665459e-1f);
    p = p * r + splat(5.0000001201e-1f);
    p = p * r * r + r + splat(1.0f);
    const v4i bits = (ni + 127) << 23;
    const v4f scaled = p * std::bit_cast<v4f>(bits);
    return under ? splat(0.0f) : scaled;
}

}  // namespace

void charm_projection_rows(const float* __restrict x, const float* __restrict s_over_365,
                           const float* __restrict y, const float* __restrict sigma,
                           const float* __restrict weight, std::size_t nk, std::span<const double> ttm_list,
                           float drift, float* __restrict net) {
    constexpr std::size_t NP = static_cast<std::size_t>(CharmProfile::N_POINTS);
    constexpr std::size_t NV = NP / 4;
    static_assert(NP % 4 == 0);
    v4f xv[NV], sv[NV], acc[NV];
    std::memcpy(xv, x, sizeof xv);
    std::memcpy(sv, s_over_365, sizeof sv);
    const v4f inv_sqrt_2pi = splat(static_cast<float>(INV_SQRT_2PI));
    for (std::size_t j = 0; j < NV; ++j) sv[j] *= inv_sqrt_2pi;
    const v4i abs_mask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const v4f flt_max = splat(FLT_MAX);

    for (std::size_t t = 0; t < ttm_list.size(); ++t) {
        const double t_years = ttm_list[t];
        // A time of 0 or below (or not a number) has only non-finite cells: a row of zeros.
        if (!(t_years > 0.0) || !std::isfinite(t_years)) continue;
        const float tf = static_cast<float>(t_years);
        const float sqrt_t = static_cast<float>(std::sqrt(t_years));
        const v4f inv_2t = splat(1.0f / (2.0f * tf));
        for (std::size_t j = 0; j < NV; ++j) acc[j] = splat(0.0f);
        for (std::size_t k = 0; k < nk; ++k) {
            const float sig = sigma[k];
            const float srt_s = sig * sqrt_t;
            const v4f srt = splat(srt_s);
            const v4f inv_srt = splat(1.0f / srt_s);
            const v4f shift = splat((drift + 0.5f * sig * sig) * tf - y[k]);
            const v4f drift_term = splat(drift / srt_s);
            const v4f wk = splat(weight[k]);
            // Cells with |d1| beyond D1_CUTOFF are exactly 0 here (the exponential underflows),
            // and d1 rises with the scanned price: only the vectors around the lobe are evaluated.
            const float centre = -(drift + 0.5f * sig * sig) * tf + y[k];
            const float reach = D1_CUTOFF * srt_s;
            const std::size_t j_lo = static_cast<std::size_t>(std::lower_bound(x, x + NP, centre - reach) - x) / 4;
            const std::size_t j_hi = (static_cast<std::size_t>(std::upper_bound(x, x + NP, centre + reach) - x) + 3) / 4;
            for (std::size_t j = j_lo; j < j_hi; ++j) {
                const v4f d1 = (xv[j] + shift) * inv_srt;
                const v4f d2 = d1 - srt;
                const v4f cell = exp_nonpositive(splat(-0.5f) * d1 * d1) * (d2 * inv_2t - drift_term) * sv[j];
                const v4i mag = std::bit_cast<v4i>(cell) & abs_mask;
                const v4i finite = std::bit_cast<v4f>(mag) <= flt_max;
                acc[j] += (finite ? cell : splat(0.0f)) * wk;
            }
        }
        std::memcpy(net + t * NP, acc, sizeof acc);
    }
}

}  // namespace detail

std::optional<PriceRange> _scan_bounds(double spot_price, std::span<const double> strikes,
                                            std::optional<PriceRange> must_cover) {
    const std::optional<PriceRange> chain = strike_span(strikes);
    if (!chain) return std::nullopt;
    const double h = spot_price * SCAN_HALF_SPAN_PCT;
    double lo = spot_price - h;
    double hi = spot_price + h;
    if (must_cover) {
        lo = std::min(lo, must_cover->first);
        hi = std::max(hi, must_cover->second);
    }
    const double low_end = std::max(chain->first, lo);
    const double high_end = std::min(chain->second, hi);
    if (low_end < high_end) return PriceRange{low_end, high_end};
    return std::nullopt;
}

std::optional<CharmArrays> CharmProfile::_extract_arrays(const StrikeTable* options_data) {
    if (options_data == nullptr || options_data->empty() || options_data->column_count() == 0) return std::nullopt;
    if (!options_data->has_column("strike") || !options_data->has_column("call_oi") ||
        !options_data->has_column("put_oi")) {
        return std::nullopt;
    }
    CharmArrays out;
    out.strikes = options_data->column("strike");
    auto [call_oi, put_oi] = per_strike_oi(*options_data);
    out.iv = per_strike_iv(*options_data);
    out.net_oi.resize(call_oi.size());
    for (std::size_t i = 0; i < call_oi.size(); ++i) out.net_oi[i] = call_oi[i] - put_oi[i];
    if (out.strikes.empty()) return std::nullopt;
    return out;
}

ExposureCurve CharmProfile::_calculate_from_arrays(const CharmArrays& arrays, double spot_price, double ttm_years,
                                                     std::optional<PriceRange> price_range) const {
    if (!(spot_price > 0.0) || !(ttm_years > 0.0)) return _default();
    PriceRange window;
    if (price_range) {
        if (!(price_range->first < price_range->second)) return _default();
        window = *price_range;
    } else {
        const std::optional<PriceRange> bounds = _scan_bounds(spot_price, arrays.strikes);
        if (!bounds) return _default();
        window = *bounds;
    }

    const std::size_t rows = arrays.strikes.size();
    const double mult = static_cast<double>(contract_multiplier);
    std::vector<double> strikes, sigmas, weights;
    strikes.reserve(rows);
    sigmas.reserve(rows);
    weights.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        if (!contributes(arrays.strikes[i], arrays.net_oi[i])) continue;
        strikes.push_back(arrays.strikes[i]);
        sigmas.push_back(arrays.iv[i]);
        weights.push_back(arrays.net_oi[i] * mult);
    }

    ExposureCurve out;
    out.strikes = detail::linspace(window.first, window.second, N_POINTS);
    out.values.assign(static_cast<std::size_t>(N_POINTS), 0.0);
    black_scholes_weighted_sums({.ttm = ttm_years, .r = r, .q = q, .min_sigma = MIN_IV}, out.strikes.data(),
                                out.strikes.size(), strikes.data(), sigmas.data(), weights.data(), strikes.size(),
                                BsGreek::Charm, out.values.data());
    out.net_at_spot = detail::interp_clamped(spot_price, out.strikes, out.values);
    out.spot_price = spot_price;
    return out;
}

ExposureCurve CharmProfile::calculate_curve(const StrikeTable* options_data, double spot_price,
                                               std::optional<PriceRange> price_range) const {
    return calculate_curve_at(options_data, spot_price, ttm, price_range);
}

ExposureCurve CharmProfile::calculate_curve_at(const StrikeTable* options_data, double spot_price,
                                                  double ttm_years, std::optional<PriceRange> price_range) const {
    try {
        const std::optional<CharmArrays> arrays = _extract_arrays(options_data);
        if (!arrays) return _default();
        return _calculate_from_arrays(*arrays, spot_price, ttm_years, price_range);
    } catch (const std::exception& e) {
        charm_log()->error("[CHARM_PROFILE] Calculation error: {}", e.what());
        return _default();
    }
}

std::optional<CharmMatrix> CharmProfile::calculate_projection_matrix(const StrikeTable* options_data,
                                                                     double spot_price,
                                                                     std::span<const double> ttm_list,
                                                                     std::span<const double> grid_strikes) const {
    try {
        const std::optional<CharmArrays> arrays = _extract_arrays(options_data);
        if (!arrays || !(spot_price > 0.0)) return std::nullopt;
        if (ttm_list.empty() || arrays->strikes.empty()) return std::nullopt;

        std::optional<PriceRange> cover;
        if (!grid_strikes.empty()) cover = strike_span(grid_strikes);
        const std::optional<PriceRange> window = _scan_bounds(spot_price, arrays->strikes, cover);
        if (!window) return std::nullopt;
        const std::vector<double> s_hyp = detail::linspace(window->first, window->second, N_POINTS);
        constexpr std::size_t NP = static_cast<std::size_t>(N_POINTS);

        // Per scanned price: ln(S_j / spot) and S_j / 365 in single precision. Logs are taken
        // relative to the spot so that ln(S_j / K) = x_j - y_K keeps its digits in float.
        alignas(16) float x[NP];
        alignas(16) float s_over_365[NP];
        for (std::size_t j = 0; j < NP; ++j) {
            x[j] = static_cast<float>(std::log(s_hyp[j] / spot_price));
            s_over_365[j] = static_cast<float>(s_hyp[j]) / 365.0f;
        }

        // Strikes without net open interest add nothing and are dropped before the scan.
        std::vector<float> y, sigma, weight;
        y.reserve(arrays->strikes.size());
        sigma.reserve(arrays->strikes.size());
        weight.reserve(arrays->strikes.size());
        const double mult = static_cast<double>(contract_multiplier);
        for (std::size_t i = 0; i < arrays->strikes.size(); ++i) {
            if (!contributes(arrays->strikes[i], arrays->net_oi[i])) continue;
            y.push_back(static_cast<float>(std::log(arrays->strikes[i] / spot_price)));
            sigma.push_back(static_cast<float>(arrays->iv[i]));
            weight.push_back(static_cast<float>(arrays->net_oi[i] * mult));
        }
        const std::size_t nk = y.size();

        std::vector<float> net(ttm_list.size() * NP, 0.0f);
        detail::charm_projection_rows(x, s_over_365, y.data(), sigma.data(), weight.data(), nk, ttm_list,
                                      static_cast<float>(r - q), net.data());
        const std::size_t m = ttm_list.size();

        CharmMatrix out;
        out.rows = m;
        out.cols = grid_strikes.size();
        out.values.assign(out.rows * out.cols, 0.0);
        for (std::size_t t = 0; t < m; ++t) {
            const float* row = net.data() + t * NP;
            for (std::size_t g = 0; g < out.cols; ++g) {
                out.values[t * out.cols + g] = interp_zero_outside(grid_strikes[g], s_hyp, row);
            }
        }
        return out;
    } catch (const std::exception& e) {
        charm_log()->error("[CHARM_PROFILE] Projection matrix error: {}", e.what());
        return std::nullopt;
    }
}

}  // namespace pelko
