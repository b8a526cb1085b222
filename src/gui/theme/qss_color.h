#pragma once
// Colour texts for style sheets. A sheet written from a template and a stored colour text must
// take nothing from that text but a colour: the text is read as a colour and written back in one
// of two plain forms, so a stored value can never close the rule and add rules of its own.
//
// GUI thread (the fallback reads the current theme).

#include <string>
#include <string_view>

class QColor;

namespace pelko {

// `text` read as a colour (the forms QColor accepts: "#rgb", "#rrggbb", "#aarrggbb", colour
// names), written back as "#rrggbb", or "rgba(r, g, b, a)" with a 0-255 alpha when translucent.
// A text that is no colour gives the theme colour of `fallback_token`, logged at warning level
// (an empty text silently: no colour given).
std::string qss_color(std::string_view text, std::string_view fallback_token = "text_primary");
// The plain style-sheet form of a valid colour.
std::string qss_color(const QColor& color);

}  // namespace pelko
