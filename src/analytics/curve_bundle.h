#pragma once
// The greek curve bundle of one option chain: the per-strike vanna and delta exposure curves and
// the vanna and charm profiles over hypothetical spot prices. These are the dense computations
// of the exposure panels; they run on the compute pool, never on the GUI thread.
//
// A curve job owns its calculators: `CurveJobInput` carries copies of the four small calculator
// objects (r, q, time to expiry, multiplier). After a reset a superseded job may still run beside
// the next one, and the time to expiry one job writes into its calculators must never reach the
// other's; copies taken per job make that impossible without a lock.
//
// Thread rules: pure computation over the arguments; no shared state. A call owns the calculators
// it is handed. Results are immutable and shared (`shared_ptr<const …>`).

#include <memory>
#include <optional>

#include "analytics/charm_profile.h"
#include "analytics/delta_curve.h"
#include "analytics/vanna_curve.h"
#include "analytics/vanna_profile.h"
#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko {

// The four calculators one curve job uses, by value.
struct CurveCalculators {
    VannaCurve vanna_calc;
    VannaProfile vanna_profile;
    CharmProfile charm_profile;
    DeltaCurve delta_calc;

    // The four with the instrument's contract multiplier and the default rate and dividend yield.
    static CurveCalculators for_multiplier(int contract_multiplier);
};

// The bundle: each part a curve, or null when it was not asked for (the per-strike vanna curve
// only) or its computation failed.
struct CurveBundle {
    ExposureCurvePtr vanna;          // vanna exposure per strike
    ExposureCurvePtr vanna_profile;  // net vanna over hypothetical spots; `level` is the vanna flip
    ExposureCurvePtr charm_profile;  // net charm over hypothetical spots
    ExposureCurvePtr delta;          // delta exposure per strike (the feed's own deltas)
};
using CurveBundlePtr = std::shared_ptr<const CurveBundle>;

// Sets each time-dependent calculator's `ttm` to `ttm` right before its call (the calculators
// serve every frame of a job's caller, and the time to expiry changes from call to call); the
// delta curve takes no time input. Every part runs in its own guard: a part that throws is logged
// at debug level ("[DATA] Vanna curve error: …", "[DATA] Vanna profile error: …",
// "[DATA] Charm profile error: …", "[DATA] Delta curve error: …") and stays null, and the parts
// after it still run. `compute_vanna_curve` false skips the per-strike vanna curve. Never throws.
CurveBundle compute_curve_bundle(VannaCurve& vanna_calc, VannaProfile& vanna_profile, CharmProfile& charm_profile,
                                 const DeltaCurve& delta_calc, const StrikeTable* options_data, double spot_price,
                                 double ttm, bool compute_vanna_curve = true);
inline CurveBundle compute_curve_bundle(CurveCalculators& calcs, const StrikeTable* options_data, double spot_price,
                                        double ttm, bool compute_vanna_curve = true) {
    return compute_curve_bundle(calcs.vanna_calc, calcs.vanna_profile, calcs.charm_profile, calcs.delta_calc,
                                options_data, spot_price, ttm, compute_vanna_curve);
}

}  // namespace pelko
