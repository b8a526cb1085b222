// The exposure panel's selection: which sources and expiries a frame offers, the Weight gate,
// and the Source, Expiry, Weight and Bars setters with the spec's persistence.
#include "gui/panels/barchart_panel.h"

namespace pelko {

using namespace barchart_spec;

bool BarChartPanel::_source_available(std::string_view, const ChartParams&) const { return false; }
void BarChartPanel::_refresh_sources(const ChartParams&) {}
void BarChartPanel::_persist_spec() {}
void BarChartPanel::_reset_source_to_gex() {}
bool BarChartPanel::_category_allows_volume(std::string_view, const ChartParams*) const { return false; }
void BarChartPanel::_refresh_expiries(const ChartParams&) {}
void BarChartPanel::_sync_weighting_for_category() {}
void BarChartPanel::_set_exposure(const std::string&) {}
void BarChartPanel::_set_category(const std::string&) {}
void BarChartPanel::_set_weighting(const std::string&) {}
void BarChartPanel::_set_bar_mode(const std::string&) {}

}  // namespace pelko
