#pragma once
// The exposure panel's test bench: a temporary configuration with the theme installed, the
// configured feed family, panels built the way the workspace builds them, and the per-panel
// view. The frame builder is ExposureFrame (support/exposure_fixtures.h). Header-only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/panels/barchart_panel.h"
#include "gui/panels/barchart_panel_probe.h"
#include "support/exposure_fixtures.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {

using Probe = detail::BarChartPanelProbe;

// A configuration of its own for each test; `precomputed` picks the configured feed family.
struct PanelBench {
    ThemeSandbox theme;

    // The shared defaults keep a spec for one slot; every slot starts here with none stored.
    explicit PanelBench(bool precomputed = false) {
        set_feed(precomputed);
        for (const FamilySlot& slot : BarChartPanel::SLOTS) ui().erase(std::string(slot.id) + "_spec");
    }

    Section& ui() { return theme.store->UI_SETTINGS; }
    void set_feed(bool precomputed) { theme.store->DATA_FEEDS.put("active_feed", precomputed ? "gexbot" : "ibkr"); }

    std::unique_ptr<BarChartPanel> panel(std::string_view slot = "exposure_1",
                                         std::optional<std::string> default_exposure = std::nullopt) {
        auto p = BasePanel::create<BarChartPanel>(slot, std::move(default_exposure));
        p->resize(900, 600);
        return p;
    }
};

// The record as the assembler hands it out: with its far-expiry views.
inline ChartParamsPtr shared(ChartParams p) {
    attach_expiry_views(p);
    return std::make_shared<const ChartParams>(std::move(p));
}

// A view with `strike_count` strikes (none: every strike) and a time window.
inline PanelView panel_view(std::optional<int> strike_count = 40, int time_window_seconds = 0) {
    PanelView v;
    v.panel_strike_count = strike_count ? Tri<int>(*strike_count) : Tri<int>::null();
    v.time_window_seconds = Tri<int>(time_window_seconds);
    return v;
}

}  // namespace pelko::test
