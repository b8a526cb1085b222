/*
 * Turns a stored choice and one frame of market data into the bars to draw, driven by a constant
 * table with one row per exposure source. A choice is parsed against that table, and its row then
 * tells resolve_series whether to read a column of a per-strike table or a ready curve, and
 * whether a calculator may step in. The result is either an aligned series or a sentence saying
 * why there is none. The same rows also feed the list of names that strike-axis tags may carry, so
 * a change to a row reaches both the bars and the tags. Nothing here keeps state between calls.
 */
#include "gui/panels/barchart_spec.h"

#include <algorithm>
#include <set>

#include "gui/appearance_registry.h"
#include "gui/ui_constants.h"
#include "managers/chart_params_levels.h"

namespace pelko::barchart_spec {
namespace {

constexpr PathColumn SPOT_PATH[] = {{"spot_price", "price"}};

// The third field has to match an element in the band list below: axis_tag_vocabulary looks up the
// tag's label through it, and an element without a band row or override has no label to offer.
constexpr LevelKey GEX_STATE_LEVELS[] = {
    {"call_wall", "state_major_positive_color", "call_wall"},
    {"put_wall", "state_major_negative_color", "put_wall"},
};
constexpr ElementTriple GEX_STATE_BANDS[] = {
    {"call_wall", "Major Pos", "state_major_positive_color"},
    {"put_wall", "Major Neg", "state_major_negative_color"},
};

// Here the value key and the element differ: the number is read under z_mlgamma, while labels and
// legend rows go by long_gamma.
constexpr LevelKey GAMMA_STATE_LEVELS[] = {
    {"z_mlgamma", "long_gamma_color", "long_gamma"},
    {"z_msgamma", "short_gamma_color", "short_gamma"},
};
constexpr ElementTriple GAMMA_STATE_BANDS[] = {
    {"long_gamma", "Long Gamma", "long_gamma_color"},
    {"short_gamma", "Short Gamma", "short_gamma_color"},
};

constexpr LabelOverride GEX_LABELS[] = {{"call_wall", "Call Wall", "Major Pos"}, {"put_wall", "Put Wall", "Major Neg"}};
// Listing max_pain makes it this source's own level, so borrowed_market_levels does not add it a
// second time.
constexpr LevelKey GEX_LEVELS[] = {
    {"call_wall", "major_positive_color", "call_wall"},
    {"put_wall", "major_negative_color", "put_wall"},
    {"max_pain", "max_pain_color", "max_pain"},
};
// The "oi" row repeats the frame and split columns of the gex traits row, so keep the two in step.
// Each weighting carries its own split pair so that the net bars and their call and put parts come
// from the same weighting.
constexpr WeightingColumns GEX_WEIGHTING[] = {
    {"oi", "net_gex", {"call_gex", "put_gex"}},
    {"vol", "net_gex_vol", {"call_gex_vol", "put_gex_vol"}},
};
// The expected-move row is the appearance registry's element (a test keeps the two equal).
constexpr ElementTriple GEX_BANDS[] = {
    {"call_wall", "Call Wall", "major_positive_color"},
    {"put_wall", "Put Wall", "major_negative_color"},
    {"max_pain", "Max Pain", "max_pain_color"},
    {"expected_move", "Exp Move", "expected_move_color"},
    {"cum_gamma", "Cum. Gamma", "cumulative_gamma_curve_color"},
    {"call_oi", "Call OI", "call_oi_color"},
    {"put_oi", "Put OI", "put_oi_color"},
};
constexpr PathColumn GEX_PATHS[] = {
    {"spot_price", "price"}, {"flip", "zero_gamma"}, {"call_wall", "call_wall"}, {"put_wall", "put_wall"}};

}  // namespace

// The rows hold spans over the arrays above, which must therefore keep static storage. Where
// frame_column is set, curve_cache_key has to be a key table_at knows, otherwise one curve_at
// knows; a key unknown to them yields null and the source draws nothing. Designated initialisers
// must follow the field order of BarChartTraits.
constinit const std::array<BarChartTraits, 6> BARCHART_TRAITS = {{
    {.key = "gex_state", .display_name = "GEX Profile", .panel_title = "GEX Profile", .curve_cache_key = "gex_data",
     .frame_column = "net_gex_state", .level_keys = GEX_STATE_LEVELS, .level_source_key = "state_levels",
     .precomputed_only = true, .band_elements = GEX_STATE_BANDS, .path_columns = SPOT_PATH},
    {.key = "gamma_state", .display_name = "State Gamma", .panel_title = "State Gamma", .curve_cache_key = "gex_data",
     .frame_column = "gamma_state", .level_keys = GAMMA_STATE_LEVELS, .level_source_key = "state_greek_levels",
     .precomputed_only = true, .band_elements = GAMMA_STATE_BANDS, .path_columns = SPOT_PATH, .greek_units = true},
    {.key = "vanna", .display_name = "Vanna", .panel_title = "Vanna Exposure", .curve_cache_key = "_cached_vanna_curve",
     .profile_cache_key = "_cached_vanna_profile", .flip_field = "vanna_flip", .flip_label = "Vanna Flip",
     .flip_color_key = "vanna_flip_color", .state_prefixed = true, .path_columns = SPOT_PATH, .greek_units = true},
    {.key = "delta", .display_name = "Delta", .panel_title = "Delta Exposure", .curve_cache_key = "_cached_delta_curve",
     .calculator = "delta", .state_prefixed = true, .path_columns = SPOT_PATH, .greek_units = true},
    {.key = "charm", .display_name = "Charm", .panel_title = "Charm Exposure", .curve_cache_key = "_cached_charm_curve",
     .state_prefixed = true, .path_columns = SPOT_PATH, .greek_units = true, .per_time = true},
    {.key = "gex", .display_name = "Gamma", .panel_title = "Gamma Exposure", .curve_cache_key = "gex_data",
     .frame_column = "net_gex", .flip_field = "zero_gamma", .flip_label = "PFlip", .feed_label_overrides = GEX_LABELS,
     .level_keys = GEX_LEVELS, .curve_key = "_cached_cum_gamma_curve",
     .curve_color_key = "cumulative_gamma_curve_color", .split_columns = SplitColumns{"call_gex", "put_gex"},
     .has_oi_bars = true, .weighting_columns = GEX_WEIGHTING, .precomputed_display_name = "Classic",
     .band_elements = GEX_BANDS, .path_columns = GEX_PATHS},
}};

// The result points into the constant table, so the panel can hold it as _traits without owning
// it.
const BarChartTraits* find_traits(std::string_view key) { return find_row(BARCHART_TRAITS, key); }

// ---------------------------------------------------------------- the spec

BarChartSpec BarChartSpec::from_string(std::optional<std::string_view> value) {
    const std::vector<std::string_view> parts = spec_parts(value);
    BarChartSpec spec;
    // An unknown exposure discards the whole text, even a valid category or weighting after it,
    // whereas the later parts fall back one by one. "classic/gex/zero" gives gex with "oi";
    // "classic/nosuch/zero/vol" gives the plain default.
    if (parts.size() < 3 || !find_traits(parts[1])) return spec;
    spec.exposure = std::string(parts[1]);
    if (offered_category(VALID_CATEGORIES, parts[2])) spec.category = std::string(parts[2]);
    // The weighting is not checked against the source: "classic/vanna/zero/vol" keeps "vol", which
    // resolve_series ignores because vanna has no weighting rows.
    if (parts.size() >= 4 && (parts[3] == "oi" || parts[3] == "vol")) spec.weighting = std::string(parts[3]);
    return spec;
}

std::vector<MarketLevel> borrowed_market_levels(const BarChartTraits& traits) {
    std::vector<MarketLevel> out;
    for (const MarketLevel& m : MARKET_LEVEL_KEYS) {
        // A flip lies outside level_keys, so it needs its own test. Vanna's flip field is
        // vanna_flip, so vanna still borrows zero_gamma; gex does not.
        const bool own = std::ranges::any_of(traits.level_keys, [&](const LevelKey& l) { return l.element == m.element; }) ||
                         (m.element == "zero_gamma" && traits.flip_field == "zero_gamma");
        if (!own) out.push_back(m);
    }
    return out;
}

// ---------------------------------------------------------------- frame lookups

const StrikeTable* table_at(const ChartParams& params, std::string_view key) {
    // The pointer is borrowed from the frame, so use it only while params keeps that table alive.
    if (key == "gex_data") return params.frame.gex_data.get();
    if (key == "options_data") return params.frame.options_data.get();
    return nullptr;
}

const ExposureCurve* curve_at(const ChartParams& params, std::string_view key) {
    // Maps the text keys of the traits rows to members of ChartCurves. A new curve source needs an
    // entry here as well as its traits row.
    static constexpr std::pair<std::string_view, ExposureCurvePtr ChartCurves::*> CURVES[] = {
        {"_cached_vanna_curve", &ChartCurves::vanna_curve},
        {"_cached_delta_curve", &ChartCurves::delta_curve},
        {"_cached_charm_curve", &ChartCurves::charm_curve},
        {"_cached_vanna_profile", &ChartCurves::vanna_profile},
        {"_cached_charm_profile", &ChartCurves::charm_profile},
        {"_cached_cum_gamma_curve", &ChartCurves::cum_gamma_curve},
    };
    for (const auto& [name, member] : CURVES)
        if (name == key) return (params.curves.*member).get();
    return nullptr;
}

std::optional<double> flip_value(const BarChartTraits& traits, const ChartParams& params) {
    if (!traits.flip_field || traits.flip_field->empty()) return std::nullopt;
    // With a profile key, flip_field only switches the flip on and its text is not looked up. A
    // missing profile means no flip; the top-level value is not tried instead.
    if (traits.profile_cache_key) {
        // A profile's flip is its own level (the zero cross of the profile).
        const ExposureCurve* profile = curve_at(params, *traits.profile_cache_key);
        return profile ? profile->level : std::nullopt;
    }
    return level_value(params, *traits.flip_field);
}

// ---------------------------------------------------------------- series resolution

namespace {

// A column of zeros counts as no data, so a frame that has the column but nothing in it ends in a
// reason instead of a row of flat bars.
bool any_nonzero(const std::vector<double>& column) {
    return std::ranges::any_of(column, [](double v) { return v != 0.0; });  // NaN counts
}

// Changes A to Z only, whatever the locale, and leaves the bytes of multi-byte UTF-8 characters
// intact.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string no_series_reason(const BarChartTraits& traits, const ChartParams& params) {
    const ChartFrame& f = params.frame;
    // The frame's own reason comes first because it is the most specific. After it, a precomputed
    // feed gets a definite "Feed provides no state gamma curve", while a raw feed is told to wait,
    // since data may still arrive.
    if (f.unfit_reason && !f.unfit_reason->empty())
        return unfit_frame_text(std::string_view(*f.unfit_reason), f.oi_expiration.value_or(std::string()));
    if (params.feed.frame_precomputed()) return "Feed provides no " + lower_ascii(traits.display_name) + " curve";
    return std::string(WAITING_FOR_DATA);
}

}  // namespace

