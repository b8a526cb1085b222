/*
 * Static accessors that work through the friendship DailyVRPPanel declares; those for members
 * return references to the live members, not copies, so an assignment through one changes the
 * panel itself.
 */
#pragma once
// Test access to the Daily VRP panel's private state.

#include "gui/panels/daily_vrp_panel.h"

namespace pelko::detail {

struct DailyVRPPanelProbe {
    static auto& last_chart_params(DailyVRPPanel& p) { return p._last_chart_params; }
    static auto& chart(DailyVRPPanel& p) { return p._chart; }
    static auto& candle_chart(DailyVRPPanel& p) { return p._candle_chart; }
    static auto& splitter(DailyVRPPanel& p) { return p._chart_splitter; }
    static auto& last_daily_series(DailyVRPPanel& p) { return p._last_daily_series; }
    static auto& last_daily_mean(DailyVRPPanel& p) { return p._last_daily_mean; }
    static auto& last_daily_std(DailyVRPPanel& p) { return p._last_daily_std; }
    static auto& label_writes(DailyVRPPanel& p) { return p._label_writes; }
    // at() throws std::out_of_range for a key without a row, where operator[] would add one.
    static MetricRow& row(DailyVRPPanel& p, const std::string& key) { return p.metric_rows().at(key); }
    static void apply_theme(DailyVRPPanel& p) { p._apply_theme(); }
};

}  // namespace pelko::detail
