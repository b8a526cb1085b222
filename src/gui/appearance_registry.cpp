/*
 * Holds the tables that tie chart elements to their settings keys, display labels, legend entries
 * and axis tags, and answers what line style and opacity an element has now. A style or opacity
 * query turns the element name into a settings key through a table built from LINE_ELEMENTS, then
 * reads that key from chart_settings_index(). The value is checked on every call, and a missing or
 * unusable one gives a solid line or full opacity instead of an error. Name translations work the
 * other way round on a miss: they hand the name back unchanged.
 */
#include "gui/appearance_registry.h"

#include <algorithm>
#include <cmath>

#include "gui/theme/chart_settings_index.h"

namespace pelko {

namespace {
// The arguments are positional: colour key, shown label, alpha key, style key. Passing `none` for
// either of the last two marks a colour without that setting.
AppearanceRow row(std::string color, std::string label, std::optional<std::string> alpha,
                  std::optional<std::string> style) {
    return {std::move(color), std::move(label), std::move(alpha), std::move(style)};
}
const std::nullopt_t none = std::nullopt;

// Linear search by exact text; the first match wins. The pointer leads into the table itself, so
// it stays valid as long as the table does, and null means the key is not listed.
template <typename Pairs>
const std::string* lookup(const Pairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}
}  // namespace

// Keys are spelled out in full here, while the style and alpha lookups build theirs from
// LINE_ELEMENTS plus a suffix. A key renamed in one place must be renamed in the other, or the row
// and the lookup name different settings.
const std::vector<AppearanceGroup> ELEMENT_COLOR_GROUPS = {
    {"Global",
     {row("spot_line_color", "Spot Price", "spot_line_alpha", "spot_line_style"),
      row("data_positive_color", "Positive", "data_positive_alpha", none),
      row("data_negative_color", "Negative", "data_negative_alpha", none),
      row("metric_normal_color", "Normal", none, none), row("metric_elevated_color", "Elevated", none, none),
      row("metric_alert_color", "Alert", none, none)}},
    {"Market Levels",
     {row("zero_gamma_color", "Flip Level", "zero_gamma_alpha", "zero_gamma_style"),
      row("expected_move_color", "Exp Move", "expected_move_alpha", none),
      row("gtbr_color", "GTBR", "gtbr_alpha", "gtbr_style"),
      row("max_pain_color", "Max Pain", "max_pain_alpha", "max_pain_style")}},
    {"Classic Walls",
     {row("major_positive_color", "Call Wall / Major Pos", "major_positive_alpha", "major_positive_style"),
      row("major_negative_color", "Put Wall / Major Neg", "major_negative_alpha", "major_negative_style")}},
    {"GexBot State Levels",
     {row("state_major_positive_color", "Major Pos (State)", "state_major_positive_alpha",
          "state_major_positive_style"),
      row("state_major_negative_color", "Major Neg (State)", "state_major_negative_alpha",
          "state_major_negative_style"),
      row("long_gamma_color", "Long Gamma", "long_gamma_alpha", "long_gamma_style"),
      row("short_gamma_color", "Short Gamma", "short_gamma_alpha", "short_gamma_style")}},
    {"IBKR Levels", {row("vanna_flip_color", "Vanna Flip", "vanna_flip_alpha", "vanna_flip_style")}},
    {"GEX Chart",
     {row("cumulative_gamma_curve_color", "GEX Cum", "cumulative_gamma_curve_alpha", "cumulative_gamma_curve_style"),
      row("call_oi_color", "Call OI", "call_oi_alpha", none), row("put_oi_color", "Put OI", "put_oi_alpha", none)}},
    {"Panel Charts",
     {row("ivhv_iv_color", "IV Line", "ivhv_iv_alpha", "ivhv_iv_style"),
      row("ivhv_hv_color", "HV Line", "ivhv_hv_alpha", "ivhv_hv_style"),
      row("ivhv_premium_color", "IV Premium", "ivhv_premium_alpha", none),
      row("ivhv_discount_color", "IV Discount", "ivhv_discount_alpha", none),
      row("straddle_line_color", "Straddle", "straddle_line_alpha", none),
      row("series_fill_color", "Series Fill", "series_fill_alpha", none),
      row("skew_smile_color", "IV Smile", "skew_smile_alpha", "skew_smile_style"),
      row("vrp_bar_overvalued_color", "VRP Over", "vrp_bar_overvalued_alpha", none),
      row("vrp_bar_undervalued_color", "VRP Under", "vrp_bar_undervalued_alpha", none)}},
};

namespace {
// Element name first, settings prefix second. The two differ for spot_price, whose settings start
// with spot_line, and for charm_flip, which borrows the zero_gamma settings and so follows any
// change made to them.
const char* const LINE_ELEMENTS[][2] = {
    {"spot_price", "spot_line"},
    {"zero_gamma", "zero_gamma"},
    {"charm_flip", "zero_gamma"},
    {"major_positive", "major_positive"},
    {"major_negative", "major_negative"},
    {"state_major_positive", "state_major_positive"},
    {"state_major_negative", "state_major_negative"},
    {"long_gamma", "long_gamma"},
    {"short_gamma", "short_gamma"},
    {"vanna_flip", "vanna_flip"},
    {"max_pain", "max_pain"},
    {"gtbr", "gtbr"},
    {"cumulative_gamma_curve", "cumulative_gamma_curve"},
    {"skew_smile", "skew_smile"},
    {"ivhv_iv", "ivhv_iv"},
    {"ivhv_hv", "ivhv_hv"},
};
// Appends the suffix to the prefix, not to the element name: with "_style", spot_price is paired
// with "spot_line_style".
std::vector<std::pair<std::string, std::string>> element_keys(const char* suffix) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : LINE_ELEMENTS) out.emplace_back(e[0], std::string(e[1]) + suffix);
    return out;
}
}  // namespace

