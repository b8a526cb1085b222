// The value axis of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


BarChart::ValueTick BarChart::_choose_value_tick(double, double) { return {}; }
std::string BarChart::_fmt_value_tick(double, const std::string&, double) { return {}; }
std::string BarChart::_negative_tick_label(double, const std::string&, double) const { return {}; }
void BarChart::_draw_value_ticks_x(QPainter&, double, std::string_view, double, double, double, double, double) {}
void BarChart::_draw_value_ticks_y(QPainter&, double, std::string_view, double, double, double, double, double) {}

}  // namespace pelko
