/*
 * Draws two daily volatility lines, IV and HV, with the band between them coloured by which one is
 * higher. The setters store the input and ask for a repaint; _paint_backdrop then derives the
 * axis, label column, band, lines and dates from the stored series and the live values. It returns
 * the plot area with a sampler that answers crosshair queries from the same numbers. Pens, fonts
 * and metrics are cached by _refresh_colors, which has to run before the first paint and again
 * when the settings behind them change. The legend is a child widget, placed apart from the
 * painting.
 */
#include "gui/charts/iv_hv_chart.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "gui/appearance_registry.h"
#include "gui/charts/daily_chart_parts.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/tick_labels.h"
#include "gui/charts/time_axis.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/widgets/pixel_replay.h"

namespace pelko {

namespace {

constexpr int MIN_POINTS = 2;
constexpr int MIN_PLOT = 20;
// Values are fractions, so this is half a percentage point.
constexpr double MIN_MARGIN = 0.005;
constexpr double MARGIN_FRACTION = 0.1;
constexpr int TARGET_TICKS = 5;
// A share of one tick step, not an absolute value.
constexpr double TICK_ALLOWANCE = 0.01;
constexpr int MAX_TICKS = 1000;  // a bound for values no finite series gives
constexpr double LABEL_H = 12.0;
constexpr double TICK_LABEL_H = 14.0;
// Smallest gap used as the divisor for band strength, a hundredth of a percentage point.
constexpr double MIN_GAP = 0.0001;
constexpr int DATE_LABEL_W = 44;
constexpr int DATE_LABEL_H = 16;
// The clearance comes to 48 pixels and the room per label to 52, both derived from the label
// width, so a wider label moves both.
constexpr int DATE_CLEARANCE = DATE_LABEL_W + 4;
constexpr int DATE_ROOM = DATE_LABEL_W + 8;
constexpr int MAX_DATE_PARTS = 6;
constexpr int MIDDLE_LABEL_MIN_POINTS = 10;
constexpr double DATE_TICK_LEN = 3.0;
constexpr int FILL_ALPHA_FLOOR = 12;
constexpr double FILL_BOTTOM_FRACTION = 0.15;
constexpr int FILL_BOTTOM_FLOOR = 3;
constexpr int HALO_ALPHA = 50;
// An estimate of the left gutter for placing the legend. The painted gutter depends on the widest
// label text and is known only inside _paint_backdrop.
constexpr int LEGEND_GUTTER = IVvsHVChart::ROTATED_LABEL_W + 40 + IVvsHVChart::TICK_GAP;

QColor chart_qcolor(const char* key) { return QColor(QString::fromStdString(chart_color(key))); }

int fill_alpha_setting(const char* key) {
    // A setting without a number counts as fully opaque. The clamp comes before the cast, so a
    // huge stored number cannot overflow the int.
    return static_cast<int>(std::clamp(chart_setting_number(key).value_or(255.0), 0.0, 255.0));
}

// "18.5%".
QString pct1(double v) {
    return QString::fromStdString(finite_or_placeholder([&] { return format_fixed(v * 100.0, 1) + "%"; }));
}
// "+4.3%", "-0.0%": the sign always written.
QString signed_pct1(double v) {
    return QString::fromStdString(
        finite_or_placeholder([&] { return (v < 0.0 ? "-" : "+") + format_fixed(std::fabs(v * 100.0), 1) + "%"; }));
}

// The values one paint draws: the stored ones with today's live values in the last slot.
struct PaintValues {
    std::vector<double> iv, hv;
};

}  // namespace

// ---------------------------------------------------------------- arithmetic

IvHvAxis IVvsHVChart::_value_axis(double raw_min, double raw_max) {
    // The minimum margin keeps the range above zero for a flat series: with raw_min equal to
    // raw_max, full_range is still 0.01. The tick step and the later division by the axis span
    // depend on that.
    const double v_margin = std::max(MARGIN_FRACTION * (raw_max - raw_min), MIN_MARGIN);
    const double full_range = (raw_max - raw_min) + 2.0 * v_margin;
    const double tick_step = nice_step(full_range, TARGET_TICKS);
    // The padded ends are rounded outwards to whole steps. For values from 0.15 to 0.25 the margin
    // is 0.01, and with a step of 0.05 the padded ends 0.14 and 0.26 become 0.10 and 0.30.
    return {std::floor((raw_min - v_margin) / tick_step) * tick_step,
            std::ceil((raw_max + v_margin) / tick_step) * tick_step, tick_step};
}

std::vector<double> IVvsHVChart::_tick_values(const IvHvAxis& axis) {
    std::vector<double> out;
    const double end = axis.v_max + TICK_ALLOWANCE * axis.tick_step;
    // Bounds the loop even when the step is too small to change the running value, which would
    // otherwise never reach the end.
    int steps = 0;
    // The running value is added to as written: the rounding it gathers decides the top tick.
    for (double v = std::ceil(axis.v_min / axis.tick_step) * axis.tick_step; v <= end && steps < MAX_TICKS;
         v += axis.tick_step, ++steps)
        if (axis.v_min <= v && v <= axis.v_max) out.push_back(v);
    return out;
}

int IVvsHVChart::_legend_x(int width, int card_w) {
    // Can be negative when the card is wider than the space between the gutter and the right
    // padding.
    const int room = width - LEGEND_GUTTER - PAD_RIGHT - card_w;
    // Floor division: a card wider than the estimated plot stands out on both sides.
    const int half = room >= 0 ? room / 2 : -((-room + 1) / 2);
    // A room of 101 gives 50. A room of -5 gives -3, where plain integer division would give -2.
    return LEGEND_GUTTER + half;
}

std::pair<int, int> IVvsHVChart::_fill_alphas(int alpha, double strength) {
    // A strength that is not finite is treated as 0, the faintest fill, because clamping would let
    // NaN through to the integer cast.
    const double s = std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 0.0;
    int a = static_cast<int>(alpha * (MIN_FILL_STRENGTH + (1.0 - MIN_FILL_STRENGTH) * s));
    // The floors keep the band visible at any setting: a configured alpha of 0 gives 12 at the
    // top, and the bottom's 12 * 0.15, cut to 1, is raised to 3.
    a = std::max(a, FILL_ALPHA_FLOOR);
    return {a, std::max(static_cast<int>(a * FILL_BOTTOM_FRACTION), FILL_BOTTOM_FLOOR)};
}

std::vector<int> IVvsHVChart::_middle_date_days(int n, double plot_w) {
    std::vector<int> out;
    // With ten days or fewer, only the two end dates are written.
    if (n <= MIDDLE_LABEL_MIN_POINTS) return out;
    const int max_labels = std::max(2, static_cast<int>(plot_w / DATE_ROOM));
    // For 30 days over 500 pixels, 9 labels would fit, the cap makes it 6, and the step is 5 days.
    // Days 5, 10, 15 and 20 are tried; day 5 sits at about 86 pixels, too near the first label, so
    // 10, 15 and 20 remain.
    const int step = std::max(1, n / std::min(max_labels, MAX_DATE_PARTS));
    const double x_step = plot_w / std::max(n - 1, 1);
    const double first_label_right = DATE_LABEL_W;
    // Positions here are measured from the plot's left edge, not from the widget's.
    const double last_label_left = plot_w - DATE_LABEL_W;
    const double half = DATE_LABEL_W / 2.0;
    const double clear = DATE_CLEARANCE / 2.0;
    for (int i = step; i < n - step; i += step) {
        const double tx = i * x_step;
        // Too close to an end label: skipped, not moved.
        if (tx - half >= first_label_right + clear && tx + half <= last_label_left - clear) out.push_back(i);
    }
    return out;
}

QString IVvsHVChart::_date_text(std::string_view date, DailyDates origin) {
    return daily_date_label(date, '/', origin);
}

// ---------------------------------------------------------------- state

IVvsHVChart::IVvsHVChart(QWidget* parent) : CrosshairHost(parent) {
    // Colours come first because building the legend reads them for its swatches. The check on
    // _legend inside _refresh_colors skips the labels while there is no legend yet.
    _refresh_colors();
    _build_legend_overlay();
    setMinimumHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _crosshair_init({.PAINTS_OFF_GUI_THREAD = true});
}

void IVvsHVChart::_repaint() {
    // Counts requests, not finished paints: Qt may merge several update() calls into one paint
    // event.
    ++_repaints;
    update();
}

void IVvsHVChart::set_data(IvHvSeries daily_series, std::optional<double> live_iv, std::optional<double> live_hv) {
    // Null becomes an empty list, so the comparison below and the painting can dereference the
    // series without a test.
    if (!daily_series) daily_series = empty_series<IvHvPoint>();
    // A live value that is not a number is none: the painting would not use it, and NaN never
    // equals itself, so it would repaint every frame.
    if (live_iv && std::isnan(*live_iv)) live_iv.reset();
    if (live_hv && std::isnan(*live_hv)) live_hv.reset();
    const std::size_t n_new = daily_series->size();
    const std::size_t n_old = _daily_series->size();
    // Compares the number of days, the live values and the last day only, so the cost does not
    // grow with the history. A new list that differs only in an earlier day is not taken as a
    // change. The size checks guard back() against empty lists.
    const bool changed = n_new != n_old || daily_chart::live_differs(live_iv, _live_iv) ||
                         daily_chart::live_differs(live_hv, _live_hv) ||
                         (n_new > 0 && n_old > 0 && daily_series->back() != _daily_series->back());
    if (!changed) return;
    // Swaps the pointer and leaves the old list alone, since a crosshair sampler from an earlier
    // paint may still hold it.
    _daily_series = std::move(daily_series);
    _live_iv = live_iv;
    _live_hv = live_hv;
    _repaint();
}

void IVvsHVChart::set_dates(DailyDates origin) {
    // An unchanged origin asks for no repaint.
    if (origin == _dates) return;
    _dates = origin;
    _repaint();
}

void IVvsHVChart::clear_data() {
    _daily_series = empty_series<IvHvPoint>();
    _live_iv.reset();
    _live_hv.reset();
    _repaint();
}

void IVvsHVChart::_refresh_colors() {
    const int lw = chart_line_thickness();
    _line_thickness = lw;
    _iv_color = chart_qcolor("ivhv_iv_color");
    _iv_color.setAlpha(element_alpha("ivhv_iv"));
    _pen_iv = QPen(_iv_color, lw, element_pen_style("ivhv_iv"));
    _hv_color = chart_qcolor("ivhv_hv_color");
    _hv_color.setAlpha(element_alpha("ivhv_hv"));
    _pen_hv = QPen(_hv_color, lw, element_pen_style("ivhv_hv"));
    _fill_premium = chart_qcolor("ivhv_premium_color");
    _fill_premium.setAlpha(fill_alpha_setting("ivhv_premium_alpha"));
    _fill_discount = chart_qcolor("ivhv_discount_color");
    _fill_discount.setAlpha(fill_alpha_setting("ivhv_discount_alpha"));
    // The channels are kept as plain integers because _fill_segment builds a colour with its own
    // alpha for every piece of the band.
    _prem_rgba = {_fill_premium.red(), _fill_premium.green(), _fill_premium.blue(), _fill_premium.alpha()};
    _disc_rgba = {_fill_discount.red(), _fill_discount.green(), _fill_discount.blue(), _fill_discount.alpha()};
    _pen_grid = daily_chart::grid_pen();
    _grid_color = _pen_grid.color();
    _axis_color = daily_chart::theme_qcolor("text_secondary");
    _font_placeholder = daily_chart::font(9);
    _font_axis = daily_chart::font(8);
    _font_value = daily_chart::font(8, true);
    _font_label = daily_chart::title_font();
    _label_color = daily_chart::theme_qcolor("text_primary");
    // The metrics must follow their fonts: the width of the label column is measured with them,
    // and stale ones would misjudge the room the text needs.
    _fm_axis = QFontMetrics(_font_axis);
    _fm_value = QFontMetrics(_font_value);
    if (_legend) _update_legend_labels();
}

// ---------------------------------------------------------------- legend

void IVvsHVChart::_build_legend_overlay() {
    // The chart is the Qt parent, so the card and the labels inside it are deleted along with the
    // chart.
    _legend = new QFrame(this);
    _legend->setObjectName(QStringLiteral("ivhv_legend"));
    _legend->setProperty("role", "legend-card");
    auto* layout = new QHBoxLayout(_legend);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(14);
    // Walks the addresses of the four label members, so one loop both creates and stores them; the
    // list order is the order on the card.
    for (QLabel** label : {&_iv_label, &_hv_label, &_prem_label, &_disc_label}) {
        *label = new ReplayLabel(_legend);
        (*label)->setTextFormat(Qt::RichText);
        (*label)->setProperty("role", "legend-label");
        layout->addWidget(*label);
    }
    _update_legend_labels();
}

void IVvsHVChart::_update_legend_labels() {
    // The swatches are images made for one pixel ratio, taken from the first label since all four
    // sit on the same card.
    const double dpr = _iv_label->devicePixelRatioF();
    const std::string line = line_style_symbol("solid");
    const std::string fill(SWATCH_FILL);
    // The swatches show the colours opaque and both lines solid, whatever the drawing uses.
    const auto entry = [dpr](QLabel* label, const QColor& color, const std::string& style, const char* name) {
        // QColor::name() gives only red, green and blue, which is how the line and fill alphas
        // drop out of the swatch.
        label->setText(legend_swatch_img(color.name().toStdString(), style, dpr) + QStringLiteral("&nbsp;") +
                       QString::fromUtf8(name));
    };
    entry(_iv_label, _iv_color, line, "IV (30d)");
    entry(_hv_label, _hv_color, line, "HV (20d)");
    entry(_prem_label, _fill_premium, fill, "Prem");
    entry(_disc_label, _fill_discount, fill, "Disc");
    // The swatch and text decide the card's width, so it is measured again after every
    // relabelling.
    _legend->adjustSize();
}

void IVvsHVChart::resizeEvent(QResizeEvent* event) {
    CrosshairHost::resizeEvent(event);
    // The size has to be settled before the move, because centring uses the card's width.
    _legend->adjustSize();
    _legend->move(_legend_x(width(), _legend->width()), PAD_TOP);
}

// ---------------------------------------------------------------- painting

void IVvsHVChart::_fill_segment(QPainter& painter, double x1, double x2, double iv_y1, double iv_y2, double hv_y1,
                                double hv_y2, bool premium, double strength) const {
    // Walks along the IV edge and back along the HV edge. At a crossing, two corners coincide and
    // the shape becomes a triangle.
    QPainterPath path;
    path.moveTo(x1, iv_y1);
    path.lineTo(x2, iv_y2);
    path.lineTo(x2, hv_y2);
    path.lineTo(x1, hv_y1);
    path.closeSubpath();
    const std::array<int, 4>& rgba = premium ? _prem_rgba : _disc_rgba;
    const auto [top_a, bottom_a] = _fill_alphas(rgba[3], strength);
    // The fade spans this piece's own height, so each piece goes from its full alpha to its faint
    // one however tall it is.
    const double top_y = std::min({iv_y1, iv_y2, hv_y1, hv_y2});
    const double bot_y = std::max({iv_y1, iv_y2, hv_y1, hv_y2});
    // Below one pixel of height no fade could be seen, and the gradient's two ends would nearly
    // coincide, so a flat colour is used.
    if (bot_y - top_y < 1.0) {
        painter.fillPath(path, QColor(rgba[0], rgba[1], rgba[2], top_a));
        return;
    }
    // Vertical: Qt fills a vertical gradient a span at a time, far cheaper than any other angle.
    QLinearGradient gradient(0.0, top_y, 0.0, bot_y);
    gradient.setColorAt(0.0, QColor(rgba[0], rgba[1], rgba[2], top_a));
    gradient.setColorAt(1.0, QColor(rgba[0], rgba[1], rgba[2], bottom_a));
    painter.fillPath(path, gradient);
}

void IVvsHVChart::_draw_endpoint(QPainter& painter, double x, double y, const QColor& color) const {
    const int lw = _line_thickness;
    // The dot grows with the line but not below 3: a thickness of 1 gives a radius of 3 and a halo
    // of 7.5, a thickness of 2 gives 4 and 10.
    const double dot_r = std::max(3.0, lw * 2.0);
    const double halo_r = dot_r * 2.5;
    // The painter is left without a pen, so whatever is drawn next has to set its own. The halo
    // goes first so that the solid dot covers its centre.
    painter.setPen(Qt::NoPen);
    QColor halo = color;
    halo.setAlpha(HALO_ALPHA);
    painter.setBrush(halo);
    painter.drawEllipse(QPointF(x, y), halo_r, halo_r);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(x, y), dot_r, dot_r);
}

