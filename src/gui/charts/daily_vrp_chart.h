#pragma once
// The daily VRP histogram: one bar per trading day of the last three months, growing up or down
// from the mean the panel gives, coloured from the undervalued to the overvalued colour by its
// place in the shown range, with today's live value as an outlined bar. When the last stored day
// is the live day the live value takes that day's slot; otherwise it is added as a new bar when it
// differs from the last stored value. A legend card (High / Low VRP) sits centred over the plot.
//
// The series is the shared list the frame carries, never copied; set_data compares the length,
// the last pair, the live value and day, the mean and the deviation, and repaints only on change.
// The daily axis is not recorded time: the chart neither publishes nor follows the crosshair time.
//
// Two-step build: the constructor ends with _crosshair_init. GUI thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPen>

#include "gui/charts/crosshair_host.h"
#include "managers/daily_live.h"

class QFrame;
class QLabel;

namespace pelko {

namespace detail {
struct DailyVRPChartProbe;
}

// The number of newest trading days the daily VRP views show and rank against (about three
// months).
inline constexpr int DAILY_VRP_WINDOW = 63;

using DailyVrpSeries = std::shared_ptr<const std::vector<std::pair<std::string, double>>>;

// A date built live ("YYYY-MM-DD") as "%m-%d" (axis) or "%m/%d" (read-out); a date read from a
// day file, or any text that is no ISO date, shows its last five characters.
QString daily_date_label(std::string_view date_text, char sep, DailyDates origin);

class DailyVRPChart final : public CrosshairHost {
    Q_OBJECT

public:
    static constexpr int ROTATED_LABEL_W = 18;
    static constexpr int TICK_GAP = 4;
    static constexpr int PAD_RIGHT = 8;
    static constexpr int PAD_TOP = 8;
    static constexpr int PAD_BOTTOM = 22;
    static constexpr int MAX_BARS = DAILY_VRP_WINDOW;
    static constexpr const char* AXIS_LABEL = "Volatility Risk Premium";

    explicit DailyVRPChart(QWidget* parent = nullptr);

    // `live_day` ("YYYY-MM-DD") dates the live value: the stored pair of that day is its slot.
    void set_data(DailyVrpSeries bars, std::optional<double> live_vrp = std::nullopt, double mean = 0.0,
                  double std = 0.0, std::string live_day = {});
    void clear_data();
    // Where the stored bars' dates come from; today's added bar is always a live date.
    void set_dates(DailyDates origin);
    void refresh_theme() override;

protected:
    void _refresh_colors() override;
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct detail::DailyVRPChartProbe;

    // The colour of a bar at `vrp` over [data_min, data_max], all four channels interpolated
    // (t clamped into 0..1); the overvalued colour for a span under 0.001.
    QColor _bar_color(double vrp, double data_min, double data_max) const;

    void _build_legend_overlay();
    void _style_legend();
    void _update_legend_labels();
    void _repaint();

    DailyVrpSeries _bars;
    std::optional<double> _live_vrp;
    double _mean = 0.0;
    double _std = 0.0;
    std::string _live_day;
    DailyDates _dates = DailyDates::Stored;
    int _repaints = 0;  // repaint requests made by this chart

    QColor _pos_color, _neg_color;
    std::array<int, 4> _pos_rgba{}, _neg_rgba{};
    QColor _axis_color, _label_color;
    QPen _pen_zero, _pen_grid, _pen_max_threshold, _pen_min_threshold, _pen_today;
    QFont _font_axis, _font_value, _font_placeholder, _font_label;
    QFontMetrics _fm_axis{QFont()};
    QFontMetrics _fm_value{QFont()};

    QFrame* _legend = nullptr;
    QLabel* _overval_label = nullptr;
    QLabel* _underval_label = nullptr;
};

}  // namespace pelko
