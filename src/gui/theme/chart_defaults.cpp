/*
 * Builds the chart defaults of one theme from its tokens and the two data colours passed in. The
 * role table hands each role's colour to its keys, the level search adds its own colours, and the
 * shared opacities and styles come last. The two tables are constant data, so a new key with a
 * fixed role or value needs only a table entry.
 */
#include "gui/theme/chart_defaults.h"

#include "gui/theme/color_math.h"
#include "gui/theme/level_colours.h"

namespace pelko {

// The role names must match those listed in build_chart_defaults, because they are joined by text.
// The 19 keys here, the ten level colours and the 41 standard entries make up the 70.
const std::vector<std::pair<std::string, std::vector<std::string>>> CHART_ROLE_KEYS = {
    {"neutral", {"spot_line_color", "put_oi_color", "ivhv_hv_color", "straddle_line_color"}},
    {"emphasis", {"zero_gamma_color", "cumulative_gamma_curve_color", "metric_elevated_color", "ivhv_iv_color"}},
    {"positive",
     {"data_positive_color", "metric_normal_color", "ivhv_discount_color", "skew_smile_color",
      "vrp_bar_overvalued_color", "series_fill_color"}},
    {"negative", {"data_negative_color", "ivhv_premium_color", "vrp_bar_undervalued_color"}},
    {"alert", {"metric_alert_color"}},
    {"muted", {"call_oi_color"}},
};

// Keys ending in _alpha hold integers and keys ending in _style hold text. On the 0..255 scale 0
// is fully transparent, 193 is about 76 percent and 35 about 14 percent.
const std::vector<std::pair<std::string, nlohmann::ordered_json>> CHART_STANDARD = {
    {"series_fill_alpha", 0},
    {"spot_line_alpha", 255},
    {"zero_gamma_alpha", 255},
    {"major_positive_alpha", 255},
    {"major_negative_alpha", 255},
    {"state_major_positive_alpha", 255},
    {"state_major_negative_alpha", 255},
    {"long_gamma_alpha", 255},
    {"short_gamma_alpha", 255},
    {"vanna_flip_alpha", 255},
    {"max_pain_alpha", 255},
    {"cumulative_gamma_curve_alpha", 255},
    {"call_oi_alpha", 255},
    {"put_oi_alpha", 193},
    {"expected_move_alpha", 35},
    {"gtbr_alpha", 255},
    {"spot_line_style", "solid"},
    {"zero_gamma_style", "dash"},
    {"major_positive_style", "dot"},
    {"major_negative_style", "dot"},
    {"state_major_positive_style", "dot"},
    {"state_major_negative_style", "dot"},
    {"long_gamma_style", "dot"},
    {"short_gamma_style", "dot"},
    {"vanna_flip_style", "dash"},
    {"max_pain_style", "dash"},
    {"gtbr_style", "dashdot"},
    {"cumulative_gamma_curve_style", "dash"},
    {"skew_smile_style", "solid"},
    {"ivhv_iv_style", "solid"},
    {"ivhv_hv_style", "dash"},
    {"data_positive_alpha", 255},
    {"data_negative_alpha", 255},
    {"ivhv_iv_alpha", 255},
    {"ivhv_hv_alpha", 255},
    {"ivhv_premium_alpha", 255},
    {"ivhv_discount_alpha", 255},
    {"skew_smile_alpha", 255},
    {"straddle_line_alpha", 255},
    {"vrp_bar_overvalued_alpha", 255},
    {"vrp_bar_undervalued_alpha", 255},
};

ChartDefaults build_chart_defaults(const TokenMap& colors, std::string_view positive, std::string_view negative) {
    const std::string& text = colors.at("text_primary");
    const std::string& bg = colors.at("bg_main");
    // The muted role is the text colour moved 64 percent toward the background: white text on
    // black gives 255 - 163.2 = 91.8, rounded to 92, so "#5c5c5c".
    const std::vector<std::pair<std::string, std::string>> roles = {
        {"neutral", text},
        {"emphasis", colors.at("accent_warning")},
        {"positive", std::string(positive)},
        {"negative", std::string(negative)},
        {"alert", colors.at("accent_danger")},
        {"muted", blend_toward(text, bg, MUTED_TOWARD_BG)},
    };
    ChartDefaults out;
    for (const auto& [role, keys] : CHART_ROLE_KEYS) {
        std::string colour;
        // Letter case matters later: reconcile_chart_defaults compares stored text exactly, so
        // "#FF0000" against "#ff0000" would count as a change. A role without a match would leave
        // its keys with empty text.
        for (const auto& [r, c] : roles)
            if (r == role) colour = detail::lower(c);
        for (const auto& key : keys) out.set(key, colour);
    }
    for (const auto& [key, colour] : derive_level_colours(colors, positive, negative)) out.set(key, colour);
    for (const auto& [key, value] : CHART_STANDARD) out.set(key, value);
    return out;
}

}  // namespace pelko
