// The vertical layout of the exposure bar chart: strikes up the side, horizontal bars.
#include "gui/charts/barchart_chart.h"

namespace pelko {


std::optional<OverlayContext> BarChart::_paint_vertical(QPainter&, const std::vector<double>&, const std::vector<double>&, double, double, double, double) { return std::nullopt; }

}  // namespace pelko
