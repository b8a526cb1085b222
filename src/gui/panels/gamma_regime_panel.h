#pragma once
// The Regime panel: the session's aggregate net gamma exposure against the zero line, in both
// weightings (volume and open interest), on the time-series family chart in its signed mode. A
// condensed header reports the newest OI-weighted total and its regime (POS at or above zero,
// NEG below). The drawer's Curves choice draws the two weightings apart ("Split") or their sum
// ("Synthetic", the exposure on synthetic open interest); it never changes a reported number.
//
// The traits follow the frame: the combined series shows the chosen view's traits, the legacy
// OI-only series its own fallback, and a frame without either keeps what is on display, so a
// placeholder frame never flips the chart.
//
// The series is resolved once per frame and traits: the memo holds the frame itself (compared by
// pointer, so a freed frame's address is never taken for it). Beside it, the rows last built are
// kept with what they were built from (the session, the traits, the point count and the first
// and last points): a new frame over the same points, as the series are immutable and only grow,
// reuses them without building or copying anything.
//
// GUI thread only; nothing is locked. update_data lets a failure reach its caller, which logs it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/panels/condensed_header.h"
#include "gui/panels/timeseries_panel_base.h"
#include "managers/chart_params.h"

namespace pelko {

namespace detail {
struct GammaRegimePanelProbe;
}

// Compact money text: "--" for none (and for a value that is not finite); else the sign, `cs`
// and the magnitude in B with one decimal, M or K with none, or whole units with "," between
// thousands; halves go to the even neighbour and a unit is kept when rounding reaches the next
// one (999,600 reads $1000K).
std::string _format_currency(std::optional<double> value, std::string_view cs = "$");
// The same with "+" before a value above zero.
std::string _format_currency_signed(std::optional<double> value, std::string_view cs = "$");

// Split: the volume-weighted total solid and the OI-weighted total dotted, both sign-coloured.
extern const TimeseriesTraits REGIME_TRAITS;

class GammaRegimePanel final : public TimeseriesPanelBase {
    Q_OBJECT

public:
    static constexpr std::string_view CLASS_PANEL_ID = "gamma_regime";
    static constexpr std::string_view CLASS_PANEL_TITLE = "Regime";
    static constexpr std::size_t OI = 3;  // field of the OI-weighted total in a combined point
    static constexpr int CHART_MIN_HEIGHT = 60;

    explicit GammaRegimePanel(QWidget* parent = nullptr, std::optional<std::string> panel_id = std::nullopt);
    ~GammaRegimePanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;

protected:
    void _init_ui() override;
    void _apply_theme() override;
    void _build_drawer_sections() override;
    TimeseriesRowsPtr _resolve_series(const ChartParamsPtr& chart_params) override;
    DrawerValue _drawer_get(const std::string& key, const DrawerValue& default_value) const override;
    void _drawer_set(const std::string& key, const DrawerValue& value) override;

private:
    friend struct detail::GammaRegimePanelProbe;

    // The OI-weighted total the header reports, in every view: the combined series' newest OI
    // value, else the legacy series' newest value; none without either.
    static std::optional<double> _latest_oi(const ChartParams& chart_params);
    static FormattedValue _fmt_net_gex(double raw_value, const std::string& key, const ChartParams& chart_params);
    static FormattedValue _fmt_regime(double raw_value, const std::string& key, const ChartParams& chart_params);

    // What a set of built rows was built from.
    struct RowsSource {
        std::string traits_key;
        std::uint64_t session = 0;
        std::size_t count = 0;
        std::optional<NetGammaVolPoint> first_combined, last_combined;
        std::optional<GammaRegimePoint> first_legacy, last_legacy;
        bool operator==(const RowsSource&) const = default;
    };

    const TimeseriesTraits& _display_traits(const ChartParams& chart_params) const;
    void _build_compact(QVBoxLayout* layout);
    RowsSource _rows_source(const ChartParams& chart_params) const;
    TimeseriesRowsPtr _build_rows(const ChartParams& chart_params) const;
    std::string _view_key() const { return _key("_regime_view"); }

    std::string _view = "split";         // "split" or "synth"
    std::optional<bool> _view_enabled;   // none until a frame carries a series
    // The memo: the frame (held), the traits key and the rows resolved for them.
    ChartParamsPtr _rs_cp;
    std::optional<std::string> _rs_key;
    TimeseriesRowsPtr _rs_series;
    // The rows last built and what they were built from.
    std::optional<RowsSource> _built_from;
    TimeseriesRowsPtr _built_rows;
    std::uint64_t _resolutions = 0;  // memo misses
    std::uint64_t _builds = 0;       // rows built
    std::vector<QFrame*> _header_dividers;
    RowWrites _label_writes;
};

}  // namespace pelko
