// Time-series chart base: series storage, columns, hysteresis bounds, legend card, theme pass.
#include "gui/charts/text_marks.h"
#include "gui/charts/timeseries_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include "gui/fonts.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

// Holds one shared row series and two caches with different lifetimes: per-field columns, dropped
// whenever the series is replaced, and value bounds per key, which survive new data so that an
// axis can stay put. Only clearing the chart or a theme pass forgets the bounds. The theme pass
// has to run before anything that reads its pens, fonts or line thickness, which is why it opens
// _finish_construction.
QColor theme_color(const char* token) { return QColor(QString::fromStdString(get_theme_color(token))); }

// A numeric chart setting, or none when absent or not a number.
QFont family_font(int point_size, bool bold = false) {
    QFont font{QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size()))};
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

// One shared empty series stands in for null, so _series can be dereferenced without a check and
// two empty states compare equal by pointer.
const TimeseriesRowsPtr& no_rows() {
    static const TimeseriesRowsPtr empty = std::make_shared<const TimeseriesRows>();
    return empty;
}

}  // namespace

TimeSeriesChart::TimeSeriesChart(QWidget* parent) : CrosshairHost(parent), _series(no_rows()) {}

void TimeSeriesChart::_finish_construction() {
    if (_finished) return;
    // Set before the virtual calls below, so a second call returns at once and cannot build a
    // second legend.
    _finished = true;
    // The base colours come first because a chart's _refresh_colors may read the line thickness
    // stored here.
    _refresh_base_colors();
    _refresh_colors();
    _build_legend();
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Both kinds of time series (the family chart, the straddle) paint their own state only.
    _crosshair_init({.SYNCS_TIME = true, .PAINTS_OFF_GUI_THREAD = true});
}

// ---- data

void TimeSeriesChart::set_data(TimeseriesRowsPtr series) {
    if (!series) series = no_rows();
    const std::size_t n_new = series->size();
    // The pointer test settles the cheap case. The zero-length test stands before back(), so
    // back() is not called on an empty series.
    const bool unchanged = series == _series ||
                           (n_new == _series->size() && (n_new == 0 || series->back() == _series->back()));
    if (unchanged) return;
    _series = std::move(series);
    // Columns belong to the old rows and must go with them. The bounds cache stays, so the next
    // paint can still reuse the previous axis.
    _cols.clear();
    update();
}

void TimeSeriesChart::clear_data() {
    _series = no_rows();
    _cols.clear();
    _bounds_cache.clear();
    update();
}

std::shared_ptr<const std::vector<double>> TimeSeriesChart::_column(std::size_t index) {
    if (auto it = _cols.find(index); it != _cols.end()) return it->second;
    auto column = std::make_shared<std::vector<double>>();
    column->reserve(_series->size());
    // A missing field becomes NaN instead of being skipped, so element i of every column still
    // belongs to row i.
    for (const TimeseriesRow& row : *_series)
        column->push_back(row.field(index).value_or(std::numeric_limits<double>::quiet_NaN()));
    std::shared_ptr<const std::vector<double>> out = std::move(column);
    _cols.emplace(index, out);
    return out;
}

// ---- theme

void TimeSeriesChart::_refresh_base_colors() {
    _line_thickness = chart_line_thickness();
    const double grid_alpha = std::clamp(chart_setting_number("grid_alpha").value_or(0.1), 0.0, 1.0);
    _theme.grid_color = theme_color("chart_grid");
    _theme.grid_color.setAlphaF(static_cast<float>(grid_alpha));
    _theme.pen_grid = QPen(_theme.grid_color, 1.0, Qt::DotLine);
    _theme.axis_color = theme_color("text_secondary");
    _theme.label_color = theme_color("text_primary");
    _theme.no_pen = QPen(Qt::NoPen);
    _theme.font_ph = family_font(9);
    _theme.font_ax = family_font(8);
    _theme.font_val = family_font(8, true);
}

void TimeSeriesChart::refresh_theme() {
    // Runs ahead of the host's pass, which calls the chart's own _refresh_colors and so needs the
    // new base values.
    _refresh_base_colors();
    CrosshairHost::refresh_theme();  // the crosshair's colours, _refresh_colors, repaint
    _style_legend();
    _bounds_cache.clear();
}

// ---- legend

QString TimeSeriesChart::_legend_text() const { return {}; }

