/*
 * Draws daily price bars as candles over a price grid and answers hover queries about them. The
 * setters store data and ask for a repaint through the host, which later calls _paint_backdrop;
 * that may happen on a team thread, so the paint reads the chart's own state and the pens, colours
 * and fonts prepared by _refresh_colors. The paint works on a copy of the bars, adjusted for the
 * live price, and hands that copy to the sampler in the returned frame. The read-out therefore
 * matches the candles on screen. Without enough bars, room or a finite price range there is no
 * frame and so no crosshair.
 */
#include "gui/charts/daily_candlestick_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>

#include "gui/charts/daily_chart_parts.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/tick_labels.h"
#include "gui/charts/time_axis.h"
#include "gui/fonts.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

constexpr int MIN_PLOT = 20;
constexpr double BAR_FRACTION = 0.72;
constexpr double MIN_BAR_W = 3.0;
constexpr int GRID_LABEL_W = 60;
constexpr int MAX_GRID_INTERVALS = 6;

// A missing alpha setting means opaque. The value is clamped to 0..255 before the cast, which
// drops any fraction: 300 gives 255 and 127.9 gives 127.
QColor with_alpha(const char* color_key, const char* alpha_key) {
    QColor c(QString::fromStdString(chart_color(color_key)));
    c.setAlpha(static_cast<int>(std::clamp(chart_setting_number(alpha_key).value_or(255.0), 0.0, 255.0)));
    return c;
}

QString price_text(double v, int decimals) { return format_fixed_q(v, decimals); }

}  // namespace

DailyCandlestickChart::DailyCandlestickChart(QWidget* parent) : CrosshairHost(parent) {
    // The paint objects exist before _crosshair_init. The virtual call is resolved to this class's
    // own version, since its constructor is the one running.
    _refresh_colors();
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _crosshair_init({.PAINTS_OFF_GUI_THREAD = true});
}

void DailyCandlestickChart::_repaint() {
    ++_repaints;
    update();
}

void DailyCandlestickChart::set_data(const std::vector<DailyBar>& ohlc_bars, std::optional<double> live_price,
                                     std::optional<int> max_bars) {
    // None, zero and negative limits all fall back to MAX_BARS. The newest bars are kept: 130 bars
    // with a limit of 100 give from = 30 and n = 100.
    const std::size_t limit = max_bars && *max_bars > 0 ? static_cast<std::size_t>(*max_bars) : MAX_BARS;
    const std::size_t from = ohlc_bars.size() > limit ? ohlc_bars.size() - limit : 0;
    const std::size_t n = ohlc_bars.size() - from;
    // The n > 0 and empty checks below guard the two back() calls. When a full window slides by a
    // day the count stays equal, and it is the differing last bar that reveals the change.
    const bool live_differs = daily_chart::live_differs(live_price, _live_price);
    const bool changed =
        n != _bars.size() || live_differs || (n > 0 && !_bars.empty() && ohlc_bars.back() != _bars.back());
    if (!changed) return;
    _bars.assign(ohlc_bars.begin() + static_cast<std::ptrdiff_t>(from), ohlc_bars.end());
    _live_price = live_price;
    _repaint();
}

void DailyCandlestickChart::set_dates(DailyDates origin) {
    if (origin == _dates) return;
    _dates = origin;
    _repaint();
}

void DailyCandlestickChart::clear_data() {
    _bars.clear();
    _live_price.reset();
    _repaint();
}

void DailyCandlestickChart::refresh_theme() {
    // The host repaints by itself without going through _repaint, so the request is counted here
    // by hand.
    CrosshairHost::refresh_theme();  // runs _refresh_colors and repaints
    ++_repaints;
}

void DailyCandlestickChart::_refresh_colors() {
    _bull_color = with_alpha("data_positive_color", "data_positive_alpha");
    _bear_color = with_alpha("data_negative_color", "data_negative_alpha");
    _axis_color = daily_chart::theme_qcolor("text_secondary");
    _pen_grid = daily_chart::grid_pen();
    _pen_wick_bull = QPen(_bull_color, 1, Qt::SolidLine);
    _pen_wick_bear = QPen(_bear_color, 1, Qt::SolidLine);
    _font_axis = daily_chart::font(8);
    _font_label = daily_chart::title_font();
    _label_color = daily_chart::theme_qcolor("text_primary");
    // Must follow the assignment of _font_axis: the paint sizes the left margin with these metrics
    // and draws the labels in that font.
    _fm_axis = QFontMetrics(_font_axis);
}

