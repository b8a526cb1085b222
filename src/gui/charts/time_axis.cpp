// Value-axis step and intraday time axis.
#include "gui/charts/time_axis.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include <QPainter>
#include <QPen>

#include "gui/charts/text_marks.h"
#include "gui/fonts.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

namespace {

// A view so wide (or malformed) that it would list more ticks than any plot shows gets none.
constexpr std::int64_t MAX_TICKS = 100'000;
// A tick on a plot edge stays inside although the affine map may land it a rounding error past.
constexpr double EDGE_EPS = 1e-6;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

double nice_step(double data_range, int target_ticks) {
    if (!std::isfinite(data_range) || data_range <= 0.0) return 1.0;
    const double raw = data_range / std::max(target_ticks, 1);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / mag;
    double nice = 10.0;
    if (residual <= 1.5)
        nice = 1.0;
    else if (residual <= 3.5)
        nice = 2.0;
    else if (residual <= 7.5)
        nice = 5.0;
    return nice * mag;
}

TimeAxis::TimeAxis(double label_w_, std::string fmt_) : label_w(label_w_), fmt(std::move(fmt_)) {
    font = QFont(QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size())));
    font.setPointSize(TIME_AXIS_FONT_PT);
    set_view(0.0, 1.0, 0.0, 1.0);
    refresh_theme();
}

void TimeAxis::refresh_theme() { tick_color = QColor(qs(get_theme_color("text_secondary"))); }

TimeAxis& TimeAxis::set_view(double t_min, double t_max, double plot_left, double plot_right) {
    _t_min = t_min;
    _t_max = t_max;
    _left = plot_left;
    _right = plot_right;
    // Both extents floored at 1: a single point, a collapsed window or a zero-width plot maps finitely.
    _map = AffineMap::through(t_min, plot_left, plot_w() / span());
    _inverse = AffineMap::through(plot_left, t_min, span() / plot_w());
    return *this;
}

int TimeAxis::tick_step() const {
    const double pitch = label_w + TIME_AXIS_LABEL_GAP;
    const double fit = std::floor(plot_w() / pitch);
    const double max_ticks = std::min<double>(TIME_AXIS_TARGET_TICKS, std::max(1.0, fit));
    for (const int step : TIME_AXIS_STEPS)
        if (span() / step <= max_ticks) return step;
    return TIME_AXIS_STEPS.back();
}

std::vector<std::int64_t> TimeAxis::ticks() const {
    std::vector<std::int64_t> out;
    if (!std::isfinite(_t_min) || !std::isfinite(_t_max)) return out;
    constexpr double LIMIT = 9.0e15;  // whole seconds stay exact and far from overflow
    if (std::abs(_t_min) > LIMIT || std::abs(_t_max) > LIMIT) return out;
    const std::int64_t step = tick_step();
    const auto lo = static_cast<std::int64_t>(std::trunc(_t_min));
    const auto hi = static_cast<std::int64_t>(std::trunc(_t_max));
    // Floor division, so a negative whole minimum still starts above itself.
    std::int64_t q = lo / step;
    if (lo % step != 0 && lo < 0) --q;
    const std::int64_t first = (q + 1) * step;
    if (first > hi || (hi - first) / step >= MAX_TICKS) return out;
    for (std::int64_t t = first; t <= hi; t += step) out.push_back(t);
    return out;
}

std::string local_clock_text(double t, std::string_view fmt) {
    if (!std::isfinite(t) || std::abs(t) > 1.0e15) return {};
    const auto secs = static_cast<std::time_t>(std::floor(t));
    std::tm local{};
    if (!localtime_r(&secs, &local)) return {};
    char buf[128];
    const std::string f(fmt);
    const std::size_t n = std::strftime(buf, sizeof buf, f.c_str(), &local);
    return std::string(buf, n);
}

std::string TimeAxis::label(double t) const { return local_clock_text(t, fmt); }

void TimeAxis::draw_grid(QPainter& painter, double plot_top, double plot_bottom, const QPen& grid_pen,
                         const QColor& label_color, std::optional<double> label_w_arg) const {
    const double lw = label_w_arg.value_or(label_w);
    // A label stays over the plot's width, moved in at the edges, and one that would then touch
    // the label before it is left out (its grid line stays).
    double last_right = -std::numeric_limits<double>::infinity();
    for (const std::int64_t tick : ticks()) {
        const auto t = static_cast<double>(tick);
        const double x = x_of(t);
        if (!(x >= _left - EDGE_EPS && x <= _right + EDGE_EPS)) continue;
        painter.setPen(grid_pen);
        painter.drawLine(QPointF(x, plot_top), QPointF(x, plot_bottom));
        const double lx = std::max(_left, std::min(x - lw / 2.0, _right - lw));
        if (lx < last_right + TIME_AXIS_LABEL_GAP) continue;
        last_right = lx + lw;
        painter.setPen(label_color);
        draw_text(painter, QRectF(lx, plot_bottom + TIME_AXIS_PAD_TOP, lw, TIME_AXIS_LABEL_H),
                  Qt::AlignHCenter | Qt::AlignTop, qs(label(t)), TextKind::Date);
    }
}

void TimeAxis::draw_strip(QPainter& painter, double plot_bottom, bool end_labels) const {
    painter.setFont(font);
    painter.setPen(QPen(tick_color, 1.0));
    const double lw = label_w;
    const double lh = TIME_AXIS_LABEL_H;
    const double y = plot_bottom + TIME_AXIS_PAD_TOP;
    // A clock text is shown once: over a span inside one minute both ends read alike and the
    // right one names it, and an interior tick in an end's minute leaves its label to the end.
    std::string left_text;
    std::string right_text;
    if (end_labels) {
        left_text = label(_t_min);
        right_text = label(_t_max);
        if (left_text != right_text)
            draw_text(painter, QRectF(_left, y, lw, lh), Qt::AlignLeft, qs(left_text), TextKind::Date);
        draw_text(painter, QRectF(_right - lw, y, lw, lh), Qt::AlignRight, qs(right_text), TextKind::Date);
    }
    const double min_gap = lw + TIME_AXIS_LABEL_GAP;
    const double lo = end_labels ? _left + lw + min_gap / 2.0 : _left;
    const double hi = end_labels ? _right - lw - min_gap / 2.0 : _right;
    double last_right = -std::numeric_limits<double>::infinity();
    for (const std::int64_t tick : ticks()) {
        const auto t = static_cast<double>(tick);
        const double x = x_of(t);
        if (!(x - lw / 2.0 >= lo - EDGE_EPS && x + lw / 2.0 <= hi + EDGE_EPS)) continue;
        if (x - lw / 2.0 < last_right + TIME_AXIS_LABEL_GAP) continue;
        const std::string text = label(t);
        if (end_labels && (text == left_text || text == right_text)) continue;
        last_right = x + lw / 2.0;
        draw_text(painter, QRectF(x - lw / 2.0, y, lw, lh), Qt::AlignCenter, qs(text), TextKind::Date);
        painter.drawLine(QPointF(x, plot_bottom), QPointF(x, plot_bottom + TIME_AXIS_TICK_LEN));
    }
}

}  // namespace pelko
