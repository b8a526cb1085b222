/*
 * Turns the colour hints in icon artwork into colours of the current theme. An element's id or
 * class, or a known design colour, yields a role name, and _role_color resolves that role through
 * ICON_ROLES. Chrome roles take a theme token as it is; data roles take a stored chart setting,
 * fall back to the accent and are lifted until they stand out from the overlay background. The
 * paint helpers normalise hex text and save its alpha. icon_palette_key captures the inputs that
 * can change the result, so equal keys mean a render can be reused.
 */
#include "gui/theme/icon_palette.h"

#include <cctype>
#include <stdexcept>
#include <tuple>

#include "gui/number_format.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/color_math.h"
#include "gui/theme/text_util.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

// The data rows fill the three slots of IconPaletteKey::data in this order, so a further data row
// needs a larger array.
const std::vector<IconRole> ICON_ROLES = {
    {"neutral", "chrome", "text_primary", false},
    {"positive", "data", "data_positive_color", true},
    {"negative", "data", "data_negative_color", true},
    {"emphasis", "data", "zero_gamma_color", true},
    {"surface", "chrome", "bg_overlay", false},
};

const std::vector<std::pair<std::string, std::string>> ICON_STOP_HEX = {
    {"#00ffb7", "positive"}, {"#00ffbb", "positive"}, {"#8800ff", "negative"}, {"#8000ff", "negative"},
    {"#ffffff", "neutral"},  {"#ffb020", "emphasis"}, {"#ffb300", "emphasis"},
};

namespace {

using detail::lower;
std::string trim(std::string_view s) { return detail::trim_blanks(s); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A stored null counts as not stored, like an absent key.
std::optional<nlohmann::ordered_json> stored_value(const std::string& key) {
    const auto* v = chart_settings_index().find(key);
    if (!v || v->is_null()) return std::nullopt;
    return *v;
}

}  // namespace

// Orders by theme first, then slot by slot; an absent value sorts before a stored one.
bool IconPaletteKey::operator<(const IconPaletteKey& other) const {
    return std::tie(theme_id, data) < std::tie(other.theme_id, other.data);
}

IconPaletteKey icon_palette_key() {
    IconPaletteKey key;
    key.theme_id = get_theme_manager().current_theme_id;
    // Counts data roles only, so positive, negative and emphasis land in slots 0, 1 and 2.
    std::size_t i = 0;
    for (const auto& r : ICON_ROLES)
        if (r.kind == "data") key.data[i++] = stored_value(r.source);
    return key;
}

// Replaces missing or blank text with white; other text is trimmed but not checked.
std::string _hex6(std::optional<std::string_view> color) {
    std::string t = color ? trim(*color) : std::string();
    return t.empty() ? std::string("#ffffff") : t;
}

double _luminance(std::string_view hex6) {
    try {
        return relative_luminance(hex6);
    } catch (const ColorError&) {
        return 1.0;  // unreadable text counts as white
    }
}

// The order of the arguments does not matter. White on black gives 1.05 / 0.05 = 21, equal colours
// give 1.
double _contrast(std::string_view a, std::string_view b) {
    double la = _luminance(a), lb = _luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string _lift_for_contrast(const std::string& color, const std::string& surface) {
    if (_contrast(color, surface) >= ICON_MIN_CONTRAST) return color;
    const char* target = _luminance(surface) < 0.5 ? "#ffffff" : "#000000";
    std::string candidate = color;
    // Each step blends from the original colour, so t is the total share of white or black. The
    // small tolerance keeps the last step at 0.55 despite rounding in the repeated addition. If no
    // step reaches the contrast, the strongest blend is returned.
    for (double t = 0.05; t <= ICON_MAX_LIFT + 1e-09; t += 0.05) {
        candidate = blend_toward(color, target, t);
        if (_contrast(candidate, surface) >= ICON_MIN_CONTRAST) return candidate;
    }
    return candidate;
}

std::string _role_color(std::string_view token) {
    for (const auto& r : ICON_ROLES) {
        if (r.role != token) continue;
        if (r.kind == "chrome") return _hex6(get_theme_color(r.source));
        std::optional<nlohmann::ordered_json> v = stored_value(r.source);
        std::string colour;
        // A stored value that is not a string is treated like an empty one, and the accent takes
        // over.
        if (v && v->is_string()) colour = v->get<std::string>();
        if (colour.empty()) colour = get_theme_color("accent");
        return _lift_for_contrast(_hex6(colour), _hex6(get_theme_color("bg_overlay")));
    }
    throw std::invalid_argument("not an icon colour role: '" + std::string(token) + "'");
}

// Matches by prefix, so the id "positive-2" gives "positive". The id is tried first, and the class
// still gets its turn when the id names no role. A class of "icon positive" gives none, since the
// role must come first.
std::optional<std::string> _token_for(const SvgElement& elem) {
    for (const char* attr : {"id", "class"}) {
        std::string v = lower(trim(elem.get(attr).value_or("")));
        if (v.empty()) continue;
        for (const auto& r : ICON_ROLES)
            if (v.compare(0, r.role.size(), r.role) == 0) return r.role;
    }
    return std::nullopt;
}

// "#0fb" becomes "#00ffbb" and "#00ffb7cc" becomes "#00ffb7". The alpha is lost here, so
// _preserve_alpha needs the text from before this call. Other lengths below seven give none.
std::optional<std::string> _norm_hex(std::optional<std::string_view> val) {
    std::string v = lower(trim(val.value_or("")));
    if (v == "white") return std::string("#ffffff");
    if (v.empty() || v[0] != '#') return std::nullopt;
    if (v.size() == 4) return std::string{'#', v[1], v[1], v[2], v[2], v[3], v[3]};
    if (v.size() >= 7) return v.substr(0, 7);
    return std::nullopt;
}

// "none" draws nothing and "url(" refers to another element such as a gradient, so neither holds a
// colour to replace.
bool _paintable(std::optional<std::string_view> val) {
    if (!val || val->empty()) return false;
    std::string t = trim(*val);
    return t != "none" && t.rfind("url(", 0) != 0;
}

void _preserve_alpha(SvgElement& elem, std::string_view opacity_attr, std::string_view val) {
    std::string t = trim(val);
    // Only "#rrggbbaa" carries alpha here, and an opacity already on the element wins. For
    // "#00ffb780" the last pair is 128, written as 0.502.
    if (t.size() != 9 || t[0] != '#' || elem.has(opacity_attr)) return;
    int hi = hex_value(t[7]), lo = hex_value(t[8]);
    if (hi < 0 || lo < 0) return;
    // SVG takes a point as its decimal mark, whatever the user's locale.
    elem.set(opacity_attr, format_fixed((hi * 16 + lo) / 255.0, 3));
}

std::optional<std::string> stop_role(std::optional<std::string_view> hex) {
    if (!hex) return std::nullopt;
    for (const auto& [h, role] : ICON_STOP_HEX)
        if (h == *hex) return role;
    return std::nullopt;
}

}  // namespace pelko