SeriesResolution resolve_series(const BarChartSpec& spec, const ChartParams& params, const FallbackCalculator& fallback) {
    const BarChartTraits* traits = find_traits(spec.exposure);
    if (!traits) return {std::nullopt, "Unknown exposure"};

    // Start from the row's own columns and let a matching weighting replace both together. For gex
    // with "vol", net_gex becomes net_gex_vol and the split becomes call_gex_vol and put_gex_vol;
    // a source without weightings keeps its defaults.
    std::optional<std::string_view> frame_column = traits->frame_column;
    std::optional<SplitColumns> split = traits->split_columns;
    for (const WeightingColumns& w : traits->weighting_columns)
        if (w.weighting == spec.weighting) {
            frame_column = w.frame_column;
            split = w.split;
        }

    ExposureSeries out;
    // The two routes exclude each other: a source with a frame column does not turn to a curve
    // when its column is missing or all zero.
    if (frame_column) {
        const StrikeTable* table = table_at(params, traits->curve_cache_key);
        const std::vector<double>* strikes = table && !table->empty() ? table->find("strike") : nullptr;
        const std::vector<double>* values = table && !table->empty() ? table->find(*frame_column) : nullptr;
        if (strikes && values && any_nonzero(*values)) {
            out.strikes = *strikes;
            out.values = *values;
        }
    } else if (const ExposureCurve* curve = curve_at(params, traits->curve_cache_key); curve && !curve->strikes.empty()) {
        out.strikes = curve->strikes;
        out.values = curve->values;
    }

    // A single point counts as missing too, since a series needs two. Testing fallback matters
    // because calling an empty std::function throws.
    if (out.strikes.size() < 2 && traits->calculator && fallback) {
        const StrikeTable* chain = params.frame.options_data.get();
        // A missing spot becomes 0.0 and so fails the test below, which keeps the calculator from
        // running without a price.
        const double spot = params.frame.spot_price.value_or(0.0);
        if (chain && spot > 0.0) {
            ExposureCurve computed = fallback(*chain, spot);
            out.strikes = std::move(computed.strikes);
            out.values = std::move(computed.values);
        }
    }

    // The chart takes aligned lists only, and a curve map's lists are whatever it holds.
    const std::size_t n = std::min(out.strikes.size(), out.values.size());
    // With 5 strikes and 4 values both lists end at 4, dropping the last strike. The length check
    // has to come after this cut.
    out.strikes.resize(n);
    out.values.resize(n);
    if (n < 2) return {std::nullopt, no_series_reason(*traits, params)};

    // 0.0 already means "no flip" in the series, so a level of exactly zero is treated as absent.
    if (const std::optional<double> flip = flip_value(*traits, params); flip && *flip != 0.0) out.flip = *flip;

    // The split is optional: when its columns are missing or hold only zeros, the net bars are
    // still returned, without call and put parts.
    if (split && frame_column) {
        const StrikeTable* table = table_at(params, traits->curve_cache_key);
        const std::vector<double>* calls = table && !table->empty() ? table->find(split->call) : nullptr;
        const std::vector<double>* puts = table && !table->empty() ? table->find(split->put) : nullptr;
        if (calls && puts && calls->size() == n && (any_nonzero(*calls) || any_nonzero(*puts))) {
            out.call_values = *calls;
            out.put_values = *puts;
        }
    }
    return {std::move(out), std::nullopt};
}

