/*
 * Turns one frame into the answers the exposure panel needs, keeping no state between calls beyond
 * two constant tables. Source checks go from a key to its traits row, then to a table column, a
 * curve or a calculator's inputs; the column test is shared, so the Source list and the volume
 * check agree on what counts as data. The expiry helpers choose a category and swap the frame for
 * its view, and the sign and scale helpers then work on the series. Several results are views or
 * raw pointers into other storage, so callers must mind lifetimes.
 */
#include "gui/panels/barchart_frame.h"

#include <algorithm>
#include <cmath>

#include "gui/ui_constants.h"

namespace pelko::barchart_spec {
namespace {

bool any_nonzero(const std::vector<double>& column) {
    return std::ranges::any_of(column, [](double v) { return v != 0.0; });  // NaN counts
}

// A table with rows whose column holds a value other than 0.
bool column_has_data(const StrikeTable* table, std::string_view column) {
    // A missing table, an empty one and an absent column give the same answer as a column of
    // zeros: no data.
    if (!table || table->empty()) return false;
    const std::vector<double>* values = table->find(column);
    return values && any_nonzero(*values);
}

// The frame column a source is tested on under `weighting`; none for a curve source.
std::optional<std::string_view> tested_column(const BarChartTraits& traits, std::string_view weighting) {
    // A row for the weighting wins over the plain frame column. A weighting without a row falls
    // through to `frame_column`, which may itself be empty.
    for (const WeightingColumns& w : traits.weighting_columns)
        if (w.weighting == weighting) return w.frame_column;
    return traits.frame_column;
}

// The pointer is borrowed from the frame's bundle map, so it must not outlive `params`. Null
// covers a frame without a map and a key the map lacks.
const ExpiryBundle* bundle_at(const ChartParams& params, std::string_view exposure, std::string_view category) {
    if (!params.expiry.expiry_bundles) return nullptr;
    const auto it = params.expiry.expiry_bundles->find(ExpiryBundleKey{std::string(exposure), std::string(category)});
    return it == params.expiry.expiry_bundles->end() ? nullptr : it->second.get();
}

// The two member pointers set the direction, so one scan serves both label to value and value to
// label. For example, from `second` to `first` turns "high" into "Right" in the vertical list.
template <std::size_t N>
std::string_view lookup(const std::array<ProfileOption, N>& opts, std::string_view ProfileOption::* from,
                        std::string_view ProfileOption::* to, std::string_view wanted, std::string_view fallback) {
    for (const ProfileOption& o : opts)
        if (o.*from == wanted) return o.*to;
    return fallback;
}

}  // namespace

// ---------------------------------------------------------------- sources

std::span<const std::string_view> source_order() {
    // Built once on first use; static storage keeps the returned span valid for later calls. The
    // array has exactly one place per table row and "gex" is written unconditionally, so the table
    // must hold exactly one "gex" row: with none, the loop would write past the end.
    static const std::array<std::string_view, BARCHART_TRAITS.size()> order = [] {
        std::array<std::string_view, BARCHART_TRAITS.size()> out{};
        std::size_t i = 0;
        out[i++] = "gex";
        for (const BarChartTraits& t : BARCHART_TRAITS)
            if (t.key != "gex") out[i++] = t.key;
        return out;
    }();
    return order;
}

bool source_available(std::string_view key, const ChartParams& params, std::string_view weighting) {
    const BarChartTraits* traits = find_traits(key);
    if (!traits) return false;
    // A tested column settles the answer alone: a source that has one does not fall through to its
    // curve or calculator when the column holds only zeros.
    if (const std::optional<std::string_view> column = tested_column(*traits, weighting))
        return column_has_data(params.frame.gex_data.get(), *column);
    if (const ExposureCurve* curve = curve_at(params, traits->curve_cache_key); curve && !curve->strikes.empty())
        return true;
    // A missing spot reads as 0 and fails the comparison, as does NaN, so the calculator is
    // offered only with a usable price.
    return traits->calculator && !traits->calculator->empty() && params.frame.options_data &&
           params.frame.spot_price.value_or(0.0) > 0.0;
}

SourceOffers offered_sources(const ChartParams& params, const BarChartSpec& spec, bool precomputed) {
    SourceOffers out;
    for (std::string_view key : source_order())
        if (source_available(key, params, spec.weighting)) out.offers.push_back({source_label(key, precomputed), key});

    const auto listed = [&](std::string_view key) {
        return std::ranges::any_of(out.offers, [&](const SourceOffer& o) { return o.key == key; });
    };
    // The rest handles a current source the loop did not list. An unknown key or one already
    // listed returns early with `reset_to_gex` false, so a source that still has data is kept
    // whatever feed is connected.
    const BarChartTraits* current = find_traits(spec.exposure);
    if (!current || listed(current->key)) return out;
    const std::optional<FeedFamily>& connected = params.feed.feed_precomputed;
    // With no connected feed recorded, the source is not reset; its data may merely be absent for
    // now.
    out.reset_to_gex = current->precomputed_only && connected && *connected == FeedFamily::Raw;
    // The source drawn stays listed while its data is missing: after a reset that is "gex".
    const BarChartTraits* shown = out.reset_to_gex ? find_traits("gex") : current;
    // The key comes from the traits row and not from `spec.exposure`, so the stored view does not
    // dangle when the spec changes. The check avoids a second "gex" entry when a reset lands on a
    // source already listed.
    if (!listed(shown->key)) out.offers.push_back({source_label(shown->key, precomputed), shown->key});
    return out;
}

// ---------------------------------------------------------------- expiries

bool category_allows_volume(const BarChartTraits& traits, std::string_view exposure, std::string_view category,
                            const ChartParams* params) {
    if (traits.weighting_columns.empty()) return false;
    if (category == "zero") return true;  // the base frame carries both weightings
    const ExpiryBundle* bundle = params ? bundle_at(*params, exposure, category) : nullptr;
    if (!bundle || expiry_bundle_is_empty(*bundle)) return false;
    const std::optional<std::string_view> volume = tested_column(traits, "vol");
    return volume && column_has_data(bundle->gex_data.get(), *volume);
}

std::vector<std::string> offered_expiries(const ChartParams& params, std::string_view exposure) {
    const OfferedExpiries& offered = params.expiry.available_expiries;
    const auto it = offered.find(exposure);
    if (it == offered.end() || it->second.empty()) return {"zero"};
    return it->second;
}

std::string_view target_category(std::span<const std::string> offered, std::string_view intent) {
    // The result may view the text behind `intent`, not the entry in `offered`, so the caller's
    // string must outlive it.
    return std::ranges::find(offered, intent) != offered.end() ? intent : std::string_view("zero");
}

std::optional<std::string_view> category_token(std::string_view category) {
    if (const std::optional<ExpiryCategory> c = offered_category(VALID_CATEGORIES, category)) return expiry_token(*c);
    return std::nullopt;
}

// ---------------------------------------------------------------- the frame path

ChartParamsPtr expiry_params(const ChartParamsPtr& params, const BarChartSpec& spec) {
    if (!params || spec.category == "zero") return params;
    return exposure_view(params, ExpiryBundleKey{spec.exposure, spec.category});
}

SignPresence sign_presence(const ExposureSeries& series) {
    const auto above = [](double v) { return v > 0.0; };
    const auto below = [](double v) { return v < 0.0; };
    // The signs are checked per side: calls {5, 0} with puts {-3, 0} give both flags, while a
    // positive put or a negative call sets neither.
    if (series.call_values && series.put_values)
        return {std::ranges::any_of(*series.call_values, above), std::ranges::any_of(*series.put_values, below)};
    return {std::ranges::any_of(series.values, above), std::ranges::any_of(series.values, below)};
}

double max_abs_finite(std::span<const double> values) {
    double out = 0.0;
    // Infinity is skipped because a single one would become the scale and flatten the other bars.
    // {-7, 3, NaN} gives 7.
    for (double v : values)
        if (std::isfinite(v)) out = std::max(out, std::fabs(v));
    return out;
}

double stable_bar_scale(const ExposureSeries& series, bool split) {
    // With calls {4, 9} and puts {-12, -1}, split mode gives 12, while the net values {-8, 8} give
    // 8. Both parts must be present, else the net values serve even in split mode.
    if (split && series.call_values && series.put_values)
        return std::max(max_abs_finite(*series.call_values), max_abs_finite(*series.put_values));
    return max_abs_finite(series.values);
}

SessionKey session_key(const ChartParams& params) {
    return {params.instrument.index_symbol, params.feed.frame_precomputed()};
}

// ---------------------------------------------------------------- profile and calculators

std::string_view profile_display(bool vertical, std::string_view profile) {
    const auto& opts = vertical ? PROFILE_OPTS_VERTICAL : PROFILE_OPTS_HORIZONTAL;
    return lookup(opts, &ProfileOption::second, &ProfileOption::first, profile, "Middle");
}

// A label from the other orientation is not found: "Top" with `vertical` true gives "middle",
// though the horizontal list maps it to "high".
std::string_view profile_from_label(bool vertical, std::string_view label) {
    const auto& opts = vertical ? PROFILE_OPTS_VERTICAL : PROFILE_OPTS_HORIZONTAL;
    return lookup(opts, &ProfileOption::first, &ProfileOption::second, label, "middle");
}

// The lambdas capture nothing, so they convert to plain function pointers. The array size is also
// part of the extern declaration in the header; another calculator needs both changed.
const std::array<std::pair<std::string_view, CalculatorFactory>, 1> CALCULATOR_FACTORIES = {{
    {"delta", [] { return std::make_unique<DeltaCurve>(); }},
}};

std::unique_ptr<DeltaCurve> make_calculator(std::string_view name) {
    for (const auto& [key, factory] : CALCULATOR_FACTORIES)
        if (key == name) return factory();
    return nullptr;
}

}  // namespace pelko::barchart_spec
