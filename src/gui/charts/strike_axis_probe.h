#pragma once
// Test access to a plot-rectangle broadcaster's step and the bounds it last reported.

#include <optional>

#include "gui/charts/strike_axis.h"

namespace pelko::detail {

struct PlotRectBroadcasterProbe {
    template <class Host, class Bounds>
    static void announce(PlotRectBroadcaster<Host, Bounds>& b) {
        b._announce_plot_rect();
    }
    template <class Host, class Bounds>
    static std::optional<Bounds>& reported_bounds(PlotRectBroadcaster<Host, Bounds>& b) {
        return b._reported_bounds;
    }
};

}  // namespace pelko::detail
