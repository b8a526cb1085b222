#pragma once
// Test and benchmark seam of the curve overlay: how often its pixel geometry was built, dropping
// the cache (a cold paint), and what its host last handed it.

#include "gui/charts/chart_overlays.h"

namespace pelko::detail {

struct PathOverlayProbe {
    static PathOverlay::FreeAxis free_axis(const PathOverlay& p, const OverlayContext& ctx) {
        return p._free_axis(ctx);
    }
};

struct CurveOverlayProbe {
    static int builds(const CurveOverlay& curve) { return curve._builds; }
    static void drop_cache(CurveOverlay& curve) { curve._cache.reset(); }
    static const Column& x_vals(const CurveOverlay& curve) { return curve._x_vals; }
    static const Column& y_vals(const CurveOverlay& curve) { return curve._y_vals; }
    static bool visible(const CurveOverlay& curve) { return curve._visible; }
    static const QPen& pen(const CurveOverlay& curve) { return curve._pen; }
};

}  // namespace pelko::detail
