#pragma once
// The defaults of every chart appearance key for one theme: six role colours spread over the
// colour keys, the ten searched level colours, and the opacities and line styles that every theme
// shares. Pure; GUI thread (the level search it calls keeps a memo).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/theme/indexed_map.h"

namespace pelko {

// Appearance key to its default: colour text, an opacity 0..255 or a line-style name.
using ChartDefaults = IndexedMap<nlohmann::ordered_json>;
using TokenMap = IndexedMap<std::string>;

inline constexpr double MUTED_TOWARD_BG = 0.64;

// Role to its colour keys, in order.
extern const std::vector<std::pair<std::string, std::vector<std::string>>> CHART_ROLE_KEYS;
// The 41 opacities and line styles, the same for every theme.
extern const std::vector<std::pair<std::string, nlohmann::ordered_json>> CHART_STANDARD;

// Reads "text_primary", "bg_main", "accent_warning" and "accent_danger" of `colors` (a missing
// one throws std::out_of_range); 70 entries: role keys, level keys, standard keys.
ChartDefaults build_chart_defaults(const TokenMap& colors, std::string_view positive, std::string_view negative);

}  // namespace pelko
