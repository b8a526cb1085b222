/*
 * Combines the source's traits row with the context's category and feed family, and where needed
 * with one frame, to say what can be drawn and how it reads. band_elements feeds
 * legend_candidates, which legend_elements narrows to the rows element_has_data accepts. Values
 * come from level_value or flip_value and become text on the frame's display scale. Path maps
 * start at pathable_columns and are cut by category in effective_path_columns. No state is kept
 * between calls, so their order is free, but a context passed in must have its traits set.
 */
#include "gui/panels/barchart_elements.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "analytics/oi_prep.h"
#include "contract/futures_transform.h"
#include "gui/appearance_registry.h"
#include "gui/charts/barchart_style.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/ui_constants.h"
#include "managers/chart_params_levels.h"

namespace pelko::barchart_spec {
namespace {

// Compared as exact text with the context's category, so any other spelling, an empty one
// included, is treated as another expiry.
constexpr std::string_view SAME_DAY = "zero";
constexpr std::string_view FILL_SYMBOL = "\u2587\u2587";

// The reference is to the traits row itself, not to a part of the context, so it may outlive the
// context. The assert is gone in builds that define NDEBUG; callers must set the pointer.
const BarChartTraits& traits_of(const ElementContext& ctx) {
    assert(ctx.traits);
    return *ctx.traits;
}

// Takes the label as the constant has it; the feed's overrides are not consulted.
ElementRow row_of(const BandElement& e) { return {e.name, e.label, e.color_key}; }

// Assigns in place when the key is present, else appends.
void set_entry(NamedTexts& map, std::string_view key, std::string value) {
    // A replaced entry keeps its old place, so giving a name a new text never reorders the map.
    for (auto& [k, v] : map)
        if (k == key) {
            v = std::move(value);
            return;
        }
    map.emplace_back(std::string(key), std::move(value));
}

bool has_key(const NamedTexts& map, std::string_view key) {
    return std::ranges::any_of(map, [&](const auto& entry) { return entry.first == key; });
}

bool above_zero(const std::optional<double>& v) { return v && *v > 0.0; }  // NaN fails
// Looser than above_zero: a negative value counts as set, and only a missing value or 0 does not.
bool set_nonzero(const std::optional<double>& v) { return v && *v != 0.0; }  // NaN passes

// The display scale and decimals of a frame's prices.
struct DisplayScale {
    FuturesTransform xf;
    int decimals;
};

// Missing strike decimals and negative ones both give 0 decimals; a frame without a futures
// transform shows its prices unscaled.
DisplayScale display_scale(const ChartParams& params) {
    const int dec = params.instrument.strike_decimals.value_or(0);
    return {params.futures.futures_transform.value_or(IDENTITY_TRANSFORM), std::max(dec, 0)};
}

// "±" and the half width of a band on the display scale.
std::string half_width_text(const DisplayScale& s, double upper, double lower) {
    // Both bounds are converted before the subtraction, so a shift common to both cancels out.
    // With the identity transform and 0 decimals, 5050 and 5000 give ±25.
    return "\u00b1" + format_fixed((s.xf.to_display(upper) - s.xf.to_display(lower)) / 2.0, s.decimals);
}

// A missing, zero or negative level gives an empty text rather than a price.
std::string level_text(const DisplayScale& s, const std::optional<double>& v) {
    return above_zero(v) ? format_fixed(s.xf.to_display(*v), s.decimals) : std::string();
}

}  // namespace

// ---------------------------------------------------------------- labels and levels

std::string source_label(std::string_view key, bool precomputed) {
    const BarChartTraits* t = find_traits(key);
    if (!t) return std::string(key);
    return feed_source_name(t->display_name, precomputed, t->precomputed_display_name, t->state_prefixed);
}

std::string element_label(const ElementContext& ctx, std::string_view name, std::string_view fallback) {
    return feed_label(label_override(traits_of(ctx).feed_label_overrides, name), ctx.precomputed, fallback);
}

// The one category gate for borrowed levels: level_keys, band_elements and level_value all come
// through here, so a level leaves the chart, the legend and the lookup together.
std::vector<MarketLevel> borrowed_levels(const ElementContext& ctx) {
    // Market levels belong to the same-day book; another expiry's chart never shows them.
    if (ctx.category != SAME_DAY) return {};
    return borrowed_market_levels(traits_of(ctx));
}

std::vector<LevelKey> level_keys(const ElementContext& ctx) {
    const BarChartTraits& t = traits_of(ctx);
    std::vector<LevelKey> out(t.level_keys.begin(), t.level_keys.end());
    for (const MarketLevel& m : borrowed_levels(ctx)) out.push_back({m.value_key, m.color_key, m.element});
    return out;
}

std::vector<ElementRow> band_elements(const ElementContext& ctx) {
    const BarChartTraits& t = traits_of(ctx);
    std::vector<ElementRow> out;
    for (const ElementTriple& e : t.band_elements)
        out.push_back({std::string(e.element), element_label(ctx, e.element, e.label), std::string(e.color_key)});
    // A borrowed level keeps the market's own label: feed overrides name the source's levels.
    for (const MarketLevel& m : borrowed_levels(ctx))
        out.push_back({std::string(m.element), std::string(m.label), std::string(m.color_key)});
    // A source may list the expected move among its own band elements; without this check it would
    // get two rows.
    const bool listed =
        std::ranges::any_of(out, [](const ElementRow& r) { return r.element == EXPECTED_MOVE_ELEMENT.name; });
    if (t.has_expected_move && !listed) out.push_back(row_of(EXPECTED_MOVE_ELEMENT));
    return out;
}

// ---------------------------------------------------------------- values and data presence

std::optional<double> level_value(const ElementContext& ctx, std::string_view name, const ChartParams& params) {
    // A borrowed level is the market's, never the source model's: always the top-level key.
    for (const MarketLevel& m : borrowed_levels(ctx))
        if (m.element == name || m.value_key == name) return pelko::level_value(params, m.value_key);

    // Not borrowed: an element name of the source is translated to its value key, and any other
    // name is itself used as the key, so callers may pass either.
    const BarChartTraits& t = traits_of(ctx);
    std::string_view key = name;
    const auto own = std::ranges::find(t.level_keys, name, &LevelKey::element);
    if (own != t.level_keys.end()) key = own->value_key;
    return pelko::level_value(params, key, t.level_source_key);
}

// The first argument is the traits row, so the inner call picks the overload that takes traits and
// does not recurse.
std::optional<double> flip_value(const ElementContext& ctx, const ChartParams& params) {
    return flip_value(traits_of(ctx), params);
}

std::optional<std::string> flip_label(const ElementContext& ctx) {
    const BarChartTraits& t = traits_of(ctx);
    if (!t.flip_label) return std::nullopt;
    return element_label(ctx, "flip", *t.flip_label);
}

bool element_has_data(const ElementContext& ctx, std::string_view name, const ChartParams& params) {
    const BarChartTraits& t = traits_of(ctx);
    // The bar signs come from the context, not from the frame, so the context has to be filled
    // after the series is applied; otherwise the answer is for the previous series.
    if (name == "pos_bars") return ctx.series_has_pos;
    if (name == "neg_bars") return ctx.series_has_neg;
    if (name == "spot_price") return set_nonzero(params.frame.spot_price);
    if (name == "flip") return set_nonzero(flip_value(t, params));
    // A band is drawn from any two known bounds, 0 included.
    if (name == EXPECTED_MOVE_ELEMENT.name)
        return t.has_expected_move && params.levels.expected_move_upper && params.levels.expected_move_lower;
    if (name == GTBR_ELEMENT.name) return t.has_gtbr && params.gtbr.upper && params.gtbr.lower;
    if (name == "call_oi" || name == "put_oi") {
        if (!t.has_oi_bars) return false;
        const StrikeTable* table = params.frame.options_data.get();
        // The element name doubles as the column name. A null table, an empty one and a missing
        // column all end as no data.
        const std::vector<double>* column = table && !table->empty() ? table->find(name) : nullptr;
        // One strike with open interest is enough to count as data.
        return column && std::ranges::any_of(*column, [](double v) { return oi_contracts(v) != 0.0; });
    }
    if (name == "cum_gamma") {
        if (!t.curve_key) return false;
        const ExposureCurve* curve = curve_at(params, *t.curve_key);
        return curve && !curve->strikes.empty();
    }
    // Every name not handled above is looked up as a level, which must be above 0 to be drawn.
    return above_zero(level_value(ctx, name, params));
}

namespace {

std::string element_value_text(const ElementContext& ctx, std::string_view name, const ChartParams& params) {
    const DisplayScale s = display_scale(params);
    if (name == "spot_price") {
        const std::optional<double>& spot = params.frame.spot_price;
        // A spot always shows two decimals, whatever the instrument's strike decimals.
        return set_nonzero(spot) ? format_spot(s.xf.to_display(*spot)) : std::string();
    }
    // Stricter than element_has_data: bounds of 0 and 10 count as a drawable band but give no text
    // here. Equal bounds give none either, unlike the GTBR below.
    if (name == EXPECTED_MOVE_ELEMENT.name) {
        const auto& u = params.levels.expected_move_upper;
        const auto& l = params.levels.expected_move_lower;
        return set_nonzero(u) && set_nonzero(l) && *u > *l ? half_width_text(s, *u, *l) : std::string();
    }
    if (name == GTBR_ELEMENT.name) {
        const auto& u = params.gtbr.upper;
        const auto& l = params.gtbr.lower;
        // Equal bounds are a real band of zero width.
        return set_nonzero(u) && set_nonzero(l) && *u >= *l ? half_width_text(s, *u, *l) : std::string();
    }
    if (name == "flip") return level_text(s, flip_value(ctx, params));
    // Only names of level lines get a price; bars, curves and unknown names fall through to the
    // empty text.
    for (const LevelKey& k : level_keys(ctx))
        if (k.element == name) return level_text(s, level_value(ctx, name, params));
    return {};
}

}  // namespace

std::string element_value_str(const ElementContext& ctx, std::string_view name, const ChartParams& params) {
    // A value that is not a finite number shows empty, as a missing one does.
    return finite_or(std::string(), [&] { return element_value_text(ctx, name, params); });
}

// ---------------------------------------------------------------- paths

NamedTexts pathable_columns(const ElementContext& ctx) {
    const BarChartTraits& t = traits_of(ctx);
    NamedTexts out;
    // Added first, so the entries set below either replace a column listed here, in its place, or
    // follow the list.
    for (const PathColumn& p : t.path_columns) out.emplace_back(std::string(p.element), std::string(p.column));
    // The GTBR bounds are recorded on every tick on every feed.
    if (t.has_gtbr) set_entry(out, GTBR_ELEMENT.name, GTBR_ELEMENT.name);
    // The recorded PFlip history serves a borrowed PFlip in any category; the category gate is
    // effective_path_columns'.
    const auto borrowed = borrowed_market_levels(t);
    if (std::ranges::any_of(borrowed, [](const MarketLevel& m) { return m.element == "zero_gamma"; }))
        set_entry(out, "zero_gamma", "zero_gamma");
    return out;
}

NamedTexts effective_path_columns(const ElementContext& ctx) {
    NamedTexts all = pathable_columns(ctx);
    if (ctx.category == SAME_DAY) return all;
    // Another expiry has no history of its own flip or walls: only the spot keeps its path.
    NamedTexts out;
    // Entries are moved out of the local map, which is not read again.
    for (auto& entry : all)
        if (entry.first == "spot_price") out.push_back(std::move(entry));
    return out;
}

NamedTexts chart_path_columns(const NamedTexts& cols) {
    NamedTexts out;
    // The GTBR entry's own column text is dropped, as the two bounds name their columns
    // themselves. A map of spot, GTBR and flip becomes spot, flip, first bound, second bound.
    for (const auto& entry : cols)
        if (entry.first != GTBR_ELEMENT.name) out.push_back(entry);
    if (has_key(cols, GTBR_ELEMENT.name)) {
        out.emplace_back(GTBR_BOUNDS.first, GTBR_BOUNDS.first);
        out.emplace_back(GTBR_BOUNDS.second, GTBR_BOUNDS.second);
    }
    return out;
}

std::string parse_path_mode(std::optional<std::string_view> stored) {
    // An absent value equals none of the modes, and the match is exact, so "Both" falls back to
    // "line".
    for (std::string_view mode : {"line", "path", "both"})
        if (stored == mode) return std::string(mode);
    return "line";
}

NamedTexts path_labels(const ElementContext& ctx) {
    NamedTexts out = {{"spot_price", "Spot"}};
    if (traits_of(ctx).flip_field) {
        // A flip field without a label, or with an empty one, reads "Flip"; legend_candidates uses
        // the same rule, so the crosshair and the legend agree.
        std::string label = flip_label(ctx).value_or(std::string());
        set_entry(out, "flip", label.empty() ? std::string("Flip") : std::move(label));
    }
    // Goes through set_entry, so an element that appears twice keeps its first place and takes the
    // last label.
    for (ElementRow& r : band_elements(ctx)) set_entry(out, r.element, std::move(r.label));
    return out;
}

// ---------------------------------------------------------------- legend

std::string legend_symbol(std::string_view name, std::string_view color_key) {
    // The same test splits lines from fills in legend_candidates, so a row with the block glyph is
    // one that would be sorted among the fills.
    const std::optional<std::string> style = _element_style_name(name, color_key);
    if (!style) return std::string(FILL_SYMBOL);
    return line_style_symbol(*style);
}

std::vector<ElementRow> legend_candidates(const ElementContext& ctx) {
    const BarChartTraits& t = traits_of(ctx);
    std::vector<ElementRow> lines;
    std::vector<ElementRow> fills;
    // Each list keeps the order of band_elements. The style name is read before the row is moved,
    // and the row is not used afterwards.
    for (ElementRow& r : band_elements(ctx))
        (_element_style_name(r.element, r.color_key) ? lines : fills).push_back(std::move(r));

    std::vector<ElementRow> out = {{"spot_price", "Spot", "spot_line_color"}};
    if (t.flip_field) {
        std::string label = flip_label(ctx).value_or(std::string());
        out.push_back({"flip", label.empty() ? std::string("Flip") : std::move(label), std::string(t.flip_color_key)});
    }
    std::ranges::move(lines, std::back_inserter(out));
    if (t.has_gtbr) out.push_back(row_of(GTBR_ELEMENT));
    out.push_back({"pos_bars", "Positive", "data_positive_color"});
    out.push_back({"neg_bars", "Negative", "data_negative_color"});
    std::ranges::move(fills, std::back_inserter(out));
    return out;
}

std::vector<ElementRow> legend_elements(const ElementContext& ctx, const ChartParams& params) {
    std::vector<ElementRow> out = legend_candidates(ctx);
    // The context here must be the one that built the candidates, since the traits decide both the
    // rows and their data test. Removal keeps the remaining rows in order, and a frame that draws
    // nothing leaves an empty legend.
    std::erase_if(out, [&](const ElementRow& r) { return !element_has_data(ctx, r.element, params); });
    return out;
}

}  // namespace pelko::barchart_spec
