/*
 * Draws daily values as bars from a mean line, with a label column on the left and dates below.
 * Setters store the input and ask for a repaint; _paint_backdrop then rebuilds the whole layout
 * from the stored values, as the label column's width depends on the texts. It returns a frame
 * whose sampling function holds copies of that layout, so the crosshair read-out matches what was
 * painted. Values are fractions (0.02 is 2%), while ticks are in percent points, so the code
 * converts by 100 between them.
 */
#include "gui/charts/daily_vrp_chart.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "gui/charts/daily_chart_parts.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/tick_labels.h"
#include "gui/charts/time_axis.h"
#include "gui/fonts.h"
#include "gui/widgets/pixel_replay.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "managers/daily_live.h"

namespace pelko {

namespace {

// Applies when the last stored day is not the live day: a live value this close to the last stored
// one gets no bar of its own.
constexpr double LIVE_TOLERANCE = 0.000001;
// Half a percent point each way. It keeps the value span above zero when the bars are equal, and
// y_of divides by that span.
constexpr double MIN_HALF_RANGE = 0.005;
constexpr double BREATHING = 0.3;
// In percent points, unlike the fractions above. Ticks in this overshoot still count for the label
// column's width, but the grid loop skips those beyond v_max.
constexpr double TICK_OVERSHOOT_PCT = 0.5;
// A share of the tick step, not a distance in pixels.
constexpr double TICK_MEAN_CLEARANCE = 0.4;
constexpr double RANGE_LINE_MIN = 0.001;
constexpr int MIN_PLOT = 20;
constexpr double BAR_FRACTION = 0.72;
// May exceed the slot on a narrow plot. bar_gap then turns negative, which keeps the bar centred
// on its slot while neighbours overlap.
constexpr double MIN_BAR_W = 3.0;
constexpr int DATE_LABEL_W = 52;
constexpr int DATE_LABEL_SPACING = 8;
constexpr int MAX_DATE_INTERVALS = 6;

// An unset key means fully opaque. The clamp comes before the cast so that a huge stored number
// cannot overflow the int.
int alpha_setting(const char* key) {
    return static_cast<int>(std::clamp(chart_setting_number(key).value_or(255.0), 0.0, 255.0));
}

// "+2%": a tick in whole percent points, the sign always written.
QString tick_text(double tick_pct) {
    return QString::fromStdString(
        finite_or_placeholder([&] { return (tick_pct < 0.0 ? "-" : "+") + format_fixed(std::abs(tick_pct), 0) + "%"; }));
}
// Takes a fraction, where tick_text takes percent points: 0.0234 here reads "+2.3%". Zero gets a
// plus sign.
QString value_text(double v) {
    return QString::fromStdString(
        finite_or_placeholder([&] { return (v >= 0.0 ? "+" : "-") + format_fixed(std::abs(v * 100.0), 1) + "%"; }));
}

// The date is a view into the stored list or _live_day, so a Bar must not outlive the paint that
// made it.
struct Bar {
    std::string_view date;
    double vrp;
    DailyDates origin;
};

}  // namespace

QString daily_date_label(std::string_view text, char sep, DailyDates origin) {
    if (const auto iso = iso_day_of(text); iso && origin == DailyDates::Live)
        return QString::fromUtf8(iso->substr(5, 2).data(), 2) + QChar(sep) + QString::fromUtf8(iso->substr(8, 2).data(), 2);
    // Here `sep` has no effect: the text keeps whatever separator it was written with. The length
    // is checked first because substr on a shorter text would start from a wrapped-around
    // position.
    const std::string_view tail = text.size() > 5 ? text.substr(text.size() - 5) : text;
    return QString::fromUtf8(tail.data(), static_cast<qsizetype>(tail.size()));
}

DailyVRPChart::DailyVRPChart(QWidget* parent) : CrosshairHost(parent) {
    // Colours come before the legend, whose swatches are built from _pos_color and _neg_color.
    _refresh_colors();
    _build_legend_overlay();
    setMinimumHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _crosshair_init({.PAINTS_OFF_GUI_THREAD = true});
}

void DailyVRPChart::_repaint() {
    ++_repaints;
    update();
}

void DailyVRPChart::set_data(DailyVrpSeries bars, std::optional<double> live_vrp, double mean, double std,
                             std::string live_day) {
    const std::size_t n_new = bars ? bars->size() : 0;
    const std::size_t n_old = _bars ? _bars->size() : 0;
    const bool live_differs = daily_chart::live_differs(live_vrp, _live_vrp);
    // A NaN mean or deviation is unequal to itself, so such a call repaints each time. The last
    // pairs are compared just when both lists have one; if one list is empty and the other is not,
    // the lengths already differ.
    const bool changed = n_new != n_old || live_differs || mean != _mean || std != _std || live_day != _live_day ||
                         (n_new > 0 && n_old > 0 && bars->back() != _bars->back());
    if (!changed) return;
    _bars = std::move(bars);
    _live_vrp = live_vrp;
    _mean = mean;
    _std = std;
    _live_day = std::move(live_day);
    _repaint();
}

// The origin affects how stored dates are written, not which bars are shown or where they stand.
void DailyVRPChart::set_dates(DailyDates origin) {
    if (origin == _dates) return;
    _dates = origin;
    _repaint();
}

// The mean, deviation and live day keep their values; without stored bars the next paint shows the
// waiting text whatever they are.
void DailyVRPChart::clear_data() {
    _bars.reset();
    _live_vrp.reset();
    _repaint();
}

void DailyVRPChart::refresh_theme() {
    CrosshairHost::refresh_theme();  // runs _refresh_colors and repaints
    // Must follow the base call, which loads the new colours the swatches are made from.
    _style_legend();
    // The base class has already asked for the repaint, so just the count is raised here.
    ++_repaints;
}

void DailyVRPChart::_refresh_colors() {
    _pos_color = daily_chart::chart_qcolor("vrp_bar_overvalued_color");
    _pos_color.setAlpha(alpha_setting("vrp_bar_overvalued_alpha"));
    _neg_color = daily_chart::chart_qcolor("vrp_bar_undervalued_color");
    _neg_color.setAlpha(alpha_setting("vrp_bar_undervalued_alpha"));
    // Plain int channels, so that _bar_color can subtract them and get a negative difference where
    // the high colour's channel is lower.
    _pos_rgba = {_pos_color.red(), _pos_color.green(), _pos_color.blue(), _pos_color.alpha()};
    _neg_rgba = {_neg_color.red(), _neg_color.green(), _neg_color.blue(), _neg_color.alpha()};
    const double thickness = chart_setting_number("line_thickness").value_or(1.0);
    // The wide clamp makes the cast valid, the second one gives whole widths of 1 to 3: 2.7
    // becomes 2, and a negative setting becomes 1.
    const int lw = std::clamp(static_cast<int>(std::clamp(thickness, -1e6, 1e6)), 1, 3);
    _axis_color = daily_chart::theme_qcolor("text_secondary");
    _pen_zero = QPen(_axis_color, 1, Qt::SolidLine);
    _pen_grid = daily_chart::grid_pen();
    // The colour is read again without the bar's alpha setting, so faint bars do not make the
    // threshold lines faint.
    _pen_max_threshold = QPen(daily_chart::chart_qcolor("vrp_bar_overvalued_color"), lw, Qt::DashLine);
    _pen_min_threshold = QPen(daily_chart::chart_qcolor("vrp_bar_undervalued_color"), lw, Qt::DashLine);
    _font_axis = daily_chart::font(8);
    _font_value = daily_chart::font(8, true);
    _font_placeholder = daily_chart::font(9);
    _font_label = daily_chart::title_font();
    _label_color = daily_chart::theme_qcolor("text_primary");
    // The metrics must be renewed with their fonts: the paint sizes the label column and spaces
    // its texts by them.
    _fm_axis = QFontMetrics(_font_axis);
    _fm_value = QFontMetrics(_font_value);
    QColor today = daily_chart::theme_qcolor("text_primary");
    today.setAlpha(200);
    _pen_today = QPen(today, lw, Qt::SolidLine);
}

QColor DailyVRPChart::_bar_color(double vrp, double data_min, double data_max) const {
    const double span = data_max - data_min;
    // Written as a negated >= so that a NaN span also ends here instead of reaching the division.
    if (!(span >= 0.001)) return QColor(_pos_rgba[0], _pos_rgba[1], _pos_rgba[2], _pos_rgba[3]);
    double t = (vrp - data_min) / span;
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    std::array<int, 4> c{};
    // Example: over a range of 0 to 0.5, a value of 0.125 gives t = 0.25, and a channel going from
    // 40 (low) to 200 (high) becomes 80. A value that is not finite has t = 0 and takes the low
    // colour.
    for (std::size_t i = 0; i < 4; ++i) c[i] = static_cast<int>(_neg_rgba[i] + (_pos_rgba[i] - _neg_rgba[i]) * t);
    return QColor(c[0], c[1], c[2], c[3]);
}

// ---------------------------------------------------------------- legend

void DailyVRPChart::_build_legend_overlay() {
    _legend = new QFrame(this);
    _legend->setObjectName(QStringLiteral("daily_vrp_legend"));
    _legend->setProperty("role", "legend-card");
    auto* layout = new QHBoxLayout(_legend);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(14);
    // The loop runs over the addresses of the two members, so it both creates the labels and
    // stores them. Qt's parent chain, chart to card to label, deletes them.
    for (QLabel** label : {&_overval_label, &_underval_label}) {
        *label = new ReplayLabel(_legend);
        (*label)->setTextFormat(Qt::RichText);
        (*label)->setCursor(Qt::ArrowCursor);
        (*label)->setProperty("role", "legend-label");
        layout->addWidget(*label);
    }
    _legend->adjustSize();
    _style_legend();
}

void DailyVRPChart::_style_legend() { _update_legend_labels(); }

void DailyVRPChart::_update_legend_labels() {
    const double dpr = _overval_label->devicePixelRatioF();
    const std::string fill(SWATCH_FILL);
    _overval_label->setText(legend_swatch_img(_pos_color.name().toStdString(), fill, dpr) +
                            QStringLiteral("&nbsp;High VRP"));
    _underval_label->setText(legend_swatch_img(_neg_color.name().toStdString(), fill, dpr) +
                             QStringLiteral("&nbsp;Low VRP"));
    // The new texts may have another width, so the card is fitted to them again.
    _legend->adjustSize();
}

void DailyVRPChart::resizeEvent(QResizeEvent* event) {
    CrosshairHost::resizeEvent(event);
    _legend->adjustSize();
    const int dx = width() - _legend->width();
    // Halves towards minus infinity, where plain int division would round towards zero: dx = 5
    // gives 2 and dx = -5 gives -3. A card wider than the chart thus overhangs both sides about
    // equally.
    _legend->move(dx >= 0 ? dx / 2 : -((-dx + 1) / 2), PAD_TOP);
}

// ---------------------------------------------------------------- painting

std::optional<CrosshairFrame> DailyVRPChart::_paint_backdrop(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The bars of the window with today's value in its slot: the stored live day's pair takes
    // the live value; otherwise a differing live value is added as a new day.
    const std::size_t stored = _bars ? _bars->size() : 0;
    std::vector<Bar> all;
    all.reserve(std::min<std::size_t>(stored, MAX_BARS) + 1);
    // Skips the oldest days, so that at most MAX_BARS stored pairs are copied.
    const std::size_t from = stored > static_cast<std::size_t>(MAX_BARS) ? stored - MAX_BARS : 0;
    for (std::size_t i = from; i < stored; ++i) all.push_back({(*_bars)[i].first, (*_bars)[i].second, _dates});
    bool has_live = false;
    // The size test also guards all.back(), which needs at least one bar.
    if (_live_vrp && stored >= 2) {
        if (is_day(all.back().date, _live_day)) {
            all.back().vrp = *_live_vrp;
            has_live = true;
        } else if (std::abs(*_live_vrp - all.back().vrp) > LIVE_TOLERANCE) {
            // With the last stored value at 0.021 and a live value of 0.034 for another day, the
            // live value becomes an extra bar at the end.
            all.push_back({_live_day, *_live_vrp, DailyDates::Live});
            has_live = true;
        }
    }
    if (stored < 2) {
        daily_chart::paint_waiting(painter, rect(), _font_placeholder, _axis_color);
        return std::nullopt;
    }
    // Only the added live bar can push the count over the limit: 63 stored days plus one make 64,
    // and the oldest goes. The live bar stays last, which the outline test below relies on.
    if (all.size() > static_cast<std::size_t>(MAX_BARS)) all.erase(all.begin());
    const std::vector<Bar> display = std::move(all);

    // The range covers the shown bars, live value included, but not the mean, so the mean's y can
    // fall outside the plot; in_column keeps its label within the column.
    double data_min = display.front().vrp, data_max = display.front().vrp;
    for (const Bar& b : display) {
        data_min = std::min(data_min, b.vrp);
        data_max = std::max(data_max, b.vrp);
    }
    const double mean = _mean;
    const double data_mid = (data_max + data_min) / 2.0;
    const double half_range = std::max((data_max - data_min) / 2.0, MIN_HALF_RANGE);
    const double breathing = half_range * BREATHING;
    // Example: bars from -0.02 to 0.06 have middle 0.02 and half range 0.04, so breathing is 0.012
    // and the axis runs from -0.032 to 0.072.
    const double v_min = data_mid - half_range - breathing;
    const double v_max = data_mid + half_range + breathing;
    const double v_span = v_max - v_min;

    const double tick_step = nice_step(v_span * 100.0, 5);
    // The first multiple of the step at or above v_min. For an axis from -3.2% to 7.2% and a step
    // of 2 that is -2, and the ticks are -2, 0, 2, 4 and 6.
    const double first_tick = std::ceil(v_min * 100.0 / tick_step) * tick_step;
    const double tick_end = v_max * 100.0 + TICK_OVERSHOOT_PCT;
    std::vector<double> ticks;
    // The count limit ends the loop even if the step is too small to move t along.
    for (double t = first_tick; t <= tick_end && ticks.size() < 1000; t += tick_step) ticks.push_back(t);

    int widest = 0;
    for (double t : ticks) widest = std::max(widest, _fm_axis.horizontalAdvance(tick_text(t)));
    // The range and mean values are measured in the bold font they are drawn with, the ticks in
    // the plain one.
    for (double v : {mean, data_max, data_min}) widest = std::max(widest, _fm_value.horizontalAdvance(value_text(v)));

    const int pad_left = ROTATED_LABEL_W + widest + TICK_GAP;
    const double plot_left = pad_left;
    const double plot_right = width() - PAD_RIGHT;
    const double plot_top = PAD_TOP;
    const double plot_bottom = height() - PAD_BOTTOM;
    const double plot_w = plot_right - plot_left;
    const double plot_h = plot_bottom - plot_top;
    if (plot_w < MIN_PLOT || plot_h < MIN_PLOT) return std::nullopt;
    const double label_left = ROTATED_LABEL_W;
    // Works out to exactly `widest`, so the longest text just fills the column.
    const double label_w = (pad_left - TICK_GAP) - label_left;

    const int n_bars = static_cast<int>(display.size());
    const double total_slot = plot_w / n_bars;
    const double bar_w = std::max(MIN_BAR_W, total_slot * BAR_FRACTION);
    const double bar_gap = total_slot - bar_w;
    // Captures by value because the sampling function below keeps a copy and runs after this paint
    // has returned.
    const auto y_of = [=](double v) { return plot_bottom - (v - v_min) / v_span * plot_h; };
    const double mean_y = y_of(mean);
    const auto slot_centre = [=](int i) { return plot_left + i * total_slot + total_slot / 2.0; };

    // The range labels, apart when they would touch, above the date row; one the mean's label
    // would cover is left out (NaN), as is a tick label any of them would cover (its grid line
    // stays): the two texts would read as one.
    const double apart = _fm_value.height();
    // The lower limit adds 2 px because the date texts start 2 px below the plot.
    const auto in_column = [&](double y) { return std::clamp(y, apart / 2.0, plot_bottom + 2.0 - apart / 2.0); };
    const double mean_label_y = in_column(mean_y);
    double max_label_y = y_of(data_max), min_label_y = y_of(data_min);
    // Example: with a text height of 14 and labels at 100 and 106, the middle is 103 and the
    // labels move to 96 and 110.
    if (std::abs(min_label_y - max_label_y) < apart) {
        const double mid = (max_label_y + min_label_y) / 2.0;
        max_label_y = mid - apart / 2.0;
        min_label_y = mid + apart / 2.0;
    }
    max_label_y = in_column(max_label_y);
    min_label_y = in_column(min_label_y);
    // The order matters: once the maximum's label is NaN, comparisons with it are false, so a
    // label that will not be drawn cannot hide the minimum's. The two are compared again because
    // the clamping may have pushed them together.
    if (std::abs(max_label_y - mean_label_y) < apart) max_label_y = NAN;
    if (std::abs(min_label_y - mean_label_y) < apart || std::abs(min_label_y - max_label_y) < apart) min_label_y = NAN;
    // Two vertically centred texts touch when their centres are half the sum of their heights
    // apart; one pixel is added as a gap.
    const double reach = (_fm_axis.height() + _fm_value.height()) / 2.0 + 1.0;
    const auto under_a_label = [=](double gy) {
        return std::abs(gy - mean_label_y) < reach || std::abs(gy - max_label_y) < reach ||
               std::abs(gy - min_label_y) < reach;
    };

    painter.setFont(_font_axis);
    // A short plot keeps every grid line and labels every k-th one.
    const std::vector<bool> labelled =
        stacked_tick_labels(painter, ticks, tick_step, std::abs(y_of(tick_step / 100.0) - y_of(0.0)));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double t = ticks[i];
        const double tv = t / 100.0;
        // A tick near the mean loses its grid line as well as its label. With a step of 2 and a
        // mean of 2.5%, the limit is 0.8: tick 2 is dropped and tick 4 stays.
        if (tv < v_min || tv > v_max || std::abs(t - mean * 100.0) <= tick_step * TICK_MEAN_CLEARANCE) continue;
        const double gy = y_of(tv);
        painter.setPen(_pen_grid);
        painter.drawLine(QPointF(plot_left, gy), QPointF(plot_right, gy));
        if (!labelled[i] || under_a_label(gy)) continue;
        painter.setPen(_axis_color);
        draw_text(painter, QRectF(label_left, gy - 7, label_w, 14), Qt::AlignRight | Qt::AlignVCenter, tick_text(t),
                  TextKind::Tick);
    }
    // The pen named for zero draws the mean, which is the line the bars grow from.
    painter.setPen(_pen_zero);
    painter.drawLine(QPointF(plot_left, mean_y), QPointF(plot_right, mean_y));
    painter.setFont(_font_value);
    painter.setPen(_axis_color);
    draw_text(painter, QRectF(label_left, mean_label_y - 7, label_w, 14), Qt::AlignRight | Qt::AlignVCenter,
              value_text(mean),
              TextKind::Range);

