// The open-interest bars of the exposure bar chart: thin call and put bars nested inside the
// exposure bars, scaled against the session's largest open interest so that panning never
// rescales them.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QPainter>

#include "core/logger.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_oi_layout.h"

namespace pelko {

namespace {

// Where one side's bars start on the value axis and which way they grow.
struct OiSide {
    double anchor = 0.0;
    bool grows_negative = false;  // the bar ends at the anchor instead of starting there
};

struct OiFrame {
    double lo = 0.0;  // drawable strike pixels, bounds included
    double hi = 0.0;
    double thickness = 1.0;
    double scale = 0.0;
    bool centred = true;  // diverging profile: both bars centred on the strike
    OiSide call;
    OiSide put;
};

// Open interest below one contract scales as one contract.
double oi_scale(double span, double session_max_oi) { return span * OI_SCALE_RATIO / std::max(session_max_oi, 1.0); }

// The layout of one orientation. `strike_edges` and `value_edges` are the plot's (low, high)
// pixels along and across the bars' rows. Vertically the value axis grows rightwards, calls go
// right of the zero line and "low" anchors at the low pixel edge (the left); horizontally the
// value axis grows upwards (towards lower pixels), so calls rise and "low" anchors at the bottom.
OiFrame oi_frame(double session_max_oi, std::string_view profile, bool vertical, double bar,
                 std::pair<double, double> strike_edges, std::pair<double, double> value_edges, double center,
                 double cgap, double half_span) {
    OiFrame f;
    f.lo = strike_edges.first + 2.0;
    f.hi = strike_edges.second - 2.0;
    if (profile == "low" || profile == "high") {
        // An anchor at the high pixel edge grows towards lower pixels.
        const bool at_high_edge = (profile == "high") == vertical;
        const double anchor = at_high_edge ? value_edges.second : value_edges.first;
        f.thickness = std::max(1.0, bar * 0.4);
        f.scale = oi_scale(std::max(value_edges.second - value_edges.first, 1.0), session_max_oi);
        f.centred = false;
        f.call = f.put = OiSide{anchor, at_high_edge};
    } else {
        f.thickness = std::max(1.0, bar * 0.5);
        // Vertically the bar begins inside the exposure bar by the margin that separates their
        // long sides; horizontally it starts on the zero line.
        const double gap = vertical ? cgap + (bar - f.thickness) / 2.0 : 0.0;
        f.scale = oi_scale(half_span, session_max_oi);
        f.call = vertical ? OiSide{center + gap, false} : OiSide{center, true};
        f.put = vertical ? OiSide{center - gap, true} : OiSide{center, false};
    }
    return f;
}

std::vector<OiBar> lay_out(const OiInputs& in, const OiFrame& f, const AffineMap& strike_px, bool vertical) {
    std::vector<OiBar> out;
    if (!(in.session_max_oi > 0.0) || (!in.show_call && !in.show_put)) return out;
    const std::size_t n = std::min({in.strikes.size(), in.call_oi.size(), in.put_oi.size()});
    out.reserve(2 * n);
    const double t = f.thickness;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(in.strikes[i])) continue;
        const double c = strike_px(in.strikes[i]);
        if (!(c >= f.lo && c <= f.hi)) continue;
        for (const bool call : {true, false}) {
            if (!(call ? in.show_call : in.show_put)) continue;
            const double v = call ? in.call_oi[i] : in.put_oi[i];
            if (!std::isfinite(v) || !(v > 0.0)) continue;
            const double len = v * f.scale;
            if (!std::isfinite(len) || !(len > 0.0)) continue;
            const OiSide& side = call ? f.call : f.put;
            const double start = side.grows_negative ? side.anchor - len : side.anchor;
            const double across = f.centred ? c - t / 2.0 : (call ? c - t : c);
            const QRectF rect = vertical ? QRectF(start, across, len, t) : QRectF(across, start, t, len);
            out.push_back({rect.normalized(), call});
        }
    }
    return out;
}

Logger barchart_log() { return get_logger("gui.panels.barchart_chart"); }

