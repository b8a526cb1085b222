/*
 * Forwards to the panel's private members and slots, so a test can drive the surface mode and
 * theme without user input and then inspect the result.
 */
#pragma once
// Test access to the Volatility Skew panel's private state.

#include "gui/panels/vol_skew_panel.h"

namespace pelko::detail {

struct VolSkewPanelProbe {
    static auto& last_chart_params(VolSkewPanel& p) { return p._last_chart_params; }
    static SkewChart* chart(VolSkewPanel& p) { return p._skew_chart; }
    static bool surface_enabled(const VolSkewPanel& p) { return p._surface_enabled; }
    // Null while no header button exists.
    static QPushButton* surface_button(VolSkewPanel& p) { return p._surface_toggle_btn.data(); }
    static auto& header_dividers(VolSkewPanel& p) { return p._header_dividers; }
    static auto& label_writes(VolSkewPanel& p) { return p._label_writes; }
    // at() throws on an unknown key, so a mistyped key fails the test instead of adding a row.
    static MetricRow& row(VolSkewPanel& p, const std::string& key) { return p.metric_rows().at(key); }
    static void apply_theme(VolSkewPanel& p) { p._apply_theme(); }
    // Runs the click handler directly, so it works without a button too.
    static void click_surface(VolSkewPanel& p) { p._on_surface_toggle_clicked(); }
};

}  // namespace pelko::detail
