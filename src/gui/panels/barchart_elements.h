#pragma once
// The exposure panel's element vocabulary: for the panel's source, the expiry category it shows
// and the feed family, what each drawable element is called and which colour key it wears, which
// level lines and legend rows the source draws, whether a frame can draw an element at all, the
// value a level or the flip carries and its legend text, and which elements draw intraday paths
// from which day-file columns.
//
// Pure reads over a small context the panel fills from its own state: nothing here writes, stores
// or logs, and every call builds its result afresh (the traits rows are never changed). Element
// names, keys and categories compare as exact, case-sensitive text. GUI thread (the legend glyph
// reads the live line-style settings).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/charts/source_vocabulary.h"
#include "gui/panels/barchart_spec.h"
#include "managers/chart_params.h"

namespace pelko::barchart_spec {

// The panel state the vocabulary reads.
struct ElementContext {
    const BarChartTraits* traits = nullptr;  // the source shown; never null
    std::string category = "zero";           // the expiry category shown ("zero": same day)
    bool precomputed = false;                // the active feed delivers pre-computed frames
    bool series_has_pos = false;             // the last applied series had a positive bar
    bool series_has_neg = false;             // ... a negative bar
};

// One legend or band element with its label in the feed's vocabulary. Owns its texts, since a
// label may come from the feed's override table or from the caller.
struct ElementRow {
    std::string element;
    std::string label;
    std::string color_key;
    bool operator==(const ElementRow&) const = default;
};

// Ordered name -> text maps (path columns, path labels), in insertion order.
using NamedTexts = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------- labels and levels

// The source `key` names (a BARCHART_TRAITS key) in the vocabulary of that feed family; an
// unknown key reads as itself.
std::string source_label(std::string_view key, bool precomputed);
// The element's label on the context's feed family: the source's override, else `fallback`.
std::string element_label(const ElementContext& ctx, std::string_view name, std::string_view fallback);
// The market levels the source borrows; none outside the same-day category.
std::vector<MarketLevel> borrowed_levels(const ElementContext& ctx);
// Every level line the chart draws: the source's own levels, then the borrowed ones.
std::vector<LevelKey> level_keys(const ElementContext& ctx);
// The legend's level and band rows of the source: its band elements with feed labels, the
// borrowed levels, then the expected move when the source has one and does not list it itself.
std::vector<ElementRow> band_elements(const ElementContext& ctx);

// ---------------------------------------------------------------- values and data presence

// A level's value by element name or value key: a borrowed market level reads the frame's
// top-level key, a source with a nested level map reads that map, anything else the top level.
std::optional<double> level_value(const ElementContext& ctx, std::string_view name, const ChartParams& params);
// The source's own flip; none for a source without one or a frame that carries none.
std::optional<double> flip_value(const ElementContext& ctx, const ChartParams& params);
// The flip line's name; none for a source without a flip label.
std::optional<std::string> flip_label(const ElementContext& ctx);
// Whether the chart draws the element for this frame.
bool element_has_data(const ElementContext& ctx, std::string_view name, const ChartParams& params);
// The element's live legend text on the display scale ("" when it has no single value).
std::string element_value_str(const ElementContext& ctx, std::string_view name, const ChartParams& params);

// ---------------------------------------------------------------- paths

// Element -> day-file column of every element of the source that records history.
NamedTexts pathable_columns(const ElementContext& ctx);
// The part of that map that may draw a path in the category shown: all of it on the same day,
// the spot alone on any other expiry (only the same-day levels are recorded).
NamedTexts effective_path_columns(const ElementContext& ctx);
// The chart's overlay map of a legend path map: the one GTBR element becomes its two bounds,
// appended last, each reading the column of its own name.
NamedTexts chart_path_columns(const NamedTexts& cols);
// A stored display mode: "line", "path" or "both" as stored; anything else, or none, "line".
std::string parse_path_mode(std::optional<std::string_view> stored);
// The names the crosshair read-out gives drawn paths, as the legend rows name them.
NamedTexts path_labels(const ElementContext& ctx);

// ---------------------------------------------------------------- legend

// The legend glyph of an element: its line style's glyph, "▇▇" for bars and fills.
std::string legend_symbol(std::string_view name, std::string_view color_key);
// Every element the legend may list, in legend order: spot, flip, the line elements of the band,
// GTBR, the two bar signs, then the fill elements of the band.
std::vector<ElementRow> legend_candidates(const ElementContext& ctx);
// The candidates the frame draws, in the same order: the legend's rows.
std::vector<ElementRow> legend_elements(const ElementContext& ctx, const ChartParams& params);

}  // namespace pelko::barchart_spec
