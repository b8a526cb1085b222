/*
 * Measures the strike spacing of a per-strike table and builds the strike grids and the cumulative
 * gamma curve that depend on such a table. The detected spacing goes two ways: projection_step
 * falls back on it for the divisor of the spot buckets, and projection_strike_grid passes it to
 * charm_projection_grid. The curve builder stands apart: it picks a source column, orders the rows
 * by strike, then copies or accumulates. The functions share nothing but a logger, so they can be
 * called in any order.
 */
#include "analytics/chart_strikes.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>
#include <string>

#include "analytics/charm_projection.h"
#include "contract/strike_table.h"
#include "core/logger.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("managers.data_coordinator");
    return logger;
}

// Strikes closer together than this differ by float noise: 5000 and 5000.0000000001 both survive
// std::unique, but their gap is not taken for a step.
constexpr double MIN_GAP = 1e-9;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double round6(double x) { return std::round(x * 1e6) / 1e6; }

// Round to nearest, an exact half to the even neighbour (the default FP rounding mode).
double round_half_even(double x) { return std::nearbyint(x); }

// The distinct finite strikes ascending; empty without a "strike" column.
std::vector<double> distinct_strikes(const StrikeTable& table) {
    const std::vector<double>* col = table.find("strike");
    if (!col) return {};
    std::vector<double> s;
    s.reserve(col->size());
    for (double v : *col) {
        if (std::isfinite(v)) s.push_back(v);
    }
    // NaN was filtered out first because it has no place in the ordering std::sort needs, and
    // std::unique drops equal neighbours, so the sort has to precede it.
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
}

// A column that holds at least one finite value other than 0.
const std::vector<double>* populated(const StrikeTable& table, const char* name) {
    const std::vector<double>* col = table.find(name);
    if (!col) return nullptr;
    const bool any = std::any_of(col->begin(), col->end(), [](double v) { return std::isfinite(v) && v != 0.0; });
    return any ? col : nullptr;
}

}  // namespace

std::optional<double> detect_data_strike_step(const StrikeTable* gex_data) {
    if (!gex_data || gex_data->row_count() < MIN_STRIKES_FOR_STEP) return std::nullopt;
    const std::vector<double> s = distinct_strikes(*gex_data);
    // The row count above was a cheap first test; duplicates and non-finite strikes can still
    // leave too few distinct values.
    if (s.size() < MIN_STRIKES_FOR_STEP) return std::nullopt;
    std::optional<double> best;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double gap = s[i] - s[i - 1];
        // Strikes 100, 105, 110, 120, 130 have gaps 5, 5, 10, 10 and give 5, so a wider spacing in
        // the wings does not hide the fine one.
        if (gap > MIN_GAP && (!best || gap < *best)) best = gap;
    }
    if (!best) return std::nullopt;
    return round6(*best);
}

double projection_step(std::optional<double> instrument_strike_step, const StrikeTable* options_data) {
    if (instrument_strike_step && std::isfinite(*instrument_strike_step) && *instrument_strike_step != 0.0) {
        return *instrument_strike_step;
    }
    const std::optional<double> detected = detect_data_strike_step(options_data);
    // Rounding to 6 decimals turns a gap under 0.0000005 into 0, which is a present value but
    // cannot serve as a divisor.
    if (detected && *detected != 0.0) return *detected;
    return 1.0;
}

std::int64_t spot_bucket(double spot, double step) {
    // Needs a finite spot and a step other than 0, as a NaN or infinite quotient has no integer
    // value. At step 5 both 5987.5 and 5992.5 (1197.5 and 1198.5) land in bucket 1198.
    return static_cast<std::int64_t>(round_half_even(spot / step));
}

std::vector<double> projection_strike_grid(const StrikeTable& options_data) {
    if (!options_data.has_column("strike")) return {};
    return charm_projection_grid(options_data.column("strike"), detect_data_strike_step(&options_data));
}

std::optional<ExposureCurve> build_cum_gamma_curve(const StrikeTable* gex_data, std::optional<double> spot_price) {
    if (!gex_data || gex_data->empty()) return std::nullopt;
    try {
        const std::vector<double>& strike = gex_data->column("strike");
        const std::vector<double>* stored = populated(*gex_data, "cum_gamma");
        const std::vector<double>* net_gex = stored ? nullptr : populated(*gex_data, "net_gex");
        if (!stored && !net_gex) return std::nullopt;
        const std::vector<double>* net_gex_vol = net_gex ? gex_data->find("net_gex_vol") : nullptr;

        std::vector<std::size_t> order;
        order.reserve(strike.size());
        for (std::size_t i = 0; i < strike.size(); ++i) {
            if (std::isfinite(strike[i])) order.push_back(i);
        }
        // Rows that share a strike are not merged: they stay in table order and each gives a point
        // of its own.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return strike[a] < strike[b]; });

        ExposureCurve curve;
        curve.strikes.reserve(order.size());
        curve.values.reserve(order.size());
        double running = 0.0;
        for (std::size_t i : order) {
            curve.strikes.push_back(strike[i]);
            if (stored) {
                curve.values.push_back((*stored)[i]);
                continue;
            }
            const double sum = (*net_gex)[i] + (net_gex_vol ? (*net_gex_vol)[i] : 0.0);
            // An unknown sum leaves a gap without spoiling the strikes above it: sums 3, NaN, -5
            // give 3, NaN, -2.
            if (std::isnan(sum)) {
                curve.values.push_back(NaN);
            } else {
                running += sum;
                curve.values.push_back(running);
            }
        }
        curve.spot_price = (spot_price && std::isfinite(*spot_price)) ? *spot_price : 0.0;
        return curve;
    } catch (const std::exception& e) {
        log()->debug(std::string("[DATA] cum-gamma curve build error: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace pelko