    painter.setFont(_font_axis);
    // An extreme within 0.1 percent points of the mean gets no dashed line, which would run into
    // the mean's. Its label is decided separately.
    if (std::abs(data_max - mean) > RANGE_LINE_MIN) {
        painter.setPen(_pen_max_threshold);
        painter.drawLine(QPointF(plot_left, y_of(data_max)), QPointF(plot_right, y_of(data_max)));
    }
    if (std::abs(data_min - mean) > RANGE_LINE_MIN) {
        painter.setPen(_pen_min_threshold);
        painter.drawLine(QPointF(plot_left, y_of(data_min)), QPointF(plot_right, y_of(data_min)));
    }
    painter.setFont(_font_value);
    painter.setPen(_pos_color);
    if (std::isfinite(max_label_y))
        draw_text(painter, QRectF(label_left, max_label_y - 6, label_w, 12), Qt::AlignRight | Qt::AlignVCenter,
                  value_text(data_max), TextKind::Range);
    painter.setPen(_neg_color);
    if (std::isfinite(min_label_y))
        draw_text(painter, QRectF(label_left, min_label_y - 6, label_w, 12), Qt::AlignRight | Qt::AlignVCenter,
                  value_text(data_min), TextKind::Range);

    // Each date takes 60 px, so a plot 300 px wide allows 5. The minimum of 2 also keeps
    // spread_slots from dividing by zero.
    const int max_labels = std::max(2, static_cast<int>(plot_w / (DATE_LABEL_W + DATE_LABEL_SPACING)));
    const std::vector<int> indices = daily_chart::spread_slots(n_bars, max_labels, MAX_DATE_INTERVALS);
    painter.setPen(_pen_grid);
    // Drawn before the bars, so that the bars cover the lines.
    for (int i : indices) painter.drawLine(QPointF(slot_centre(i), plot_top), QPointF(slot_centre(i), plot_bottom));

