#pragma once
// Test and benchmark access to the time-series panels' private state: one probe for the base
// (its chart, card, drawer, legend state and operations) and one for the family panel (its
// selection, memo and operations).

#include <utility>

#include "gui/panels/timeseries_panel.h"
#include "gui/panels/timeseries_panel_base.h"

namespace pelko::detail {

struct TimeseriesPanelBaseProbe {
    using Base = TimeseriesPanelBase;
    static auto& traits(Base& p) { return p._traits; }
    static auto& legend_sig(Base& p) { return p._legend_sig; }
    static auto& last_chart_params(Base& p) { return p._last_chart_params; }
    static auto& last_view(Base& p) { return p._last_view; }
    static auto& legend_pinned(Base& p) { return p._legend_pinned; }
    static auto& chart(Base& p) { return p._chart; }
    static auto& legend_pin(Base& p) { return p._legend_pin; }
    static auto& drawer(Base& p) { return p._drawer; }
    static std::string key(Base& p, std::string_view suffix) { return p._key(suffix); }
    static bool stored_flag(const std::string& key, bool fallback) { return Base::_stored_flag(key, fallback); }
    static std::string legend_signature(Base& p) { return p._legend_signature(); }
    static TimeseriesRowsPtr resolve_series(Base& p, const ChartParamsPtr& cp) { return p._resolve_series(cp); }
    static DrawerValue drawer_get(Base& p, const std::string& key, const DrawerValue& d) { return p._drawer_get(key, d); }
    static void drawer_set(Base& p, const std::string& key, const DrawerValue& v) { p._drawer_set(key, v); }
    static void push_series(Base& p, const ChartParamsPtr& cp, const PanelView& view) { p._push_series(cp, view); }
    static void toggle_drawer(Base& p) { p._toggle_drawer(); }
    static void refresh_legend(Base& p, const ChartParamsPtr& cp) { p._refresh_legend(cp); }
    static void update_legend_values(Base& p, const ChartParamsPtr& cp) { p._update_legend_values(cp); }
    static std::string element_color(Base& p, const std::string& name, const ChartParamsPtr& cp) {
        return p._element_color(name, cp);
    }
    static std::string element_value_str(Base& p, const std::string& name, const ChartParamsPtr& cp) {
        return p._element_value_str(name, cp);
    }
    static void on_legend_toggle(Base& p, const std::string& name, bool visible) { p._on_legend_toggle(name, visible); }
    static void on_pin_row_clicked(Base& p, const std::string& name) { p._on_pin_row_clicked(name); }
    static void on_legend_pin_toggled(Base& p, bool pinned) { p._on_legend_pin_toggled(pinned); }
};

struct TimeseriesPanelProbe {
    using Panel = TimeseriesPanel;
    static const FamilySlot& slot(std::string_view id) { return Panel::slot_of(id); }
    static auto& default_source(Panel& p) { return p._default_source; }
    static auto& spec(Panel& p) { return p._spec; }
    static auto& intent_source(Panel& p) { return p._intent_source; }
    static auto& last_user_category(Panel& p) { return p._last_user_category; }
    static auto& source_labels(Panel& p) { return p._source_labels; }
    static auto& source_sig(Panel& p) { return p._source_sig; }
    static auto& expiry_labels(Panel& p) { return p._expiry_labels; }
    static auto& expiry_sig(Panel& p) { return p._expiry_sig; }
    static auto& resolved_cp(Panel& p) { return p._resolved_cp; }
    static auto& resolved_spec(Panel& p) { return p._resolved_spec; }
    static auto& resolved_series(Panel& p) { return p._resolved_series; }
    static auto& resolutions(Panel& p) { return p._resolutions; }
    static std::string spec_key(Panel& p) { return p._spec_key(); }
    static TimeseriesSpec load_spec(Panel& p) { return p._load_spec(); }
    static void persist_spec(Panel& p) { p._persist_spec(); }
    static std::vector<std::string> title_parts(Panel& p) { return p._title_parts(); }
    static void adopt_source(Panel& p, const std::string& s) { p._adopt_source(s); }
    static void set_source(Panel& p, const std::string& s) { p._set_source(s); }
    static void set_category(Panel& p, const std::string& c) { p._set_category(c); }
    static void refresh_expiries(Panel& p, const ChartParams& cp) { p._refresh_expiries(cp); }
    static std::string displayed_source_for(Panel& p, const std::vector<std::string>& avail, const ChartParams& cp) {
        return p._displayed_source_for(avail, cp);
    }
    static void refresh_sources(Panel& p, const ChartParams& cp) { p._refresh_sources(cp); }
    static TimeseriesRowsPtr resolve_series(Panel& p, const ChartParamsPtr& cp) { return p._resolve_series(cp); }
    static DrawerValue drawer_get(Panel& p, const std::string& key, const DrawerValue& d) { return p._drawer_get(key, d); }
    static void drawer_set(Panel& p, const std::string& key, const DrawerValue& v) { p._drawer_set(key, v); }
};

}  // namespace pelko::detail
