#pragma once
// Net dealer vanna of the whole book over 200 hypothetical spot prices around the actual spot,
// and the vanna flip: the scanned price nearest the spot where that net vanna changes sign. The
// book stays fixed while the spot moves, so the flip is set by where open interest sits.

#include <optional>
#include <span>
#include <vector>

#include "analytics/greek_curve_base.h"
#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko {

// The result (an ExposureCurve): `strikes` are the hypothetical spot prices, `values` the net
// vanna at each, `level` the vanna flip and `net_at_spot` the net vanna at the actual spot. The
// empty curve carries spot 0.0, not the spot passed in.
class VannaProfile final : public GreekCurveBase<VannaProfile, ExposureCurve> {
public:
    static constexpr int N_POINTS = 200;

    using GreekCurveBase::GreekCurveBase;
    using GreekCurveBase::calculate_curve_at;

    // A time to expiry that is not above 0 gives the empty record (Black-Scholes has no vanna there).
    ExposureCurve calculate_curve_at(const StrikeTable* options_data, double spot_price, double ttm_years) const;

private:
    friend struct VannaProfileProbe;

    // The sign change whose lower bracketing price lies nearest the spot (ties: lowest index),
    // interpolated linearly; none when the values never change sign.
    static std::optional<double> _find_flip(std::span<const double> s_hyp, std::span<const double> net_values,
                                           double spot_price);

    // The empty profile: no prices, net vanna at spot 0.0.
    static ExposureCurve _default() {
        ExposureCurve d;
        d.net_at_spot = 0.0;
        return d;
    }
};

namespace detail {

// n evenly spaced values from lo to hi, both included (the last is hi exactly).
std::vector<double> linspace(double lo, double hi, int n);
// Linear interpolation of (xs, ys) at x, holding the end values outside the range.
double interp_clamped(double x, std::span<const double> xs, std::span<const double> ys);

}  // namespace detail

}  // namespace pelko
