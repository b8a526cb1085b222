#pragma once
// The display side's strike arithmetic: the strike spacing a frame's per-strike table really has,
// the one step that both the curve cache keys and the charm projection's spot snap use, the
// projection's strike grid, and the cumulative gamma curve the chart overlays draw (its minimum
// is the PFlip level). Pure functions over their arguments; safe from any thread (the curve jobs
// on the compute pool call them too).

#include <cstdint>
#include <optional>
#include <vector>

#include "contract/feed_contract.h"

namespace pelko {

class StrikeTable;

// Fewer rows or distinct strikes than this and a table is too small to tell its spacing.
inline constexpr std::size_t MIN_STRIKES_FOR_STEP = 5;

// The smallest gap above 1e-9 between neighbouring distinct finite strikes, rounded to 6
// decimals (a 5/10 chain steps at 5; 4.9999999 reads as 5). None for no table, fewer than 5 rows
// or 5 distinct strikes, no "strike" column, or no such gap.
std::optional<double> detect_data_strike_step(const StrikeTable* gex_data);

// The instrument's strike step when it is present and not 0, else the detected step of
// `options_data`, else 1. Never 0: the key buckets and the snap divide by it.
double projection_step(std::optional<double> instrument_strike_step, const StrikeTable* options_data);

// round(spot / step), an exact half going to the even number (5987.5 at 5 gives 1198). The spot
// bucket of the curve keys; the projection snaps to bucket x step with the same step.
std::int64_t spot_bucket(double spot, double step);

// The rows of the charm projection: with a detected step, a uniform grid on multiples of the step
// from the lowest strike rounded up to within half a step of the highest (gaps filled, off-grid
// strikes without a row of their own), each value rounded to 6 decimals; without one, the
// distinct finite strikes ascending. Empty for a table without finite strikes.
std::vector<double> projection_strike_grid(const StrikeTable& options_data);

// The cumulative gamma curve of a frame: the stored "cum_gamma" column when it holds a finite
// value other than 0 (the raw feed cooks it), else the running sum from the lowest strike of
// "net_gex" + "net_gex_vol" (0 where that column is absent; a strike whose sum is unknown gets an
// unknown value and adds nothing). Strikes ascending; rows without a finite strike left out.
// `level` stays none: whoever reads the curve finds its minimum. `spot_price` is the spot given,
// 0.0 for none or 0. None for no table, an empty one, or neither column populated; an error is
// logged at debug level and gives none.
std::optional<ExposureCurve> build_cum_gamma_curve(const StrikeTable* gex_data, std::optional<double> spot_price);

}  // namespace pelko
