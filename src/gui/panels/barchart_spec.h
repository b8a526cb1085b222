#pragma once
// The exposure panel's vocabulary: which per-strike exposure sources exist, what each is called
// on each feed family, where its data lies in a frame's chart parameters, which levels, bands,
// curves and paths go with it, and the panel's stored choice "model/exposure/category/weighting".
// Beside the table: the series resolution that finds the bars a spec draws from one frame (or
// says why there are none), and the strike-axis tag names of both strike-chart families.
//
// Routes on data, never on a feed's name: a source's behaviour follows from its traits row,
// from what the frame holds and from the frame's feed-family flag. Constant tables and pure
// functions: no widgets, no configuration, no logging. GUI thread.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/delta_curve.h"
#include "gui/charts/heatmap_spec.h"
#include "gui/charts/source_vocabulary.h"
#include "managers/chart_params.h"
#include "managers/expiry_category.h"

namespace pelko::barchart_spec {

// ---------------------------------------------------------------- traits

// One level line of a source: where its value lies, its colour key and its element name.
struct LevelKey {
    std::string_view value_key;
    std::string_view color_key;
    std::string_view element;
    bool operator==(const LevelKey&) const = default;
};

// One legend row of a source's levels and overlays.
struct ElementTriple {
    std::string_view element;
    std::string_view label;
    std::string_view color_key;
    bool operator==(const ElementTriple&) const = default;
};

struct SplitColumns {
    std::string_view call;
    std::string_view put;
    bool operator==(const SplitColumns&) const = default;
};

// The value and split columns a weighting reads.
struct WeightingColumns {
    std::string_view weighting;
    std::string_view frame_column;
    SplitColumns split;
};

struct BarChartTraits {
    std::string_view key;
    std::string_view display_name;
    std::string_view panel_title;
    // "gex_data" for a source with a frame column, else the key of its curve.
    std::string_view curve_cache_key;
    std::optional<std::string_view> frame_column = std::nullopt;       // none: a curve source
    std::optional<std::string_view> profile_cache_key = std::nullopt;  // where the flip lies; none: top level
    std::optional<std::string_view> flip_field = std::nullopt;         // none: no flip line
    std::optional<std::string_view> flip_label = std::nullopt;
    std::string_view flip_color_key = "zero_gamma_color";
    std::span<const LabelOverride> feed_label_overrides{};
    std::optional<std::string_view> calculator = std::nullopt;  // the fallback calculator's name
    std::span<const LevelKey> level_keys{};
    std::optional<std::string_view> level_source_key = std::nullopt;  // the nested level map; none: top level
    bool has_expected_move = true;
    bool has_gtbr = true;
    std::optional<std::string_view> curve_key = std::nullopt;  // the overlay curve
    std::optional<std::string_view> curve_color_key = std::nullopt;
    std::optional<SplitColumns> split_columns = std::nullopt;
    bool has_oi_bars = false;
    std::span<const WeightingColumns> weighting_columns{};  // empty: no weighting choice
    bool state_prefixed = false;
    bool precomputed_only = false;
    std::optional<std::string_view> precomputed_display_name = std::nullopt;
    std::span<const ElementTriple> band_elements{};
    std::span<const PathColumn> path_columns{};
    bool greek_units = false;
    bool per_time = false;
};

// gex_state, gamma_state, vanna, delta, charm, gex (a panel that lists gex first reorders).
extern const std::array<BarChartTraits, 6> BARCHART_TRAITS;
// The row of a source key (exact match); null for any other text.
const BarChartTraits* find_traits(std::string_view key);

// The expiries an exposure panel can show, in this order.
inline constexpr std::array<ExpiryCategory, 5> VALID_CATEGORIES = {
    ExpiryCategory::Zero, ExpiryCategory::Next, ExpiryCategory::Weekly, ExpiryCategory::Days30, ExpiryCategory::Days90};
// The market levels a source borrows when it does not carry them: PFlip, then Max Pain.
inline constexpr const std::array<MarketLevel, 2>& MARKET_LEVEL_KEYS = MARKET_LEVELS;
// The level names only a raw option chain yields.
inline constexpr std::array<std::string_view, 2> RAW_CHAIN_LEVELS = {"vanna_flip", "max_pain"};

// ---------------------------------------------------------------- the spec

struct BarChartSpec {
    std::string exposure = "vanna";
    std::string model = "classic";  // always "classic"
    std::string category = "zero";
    std::string weighting = "oi";

    // "model/exposure/category/weighting"
    std::string to_string() const { return model + "/" + exposure + "/" + category + "/" + weighting; }
    // Tolerant and case-sensitive: fewer than three parts or an unknown exposure give the default
    // spec; an unknown category "zero", a missing or unknown weighting "oi"; the model is not read.
    static BarChartSpec from_string(std::optional<std::string_view> value);
    bool operator==(const BarChartSpec&) const = default;
};

// The MARKET_LEVEL_KEYS entries the source does not carry itself (its flip counts when it is the
// PFlip), in table order.
std::vector<MarketLevel> borrowed_market_levels(const BarChartTraits& traits);

// ---------------------------------------------------------------- frame lookups

// The per-strike table under a table key ("gex_data", "options_data"); null for none.
const StrikeTable* table_at(const ChartParams& params, std::string_view key);
// The curve or profile under a curve key ("_cached_vanna_curve", "_cached_vanna_profile", ...).
const ExposureCurve* curve_at(const ChartParams& params, std::string_view key);
// The source's flip level: its field in the profile, else the frame's top-level level of that
// name; none for a source without a flip or a frame without the value.
std::optional<double> flip_value(const BarChartTraits& traits, const ChartParams& params);

// ---------------------------------------------------------------- series resolution

// The bars of one frame: strikes and values of equal length (at least two), the flip (0.0 for
// none), and the call and put parts for a source with split columns when they hold data.
struct ExposureSeries {
    std::vector<double> strikes;
    std::vector<double> values;
    double flip = 0.0;
    std::optional<std::vector<double>> call_values = std::nullopt;
    std::optional<std::vector<double>> put_values = std::nullopt;
    bool operator==(const ExposureSeries&) const = default;
};

struct SeriesResolution {
    std::optional<ExposureSeries> series = std::nullopt;
    std::optional<std::string> reason = std::nullopt;  // set exactly when there is no series
};

// Computes a curve from the raw option chain when the frame carries none.
using FallbackCalculator = std::function<ExposureCurve(const StrikeTable& options_data, double spot_price)>;
// A calculator over `curve`, read at each call (so a changed contract multiplier applies).
inline FallbackCalculator fallback_of(const DeltaCurve& curve) {
    return [&curve](const StrikeTable& options_data, double spot) { return curve.calculate_curve(options_data, spot); };
}

// The series a spec draws from a frame already narrowed to its expiry, else the reason in words.
// `fallback` is used only by a source that names a calculator.
SeriesResolution resolve_series(const BarChartSpec& spec, const ChartParams& params,
                                const FallbackCalculator& fallback = {});

// ---------------------------------------------------------------- strike-axis tags

// Every name a strike-axis tag can carry on one feed family, over both strike-chart families and
// all their sources: distinct, non-empty, in axis form, sorted by character code.
std::vector<std::string> axis_tag_vocabulary(bool precomputed);

}  // namespace pelko::barchart_spec

template <>
struct std::hash<pelko::barchart_spec::BarChartSpec> {
    std::size_t operator()(const pelko::barchart_spec::BarChartSpec& s) const noexcept {
        std::size_t h = std::hash<std::string>{}(s.exposure);
        for (const std::string* part : {&s.model, &s.category, &s.weighting})
            h ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