std::optional<CrosshairFrame> DailyCandlestickChart::_paint_backdrop(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (_bars.size() < 2) {
        daily_chart::paint_waiting(painter, rect(), _font_axis, _axis_color);
        return std::nullopt;
    }
    // The live price goes into a copy, so _bars stays as received and set_data can go on comparing
    // its last bar with the incoming one. For a last bar with high 105, low 98 and close 101, a
    // live price of 106 gives high 106, low 98 and close 106; the open stays.
    std::vector<DailyBar> bars = _bars;
    if (_live_price && *_live_price != 0.0 && std::isfinite(*_live_price)) {
        DailyBar& last = bars.back();
        last.high = std::max(last.high, *_live_price);
        last.low = std::min(last.low, *_live_price);
        last.close = *_live_price;
    }
    double p_max = bars.front().high, p_min = bars.front().low;
    for (const DailyBar& b : bars) {
        p_max = std::max(p_max, b.high);
        p_min = std::min(p_min, b.low);
    }
    double p_range = p_max - p_min;
    // The negated comparison also catches NaN. Flat prices at 100 get a range of 1.0, hence a
    // margin of 0.05 and an axis from 99.95 to 100.05, which keeps v_span above zero for the
    // division in y_of.
    if (!(p_range >= 0.01)) p_range = 1.0;
    const double breathing = p_range * 0.05;
    const double v_min = p_min - breathing;
    const double v_max = p_max + breathing;
    const double v_span = v_max - v_min;
    if (!std::isfinite(v_span) || v_span <= 0.0) return std::nullopt;

    const double tick_step = nice_step(p_range, 5);
    // The first multiple of the step at or above v_min: with a step of 20 and v_min 4493 it is
    // 4500. The tick cap in the loop bounds the list if the step is tiny against the range.
    const double first_tick = std::ceil(v_min / tick_step) * tick_step;
    std::vector<double> ticks;
    for (double t = first_tick; t <= v_max && ticks.size() < 1000; t += tick_step)
        if (t >= v_min) ticks.push_back(t);
    int widest = 0;
    for (double t : ticks) widest = std::max(widest, _fm_axis.horizontalAdvance(price_text(t, 0)));

    // The margin depends on the widest label, so the plot width is known only after the ticks. A
    // widest label of 28 px gives 18 + 28 + 4 = 50, with labels between x = 18 and 46.
    const int pad_left = ROTATED_LABEL_W + widest + TICK_GAP;
    const double plot_left = pad_left;
    const double plot_right = width() - PAD_RIGHT;
    const double plot_top = PAD_TOP;
    const double plot_bottom = height() - PAD_BOTTOM;
    const double plot_w = plot_right - plot_left;
    const double plot_h = plot_bottom - plot_top;
    if (plot_w < MIN_PLOT || plot_h < MIN_PLOT) return std::nullopt;

    const int n_bars = static_cast<int>(bars.size());
    const double total_slot = plot_w / n_bars;
    // In a 500 px plot, 100 bars get slots of 5 px and bodies of 3.6 px. With 200 bars the slot is
    // 2.5 px and the 3 px minimum wins, so neighbouring candles overlap slightly.
    const double bar_w = std::max(MIN_BAR_W, total_slot * BAR_FRACTION);
    const double wick_x_offset = bar_w / 2.0;
    // Maps v_min to plot_bottom and v_max to plot_top, as widget y grows downwards. It captures by
    // value because the sampler keeps a copy after this method has returned.
    const auto y_of = [=](double price) { return plot_bottom - (price - v_min) / v_span * plot_h; };

    painter.setFont(_font_axis);
    const double label_right = pad_left - TICK_GAP;
    // A short chart keeps every grid line and labels every k-th one.
    const std::vector<bool> labelled =
        stacked_tick_labels(painter, ticks, tick_step, std::abs(y_of(tick_step) - y_of(0.0)));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double t = ticks[i];
        const double gy = y_of(t);
        painter.setPen(_pen_grid);
        painter.drawLine(QPointF(plot_left, gy), QPointF(plot_right, gy));
        if (!labelled[i]) continue;
        painter.setPen(_axis_color);
        draw_text(painter, QRectF(ROTATED_LABEL_W, gy - 7, label_right - ROTATED_LABEL_W, 14),
                  Qt::AlignRight | Qt::AlignVCenter, price_text(t, 0), TextKind::Tick);
    }
    const int max_labels = std::max(2, static_cast<int>(plot_w / GRID_LABEL_W));
    const std::vector<int> indices = daily_chart::spread_slots(n_bars, max_labels, MAX_GRID_INTERVALS);
    painter.setPen(_pen_grid);
    for (int i : indices) {
        // Slot centres, the same x the sampler snaps to, so the crosshair falls on these lines and
        // on the wicks.
        const double vx = plot_left + i * total_slot + total_slot / 2.0;
        painter.drawLine(QPointF(vx, plot_top), QPointF(vx, plot_bottom));
    }

    // Negative when the minimum body width exceeds the slot (2.5 and 3 give -0.25), which keeps
    // the candle centred on its slot.
    const double gap = (total_slot - bar_w) / 2.0;
    for (int i = 0; i < n_bars; ++i) {
        const DailyBar& b = bars[static_cast<std::size_t>(i)];
        const bool bullish = b.close >= b.open;
        const double x = plot_left + i * total_slot + gap;
        const double body_top = y_of(std::max(b.open, b.close));
        // The higher price has the smaller y, so the body hangs down from body_top. An open equal
        // to the close would give zero height; the 1 px floor keeps that candle visible, in the
        // bullish colour.
        const double body_h = std::max(1.0, y_of(std::min(b.open, b.close)) - body_top);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bullish ? _bull_color : _bear_color);
        painter.drawRect(QRectF(x, body_top, bar_w, body_h));
        painter.setPen(bullish ? _pen_wick_bull : _pen_wick_bear);
        const double wick_x = x + wick_x_offset;
        painter.drawLine(QPointF(wick_x, y_of(b.high)), QPointF(wick_x, y_of(b.low)));
    }
    painter.setBrush(Qt::NoBrush);

    // Left out where the plot is shorter than the title.
    daily_chart::paint_rotated_title(painter, _font_label, _label_color, ROTATED_LABEL_W, plot_top, plot_bottom,
                                     QString::fromUtf8(AXIS_LABEL), {});

    // Everything is captured by value, since the sampler is called after the paint and must
    // describe the drawn candles even if set_data has replaced _bars since. The move is the last
    // use of the local bars.
    SampleFn sample = [bars = std::move(bars), origin = _dates, plot_left, total_slot, y_of](const CrosshairQuery& q)
        -> std::optional<CrosshairSample> {
        if (!q.x) return std::nullopt;
        // The index is used unchecked below, so slot_at has to return a value from 0 to the bar
        // count less one.
        const int i = daily_chart::slot_at(*q.x, plot_left, total_slot, static_cast<int>(bars.size()));
        const DailyBar& b = bars[static_cast<std::size_t>(i)];
        CrosshairSample s;
        // Snaps to the middle of the slot: with plot_left 50 and slots of 5 px, bar 10 gives
        // 102.5.
        s.x = plot_left + i * total_slot + total_slot / 2.0;
        s.readout = {daily_date_label(b.date, '/', origin), QStringLiteral("O: ") + price_text(b.open, 2),
                     QStringLiteral("H: ") + price_text(b.high, 2), QStringLiteral("L: ") + price_text(b.low, 2),
                     QStringLiteral("C: ") + price_text(b.close, 2)};
        s.magnet_y = y_of(b.close);
        return s;
    };
    return CrosshairFrame{QRectF(plot_left, plot_top, plot_w, plot_h), std::move(sample), std::nullopt};
}

}  // namespace pelko
