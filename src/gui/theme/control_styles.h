#pragma once
// The one look of a horizontal slider and of a segment of a segmented control, built from theme
// tokens so every slider and every segmented row reads alike in every theme. GUI thread.

#include <string>
#include <string_view>

#include "gui/theme/chart_defaults.h"

class QFont;

namespace pelko {

// `colors` null or empty: the current theme's tokens.
std::string slider_qss(std::string_view accent, const TokenMap* colors = nullptr, bool include_pressed = false);

QFont segmented_button_font(int font_size = 10);

std::string segmented_button_qss(bool selected, bool disabled = false, int font_size = 10,
                                 std::string_view padding = "1px 6px", double min_width = 0);

}  // namespace pelko
