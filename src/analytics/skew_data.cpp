/*
 * Reads the volatility smile and the put skew from one option chain, and smooths smile points for
 * display. Both readers first order the rows by finite strike, then test each IV with
 * is_priced_iv. The skew prefers the put whose delta is nearest the target and falls back to
 * counting priced puts below the spot. The smoothing works on any list of points and does not
 * depend on the chain. Nothing is kept between calls except a fixed weight table.
 */
#include "analytics/skew_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "analytics/iv_prep.h"

namespace pelko {

namespace {

// Row indices with a finite strike, stably ordered by ascending strike. An infinite or NaN strike
// would sort nowhere sensible and hang the chart's label loop, so it never enters.
std::vector<std::size_t> finite_strike_order(const std::vector<double>& strikes) {
    std::vector<std::size_t> order;
    order.reserve(strikes.size());
    for (std::size_t i = 0; i < strikes.size(); ++i)
        if (std::isfinite(strikes[i])) order.push_back(i);
    // Equal strikes keep their row order, so which of two duplicate rows wins a tie further down
    // does not vary.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return strikes[a] < strikes[b]; });
    return order;
}

// A NaN spot has to count as missing: strike >= NaN is false, so the delta search would otherwise
// accept strikes on both sides of the spot.
std::optional<double> finite_spot(std::optional<double> spot) {
    if (!spot || !std::isfinite(*spot)) return std::nullopt;
    return spot;
}

}  // namespace

std::vector<double> _iv_floats(std::span<const double> values) {
    return {values.begin(), values.end()};
}

SkewData _extract_skew_data(const StrikeTablePtr& options_data, std::optional<double> spot_price) {
    SkewData out;
    if (!options_data || !finite_spot(spot_price) || options_data->empty()) return out;
    const StrikeTable& t = *options_data;
    const std::vector<double>* strikes = t.find("strike");
    const std::vector<double>* call_column = t.find("call_iv");
    const std::vector<double>* put_column = t.find("put_iv");
    if (!strikes || !call_column || !put_column) return out;
    const std::vector<double> call = _iv_floats(*call_column);
    const std::vector<double> put = _iv_floats(*put_column);
    for (std::size_t i : finite_strike_order(*strikes)) {
        const double c = call[i];
        const double p = put[i];
        // A row is dropped only when both sides are unpriced. The three pushes below go together,
        // which keeps the lists parallel.
        if (!is_priced_iv(c) && !is_priced_iv(p)) continue;
        out.strikes.push_back((*strikes)[i]);
        out.call_iv.push_back(c);
        out.put_iv.push_back(p);
    }
    return out;
}

std::optional<double> _compute_put_skew(const StrikeTablePtr& options_data, std::optional<double> spot_price,
                                        std::optional<double> atm_iv) {
    const std::optional<double> spot = finite_spot(spot_price);
    if (!options_data || !spot || !atm_iv || !is_priced_iv(*atm_iv)) return std::nullopt;
    const StrikeTable& t = *options_data;
    if (t.empty()) return std::nullopt;
    const std::vector<double>* strikes = t.find("strike");
    const std::vector<double>* put_column = t.find("put_iv");
    if (!strikes || !put_column) return std::nullopt;
    const std::vector<double>* deltas = t.find("put_delta");
    const std::vector<double> put = _iv_floats(*put_column);

    const std::vector<std::size_t> order = finite_strike_order(*strikes);
    // This counts rows with a finite strike, priced or not; the count of priced puts is tested
    // separately below.
    if (order.size() < PUT_SKEW_MIN_ROWS) return std::nullopt;

    if (deltas) {
        double best_distance = std::numeric_limits<double>::infinity();
        std::optional<double> best_iv;
        for (std::size_t i : order) {
            const double iv = put[i];
            const double d = (*deltas)[i];
            // Only puts struck below the spot compete. A delta of exactly 0 is treated as no
            // reading.
            if ((*strikes)[i] >= *spot || !is_priced_iv(iv) || d == 0.0) continue;
            const double distance = std::fabs(d - PUT_SKEW_TARGET_DELTA);
            if (distance < best_distance) {  // a NaN delta never wins; ties keep the lower strike
                best_distance = distance;
                best_iv = iv;
            }
        }
        // Deltas of -0.30 and -0.22 lie 0.05 and 0.03 from the target, so the second wins; an IV
        // of 0.25 against an ATM IV of 0.20 then gives 5 points. If the best delta is -0.40, its
        // distance of 0.15 is too large and the count below decides.
        if (best_iv && best_distance < PUT_SKEW_DELTA_TOLERANCE) return (*best_iv - *atm_iv) * 100.0;
    }

    // The 3rd to 5th priced puts below the spot, counted downward.
    constexpr std::size_t skip = 2;
    constexpr std::size_t n_avg = 3;
    std::vector<double> below;  // put IVs, nearest strike first
    // The order is ascending, so walking it backwards meets the strikes nearest the spot first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t i = *it;
        if ((*strikes)[i] < *spot && is_priced_iv(put[i])) below.push_back(put[i]);
    }
    // Five priced puts are needed. With a spot of 100 and puts at 99, 98, 97, 96 and 95, the
    // average is taken over 97, 96 and 95.
    if (below.size() < skip + n_avg) return std::nullopt;
    const double otm = (below[skip] + below[skip + 1] + below[skip + 2]) / static_cast<double>(n_avg);
    return (otm - *atm_iv) * 100.0;
}

SmilePoints _smooth_smile(const SmilePoints& points) {
    const std::size_t n = points.size();
    if (n < SMOOTH_MIN_POINTS) return points;
    std::vector<double> med(n);
    // The end points have only one neighbour, so they enter the Gaussian pass unfiltered.
    med[0] = points[0].second;
    med[n - 1] = points[n - 1].second;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // The median removes a single spike before the Gaussian could spread it: 0.20, 0.90, 0.21
        // gives 0.21.
        std::array<double, 3> w{points[i - 1].second, points[i].second, points[i + 1].second};
        std::sort(w.begin(), w.end());
        med[i] = w[1];
    }
    static const std::array<double, 7> weights = [] {
        std::array<double, 7> w{};
        // The divisor 4.5 is 2 x 1.5 squared, for a sigma of 1.5 points. The weights run from 1 at
        // the centre to about 0.14 at three points away, and distance is counted in points, not in
        // strike units.
        for (int k = -3; k <= 3; ++k) w[static_cast<std::size_t>(k + 3)] = std::exp(-(k * k) / 4.5);
        return w;
    }();
    SmilePoints out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double acc = 0.0;
        double wsum = 0.0;
        for (int k = -3; k <= 3; ++k) {
            // The index is signed so that i + k can fall below 0 and be skipped instead of
            // wrapping around.
            const auto j = static_cast<std::ptrdiff_t>(i) + k;
            if (j < 0 || j >= static_cast<std::ptrdiff_t>(n)) continue;
            const double w = weights[static_cast<std::size_t>(k + 3)];
            acc += med[static_cast<std::size_t>(j)] * w;
            wsum += w;
        }
        // Dividing by the weights actually used keeps a flat smile flat; at the first point only
        // four of the seven contribute, and a fixed divisor would pull the ends towards 0.
        out[i] = {points[i].first, acc / wsum};
    }
    return out;
}

}  // namespace pelko
