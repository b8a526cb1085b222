// The per-panel view keys and a panel's own copy of them. GUI thread only.
#include "gui/panels/panel_view.h"

namespace pelko {

std::optional<PanelView> PanelView::own_copy_for(std::string_view panel_id) const {
    const auto strike = panel_strike_overrides.find(panel_id);
    const auto window = panel_time_overrides.find(panel_id);
    const bool has_strike = strike != panel_strike_overrides.end();
    const bool has_window = window != panel_time_overrides.end();
    if (!has_strike && !has_window) return std::nullopt;
    PanelView own = *this;
    if (has_strike) own.panel_strike_count = strike->second;
    if (has_window) own.time_window_seconds = window->second;
    return own;
}

std::optional<int> PanelView::strike_count() const {
    if (panel_strike_count.present()) return panel_strike_count.opt();
    return visual_strike_count;
}

}  // namespace pelko
