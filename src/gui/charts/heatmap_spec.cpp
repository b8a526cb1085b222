/*
 * Holds one constant row of facts per heatmap source and turns a panel's stored spec into a
 * surface taken from a chart frame. The source key picks a row of HEATMAP_TRAITS, the row and the
 * weighting give a series key, and series_at turns that key into a shared handle on the frame's
 * data. resolve_heatmap_series and source_available both take that path: the first returns a
 * surface or a reason, the second a plain yes or no. The drawer helpers read the same rows, so
 * levels, path columns and slider defaults change with the table. No state is kept between calls.
 */
#include "gui/charts/heatmap_spec.h"

#include <algorithm>

#include "config/config_manager.h"
#include "config/config_section.h"
#include "gui/ui_constants.h"

namespace pelko::heatmap_spec {
namespace {

// The "vol" entry repeats the gamma row's own series_key, so an unmatched weighting and "vol" lead
// to the same series. resolve_heatmap_series tries the entries in this order when it looks for a
// substitute.
constexpr WeightingSeries GAMMA_WEIGHTING[] = {{"vol", "gex_heatmap_series"}, {"oi", "gex_heatmap_series_oi"}};

// Because zero_gamma and max_pain are listed here, borrowed_market_levels adds neither of them
// again for gamma, and this row's colours and labels are the ones that apply.
constexpr MarketLevel GAMMA_LEVELS[] = {
    {"zero_gamma", "zero_gamma", "zero_gamma_color", "PFlip"},
    {"call_wall", "call_wall", "major_positive_color", "Call Wall"},
    {"put_wall", "put_wall", "major_negative_color", "Put Wall"},
    {"max_pain", "max_pain", "max_pain_color", "Max Pain"},
};
constexpr MarketLevel GEX_STATE_LEVELS[] = {
    {"call_wall", "call_wall", "state_major_positive_color", "Major Pos"},
    {"put_wall", "put_wall", "state_major_negative_color", "Major Neg"},
};
constexpr MarketLevel GAMMA_STATE_LEVELS[] = {
    {"long_gamma", "z_mlgamma", "long_gamma_color", "Long Gamma"},
    {"short_gamma", "z_msgamma", "short_gamma_color", "Short Gamma"},
};

constexpr LabelOverride GAMMA_LABELS[] = {{"call_wall", "Call Wall", "Major Pos"}, {"put_wall", "Put Wall", "Major Neg"}};

constexpr PathColumn GAMMA_PATHS[] = {
    {"spot_price", "price"}, {"zero_gamma", "zero_gamma"}, {"call_wall", "call_wall"}, {"put_wall", "put_wall"}};
// The elements keep the names used in GAMMA_PATHS, but the two walls are read from the state_
// columns.
constexpr PathColumn GEX_STATE_PATHS[] = {
    {"spot_price", "price"}, {"call_wall", "state_call_wall"}, {"put_wall", "state_put_wall"}};
constexpr PathColumn SPOT_PATH[] = {{"spot_price", "price"}};

// Overrides the table default of 0 for "blur"; slider_default looks here before it looks at
// SLIDER_DEFAULTS.
constexpr SliderDefault CHARM_SLIDERS[] = {{"blur", 100}};

}  // namespace

// constinit has the table ready before any dynamic initialiser runs, so start-up code may read it.
// The spans in the rows point at the arrays above, which live as long as the program. Keep the
// array size equal to the number of rows: a larger size would compile and add rows with an empty
// key.
constinit const std::array<HeatmapTraits, 7> HEATMAP_TRAITS = {{
    {.key = "gamma", .display_name = "Gamma", .panel_title = "Gamma Heatmap", .series_key = "gex_heatmap_series",
     .weighting_series = GAMMA_WEIGHTING, .level_elements = GAMMA_LEVELS, .feed_label_overrides = GAMMA_LABELS,
     .precomputed_display_name = "Classic", .has_expected_move = true, .path_columns = GAMMA_PATHS},
    {.key = "gex_state", .display_name = "GEX Profile", .panel_title = "GEX Profile Heatmap",
     .series_key = "gex_heatmap_series_state", .availability_flag = "gex_has_state", .level_elements = GEX_STATE_LEVELS,
     .level_source_key = "state_levels", .has_expected_move = true, .path_columns = GEX_STATE_PATHS,
     .precomputed_only = true},
    {.key = "gamma_state", .display_name = "State Gamma", .panel_title = "State Gamma Heatmap",
     .series_key = "gamma_state_heatmap_series", .level_elements = GAMMA_STATE_LEVELS,
     .level_source_key = "state_greek_levels", .has_expected_move = true, .path_columns = SPOT_PATH,
     .value_label = "Gamma", .greek_units = true, .precomputed_only = true},
    {.key = "vanna", .display_name = "Vanna", .panel_title = "Vanna Heatmap", .series_key = "vanna_heatmap_series",
     .state_prefixed = true, .has_expected_move = true, .path_columns = SPOT_PATH, .value_label = "Vanna",
     .greek_units = true},
    {.key = "delta", .display_name = "Delta", .panel_title = "Delta Heatmap", .series_key = "delta_heatmap_series",
     .state_prefixed = true, .has_expected_move = true, .path_columns = SPOT_PATH, .value_label = "Delta",
     .greek_units = true},
    {.key = "charm", .display_name = "Charm", .panel_title = "Charm Heatmap", .series_key = "charm_heatmap_series",
     .normalization = "global_sqrt", .incremental_grid = false, .projected_time = true, .state_prefixed = true,
     .has_expected_move = true, .zero_contour = true, .spot_path_source = "param", .path_columns = SPOT_PATH,
     .value_label = "Charm", .greek_units = true, .per_time = true, .slider_defaults = CHARM_SLIDERS},
    {.key = "charm_hist", .display_name = "Charm", .panel_title = "Charm Heatmap",
     .series_key = "charm_hist_heatmap_series", .state_prefixed = true, .has_expected_move = true,
     .path_columns = SPOT_PATH, .value_label = "Charm", .greek_units = true, .per_time = true, .internal = true},
}};

const HeatmapTraits* find_traits(std::string_view key) { return find_row(HEATMAP_TRAITS, key); }

// ---------------------------------------------------------------- the spec

HeatmapSpec HeatmapSpec::from_string(std::optional<std::string_view> value) {
    // parts[0] is read below without a size test, so spec_parts has to give at least one part even
    // when there is no value.
    const std::vector<std::string_view> parts = spec_parts(value);
    HeatmapSpec spec;
    // The untouched default is returned, so "foo/oi/zero" becomes "gamma/vol/zero" and the valid
    // "oi" is lost with the source.
    if (!find_traits(parts[0])) return spec;
    spec.source = std::string(parts[0]);
    // Weighting and category are checked independently: "vanna/xx/zero" keeps vanna and falls back
    // to "vol" alone.
    if (parts.size() >= 2 && (parts[1] == "vol" || parts[1] == "oi")) spec.weighting = std::string(parts[1]);
    if (parts.size() >= 3 && offered_category(VALID_CATEGORIES, parts[2]))
        spec.category = std::string(parts[2]);
    return spec;
}

// ---------------------------------------------------------------- drawer tables

std::string HeatmapSlider::value_text(int value) const {
    // At 0 the Focus slider reads "Off", while Glow, which has no zero_text, reads "0%".
    if (value == 0 && !zero_text.empty()) return std::string(zero_text);
    return std::to_string(value) + "%";
}

std::optional<std::string_view> style_label(std::string_view style_id) {
    for (const HeatmapStyle& s : HEATMAP_STYLES)
        if (s.id == style_id) return s.label;
    return std::nullopt;
}

std::optional<std::string_view> style_sampling(std::string_view style_id) {
    for (const HeatmapStyle& s : HEATMAP_STYLES)
        if (s.id == style_id) return s.sampling;
    return std::nullopt;
}

std::vector<MarketLevel> borrowed_market_levels(const HeatmapTraits& traits) {
    std::vector<MarketLevel> out;
    for (const MarketLevel& m : MARKET_LEVEL_ELEMENTS) {
        // Only the element name is compared, so a source that carries a level under another colour
        // or label still counts as having it.
        const bool own = std::ranges::any_of(traits.level_elements, [&](const MarketLevel& l) { return l.element == m.element; });
        if (!own) out.push_back(m);
    }
    return out;
}

std::vector<MarketLevel> level_elements_of(const HeatmapTraits& traits) {
    std::vector<MarketLevel> out(traits.level_elements.begin(), traits.level_elements.end());
    for (const MarketLevel& m : borrowed_market_levels(traits)) out.push_back(m);
    return out;
}

PathColumnMap path_columns_of(const HeatmapTraits& traits) {
    PathColumnMap out;
    for (const PathColumn& p : traits.path_columns) out.emplace_back(p.element, p.column);
    const auto borrowed = borrowed_market_levels(traits);
    // A borrowed zero_gamma level has no entry in the source's own path_columns, so one is
    // supplied here. For vanna the result is spot_price -> price, then zero_gamma -> zero_gamma.
    // Gamma carries the level itself and skips this step.
    if (std::ranges::any_of(borrowed, [](const MarketLevel& m) { return m.element == "zero_gamma"; })) {
        auto it = std::ranges::find(out, std::string_view("zero_gamma"), [](const auto& e) { return std::string_view(e.first); });
        // An existing entry is redirected in place, so the map does not end up with two entries
        // for the element.
        if (it != out.end()) it->second = "zero_gamma";
        else out.emplace_back("zero_gamma", "zero_gamma");
    }
    return out;
}

std::string_view default_path_mode(std::string_view element) {
    for (const auto& [name, mode] : DEFAULT_PATH_MODES)
        if (name == element) return mode;
    return "line";
}

int slider_default(const HeatmapTraits* traits, std::string_view key) {
    // A null traits pointer is allowed and goes straight to the shared table. For "blur", charm
    // gives 100 and a source without its own entry gives 0.
    if (traits)
        for (const SliderDefault& d : traits->slider_defaults)
            if (d.key == key) return d.value;
    for (const SliderDefault& d : SLIDER_DEFAULTS)
        if (d.key == key) return d.value;
    return 0;
}

std::string_view resolved_style(std::string_view prefix, const Section& cfg) {
    const std::string stored = cfg.value<std::string>(std::string(prefix) + "_style", std::string());
    // The view returned is the table's id, not `stored`: that string is local and a view of it
    // would dangle after the return.
    for (const HeatmapStyle& s : HEATMAP_STYLES)
        if (s.id == stored) return s.id;
    return DEFAULT_STYLE;
}

int resolve_setting(const HeatmapTraits* traits, std::string_view prefix, std::string_view key) {
    std::string name;
    name.reserve(prefix.size() + 1 + key.size());
    // A prefix "p" and a key "blur" read the setting "p_blur".
    name.append(prefix).append("_").append(key);
    return config::CHART_SETTINGS().value<int>(name, slider_default(traits, key));
}

// ---------------------------------------------------------------- series handles

HeatmapSeriesRef::HeatmapSeriesRef(LiveView view) : _series(std::move(view)) {}
HeatmapSeriesRef::HeatmapSeriesRef(SharedHeatmap history) : _series(std::move(history)) {}
HeatmapSeriesRef::HeatmapSeriesRef(Projection projection) : _series(std::move(projection)) {}
HeatmapSeriesRef::HeatmapSeriesRef(const HeatmapSeriesChoice& choice) {
    // Live data wins over recorded history when the choice holds both. With neither, the handle
    // stays in its empty state.
    if (choice.live) _series = choice.live;
    else if (choice.history) _series = choice.history;
}

std::size_t HeatmapSeriesRef::size() const {
    std::size_t n = 0;
    // visit calls nothing on an empty handle, so the initial 0 stands; last_values and source rely
    // on the same rule for their null results.
    visit([&](const auto& items) { n = items.size(); });
    return n;
}

const std::vector<double>* HeatmapSeriesRef::last_values() const {
    const std::vector<double>* out = nullptr;
    visit([&](const auto& items) {
        // The pointer is borrowed from the newest item. It must not outlive the surface, so keep a
        // handle while reading through it.
        if (!items.empty()) out = items.back().values.get();
    });
    return out;
}

const void* HeatmapSeriesRef::source() const {
    const void* out = nullptr;
    visit([&](const auto& items) { out = &items; });
    return out;
}

HeatmapSeriesRef series_at(const ChartParams& params, std::string_view series_key) {
    static constexpr std::pair<std::string_view, HeatmapSeriesChoice ChartHeatmaps::*> SAME_DAY[] = {
        {"gex_heatmap_series", &ChartHeatmaps::gex_heatmap_series},
        {"gex_heatmap_series_oi", &ChartHeatmaps::gex_heatmap_series_oi},
        {"gex_heatmap_series_state", &ChartHeatmaps::gex_heatmap_series_state},
        {"gamma_state_heatmap_series", &ChartHeatmaps::gamma_state_heatmap_series},
        {"vanna_heatmap_series", &ChartHeatmaps::vanna_heatmap_series},
        {"delta_heatmap_series", &ChartHeatmaps::delta_heatmap_series},
        {"charm_hist_heatmap_series", &ChartHeatmaps::charm_hist_heatmap_series},
    };
    // The projection is held as a different type from the same-day choices, so it cannot sit in
    // the member-pointer table and is matched on its own.
    if (series_key == "charm_heatmap_series") return HeatmapSeriesRef(params.heatmaps.charm_heatmap_series);
    for (const auto& [key, member] : SAME_DAY)
        if (key == series_key) return HeatmapSeriesRef(params.heatmaps.*member);
    return {};
}

// ---------------------------------------------------------------- series resolution

namespace {

// Sources without weighting rows ignore the weighting: vanna with "oi" still gives
// vanna_heatmap_series, while gamma with "oi" gives gex_heatmap_series_oi.
std::string_view weighted_series_key(const HeatmapTraits& traits, std::string_view weighting) {
    for (const WeightingSeries& w : traits.weighting_series)
        if (w.weighting == weighting) return w.series_key;
    return traits.series_key;
}

// The frame's value of an availability flag; false for a flag it does not know.
bool frame_flag(const ChartParams& params, std::string_view flag) {
    if (flag == "gex_has_state") return params.feed.gex_has_state;
    if (flag == "charm_projectable") return params.feed.charm_projectable();
    return false;
}

// A row without a flag is never blocked.
bool flag_blocks(const HeatmapTraits& traits, const ChartParams& params) {
    return traits.availability_flag && !frame_flag(params, *traits.availability_flag);
}

HeatmapResolution failure(std::string reason) { return {HeatmapSeriesRef{}, std::move(reason), "zero", std::string()}; }

}  // namespace

bool _series_has_data(const HeatmapSeriesRef& series) {
    // Only the newest column is judged. A series whose last column is all zero counts as having no
    // data, even if earlier columns hold values.
    const std::vector<double>* last = series.last_values();
    return last && std::ranges::any_of(*last, [](double v) { return v != 0.0; });
}

std::optional<std::string_view> series_key_for(const HeatmapSpec& spec) {
    const HeatmapTraits* traits = find_traits(spec.source);
    if (!traits) return std::nullopt;
    return weighted_series_key(*traits, spec.weighting);
}

bool source_available(std::string_view key, const HeatmapSpec& spec, const ChartParams& params) {
    const HeatmapTraits* traits = find_traits(key);
    if (!traits || flag_blocks(*traits, params)) return false;
    HeatmapSeriesRef series = series_at(params, weighted_series_key(*traits, spec.weighting));
    // Falls back to the base series when the weighted one has no items. Unlike
    // resolve_heatmap_series, this test looks at item counts and not at the values in them.
    if (series.empty()) series = series_at(params, traits->series_key);
    if (series.empty() && key == "charm") {
        // Charm also counts as available through its recorded series or a feed able to project it,
        // even while the projected series is empty. The lookup is dereferenced unchecked, so the
        // charm_hist row has to stay in the table.
        if (!series_at(params, find_traits("charm_hist")->series_key).empty()) return true;
        return params.feed.charm_projectable();
    }
    return !series.empty();
}

HeatmapResolution resolve_heatmap_series(const HeatmapSpec& spec, const ChartParams& params) {
    const HeatmapTraits* traits = find_traits(spec.source);
    if (!traits) return failure("Unknown source");
    if (flag_blocks(*traits, params)) return failure(std::string(WAITING_FOR_DATA));

    std::string_view key = weighted_series_key(*traits, spec.weighting);
    HeatmapSeriesRef series = series_at(params, key);
    // Sources with a single series skip the substitution, so an all-zero surface of theirs is
    // still shown.
    if (!traits->weighting_series.empty() && !_series_has_data(series)) {
        // A day recorded before one weighting was stored holds it as an all-zero column.
        for (const WeightingSeries& w : traits->weighting_series) {
            // The requested series was already found wanting, so it is not tested again. If no
            // other weighting has data either, the loop leaves `series` and `key` as they were,
            // and an all-zero series with items is still returned.
            if (w.series_key == key) continue;
            HeatmapSeriesRef other = series_at(params, w.series_key);
            if (_series_has_data(other)) {
                series = std::move(other);
                // The key must move together with the series: the far-expiry lookup below and the
                // returned series_key both use it.
                key = w.series_key;
                break;
            }
        }
    }
    // This test comes before the expiry lookup, so a far expiry is shown only when the same-day
    // series has items too.
    if (series.empty()) {
        const ChartFrame& f = params.frame;
        return failure(unfit_frame_text(f.unfit_reason, f.oi_expiration.value_or(std::string())));
    }
    if (!spec.category.empty() && spec.category != "zero") {
        const auto& far = params.heatmaps.expiry_heatmap_series;
        // Surfaces are keyed by series and expiry together, so the far surface has the weighting
        // chosen above. A missing, null or empty one falls through to the same-day series,
        // reported as "zero", which lets the caller see that the request was not met.
        const auto it = far.find(ExpirySurfaceKey{std::string(key), spec.category});
        if (it != far.end() && it->second && !it->second->empty())
            return {HeatmapSeriesRef(it->second), std::nullopt, spec.category, std::string(key)};
    }
    return {std::move(series), std::nullopt, "zero", std::string(key)};
}

}  // namespace pelko::heatmap_spec
