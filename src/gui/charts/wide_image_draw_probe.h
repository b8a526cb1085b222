#pragma once
// Test seam of the wide image draw: which way the last draw went, and the direct draw on demand.

#include "gui/charts/wide_image_draw.h"

namespace pelko::detail {

struct WideImageDrawProbe {
    static bool last_picked(const WideImageDraw& d) { return d._last_path == WideImageDraw::Path::picked; }
    static void set_detour(WideImageDraw& d, bool on) { d._detour = on; }
};

}  // namespace pelko::detail