void TimeSeriesChart::_build_legend() {
    _legend = new QFrame(this);
    _legend->setObjectName(QStringLiteral("ts_legend"));
    _legend->setProperty("role", QStringLiteral("legend-card"));
    auto* layout = new QHBoxLayout(_legend);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(14);
    _legend_label = new QLabel(_legend);
    _legend_label->setTextFormat(Qt::RichText);
    _legend_label->setProperty("role", QStringLiteral("legend-label"));
    layout->addWidget(_legend_label);
    _legend->adjustSize();
    _style_legend();
}

void TimeSeriesChart::_style_legend() {
    if (!_legend_label) return;
    _legend_label->setText(_legend_text());
    _legend->adjustSize();
}

void TimeSeriesChart::_position_legend() {
    if (!_legend) return;
    _legend->adjustSize();
    const int lw = _legend->width();
    const int pw = width() - PAD_LEFT() - PAD_RIGHT();
    // Centres the card over the plot: a 100 px card over a 300 px plot is shifted by 100. A card
    // wider than the plot starts at the left padding, not at a negative offset.
    _legend->move(PAD_LEFT() + std::max(0, (pw - lw) / 2), PAD_TOP());
}

void TimeSeriesChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _position_legend();
}

// ---- input

void TimeSeriesChart::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // An ignored wheel event goes on to the parent widget, so a plain wheel turn can still
        // scroll a surrounding area.
        event->ignore();
        return;
    }
    const int steps = accumulate_wheel_steps(_scroll_delta_accum, *event);
    // A count of zero emits nothing, but the event is accepted all the same, so a small turn with
    // Ctrl held does not scroll the parent.
    if (steps != 0) emit time_window_step(steps);
    event->accept();
}

// ---- geometry

std::optional<PlotRect> TimeSeriesChart::_plot_rect() const {
    const double w = width();
    const double h = height();
    PlotRect r;
    r.pl = PAD_LEFT();
    r.pr = w - PAD_RIGHT();
    r.pt = PAD_TOP();
    r.pb = h - PAD_BOTTOM();
    r.pw = r.pr - r.pl;
    r.ph = r.pb - r.pt;
    // With the default paddings the smallest widget that yields a plot is 70 px wide and 48 px
    // high.
    if (r.pw < 20.0 || r.ph < 20.0) return std::nullopt;
    return r;
}

// Data 12 to 88 with pad_frac 0.1 widens to 4.4 to 95.6, gets a step of 20 and rounds out to 0 to
// 100. Data 30 to 85 then keeps those bounds, as 55 is at least half of 100, while 30 to 70 makes
// new ones.
ValueBounds TimeSeriesChart::_stable_bounds(const std::string& key, double dmin, double dmax, double pad_frac,
                                            int target, std::optional<double> hard_min,
                                            std::optional<double> hard_max) {
    // The floor gives flat data a small positive range, so padding and step do not start from
    // zero.
    const double rng = std::max(dmax - dmin, 1e-9);
    if (auto it = _bounds_cache.find(key); it != _bounds_cache.end()) {
        const ValueBounds prev = it->second;
        const bool fits = dmin >= prev.lo && dmax <= prev.hi;
        const bool tight_enough = rng >= 0.5 * (prev.hi - prev.lo);
        if (fits && tight_enough) return prev;
    }
    const double pad = rng * pad_frac;
    double lo = dmin - pad;
    double hi = dmax + pad;
    const double step = _nice_tick(hi - lo, target);
    if (step > 0.0) {
        lo = std::floor(lo / step) * step;
        hi = std::ceil(hi / step) * step;
    }
    // The hard limits are applied after rounding, so a limited bound need not be a multiple of the
    // step.
    if (hard_min) lo = std::max(lo, *hard_min);
    if (hard_max) hi = std::min(hi, *hard_max);
    // The limits can close or invert the range, for example when all data lies below hard_min;
    // callers still get hi above lo.
    if (hi - lo < 1e-9) hi = lo + 1.0;
    const ValueBounds out{lo, hi};
    // Padding, target and limits are not part of the key, so a hit returns bounds made with the
    // values of an earlier call.
    _bounds_cache.insert_or_assign(key, out);
    return out;
}

void TimeSeriesChart::_paint_placeholder(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(_theme.axis_color);
    painter.setFont(_theme.font_ph);
    draw_text(painter, QRectF(rect()), Qt::AlignCenter,
              QString::fromUtf8(WAITING_FOR_DATA.data(), static_cast<qsizetype>(WAITING_FOR_DATA.size())),
              TextKind::Message);
}

}  // namespace pelko
