#pragma once
// The small records both strike-chart vocabularies (exposure bars and heatmaps) build their
// constant tables from: a level line with its value key, a per-feed label pair and an element's
// recorded path column. Views of string literals, so the tables are constant-initialised.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

// One level line: its element name (legend and chart name), the key its value lies under, its
// appearance colour key and its default legend label.
struct MarketLevel {
    std::string_view element;
    std::string_view value_key;
    std::string_view color_key;
    std::string_view label;
    bool operator==(const MarketLevel&) const = default;
};

// The market levels any strike source may draw without carrying them: PFlip, then Max Pain. Their
// values are top-level frame keys, whatever the source's own level map.
inline constexpr std::array<MarketLevel, 2> MARKET_LEVELS = {{
    {"zero_gamma", "zero_gamma", "zero_gamma_color", "PFlip"},
    {"max_pain", "max_pain", "max_pain_color", "Max Pain"},
}};

// An element's label on each feed family.
struct LabelOverride {
    std::string_view element;
    std::string_view raw;
    std::string_view precomputed;
    bool operator==(const LabelOverride&) const = default;
};

// An element that can draw its intraday path, and the day-file column the path is read from.
struct PathColumn {
    std::string_view element;
    std::string_view column;
    bool operator==(const PathColumn&) const = default;
};

// Element name -> path column, in table order; the caller's own copy.
using PathColumnMap = std::vector<std::pair<std::string, std::string>>;

// The (raw, pre-computed) label pair of `element`, as `feed_label` takes it; none without one.
inline std::optional<std::pair<std::string, std::string>> label_override(std::span<const LabelOverride> overrides,
                                                                         std::string_view element) {
    for (const LabelOverride& o : overrides)
        if (o.element == element) return std::pair{std::string(o.raw), std::string(o.precomputed)};
    return std::nullopt;
}

// A stored spec text cut at every "/", untrimmed; an absent text is one empty part.
inline std::vector<std::string_view> spec_parts(std::optional<std::string_view> value) {
    const std::string_view text = value.value_or(std::string_view{});
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// The row of a traits table whose `key` is exactly `key`; null for any other text.
template <class Table>
const typename Table::value_type* find_row(const Table& table, std::string_view key) {
    for (const auto& row : table)
        if (row.key == key) return &row;
    return nullptr;
}

}  // namespace pelko
