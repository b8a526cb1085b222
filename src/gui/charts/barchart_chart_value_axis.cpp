// The value axis of the exposure bar chart: a readable tick step for the scale, the tick labels
// with their magnitude suffix, and the two painters (under the plot in the vertical orientation,
// down the left gutter in the horizontal one). Ticks are worked out first, then drawn.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_value_axis.h"
#include "gui/charts/text_marks.h"
#include "gui/number_format.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

// Tick steps in units of the magnitude suffix, finest first.
constexpr std::array<double, 13> NICE_STEPS = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

// Smallest scale that still gets ticks; below it the axis shows "0" alone.
constexpr double MIN_TICK_SCALE = 1e-10;
// Least clear space between two neighbouring labels of the axis, so that "-900M" and "-800M"
// read as two numbers.
constexpr double LABEL_GAP = 8.0;
// Rounds of widening the step to the labels' width; a coarser step never widens its labels by
// much, so the second round fits.
constexpr int FIT_ROUNDS = 3;
// The vertical orientation's unit label box, right-aligned under the plot's right edge; ticks
// going right stop short of it by this gap.
constexpr double UNIT_BOX_W = 46.0;
constexpr double UNIT_GAP = 8.0;

struct Magnitude {
    double factor = 1.0;
    const char* suffix = "";
};

// The unit of a scale in display units; 1e3 itself already reads "K".
Magnitude magnitude_of(double max_abs) {
    if (max_abs >= 1e9) return {1e9, "B"};
    if (max_abs >= 1e6) return {1e6, "M"};
    if (max_abs >= 1e3) return {1e3, "K"};
    return {};
}

// Each tick: its grid line across the plot, then its label in its box.
template <class DrawLine, class BoxAt>
void draw_ticks(QPainter& painter, const std::vector<ValueAxisTick>& ticks, const QColor& text, DrawLine draw_line,
                BoxAt box_at, Qt::Alignment align) {
    for (const ValueAxisTick& t : ticks) {
        draw_line(t.pos);
        painter.setPen(text);
        draw_text(painter, box_at(t.pos), align, QString::fromStdString(t.label), TextKind::Tick);
    }
}

}  // namespace

BarChart::ValueTick BarChart::_choose_value_tick(double max_abs, double half_pixels, double px_per_tick) {
    if (max_abs < MIN_TICK_SCALE) return {.step = 1.0, .suffix = "", .factor = 1.0};
    const Magnitude mag = magnitude_of(max_abs);
    const double norm = max_abs / mag.factor;
    const double max_ticks = std::max(2.0, half_pixels / px_per_tick);
    // Only a scale far beyond a thousand billions outgrows the steps; it then keeps the raw
    // quotient rather than a round one.
    double step_norm = norm / max_ticks;
    for (const double ns : NICE_STEPS)
        if (norm / ns <= max_ticks) {
            step_norm = ns;
            break;
        }
    return {.step = step_norm * mag.factor, .suffix = mag.suffix, .factor = mag.factor};
}

std::string BarChart::_fmt_value_tick(double value, const std::string& suffix, double factor) {
    double display = value / factor;
    return finite_or_placeholder([&] {
        if (display == std::trunc(display)) {
            if (display == 0.0) display = 0.0;  // no "-0"
            return format_fixed(display, 0) + suffix;
        }
        return format_fixed(display, 1) + suffix;
    });
}

std::string BarChart::_negative_tick_label(double val, const std::string& suffix, double factor) const {
    return _fmt_value_tick(-val, suffix, factor);
}

std::optional<ValueAxisMarks> BarChart::_value_axis_marks(double max_abs, std::string_view anchor, double edge_lo,
                                                          double edge_hi, double extent, bool vertical) const {
    const bool center = anchor == "center";
    if (!center && anchor != "low" && anchor != "high") return std::nullopt;

    const double half_px = center ? extent / 2.0 : extent;
    max_abs *= _value_scale;
    const double eff_max = max_abs * (1.0 + HORIZONTAL_MARGIN_PCT);
    // How far a label reaches along the axis: its width under the plot, its height in the gutter.
    const QFontMetricsF metrics(_font_axis);
    const auto reach = [&](const std::string& label) {
        return vertical ? metrics.horizontalAdvance(QString::fromStdString(label)) : metrics.height();
    };
    // The finest step whose neighbouring labels stand LABEL_GAP apart; a step never comes closer
    // than 40 px a side.
    double px_per_tick = 40.0;
    ValueAxisMarks marks;
    for (int round = 0; round < FIT_ROUNDS; ++round) {
        const ValueTick tick = _choose_value_tick(max_abs, half_px, px_per_tick);
        if (tick.step <= 0.0) return std::nullopt;
        marks = _value_axis_ticks(tick, max_abs, anchor, edge_lo, edge_hi, extent, vertical);
        double widest = reach("0");
        for (const ValueAxisTick& t : marks.ticks) widest = std::max(widest, reach(t.label));
        const double need = widest + LABEL_GAP;
        const double spacing = tick.step / eff_max * half_px;
        if (!(spacing < need)) break;  // NaN: a scale with no ticks
        px_per_tick = need * (1.0 + HORIZONTAL_MARGIN_PCT);
    }
    // A short axis allows two steps whatever their labels need: a label that would come within
    // LABEL_GAP of one nearer zero is left out with its grid line.
    std::vector<std::pair<double, double>> taken{{marks.zero - reach("0") / 2.0, marks.zero + reach("0") / 2.0}};
    std::vector<ValueAxisTick> kept;
    for (ValueAxisTick& t : marks.ticks) {
        const double r = reach(t.label) / 2.0;
        const bool crowded = std::any_of(taken.begin(), taken.end(), [&](const auto& span) {
            return t.pos - r < span.second + LABEL_GAP && span.first < t.pos + r + LABEL_GAP;
        });
        if (crowded) continue;
        taken.emplace_back(t.pos - r, t.pos + r);
        kept.push_back(std::move(t));
    }
    marks.ticks = std::move(kept);
    return marks;
}

