// The exposure panel's frame path (the frame update, the expiry view, the empty state and the
// series push), its per-frame overlays, the layout setters of the drawer's PANEL section and
// the fallback calculators.
#include "gui/panels/barchart_panel.h"

namespace pelko {

using namespace barchart_spec;

void BarChartPanel::update_data(const ChartParamsPtr&, const PanelView&) {}
void BarChartPanel::_rerun() {}
void BarChartPanel::_show_empty(const std::string&) {}
void BarChartPanel::_apply_series(const ExposureSeries&, const ChartParams&, const PanelView&) {}
void BarChartPanel::_push_overlays(const ChartParams&, const PanelView&) {}
void BarChartPanel::_set_profile(const std::string&) {}
void BarChartPanel::_set_orientation(bool) {}
void BarChartPanel::_set_strike_position(const std::string&) {}

void BarChartPanel::_sync_strike_middle() {
    if (_drawer) _drawer->set_option_enabled("strike_position", "Middle", _profile == "middle");
}

std::span<const ProfileOption> BarChartPanel::_profile_opts() const { return profile_opts(_orientation_vertical); }

std::string BarChartPanel::_profile_display() const {
    return std::string(profile_display(_orientation_vertical, _profile));
}

std::string BarChartPanel::_profile_from_label(std::string_view label) const {
    return std::string(profile_from_label(_orientation_vertical, label));
}

DeltaCurve* BarChartPanel::_get_calculator() { return nullptr; }

}  // namespace pelko
