#pragma once
// The heatmap vocabulary: what one heatmap panel shows and its stored text
// "source/weighting/category", every per-source fact the heatmap panel and chart act on (one
// constant table), the settings drawer's tables (sliders, render styles, expiry tokens, defaults),
// and the series resolution that finds a frame's surface for a spec or says why there is none.
//
// Routes on data and on the frame's contract flags, never on a feed's name. A surface is handed
// out shared: the resolver returns a handle on the frame's own immutable series, so a full day
// is never copied per frame. Pure functions over constant tables, except `resolve_setting`,
// which reads the live chart settings. GUI thread.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gui/charts/source_vocabulary.h"
#include "managers/chart_params.h"
#include "managers/expiry_category.h"

namespace pelko {
class Section;
}

namespace pelko::heatmap_spec {

// ---------------------------------------------------------------- traits

struct WeightingSeries {
    std::string_view weighting;   // "vol" or "oi"
    std::string_view series_key;  // the frame's series of that weighting
};

struct SliderDefault {
    std::string_view key;
    int value = 0;
};

struct HeatmapTraits {
    std::string_view key;
    std::string_view display_name;
    std::string_view panel_title;
    std::string_view series_key;  // the same-day series; the base when no weighting applies
    std::span<const WeightingSeries> weighting_series{};
    std::optional<std::string_view> availability_flag = std::nullopt;  // a frame flag that must be true
    std::string_view normalization = "per_column";      // or "global_sqrt"
    bool incremental_grid = true;
    bool time_windowed = true;
    bool projected_time = false;
    std::span<const MarketLevel> level_elements{};
    std::optional<std::string_view> level_source_key = std::nullopt;
    std::span<const LabelOverride> feed_label_overrides{};
    std::optional<std::string_view> precomputed_display_name = std::nullopt;
    bool state_prefixed = false;
    bool has_expected_move = false;
    bool has_gtbr = true;
    bool zero_contour = false;
    std::string_view spot_path_source = "db";  // or "param"
    std::span<const PathColumn> path_columns{};
    std::string_view value_label = "GEX";
    bool greek_units = false;
    bool per_time = false;
    bool internal = false;
    bool precomputed_only = false;
    std::span<const SliderDefault> slider_defaults{};
};

// gamma, gex_state, gamma_state, vanna, delta, charm, charm_hist: the drawer's source order.
extern const std::array<HeatmapTraits, 7> HEATMAP_TRAITS;
// The row of a source key (exact match); null for any other text.
const HeatmapTraits* find_traits(std::string_view key);

// The market levels any source may draw without carrying them: PFlip, then Max Pain.
inline constexpr const std::array<MarketLevel, 2>& MARKET_LEVEL_ELEMENTS = MARKET_LEVELS;

// ---------------------------------------------------------------- the spec

// The expiries a heatmap panel can show, and the far ones in the order its Expiry list offers them.
inline constexpr std::array<ExpiryCategory, 4> VALID_CATEGORIES = {ExpiryCategory::Zero, ExpiryCategory::Next,
                                                                   ExpiryCategory::Weekly, ExpiryCategory::Days90};
inline constexpr std::array<ExpiryCategory, 3> CATEGORY_ORDER = {ExpiryCategory::Next, ExpiryCategory::Weekly,
                                                                 ExpiryCategory::Days90};

struct HeatmapSpec {
    std::string source = "gamma";
    std::string weighting = "vol";
    std::string category = "zero";

    std::string to_string() const { return source + "/" + weighting + "/" + category; }
    // Tolerant and case-sensitive: an unknown source discards every part; a weighting other than
    // "vol"/"oi" gives "vol", a category outside VALID_CATEGORIES "zero".
    static HeatmapSpec from_string(std::optional<std::string_view> value);
    bool operator==(const HeatmapSpec&) const = default;
};

// ---------------------------------------------------------------- drawer tables and defaults

struct HeatmapSlider {
    std::string_view key;
    std::string_view label;
    int minimum = 0;
    int maximum = 100;
    int default_value = 0;
    std::string_view zero_text;  // shown for 0 instead of "0%" (empty: none)
    std::string_view tooltip;    // lines separated by "\n"

