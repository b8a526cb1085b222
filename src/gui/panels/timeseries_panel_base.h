#pragma once
// What every time-series panel does apart from choosing what it plots: the family chart with the
// pinned legend card over it, the settings drawer whose LEGEND section lists the plotted elements
// with live values, the settings pill that opens and closes the drawer, and the per-frame hand-off
// of the series to the chart (cut to the panel's time window, with the futures transform for the
// price labels).
//
// It serves two kinds of panel: the family panel (TimeseriesPanel), which adds a Source and an
// Expiry choice and a stored spec, and single-purpose panels that bring their own traits and add
// no drawer section. A subclass, in its _init_ui: sets _traits, calls _init_timeseries_state,
// places the chart from _create_chart in its layout, then calls _create_drawer with the row that
// holds the drawer. Its update_data keeps the frame and ends with _push_series. Whenever it
// replaces _traits it hands them to the chart and clears _legend_sig, so the next hand-off
// rebuilds the legend rows.
//
// The legend (timeseries_panel_base_legend.cpp) is rebuilt only when _legend_signature() changes;
// other frames restyle its rows (sign-coloured rows follow their newest value) and refresh their
// values. Colours and values read the series through _resolve_series, the same series the chart
// draws. Per-element visibility, the pin and the drawer's open state are stored per panel in
// UI_SETTINGS under the panel id followed by a suffix.
//
// GUI thread only; nothing is locked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/futures_transform.h"
#include "gui/charts/timeseries_spec.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/settings_drawer.h"

class QHBoxLayout;

namespace pelko {

class ChartLegendPin;
class TimeseriesFamilyChart;

namespace detail {
struct TimeseriesPanelBaseProbe;
}

// The value text of one legend element, `v` being its newest value: "pct" one decimal and "%"
// (nothing for a 0 spot or IV), "price" through `xf` with one decimal and a comma between
// thousands (nothing for 0), "raw" signed with three decimals, "money" compact; any other format,
// and a value that is not finite, read as nothing.
std::string timeseries_value_text(const LegendElement& element, double v, const FuturesTransform& xf);
// `value` with one decimal and a comma between thousands: 5432.1 -> "5,432.1".
std::string price_with_commas(double value);

class TimeseriesPanelBase : public BasePanel {
    Q_OBJECT

public:
    static constexpr int DOCK_MIN_WIDTH_PX = 180;
    static constexpr int CHART_MIN_HEIGHT = 80;

    ~TimeseriesPanelBase() override;

    std::vector<CrosshairHost*> charts() const override;
    CrosshairHost* main_chart() const override;
    void redraw_last_frame() override;

protected:
    // `title` is the class's PANEL_TITLE; every time-series panel has the settings pill, no
    // Futures pill and a 180 px width floor.
    explicit TimeseriesPanelBase(std::string title, QWidget* parent = nullptr,
                                 std::optional<std::string> panel_id = std::nullopt);

    // ---- what a subclass calls (timeseries_panel_base.cpp)
    void _init_timeseries_state();
    TimeseriesFamilyChart* _create_chart(int minimum_height = CHART_MIN_HEIGHT);
    SettingsDrawer* _create_drawer(QHBoxLayout* content_row);
    // Legend, series, time-window cut, then the chart. A null frame reads as an empty one.
    void _push_series(const ChartParamsPtr& chart_params, const PanelView& view);
    // The panel's key in UI_SETTINGS: the panel id followed by `suffix`.
    std::string _key(std::string_view suffix) const;
    // A stored flag's truth; `fallback` when the key is absent.
    static bool _stored_flag(const std::string& key, bool fallback);

    // ---- hooks (base versions as stated)
    // The legend rebuild gate: the traits' key.
    virtual std::string _legend_signature() const;
    // Adds the subclass's sections above LEGEND; none.
    virtual void _build_drawer_sections() {}
    // The series the frame plots: the frame's series under the traits' series key.
    virtual TimeseriesRowsPtr _resolve_series(const ChartParamsPtr& chart_params);
    // The drawer's storage for the subclass's own rows: the default, and nothing stored.
    virtual DrawerValue _drawer_get(const std::string& key, const DrawerValue& default_value) const;
    virtual void _drawer_set(const std::string& key, const DrawerValue& value);

    detail::HeaderBar* _create_panel_header() override;
    void _apply_theme() override;

    void _toggle_drawer();

    // ---- legend (timeseries_panel_base_legend.cpp)
    void _refresh_legend(const ChartParamsPtr& chart_params);
    void _update_legend_values(const ChartParamsPtr& chart_params);
    std::string _element_color(const std::string& name, const ChartParamsPtr& cp);
    std::string _element_value_str(const std::string& name, const ChartParamsPtr& cp);
    void _on_legend_toggle(const std::string& name, bool visible);
    void _on_pin_row_clicked(const std::string& name);
    void _on_legend_pin_toggled(bool pinned);

    // ---- state shared with subclasses
    TimeseriesTraits _traits;
    std::optional<std::string> _legend_sig;  // none: rebuild the rows at the next hand-off
    ChartParamsPtr _last_chart_params;       // null before the first frame
    std::optional<PanelView> _last_view;     // the view that came with it
    bool _legend_pinned = false;
    TimeseriesFamilyChart* _chart = nullptr;  // null until _create_chart
    ChartLegendPin* _legend_pin = nullptr;    // a child of the chart
    SettingsDrawer* _drawer = nullptr;        // null until _create_drawer

private:
    friend struct detail::TimeseriesPanelBaseProbe;

    // The first legend element named `name`; null for none.
    const LegendElement* _element(const std::string& name) const;
};

}  // namespace pelko
