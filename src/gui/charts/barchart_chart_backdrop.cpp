// The backdrop hook, crosshair read-out, resize and wheel of the exposure bar chart.
//
// The frame a backdrop returns captures everything its samples read, by value or as shared
// immutable data (the path time base, the drawn paths), so a hover that arrives after new data
// but before the next render still reads what the pixels show. Only the dot colours are read from
// the overlays, which live as long as the chart that owns the frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include "gui/appearance_registry.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/crosshair.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/time_axis.h"
#include "gui/charts/time_lookup.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

// Seconds held as whole numbers, read as floating epochs by the lookups.
struct EpochOf {
    double operator()(std::int64_t t) const { return static_cast<double>(t); }
};

// A lookup over times that some shared record owns; the lookup keeps that record alive.
template <class Owner>
TimeLookup lookup_over(const std::shared_ptr<Owner>& owner, const std::vector<std::int64_t>& times) {
    return TimeLookup(std::shared_ptr<const std::vector<std::int64_t>>(owner, &times), EpochOf{});
}

// One drawn path as a frame reads it.
struct DrawnPath {
    std::string name;
    const PathPoints* points = nullptr;  // inside the frame's shared map
    TimeLookup times;
    const PathOverlay* overlay = nullptr;
};

}  // namespace

std::optional<CrosshairFrame> BarChart::_paint_backdrop(QPainter& painter) {
    if (_strikes.size() < 2 || _values.size() < 2 || !_max_abs) {
        _px_bounds.reset();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(_axis_color);
        painter.setFont(_font_placeholder);
        draw_text(painter, QRectF(rect()), Qt::AlignCenter, _empty_message, TextKind::Message);
        return std::nullopt;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double w = width();
    const double h = height();
    const double max_abs = *_max_abs;
    // A layout whose size gate refuses the plot publishes nothing: no crosshair then, rather
    // than one over the plot an earlier paint drew.
    _px_bounds.reset();
    std::optional<OverlayContext> path_ctx;
    if (_vertical_orientation)
        path_ctx = _paint_vertical(painter, _strikes, _values, _spot_price, w, h, max_abs);
    else
        _paint_horizontal(painter, _strikes, _values, _spot_price, w, h, max_abs);
    _announce_plot_rect();
    return _crosshair_frame(path_ctx);
}

std::optional<CrosshairFrame> BarChart::_crosshair_frame(const std::optional<OverlayContext>& path_ctx) {
    _has_time_axis = false;
    if (!_px_bounds) return std::nullopt;
    const PlotEdges b = *_px_bounds;
    const QRectF plot(b.left, b.top, b.right - b.left, b.bottom - b.top);
    const double s_min = _s_min.value_or(0.0);
    const double span = std::max(_s_max.value_or(0.0) - s_min, 1.0);
    const bool vertical = _vertical_orientation;
    const FuturesTransform xf = _futures_xf;
    const int dec = std::max(1, _strike_decimals);

    // The price under the pointer along the strike axis; strikes grow upwards in the vertical
    // orientation. Not clamped: the plot rect decides what is hovered.
    const auto strike_text = [=](double x, double y) {
        const double frac = vertical ? 1.0 - (y - b.top) / std::max(b.bottom - b.top, 1.0)
                                     : (x - b.left) / std::max(b.right - b.left, 1.0);
        return format_fixed_q(xf.to_display(s_min + frac * span), dec);
    };

    std::vector<DrawnPath> drawn;
    const std::shared_ptr<const PathTime> path_time = _path_time;
    const std::shared_ptr<const PathPointsMap> path_points = _path_points;
    if (path_ctx && path_time && path_points) {
        for (const auto& [name, overlay] : _path_overlays) {
            if (!overlay || !overlay->wants()) continue;
            const auto it = path_points->find(name);
            if (it == path_points->end()) continue;
            drawn.push_back({std::string(name), &it->second, lookup_over(path_points, it->second.times), overlay});
        }
    }

    if (drawn.empty()) {
        // Price map: the line stays at the pointer and the box reads the bare price.
        SampleFn sample = [strike_text](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
            if (!q.x || !q.y) return std::nullopt;
            CrosshairSample s;
            s.x = *q.x;
            s.readout = {strike_text(*q.x, *q.y)};
            return s;
        };
        return CrosshairFrame{.plot = plot, .sample = std::move(sample), .hline_right = std::nullopt};
    }

    _has_time_axis = true;
    // Every path overlay of this chart spreads the window over the same pixels.
    // Plain names, not a structured binding: the read-out lambda below captures them.
    const auto px_span = drawn.front().overlay->pixel_span(*path_ctx);
    const double px0 = px_span.first;
    const double px1 = px_span.second;
    const TimeLookup moments = lookup_over(path_time, path_time->epochs);
    const OrderedPairs<std::string> labels = _path_labels;
    const AffineMap y_of = path_ctx->y_of;
    const auto price = [xf](double v) { return QString::fromStdString(format_spot(xf.to_display(v))); };

    SampleFn sample = [=, drawn = std::move(drawn)](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
        const double t_min = path_time->t_min;
        const double t_range = path_time->t_range;
        std::optional<std::size_t> i;
        if (q.t) {
            i = moments.follow(*q.t);
        } else if (q.x) {
            const double d = px1 - px0 != 0.0 ? px1 - px0 : 1.0;
            i = moments.nearest(t_min + (*q.x - px0) / d * t_range);
        }
        if (!i) return std::nullopt;
        const auto t_snap = static_cast<double>(path_time->epochs[*i]);

        // A path without a value at the moment (outside its own times, or in a recording gap)
        // gets neither field nor dot.
        std::vector<std::optional<double>> values;
        values.reserve(drawn.size());
        for (const DrawnPath& p : drawn) {
            const std::optional<std::size_t> j = p.times.follow(t_snap);
            values.push_back(j && *j < p.points->values.size() ? std::optional<double>(p.points->values[*j])
                                                                : std::nullopt);
        }
        const auto value_of = [&](std::string_view name) -> std::optional<double> {
            for (std::size_t k = 0; k < drawn.size(); ++k)
                if (drawn[k].name == name) return values[k];
            return std::nullopt;
        };

        // Fields in legend order; the band's bounds read as one field after them.
        std::vector<std::pair<QString, std::optional<double>>> named;
        for (const auto& [name, label] : labels) {
            if (name == GTBR_BOUNDS.first || name == GTBR_BOUNDS.second) continue;
            named.emplace_back(QString::fromStdString(label), value_of(name));
        }
        const std::pair<std::optional<double>, std::optional<double>> band{value_of(GTBR_BOUNDS.second),
                                                                           value_of(GTBR_BOUNDS.first)};
        CrosshairSample s;
        s.readout.push_back(QString::fromStdString(local_clock_text(t_snap)));
        for (QString& field : level_fields(named, price, band)) s.readout.push_back(std::move(field));
        if (q.y && q.x) s.readout.push_back(QStringLiteral("Strike ") + strike_text(*q.x, *q.y));

        // Dots in overlay order, the band's bounds included.
        for (std::size_t k = 0; k < drawn.size(); ++k)
            if (values[k]) s.dots.push_back({y_of(*values[k]), drawn[k].overlay->color()});
        s.x = px0 + (t_snap - t_min) / t_range * (px1 - px0);
        s.t = t_snap;
        return s;
    };
    return CrosshairFrame{.plot = plot, .sample = std::move(sample), .hline_right = std::nullopt};
}

bool BarChart::_syncs_time() const { return _has_time_axis; }

void BarChart::resizeEvent(QResizeEvent* event) {
    CrosshairHost::resizeEvent(event);
    // Every resize, not only when the plot rect changes: the pinned legend re-anchors on it.
    emit resized();
}

void BarChart::wheelEvent(QWheelEvent* event) {
    const int steps = accumulate_wheel_steps(_scroll_delta_accum, *event);
    if (steps != 0) {
        if (event->modifiers().testFlag(Qt::ControlModifier))
            emit time_window_step(steps);
        else
            emit strike_range_step(steps);
    }
    // Taken in every case, so the wheel never scrolls a parent.
    event->accept();
}

}  // namespace pelko
