#pragma once
// Test access to the Volatility Spread panel's private state.

#include "gui/panels/risk_premium_panel.h"

namespace pelko::detail {

struct VolatilitySpreadPanelProbe {
    using Panel = VolatilitySpreadPanel;
    static MetricRow& row(Panel& p, const std::string& key) { return p.metric_rows().at(key); }
    static const std::vector<QFrame*>& dividers(const Panel& p) { return p._header_dividers; }
    static const RowWrites& label_writes(const Panel& p) { return p._label_writes; }
    static void apply_theme(Panel& p) { p._apply_theme(); }
};

}  // namespace pelko::detail
