// The paint cache and bar primitives of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::refresh_theme() { CrosshairHost::refresh_theme(); }
void BarChart::_refresh_colors() {}
double BarChart::_bar_span(double, int) const { return 1.0; }
const QBrush& BarChart::_brush_for_value(double value) const { return value >= 0 ? _brush_positive : _brush_negative; }
void BarChart::_draw_bar(QPainter&, const QRectF&) const {}

}  // namespace pelko
