#pragma once
// The Volatility Skew panel: the frame's ATM implied volatility and put skew in a one-line
// condensed header, and below it the smile of the frame's chain (SkewChart). A header button
// switches the chart between the same-day smile ("0DTE") and the smiles of up to five expiries
// ("Surface"); it is offered only on frames that carry the live multi-expiry store, and the
// choice outlives the button's absence, header rebuilds and theme switches. Nothing is stored.
//
// The put skew is the one shared definition (_compute_put_skew), so the header agrees with the
// metrics sidebar on every frame. A keyless frame (the instrument switch) empties the chart.
//
// GUI thread only. update_data lets a failure reach its caller, which logs it.

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "gui/panels/base_panel.h"
#include "gui/panels/condensed_header.h"

class QFrame;
class QPushButton;

namespace pelko {

class SkewChart;

namespace detail {
struct VolSkewPanelProbe;
}

class VolSkewPanel final : public BasePanel {
    Q_OBJECT

public:
    static constexpr const char* KEY_ATM_IV = "atm_iv_display";
    static constexpr const char* KEY_PUT_SKEW = "put_skew";
    static constexpr const char* TIP_ATM_IV =
        "ATM Implied Volatility (0DTE)\n"
        "Call and put averaged per strike, the nearest priced strike and its\n"
        "two neighbours weighted 50/25/25 (one definition on every feed).\n"
        "Annualized; 0.15 = 15%.";
    static constexpr const char* TIP_PUT_SKEW =
        "Put Skew (25-delta).\n"
        "IV(25\u0394 put) \u2212 IV(ATM) in vol points.\n"
        "Uses the feed's put deltas where it ships them, else the 3rd-5th\n"
        "out-of-the-money puts.\n"
        "> 0 = Normal skew (downside protection demand)\n"
        "< 0 = Inverted (unusual)";
    static constexpr const char* SURFACE_TOOLTIP =
        "0DTE: Single composite OTM smile from live options.\n"
        "Surface: Overlay IV smiles from 5 expirations.\n"
        "\n"
        "Surface mode requires Weekly GEX data.";

    explicit VolSkewPanel(QWidget* parent = nullptr, std::optional<std::string> panel_id = std::nullopt);
    ~VolSkewPanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    std::vector<CrosshairHost*> charts() const override;
    void redraw_last_frame() override;

protected:
    void _init_ui() override;
    void _apply_theme() override;
    detail::HeaderBar* _create_panel_header() override;

private:
    friend struct detail::VolSkewPanelProbe;

    static const PanelClass CLASS;
    static constexpr int DOCK_MIN_WIDTH_PX = 160;
    static constexpr int CHART_MIN_HEIGHT = 80;
    static constexpr int SURFACE_BTN_H = 20;

    // The two header formatters: plain functions of the frame.
    static FormattedValue _fmt_atm_iv(double raw, const std::string& key, const ChartParams& params);
    static FormattedValue _fmt_put_skew(double raw, const std::string& key, const ChartParams& params);

    void _build_compact(QVBoxLayout* layout);
    void _set_surface_available(bool available);
    void _on_surface_toggle_clicked();
    void _update_surface(const ChartParams& params);
    QString _surface_text() const;

    ChartParamsPtr _last_chart_params;
    bool _surface_enabled = false;
    bool _surface_available = false;
    QPointer<QPushButton> _surface_toggle_btn;  // the current header's; null without one
    std::vector<QFrame*> _header_dividers;
    SkewChart* _skew_chart = nullptr;  // child; null only before _init_ui
    RowWrites _label_writes;           // every value label write, for tests and benchmarks
};

}  // namespace pelko
