#pragma once
// Test seam of the time-series chart base: its caches, wheel accumulator and line thickness.

#include <cstddef>
#include <string>

#include "gui/charts/timeseries_chart.h"

namespace pelko::detail {

struct TimeSeriesChartProbe {
    static std::size_t cached_columns(const TimeSeriesChart& c) { return c._cols.size(); }
    static std::size_t cached_bounds(const TimeSeriesChart& c) { return c._bounds_cache.size(); }
    static int scroll_accum(const TimeSeriesChart& c) { return c._scroll_delta_accum; }
    static int line_thickness(const TimeSeriesChart& c) { return c._line_thickness; }
    static const TimeSeriesTheme& theme(const TimeSeriesChart& c) { return c._theme; }
    static const TimeseriesRowsPtr& series(const TimeSeriesChart& c) { return c._series; }
};

}  // namespace pelko::detail
