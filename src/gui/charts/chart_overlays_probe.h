#pragma once
// Test and benchmark seam of the curve overlay: how often its pixel geometry was built, and
// dropping the cache (a cold paint).

#include "gui/charts/chart_overlays.h"

namespace pelko::detail {

struct CurveOverlayProbe {
    static int builds(const CurveOverlay& curve) { return curve._builds; }
    static void drop_cache(CurveOverlay& curve) { curve._cache.reset(); }
};

}  // namespace pelko::detail
