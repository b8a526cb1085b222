#pragma once
// The index's daily candles under the daily VRP histogram: one slot per trading day, oldest on
// the left, with the live price moving the newest candle (its high, low and close) while the day
// trades. A price axis with its labels, a rotated title, dotted grid lines and the candles; no
// dates, no legend. Hovering reads the day's date and its open, high, low and close.
//
// set_data compares the bar count, the last bar and the live price only, so the same list can be
// handed over on every frame without a repaint. The daily axis is not recorded time: the chart
// neither publishes nor follows the crosshair time.
//
// Two-step build: the constructor ends with _crosshair_init. GUI thread only.

#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPen>

#include "data/provider_protocol.h"
#include "gui/charts/crosshair_host.h"
#include "gui/charts/daily_vrp_chart.h"

namespace pelko {

namespace detail {
struct DailyCandlestickChartProbe;
}

class DailyCandlestickChart final : public CrosshairHost {
    Q_OBJECT

public:
    static constexpr int ROTATED_LABEL_W = 18;
    static constexpr int TICK_GAP = 4;
    static constexpr int PAD_RIGHT = 8;
    static constexpr int PAD_TOP = 6;
    static constexpr int PAD_BOTTOM = 4;
    static constexpr int MAX_BARS = DAILY_VRP_WINDOW;  // the days the histogram above shows
    static constexpr const char* AXIS_LABEL = "Spot Price";

    explicit DailyCandlestickChart(QWidget* parent = nullptr);

    // Keeps the last `max_bars` (none or 0: MAX_BARS) bars.
    void set_data(const std::vector<DailyBar>& ohlc_bars, std::optional<double> live_price = std::nullopt,
                  std::optional<int> max_bars = std::nullopt);
    void clear_data();
    // Where the bars' dates come from (the read-out's date form).
    void set_dates(DailyDates origin);
    void refresh_theme() override;

protected:
    void _refresh_colors() override;
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override;

private:
    friend struct detail::DailyCandlestickChartProbe;

    void _repaint();

    std::vector<DailyBar> _bars;
    std::optional<double> _live_price;
    DailyDates _dates = DailyDates::Stored;
    int _repaints = 0;  // repaint requests made by this chart

    QColor _bull_color, _bear_color, _axis_color, _label_color;
    QPen _pen_grid, _pen_wick_bull, _pen_wick_bear;
    QFont _font_axis, _font_label;
    QFontMetrics _fm_axis{QFont()};
};

}  // namespace pelko
