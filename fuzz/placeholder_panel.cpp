/*
 * Supplies a panel that passes its identity to BasePanel, fills its body with a stretch and
 * ignores data.
 */
#include "placeholder_panel.h"

#include <string>

namespace pelko {

PlaceholderPanel::PlaceholderPanel(const PanelClass& cls, std::string_view panel_id)
    : BasePanel(cls, nullptr, std::string(panel_id)) {}

void PlaceholderPanel::update_data(const ChartParamsPtr&, const PanelView&) {}

void PlaceholderPanel::_init_ui() { main_layout()->addStretch(1); }

}  // namespace pelko
