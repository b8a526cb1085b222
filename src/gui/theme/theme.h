#pragma once
// One colour theme: a stable id, a label, its 14 authored chrome tokens plus the five on-accent
// text tokens derived from them, its data pair, its application style sheet (generated when the
// theme is built) and its chart defaults (built on first use, then kept). The eight built-in
// palettes are here too. GUI thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/theme/chart_defaults.h"

namespace pelko {

inline constexpr std::string_view DEFAULT_THEME_ID = "tallmere";
extern const std::vector<std::string> SEMANTIC_COLOR_KEYS;
// Accent fill token to the token of the text drawn on it.
extern const std::vector<std::pair<std::string, std::string>> ON_ACCENT_TOKENS;

// An authored palette, as the built-in table holds it.
struct ThemeSpec {
    std::string theme_id;
    std::string label;
    TokenMap colors;                             // the 14 authored tokens
    std::pair<std::string, std::string> data;  // positive, negative
};
// The eight palettes in display order.
const std::vector<ThemeSpec>& builtin_theme_specs();

class Theme final {
public:
    Theme(std::string theme_id, std::string label, const TokenMap& colors, std::pair<std::string, std::string> data);

    std::string theme_id;
    std::string label;
    TokenMap colors;  // authored tokens, then the derived on-accent tokens
    std::string data_positive;
    std::string data_negative;
    std::string stylesheet;

    const ChartDefaults& chart_defaults() const;
    // "green", "red": the effective data colours; "gray", "neutral": this theme's text tokens.
    IndexedMap<std::string> semantic_colors() const;
    const std::string& get_stylesheet() const { return stylesheet; }
    // The token's colour; an unknown name logs an error and gives this theme's text_primary.
    std::string get_color(std::string_view color_name) const;

private:
    std::string _generate_stylesheet() const;

    mutable std::optional<ChartDefaults> _chart_defaults;
};

}  // namespace pelko
