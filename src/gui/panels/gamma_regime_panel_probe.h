/*
 * Static forwarders reach the panel's private members through the friendship it grants, either
 * handing out a field or calling a method directly. view and rs_series return mutable references,
 * so a write through them changes the field alone and skips the work _drawer_set or
 * _resolve_series would do around it. The two counters come back by value: comparing readings
 * taken before and after a frame tells a memo hit from a new resolution, and reused rows from
 * rebuilt ones.
 */
#pragma once
// Test and benchmark access to the Regime panel's private state.

#include "gui/panels/gamma_regime_panel.h"

namespace pelko::detail {

struct GammaRegimePanelProbe {
    using Panel = GammaRegimePanel;
    static auto& view(Panel& p) { return p._view; }
    static auto& rs_series(Panel& p) { return p._rs_series; }
    static std::uint64_t resolutions(const Panel& p) { return p._resolutions; }
    static std::uint64_t builds(const Panel& p) { return p._builds; }
    static const std::vector<QFrame*>& dividers(const Panel& p) { return p._header_dividers; }
    static const RowWrites& label_writes(const Panel& p) { return p._label_writes; }
    static MetricRow& row(Panel& p, const std::string& key) { return p.metric_rows().at(key); }
    static const TimeseriesTraits& display_traits(const Panel& p, const ChartParams& cp) {
        return p._display_traits(cp);
    }
    static TimeseriesRowsPtr resolve_series(Panel& p, const ChartParamsPtr& cp) { return p._resolve_series(cp); }
    static DrawerValue drawer_get(const Panel& p, const std::string& key, const DrawerValue& d) {
        return p._drawer_get(key, d);
    }
    static void drawer_set(Panel& p, const std::string& key, const DrawerValue& v) { p._drawer_set(key, v); }
    static void apply_theme(Panel& p) { p._apply_theme(); }
};

}  // namespace pelko::detail
