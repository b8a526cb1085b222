#pragma once
// Test seam of the replayed label and tool button: how many times the base class painted each.
// Only tests include this header; the program never calls it.

#include "gui/widgets/pixel_replay.h"

namespace pelko::detail {

struct ReplayLabelProbe {
    static int paints(const ReplayLabel& l) { return l._paints; }
};

struct CachedToolButtonProbe {
    static int paints(const CachedToolButton& b) { return b._paints; }
};

}  // namespace pelko::detail