    for (int i = 0; i < n_bars; ++i) {
        const double vy = y_of(display[i].vrp);
        const double top = std::min(vy, mean_y);
        // A bar at the mean would have no height; one pixel keeps it visible.
        const double bar_h = std::max(1.0, std::max(vy, mean_y) - top);
        const double x = plot_left + i * total_slot + bar_gap / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(_bar_color(display[i].vrp, data_min, data_max));
        // Today's bar is 1 px wider on each side and drawn twice, fill first and then outline, so
        // that the outline lies on top.
        if (has_live && i == n_bars - 1) {
            const QRectF today(x - 1.0, top, bar_w + 2.0, bar_h);
            painter.drawRect(today);
            painter.setPen(_pen_today);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(today);
        } else {
            painter.drawRect(QRectF(x, top, bar_w, bar_h));
        }
    }
    // Keeps the last brush from filling whatever is drawn next with this painter.
    painter.setBrush(Qt::NoBrush);

    painter.setPen(_axis_color);
    painter.setFont(_font_axis);
    for (int i : indices)
        draw_text(painter,
                  QRectF(std::clamp(slot_centre(i) - DATE_LABEL_W / 2.0, 0.0, std::max(0.0, width() - static_cast<double>(DATE_LABEL_W))),
                         plot_bottom + 2, DATE_LABEL_W, 16),
                  Qt::AlignHCenter | Qt::AlignTop, daily_date_label(display[i].date, '-', display[i].origin), TextKind::Date);

