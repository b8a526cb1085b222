#pragma once
// The charm projection surface as the heatmap items the charm heatmap draws: one item per time
// column, (epoch, snapped spot, {grid level: net charm}, no levels), every item on one shared
// axis of grid levels.
//
// Thread rules: a pure conversion; may run on the pool thread that computed the surface, so the
// GUI thread receives the items ready.

#include <vector>

#include "analytics/charm_projection.h"
#include "managers/live_heatmap.h"

namespace pelko {

// Empty for an empty surface.
std::vector<LiveHeatmapItem> charm_projection_items(const CharmProjection& projection);

}  // namespace pelko
