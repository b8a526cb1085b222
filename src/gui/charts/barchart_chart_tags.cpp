// The flip level and the strike-axis tags of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::set_tag_vocabulary(const std::vector<QString>&) {}
void BarChart::set_level_tags_shown(bool) {}
std::optional<std::string> BarChart::_flip_draw_mode(bool, double, double) const { return std::nullopt; }
std::vector<LevelTag> BarChart::_axis_tags(double, double, double) const { return {}; }
TagColumns BarChart::_tag_columns(const std::vector<LevelTag>&, double, double, double, double) { return {}; }
void BarChart::_draw_flip_edge_marker(QPainter&, bool, bool, double, double, double, double) const {}

}  // namespace pelko
