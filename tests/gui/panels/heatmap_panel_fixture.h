#pragma once
// The heatmap panel's test bench: a temporary configuration with the theme installed, panels
// built the way the workspace builds them, a frame builder for the surfaces and levels a panel
// reads, and readers of what the chart, drawer and card show. Header-only.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QLabel>

#include "data/strike_axis_pool.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_legend_pin_probe.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/panels/heatmap_panel_probe.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_expiry_views.h"
#include "managers/chart_params.h"

namespace pelko::test {

using HmProbe = detail::HeatmapPanelProbe;
using HmChartProbe = detail::HeatmapChartProbe;

struct HmBench {
    ThemeSandbox theme;

    Section& ui() { return theme.store->UI_SETTINGS; }
    Section& chart_settings() { return theme.store->CHART_SETTINGS; }

    std::unique_ptr<HeatmapPanel> panel(std::string_view slot = "heatmap_1",
                                        std::optional<std::string> default_source = std::nullopt) {
        auto p = BasePanel::create<HeatmapPanel>(slot, std::move(default_source));
        p->resize(900, 500);
        return p;
    }
};

// ---------------------------------------------------------------- surfaces

inline const std::vector<double>& test_strikes() {
    static const std::vector<double> s = {4990.0, 4995.0, 5000.0, 5005.0, 5010.0};
    return s;
}

// A recorded same-day surface of `n` columns, every value `value` (0: an all-zero surface).
inline HeatmapSeriesChoice recorded(int n, double value = 1.0, HeatmapLevels levels = {}) {
    if (n <= 0) return {};
    std::vector<HeatmapItem> items;
    for (int i = 0; i < n; ++i) {
        StrikeValues pairs;
        for (double s : test_strikes()) pairs.emplace_back(s, value * (s > 5000.0 ? 1.0 : -1.0));
        items.push_back(HeatmapItem::from_pairs(1'700'000'000.0 + 60.0 * i, 5001.0, pairs, levels));
    }
    return HeatmapSeriesChoice{nullptr, std::make_shared<const std::vector<HeatmapItem>>(std::move(items))};
}

// A live far-expiry surface of `n` columns whose items carry `levels`.
inline LiveHeatmapLog::ViewPtr far_surface(int n = 3, std::optional<LiveHeatmapLevels> levels = std::nullopt) {
    static StrikeAxisPool pool;
    LiveHeatmapLog log;
    for (int i = 0; i < n; ++i) {
        std::vector<double> values(test_strikes().size(), 2.0);
        log.append(make_heatmap_item(pool, 1'700'000'000.0 + 60.0 * i, 5001.0, test_strikes(), std::move(values), levels));
    }
    return log.view();
}

// ---------------------------------------------------------------- frames

// A frame of the raw feed with the raw feed active: gamma surfaces by volume and open interest,
// vanna, delta and the recorded charm, a spot, levels, the expected move and the GTBR.
inline ChartParams raw_frame(int columns = 3) {
    ChartParams p;
    p.feed.precomputed_feed = FeedFamily::Raw;
    p.feed.feed_precomputed = FeedFamily::Raw;
    p.heatmaps.gex_heatmap_series = recorded(columns);
    p.heatmaps.gex_heatmap_series_oi = recorded(columns);
    p.heatmaps.vanna_heatmap_series = recorded(columns);
    p.heatmaps.delta_heatmap_series = recorded(columns);
    p.heatmaps.charm_hist_heatmap_series = recorded(columns);
    p.frame.spot_price = 5001.25;
    p.frame.is_live_mode = true;
    p.frame.data_session_token = 7;
    p.instrument.index_symbol = "IDX";
    p.instrument.strike_step = 5.0;
    p.instrument.strike_decimals = 0;
    p.levels.zero_gamma = 4995.0;
    p.levels.call_wall = 5010.0;
    p.levels.put_wall = 4990.0;
    p.levels.max_pain = 5000.0;
    p.levels.expected_move_upper = 5030.0;
    p.levels.expected_move_lower = 4970.0;
    p.gtbr.upper = 5020.0;
    p.gtbr.lower = 4980.0;
    p.gtbr.forward = {{1'700'000'300.0, 5021.0, 4979.0}};
    return p;
}

// A frame of the pre-computed feed with that feed active: the raw frame's surfaces plus the State
// GEX column and surface, the State Gamma surface and the State levels.
inline ChartParams pre_frame(int columns = 3) {
    ChartParams p = raw_frame(columns);
    p.feed.precomputed_feed = FeedFamily::Precomputed;
    p.feed.feed_precomputed = FeedFamily::Precomputed;
    p.feed.gex_has_state = true;
    p.heatmaps.gex_heatmap_series_state = recorded(columns);
    p.heatmaps.gamma_state_heatmap_series = recorded(columns);
    p.levels.state_levels = StateLevels{4996.0, 5015.0, 4985.0, 1.0e9};
    p.levels.state_greek_levels = NumberFields{{"z_mlgamma", 5005.0}, {"z_msgamma", 4990.0}};
    return p;
}

// The record as the assembler hands it out: with its far-expiry views.
inline ChartParamsPtr shared(ChartParams p) {
    attach_expiry_views(p);
    return std::make_shared<const ChartParams>(std::move(p));
}

inline PanelView hm_view(int strike_count = 30, int time_window_seconds = 0) {
    PanelView v;
    v.panel_strike_count = Tri<int>(strike_count);
    v.time_window_seconds = Tri<int>(time_window_seconds);
    return v;
}

// ---------------------------------------------------------------- readers

inline HeatmapChart& chart_of(HeatmapPanel& p) { return *HmProbe::chart(p); }
inline SettingsDrawer& drawer_of(HeatmapPanel& p) { return *HmProbe::drawer(p); }
inline ChartLegendPin& card_of(HeatmapPanel& p) { return *HmProbe::legend_pin(p); }

inline std::vector<std::string> dropdown_items(HeatmapPanel& p, const std::string& key) {
    QComboBox* box = drawer_of(p).dropdown(key);
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}
inline std::string dropdown_current(HeatmapPanel& p, const std::string& key) {
    return drawer_of(p).dropdown(key)->currentText().toStdString();
}
inline bool row_shown(HeatmapPanel& p, const std::string& key) {
    return !drawer_of(p).row(key).value().container->isHidden();
}
inline bool row_enabled(HeatmapPanel& p, const std::string& key) { return drawer_of(p).row(key).value().enabled; }
inline int slider_value(HeatmapPanel& p, const std::string& key) {
    return drawer_of(p).slider(key).value().slider->value();
}

// The legend rows the drawer shows, in order.
inline std::vector<std::string> legend_names(HeatmapPanel& p) {
    std::vector<std::string> out;
    if (const auto& sig = HmProbe::legend_sig(p))
        for (const auto& [name, label] : *sig) out.push_back(name);
    return out;
}
inline std::string drawer_value(HeatmapPanel& p, const std::string& name) {
    return drawer_of(p).legend_row(name).value().readout->text().toStdString();
}

}  // namespace pelko::test
