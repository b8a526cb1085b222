/*
 * Prices the net charm of a whole option chain at a ladder of hypothetical spots, for one time to
 * expiry or for a list of them. Both routes turn the table into parallel strike, volatility and
 * net open interest vectors, settle on a price window, drop strikes that cannot count, and let a
 * Black-Scholes kernel sum the rest. The projection then resamples each time's scan onto the
 * caller's levels. Unusable input and standard exceptions end in an empty profile or no matrix.
 */
#include "analytics/charm_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/black_scholes.h"
#include "analytics/iv_prep.h"
#include "analytics/oi_prep.h"
#include "analytics/vanna_profile.h"
#include "core/logger.h"

namespace pelko {

namespace {

const Logger& charm_log() {
    static const Logger log = get_logger("analytics.charm_profile");
    return log;
}

// Finite strikes' lowest and highest value; none when there is none.
std::optional<PriceRange> strike_span(std::span<const double> strikes) {
    // Starting from inverted infinities leaves lo above hi when no strike is finite, which fails
    // the test after the loop. A single strike of 100 gives 100 to 100, which passes here but is
    // too narrow for _scan_bounds.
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

// Where x falls on the ascending xs for linear interpolation with 0.0 outside [xs.front(),
// xs.back()]: nowhere (0.0), on one point, or between two. Found once per column, it serves every
// row of a projection.
struct InterpSlot {
    enum class Kind { Outside, At, Between } kind = Kind::Outside;
    std::size_t lo = 0;
    std::size_t hi = 0;
};

InterpSlot interp_slot(double x, std::span<const double> xs) {
    const std::size_t n = xs.size();
    // The negated comparisons send a NaN level to Outside as well, and the empty check comes first
    // because xs[0] and xs[n - 1] are read next.
    if (n == 0 || !(x >= xs[0]) || !(x <= xs[n - 1])) return {};
    // Handled apart because upper_bound would return the end for the last point, and hi would then
    // index past the array.
    if (x == xs[n - 1]) return {InterpSlot::Kind::At, n - 1, n - 1};
    // First point strictly above x, so x lies in [xs[lo], xs[hi]) and hi is at least 1. With
    // points 90, 100, 110 and x = 100, hi is 2 and lo is 1.
    const auto it = std::upper_bound(xs.begin(), xs.end(), x);
    const std::size_t hi = static_cast<std::size_t>(it - xs.begin());
    const std::size_t lo = hi - 1;
    if (xs[hi] - xs[lo] == 0.0) return {InterpSlot::Kind::At, lo, lo};
    return {InterpSlot::Kind::Between, lo, hi};
}

// The slot must come from the same x and xs, and ys needs one value per point of xs. For x = 105
// between 100 and 110 with values 4 and 8 the result is 4 + 4 * 5 / 10 = 6.
double interp_at(const InterpSlot& slot, double x, std::span<const double> xs, const double* ys) {
    switch (slot.kind) {
        case InterpSlot::Kind::Outside: return 0.0;
        case InterpSlot::Kind::At: return ys[slot.lo];
        case InterpSlot::Kind::Between: break;
    }
    const double ylo = ys[slot.lo];
    return ylo + (ys[slot.hi] - ylo) * (x - xs[slot.lo]) / (xs[slot.hi] - xs[slot.lo]);
}

}  // namespace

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
    // Clamping follows the widening, so must_cover cannot push the window past the chain. Spot 100
    // with strikes 95 to 130 scans 95 to 110; strikes 120 to 150 leave 120 against 110, hence no
    // window.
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
    // Calls count positive and puts negative: 500 calls against 800 puts give -300. A NaN on
    // either side makes the net NaN, and contributes() drops that row later.
    for (std::size_t i = 0; i < call_oi.size(); ++i) out.net_oi[i] = call_oi[i] - put_oi[i];
    if (out.strikes.empty()) return std::nullopt;
    return out;
}

ExposureCurve CharmProfile::_calculate_from_arrays(const CharmArrays& arrays, double spot_price, double ttm_years,
                                                     std::optional<PriceRange> price_range) const {
    // Written as negations so that a NaN spot or time is rejected too.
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
    // The three vectors are appended together or not at all, so one index means the same strike in
    // each, and the kernel gets a single count for them. A net of -300 with a multiplier of 100
    // weighs -30000.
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
        // Unusable input returns the empty profile silently; the same result after an exception
        // leaves a log line.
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
        // Grid levels further than 10 % from the spot widen the scan, as they would otherwise read
        // 0.0. With spot 100, strikes 70 to 130 and levels 80 to 120, the window becomes 80 to 120
        // instead of 90 to 110.
        if (!grid_strikes.empty()) cover = strike_span(grid_strikes);
        const std::optional<PriceRange> window = _scan_bounds(spot_price, arrays->strikes, cover);
        if (!window) return std::nullopt;
        const std::vector<double> s_hyp = detail::linspace(window->first, window->second, N_POINTS);
        constexpr std::size_t NP = static_cast<std::size_t>(N_POINTS);

        // Strikes without net open interest add nothing and are dropped before the scan. Any
        // volatility above 0 is priced, as the surface always has.
        std::vector<double> strikes, sigmas, weights;
        strikes.reserve(arrays->strikes.size());
        sigmas.reserve(arrays->strikes.size());
        weights.reserve(arrays->strikes.size());
        const double mult = static_cast<double>(contract_multiplier);
        for (std::size_t i = 0; i < arrays->strikes.size(); ++i) {
            if (!contributes(arrays->strikes[i], arrays->net_oi[i])) continue;
            strikes.push_back(arrays->strikes[i]);
            sigmas.push_back(arrays->iv[i]);
            weights.push_back(arrays->net_oi[i] * mult);
        }

        // One block of NP values per time: price index 5 at time index 2 sits at 2 * 200 + 5 =
        // 405.
        std::vector<double> net(ttm_list.size() * NP, 0.0);
        black_scholes_charm_surface({.r = r, .q = q, .min_sigma = 0.0}, ttm_list.data(), ttm_list.size(),
                                    s_hyp.data(), NP, strikes.data(), sigmas.data(), weights.data(), strikes.size(),
                                    net.data());
        const std::size_t m = ttm_list.size();

        CharmMatrix out;
        out.rows = m;
        // An empty grid still yields a matrix, with one row per time and no columns.
        out.cols = grid_strikes.size();
        out.values.assign(out.rows * out.cols, 0.0);
        std::vector<InterpSlot> slots(out.cols);
        for (std::size_t g = 0; g < out.cols; ++g) slots[g] = interp_slot(grid_strikes[g], s_hyp);
        for (std::size_t t = 0; t < m; ++t) {
            const double* row = net.data() + t * NP;
            for (std::size_t g = 0; g < out.cols; ++g) {
                out.values[t * out.cols + g] = interp_at(slots[g], grid_strikes[g], s_hyp, row);
            }
        }
        return out;
    } catch (const std::exception& e) {
        charm_log()->error("[CHARM_PROFILE] Projection matrix error: {}", e.what());
        return std::nullopt;
    }
}

}  // namespace pelko
