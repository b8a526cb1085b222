// The time-series source table, the stored spec text and series resolution.
#include "gui/charts/timeseries_spec.h"

#include <algorithm>
#include <cmath>

#include "managers/chart_params.h"

namespace pelko {

namespace {

LegendElement el(std::string name, std::string label, std::string color_key, std::size_t column, std::string fmt,
                 std::string_view symbol) {
    return {std::move(name), std::move(label), std::move(color_key), column, std::move(fmt), std::string(symbol)};
}

// Must stay above TIMESERIES_TRAITS: objects in one source file are initialised in order of
// definition, and flow() copies this list while that table is being built.
const std::vector<std::string> FLOW_CATEGORIES = {"zero", "next"};

// Fills in what the flow sources have in common. The cumulative and rate variants differ in mode,
// legend and the differentiate flag, which makes resolve_series run the rows through difference().
TimeseriesTraits flow(std::string key, std::string name, std::string series_key, std::string mode,
                      std::vector<LegendElement> elements, bool differentiate) {
    TimeseriesTraits t;
    t.key = std::move(key);
    // Copied here because the next line moves name away; swapping the two would leave display_name
    // without its text.
    t.display_name = name;
    t.panel_title = std::move(name);
    t.series_key = std::move(series_key);
    t.render_mode = std::move(mode);
    t.precomputed_only = true;
    t.family_fallback = "sell_pressure";
    t.value_fmt = "money";
    t.legend_elements = std::move(elements);
    t.expiry_categories = FLOW_CATEGORIES;
    t.differentiate = differentiate;
    return t;
}

// Columns follow rows_of() for scalar points: value in field 1, spot in field 2.
std::vector<LegendElement> net_flow() {
    return {el("value", "Net Flow", "data_positive_color", 1, "money", GLYPH_SOLID),
            el("spot", "Spot", "spot_line_color", 2, "price", GLYPH_SOLID)};
}
// A rate source can declare columns 1 and 2 only, since difference() returns rows with just the
// change and the spot.
std::vector<LegendElement> rate_flow() {
    return {el("value", "Flow", "data_positive_color", 1, "money", GLYPH_SOLID),
            el("spot", "Spot", "spot_line_color", 2, "price", GLYPH_SOLID)};
}

// Columns 1 to 4 match the call, put, spot, IV order of the order-flow rows. The render mode and
// expiry list keep their defaults, "split" and "zero" alone, so no far expiry is offered.
TimeseriesTraits sell_pressure() {
    TimeseriesTraits t;
    t.key = "sell_pressure";
    t.display_name = "Options Activity";
    t.panel_title = "Options Activity";
    t.series_key = "order_flow_series";
    t.raw_only = true;
    t.family_fallback = "delta_flow";
    t.legend_elements = {el("call", "Call Sell%", "data_positive_color", 1, "pct", GLYPH_SOLID),
                         el("put", "Put Sell%", "data_negative_color", 2, "pct", GLYPH_SOLID),
                         el("spot", "Spot", "spot_line_color", 3, "price", GLYPH_SOLID),
                         el("iv", "IV", "ivhv_iv_color", 4, "pct", GLYPH_DASHED)};
    return t;
}

// Delta's legend lists spot last although its column is 2: legend and column order are independent.
std::vector<LegendElement> delta_flow() {
    // Columns 3 and 4 are the first two extras of a scalar point, which rows_of() places after
    // value and spot.
    return {el("value", "Net Flow", "data_positive_color", 1, "money", GLYPH_SOLID),
            el("call", "Call Flow", "data_positive_color", 3, "money", GLYPH_DOTTED),
            el("put", "Put Flow", "data_negative_color", 4, "money", GLYPH_DOTTED),
            el("spot", "Spot", "spot_line_color", 2, "price", GLYPH_SOLID)};
}

bool contains(const auto& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// ---- chart parameters

const SeriesSlice<ScalarPoint>* expiry_slice(const ChartSeries& s, std::string_view series_key,
                                             std::string_view category) {
    // The pointer returned refers into s and is valid only as long as that series data is neither
    // changed nor destroyed.
    for (const auto& [key, slice] : s.orderflow_expiry_series)
        if (key.first == series_key && key.second == category) return &slice;
    return nullptr;
}

// Looks only at the recorded series. The straddle rows that nearest_series() can put in place of
// an empty order-flow series do not count.
bool nearest_has_data(const ChartSeries& s, std::string_view series_key) {
    if (series_key == "order_flow_series") return !s.order_flow_series.empty();
    const auto* slice = s.zero_flow(series_key);
    return slice && !slice->empty();
}

// Extras follow value and spot, so extras {5, -2} become fields 3 and 4. Rows may differ in
// length; field() answers none past the end.
TimeseriesRows rows_of(const SeriesSlice<ScalarPoint>& slice) {
    TimeseriesRows out;
    out.reserve(slice.size());
    for (const ScalarPoint& p : slice) {
        TimeseriesRow row{p.epoch, {}};
        row.values.reserve(2 + p.extras.size());
        row.values.push_back(p.value);
        row.values.push_back(p.spot);
        row.values.insert(row.values.end(), p.extras.begin(), p.extras.end());
        out.push_back(std::move(row));
    }
    return out;
}

TimeseriesRows rows_of(const SeriesSlice<OrderFlowPoint>& slice) {
    TimeseriesRows out;
    out.reserve(slice.size());
    for (const auto& [epoch, call, put, spot, iv] : slice)
        out.push_back(TimeseriesRow{epoch, {call, put, spot, iv}});
    return out;
}

// Options Activity for a feed without sell shares: the straddle series' ATM IV with the day's
// spot at each of its points (the last print at or before it), the call and put fields empty.
TimeseriesRows rows_without_sell_shares(const ChartSeries& s) {
    const SeriesSlice<SpotPrint>& path = s.full_day_spot_path;
    TimeseriesRows out;
    out.reserve(s.straddle_chart_series.size());
    // Count of prints at or before the current point. It only moves forward, so both series must
    // be in ascending epoch order. With prints at 100, 160 and 220, a point at 200 stops at 2 and
    // takes the print of 160; a point at 90 has no spot.
    std::size_t at = 0;
    for (const auto& [epoch, straddle, iv] : s.straddle_chart_series) {
        (void)straddle;
        while (at < path.size() && path[at].epoch <= epoch) ++at;
        const std::optional<double> spot = at > 0 ? std::optional(path[at - 1].price) : std::nullopt;
        // One of the two is enough to keep the point; a row with neither would plot nothing.
        if (!spot && !iv) continue;
        out.push_back(TimeseriesRow{epoch, {std::nullopt, std::nullopt, spot, iv}});
    }
    return out;
}

}  // namespace

// Keep the order in step with TIMESERIES_SOURCES. Each rate entry names the series key of its
// cumulative counterpart and differs by being differenced, so both read the same recorded data.
const std::array<TimeseriesTraits, 9> TIMESERIES_TRAITS = {
    sell_pressure(),
    flow("delta_flow", "Delta Flow", "delta_flow_series", "signed", delta_flow(), false),
    flow("gamma_flow", "Gamma Flow", "gamma_flow_series", "signed", net_flow(), false),
    flow("convexity_flow", "Convexity Flow", "convexity_flow_series", "signed", net_flow(), false),
    flow("vanna_flow", "Vanna Flow (BETA)", "vanna_flow_series", "signed", net_flow(), false),
    flow("charm_flow", "Charm Flow (BETA)", "charm_flow_series", "signed", net_flow(), false),
    flow("delta_flow_rate", "Delta Flow Rate", "delta_flow_series", "bars", rate_flow(), true),
    flow("gamma_flow_rate", "Gamma Flow Rate", "gamma_flow_series", "bars", rate_flow(), true),
    flow("convexity_flow_rate", "Convexity Flow Rate", "convexity_flow_series", "bars", rate_flow(), true),
};

// The pointer leads into the static table and need not be freed.
const TimeseriesTraits* find_traits(std::string_view key) {
    for (const TimeseriesTraits& t : TIMESERIES_TRAITS)
        if (t.key == key) return &t;
    return nullptr;
}

// " gamma_flow/next/x " gives gamma_flow and next: outer blanks are cut and text after a second
// slash is ignored. Missing text is read as empty, which matches no source and yields the default
// spec.
TimeseriesSpec TimeseriesSpec::from_string(std::optional<std::string_view> text) {
    std::string_view s = text.value_or(std::string_view{});
    constexpr std::string_view BLANKS = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(BLANKS);
    // Once a non-blank character is found, the search from the end must succeed too. Blanks beside
    // the slash are kept, so "gamma_flow /next" does not match a source.
    s = first == std::string_view::npos ? std::string_view{} : s.substr(first, s.find_last_not_of(BLANKS) - first + 1);
    const auto slash = s.find('/');
    // Without a slash the position is npos and substr takes the whole text.
    const std::string_view source = s.substr(0, slash);
    if (!find_traits(source)) return {};
    std::string_view category = "zero";
    if (slash != std::string_view::npos) {
        std::string_view second = s.substr(slash + 1);
        second = second.substr(0, second.find('/'));
        // Checked against the categories of the whole family, not those of this source;
        // resolve_series() settles what can really be shown.
        if (offered_category(VALID_CATEGORIES, second)) category = second;
    }
    return {std::string(source), std::string(category)};
}

// For delta_flow this yields call from column 3 and put from column 4, both dotted and in their
// own colours, because sign_colored names only "value".
std::vector<ExtraLine> signed_extras(const TimeseriesTraits* traits) {
    if (!traits) return {ExtraLine{"oi", 3, false, true, "data_positive_color"}};
    static const std::vector<std::string> VALUE_ONLY = {"value"};
    // An empty list is read as the default. VALUE_ONLY is static so the reference binds to a
    // lasting object and no copy is made.
    const std::vector<std::string>& sign = traits->sign_colored.empty() ? VALUE_ONLY : traits->sign_colored;
    std::vector<ExtraLine> out;
    for (const LegendElement& e : traits->legend_elements) {
        if (e.name == "value" || e.name == "spot") continue;
        out.push_back({e.name, e.column, e.symbol == GLYPH_SOLID, contains(sign, e.name), e.color_key});
    }
    return out;
}

bool source_available(std::string_view source, const ChartParams& params) {
    const TimeseriesTraits* traits = find_traits(source);
    return traits && nearest_has_data(params.series, traits->series_key);
}

// "zero" is listed even when the frame has no data; the far categories must have a non-empty
// slice.
std::vector<std::string> available_categories(const TimeseriesTraits& traits, const ChartParams& params) {
    std::vector<std::string> out{"zero"};
    for (const std::string& category : traits.expiry_categories) {
        if (category == "zero") continue;
        const auto* slice = expiry_slice(params.series, traits.series_key, category);
        if (slice && !slice->empty()) out.push_back(category);
    }
    return out;
}

TimeseriesRows nearest_series(const ChartParams& params, std::string_view series_key) {
    if (series_key == "order_flow_series")
        return params.series.order_flow_series.empty() ? rows_without_sell_shares(params.series)
                                                       : rows_of(params.series.order_flow_series);
    if (const auto* slice = params.series.zero_flow(series_key)) return rows_of(*slice);
    return {};
}

// Routing comes first, differencing last. The returned category turns to the far one only when its
// slice has points, so a caller can tell a fallback from the requested expiry.
ResolvedSeries resolve_series(const TimeseriesSpec& spec, const ChartParams& params) {
    const TimeseriesTraits* traits = find_traits(spec.source);
    if (!traits) return {std::make_shared<const TimeseriesRows>(), "zero"};
    const ChartSeries& s = params.series;
    TimeseriesRows rows;
    std::string category = "zero";
    if (spec.category != "zero") {
        const auto* slice = expiry_slice(s, traits->series_key, spec.category);
        if (slice && !slice->empty()) {
            rows = rows_of(*slice);
            category = spec.category;
        }
    }
    // Tested before differencing: a far slice with a single point counts as data, and its rate is
    // then an empty series rather than the nearest expiry's.
    if (rows.empty()) rows = nearest_series(params, traits->series_key);
    if (traits->differentiate) rows = difference(rows);
    return {std::make_shared<const TimeseriesRows>(std::move(rows)), std::move(category)};
}

TimeseriesRows difference(const TimeseriesRows& series) {
    TimeseriesRows out;
    const std::size_t n = series.size();
    if (n < 2) return out;
    std::vector<double> spans(n - 1);
    // spans[i] runs from row i to row i + 1, so n rows give n - 1 spans.
    for (std::size_t i = 0; i + 1 < n; ++i) spans[i] = series[i + 1].epoch - series[i].epoch;
    // The lower median; a span that is not a number must not reach the sort.
    std::vector<double> sorted;
    sorted.reserve(spans.size());
    for (double v : spans)
        if (!std::isnan(v)) sorted.push_back(v);
    double baseline = 0.0;
    if (!sorted.empty()) {
        // Spans 60, 60, 300, 60 give index 1 and a baseline of 60. nth_element reorders its input,
        // hence the separate copy: the neighbour test below needs spans in time order.
        const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) / 2);
        std::nth_element(sorted.begin(), mid, sorted.end());
        baseline = *mid;
    }
    out.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const TimeseriesRow& a = series[i];
        const TimeseriesRow& b = series[i + 1];
        const std::optional<double> va = a.field(1);
        const std::optional<double> vb = b.field(1);
        // One missing value removes the buckets on both sides: 10, none, 16 gives no rows, not a
        // change of 6.
        if (!va || !vb) continue;
        // Taking the longest of the three lets the recording pace change. In spans 60, 60, 60,
        // 120, 120 the first 120 has a neighbour of 120, so its limit is 180 and it stays. In 60,
        // 60, 300, 60 the limit is 90 and the 300 is dropped. A NaN neighbour loses the
        // comparison, as baseline comes first.
        const double reference = std::max({baseline, i > 0 ? spans[i - 1] : 0.0, i + 2 < n ? spans[i + 1] : 0.0});
        // A reference of 0, as when all epochs are equal, turns the gap test off.
        if (reference > 0.0 && spans[i] > MAX_GAP_FACTOR * reference) continue;
        // The change is stamped with the end of its bucket: 100 then 130 gives 30 at the later
        // epoch.
        out.push_back(TimeseriesRow{b.epoch, {*vb - *va, b.field(2)}});
    }
    return out;
}

}  // namespace pelko
