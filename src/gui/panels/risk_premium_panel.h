#pragma once
// The Volatility Spread panel: today's 30-day implied volatility (the volatility index), the
// 20-day historical volatility of the index and their spread in a one-line header, the spread
// coloured by its sign; below it the daily IV-versus-HV chart with today's point on the live
// values. Volatilities are decimal fractions shown times 100 with one decimal and "%".
//
// The header writes a label only when its text or style text changes; the chart decides itself
// whether a frame changed anything. A frame without a daily series leaves the chart as it is,
// except the keyless frame of an instrument switch, which clears it. The panel stores nothing and
// has no settings.
//
// GUI thread only. update_data lets a failure reach its caller, which logs it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/panels/base_panel.h"
#include "gui/panels/condensed_header.h"

namespace pelko {

class IVvsHVChart;

namespace detail {
struct VolatilitySpreadPanelProbe;
}

class VolatilitySpreadPanel final : public BasePanel {
    Q_OBJECT

public:
    static constexpr std::string_view TIP_IV =
        "Implied Volatility (30-day) from the volatility index.\nAnnualized market expectation of future volatility.";
    static constexpr std::string_view TIP_HV =
        "Historical Volatility (20-day)\nAnnualized realized volatility from 20 daily closes.";
    static constexpr std::string_view TIP_SPREAD =
        "IV - HV Spread (vol points)\n> 0 = Options priced above realized vol (premium)\n"
        "< 0 = Options priced below realized vol (discount)";
    static constexpr int DOCK_MIN_WIDTH_PX = 160;
    static constexpr int CHART_MIN_HEIGHT = 80;

    explicit VolatilitySpreadPanel(QWidget* parent = nullptr, std::optional<std::string> panel_id = std::nullopt);
    ~VolatilitySpreadPanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    std::vector<CrosshairHost*> charts() const override;
    void redraw_last_frame() override;

    // The chart, for the window's direct refresh when the line or grid settings change.
    IVvsHVChart* iv_hv_chart() const { return _iv_hv_chart; }
    // The frame last received (the keyless one before any).
    const ChartParamsPtr& last_chart_params() const { return _last_chart_params; }

protected:
    void _init_ui() override;
    void _apply_theme() override;

private:
    friend struct detail::VolatilitySpreadPanelProbe;

    static const PanelClass CLASS;

    void _build_compact(QVBoxLayout* parent);

    IVvsHVChart* _iv_hv_chart = nullptr;
    ChartParamsPtr _last_chart_params;
    std::vector<QFrame*> _header_dividers;
    RowWrites _label_writes;  // every value label write, for tests
};

}  // namespace pelko
