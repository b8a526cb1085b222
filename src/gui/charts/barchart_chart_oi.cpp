// The open-interest bars of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::_paint_oi_bars(QPainter&, double, double, double, double, double, double, const AffineMap&, std::string_view, double, double) {}
void BarChart::_paint_oi_bars_h(QPainter&, double, double, double, double, double, const AffineMap&, std::string_view, double, double) {}

}  // namespace pelko