ValueAxisMarks BarChart::_value_axis_ticks(const ValueTick& tick, double max_abs, std::string_view anchor,
                                           double edge_lo, double edge_hi, double extent, bool vertical) const {
    const bool center = anchor == "center";
    const bool low = anchor == "low";
    const bool high = anchor == "high";
    ValueAxisMarks marks;
    const double mid = edge_lo + extent / 2.0;
    // Along x the low anchor sits at the left edge; along y (downwards) at the bottom edge.
    const double low_edge = vertical ? edge_lo : edge_hi;
    const double high_edge = vertical ? edge_hi : edge_lo;
    marks.zero = center ? mid : (low ? low_edge : high_edge);
    if (vertical) marks.unit = std::string(magnitude_of(max_abs).suffix) + _currency + _value_per;

    // Positive values run right (vertical) or up (horizontal) from the zero position.
    const double dir = vertical ? 1.0 : -1.0;
    // The unit label sits at the end away from the zero label: bottom right, or bottom left for
    // the high anchor, whose "0" stands at the right edge. Ticks running toward it stop short.
    const double suffix_clear = high ? edge_lo + UNIT_BOX_W + UNIT_GAP : edge_hi - UNIT_BOX_W - UNIT_GAP;
    const auto clear = [&](double pos) { return !vertical || (high ? pos >= suffix_clear : pos <= suffix_clear); };
    const double eff_max = max_abs * (1.0 + HORIZONTAL_MARGIN_PCT);
    double val = tick.step;
    // Repeated addition, as the labels show it: ten steps of 0.1 fall just short of 1 and read
    // "1.0". An infinite scale gets no ticks.
    for (int count = 0; val <= max_abs && std::isfinite(val) && count < MAX_TICKS; ++count, val += tick.step) {
        const double frac = val / eff_max;
        std::string pos_label = _fmt_value_tick(val, tick.suffix, tick.factor);
        if (center) {
            const double pos = mid + dir * frac * extent / 2.0;
            if (clear(pos)) marks.ticks.push_back({pos, std::move(pos_label)});
            const double mirrored = mid - dir * frac * extent / 2.0;
            marks.ticks.push_back({mirrored, _negative_tick_label(val, tick.suffix, tick.factor)});
        } else if (low) {
            const double pos = low_edge + dir * frac * extent;
            if (clear(pos)) marks.ticks.push_back({pos, std::move(pos_label)});
        } else {
            const double pos = high_edge - dir * frac * extent;
            if (clear(pos)) marks.ticks.push_back({pos, std::move(pos_label)});
        }
    }
    return marks;
}

void BarChart::_draw_value_ticks_x(QPainter& painter, double max_abs, std::string_view anchor, double plot_left,
                                   double plot_right, double plot_top, double plot_bottom, double plot_w) {
    const std::optional<ValueAxisMarks> marks =
        _value_axis_marks(max_abs, anchor, plot_left, plot_right, plot_w, true);
    if (!marks) return;
    // 48 px wide, centred on the tick, 2 px under the plot; as wide as a longer label.
    double box_w = 48.0;
    const QFontMetricsF metrics(_font_axis);
    for (const ValueAxisTick& t : marks->ticks)
        box_w = std::max(box_w, std::ceil(metrics.horizontalAdvance(QString::fromStdString(t.label))));
    const auto label_box = [plot_bottom, box_w](double px) {
        return QRectF(px - box_w / 2.0, plot_bottom + 2.0, box_w, 14.0);
    };
    const Qt::Alignment align = Qt::AlignHCenter | Qt::AlignTop;
    painter.setFont(_font_axis);
    painter.setPen(_axis_color);
    draw_text(painter, label_box(marks->zero), align, QStringLiteral("0"), TextKind::Tick);
    const bool unit_left = anchor == "high";
    draw_text(painter, QRectF(unit_left ? plot_left : plot_right - UNIT_BOX_W, plot_bottom + 2.0, UNIT_BOX_W, 14.0),
              (unit_left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
              QString::fromStdString(marks->unit.value_or(std::string())), TextKind::Label);
    const auto grid_line = [&](double px) { _grid_lines.vline(painter, px, plot_top, plot_bottom); };
    draw_ticks(painter, marks->ticks, _axis_color, grid_line, label_box, align);
}

void BarChart::_draw_value_ticks_y(QPainter& painter, double max_abs, std::string_view anchor, double plot_left,
                                   double plot_right, double plot_top, double plot_bottom, double plot_h) {
    const std::optional<ValueAxisMarks> marks =
        _value_axis_marks(max_abs, anchor, plot_top, plot_bottom, plot_h, false);
    if (!marks) return;
    // Right-aligned in the left gutter, centred on the tick's row.
    const auto label_box = [](double py) { return QRectF(0.0, py - 7.0, PAD_LEFT - 4.0, 14.0); };
    const Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter;
    painter.setFont(_font_axis);
    painter.setPen(_axis_color);
    draw_text(painter, label_box(marks->zero), align, QStringLiteral("0"), TextKind::Tick);
    const auto grid_line = [&](double py) { _grid_lines.hline(painter, py, plot_left, plot_right); };
    draw_ticks(painter, marks->ticks, _axis_color, grid_line, label_box, align);
}

}  // namespace pelko
