// The strike axis of the exposure bar chart: step choice, grid, ladder and ticks.
#include "gui/charts/barchart_chart.h"

namespace pelko {


double BarChart::_choose_strike_step(double, double, double, double, const std::vector<double>*, std::optional<double>) { return 5.0; }
void BarChart::_draw_strike_grid_y(QPainter&, double, double, const AffineMap&, double, double, double, double) {}
void BarChart::_draw_strike_ladder_y(QPainter&, double, double, const AffineMap&, std::string_view, double, double, double, double, double, const std::function<bool(double)>&) {}
void BarChart::_draw_strike_ticks_x(QPainter&, const std::vector<double>&, double, double, const AffineMap&, double, double, const std::function<bool(double)>&) {}

}  // namespace pelko
