#pragma once
// The one road by which a chart element gets its colour: the value the user stored for its
// appearance key in CHART_SETTINGS, else the current theme's default. Beside it, the invariant
// that every key the user has not set holds the current theme's default: the override list
// ("appearance_overrides") names the keys the user set, and reconcile/apply bring the others in
// step with the theme. GUI thread only.

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QColor>

#include <nlohmann/json.hpp>

#include "gui/theme/chart_defaults.h"

namespace pelko {

inline constexpr std::string_view APPEARANCE_OVERRIDES_KEY = "appearance_overrides";

// Empty id: the current theme; an id that names no theme: the default theme. The theme's own map.
const ChartDefaults& get_chart_defaults(std::string_view theme_id = {});

// The effective value of an appearance key as colour text. A key neither stored nor defaulted
// logs one error (once per key) and gives the current theme's text_primary.
std::string chart_color(std::string_view key);
// The data pair: data_positive_color when `positive`, else data_negative_color. Read on every call.
std::string data_color(bool positive);
// The undervalued-to-overvalued gradient at `vrp` over [lo, hi]: each channel of `under` moved
// toward `over` by the clamped position, truncated; `over` for a span under 0.001 (one value, equal
// values, a reversed range). Alphas play no part: always an opaque "#rrggbb".
std::string vrp_gradient_hex(double vrp, double lo, double hi, const QColor& under, const QColor& over);
// The same over the current vrp_bar_undervalued_color and vrp_bar_overvalued_color.
std::string vrp_gradient_hex(double vrp, double lo, double hi);

// The effective value as stored (any JSON kind); null when neither stored nor defaulted.
nlohmann::ordered_json chart_value(std::string_view key);

std::set<std::string> appearance_overrides();
void mark_appearance_override(std::initializer_list<std::optional<std::string_view>> keys);
void clear_appearance_overrides();
int reconcile_chart_defaults();
void apply_chart_defaults(std::string_view theme_id = {}, bool save = true);

namespace detail {
// Tests: forget which unknown keys have been reported.
void reset_chart_color_warnings();
}  // namespace detail

}  // namespace pelko
