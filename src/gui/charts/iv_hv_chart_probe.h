/*
 * Opens the chart's private and protected members to outside callers through the friend
 * declaration in the chart class. One group of functions forwards its arguments to the painting
 * arithmetic, which is static and needs no chart instance. The other group takes a chart and hands
 * back a stored field. The exception is the backdrop call, which runs the chart's own painting on
 * the caller's painter.
 */
#pragma once
// Test and benchmark access to the IV-versus-HV chart's private state.

#include <QFrame>
#include <QLabel>
#include <QPainter>

#include <utility>

#include "gui/charts/iv_hv_chart.h"

namespace pelko::detail {

// The name and namespace must match the friend declaration in IVvsHVChart, or the accesses below
// no longer compile.
struct IVvsHVChartProbe {
    using Chart = IVvsHVChart;
    // The argument pack and decltype(auto) follow the target's signature, so a changed parameter
    // list or return type needs no edit here.
    static decltype(auto) value_axis(auto&&... a) { return IVvsHVChart::_value_axis(std::forward<decltype(a)>(a)...); }
    static decltype(auto) tick_values(auto&&... a) {
        return IVvsHVChart::_tick_values(std::forward<decltype(a)>(a)...);
    }
    static decltype(auto) legend_x(auto&&... a) { return IVvsHVChart::_legend_x(std::forward<decltype(a)>(a)...); }
    static decltype(auto) fill_alphas(auto&&... a) {
        return IVvsHVChart::_fill_alphas(std::forward<decltype(a)>(a)...);
    }
    static decltype(auto) middle_date_days(auto&&... a) {
        return IVvsHVChart::_middle_date_days(std::forward<decltype(a)>(a)...);
    }
    static decltype(auto) date_text(auto&&... a) { return IVvsHVChart::_date_text(std::forward<decltype(a)>(a)...); }
    // A reference into the chart: it shows later changes and must not outlive the chart, so copy
    // it to compare before and after.
    static const IvHvSeries& daily_series(const Chart& c) { return c._daily_series; }
    static const std::optional<double>& live_iv(const Chart& c) { return c._live_iv; }
    static const std::optional<double>& live_hv(const Chart& c) { return c._live_hv; }
    static int repaints(const Chart& c) { return c._repaints; }
    static const QPen& pen_iv(const Chart& c) { return c._pen_iv; }
    static const QPen& pen_hv(const Chart& c) { return c._pen_hv; }
    static const QPen& pen_grid(const Chart& c) { return c._pen_grid; }
    static const QColor& iv_color(const Chart& c) { return c._iv_color; }
    static const QColor& hv_color(const Chart& c) { return c._hv_color; }
    static const QColor& fill_premium(const Chart& c) { return c._fill_premium; }
    static const std::array<int, 4>& prem_rgba(const Chart& c) { return c._prem_rgba; }
    static const std::array<int, 4>& disc_rgba(const Chart& c) { return c._disc_rgba; }
    static QFrame* legend(const Chart& c) { return c._legend; }
    static QLabel* iv_label(const Chart& c) { return c._iv_label; }
    static QLabel* hv_label(const Chart& c) { return c._hv_label; }
    static QLabel* prem_label(const Chart& c) { return c._prem_label; }
    static QLabel* disc_label(const Chart& c) { return c._disc_label; }
    static std::optional<CrosshairFrame> paint_backdrop(Chart& c, QPainter& p) { return c._paint_backdrop(p); }
};

}  // namespace pelko::detail
