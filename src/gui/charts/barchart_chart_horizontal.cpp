// The horizontal layout of the exposure bar chart: strikes along the bottom, vertical bars.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::_paint_horizontal(QPainter&, const std::vector<double>&, const std::vector<double>&, double, double, double, double) {}

}  // namespace pelko
