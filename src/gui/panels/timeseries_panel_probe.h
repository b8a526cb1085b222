/*
 * Static forwarders that let tests read, write and call what the panels keep private. The
 * accessors declared auto& return the member itself, so a test can plant a state and then run a
 * forwarded operation on it. Nothing is kept here: every call works on the panel passed in, or on
 * a static function of its class.
 */
#pragma once
// Test and benchmark access to the time-series panels' private state: one probe for the base
// (its chart, card, drawer, legend state and operations) and one for the family panel (its
// selection, memo and operations).

#include <utility>

#include "gui/panels/timeseries_panel.h"
#include "gui/panels/timeseries_panel_base.h"

namespace pelko::detail {

// Access works by friendship, so the struct's name and namespace must match what the panel class
// declares as its friend.
struct TimeseriesPanelBaseProbe {
    using Base = TimeseriesPanelBase;
    // auto& takes the type from the member and keeps the reference; with plain auto a test would
    // change a copy and the panel would not notice.
    static auto& traits(Base& p) { return p._traits; }
    static auto& legend_sig(Base& p) { return p._legend_sig; }
    static auto& last_chart_params(Base& p) { return p._last_chart_params; }
    static auto& legend_pinned(Base& p) { return p._legend_pinned; }
    static auto& chart(Base& p) { return p._chart; }
    static auto& legend_pin(Base& p) { return p._legend_pin; }
    static auto& drawer(Base& p) { return p._drawer; }
    // Takes no panel because the function is static in the base: the result depends on the key and
    // the fallback, not on one panel's members.
    static bool stored_flag(const std::string& key, bool fallback) { return Base::_stored_flag(key, fallback); }
    static DrawerValue drawer_get(Base& p, const std::string& key, const DrawerValue& d) { return p._drawer_get(key, d); }
    static void drawer_set(Base& p, const std::string& key, const DrawerValue& v) { p._drawer_set(key, v); }
    static void toggle_drawer(Base& p) { p._toggle_drawer(); }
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
    // Also static, looked up by id alone. The result is a const reference, so a test can compare
    // slots but not alter them.
    static const FamilySlot& slot(std::string_view id) { return Panel::slot_of(id); }
    static auto& default_source(Panel& p) { return p._default_source; }
    static auto& spec(Panel& p) { return p._spec; }
    static auto& intent_source(Panel& p) { return p._intent_source; }
    static auto& last_user_category(Panel& p) { return p._last_user_category; }
    static auto& source_labels(Panel& p) { return p._source_labels; }
    // Handed out by reference like the other members, so a test can inspect or reset it between
    // two resolve_series calls.
    static auto& resolved_cp(Panel& p) { return p._resolved_cp; }
    static auto& resolutions(Panel& p) { return p._resolutions; }
    static std::string spec_key(Panel& p) { return p._spec_key(); }
    static void set_source(Panel& p, const std::string& s) { p._set_source(s); }
    static void set_category(Panel& p, const std::string& c) { p._set_category(c); }
    static TimeseriesRowsPtr resolve_series(Panel& p, const ChartParamsPtr& cp) { return p._resolve_series(cp); }
    static DrawerValue drawer_get(Panel& p, const std::string& key, const DrawerValue& d) { return p._drawer_get(key, d); }
    static void drawer_set(Panel& p, const std::string& key, const DrawerValue& v) { p._drawer_set(key, v); }
};

}  // namespace pelko::detail