const std::vector<std::pair<std::string, std::string>> ELEMENT_STYLE_KEYS = element_keys("_style");
const std::vector<std::pair<std::string, std::string>> ELEMENT_ALPHA_KEYS = element_keys("_alpha");
// The style names accepted from the settings. A name added here needs its pen in LINE_STYLES too,
// or element_pen_style draws it solid.
const std::vector<std::string> LINE_STYLE_OPTIONS = {"solid", "dash", "dot", "dashdot"};
const std::vector<std::pair<std::string, Qt::PenStyle>> LINE_STYLES = {
    {"solid", Qt::SolidLine}, {"dash", Qt::DashLine}, {"dot", Qt::DotLine}, {"dashdot", Qt::DashDotLine}};

const BandElement GTBR_ELEMENT = {"gtbr", "GTBR", "gtbr_color"};
const BandElement EXPECTED_MOVE_ELEMENT = {"expected_move", "Exp Move", "expected_move_color"};
const std::pair<std::string, std::string> GTBR_BOUNDS = {"gtbr_upper", "gtbr_lower"};
// Both bounds share one legend entry, "gtbr". This reads GTBR_BOUNDS and GTBR_ELEMENT while it is
// being initialised, so it must stay below them: objects in one source file are initialised in the
// order they are defined.
const std::vector<std::pair<std::string, std::string>> LEGEND_ELEMENT_OF = {
    {GTBR_BOUNDS.first, GTBR_ELEMENT.name}, {GTBR_BOUNDS.second, GTBR_ELEMENT.name}};
const std::pair<std::string, std::string> EXPECTED_MOVE_TAG_NAMES = {"EM H", "EM L"};
const std::vector<std::pair<std::string, std::string>> GTBR_TAG_NAMES = {{GTBR_BOUNDS.first, "GTBR H"},
                                                                        {GTBR_BOUNDS.second, "GTBR L"}};
// Keyed by the displayed label, not by the element name, and matched whole: "Major Pos" becomes
// "Major +", while "Major Pos (State)" is not found and stays as it is.
const std::vector<std::pair<std::string, std::string>> AXIS_TAG_NAMES = {
    {"Long Gamma", "Long \u0393"},  {"Short Gamma", "Short \u0393"}, {"Major Pos", "Major +"},
    {"Major Neg", "Major \u2212"}, {"Vanna Flip", "Vanna 0"},
};

std::string axis_tag_name(std::string_view label) {
    const std::string* v = lookup(AXIS_TAG_NAMES, label);
    return v ? *v : std::string(label);
}

std::string legend_element(std::string_view name) {
    const std::string* v = lookup(LEGEND_ELEMENT_OF, name);
    return v ? *v : std::string(name);
}

std::string element_style_name(std::string_view element) {
    const std::string* key = lookup(ELEMENT_STYLE_KEYS, element);
    if (!key) return "solid";
    const auto* v = chart_settings_index().find(*key);
    // The type is checked before get_ref, which throws when the value is not a string.
    if (!v || !v->is_string()) return "solid";
    const std::string& name = v->get_ref<const std::string&>();
    return std::find(LINE_STYLE_OPTIONS.begin(), LINE_STYLE_OPTIONS.end(), name) != LINE_STYLE_OPTIONS.end()
               ? name
               : std::string("solid");
}

// The name has already been reduced to a known style, so the final return matters only if the two
// style tables disagree.
Qt::PenStyle element_pen_style(std::string_view element) {
    const std::string name = element_style_name(element);
    for (const auto& [n, style] : LINE_STYLES)
        if (n == name) return style;
    return Qt::SolidLine;
}

std::string level_style_element(std::string_view color_key) {
    constexpr std::string_view suffix = "_color";
    // The size test comes first because the unsigned subtraction would wrap on a shorter key and
    // substr would throw. "zero_gamma_color" gives "zero_gamma"; a key without the suffix comes
    // back whole.
    if (color_key.size() >= suffix.size() && color_key.substr(color_key.size() - suffix.size()) == suffix)
        return std::string(color_key.substr(0, color_key.size() - suffix.size()));
    return std::string(color_key);
}

int element_alpha(std::string_view element) {
    const std::string* key = lookup(ELEMENT_ALPHA_KEYS, element);
    if (!key) return 255;
    const auto* v = chart_settings_index().find(*key);
    if (!v || !v->is_number() || v->is_boolean()) return 255;
    // Fractions are dropped, then the range is enforced: 127.9 gives 127, 300 gives 255 and -5
    // gives 0.
    const double d = std::trunc(v->get<double>());
    // Must precede the cast: clamp lets NaN through, and converting NaN to int is undefined.
    // Infinities of either sign also end up opaque here.
    if (!std::isfinite(d)) return 255;
    return static_cast<int>(std::clamp(d, 0.0, 255.0));
}

}  // namespace pelko
