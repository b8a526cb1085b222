#pragma once
// The colour vocabulary of the themed icons: the five roles an artwork element can carry and
// where each takes its colour in the current theme, the design colours that stand for a role,
// the reading of a role from an element's id or class, SVG paint normalisation, the move of a
// packed alpha into an opacity attribute, the contrast lift that keeps data colours readable on
// the icon surface, and the palette key renders are cached by. GUI thread; no state.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/theme/svg_tree.h"

namespace pelko {

struct IconRole {
    std::string role;
    std::string kind;  // "chrome": a theme token; "data": a chart appearance key
    std::string source;
    bool lifted = false;
};
extern const std::vector<IconRole> ICON_ROLES;
// Design colour (lowercase "#rrggbb") to its role.
extern const std::vector<std::pair<std::string, std::string>> ICON_STOP_HEX;

inline constexpr double ICON_MIN_CONTRAST = 4.0;
inline constexpr double ICON_MAX_LIFT = 0.55;

// The current theme id and the stored values of the three data roles, as stored (absent: none).
struct IconPaletteKey {
    std::string theme_id;
    std::array<std::optional<nlohmann::ordered_json>, 3> data;
    bool operator==(const IconPaletteKey& other) const = default;
    bool operator<(const IconPaletteKey& other) const;
};
IconPaletteKey icon_palette_key();

// Throws std::invalid_argument for a word that is no role.
std::string _role_color(std::string_view token);
std::optional<std::string> _token_for(const SvgElement& elem);
std::optional<std::string> _norm_hex(std::optional<std::string_view> val);
bool _paintable(std::optional<std::string_view> val);
void _preserve_alpha(SvgElement& elem, std::string_view opacity_attr, std::string_view val);
std::string _hex6(std::optional<std::string_view> color);
double _luminance(std::string_view hex6);
double _contrast(std::string_view a, std::string_view b);
std::string _lift_for_contrast(const std::string& color, const std::string& surface);
// The role of a design colour, or none.
std::optional<std::string> stop_role(std::optional<std::string_view> hex);

}  // namespace pelko
