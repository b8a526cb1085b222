/*
 * Builds the charm surface from a reference time up to the expiry's close.
 * compute_charm_projection fixes the reference minute, snaps the spot, lays out the time columns
 * and price levels, and has a CharmProfile fill the matrix. The time grid comes first, so a
 * reference outside the projection window returns before the table is looked at. Unusable input
 * and exceptions give an empty projection, and the exceptions are logged.
 */
#include "analytics/charm_projection.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "analytics/oi_prep.h"
#include "core/logger.h"
#include "core/market_time.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("managers.data_coordinator");
    return logger;
}

// Strips floating-point noise from computed levels: 3 * 0.1 comes out as 0.30000000000000004 and
// becomes 0.3.
double round6(double v) { return std::nearbyint(v * 1e6) / 1e6; }

// A strike that sits on a multiple up to division noise counts as that multiple (100 / 5 must
// not round up to 105 because the quotient came out 20.000000000000004).
constexpr double MULTIPLE_TOLERANCE = 1e-9;

}  // namespace

std::vector<double> charm_projection_grid(std::span<const double> strikes, std::optional<double> data_strike_step) {
    std::vector<double> distinct;
    distinct.reserve(strikes.size());
    for (double k : strikes)
        if (std::isfinite(k)) distinct.push_back(k);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.empty()) return {};
    if (!data_strike_step || !(*data_strike_step > 0.0) || !std::isfinite(*data_strike_step)) return distinct;

    const double step = *data_strike_step;
    // First multiple of the step at or above the lowest strike: 101 with a step of 5 starts at
    // 105.
    const double first = std::ceil(distinct.front() / step - MULTIPLE_TOLERANCE) * step;
    // Rows up to within half a step of the highest strike; an exact half rounds to the even count.
    const double count = std::nearbyint((distinct.back() - first) / step) + 1.0;
    // A lone strike of 101 with a step of 5 gives nearbyint(-0.8) + 1 = 0 rows, so the grid is
    // empty.
    if (!(count > 0.0)) return {};
    std::vector<double> grid(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = round6(first + static_cast<double>(i) * step);
    return grid;
}

ProjectionTimeGrid projection_time_grid(double ref, double close, std::optional<double> start_hint) {
    ProjectionTimeGrid out;
    if (ref < close - PROJECTION_WINDOW_SECONDS) return out;
    // A hint can only move the start earlier than ref, and the next line limits how far back it
    // reaches.
    double start = start_hint ? std::min(*start_hint, ref) : ref;
    start = std::max(start, close - PROJECTION_WINDOW_SECONDS);
    if (close <= start) return out;
    // The extra one counts the close itself: 2.5 widths round up to 3, giving 4 columns, the first
    // of them half a width before the requested start.
    const auto n = static_cast<std::size_t>(std::ceil((close - start) / PROJECTION_COLUMN_SECONDS)) + 1;
    // Anchored on the close: every column a whole number of widths before it.
    start = close - static_cast<double>(n - 1) * PROJECTION_COLUMN_SECONDS;
    out.epochs.resize(n);
    out.ttms.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double e = start + static_cast<double>(i) * PROJECTION_COLUMN_SECONDS;
        out.epochs[i] = e;
        // The last column is the close, where the remaining time is 0 and the floor takes its
        // place.
        out.ttms[i] = std::max((close - e) / SECONDS_PER_YEAR, TTM_FLOOR_YEARS);
    }
    return out;
}

double snap_projection_spot(double spot, double step) {
    if (!(step > 0.0) || !(spot > 0.0)) return spot;
    // 5003 with a step of 5 becomes 5005. A spot under half a step snaps to 0, which the matrix
    // calculation rejects.
    return std::nearbyint(spot / step) * step;
}

CharmProjection compute_charm_projection(const StrikeTable* options_data, double spot_price,
                                         const CharmProfile& charm_settings, const CharmProjectionParams& params) {
    try {
        double ref = params.base_epoch.value_or(0.0);
        if (ref == 0.0 || !std::isfinite(ref)) ref = (params.wall_clock ? params.wall_clock() : utc_now()).seconds();
        // Cut to the whole minute, so calls within one minute share a reference time: 125 becomes
        // 120.
        ref = std::floor(std::trunc(ref) / 60.0) * 60.0;

        const double spot = snap_projection_spot(spot_price, params.projection_step);
        const double close =
            expiry_close(Expiration(params.expiration), Moment(UtcTime::from_unix(static_cast<std::int64_t>(ref))),
                         SessionRef(params.market_session))
                .utc.seconds();
        ProjectionTimeGrid times = projection_time_grid(ref, close, params.start_hint);
        if (times.empty()) return {};
        if (options_data == nullptr || !has_known_oi(*options_data)) return {};
        const std::vector<double>* strikes = options_data->find("strike");
        if (strikes == nullptr) return {};
        std::vector<double> grid = charm_projection_grid(*strikes, params.data_strike_step);
        if (grid.empty()) return {};

        const CharmProfile engine(charm_settings.r, charm_settings.q, charm_settings.ttm,
                                  charm_settings.contract_multiplier);
        // Matrix rows follow times.ttms, so the epochs moved out below label those rows in the
        // same order.
        std::optional<CharmMatrix> matrix = engine.calculate_projection_matrix(options_data, spot, times.ttms, grid);
        if (!matrix) return {};
        CharmProjection out;
        out.epochs = std::move(times.epochs);
        out.spot = spot;
        out.grid = std::move(grid);
        out.matrix = std::move(*matrix);
        return out;
    } catch (const std::exception& e) {
        log()->error("[DATA] Charm projection error: {}", e.what());
    } catch (...) {
        log()->error("[DATA] Charm projection error: unknown error");
    }
    return {};
}

}  // namespace pelko
