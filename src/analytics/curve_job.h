#pragma once
// The body of one curve job: what a job takes (`CurveJobInput`, self-contained, built on the GUI
// thread at launch) and what it hands back (`CurvePayload`). The pool runnable, its generation
// check and the delivery to the GUI thread live with the compute pool; this is the part that
// runs on the pool thread.
//
// The input holds everything by value or shared immutable pointer: the chain, the spot, the time
// to expiry, the job's own copies of the four calculators, and the instrument facts the
// projection half reads (copied at launch, so the GUI thread may switch the instrument facts
// while the job runs).
//
// Thread rules: `compute_curves_blocking` reads only its argument and may run on any thread; the
// payload is immutable once returned.

#include <memory>
#include <optional>

#include "analytics/charm_projection.h"
#include "analytics/curve_bundle.h"
#include "contract/strike_table.h"

namespace pelko {

struct CurveJobInput {
    StrikeTablePtr options_data;
    double spot_price = 0.0;
    double ttm = 0.0;            // years to the frame's expiry, calendar clock
    bool vanna_needed = true;    // an exposure panel is open (or the panels are unknown)
    bool compute_bundle = false;
    // This job's calculators. Copied from the coordinator's at launch; a job never shares them.
    CurveCalculators calculators;
    bool charm_open = true;      // a heatmap panel is open (or the panels are unknown)
    bool compute_proj = false;
    // The projection's facts; its rate, dividend yield and multiplier are those of
    // `calculators.charm_profile`.
    CharmProjectionParams projection;
};

// A half that was not computed is null: the receiver keeps its cached value for it.
struct CurvePayload {
    CurveBundlePtr bundle;
    std::shared_ptr<const CharmProjection> projection;  // an empty surface is a computed one
};

// The bundle half when `compute_bundle` is set; the projection half when `compute_proj` and
// `charm_open` are set and time is left to the expiry (`ttm` above 0). Never throws: both halves
// contain their own failures.
CurvePayload compute_curves_blocking(const CurveJobInput& input);

}  // namespace pelko
