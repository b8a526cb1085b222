// The time-series family panel's frame path: which source and expiry a frame displays, the
// Source and Expiry dropdowns rebuilt only when their lists change, the user's two choices, the
// per-frame series memo and the frame update.
#include <algorithm>

#include "core/logger.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/panels/timeseries_panel.h"
#include "managers/chart_params.h"

namespace pelko {

namespace {

Logger panel_log() { return get_logger("gui.panels.timeseries_panel"); }

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
}

}  // namespace

// ---------------------------------------------------------------- frame update

void TimeseriesPanel::follow_undrawn_frame(const ChartParamsPtr& chart_params) {
    if (chart_params) _refresh_sources(*chart_params);
}

void TimeseriesPanel::update_data(const ChartParamsPtr& chart_params, const PanelView& view) {
    // A missing frame is the instrument switch's empty one.
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    _last_chart_params = frame;
    _last_view = view;
    _refresh_sources(*frame);
    _refresh_expiries(*frame);
    _push_series(frame, view);
}

void TimeseriesPanel::_rerun() {
    if (!_last_chart_params) return;
    // Copies: the update replaces both members.
    const ChartParamsPtr frame = _last_chart_params;
    const PanelView view = _last_view.value_or(PanelView{});
    update_data(frame, view);
}

// ---------------------------------------------------------------- source

std::string TimeseriesPanel::_displayed_source_for(const std::vector<std::string>& avail,
                                                   const ChartParams& chart_params) const {
    if (contains(avail, _intent_source)) return _intent_source;
    // Only a frame with a feed identity routes: the keyless frame keeps what is displayed.
    if (!chart_params.is_keyless()) {
        const TimeseriesTraits& t = *find_traits(_intent_source);
        const bool pre = chart_params.feed.frame_precomputed();
        // A frame of the other family can never serve the intent: one step to its fallback.
        if (((t.raw_only && pre) || (t.precomputed_only && !pre)) && t.family_fallback &&
            contains(avail, *t.family_fallback))
            return *t.family_fallback;
    }
    return _spec.source;
}

void TimeseriesPanel::_refresh_sources(const ChartParams& chart_params) {
    std::vector<std::string> avail;
    for (const std::string_view key : TIMESERIES_SOURCES)
        if (source_available(key, chart_params)) avail.emplace_back(key);
    const std::string target = _displayed_source_for(avail, chart_params);
    if (target != _spec.source) {
        _adopt_source(target);
        panel_log()->info("[TIMESERIES] {}: displaying {} (intent {}{})", PANEL_ID, target, _intent_source,
                          target != _intent_source ? " \u2014 family fallback, re-engages when its data returns" : "");
    }
    // The displayed source is never dropped from the list.
    if (!contains(avail, target)) avail.push_back(target);
    if (_source_sig == avail) return;
    _source_labels.clear();
    std::vector<std::string> names;
    names.reserve(avail.size());
    for (const std::string& key : avail) {
        const std::string& name = find_traits(key)->display_name;
        _source_labels[name] = key;
        names.push_back(name);
    }
    _source_sig = std::move(avail);
    if (_drawer) _drawer->set_dropdown_options("source", names, _traits.display_name);
}

void TimeseriesPanel::_adopt_source(const std::string& source) {
    _spec = TimeseriesSpec{source, _spec.category};
    _traits = *find_traits(source);
    refresh_title();
    _persist_spec();
    if (_chart) _chart->set_traits(_traits);
    _legend_sig.reset();
    _expiry_sig.reset();
    if (_drawer) _drawer->set_row_visible("expiration", _has_expiry_choice());
}

void TimeseriesPanel::_set_source(const std::string& source) {
    if (!find_traits(source)) return;
    if (source == _spec.source) {
        // The displayed fallback chosen: it becomes the intent; nothing is redrawn.
        if (_intent_source != source) {
            _intent_source = source;
            _persist_spec();
            panel_log()->info("[TIMESERIES] {}: source -> {} (adopted the displayed fallback as intent)", PANEL_ID,
                              source);
        }
        return;
    }
    // The intent first, so that the store written during the adoption carries it.
    _intent_source = source;
    _adopt_source(source);
    _rerun();
    panel_log()->info("[TIMESERIES] {}: source -> {}", PANEL_ID, source);
}

// ---------------------------------------------------------------- expiry

void TimeseriesPanel::_refresh_expiries(const ChartParams& chart_params) {
    if (!_drawer) return;
    std::vector<std::string> avail = available_categories(_traits, chart_params);
    const std::string shown = contains(avail, _last_user_category) ? _last_user_category : std::string("zero");
    if (shown != _spec.category) {
        // Display only: nothing stored, nothing logged.
        _spec = TimeseriesSpec{_spec.source, shown};
        refresh_title();
    }
    if (_expiry_sig == avail) return;
    _expiry_labels.clear();
    std::vector<std::string> tokens;
    tokens.reserve(avail.size());
    for (const std::string& c : avail) {
        const std::string token = _token_of(c);
        _expiry_labels[token] = c;
        tokens.push_back(token);
    }
    _expiry_sig = std::move(avail);
    _drawer->set_dropdown_options("expiration", tokens, _category_token());
}

void TimeseriesPanel::_set_category(const std::string& category) {
    _last_user_category = category;
    if (category == _spec.category) return;
    _spec = TimeseriesSpec{_spec.source, category};
    refresh_title();
    _persist_spec();
    _rerun();
    panel_log()->info("[TIMESERIES] {}: expiry -> {}", PANEL_ID, category);
}

// ---------------------------------------------------------------- series memo

TimeseriesRowsPtr TimeseriesPanel::_resolve_series(const ChartParamsPtr& chart_params) {
    // The memo holds the frame itself, so its address cannot be reused while it is the key.
    if (chart_params != _resolved_cp || _resolved_spec != _spec) {
        ++_resolutions;
        _resolved_series = chart_params ? resolve_series(_spec, *chart_params).series
                                        : std::make_shared<const TimeseriesRows>();
        _resolved_cp = chart_params;
        _resolved_spec = _spec;
    }
    return _resolved_series;
}

}  // namespace pelko
