#pragma once
// The exposure panel's test bench: a temporary configuration with the theme installed, the
// configured feed family, panels built the way the workspace builds them, and a frame builder
// for the sources, levels and expiry bundles the panel reads. Header-only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/panels/barchart_panel.h"
#include "gui/panels/barchart_panel_probe.h"
#include "support/chain_fixtures.h"
#include "support/exposure_fixtures.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {

using Probe = detail::BarChartPanelProbe;

// A configuration of its own for each test; `precomputed` picks the configured feed family.
struct PanelBench {
    ThemeSandbox theme;

    explicit PanelBench(bool precomputed = false) { set_feed(precomputed); }

    Section& ui() { return theme.store->UI_SETTINGS; }
    void set_feed(bool precomputed) { theme.store->DATA_FEEDS.put("active_feed", precomputed ? "gexbot" : "ibkr"); }

    std::unique_ptr<BarChartPanel> panel(std::string_view slot = "exposure_1",
                                         std::optional<std::string> default_exposure = std::nullopt) {
        auto p = BasePanel::create<BarChartPanel>(slot, std::move(default_exposure));
        p->resize(900, 600);
        return p;
    }
};

// A frame with classic GEX (both weightings, call and put parts), the State columns, the three
// curves, a spot, every level and a raw chain's open interest. Tests strip what they do not want.
struct ExposureFrame {
    std::size_t n = 21;
    double first_strike = 4950.0;
    double step = 5.0;
    double spot = 5001.0;
    bool precomputed = false;

    std::vector<double> strikes() const {
        std::vector<double> s(n);
        for (std::size_t i = 0; i < n; ++i) s[i] = first_strike + step * static_cast<double>(i);
        return s;
    }
    // A signed profile: positive above the middle strike, negative below.
    std::vector<double> profile(double scale) const {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = scale * (static_cast<double>(i) - static_cast<double>(n) / 2.0);
        return v;
    }

    ChartParams build() const {
        ChartParams p;
        const auto s = strikes();
        const auto net = profile(1e6);
        std::vector<double> call(n), put(n);
        for (std::size_t i = 0; i < n; ++i) {
            call[i] = std::max(net[i], 0.0) + 2e5;
            put[i] = std::min(net[i], 0.0) - 2e5;
        }
        p.frame.gex_data = table({{"strike", s},
                                  {"net_gex", net},
                                  {"call_gex", call},
                                  {"put_gex", put},
                                  {"net_gex_vol", profile(5e5)},
                                  {"call_gex_vol", call},
                                  {"put_gex_vol", put},
                                  {"net_gex_state", profile(2e6)},
                                  {"gamma_state", profile(3e6)},
                                  {"call_oi", std::vector<double>(n, 1000.0)},
                                  {"put_oi", std::vector<double>(n, 800.0)}});
        p.frame.options_data = p.frame.gex_data;
        p.frame.spot_price = spot;
        p.frame.data_session_token = 1;
        p.curves.vanna_curve = curve(s, profile(1e5));
        p.curves.delta_curve = curve(s, profile(2e5));
        p.curves.charm_curve = curve(s, profile(3e5));
        p.levels.zero_gamma = spot - 10.0;
        p.levels.call_wall = spot + 25.0;
        p.levels.put_wall = spot - 25.0;
        p.levels.max_pain = spot + 5.0;
        p.levels.expected_move_upper = spot + 30.0;
        p.levels.expected_move_lower = spot - 30.0;
        p.gtbr.upper = spot + 20.0;
        p.gtbr.lower = spot - 20.0;
        p.instrument.index_symbol = "SPX";
        p.instrument.strike_step = step;
        p.instrument.strike_decimals = 0;
        p.feed.precomputed_feed = precomputed ? FeedFamily::Precomputed : FeedFamily::Raw;
        p.feed.feed_precomputed = p.feed.precomputed_feed;
        p.feed.gex_has_state = true;
        return p;
    }

    ChartParamsPtr ptr() const { return std::make_shared<const ChartParams>(build()); }
};

inline ChartParamsPtr shared(ChartParams p) { return std::make_shared<const ChartParams>(std::move(p)); }

// A view with `strike_count` strikes (none: every strike) and a time window.
inline PanelView panel_view(std::optional<int> strike_count = 40, int time_window_seconds = 0) {
    PanelView v;
    v.panel_strike_count = strike_count ? Tri<int>(*strike_count) : Tri<int>::null();
    v.time_window_seconds = Tri<int>(time_window_seconds);
    return v;
}

}  // namespace pelko::test
