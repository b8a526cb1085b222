#pragma once
// The daily IV-versus-HV chart of the volatility spread panel: one point per trading day of the
// 30-day implied volatility (the volatility index) and the 20-day historical volatility of the
// index, on one shared percent axis, with the band between the two lines filled in the premium
// colour where IV is above HV and in the discount colour where HV is above IV, split exactly at
// every crossing. Each piece of the band is as opaque as its gap is large against the largest gap
// on screen and fades from its upper edge down. Today's point follows the live IV and HV when
// they are known. A legend card sits centred over the top of the plot.
//
// The series is the frame's shared immutable list, never copied or edited. set_data compares
// the length, the two live values and the last point only (the producer never changes an older
// day), so an unchanged frame keeps the cached backdrop. The x axis is trading days, not recorded
// time: the chart neither publishes nor follows the crosshair time.
//
// The two newest values are tags in the value-label column; a tick label they would cover is not
// drawn (its grid line is).
//
// Volatilities are decimal fractions (0.185 is 18.5 %). A value that is not finite is left out:
// of the range and the largest gap, of the fills touching it, of the lines (which break there),
// of the end dots and tags; the read-out shows "--" for it.
//
// Two-step build: the constructor ends with _crosshair_init. GUI thread only.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPen>

#include "gui/charts/crosshair_host.h"
#include "managers/daily_live.h"
#include "managers/history_series.h"

class QFrame;
class QLabel;

namespace pelko {

namespace detail {
struct IVvsHVChartProbe;
}

// (date text, IV, HV), oldest first.
using IvHvPoint = std::tuple<std::string, double, double>;
using IvHvSeries = SharedSeries<IvHvPoint>;

// The value axis of one paint: whole steps at least half a vol point beyond the data.
struct IvHvAxis {
    double v_min = 0.0;
    double v_max = 0.0;
    double tick_step = 0.0;
};

class IVvsHVChart final : public CrosshairHost {
    Q_OBJECT

public:
    static constexpr int ROTATED_LABEL_W = 18;
    static constexpr int TICK_GAP = 4;
    static constexpr int PAD_RIGHT = 8;
    static constexpr int PAD_TOP = 8;
    static constexpr int PAD_BOTTOM = 20;
    static constexpr const char* AXIS_LABEL = "Vol %";
    static constexpr double MIN_FILL_STRENGTH = 0.25;

    explicit IVvsHVChart(QWidget* parent = nullptr);

    // Stores the series and today's live values and repaints, unless the length, both live
    // values and the last point are all unchanged. A live value that is not a number is none.
    void set_data(IvHvSeries daily_series, std::optional<double> live_iv = std::nullopt,
                  std::optional<double> live_hv = std::nullopt);
    // Empties the chart (the waiting text) and forgets the live values.
    void clear_data();
    // Where the series' dates come from (the date labels' and read-out's form).
    void set_dates(DailyDates origin);

protected:
    void _refresh_colors() override;
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct detail::IVvsHVChartProbe;

    // ---- the painting's arithmetic, pure
    // The axis for data spanning [raw_min, raw_max].
    static IvHvAxis _value_axis(double raw_min, double raw_max);
    // The tick values: a running value from the first whole step at or above v_min, the step
    // added each time, kept while inside [v_min, v_max].
    static std::vector<double> _tick_values(const IvHvAxis& axis);
    // The legend card's x for a chart `width` wide and a card `card_w` wide.
    static int _legend_x(int width, int card_w);
    // A piece's opacity at its upper and at its lower edge, for the user's `alpha` and the
    // piece's `strength` (clamped into 0..1).
    static std::pair<int, int> _fill_alphas(int alpha, double strength);
    // The days that get a middle date label, for n days over a plot `plot_w` wide.
    static std::vector<int> _middle_date_days(int n, double plot_w);
    // The axis and read-out text of a date: "%m/%d" of a date built live, else the text's last
    // five characters.
    static QString _date_text(std::string_view date, DailyDates origin);

    void _build_legend_overlay();
    void _update_legend_labels();
    void _repaint();
    void _fill_segment(QPainter& painter, double x1, double x2, double iv_y1, double iv_y2, double hv_y1,
                       double hv_y2, bool premium, double strength) const;
    void _draw_endpoint(QPainter& painter, double x, double y, const QColor& color) const;

    IvHvSeries _daily_series = empty_series<IvHvPoint>();
    std::optional<double> _live_iv;
    std::optional<double> _live_hv;
    DailyDates _dates = DailyDates::Stored;
    int _repaints = 0;  // repaint requests made by this chart

    QColor _iv_color, _hv_color;
    QPen _pen_iv, _pen_hv;
    int _line_thickness = 1;  // the pens' width, read by the endpoint dots
    QColor _fill_premium, _fill_discount;
    std::array<int, 4> _prem_rgba{}, _disc_rgba{};
    QColor _grid_color;
    QPen _pen_grid;
    QColor _axis_color, _label_color;
    QFont _font_placeholder, _font_axis, _font_value, _font_label;
    QFontMetrics _fm_axis{QFont()};
    QFontMetrics _fm_value{QFont()};

    QFrame* _legend = nullptr;
    QLabel* _iv_label = nullptr;
    QLabel* _hv_label = nullptr;
    QLabel* _prem_label = nullptr;
    QLabel* _disc_label = nullptr;
};

}  // namespace pelko
