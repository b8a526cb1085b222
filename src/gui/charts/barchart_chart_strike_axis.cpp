// The strike axis of the exposure bar chart: step choice, grid, ladder and ticks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QLineF>
#include <QList>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_strike_rows.h"
#include "gui/charts/text_marks.h"
#include "gui/number_format.h"

namespace pelko {

namespace {

// i x tick_step without the floating-point noise of the product, so a label reads 2.5, not 2.4999.
double tick_strike(double i, double tick_step) { return std::nearbyint(i * tick_step * 1e10) / 1e10; }

// Whether the index range [first, last] is finite and short enough to walk.
bool walkable(double first, double last) {
    // A reversed range has a negative length and passes; the callers' loops then run zero times
    // and return an empty list.
    return std::isfinite(first) && std::isfinite(last) && last - first <= STRIKE_ROWS_MAX;
}

}  // namespace

// A negative or NaN hint is passed through unchanged, which is why the callers test the step with
// !(step > 0.0) before they use it.
double strike_interval_of(std::optional<double> hint) { return hint && *hint != 0.0 ? *hint : 5.0; }

// Walks whole multiples of the step and returns pixel rows, not strikes. For 4987 to 5021 with a
// step of 10 the indices run from 499 to 502, giving the rows of 4990, 5000, 5010 and 5020.
std::vector<double> strike_grid_rows(double s_min, double s_max, double tick_step, const AffineMap& y_of,
                                     double plot_top, double plot_bottom) {
    std::vector<double> rows;
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // steps, before the divisions below.
    if (!(tick_step > 0.0)) return rows;
    const double first = std::ceil(s_min / tick_step);
    const double last = std::trunc(s_max / tick_step);
    if (!walkable(first, last)) return rows;
    for (double i = first; i <= last; i += 1.0) {
        const double ty = y_of(tick_strike(i, tick_step));
        // Rows exactly on a plot edge are kept; a NaN position fails both comparisons and is
        // dropped.
        if (ty >= plot_top && ty <= plot_bottom) rows.push_back(ty);
    }
    return rows;
}

// Starts at the truncated index and runs past the upper end, leaving the pixel limits to decide
// what shows. For 4987 to 5021 with a step of 10 it tries 4980 to 5030, so a label just outside
// the strike range still appears if its row fits between y_min and y_max.
std::vector<StrikeRow> strike_ladder_rows(double s_min, double s_max, double tick_step, const AffineMap& y_of,
                                          double y_min, double y_max, const std::optional<FuturesTransform>& to_display,
                                          int decimals, const std::function<bool(double)>& covered) {
    std::vector<StrikeRow> rows;
    if (!(tick_step > 0.0)) return rows;
    const double first = std::trunc(s_min / tick_step);
    const double last = std::trunc(s_max / tick_step) + 2.0;
    if (!walkable(first, last)) return rows;
    for (double i = first; i < last; i += 1.0) {
        const double strike = tick_strike(i, tick_step);
        const double py = y_of(strike);
        // The callback receives the pixel position, not the strike; an empty callback covers
        // nothing.
        if (py < y_min || py > y_max || (covered && covered(py))) continue;
        // Only the text is converted. The row was placed from the untransformed strike, so futures
        // prices relabel the ladder without moving it.
        const double shown = to_display ? to_display->to_display(strike) : strike;
        rows.push_back({py, format_fixed_q(shown, decimals)});
    }
    return rows;
}

std::vector<StrikeTick> strike_ticks_x(double s_min, double s_max, double step, const AffineMap& x_of,
                                       const FuturesTransform& xf, int decimals,
                                       const std::function<bool(double)>& covered) {
    std::vector<StrikeTick> ticks;
    if (!(step > 0.0)) return ticks;
    // The first multiple of the step at or above s_min: 4987 with a step of 25 gives 200 x 25 =
    // 5000.
    double strike = std::ceil(s_min / step) * step;
    // Dividing by the step turns both ends into index units, which is what the row limit counts.
    if (!walkable(strike / step, s_max / step)) return ticks;
    // Repeated addition, as the ticks have always been walked; the count is bounded above.
    for (; strike <= s_max; strike += step) {
        const double tx = x_of(strike);
        StrikeTick tick{tx, std::nullopt};
        // A covered tick loses its text but stays in the list, so its grid line is still drawn.
        if (!(covered && covered(tx))) tick.text = format_fixed_q(xf.to_display(strike), decimals);
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

// Picks the smallest whole multiple of the strike interval that keeps the labels about
// min_label_gap apart. For 4900 to 5100 on 400 px with a 40 px gap and strikes 5 apart, 10 labels
// fit, the raw step is 20, the multiplier is 4 and the result is 20.
double BarChart::_choose_strike_step(double s_min, double s_max, double plot_size, double min_label_gap,
                                     const std::vector<double>* strikes, std::optional<double> strike_step_hint) {
    const double hinted = strike_interval_of(strike_step_hint);
    const double s_span = s_max - s_min;
    // An empty, reversed or NaN span, or a plot without size, leaves nothing to scale by, so the
    // plain interval is returned.
    if (!(s_span > 0.0) || !(plot_size > 0.0)) return hinted;
    double strike_interval = hinted;
    // The ladder's own interval: its finest rising gap among the first ten. Later gaps are not
    // looked at, so the cost does not grow with the ladder.
    if (strikes && strikes->size() >= 2) {
        const std::size_t gaps = std::min<std::size_t>(strikes->size() - 1, 10);
        double finest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < gaps; ++i) {
            const double gap = (*strikes)[i + 1] - (*strikes)[i];
            // Duplicate and falling neighbours are ignored. If no gap rises, finest stays infinite
            // and the hinted interval stands.
            if (gap > 0.0 && gap < finest) finest = gap;
        }
        if (std::isfinite(finest)) strike_interval = finest;
    }
    // At least two labels are assumed however small the plot is: 60 px with a 40 px gap counts as
    // 2, not 1.5.
    const double max_labels = std::max(2.0, plot_size / min_label_gap);
    const double raw_step = s_span / max_labels;
    // Rounding up keeps labels on multiples of the interval, and the floor of 1 stops the step
    // from going finer than it.
    const double multiplier = std::max(1.0, std::ceil(raw_step / strike_interval));
    return multiplier * strike_interval;
}

void BarChart::_draw_strike_grid_y(QPainter& painter, double s_min, double s_max, const AffineMap& y_of,
                                   double plot_left, double plot_right, double plot_top, double plot_bottom) {
    const double step = strike_interval_of(_strike_step_hint);
    if (!(step > 0.0)) return;
    // Lines only at labelled strikes, so the grid is never denser than its labels.
    const double tick_step = _axis.grid_step(step, std::abs(y_of(0.0) - y_of(step)));
    const std::vector<double> rows = strike_grid_rows(s_min, s_max, tick_step, y_of, plot_top, plot_bottom);
    for (const double ty : rows) _grid_lines.hline(painter, ty, plot_left, plot_right);
}

void BarChart::_draw_strike_ladder_y(QPainter& painter, double s_min, double s_max, const AffineMap& y_of,
                                     std::string_view pos, double plot_left, double plot_right, double plot_top,
                                     double plot_bottom, double x_center, const std::function<bool(double)>& covered) {
    const double step = strike_interval_of(_strike_step_hint);
    if (!(step > 0.0)) return;
    const bool futures_mode = _futures_xf.active();
    // Any position other than "middle" goes to the shared axis painter, and there anything but
    // "left" lands on the right.
    if (pos != "middle") {
        StrikeAxis::StrikeMap to_display;
        // The transform is captured by copy, so the map does not depend on the chart's member
        // afterwards.
        if (futures_mode) to_display = [xf = _futures_xf](double strike) { return xf.to_display(strike); };
        _axis.paint_ladder(painter, {.y_of = y_of,
                                     .step = step,
                                     .view_lo = s_min,
                                     .view_hi = s_max,
                                     .decimals = _strike_decimals,
                                     .plot_left = plot_left,
                                     .plot_right = plot_right,
                                     .y_min = plot_top + 2.0,
                                     .y_max = plot_bottom - 2.0,
                                     .side = pos == "left" ? AxisSide::left : AxisSide::right,
                                     .to_display = std::move(to_display),
                                     .covered = covered});
        return;
    }
    // Inline in the centre gap: each label centred on x_center and on its row.
    const QFontMetricsF& fm = _axis.fm;
    painter.setFont(_axis.font);
    painter.setPen(_axis.tick_color);
    const double baseline_off = (fm.ascent() - fm.descent()) / 2.0;
    // The same grid_step call as in _draw_strike_grid_y, so inline labels and grid lines agree;
    // change both together. The map is affine, so the distance from 0 to one step holds anywhere
    // on the axis.
    const double tick_step = _axis.grid_step(step, std::abs(y_of(0.0) - y_of(step)));
    const auto xf = futures_mode ? std::optional<FuturesTransform>(_futures_xf) : std::nullopt;
    for (const StrikeRow& row : strike_ladder_rows(s_min, s_max, tick_step, y_of, plot_top + 2.0, plot_bottom - 2.0,
                                                   xf, _strike_decimals, covered)) {
        const double tw = fm.horizontalAdvance(row.text);
        draw_text(painter, QPointF(x_center - tw / 2.0, row.pos + baseline_off), row.text, TextKind::Tick);
    }
}

void BarChart::_draw_strike_ticks_x(QPainter& painter, const std::vector<double>& strikes, double s_min, double s_max,
                                    const AffineMap& x_of, double plot_top, double plot_bottom,
                                    const std::function<bool(double)>& covered) {
    painter.setFont(_font_axis);
    const double plot_w = std::abs(x_of(s_max) - x_of(s_min));
    // The strikes are passed along, so their own spacing overrides the hint here.
    const double step = _choose_strike_step(s_min, s_max, plot_w, 40.0, &strikes, _strike_step_hint);
    const std::vector<StrikeTick> ticks =
        strike_ticks_x(s_min, s_max, step, x_of, _futures_xf, _strike_decimals, covered);
    // Grid lines first, then the labels under the plot: they never overlap.
    for (const StrikeTick& t : ticks) _grid_lines.vline(painter, t.pos, plot_top, plot_bottom);
    // Set after the grid lines, since those are drawn with the same painter and the labels need
    // the axis colour.
    painter.setPen(_axis_color);
    for (const StrikeTick& t : ticks) {
        if (!t.text) continue;
        const QRectF box(t.pos - STRIKE_TICK_LABEL_W / 2.0, plot_bottom + 2.0, STRIKE_TICK_LABEL_W, STRIKE_TICK_LABEL_H);
        draw_text(painter, box, Qt::AlignHCenter | Qt::AlignTop, *t.text, TextKind::Tick);
    }
}

}  // namespace pelko
