#pragma once
// The charm projection surface of the charm heatmap: the whole book's net dealer charm over
// hypothetical spot levels (rows on the chain's strike grid) and 5-minute columns from the left
// edge of the day's price data to the close of the frame's own expiry. Each column takes the
// calendar time left to that close, so the surface concentrates into the close and also decays
// overnight. The engine's surface (CharmProfile::calculate_projection_matrix) does the
// heavy part; this unit builds the two grids around it and snaps the anchor.
//
// Runs inside a curve job on the compute pool. It reads only its arguments: the instrument facts
// come as a copy taken when the job was launched, the left edge (the first epoch of the view's
// spot path) is resolved on the GUI thread beforehand, and the charm calculator it is handed is
// only read for its rate, dividend yield and multiplier; the surface is computed with a private
// calculator. Safe from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analytics/charm_profile.h"
#include "core/instruments.h"
#include "core/utc_time.h"
#include "contract/strike_table.h"

namespace pelko {

// Width of a time column, seconds (the time key of the curve cache has the same width).
inline constexpr double PROJECTION_COLUMN_SECONDS = 300.0;
// How far before the close the surface may reach back: at most 289 columns.
inline constexpr double PROJECTION_WINDOW_SECONDS = 86400.0;

// The rows. With a positive `data_strike_step` (the chain's detected spacing): a uniform grid on
// multiples of the step, from the lowest strike rounded up to a multiple to within half a step of
// the highest (gaps filled; a strike that is no multiple gets no row of its own), each value
// rounded to 6 decimals. Without one: the distinct strikes ascending. NaN strikes are dropped;
// empty for no strike.
std::vector<double> charm_projection_grid(std::span<const double> strikes, std::optional<double> data_strike_step);

// The columns: epochs ascending, the last exactly on `close`, the others whole multiples of 300 s
// before it; the first at `start` or less than 300 s before it. `ttms` are years to the close,
// never below TTM_FLOOR_YEARS (so the last column takes the floor).
struct ProjectionTimeGrid {
    std::vector<double> epochs;
    std::vector<double> ttms;
    bool empty() const { return epochs.empty(); }
};
// `ref` the reference minute, `close` the expiry close, both epoch seconds; `start_hint` the left
// edge of the view's price data. Empty when `ref` lies more than a day before the close or no time
// is left between the (clamped) start and the close.
ProjectionTimeGrid projection_time_grid(double ref, double close, std::optional<double> start_hint);

// round(spot / step) x step, an exact half going to the even multiple; the spot itself unless
// both are above 0. The curve keys bucket the spot with the same step.
double snap_projection_spot(double spot, double step);

// The instrument facts and frame facts a projection reads, copied when the job is launched.
struct CharmProjectionParams {
    std::optional<MarketSession> market_session;  // none: the plain US equity session
    // The step the request's spot bucket used (instrument step, else the chain's, else 1): the
    // anchor snaps with it, so two frames with one cache key compute the same surface.
    double projection_step = 1.0;
    std::optional<double> data_strike_step;   // the chain's detected spacing, none when it has none
    std::optional<double> base_epoch;         // the displayed frame's time; none or 0: now
    std::optional<double> start_hint;         // first epoch of the view's spot path; none: no price data yet
    std::optional<std::string> expiration;    // "YYYYMMDD"; none: the live expiry at the reference time
    WallClock wall_clock;                     // "now", called on the pool thread; empty: the system clock
};

// The surface: column `i` is (epochs[i], spot, {grid[j]: matrix.at(i, j)}, no levels) in the
// heatmap item's terms. Empty means "no projection".
struct CharmProjection {
    std::vector<double> epochs;
    double spot = 0.0;  // the snapped anchor, the same for every column
    std::vector<double> grid;
    CharmMatrix matrix;  // rows follow `epochs`, columns follow `grid`
    bool empty() const { return epochs.empty(); }
};

// The surface for the chain at `spot_price`. Empty without a result and without a log line for
// a reference more than a day before the close, no time left, no known non-zero open interest,
// no strike, or a chain the engine cannot use; any error (an expiration that is not a date) is
// logged at error level as "[DATA] Charm projection error: …" and also gives an empty surface.
// Never throws.
CharmProjection compute_charm_projection(const StrikeTable* options_data, double spot_price,
                                         const CharmProfile& charm_settings, const CharmProjectionParams& params);

}  // namespace pelko
