#pragma once
// The Daily VRP panel ("Daily Volatility Risk Premium"): today's volatility risk premium against
// the last three months. A header of four metrics (the live VRP, its percentile among the stored
// days, its distance from their mean, that mean) coloured along the undervalued-to-overvalued
// gradient of the bars; below it a splitter with the daily VRP histogram over the index's daily
// candles of the same days.
//
// The daily lists are the frame's shared immutable vectors: a new list is recognised by pointer,
// so an unchanged one costs no recomputation. The live day (the trading day of the session close,
// else of the clock's now) decides today's slot: a stored pair dated the live day is that day's
// slot, which the live value takes in the histogram, the window mean, the colour range and the
// rank, so no day counts twice. A keyless frame (the instrument switch) clears both charts. The
// panel stores nothing and has no settings.
//
// GUI thread only. update_data lets a failure reach its caller, which logs it.

#include <optional>
#include <string>
#include <vector>

#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/condensed_header.h"
#include "managers/history_series.h"

class QSplitter;

namespace pelko {

class DailyCandlestickChart;

namespace detail {
struct DailyVRPPanelProbe;
}

class DailyVRPPanel final : public BasePanel {
    Q_OBJECT

public:
    static constexpr int PCT_WINDOW = DAILY_VRP_WINDOW;

    // `clock` dates the live day while the frame carries no session close; empty: the system clock.
    explicit DailyVRPPanel(QWidget* parent = nullptr, std::optional<std::string> panel_id = std::nullopt,
                           WallClock clock = {});
    ~DailyVRPPanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    std::vector<CrosshairHost*> charts() const override;
    CrosshairHost* main_chart() const override;
    void redraw_last_frame() override;

protected:
    void _init_ui() override;
    void _apply_theme() override;

private:
    friend struct detail::DailyVRPPanelProbe;

    static const PanelClass CLASS;
    static constexpr int DOCK_MIN_WIDTH_PX = 180;
    static constexpr int CHART_MIN_HEIGHT = 60;

    void _build_compact(QVBoxLayout* layout);
    // The accepted bars of the histogram's stored days, in their order; every accepted bar while
    // either list is empty. Kept until either accepted list changes.
    const std::vector<DailyBar>& _sync_ohlc_to_vrp();
    const std::string& _live_day(const ChartParams& params);

    DailyVrpSeries _last_daily_series = empty_series<std::pair<std::string, double>>();
    double _last_daily_mean = 0.0;  // of the newest stored window, as stored
    double _last_daily_std = 0.0;
    SharedSeries<DailyBar> _last_ohlc = empty_series<DailyBar>();
    ChartParamsPtr _last_chart_params;
    DailyVRPChart* _chart = nullptr;  // children; null only before _init_ui
    DailyCandlestickChart* _candle_chart = nullptr;
    QSplitter* _chart_splitter = nullptr;
    CondensedGrid* _header = nullptr;

    WallClock _clock;
    std::optional<double> _live_day_close;  // the session close the cached live day was read from
    std::string _live_day_text;
    bool _synced_valid = false;
    std::vector<DailyBar> _synced_ohlc;
    RowWrites _label_writes;  // every value label write, for tests and benchmarks
};

}  // namespace pelko
