// Overlay contexts of both orientations and the level display modes of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


OverlayContext BarChart::_overlay_ctx(double, double, double, double, double, double, AffineMap, double) const { return {}; }
OverlayContext BarChart::_overlay_ctx_h(double, double, double, double, AffineMap, double) const { return {}; }
std::string BarChart::_mode(std::string_view) const { return "line"; }
bool BarChart::_show_line(std::string_view) const { return true; }
bool BarChart::_show_path(std::string_view) const { return false; }
bool BarChart::_level_line_visible(std::string_view) const { return true; }
void BarChart::set_level_display_mode(const std::string&, const std::string&) {}

}  // namespace pelko
