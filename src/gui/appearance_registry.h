#pragma once
// The registry of chart elements whose look the user can change: the groups the Appearance page
// offers, each line element's style and opacity keys with the resolvers every renderer goes
// through, the line-style vocabulary, and the legend and axis names of bands and levels. The
// resolvers read the live chart settings at every call. GUI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Qt>

namespace pelko {

struct AppearanceRow {
    std::string color_key;
    std::string label;
    std::optional<std::string> alpha_key;
    std::optional<std::string> style_key;
};

struct AppearanceGroup {
    std::string label;
    std::vector<AppearanceRow> rows;
};

extern const std::vector<AppearanceGroup> ELEMENT_COLOR_GROUPS;
// Element name to its line-style key and to its opacity key, the same 16 elements in order.
extern const std::vector<std::pair<std::string, std::string>> ELEMENT_STYLE_KEYS;
extern const std::vector<std::pair<std::string, std::string>> ELEMENT_ALPHA_KEYS;
extern const std::vector<std::string> LINE_STYLE_OPTIONS;
extern const std::vector<std::pair<std::string, Qt::PenStyle>> LINE_STYLES;

struct BandElement {
    std::string name;
    std::string label;
    std::string color_key;
};
extern const BandElement GTBR_ELEMENT;
extern const BandElement EXPECTED_MOVE_ELEMENT;
extern const std::pair<std::string, std::string> GTBR_BOUNDS;  // upper, lower
extern const std::vector<std::pair<std::string, std::string>> LEGEND_ELEMENT_OF;
inline constexpr std::string_view SPOT_TAG_NAME = "Spot";
extern const std::pair<std::string, std::string> EXPECTED_MOVE_TAG_NAMES;  // upper, lower
extern const std::vector<std::pair<std::string, std::string>> GTBR_TAG_NAMES;
extern const std::vector<std::pair<std::string, std::string>> AXIS_TAG_NAMES;

std::string axis_tag_name(std::string_view label);
std::string legend_element(std::string_view name);
// Always one of LINE_STYLE_OPTIONS; "solid" for anything unusable.
std::string element_style_name(std::string_view element);
Qt::PenStyle element_pen_style(std::string_view element);
std::string level_style_element(std::string_view color_key);
// 0..255; 255 for anything unusable.
int element_alpha(std::string_view element);

}  // namespace pelko
