/*
 * Holds the table of built-in palettes and builds a theme from one set of authored tokens.
 * Construction copies the tokens, adds the text colours that go on accent fills, and then
 * generates the style sheet from the completed map. Chart defaults wait until they are first asked
 * for. Colour lookups go to the theme's own map, except the two data colours of the semantic set,
 * which come from the chart colour module.
 */
#include "gui/theme/theme.h"

#include "gui/theme/app_stylesheet.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/color_math.h"
#include "core/logger.h"

namespace pelko {

// The same names, in the same order, as semantic_colors() sets them; keep the two in step.
const std::vector<std::string> SEMANTIC_COLOR_KEYS = {"green", "red", "gray", "neutral"};

// The constructor walks this list in order, reading the first token of each pair and setting the
// second, so a new accent needs its pair here to get a text colour.
const std::vector<std::pair<std::string, std::string>> ON_ACCENT_TOKENS = {
    {"accent", "on_accent"},
    {"accent_success", "on_success"},
    {"accent_history", "on_history"},
    {"accent_warning", "on_warning"},
    {"accent_danger", "on_danger"},
};

namespace {

// The 14 authored tokens in their row order.
ThemeSpec spec(std::string id, std::string label, std::vector<std::string> v, std::string pos, std::string neg) {
    // Position is the only link between a palette row and these names: v[0] is bg_main, v[8]
    // chart_grid and v[12] accent_warning, which is "#ffb300" in the first row. Reordering the
    // names silently recolours every palette.
    static const char* const names[] = {"bg_main",        "bg_overlay",      "bg_overlay_secondary", "text_primary",
                                        "text_secondary", "ui_panel_border", "button_hover",         "disabled_item",
                                        "chart_grid",     "accent",          "accent_success",       "accent_history",
                                        "accent_warning", "accent_danger"};
    TokenMap colors;
    // A row with fewer than 14 colours throws std::out_of_range from at(); extra entries are
    // ignored. The literal 14 must change together with the names.
    for (std::size_t i = 0; i < 14; ++i) colors.set(names[i], v.at(i));
    return {std::move(id), std::move(label), std::move(colors), {std::move(pos), std::move(neg)}};
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid and
// callers do not depend on the initialisation order of other globals. The hex digits are in mixed
// case, so texts must be lowered before they are compared, as derive_level_colours does before its
// search.
const std::vector<ThemeSpec>& builtin_theme_specs() {
    static const std::vector<ThemeSpec> specs = {
        spec("tallmere", "Tallmere",
             {"#181818", "#313131", "#494949", "#ffffff", "#929292", "#3A3A3A", "#444444", "#222222", "#FFFFFF",
              "#00ffb7", "#00ffb7", "#FF4063", "#ffb300", "#ff4444"},
             "#00ffb7", "#9418ff"),
        spec("foundry", "Foundry",
             {"#1A1A1A", "#383838", "#484848", "#ECECEC", "#979797", "#3D3D3D", "#474747", "#313131", "#FFFFFF",
              "#F1754F", "#76D164", "#F1754F", "#E8CE5C", "#FF5252"},
             "#76d164", "#f1754f"),
        spec("forest", "Forest",
             {"#1A2421", "#2D3B36", "#3D4B46", "#E0EBE4", "#96ABA0", "#3D4F47", "#4A5F55", "#252F2B", "#FFFFFF",
              "#6EE7A0", "#6EE7A0", "#E5C07B", "#F0826C", "#E85858"},
             "#5cb85c", "#d9534f"),
        spec("marine_blue", "Marine Blue",
             {"#242626", "#3B3D3D", "#4A4E52", "#ffffff", "#A0A0A0", "#404242", "#355065", "#171C22", "#FFFFFF",
              "#009BEB", "#68FF7A", "#C8A0E0", "#F0B840", "#FF5252"},
             "#0089ce", "#ff3c3c"),
        spec("obsidian", "Obsidian",
             {"#0D0D14", "#1A1A28", "#2A2A38", "#D8DCF0", "#8088A8", "#2C2C40", "#38384C", "#161620", "#FFFFFF",
              "#A87CDB", "#9B7CD8", "#D87CB0", "#D8A87C", "#FF7779"},
             "#b0ffda", "#ff7779"),
        spec("cinder", "Cinder",
             {"#000000", "#141414", "#2b2b2b", "#f0f0f0", "#fb8b1e", "#2e2e2e", "#3a3a3a", "#101010", "#FFFFFF",
              "#fb8b1e", "#00d100", "#2f6fd6", "#ffd400", "#ff433d"},
             "#00d100", "#ff433d"),
        spec("monochromatic", "Monochromatic",
             {"#0A0A0A", "#1A1A1A", "#2A2A2A", "#E8E8E8", "#888888", "#333333", "#2A2A2A", "#151515", "#FFFFFF",
              "#FFFFFF", "#B0B0B0", "#909090", "#C0C0C0", "#E8E8E8"},
             "#b0b0b0", "#505050"),
        spec("light", "Light",
             {"#C8C4BE", "#D4D0CA", "#E4E0DA", "#1A1A1A", "#4A4A4A", "#9A9690", "#B0ACA6", "#A8A4A0", "#000000",
              "#2060A0", "#207040", "#604060", "#905020", "#B0342A"},
             "#207040", "#b02020"),
    };
    return specs;
}

Theme::Theme(std::string id, std::string lbl, const TokenMap& authored, std::pair<std::string, std::string> data)
    : theme_id(std::move(id)), label(std::move(lbl)), colors(authored) {
    // The derived tokens must be in `colors` before the style sheet is generated below, which
    // reads the member map. The authored map has to supply all five accent fills.
    for (const auto& [fill, derived] : ON_ACCENT_TOKENS) colors.set(derived, on_color(colors.at(fill)));
    data_positive = std::move(data.first);
    data_negative = std::move(data.second);
    stylesheet = _generate_stylesheet();
}

const ChartDefaults& Theme::chart_defaults() const {
    // The cache is never refreshed: a change to the public colour members after the first call
    // does not reach the chart defaults. The returned reference lives as long as the theme.
    if (!_chart_defaults) _chart_defaults = build_chart_defaults(colors, data_positive, data_negative);
    return *_chart_defaults;
}

// Green and red are asked of chart_color by name, not read from this object's data_positive and
// data_negative, so they can differ from this theme's own pair. Gray and neutral do come from this
// theme's tokens.
IndexedMap<std::string> Theme::semantic_colors() const {
    IndexedMap<std::string> out;
    out.set("green", chart_color("data_positive_color"));
    out.set("red", chart_color("data_negative_color"));
    out.set("gray", get_color("text_secondary"));
    out.set("neutral", get_color("text_primary"));
    return out;
}

std::string Theme::get_color(std::string_view color_name) const {
    if (const std::string* c = colors.find(color_name)) return *c;
    get_logger("gui.theme_manager")->error("[THEME] Unknown theme token: '{}'", color_name);
    // Read straight from the map rather than through get_color, which would call itself without
    // end if text_primary were the missing token.
    return colors.at("text_primary");
}

// Works from the tokens as they are at the time of the call; the result is stored once by the
// constructor and does not follow later edits to `colors`.
std::string Theme::_generate_stylesheet() const { return generate_app_stylesheet(colors); }

}  // namespace pelko
