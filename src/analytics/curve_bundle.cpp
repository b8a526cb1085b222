/*
 * Runs the curve calculators over one option chain and gathers their results as shared immutable
 * curves. The parts run one after another through guarded_curve, which turns an exception into a
 * log line and a null pointer. The calculators come in by reference and three of them can have
 * their time to expiry overwritten here, so one set must not serve two calls at the same time.
 */
#include "analytics/curve_bundle.h"

#include <exception>
#include <utility>

#include "core/logger.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("managers.data_coordinator");
    return logger;
}

// One curve of the bundle in its own guard: a failure is logged and leaves the curve null.
template <class Fn>
ExposureCurvePtr guarded_curve(const char* label, Fn&& fn) {
    try {
        // The calculation and the allocation both happen inside the try, so a failure of either
        // ends in the same log line and a null curve.
        return std::make_shared<const ExposureCurve>(fn());
    } catch (const std::exception& e) {
        log()->debug("[DATA] {} error: {}", label, e.what());
    } catch (...) {
        log()->debug("[DATA] {} error: unknown error", label);
    }
    return nullptr;
}

}  // namespace

CurveCalculators CurveCalculators::for_multiplier(int contract_multiplier) {
    CurveCalculators c;
    c.vanna_calc.contract_multiplier = contract_multiplier;
    c.vanna_profile.contract_multiplier = contract_multiplier;
    c.charm_profile.contract_multiplier = contract_multiplier;
    c.delta_calc.contract_multiplier = contract_multiplier;
    return c;
}

CurveBundle compute_curve_bundle(VannaCurve& vanna_calc, VannaProfile& vanna_profile, CharmProfile& charm_profile,
                                 const DeltaCurve& delta_calc, const StrikeTable* options_data, double spot_price,
                                 double ttm, bool compute_vanna_curve) {
    CurveBundle bundle;
    if (compute_vanna_curve) {
        bundle.vanna = guarded_curve("Vanna curve", [&] {
            // The write belongs to the guarded part: when the vanna curve is skipped, this
            // calculator keeps the time of an earlier call.
            vanna_calc.ttm = ttm;
            return vanna_calc.calculate_curve(options_data, spot_price);
        });
    }
    bundle.vanna_profile = guarded_curve("Vanna profile", [&] {
        vanna_profile.ttm = ttm;
        return vanna_profile.calculate_curve(options_data, spot_price);
    });
    bundle.charm_profile = guarded_curve("Charm profile", [&] {
        charm_profile.ttm = ttm;
        return charm_profile.calculate_curve(options_data, spot_price);
    });
    bundle.delta = guarded_curve("Delta curve", [&] { return delta_calc.calculate_curve(options_data, spot_price); });
    return bundle;
}

}  // namespace pelko
