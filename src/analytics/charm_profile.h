#pragma once
// Net dealer charm of the whole book over hypothetical spot prices: the profile at the
// calculator's own time to expiry, and the projection surface over a list of times to expiry
// resampled onto a grid of price levels (the charm heatmap). A surface cell (t, G) is the book's
// net charm were the spot at G with t years left; near expiry it breaks up into lobes around the
// strikes, whose zero contours the heatmap traces.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko {

// Rows follow the times given, columns the grid levels given; row-major `values`.
struct CharmMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;

    double at(std::size_t row, std::size_t col) const { return values[row * cols + col]; }
    std::span<const double> row(std::size_t r) const { return {values.data() + r * cols, cols}; }
};

// The prepared book both computations share: one entry per table row.
struct CharmArrays {
    std::vector<double> strikes;
    std::vector<double> iv;
    std::vector<double> net_oi;
};

using PriceRange = std::pair<double, double>;

// Half-width of the scan window as a fraction of the spot (no floor in points).
inline constexpr double SCAN_HALF_SPAN_PCT = 0.1;

// The scan window: spot +/- 10 %, widened (never narrowed) to `must_cover`, then kept inside the
// chain. None when no strike is known or the window is empty.
std::optional<PriceRange> _scan_bounds(double spot_price, std::span<const double> strikes,
                                            std::optional<PriceRange> must_cover = std::nullopt);

class CharmProfile final {
public:
    static constexpr int N_POINTS = 200;

    explicit CharmProfile(double r = 0.05, double q = 0.0, double ttm = 1.0 / 365.0,
                          int contract_multiplier = 100)
        : r(r), q(q), ttm(ttm), contract_multiplier(contract_multiplier) {}

    // Read afresh at every call; an instance whose `ttm` is set before each call belongs to one
    // thread. calculate_curve_at takes the time to expiry as an argument; the projection never
    // reads `ttm`.
    double r;
    double q;
    double ttm;
    int contract_multiplier;

    // The profile (an ExposureCurve over hypothetical spot prices: `values` the net charm at each,
    // `net_at_spot` at the actual spot, no level); `price_range` replaces the default window unchanged (not clamped to the chain).
    ExposureCurve calculate_curve(const StrikeTable* options_data, double spot_price,
                                     std::optional<PriceRange> price_range = std::nullopt) const;
    ExposureCurve calculate_curve(const StrikeTable& options_data, double spot_price,
                                     std::optional<PriceRange> price_range = std::nullopt) const {
        return calculate_curve(&options_data, spot_price, price_range);
    }
    ExposureCurve calculate_curve_at(const StrikeTable* options_data, double spot_price, double ttm_years,
                                        std::optional<PriceRange> price_range = std::nullopt) const;

    // The surface: one row per time in `ttm_list` (years), one column per level of `grid_strikes`,
    // 0.0 for a level outside the scan window. The net charm at the 200 scanned prices comes from
    // black_scholes_charm_surface (in double precision, O(times x 200 + strikes) memory, never the
    // times x prices x strikes tensor) and is interpolated linearly onto the grid. Each scanned
    // value is within (1e-12 + 5e-14 / min(sigma sqrt(T))) of the sum of |weight * charm| of the
    // double-precision scalar formula, plus the cells with |d1| above 13.5, each below 1e-40 of
    // its own scale; for a book at the 8.64 s floor (sigma sqrt(T) of 5e-5) that is 1e-9, against
    // about 1e-4 of the row's largest value in single precision. Any volatility above 0 is priced.
    // None when the table, the spot, the times or the window are unusable. Never throws.
    std::optional<CharmMatrix> calculate_projection_matrix(const StrikeTable* options_data, double spot_price,
                                                           std::span<const double> ttm_list,
                                                           std::span<const double> grid_strikes) const;
    std::optional<CharmMatrix> calculate_projection_matrix(const StrikeTable& options_data, double spot_price,
                                                           std::span<const double> ttm_list,
                                                           std::span<const double> grid_strikes) const {
        return calculate_projection_matrix(&options_data, spot_price, ttm_list, grid_strikes);
    }

private:
    friend struct CharmProfileProbe;

    static std::optional<CharmArrays> _extract_arrays(const StrikeTable* options_data);
    ExposureCurve _calculate_from_arrays(const CharmArrays& arrays, double spot_price, double ttm_years,
                                           std::optional<PriceRange> price_range = std::nullopt) const;

    // The empty profile: no prices, net charm at spot 0.0.
    static ExposureCurve _default() {
        ExposureCurve d;
        d.net_at_spot = 0.0;
        return d;
    }
};

}  // namespace pelko
