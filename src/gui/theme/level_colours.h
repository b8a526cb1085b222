#pragma once
// The level colour search: for one theme it picks the default colour of each of the ten chart
// levels by a deterministic search over an OKLCH candidate grid, scored by CIEDE2000 distances
// in the normal and two colour-deficient views against the background, the spot line, the data
// bars and the levels already chosen. Results are memoised per argument set (32, least recently
// used first out).
//
// GUI thread only (the memo takes no lock). Compiled without fused multiply-add contraction.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/theme/color_math.h"
#include "gui/theme/indexed_map.h"
#include "gui/theme/text_util.h"

namespace pelko {

// The preferred colour of a level: a role colour of the search, or a fixed OKLCH hue.
struct LevelPreference {
    std::string key;
    std::string role;           // empty when `hue` is set
    std::optional<double> hue;  // degrees
    int span = 0;               // half-width of the hue window, degrees
};

// In the order keys are assigned and results listed.
extern const std::vector<LevelPreference> CHART_LEVEL_KEYS;
extern const std::vector<std::string> MARKET_LEVEL_COLOURS;
extern const std::vector<std::vector<std::string>> MODEL_LEVEL_GROUPS;

inline constexpr double LEVEL_MIN_CONTRAST = 3.0;
inline constexpr double SPOT_DE = 25.0;
inline constexpr double SPOT_CVD_DE = 12.0;
inline constexpr double LEVEL_DE = 15.0;
inline constexpr double GLOBAL_DE = 10.0;
inline constexpr double BAR_DE = 12.0;
inline constexpr double CVD_DE = 8.0;
inline constexpr double LEVEL_TINT = 0.45;

struct Oklch {
    double L = 0.0;
    double C = 0.0;
    double h = 0.0;  // degrees, 0 <= h < 360
};

using LevelColours = std::vector<std::pair<std::string, std::string>>;

// What one key's search saw; filled when a trace is asked for (tests, diagnostics).
struct LevelSearchStep {
    std::string key;
    std::string preferred;
    std::size_t grid_points = 0;
    std::size_t in_gamut = 0;
    std::size_t readable = 0;
    std::size_t clear = 0;
    double best_score = 0.0;
};

Oklch _oklch(std::string_view hex_color);
// Linear sRGB rows of OKLCH triples (not clipped) and whether each lies inside the gamut.
std::pair<ColorRows, std::vector<bool>> _oklch_linear(const std::vector<double>& L, const std::vector<double>& C,
                                                      const std::vector<double>& h);
// Every level key that can share a chart with `key`, itself included. Throws std::invalid_argument
// for a key in neither table.
std::set<std::string> _level_partners(std::string_view key);
// The search over six lowercase "#rrggbb" texts; memoised.
LevelColours _derive_levels(const std::string& text, const std::string& bg, const std::string& emphasis,
                            const std::string& alert, const std::string& positive, const std::string& negative);
// A theme's level colours from its chrome tokens ("text_primary", "bg_main", "accent_warning",
// "accent_danger") and data pair, in CHART_LEVEL_KEYS order; a fresh map on every call.
template <typename TokenLookup>
IndexedMap<std::string> derive_level_colours(const TokenLookup& colors, std::string_view positive,
                                                        std::string_view negative);

namespace detail {
// The search without the memo, with an optional trace of every key.
LevelColours search_levels(const std::string& text, const std::string& bg, const std::string& emphasis,
                           const std::string& alert, const std::string& positive, const std::string& negative,
                           std::vector<LevelSearchStep>* trace);
void clear_level_memo();
std::size_t level_memo_size();
IndexedMap<std::string> level_map(const LevelColours& levels);
}  // namespace detail

template <typename TokenLookup>
IndexedMap<std::string> derive_level_colours(const TokenLookup& colors, std::string_view positive,
                                                        std::string_view negative) {
    using detail::lower;
    return detail::level_map(_derive_levels(lower(colors.at("text_primary")), lower(colors.at("bg_main")),
                                            lower(colors.at("accent_warning")), lower(colors.at("accent_danger")),
                                            lower(positive), lower(negative)));
}

}  // namespace pelko
