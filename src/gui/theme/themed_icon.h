#pragma once
// Renders an SVG icon of the program's resource folder into a QIcon sharp at the screen's device
// pixel ratio, after recolouring its artwork to the current theme: elements that name a colour
// role in their id or class take the role's colour with their whole subtree, other elements and
// gradient stops take the role of their design colour. Only the hue changes. Nothing is cached:
// the caller keeps renders by palette key, icon, size and ratio. GUI thread.

#include <filesystem>
#include <optional>
#include <string>

#include <QIcon>
#include <QPixmap>

#include "gui/theme/svg_tree.h"

namespace pelko {

// None when the file is outside the resource folder or cannot be read, parsed or rendered (a
// warning on "utils.themed_icon" says which); the caller then falls back.
std::optional<QIcon> render_themed_icon(const std::filesystem::path& svg_path, int px = 24, double dpr = 1.0,
                                        bool recolor = true);

void _recolor(SvgElement& root);
void _set_paint(SvgElement& elem, const std::string& color);
std::optional<std::string> _elem_hex(const SvgElement& elem);

namespace detail {
// The one pixmap render_themed_icon wraps: px * dpr device pixels a side, device pixel ratio dpr.
std::optional<QPixmap> render_themed_pixmap(const std::filesystem::path& svg_path, int px, double dpr, bool recolor);
// Tests: the folder icons may be read from (empty: the program's resource folder again).
void set_icon_root_for_testing(const std::filesystem::path& root);
}  // namespace detail

}  // namespace pelko