// ---------------------------------------------------------------- strike-axis tags

std::vector<std::string> axis_tag_vocabulary(bool precomputed) {
    // On a raw chain every name passes; on a precomputed feed vanna_flip and max_pain are left
    // out.
    const auto carried = [&](std::string_view name) {
        return !precomputed || std::ranges::find(RAW_CHAIN_LEVELS, name) == RAW_CHAIN_LEVELS.end();
    };
    std::set<std::string> names = {std::string(SPOT_TAG_NAME), EXPECTED_MOVE_TAG_NAMES.first,
                                   EXPECTED_MOVE_TAG_NAMES.second};
    for (const auto& [bound, tag] : GTBR_TAG_NAMES) names.insert(tag);

    for (const BarChartTraits& row : BARCHART_TRAITS) {
        if (row.precomputed_only && !precomputed) continue;
        const auto label_of = [&](std::string_view element) {
            for (const ElementTriple& e : row.band_elements)
                if (e.element == element) return e.label;
            return std::string_view{};
        };
        for (const LevelKey& level : row.level_keys)
            if (carried(level.element))
                names.insert(feed_label(label_override(row.feed_label_overrides, level.element), precomputed,
                                        label_of(level.element)));
        // The override is looked up under the fixed word "flip", while the feed test uses the
        // actual field name, such as vanna_flip.
        if (row.flip_field && carried(*row.flip_field))
            names.insert(feed_label(label_override(row.feed_label_overrides, "flip"), precomputed,
                                    row.flip_label.value_or(std::string_view{})));
    }
    for (const heatmap_spec::HeatmapTraits& row : heatmap_spec::HEATMAP_TRAITS) {
        if (row.precomputed_only && !precomputed) continue;
        for (const MarketLevel& level : row.level_elements)
            if (carried(level.element))
                names.insert(feed_label(label_override(row.feed_label_overrides, level.element), precomputed, level.label));
    }
    // Market levels go in apart from the rows, because a source can borrow one that its own row
    // does not list.
    for (const MarketLevel& level : MARKET_LEVEL_KEYS)
        if (carried(level.element)) names.insert(std::string(level.label));
    for (const MarketLevel& level : heatmap_spec::MARKET_LEVEL_ELEMENTS)
        if (carried(level.element)) names.insert(std::string(level.label));
    names.erase(std::string());

    std::set<std::string> tags;  // std::string orders by byte, i.e. by character code in UTF-8
    // A second set is needed because two names may shorten to the same tag, and the order must be
    // that of the final text.
    for (const std::string& name : names) tags.insert(axis_tag_name(name));
    return {tags.begin(), tags.end()};
}

}  // namespace pelko::barchart_spec