std::optional<CrosshairFrame> IVvsHVChart::_paint_backdrop(QPainter& painter) {
    // The list as found now: a later set_data replaces the member, never this list.
    const IvHvSeries series = _daily_series;
    const int n = static_cast<int>(series->size());
    // Copies, because the live values overwrite the last slot and the shared series must stay as
    // it is.
    PaintValues vals;
    vals.iv.reserve(static_cast<std::size_t>(n));
    vals.hv.reserve(static_cast<std::size_t>(n));
    for (const auto& [date, iv, hv] : *series) {
        vals.iv.push_back(iv);
        vals.hv.push_back(hv);
    }
    // Zero or negative live values are ignored and the stored last day stands. The live value
    // replaces that day instead of adding one, so an empty series stays empty.
    if (n > 0 && _live_iv && *_live_iv > 0.0) vals.iv.back() = *_live_iv;
    if (n > 0 && _live_hv && *_live_hv > 0.0) vals.hv.back() = *_live_hv;

    // Starting from opposite infinities leaves raw_min above raw_max when no finite value turns
    // up, which the test below reads as nothing to draw.
    double raw_min = INFINITY, raw_max = -INFINITY;
    for (const std::vector<double>* list : {&vals.iv, &vals.hv})
        for (double v : *list)
            if (std::isfinite(v)) {
                raw_min = std::min(raw_min, v);
                raw_max = std::max(raw_max, v);
            }
    if (n < MIN_POINTS || !(raw_min <= raw_max)) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        daily_chart::paint_waiting(painter, rect(), _font_placeholder, _axis_color);
        return std::nullopt;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double w = width();
    const double h = height();

    const IvHvAxis axis = _value_axis(raw_min, raw_max);
    const double v_min = axis.v_min;
    const double v_span = axis.v_max - axis.v_min;
    const std::vector<double> ticks = _tick_values(axis);
    std::vector<QString> tick_labels;
    tick_labels.reserve(ticks.size());
    for (double v : ticks)
        tick_labels.push_back(QString::fromStdString(finite_or_placeholder([&] { return format_fixed(v * 100.0, 0) + "%"; })));

    const double last_iv = vals.iv.back();
    const double last_hv = vals.hv.back();
    // The gutter is as wide as the widest text that can stand in it, tick labels and value tags
    // alike, each measured in its own font. The plot's left edge therefore shifts with the data.
    int widest_label = 0;
    for (const QString& t : tick_labels) widest_label = std::max(widest_label, _fm_axis.horizontalAdvance(t));
    for (double v : {last_iv, last_hv})
        if (std::isfinite(v)) widest_label = std::max(widest_label, _fm_value.horizontalAdvance(pct1(v)));
    const int pad_left = ROTATED_LABEL_W + widest_label + TICK_GAP;

    const double plot_left = pad_left;
    const double plot_right = w - PAD_RIGHT;
    const double plot_top = PAD_TOP;
    const double plot_bottom = h - PAD_BOTTOM;
    const double plot_w = plot_right - plot_left;
    const double plot_h = plot_bottom - plot_top;
    // Too small to be readable: nothing is drawn, and without a frame there is no read-out.
    if (plot_w < MIN_PLOT || plot_h < MIN_PLOT) return std::nullopt;
    // The first day lies on the left edge and the last on the right edge, so n days make n - 1
    // steps.
    const double x_step = plot_w / std::max(n - 1, 1);
    const double tick_label_right = pad_left - TICK_GAP;
    // Both helpers capture plain numbers by value, because the sampler takes copies of them that
    // are used after this method has returned.
    const auto x_of = [plot_left, x_step](int i) { return plot_left + i * x_step; };
    const auto y_of = [plot_bottom, v_min, v_span, plot_h](double v) {
        return plot_bottom - (v - v_min) / v_span * plot_h;
    };

    // Value tags in the label column, IV always the upper one when they would touch.
    double iv_y = std::isfinite(last_iv) ? y_of(last_iv) : NAN;
    double hv_y = std::isfinite(last_hv) ? y_of(last_hv) : NAN;
    // Tags at 100 and 104 are recentred on 102 and move to 96 and 108, one label height apart.
    // Only the tags move; the end dots stay on their lines.
    if (std::fabs(iv_y - hv_y) < LABEL_H) {
        const double mid = (iv_y + hv_y) / 2.0;
        iv_y = mid - LABEL_H / 2.0;
        hv_y = mid + LABEL_H / 2.0;
    }
    // A tick label the value tags would touch is left out: the two texts would read as one.
    const double reach = tag_reach({static_cast<double>(_fm_axis.height()), TICK_LABEL_H},
                                   {static_cast<double>(_fm_value.height()), LABEL_H});
    const double tag_ys[] = {iv_y, hv_y};

    // Grid and value labels.
    painter.setFont(_font_axis);
    // A short plot keeps every grid line and labels every k-th one.
    const std::vector<bool> labelled =
        stacked_tick_labels(painter, ticks, axis.tick_step, std::abs(y_of(axis.tick_step) - y_of(0.0)));
    // The grid line is drawn before the label test, so a tick that loses its label keeps its line.
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        const double gy = y_of(ticks[k]);
        painter.setPen(_pen_grid);
        painter.drawLine(QPointF(plot_left, gy), QPointF(plot_right, gy));
        if (!labelled[k] || under_a_tag(gy, tag_ys, reach)) continue;
        painter.setPen(_axis_color);
        draw_text(painter, QRectF(ROTATED_LABEL_W, gy - TICK_LABEL_H / 2.0, tick_label_right - ROTATED_LABEL_W,
                  TICK_LABEL_H),
                  Qt::AlignRight | Qt::AlignVCenter, tick_labels[k], TextKind::Tick);
    }

    // The band, piece by piece, split at every crossing.
    double max_gap = 0.0;
    // Band strength is relative to the widest gap on show, so the same gap can look stronger or
    // weaker as the history changes. The floor below avoids dividing by zero when both lines
    // coincide.
    for (int i = 0; i < n; ++i) {
        const double gap = std::fabs(vals.iv[i] - vals.hv[i]);
        if (std::isfinite(gap)) max_gap = std::max(max_gap, gap);
    }
    max_gap = std::max(max_gap, MIN_GAP);
    const auto strength = [max_gap](double gap) { return std::min(std::fabs(gap) / max_gap, 1.0); };
    painter.setPen(Qt::NoPen);
    for (int i = 0; i + 1 < n; ++i) {
        const double iv1 = vals.iv[i], iv2 = vals.iv[i + 1], hv1 = vals.hv[i], hv2 = vals.hv[i + 1];
        // A segment with a missing value at either end is left unfilled.
        if (!std::isfinite(iv1) || !std::isfinite(iv2) || !std::isfinite(hv1) || !std::isfinite(hv2)) continue;
        const double x1 = x_of(i), x2 = x_of(i + 1);
        const double diff1 = iv1 - hv1, diff2 = iv2 - hv2;
        if (diff1 * diff2 < 0.0) {
            // The signs differ, so the divisor cannot be zero. Gaps of 0.02 and -0.01 give 0.02 /
            // 0.03, a crossing two thirds of the way to the next day.
            const double t_cross = diff1 / (diff1 - diff2);
            const double x_cross = x1 + t_cross * (x2 - x1);
            const double y_cross = y_of(iv1 + t_cross * (iv2 - iv1));
            // The gap shrinks from diff1 to nothing over this triangle, so half of it is the mean
            // that sets the strength; the second triangle does the same with diff2.
            _fill_segment(painter, x1, x_cross, y_of(iv1), y_cross, y_of(hv1), y_cross, diff1 > 0.0,
                          strength(diff1 / 2.0));
            _fill_segment(painter, x_cross, x2, y_cross, y_of(iv2), y_cross, y_of(hv2), diff2 > 0.0,
                          strength(diff2 / 2.0));
        } else {
            // Also takes the case where the lines touch at one end, since the product is then
            // zero. The sum is nonzero there and still picks the right colour.
            _fill_segment(painter, x1, x2, y_of(iv1), y_of(iv2), y_of(hv1), y_of(hv2), (diff1 + diff2) > 0.0,
                          strength((diff1 + diff2) / 2.0));
        }
    }

    // The lines, HV over IV.
    std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) xs[i] = x_of(i);
    painter.setBrush(Qt::NoBrush);
    for (const auto& [values, pen] : {std::pair{&vals.iv, &_pen_iv}, std::pair{&vals.hv, &_pen_hv}}) {
        // Missing values go in as NaN and are not dropped, so each y keeps the index of its x. The
        // buffer is refilled for the second line.
        for (int i = 0; i < n; ++i) ys[i] = std::isfinite((*values)[i]) ? y_of((*values)[i]) : NAN;
        painter.setPen(*pen);
        stroke_series(painter, *pen, xs, ys);
    }

    // End dots.
    const double x_last = x_of(n - 1);
    // Uses the true height and not iv_y, which may have been shifted to keep the tags apart.
    if (std::isfinite(last_iv)) _draw_endpoint(painter, x_last, y_of(last_iv), _iv_color);
    if (std::isfinite(last_hv)) _draw_endpoint(painter, x_last, y_of(last_hv), _hv_color);

    painter.setFont(_font_value);
    const double tag_w = tick_label_right - ROTATED_LABEL_W;
    // Finite exactly when the last value is, so a missing value gets neither a dot nor a tag.
    if (std::isfinite(iv_y)) {
        painter.setPen(_iv_color);
        draw_text(painter, QRectF(ROTATED_LABEL_W, iv_y - LABEL_H / 2.0, tag_w, LABEL_H),
                  Qt::AlignRight | Qt::AlignVCenter, pct1(last_iv), TextKind::Tag);
    }
    if (std::isfinite(hv_y)) {
        painter.setPen(_hv_color);
        draw_text(painter, QRectF(ROTATED_LABEL_W, hv_y - LABEL_H / 2.0, tag_w, LABEL_H),
                  Qt::AlignRight | Qt::AlignVCenter, pct1(last_hv), TextKind::Tag);
    }

    // Dates: both ends, and evenly spaced ones between when there are enough days.
    painter.setFont(_font_axis);
    // This pen serves the dates and also the short tick marks under the middle ones.
    painter.setPen(_axis_color);
    const double date_top = plot_bottom + 2;
    // The end labels are aligned inwards from the plot's edges, while the middle ones are centred
    // on their day. _middle_date_days assumes this layout when it keeps its distance.
    draw_text(painter, QRectF(plot_left, date_top, DATE_LABEL_W, DATE_LABEL_H), Qt::AlignLeft,
              _date_text(std::get<0>(series->front()), _dates), TextKind::Date);
    draw_text(painter, QRectF(plot_right - DATE_LABEL_W, date_top, DATE_LABEL_W, DATE_LABEL_H), Qt::AlignRight,
              _date_text(std::get<0>(series->back()), _dates), TextKind::Date);
    for (int i : _middle_date_days(n, plot_w)) {
        const double tx = x_of(i);
        draw_text(painter, QRectF(tx - DATE_LABEL_W / 2.0, date_top, DATE_LABEL_W, DATE_LABEL_H), Qt::AlignCenter,
                  _date_text(std::get<0>((*series)[static_cast<std::size_t>(i)]), _dates), TextKind::Date);
        painter.drawLine(QPointF(tx, plot_bottom), QPointF(tx, plot_bottom + DATE_TICK_LEN));
    }

    daily_chart::paint_rotated_title(painter, _font_label, _label_color, ROTATED_LABEL_W, plot_top, plot_bottom,
                                     AXIS_LABEL);

    // The read-out reads the values this picture was drawn from.
    auto shown = std::make_shared<const PaintValues>(std::move(vals));
    // Captures values and shared lists but not `this`, so a later set_data, colour change or date
    // change cannot alter the answers for a picture already drawn.
    SampleFn sample = [series, shown, origin = _dates, plot_left, x_step, n, x_of, y_of, iv_color = _iv_color,
                       hv_color = _hv_color](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
        if (!q.x) return std::nullopt;
        // Clamped before the cast, since converting a huge double to int is undefined. With
        // plot_left 60 and a step of 10, x = 85 gives 2.5 and picks day 2, while x = 95 gives 3.5
        // and picks day 4.
        const double raw = std::clamp((*q.x - plot_left) / x_step, -1.0, static_cast<double>(n));
        // Halfway between two days goes to the even one.
        const int i = std::clamp(static_cast<int>(std::nearbyint(raw)), 0, n - 1);
        const double iv = shown->iv[static_cast<std::size_t>(i)];
        const double hv = shown->hv[static_cast<std::size_t>(i)];
        const auto field = [](const char* name, double v) {
            return QString::fromUtf8(name) + (std::isfinite(v) ? pct1(v) : QStringLiteral("--"));
        };
        CrosshairSample s;
        // The crosshair snaps to the day's own position and does not stay under the pointer.
        s.x = x_of(i);
        if (std::isfinite(iv)) s.dots.push_back({y_of(iv), iv_color});
        if (std::isfinite(hv)) s.dots.push_back({y_of(hv), hv_color});
        // With either value missing the spread is not finite and reads "--"; the date and the
        // other value are still shown.
        const double spread = iv - hv;
        s.readout = {_date_text(std::get<0>((*series)[static_cast<std::size_t>(i)]), origin), field("IV: ", iv),
                     field("HV: ", hv),
                     QStringLiteral("Spr: ") + (std::isfinite(spread) ? signed_pct1(spread) : QStringLiteral("--"))};
        return s;
    };
    return CrosshairFrame{QRectF(plot_left, plot_top, plot_w, plot_h), std::move(sample), std::nullopt};
}

}  // namespace pelko
