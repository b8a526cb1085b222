/*
 * Forwards static calls to one panel's private members, keeping no state of its own, so what a
 * caller sees or changes is the live panel. Fields come back as references, and a write through
 * one skips the saving, chart calls and row refreshes that the panel's own operations do. The
 * operations run the panel's real code, including its writes to the shared configuration.
 */
#pragma once
// Test and benchmark access to the heatmap panel's private state and operations.

#include <string>
#include <vector>

#include "gui/panels/heatmap_panel.h"

namespace pelko::detail {

struct HeatmapPanelProbe {
    using Panel = HeatmapPanel;
    static auto& spec(Panel& p) { return p._spec; }
    static auto& last_user_category(Panel& p) { return p._last_user_category; }
    // Can describe another source than the spec: while a fallback series is shown, the traits are
    // the fallback's and the spec keeps the user's choice.
    static auto& traits(Panel& p) { return p._traits; }
    static auto& precomputed(Panel& p) { return p._precomputed; }
    static auto& last_chart_params(Panel& p) { return p._last_chart_params; }
    // For a far expiry this is the expiry's view, not the whole frame held in last_chart_params.
    static auto& last_legend_params(Panel& p) { return p._last_legend_params; }
    static auto& source_sig(Panel& p) { return p._source_sig; }
    // Resetting this makes the next legend refresh rebuild the rows; while it matches, rows are
    // only restyled.
    static auto& legend_sig(Panel& p) { return p._legend_sig; }
    static auto& chart(Panel& p) { return p._heatmap_chart; }
    static auto& legend_pinned(Panel& p) { return p._legend_pinned; }
    static auto& legend_pin(Panel& p) { return p._legend_pin; }
    static auto& level_labels_on(Panel& p) { return p._level_labels_on; }
    static auto& drawer(Panel& p) { return p._drawer; }

    static std::vector<std::string> title_parts(Panel& p) { return p._title_parts(); }
    static void toggle_drawer(Panel& p) { p._toggle_drawer(); }
    static DrawerValue drawer_get(Panel& p, const std::string& key, const DrawerValue& d) { return p._drawer_get(key, d); }
    // Unknown keys, and a strike side other than left or right in any letter case, change nothing.
    static void drawer_set(Panel& p, const std::string& key, const DrawerValue& v) { p._drawer_set(key, v); }
    static bool latest_tick(Panel& p) { return p._latest_tick(); }
    static std::string strike_position(Panel& p) { return p._strike_position(); }
    static std::string style_label(Panel& p) { return p._style_label(); }
    static void apply_style(Panel& p, const std::string& label) { p._apply_style(label); }

    static void set_source(Panel& p, const std::string& s) { p._set_source(s); }
    static void set_weighting(Panel& p, const std::string& w) { p._set_weighting(w); }
    static bool category_allows_volume(Panel& p, std::string_view c, const ChartParams& cp) {
        return p._category_allows_volume(c, cp);
    }
    static std::vector<std::string> available_categories(Panel& p, const ChartParams& cp) {
        return p._available_categories(cp);
    }
    static void set_category(Panel& p, const std::string& c) { p._set_category(c); }

    static std::string element_label(Panel& p, std::string_view name, std::string_view d) { return p._element_label(name, d); }
    static std::vector<HeatmapLegendElement> candidate_elements(Panel& p, const ChartParams& cp) {
        return p._candidate_elements(cp);
    }
    // Presence and value text differ: expected move bounds of 10 and 0 count as data, yet
    // element_value_str gives an empty string.
    static bool element_has_data(Panel& p, std::string_view name, const ChartParams& cp) {
        return p._element_has_data(name, cp);
    }
    static std::optional<double> level_value(Panel& p, std::string_view name, const ChartParams& cp) {
        return p._level_value(name, cp);
    }
    // With no futures transform and zero decimals, expected move bounds 110 and 100 give ±5, half
    // their distance.
    static std::string element_value_str(Panel& p, std::string_view name, const ChartParams& cp) {
        return p._element_value_str(name, cp);
    }
    static std::string legend_symbol(std::string_view name, std::string_view color_key) {
        return Panel::_legend_symbol(name, color_key);
    }
    static std::string path_mode(Panel& p, std::string_view name) { return p._path_mode(name); }
    static PathColumnMap pathable_columns(Panel& p) { return p._pathable_columns(); }
    static void on_legend_toggle(Panel& p, const std::string& name, bool v) { p._on_legend_toggle(name, v); }
    static void on_legend_mode_changed(Panel& p, const std::string& name, const std::string& m) {
        p._on_legend_mode_changed(name, m);
    }
    // Goes through the drawer's row toggle, so without a drawer nothing happens.
    static void on_pin_row_clicked(Panel& p, const std::string& name) { p._on_pin_row_clicked(name); }
    static void on_legend_pin_toggled(Panel& p, bool pinned) { p._on_legend_pin_toggled(pinned); }
    static void on_legend_labels_toggled(Panel& p, bool shown) { p._on_legend_labels_toggled(shown); }
};

}  // namespace pelko::detail
