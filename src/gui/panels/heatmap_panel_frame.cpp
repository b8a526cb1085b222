// The heatmap panel's frame update: reconcile the drawer, resolve the series (through the
// source's display fallback when its own is missing), see a far expiry through its own levels,
// and hand the chart the series with every frame argument, then the legend.
#include <cmath>
#include <string>
#include <type_traits>

#include "core/logger.h"
#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/panels/barchart_frame.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/ui_constants.h"
#include "managers/chart_params.h"

namespace pelko {

using namespace heatmap_spec;

namespace {

// The level keys a surface item carries; each a price or none.
struct ItemLevels {
    std::optional<double> zero_gamma;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
};

ItemLevels last_item_levels(const HeatmapSeriesRef& series) {
    ItemLevels out;
    series.visit([&](const auto& items) {
        if (items.empty()) return;
        const auto& item = items.back();
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, LiveHeatmapItem>) {
            if (!item.levels) return;
            out = {item.levels->zero_gamma, item.levels->call_wall, item.levels->put_wall};
        } else {
            out = {item.levels.zero_gamma, item.levels.call_wall, item.levels.put_wall};
        }
    });
    return out;
}

std::vector<GtbrForwardRow> forward_rows(const std::vector<ConePoint>& cone) {
    std::vector<GtbrForwardRow> out;
    out.reserve(cone.size());
    for (const auto& [epoch, upper, lower] : cone) out.push_back({epoch, upper, lower});
    return out;
}

std::vector<std::pair<double, double>> spot_points(const SeriesSlice<SpotPrint>& path) {
    std::vector<std::pair<double, double>> out;
    out.reserve(path.size());
    for (const SpotPrint& p : path) out.emplace_back(p.epoch, p.price);
    return out;
}

}  // namespace

void HeatmapPanel::_rerun() {
    if (!_last_chart_params) return;
    // Copies: the update replaces both members.
    const ChartParamsPtr frame = _last_chart_params;
    const PanelView view = _last_view.value_or(PanelView{});
    update_data(frame, view);
}

ChartParamsPtr HeatmapPanel::_far_expiry_view(const ChartParamsPtr& chart_params, const HeatmapSeriesRef& series) const {
    auto cp = std::make_shared<ChartParams>(*chart_params);
    // A far expiry's levels come from its own surface, never from the same-day frame.
    const ItemLevels embedded = last_item_levels(series);
    ChartLevels& levels = cp->levels;
    if (_traits->level_source_key == "state_levels") {
        levels.state_levels = StateLevels{embedded.zero_gamma, embedded.call_wall, embedded.put_wall, std::nullopt};
    } else if (_traits->level_source_key == "state_greek_levels") {
        NumberFields fields;
        for (const auto& [key, v] : {std::pair{"zero_gamma", embedded.zero_gamma}, std::pair{"call_wall", embedded.call_wall},
                                     std::pair{"put_wall", embedded.put_wall}})
            if (v) fields.emplace_back(key, *v);
        levels.state_greek_levels = std::move(fields);
    } else {
        levels.zero_gamma = embedded.zero_gamma;
        levels.call_wall = embedded.call_wall;
        levels.put_wall = embedded.put_wall;
        // A surface item carries no max pain: the same-day one must not stand in for it.
        levels.max_pain = std::nullopt;
    }
    // The expected move and the GTBR belong to the same day.
    levels.expected_move_upper.reset();
    levels.expected_move_lower.reset();
    cp->gtbr.upper.reset();
    cp->gtbr.lower.reset();
    cp->gtbr.forward.clear();
    for (const MarketLevel& m : borrowed_market_levels(*_traits)) {
        if (m.value_key == "zero_gamma") levels.zero_gamma.reset();
        if (m.value_key == "max_pain") levels.max_pain.reset();
    }
    return cp;
}

