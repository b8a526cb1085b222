#pragma once
// The time-series panels' test bench: a temporary configuration with the theme installed, family
// panels built the way the workspace builds them, a single-purpose panel on the bare base, the
// per-panel view, and readers of what the chart, drawer and card show. The frame builder is
// TimeseriesFrame (support/timeseries_frames.h). Header-only.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "gui/charts/timeseries_chart_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_legend_pin_probe.h"
#include "gui/panels/timeseries_panel.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui/theme/theme_test_support.h"
#include "support/timeseries_frames.h"

namespace pelko::test {

using BaseProbe = detail::TimeseriesPanelBaseProbe;
using TsProbe = detail::TimeseriesPanelProbe;

// A single-purpose panel on the bare base: fixed traits, no drawer section, the default series.
class SinglePanel final : public TimeseriesPanelBase {
public:
    explicit SinglePanel(TimeseriesTraits traits) : TimeseriesPanelBase("Single", nullptr, "single") {
        _traits = std::move(traits);
    }
    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override {
        _last_chart_params = chart_params;
        _last_view = view;
        _push_series(chart_params, view);
    }

protected:
    void _init_ui() override {
        _init_timeseries_state();
        auto* row = new QHBoxLayout();
        main_layout()->addLayout(row, 1);
        row->addWidget(_create_chart(), 1);
        _create_drawer(row);
    }
};

struct TsBench {
    ThemeSandbox theme;

    Section& ui() { return theme.store->UI_SETTINGS; }
    Section& chart_settings() { return theme.store->CHART_SETTINGS; }

    std::unique_ptr<TimeseriesPanel> panel(std::string_view slot = "timeseries_1",
                                           std::optional<std::string> default_source = std::nullopt) {
        auto p = BasePanel::create<TimeseriesPanel>(slot, std::move(default_source));
        p->resize(900, 500);
        return p;
    }
    std::unique_ptr<SinglePanel> single(const TimeseriesTraits& traits) {
        auto p = BasePanel::create<SinglePanel>(traits);
        p->resize(900, 500);
        return p;
    }
};

inline PanelView ts_view(int time_window_seconds = 0) {
    PanelView v;
    v.time_window_seconds = Tri<int>(time_window_seconds);
    return v;
}

inline ChartParamsPtr shared_frame(ChartParams p) { return std::make_shared<const ChartParams>(std::move(p)); }

inline TimeseriesFamilyChart& chart_of(TimeseriesPanelBase& p) { return *BaseProbe::chart(p); }
inline SettingsDrawer& drawer_of(TimeseriesPanelBase& p) { return *BaseProbe::drawer(p); }
inline ChartLegendPin& card_of(TimeseriesPanelBase& p) { return *BaseProbe::legend_pin(p); }

// What the chart was last handed; empty when nothing.
inline TimeseriesRows chart_rows(TimeseriesPanelBase& p) {
    const TimeseriesRowsPtr& s = detail::TimeSeriesChartProbe::series(chart_of(p));
    return s ? *s : TimeseriesRows{};
}

// A dropdown's entries and its current entry.
inline std::vector<std::string> dropdown_items(TimeseriesPanelBase& p, const std::string& key) {
    QComboBox* box = drawer_of(p).dropdown(key);
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}
inline std::string dropdown_current(TimeseriesPanelBase& p, const std::string& key) {
    return drawer_of(p).dropdown(key)->currentText().toStdString();
}

inline std::string drawer_value(TimeseriesPanelBase& p, const std::string& name) {
    return drawer_of(p).legend_row(name).value().readout->text().toStdString();
}
inline std::string card_value(TimeseriesPanelBase& p, const std::string& name) {
    return detail::ChartLegendPinProbe::value(card_of(p), name)->text().toStdString();
}

}  // namespace pelko::test
