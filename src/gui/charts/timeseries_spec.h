#pragma once
// The vocabulary of the time-series panel family: the facts of each plotted source (one static
// immutable table), what one panel plots and its stored text "source/category", and how a frame's
// chart parameters resolve to the series a panel draws (expiry routing, per-bucket differencing).
//
// A series reaches the charts as rows: the epoch, then the source's values at the positions its
// traits declare. A field that was not recorded stays missing (no value), never a NaN stand-in,
// so rows compare by value.
//
// Pure data and side-effect-free functions: no widgets, no configuration, no logging; any thread.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "managers/expiry_category.h"

namespace pelko {

struct ChartParams;

// One point of an intraday series. Field 0 is the epoch (s); field i (i >= 1) is values[i - 1].
struct TimeseriesRow {
    double epoch = 0.0;
    std::vector<std::optional<double>> values;

    // Field `index`; none past the row's end or where no value was recorded.
    std::optional<double> field(std::size_t index) const {
        if (index == 0) return epoch;
        return index <= values.size() ? values[index - 1] : std::nullopt;
    }
    bool operator==(const TimeseriesRow&) const = default;
};
using TimeseriesRows = std::vector<TimeseriesRow>;
using TimeseriesRowsPtr = std::shared_ptr<const TimeseriesRows>;

// One series a source draws, in legend order.
struct LegendElement {
    std::string name;       // "value" (primary), "spot" (index price) or an extra line's name
    std::string label;      // legend text
    std::string color_key;  // chart colour key
    std::size_t column = 0; // field of the element's value in a row (1 and up)
    std::string value_fmt;  // "pct", "price", "money" or "raw"
    std::string symbol;     // legend glyph naming the line style: "——" solid, "···" dotted, "- -" dashed
    bool operator==(const LegendElement&) const = default;
};

inline constexpr std::string_view GLYPH_SOLID = "\u2014\u2014";
inline constexpr std::string_view GLYPH_DOTTED = "\u00b7\u00b7\u00b7";
inline constexpr std::string_view GLYPH_DASHED = "- -";

// Every fact of one plotted source. Variants are copies with fields replaced.
struct TimeseriesTraits {
    std::string key;
    std::string display_name;
    std::string panel_title;
    std::string series_key;            // chart-parameter key of the nearest-expiry series
    std::string render_mode = "split"; // "split", "signed" or "bars"
    bool raw_only = false;
    bool precomputed_only = false;
    std::optional<std::string> family_fallback;
    std::string value_fmt = "raw";     // "raw" or "money"
    std::vector<LegendElement> legend_elements;
    std::vector<std::string> sign_colored = {"value"};
    std::vector<std::string> expiry_categories = {"zero"};
    bool differentiate = false;        // shows the per-bucket change of the cumulative series
    bool operator==(const TimeseriesTraits&) const = default;
};

// The nine sources in declared order.
extern const std::array<TimeseriesTraits, 9> TIMESERIES_TRAITS;
inline constexpr std::array<std::string_view, 9> TIMESERIES_SOURCES = {
    "sell_pressure",   "delta_flow",      "gamma_flow",      "convexity_flow",      "vanna_flow",
    "charm_flow",      "delta_flow_rate", "gamma_flow_rate", "convexity_flow_rate",
};
// The traits of a table key (exact match); none for any other text.
const TimeseriesTraits* find_traits(std::string_view key);

// The expiries a time-series panel can show, and the far ones in declared order.
inline constexpr std::array<ExpiryCategory, 2> VALID_CATEGORIES = {ExpiryCategory::Zero, ExpiryCategory::Next};
inline constexpr std::array<ExpiryCategory, 1> CATEGORY_ORDER = {ExpiryCategory::Next};
inline constexpr std::string_view EXPIRY_SERIES_KEY = "orderflow_expiry_series";
// A bucket longer than this many times its local reference span is a gap in the recording.
inline constexpr double MAX_GAP_FACTOR = 1.5;

// What one panel plots.
struct TimeseriesSpec {
    std::string source = "sell_pressure";
    std::string category = "zero";

    std::string to_string() const { return source + "/" + category; }
    // Tolerant: an unknown source gives the default spec, a bare or unknown category "zero".
    static TimeseriesSpec from_string(std::optional<std::string_view> text);
    bool operator==(const TimeseriesSpec&) const = default;
};

// A line of the signed and bars modes besides the value and the spot.
struct ExtraLine {
    std::string name;
    std::size_t column = 0;
    bool solid = false;         // solid pen, else dotted
    bool sign_colored = false;  // coloured by the value's sign, else by color_key
    std::string color_key;
    bool operator==(const ExtraLine&) const = default;
};
// The extra lines the traits declare, in legend order; with no traits the one open-interest line
// ("oi", column 3, dotted, sign-coloured).
std::vector<ExtraLine> signed_extras(const TimeseriesTraits* traits);

// Whether the frame carries a non-empty nearest-expiry series for the source.
bool source_available(std::string_view source, const ChartParams& params);
// "zero", then each declared far category whose series the frame carries, in declared order.
std::vector<std::string> available_categories(const TimeseriesTraits& traits, const ChartParams& params);

// The rows of the frame's nearest-expiry series under `series_key` ("order_flow_series" or one of
// the classified flow keys); no rows for any other key or when the frame carries none.
TimeseriesRows nearest_series(const ChartParams& params, std::string_view series_key);

struct ResolvedSeries {
    TimeseriesRowsPtr series;  // never null
    std::string category;      // what is really on screen
};
// The series a spec draws: the chosen far category when it holds data, else the nearest expiry;
// differenced after the routing for a rate source. An unknown source gives no rows and "zero".
ResolvedSeries resolve_series(const TimeseriesSpec& spec, const ChartParams& params);

// The per-bucket change of a cumulative series: (epoch, change, spot) rows, the spot as the later
// point holds it. Pairs with a missing value are skipped, and so is a bucket longer than
// MAX_GAP_FACTOR times its local reference (the lower median span, or a neighbour's span when
// longer): it would pile a whole outage into one slot.
TimeseriesRows difference(const TimeseriesRows& series);

}  // namespace pelko

template <>
struct std::hash<pelko::TimeseriesSpec> {
    std::size_t operator()(const pelko::TimeseriesSpec& s) const noexcept {
        const std::size_t a = std::hash<std::string>{}(s.source);
        return a ^ (std::hash<std::string>{}(s.category) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
