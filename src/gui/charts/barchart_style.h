#pragma once
// The line-style identity of the exposure bar chart's elements: which appearance element lends a
// chart element its line style, and that style's name and pen. Kept apart from the chart widget
// so the panel's legend vocabulary can give each row the glyph of the pen the chart draws it with.
// Reads the live chart settings. GUI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Qt>

namespace pelko {

// Chart element to the appearance element whose line style and opacity it takes, when its colour
// key names no styled level. Bars and fills have no entry: they have no line style.
extern const std::vector<std::pair<std::string, std::string>> SHARED_STYLE_ELEMENT;

// The style element of a chart element: the level identity of `color_key` when that is a styled
// element, else the shared entry for `name`; none for bars and fills.
std::optional<std::string> _style_element(std::string_view name, std::optional<std::string_view> color_key = std::nullopt);
// The element's line-style name ("solid", "dash", "dot", "dashdot"), none without a style element.
// The panel's legend glyphs use it too, so a legend sample shows the style the chart draws.
std::optional<std::string> _element_style_name(std::string_view name,
                                               std::optional<std::string_view> color_key = std::nullopt);
// The pen style of that name; SolidLine when there is none.
Qt::PenStyle _element_pen_style(std::string_view name, std::optional<std::string_view> color_key = std::nullopt);

}  // namespace pelko
