#pragma once
// The font families of the interface: one family for fonts built in code and the font stack that
// every style sheet names. Where the first family is not installed (Linux), the program maps it
// to a sans-serif family of close metrics so that layouts keep their proportions. GUI thread.

#include <string_view>

class QFont;

namespace pelko {

inline constexpr std::string_view FONT_FAMILY = "Segoe UI";
inline constexpr std::string_view FONT_FAMILY_CSS = "'Segoe UI', 'Helvetica Neue', 'Arial', sans-serif";
// The open family that stands in for FONT_FAMILY where that is missing.
inline constexpr std::string_view FONT_STAND_IN_FAMILY = "Open Sans";

// Maps FONT_FAMILY to the stand-in when the font database lacks it; needs a QGuiApplication.
// True when a substitution was installed.
bool install_font_substitutions();

// A font of FONT_FAMILY at `pixel_size` pixels.
QFont ui_font(int pixel_size);

}  // namespace pelko
