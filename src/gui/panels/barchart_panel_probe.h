/*
 * Opens the exposure panel's internals through static functions that hold nothing themselves, so
 * all state lives in the panel passed in. The accessors return references, and a write through one
 * skips the saving, chart calls and drawer updates that the panel's setters perform. The templates
 * after them run the panel's own methods, so those calls have their full effects, saved settings
 * included. Members can therefore be seeded first, a method run, and the result read back from the
 * same members.
 */
#pragma once
// Test access to the exposure panel's private state: one accessor per member and one forwarder
// per private operation.

#include <utility>

#include "gui/panels/barchart_panel.h"

namespace pelko::detail {

// Reaching private members compiles only while the panel names this struct as a friend, so its
// name and namespace must match that declaration. Renaming a panel member means changing its line
// here too.
struct BarChartPanelProbe {
    // Needs no panel, since the lookup is a static function of the class.
    static const FamilySlot& slot(std::string_view id) { return BarChartPanel::slot_of(id); }
    static auto& baseline_key(BarChartPanel& p) { return p._baseline_key; }
    static auto& spec(BarChartPanel& p) { return p._spec; }
    static auto& last_user_category(BarChartPanel& p) { return p._last_user_category; }
    static auto& traits(BarChartPanel& p) { return p._traits; }
    // Returns the pointer member itself, so it can be null; the frame path checks for that before
    // using the chart.
    static auto& chart(BarChartPanel& p) { return p._chart; }
    static auto& legend_pin(BarChartPanel& p) { return p._legend_pin; }
    static auto& drawer(BarChartPanel& p) { return p._drawer; }
    // _rerun needs this and _last_view together; resetting either one turns it into a no-op.
    static auto& last_chart_params(BarChartPanel& p) { return p._last_chart_params; }
    static auto& last_view(BarChartPanel& p) { return p._last_view; }
    static auto& calculators(BarChartPanel& p) { return p._calculators; }
    static auto& source_labels(BarChartPanel& p) { return p._source_labels; }
    static auto& source_sig(BarChartPanel& p) { return p._source_sig; }
    static auto& expiry_labels(BarChartPanel& p) { return p._expiry_labels; }
    static auto& expiry_sig(BarChartPanel& p) { return p._expiry_sig; }
    static auto& weight_gate_sig(BarChartPanel& p) { return p._weight_gate_sig; }
    static auto& precomputed(BarChartPanel& p) { return p._precomputed; }
    static auto& orientation_vertical(BarChartPanel& p) { return p._orientation_vertical; }
    // Holds the value last sent to the drawer. If it is set to true by hand, a next series with
    // both sides matches it and the row is not enabled again.
    static auto& split_available(BarChartPanel& p) { return p._split_available; }
    static auto& series_has_pos(BarChartPanel& p) { return p._series_has_pos; }
    static auto& series_has_neg(BarChartPanel& p) { return p._series_has_neg; }
    static auto& legend_pinned(BarChartPanel& p) { return p._legend_pinned; }
    static auto& level_labels_on(BarChartPanel& p) { return p._level_labels_on; }
    static auto& profile(BarChartPanel& p) { return p._profile; }
    static auto& strike_position(BarChartPanel& p) { return p._strike_position; }
    static auto& bar_mode_pref(BarChartPanel& p) { return p._bar_mode_pref; }
    static auto& split_supported(BarChartPanel& p) { return p._split_supported; }
    // Resetting it forces the next _refresh_legend to rebuild. Until then _update_legend_values
    // returns without pushing anything.
    static auto& legend_sig(BarChartPanel& p) { return p._legend_sig; }
    // Writing a different key makes the next update_data see a new session and clear the chart.
    static auto& session_key(BarChartPanel& p) { return p._session_key; }
    static auto& flip_label_pushed(BarChartPanel& p) { return p._flip_label_pushed; }
    // The forwarders share one shape: std::forward keeps each argument an lvalue or rvalue, and
    // decltype(auto) returns exactly what the method returns, reference or value. A bare braced
    // list cannot be deduced through the pack, so name its type at the call.
    template <class... A>
    static decltype(auto) drawer_get(BarChartPanel& p, A&&... a) { return p._drawer_get(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) drawer_set(BarChartPanel& p, A&&... a) { return p._drawer_set(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) refresh_sources(BarChartPanel& p, A&&... a) { return p._refresh_sources(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) category_allows_volume(BarChartPanel& p, A&&... a) { return p._category_allows_volume(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) refresh_expiries(BarChartPanel& p, A&&... a) { return p._refresh_expiries(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) sync_weighting_for_category(BarChartPanel& p, A&&... a) { return p._sync_weighting_for_category(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) set_exposure(BarChartPanel& p, A&&... a) { return p._set_exposure(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) set_category(BarChartPanel& p, A&&... a) { return p._set_category(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) set_weighting(BarChartPanel& p, A&&... a) { return p._set_weighting(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) set_bar_mode(BarChartPanel& p, A&&... a) { return p._set_bar_mode(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) refresh_legend(BarChartPanel& p, A&&... a) { return p._refresh_legend(std::forward<A>(a)...); }
    // Accepts a null frame pointer, which is read as a frame without data.
    template <class... A>
    static decltype(auto) update_legend_values(BarChartPanel& p, A&&... a) { return p._update_legend_values(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) on_legend_toggle(BarChartPanel& p, A&&... a) { return p._on_legend_toggle(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) on_legend_pin_toggled(BarChartPanel& p, A&&... a) { return p._on_legend_pin_toggled(std::forward<A>(a)...); }
    // Like the other legend handlers, this writes to the shared UI settings and saves them, so the
    // effect outlasts the panel under test.
    template <class... A>
    static decltype(auto) on_legend_labels_toggled(BarChartPanel& p, A&&... a) { return p._on_legend_labels_toggled(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) apply_chart_traits(BarChartPanel& p, A&&... a) { return p._apply_chart_traits(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) path_mode(BarChartPanel& p, A&&... a) { return p._path_mode(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) rerun(BarChartPanel& p, A&&... a) { return p._rerun(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) show_empty(BarChartPanel& p, A&&... a) { return p._show_empty(std::forward<A>(a)...); }
    // Skips the price check and the choice of traits made in update_data, so the panel's traits
    // must already match the series passed in.
    template <class... A>
    static decltype(auto) apply_series(BarChartPanel& p, A&&... a) { return p._apply_series(std::forward<A>(a)...); }
    // Paths read the scale of the bars, so data should have been pushed first, as _apply_series
    // does.
    template <class... A>
    static decltype(auto) push_overlays(BarChartPanel& p, A&&... a) { return p._push_overlays(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) set_profile(BarChartPanel& p, A&&... a) { return p._set_profile(std::forward<A>(a)...); }
    // Passing the current orientation returns at once, so a test of its effects has to pass the
    // opposite value.
    template <class... A>
    static decltype(auto) set_orientation(BarChartPanel& p, A&&... a) { return p._set_orientation(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) set_strike_position(BarChartPanel& p, A&&... a) { return p._set_strike_position(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) profile_display(BarChartPanel& p, A&&... a) { return p._profile_display(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) profile_from_label(BarChartPanel& p, A&&... a) { return p._profile_from_label(std::forward<A>(a)...); }
    // The pointer is borrowed from the panel's cache. A second call for the same calculator name
    // returns the same object.
    template <class... A>
    static decltype(auto) get_calculator(BarChartPanel& p, A&&... a) { return p._get_calculator(std::forward<A>(a)...); }
};

}  // namespace pelko::detail