    daily_chart::paint_rotated_title(painter, _font_label, _label_color, ROTATED_LABEL_W, plot_top, plot_bottom,
                                     AXIS_LABEL);

    // The read-out keeps its own copy of the dates: the stored list may be replaced before the next paint.
    std::vector<std::tuple<std::string, double, DailyDates>> bars;
    bars.reserve(display.size());
    for (const Bar& b : display) bars.emplace_back(std::string(b.date), b.vrp, b.origin);
    // Everything is captured by value, so a later set_data or resize does not disturb the read-out
    // of the frame already painted.
    SampleFn sample = [bars = std::move(bars), plot_left, total_slot, bar_gap, bar_w, mean, mean_y,
                       y_of](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
        if (!q.x) return std::nullopt;
        // The result is a valid index, as the clamp covers x outside the plot and at least two
        // bars exist here.
        const int i = daily_chart::slot_at(*q.x, plot_left, total_slot, static_cast<int>(bars.size()));
        const auto& [date, vrp, origin] = bars[static_cast<std::size_t>(i)];
        const double vy = y_of(vrp);
        const double top = std::min(vy, mean_y);
        CrosshairSample s;
        s.x = plot_left + i * total_slot + total_slot / 2.0;
        s.readout = {daily_date_label(date, '/', origin), QStringLiteral("VRP: ") + value_text(vrp),
                     QStringLiteral("vs Mean: ") + value_text(vrp - mean)};
        s.magnet_y = vy;
        // Uses the ordinary bar's geometry, so today's bar is highlighted without its extra pixel
        // on each side.
        s.highlight = QRectF(plot_left + i * total_slot + bar_gap / 2.0, top, bar_w, std::max(1.0, std::max(vy, mean_y) - top));
        return s;
    };
    return CrosshairFrame{QRectF(plot_left, plot_top, plot_w, plot_h), std::move(sample), std::nullopt};
}

}  // namespace pelko