    // The text beside the handle: zero_text at 0 when set, else the number and "%".
    std::string value_text(int value) const;
};

inline constexpr std::array<HeatmapSlider, 5> HEATMAP_SLIDERS = {{
    {"luminosity", "Opacity", 10, 100, 100, "",
     "Overall opacity of the surface.\nLower it to read lines over the heatmap."},
    {"sensitivity", "Contrast", 1, 100, 1, "",
     "Low = every level lights up.\nHigh = only the strongest levels do.\nBrightness only; colors stay put."},
    {"amplitude", "Focus", 0, 100, 80, "Off", "Fades quiet zones so the strongest clusters stand out."},
    {"glow", "Glow", 0, 100, 50, "",
     "Lava core at the strongest levels: hotter, more vivid, never white.\n0 = the peaks are the exact theme color."},
    {"blur", "Smoothing", 0, 100, 0, "", "Softens the surface."},
}};

// Slider key -> table default, from HEATMAP_SLIDERS.
inline constexpr std::array<SliderDefault, HEATMAP_SLIDERS.size()> SLIDER_DEFAULTS = [] {
    std::array<SliderDefault, HEATMAP_SLIDERS.size()> out{};
    for (std::size_t i = 0; i < HEATMAP_SLIDERS.size(); ++i) out[i] = {HEATMAP_SLIDERS[i].key, HEATMAP_SLIDERS[i].default_value};
    return out;
}();

struct HeatmapStyle {
    std::string_view id;
    std::string_view label;
    std::string_view sampling;  // "smooth" or "nearest"
};
inline constexpr std::array<HeatmapStyle, 2> HEATMAP_STYLES = {{
    {"thermal", "Smooth", "smooth"},
    {"pixel", "Grid", "nearest"},
}};
// A style id's label and image sampling; none for an id outside HEATMAP_STYLES.
std::optional<std::string_view> style_label(std::string_view style_id);
std::optional<std::string_view> style_sampling(std::string_view style_id);

inline constexpr std::string_view DEFAULT_STYLE = "pixel";
// A spawned instance starts on open interest; a spec without a usable weighting reads "vol".
inline constexpr std::string_view DEFAULT_WEIGHTING = "oi";
inline constexpr bool DEFAULT_LEGEND_PINNED = false;
inline constexpr bool DEFAULT_LATEST_TICK = true;
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> DEFAULT_PATH_MODES = {{
    {"spot_price", "path"}, {"gtbr", "path"},
}};

// ---------------------------------------------------------------- functions over the tables

// The rows of MARKET_LEVEL_ELEMENTS whose element the source does not carry itself, in order.
std::vector<MarketLevel> borrowed_market_levels(const HeatmapTraits& traits);
// Every level the source can draw: its own, then the borrowed ones.
std::vector<MarketLevel> level_elements_of(const HeatmapTraits& traits);
// The source's path columns, plus "zero_gamma" when it borrows PFlip; a new map.
PathColumnMap path_columns_of(const HeatmapTraits& traits);
// "path" for the elements of DEFAULT_PATH_MODES, "line" for every other.
std::string_view default_path_mode(std::string_view element);
// The source's own default of slider `key`, else the table default (0 for an unknown key).
int slider_default(const HeatmapTraits* traits, std::string_view key);
// The style id stored under `prefix` + "_style" when it names a style, else DEFAULT_STYLE.
std::string_view resolved_style(std::string_view prefix, const Section& cfg);
// The slider value the chart draws and the drawer shows: the number stored in the chart settings
// under `prefix` + "_" + `key`, as stored (no clamping); the source's default when nothing
// numeric is stored.
int resolve_setting(const HeatmapTraits* traits, std::string_view prefix, std::string_view key);

// ---------------------------------------------------------------- series resolution

// A heatmap surface as the frame holds it, shared: a live log's view, the open file's recorded
// items, or the charm projection's items. Copying a handle copies a pointer.
class HeatmapSeriesRef final {
public:
    using LiveView = LiveHeatmapLog::ViewPtr;
    using Projection = std::shared_ptr<const std::vector<LiveHeatmapItem>>;

    HeatmapSeriesRef() = default;
    explicit HeatmapSeriesRef(LiveView view);
    explicit HeatmapSeriesRef(SharedHeatmap history);
    explicit HeatmapSeriesRef(Projection projection);
    // The chosen side of a same-day series.
    explicit HeatmapSeriesRef(const HeatmapSeriesChoice& choice);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The strike values of the newest item; null without items.
    const std::vector<double>* last_values() const;
    // The address of the shared container, to tell which surface two handles hold.
    const void* source() const;

    // Calls `fn` with the held container (LiveHeatmapLog::View, HeatmapSeries or
    // std::vector<LiveHeatmapItem>); nothing is called on an empty handle.
    template <class F>
    void visit(F&& fn) const {
        std::visit(
            [&](const auto& p) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, std::monostate>)
                    if (p) fn(*p);
            },
            _series);
    }

private:
    std::variant<std::monostate, LiveView, SharedHeatmap, Projection> _series;
};

// The frame's series under a series key; an empty handle for a key it has no series for.
HeatmapSeriesRef series_at(const ChartParams& params, std::string_view series_key);

// Whether source `key` can show anything from this frame; the spec supplies only the weighting.
bool source_available(std::string_view key, const HeatmapSpec& spec, const ChartParams& params);
// The series has items and its newest column holds a value other than 0 (NaN counts).
bool _series_has_data(const HeatmapSeriesRef& series);
// The same-day series key the spec resolves to, weighting applied; none for an unknown source.
std::optional<std::string_view> series_key_for(const HeatmapSpec& spec);

struct HeatmapResolution {
    HeatmapSeriesRef series;            // empty on failure
    std::optional<std::string> reason = std::nullopt;  // set exactly on failure
    std::string category = "zero";      // what is really shown
    std::string series_key;             // the same-day series key shown, weighting applied
    bool ok() const { return !reason; }
};
// The surface a spec shows: the weighted same-day series (the other weighting when this one's
// newest column is all zero), or the chosen far expiry's surface when the frame holds one.
HeatmapResolution resolve_heatmap_series(const HeatmapSpec& spec, const ChartParams& params);

}  // namespace pelko::heatmap_spec

template <>
struct std::hash<pelko::heatmap_spec::HeatmapSpec> {
    std::size_t operator()(const pelko::heatmap_spec::HeatmapSpec& s) const noexcept {
        std::size_t h = std::hash<std::string>{}(s.source);
        for (const std::string* part : {&s.weighting, &s.category})
            h ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