void HeatmapPanel::update_data(const ChartParamsPtr& chart_params, const PanelView& view) {
    // A missing frame is the instrument switch's empty one.
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    _last_chart_params = frame;
    _last_view = view;
    _refresh_sources(*frame);
    _refresh_expiries(*frame);
    _sync_weight_freeze(*frame);

    HeatmapResolution res = resolve_heatmap_series(_spec, *frame);
    // The traits of a fallback shown earlier give way to the spec's own once its series is back.
    if (res.ok() && _traits->key != _spec.source) _bind_traits(*find_traits(_spec.source));
    if (!res.ok()) {
        if (const std::optional<std::string_view> fb = fallback_of(_spec.source)) {
            // Display only: the spec, the drawer, the title and the store keep the user's source.
            res = resolve_heatmap_series(Spec{std::string(*fb), _spec.weighting, _spec.category}, *frame);
            if (res.ok() && _traits->key != *fb) _bind_traits(*find_traits(*fb));
        }
    }
    if (!res.ok()) {
        if (_heatmap_chart) {
            _heatmap_chart->clear_data();
            _heatmap_chart->set_empty_message(QString::fromStdString(res.reason.value_or(std::string())));
        }
        return;
    }

    const bool is_expiry = res.category != "zero";
    const ChartParamsPtr cp = is_expiry ? _far_expiry_view(frame, res.series) : frame;
    const Traits& t = *_traits;

    std::map<std::string, double, std::less<>> levels;
    for (const MarketLevel& m : level_elements_of(t))
        if (const std::optional<double> v = _level_value(m.element, *cp)) levels[std::string(m.element)] = *v;
    if (t.has_gtbr) {
        if (cp->gtbr.upper) levels[GTBR_BOUNDS.first] = *cp->gtbr.upper;
        if (cp->gtbr.lower) levels[GTBR_BOUNDS.second] = *cp->gtbr.lower;
    }

    std::vector<double> window_strikes;
    if (const StrikeTablePtr& table = cp->frame.gex_data; table && !table->empty() && table->has_number("strike"))
        window_strikes = table->column("strike");

    if (!_heatmap_chart) return;
    const auto [scale, suffix] = cp->feed.exposure_units.label_unit(t.greek_units, t.per_time);
    _heatmap_chart->set_value_unit(scale, suffix);
    _heatmap_chart->set_strike_view(view.strike_view.data());

    const double step = cp->instrument.strike_step.value_or(0.0);
    const double spot = cp->frame.spot_price.value_or(0.0);
    const barchart_spec::SessionKey session = barchart_spec::session_key(*cp);
    _heatmap_chart->set_data(
        res.series,
        HeatmapFrame{
            .visual_range = view.panel_strike_count.value_or(view.visual_strike_count),
            .spot = std::isfinite(spot) ? spot : 0.0,
            .strike_step = step > 0.0 ? step : 5.0,
            .futures_xf = cp->futures.futures_transform,
            .strike_decimals = cp->instrument.strike_decimals.value_or(0),
            .snapshot_timestamp = cp->frame.is_live_mode ? std::nullopt : cp->frame.snapshot_timestamp,
            .levels = std::move(levels),
            .expected_move_upper = t.has_expected_move ? cp->levels.expected_move_upper : std::nullopt,
            .expected_move_lower = t.has_expected_move ? cp->levels.expected_move_lower : std::nullopt,
            .gtbr_forward = t.has_gtbr ? forward_rows(cp->gtbr.forward) : std::vector<GtbrForwardRow>{},
            .spot_path = t.spot_path_source == "param" ? spot_points(cp->series.full_day_spot_path)
                                                       : std::vector<std::pair<double, double>>{},
            .window_strikes = std::move(window_strikes),
            .time_window_seconds = t.time_windowed ? view.time_window() : 0,
            // Equal while source, expiry shown and weighting stay: the chart extends its grid.
            .series_identity = _spec.source + "/" + res.category + "/" + _spec.weighting,
            .suppress_level_paths = is_expiry,
            .session_token = StrikeSession{std::to_string(cp->frame.data_session_token),
                                           session.index_symbol.value_or(""), session.precomputed},
            .day_paths = cp->series.day_level_paths,
        });

    _last_legend_params = cp;
    _refresh_legend(*cp);
    _update_legend_values(*cp);
}

}  // namespace pelko
