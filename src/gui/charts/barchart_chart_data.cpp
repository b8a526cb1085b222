// Data intake, the strike window and the open-interest scale of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::set_data(const BarChartData&) {}
void BarChart::clear_data() {}
void BarChart::set_oi_bars(Column, Column, Column) {}
void BarChart::reset_oi_scale() {}
void BarChart::set_strike_view(StrikeView* view) { _view = view ? view : _private_view; }
void BarChart::set_tabified(bool) {}
void BarChart::_on_view_changed() {}
void BarChart::_apply_window() {}
double BarChart::_robust_max_abs(const std::vector<double>&) { return 1.0; }

}  // namespace pelko
