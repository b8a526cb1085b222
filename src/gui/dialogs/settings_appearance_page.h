#pragma once
// The Appearance page of the Settings dialog: one row per customisable chart element (label,
// line-style chooser, colour swatch) in the registry's groups, the colour dialog behind a swatch
// and the reset of every colour to the theme. Handlers are members of SettingsDialog.

#include <string>

namespace pelko::settings_page {

// The line style a row shows for its style key (one of LINE_STYLE_OPTIONS for a registry key).
std::string current_style(const std::string& style_key);
// The opacity (0-255) a row's colour dialog starts from.
int current_alpha(const std::string& alpha_key);
// The swatch's style sheet for a fill colour and the chrome's border and hover colours.
std::string swatch_qss(const std::string& fill, const std::string& border, const std::string& hover);

}  // namespace pelko::settings_page