// The frame's open-interest data, or none when nothing can be drawn (no data, no scale, both
// sides switched off). Arrays of unequal length are read to the shortest, reported once.
std::optional<OiInputs> oi_inputs(const Column& strikes, const Column& call_oi, const Column& put_oi,
                                  double session_max_oi, bool show_call, bool show_put, bool& length_logged) {
    if (!strikes || !call_oi || !put_oi || !(session_max_oi > 0.0)) return std::nullopt;
    if (!show_call && !show_put) return std::nullopt;
    if (!length_logged && (strikes->size() != call_oi->size() || strikes->size() != put_oi->size())) {
        length_logged = true;
        barchart_log()->warn(
            "[BARCHART] open-interest arrays differ in length (strikes {}, calls {}, puts {}); drawing the first {}",
            strikes->size(), call_oi->size(), put_oi->size(),
            std::min({strikes->size(), call_oi->size(), put_oi->size()}));
    }
    return OiInputs{.strikes = *strikes,
                    .call_oi = *call_oi,
                    .put_oi = *put_oi,
                    .session_max_oi = session_max_oi,
                    .show_call = show_call,
                    .show_put = show_put};
}

// One pass, the brush changed only when the side does.
template <class DrawBar>
void draw_oi(QPainter& painter, const std::vector<OiBar>& bars, const QBrush& call_brush, const QBrush& put_brush,
             DrawBar&& draw_bar) {
    std::optional<bool> side;
    for (const OiBar& bar : bars) {
        if (side != bar.call) {
            painter.setBrush(bar.call ? call_brush : put_brush);
            side = bar.call;
        }
        draw_bar(bar.rect);
    }
}

}  // namespace

std::vector<OiBar> oi_bar_rects(const OiInputs& in, double x_center, double cgap, double gamma_bar_h, double half_w,
                                double plot_top, double plot_bottom, const AffineMap& y_of, std::string_view profile,
                                double plot_left, double plot_right) {
    return lay_out(in,
                   oi_frame(in.session_max_oi, profile, true, gamma_bar_h, {plot_top, plot_bottom},
                            {plot_left, plot_right}, x_center, cgap, half_w),
                   y_of, true);
}

std::vector<OiBar> oi_bar_rects_h(const OiInputs& in, double y_center, double gamma_bar_w, double half_h,
                                  double plot_left, double plot_right, const AffineMap& x_of, std::string_view profile,
                                  double plot_top, double plot_bottom) {
    return lay_out(in,
                   oi_frame(in.session_max_oi, profile, false, gamma_bar_w, {plot_left, plot_right},
                            {plot_top, plot_bottom}, y_center, 0.0, half_h),
                   x_of, false);
}

void BarChart::_paint_oi_bars(QPainter& painter, double x_center, double cgap, double gamma_bar_h, double half_w,
                              double plot_top, double plot_bottom, const AffineMap& y_of, std::string_view profile,
                              double plot_left, double plot_right) {
    const auto in = oi_inputs(_oi_strikes, _call_oi, _put_oi, _session_max_oi, _element_shown("call_oi"),
                              _element_shown("put_oi"), _oi_length_logged);
    if (!in) return;
    painter.setPen(_no_pen);
    draw_oi(painter,
            oi_bar_rects(*in, x_center, cgap, gamma_bar_h, half_w, plot_top, plot_bottom, y_of, profile, plot_left,
                         plot_right),
            _brush_call_oi, _brush_put_oi, [&](const QRectF& r) { _draw_bar(painter, r); });
}

void BarChart::_paint_oi_bars_h(QPainter& painter, double y_center, double gamma_bar_w, double half_h, double plot_left,
                                double plot_right, const AffineMap& x_of, std::string_view profile, double plot_top,
                                double plot_bottom) {
    const auto in = oi_inputs(_oi_strikes, _call_oi, _put_oi, _session_max_oi, _element_shown("call_oi"),
                              _element_shown("put_oi"), _oi_length_logged);
    if (!in) return;
    painter.setPen(_no_pen);
    draw_oi(painter,
            oi_bar_rects_h(*in, y_center, gamma_bar_w, half_h, plot_left, plot_right, x_of, profile, plot_top,
                           plot_bottom),
            _brush_call_oi, _brush_put_oi, [&](const QRectF& r) { _draw_bar(painter, r); });
}

}  // namespace pelko
