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

#include <nlohmann/json.hpp>

#include "gui/theme/chart_defaults.h"

namespace pelko {

inline constexpr std::string_view APPEARANCE_OVERRIDES_KEY = "appearance_overrides";

// Empty id: the current theme; an id that names no theme: the default theme. The theme's own map.
const ChartDefaults& get_chart_defaults(std::string_view theme_id = {});

// The effective value of an appearance key as colour text. A key neither stored nor defaulted
// logs one error (once per key) and gives the current theme's text_primary.
std::string chart_color(std::string_view key);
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
