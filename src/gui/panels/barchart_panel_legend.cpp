// The exposure panel's legend: the rows of the drawer's LEGEND section and of the pinned card,
// their live values, the user's legend handlers, and the source's chart traits.
#include "gui/panels/barchart_panel.h"

namespace pelko {

using namespace barchart_spec;

void BarChartPanel::_refresh_legend(const ChartParams&) {}
void BarChartPanel::_update_legend_values(const ChartParams*) {}
void BarChartPanel::_on_legend_toggle(const std::string&, bool) {}
void BarChartPanel::_on_pin_row_clicked(const std::string&) {}
void BarChartPanel::_on_legend_pin_toggled(bool) {}
void BarChartPanel::_on_legend_labels_toggled(bool) {}
void BarChartPanel::_on_legend_mode_changed(const std::string&, const std::string&) {}
void BarChartPanel::_apply_chart_traits() {}
std::string BarChartPanel::_path_mode(std::string_view) const { return "line"; }

}  // namespace pelko
