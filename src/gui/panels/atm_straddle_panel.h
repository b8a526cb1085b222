#pragma once
// The ATM straddle panel ("ATM Volatility"): a one-line header reading the straddle, the move it
// prices as a share of spot, the ATM IV and the IV's z-score against its half-hour norm; below
// it the straddle chart; beside it a settings drawer whose legend shows or hides each reading and
// draws it as a pane or a ribbon. The drawer state, the legend choices and the chart's divider
// proportions per layout are stored per slot in UI_SETTINGS under the slot id and a suffix.
//
// A frame feeds the chart first and then reads every readout off the chart's last point, so the
// header and the legend always show the live end of the drawn lines; the frame's own straddle
// serves only while the chart holds none. Labels are written only when their text or style text
// changed.
//
// GUI thread only. update_data lets a failure reach its caller, which logs it.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "gui/charts/straddle_readings.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/condensed_header.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/settings_drawer.h"

namespace pelko {

class StraddleChart;

namespace detail {
struct ATMStraddlePanelProbe;
}

class ATMStraddlePanel final : public BasePanel {
    Q_OBJECT

public:
    static constexpr const char* LABEL_STRADDLE = "ATM Straddle";
    static constexpr const char* LABEL_IMPLIED = "ATM Straddle (Implied)";
    static constexpr const char* ROW_KEY = "atm_straddle";

    explicit ATMStraddlePanel(QWidget* parent = nullptr, std::optional<std::string> panel_id = std::nullopt);
    ~ATMStraddlePanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    std::vector<CrosshairHost*> charts() const override;
    void redraw_last_frame() override;

    // Reading -> (colour text, line glyph): the Appearance colour and style of each legend row.
    using SeriesColors = std::vector<std::pair<std::string, std::pair<LegendColor, std::string>>>;

protected:
    void _init_ui() override;
    void _apply_theme() override;
    detail::HeaderBar* _create_panel_header() override;

private:
    friend struct detail::ATMStraddlePanelProbe;

    static SeriesColors _series_colors();

    static const PanelClass CLASS;
    static constexpr int DOCK_MIN_WIDTH_PX = 160;
    static constexpr int CHART_MIN_HEIGHT = 60;

    std::string _key(std::string_view suffix) const { return PANEL_ID + std::string(suffix); }
    void _build_compact(QVBoxLayout* parent);
    void _toggle_drawer();
    straddle::ReadingFlags _series_visible() const;
    straddle::ReadingStyles _series_styles() const;
    std::string _split_prefix() const { return _key("_split_"); }
    std::map<std::string, nlohmann::ordered_json, std::less<>> _splits() const;
    void _on_split_changed(const QString& layout, const QList<double>& shares);
    void _apply_series_state();
    void _on_legend_toggle(const std::string& name, bool visible);
    void _on_legend_style(const std::string& name, const std::string& style);

    void _sync_label(const ChartParams& params);
    void _sync_legend(const ChartParams& params);
    FormattedValue _fmt_straddle(double value, const std::string& key, const ChartParams& params);

    ChartParamsPtr _last_chart_params;
    std::optional<PanelView> _last_view;  // the view that came with it
    std::optional<std::string> _label_now;
    StraddleChart* _straddle_chart = nullptr;  // a child; null only before _init_ui
    SettingsDrawer* _drawer = nullptr;         // a child
    SeriesColors _legend_colors;
    RowWrites _label_writes;  // every header and compact label write, for tests and benchmarks
};

}  // namespace pelko
