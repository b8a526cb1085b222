/*
 * Static forwarders, each taking the panel, reach members a test cannot name itself; the panel's
 * friend declaration for this struct is what lets them compile. Field accessors return references,
 * so a test can also change the member in place, while series_visible, series_styles and splits
 * hand back what the panel's own method returns. The handlers can be run directly, without a click
 * or a drag on the panel.
 */
#pragma once
// Test access to the ATM straddle panel's private state and operations.

#include <utility>

#include "gui/panels/atm_straddle_panel.h"

namespace pelko::detail {

struct ATMStraddlePanelProbe {
    // A reference to the pointer itself, which is null until _init_ui has run.
    static auto& chart(ATMStraddlePanel& p) { return p._straddle_chart; }
    static auto& drawer(ATMStraddlePanel& p) { return p._drawer; }
    static auto& last_chart_params(ATMStraddlePanel& p) { return p._last_chart_params; }
    static auto& legend_colors(ATMStraddlePanel& p) { return p._legend_colors; }
    static auto& label_writes(ATMStraddlePanel& p) { return p._label_writes; }
    static MetricRow& row(ATMStraddlePanel& p) { return p.metric_rows().at(ATMStraddlePanel::ROW_KEY); }
    static void toggle_drawer(ATMStraddlePanel& p) { p._toggle_drawer(); }
    static auto series_visible(ATMStraddlePanel& p) { return p._series_visible(); }
    static auto series_styles(ATMStraddlePanel& p) { return p._series_styles(); }
    static auto splits(ATMStraddlePanel& p) { return p._splits(); }
    static void on_split_changed(ATMStraddlePanel& p, const QString& layout, const QList<double>& shares) {
        p._on_split_changed(layout, shares);
    }
    static void on_legend_toggle(ATMStraddlePanel& p, const std::string& name, bool visible) {
        p._on_legend_toggle(name, visible);
    }
    static void on_legend_style(ATMStraddlePanel& p, const std::string& name, const std::string& style) {
        p._on_legend_style(name, style);
    }
    static void apply_theme(ATMStraddlePanel& p) { p._apply_theme(); }
};

}  // namespace pelko::detail
