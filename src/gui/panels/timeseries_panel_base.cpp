// The time-series panel base: shared state, the chart with its pinned card, the drawer, the
// settings pill, the default series hook, the per-frame hand-off and the theme pass.
#include "gui/panels/timeseries_panel_base.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QHBoxLayout>
#include <QPushButton>

#include "config/config_manager.h"
#include "contract/feed_contract.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_panel_parts.h"
#include "gui/panels/panel_header.h"
#include "managers/chart_params.h"

namespace pelko {

namespace {

// PANEL_ID stays blank here; the id that tells panels apart travels separately, as the
// constructor's panel_id.
PanelClass timeseries_class(std::string title) {
    return PanelClass{.PANEL_ID = "",
                      .PANEL_TITLE = std::move(title),
                      .USES_FUTURES_SCALE = false,
                      .HAS_SETTINGS_COG = true,
                      .DOCK_MIN_WIDTH = TimeseriesPanelBase::DOCK_MIN_WIDTH_PX};
}

}  // namespace

TimeseriesPanelBase::TimeseriesPanelBase(std::string title, QWidget* parent, std::optional<std::string> panel_id)
    : BasePanel(timeseries_class(std::move(title)), parent, std::move(panel_id)) {}

TimeseriesPanelBase::~TimeseriesPanelBase() = default;

// With the id "timeseries_1", the suffix "_spec" gives "timeseries_1_spec". Stored settings hang
// on this text, so changing a suffix orphans what was saved under it.
std::string TimeseriesPanelBase::_key(std::string_view suffix) const { return PANEL_ID + std::string(suffix); }

bool TimeseriesPanelBase::_stored_flag(const std::string& key, bool fallback) {
    return chart_panel::stored_flag(key, fallback);
}

std::vector<CrosshairHost*> TimeseriesPanelBase::charts() const {
    // Before _create_chart the list is empty rather than holding a null pointer.
    if (!_chart) return {};
    return {_chart};
}

CrosshairHost* TimeseriesPanelBase::main_chart() const { return _chart; }

void TimeseriesPanelBase::redraw_last_frame() {
    // A held keyless frame is skipped like a missing one, whereas TimeseriesPanel::_rerun runs
    // again on it.
    if (!_last_chart_params || _last_chart_params->is_keyless()) return;
    // Copies: the update replaces both members.
    const ChartParamsPtr frame = _last_chart_params;
    const PanelView view = _last_view.value_or(PanelView{});
    update_data(frame, view);
}

// ---------------------------------------------------------------- construction

void TimeseriesPanelBase::_init_timeseries_state() {
    // Must run before _create_drawer, which passes _legend_pinned on to the drawer.
    _legend_sig.reset();
    _last_chart_params.reset();
    _last_view.reset();
    _legend_pinned = _stored_flag(_key("_legend_pinned"), false);
}

TimeseriesFamilyChart* TimeseriesPanelBase::_create_chart(int minimum_height) {
    _chart = new TimeseriesFamilyChart();
    _chart->setMinimumHeight(minimum_height);
    _chart->set_traits(_traits);
    connect(_chart, &TimeseriesFamilyChart::time_window_step, this, &TimeseriesPanelBase::time_window_step);
    // The drawer does not exist yet at this point; the click handler looks it up when a row is
    // clicked and does nothing while it is null.
    _legend_pin = chart_panel::make_legend_pin(_chart, [this](const std::string& name) { _on_pin_row_clicked(name); });
    return _chart;
}

SettingsDrawer* TimeseriesPanelBase::_create_drawer(QHBoxLayout* content_row) {
    _drawer = new SettingsDrawer([this](const std::string& k, const DrawerValue& d) { return _drawer_get(k, d); },
                                 [this](const std::string& k, const DrawerValue& v) { _drawer_set(k, v); }, this);
    // _drawer is assigned before this virtual call, so an override can add its rows through the
    // member.
    _build_drawer_sections();
    connect(_drawer, &SettingsDrawer::legend_toggled, this,
            [this](const QString& name, bool visible) { _on_legend_toggle(name.toStdString(), visible); });
    connect(_drawer, &SettingsDrawer::legend_pin_toggled, this, [this](bool pinned) { _on_legend_pin_toggled(pinned); });
    _drawer->set_legend_modes_enabled(false);
    _drawer->set_legend_pinned(_legend_pinned);
    // With no stored flag the drawer starts closed.
    _drawer->setVisible(_stored_flag(_key("_drawer_open"), false));
    content_row->addWidget(_drawer, 0);
    return _drawer;
}

detail::HeaderBar* TimeseriesPanelBase::_create_panel_header() {
    detail::HeaderBar* bar = BasePanel::_create_panel_header();
    // The handler reads _drawer at click time, so the header may be built before the drawer is.
    chart_panel::wire_drawer_pill(settings_button(), this, [this] { _toggle_drawer(); });
    refresh_title();
    return bar;
}

void TimeseriesPanelBase::_toggle_drawer() {
    if (_drawer) chart_panel::toggle_stored_drawer(*_drawer, _key("_drawer_open"));
}

// ---------------------------------------------------------------- hooks

std::string TimeseriesPanelBase::_legend_signature() const { return _traits.key; }

// Never returns null, but builds a new list on each call. The legend asks once per element for
// values and again for sign colours, so a costly override should keep its result, as
// TimeseriesPanel does with its memo.
TimeseriesRowsPtr TimeseriesPanelBase::_resolve_series(const ChartParamsPtr& chart_params) {
    if (!chart_params) return std::make_shared<const TimeseriesRows>();
    return std::make_shared<const TimeseriesRows>(nearest_series(*chart_params, _traits.series_key));
}

DrawerValue TimeseriesPanelBase::_drawer_get(const std::string&, const DrawerValue& default_value) const {
    return default_value;
}

void TimeseriesPanelBase::_drawer_set(const std::string&, const DrawerValue&) {}

// ---------------------------------------------------------------- frame hand-off

void TimeseriesPanelBase::_push_series(const ChartParamsPtr& chart_params, const PanelView& view) {
    // Rows come before values: _update_legend_values returns early until _refresh_legend has set a
    // signature. Both read the uncut series, which changes nothing they show, because the newest
    // point always survives the cut below.
    _refresh_legend(chart_params);
    _update_legend_values(chart_params);
    TimeseriesRowsPtr series = _resolve_series(chart_params);
    const int tw = view.time_window();
    // A window of zero or less means no cut, and a series of fewer than two points is passed
    // whole.
    if (tw > 0 && series && series->size() >= 2) {
        // Measured back from the series' own newest point, live and in replay alike.
        const double cutoff = series->back().epoch - tw;
        // The edge is inclusive: with the newest point at 1000 and a window of 300 the cutoff is
        // 700, so a point at 700 stays and one at 699 goes.
        const auto inside = [cutoff](const TimeseriesRow& r) { return r.epoch >= cutoff; };
        const auto n_kept = static_cast<std::size_t>(std::ranges::count_if(*series, inside));
        // The frame's own list is shared: a cut is a new list, and a window holding every point
        // passes the list itself.
        if (n_kept != series->size()) {
            TimeseriesRows kept;
            kept.reserve(n_kept);
            std::ranges::copy_if(*series, std::back_inserter(kept), inside);
            series = std::make_shared<const TimeseriesRows>(std::move(kept));
        }
    }
    if (!_chart) return;
    // Handed over on every push, so a frame without a transform replaces the previous one with
    // none.
    _chart->set_futures_transform(chart_params ? chart_params->futures.futures_transform : std::nullopt);
    _chart->set_data(std::move(series));
}

// ---------------------------------------------------------------- theme

void TimeseriesPanelBase::_apply_theme() {
    // Can run before the chart, drawer or card exists, hence the null checks. Row colours are not
    // recomputed here; _refresh_legend does that at the next hand-off.
    BasePanel::_apply_theme();
    refresh_title();
    if (_chart) _chart->refresh_theme();
    if (_drawer) _drawer->apply_theme();
    if (_legend_pin) _legend_pin->apply_theme();
}

}  // namespace pelko
