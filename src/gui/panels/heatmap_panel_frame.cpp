// The heatmap panel's frame update: reconcile the drawer, resolve the series (through the
// source's display fallback when its own is missing), see a far expiry through the record's own
// view of its surface, and hand the chart the series with every frame argument, then the legend.
#include <cmath>
#include <string>

#include "core/logger.h"
#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/panels/barchart_frame.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/ui_constants.h"
#include "managers/chart_expiry_views.h"
#include "managers/chart_params.h"

namespace pelko {

using namespace heatmap_spec;

namespace {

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

void HeatmapPanel::follow_undrawn_frame(const ChartParamsPtr& chart_params) {
    if (chart_params) _refresh_sources(*chart_params);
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
    // A far expiry is seen through the record's own view of its surface: its levels, no max pain,
    // nothing borrowed from the same day.
    const ChartParamsPtr cp = is_expiry ? heatmap_view(frame, ExpirySurfaceKey{res.series_key, res.category}) : frame;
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
