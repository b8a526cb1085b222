#pragma once
// The application style sheet of one theme: Qt's standard widgets and the push-button roles,
// then the program's own components, then the docking framework's rules. Generated from the
// theme's own token map alone (never the current theme), once when the theme is built.

#include <string>

#include "gui/theme/chart_defaults.h"
#include "gui/theme/qss.h"

namespace pelko {

// The shades the sheet derives from its tokens.
struct SheetColours {
    std::string menu_border_blend;
    std::string menu_hover_blend;
    std::string chip_pressed;
    std::string drawer_bg;
    std::string drawer_caption;
    std::string drawer_dis_border;
    std::string drawer_dis_text;
    std::string checkbox_hover_accent;
    std::string accent_hover;
    std::string accent_pressed;
    std::string caution_pressed;
    std::string destructive_pressed;
    std::string role_disabled_text;
    std::string futures_pill_tint;     // accent_warning, faint
    std::string header_settings_rest;  // a panel header's settings button at rest
};
SheetColours sheet_colours(const TokenMap& colors);

// The whole sheet. Throws std::out_of_range when a token the sheet names is missing.
std::string generate_app_stylesheet(const TokenMap& colors);

namespace detail {
// Sections 14 to 19: the program's own components.
void write_component_sections(QssWriter& w, const TokenMap& colors, const SheetColours& d);
}  // namespace detail

}  // namespace pelko
