#include "analytics/curve_job.h"

#include <utility>

namespace pelko {

CurvePayload compute_curves_blocking(const CurveJobInput& input) {
    CurvePayload payload;
    if (input.compute_bundle) {
        // The calculators' time to expiry is written per call: work on this call's own copies, so
        // the input stays a value that any thread may read.
        CurveCalculators calcs = input.calculators;
        payload.bundle = std::make_shared<const CurveBundle>(
            compute_curve_bundle(calcs, input.options_data.get(), input.spot_price, input.ttm, input.vanna_needed));
    }
    if (input.compute_proj && input.charm_open && input.ttm > 0.0) {
        payload.projection = std::make_shared<const CharmProjection>(compute_charm_projection(
            input.options_data.get(), input.spot_price, input.calculators.charm_profile, input.projection));
    }
    return payload;
}

}  // namespace pelko
