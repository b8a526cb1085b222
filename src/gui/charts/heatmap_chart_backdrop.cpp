// The heatmap's backdrop paint: the empty state and rebuild triggers, the layout, the surface
// with its endpoint room, the Latest Tick band, frames and recording-gap markers, then the strike
// axis, grid, time labels and colour bar. Overlays and badges follow (heatmap_chart_overlays.cpp)
// and the crosshair frame closes the paint (heatmap_chart_readout.cpp).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_paint.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/time_axis.h"

namespace pelko {

namespace hl = heatmap_layout;

std::optional<CrosshairFrame> HeatmapChart::_paint_backdrop(QPainter& painter) {
    State& s = _s;
    _tag_rows = {};
    // The empty state, the image rebuild a change calls for, and the render hints.
    const std::optional<StrikeWindow> window = _view ? _view->window(s._visual_range) : std::nullopt;
    if (s._series.empty() || s._sorted_strikes.empty() || !window) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(_axis_color);
        painter.setFont(_font_placeholder);
        draw_text(painter, rect(), Qt::AlignCenter, _empty_message, TextKind::Message);
        return std::nullopt;
    }
    const bool holding = _resize_timer->isActive() && s._resize_render_spent;
    if (!holding && _resolution_changed()) {
        s._render_dirty = true;
        s._resize_render_spent = _resize_timer->isActive();
    }
    if (!holding && (s._grid_dirty || s._render_dirty || s._blur_dirty || s._lut_dirty || s._image.isNull()))
        _rebuild_image();
    if (s._image.isNull()) return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool interacting = _deps.clock() < s._scrub_hot_until || (_view && _view->panning());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !interacting && _sampling == "smooth");

    // The layout: strike window, tags, gutter and plot rectangle, and the visible time span.
    Paint p;
    p.n_cols = s._series.size();
    p.s_min = window->first;
    p.s_max = window->second;
    p.s_span = std::max(1.0, p.s_max - p.s_min);
    const QString sample_label = _value_text(p.s_max);
    p.show_spot = _visible("spot_price");
    constexpr double inf = std::numeric_limits<double>::infinity();
    p.sized = _axis_tags(-inf, inf, p.show_spot);
    for (const LevelTag& t : p.sized)
        if (p.s_min <= t.pos && t.pos <= p.s_max) p.tags.push_back(t);
    p.tag_cols = _tag_columns(p.sized, s._spot_price, p.s_min, p.s_max, width());
    const double side = LevelTags::side_width(p.tag_cols, _level_tags_shown);
    p.right_axis = _axis_side == "right";
    const auto [dot_r, halo_r] = _endpoint_radii();
    p.dot_r = dot_r;
    p.halo_r = halo_r;
    p.g = hl::layout(hl::Input{.w = double(width()),
                               .h = double(height()),
                               .gutter = _axis.gutter_width(sample_label, side),
                               .tabified = _tabified,
                               .latest_tick = _latest_tick,
                               .right_axis = p.right_axis,
                               .projected = _traits && _traits->projected_time,
                               .halo_r = halo_r});
    const hl::Geometry& g = p.g;
    if (!g.fits()) return std::nullopt;
    _px_bounds = PlotEdges{g.plot_left, g.plot_top, g.plot_right, g.plot_bottom};
    p.col_epochs = s._col_epochs;
    p.span = _visible_span();
    p.timed = p.col_epochs && p.col_epochs->size() == p.n_cols && p.span;
    if (p.timed) {
        p.t_min = p.span->t_min;
        p.t_max = p.span->t_max;
        p.vf0 = p.span->f0;
        p.vf1 = p.span->f1;
        p.t_range = std::max(1.0, p.t_max - p.t_min);
    }
    p.vdenom = std::max(1e-9, p.vf1 - p.vf0);

    // The surface image, the plot frame and the lines at the gaps in the data.
    _paint_surface(painter, p);
    // The strike axis, the time labels and the colour bar.
    _paint_axis(painter, p);
    _paint_time_labels(painter, p);
    _paint_colorbar(painter, p);
    // Band, contour, level and spot paths, and the tag badges over the surface.
    _paint_overlays(painter, p);
    // What the crosshair reads from this paint, and the plot rectangle for the panel.
    CrosshairFrame frame = _crosshair_frame(p);
    _announce_plot_rect();
    return frame;
}

void HeatmapChart::_paint_surface(QPainter& painter, const Paint& p) {
    State& s = _s;
    const hl::Geometry& g = p.g;
    const double half_step = s._strike_step * 0.5;
    double img_y_top = g.plot_top;
    double img_y_bot = g.plot_bottom;
    if (s._img_s_lo && s._img_s_hi) {
        // Anchored at the strikes it was rendered for: a lagging frame lands where its strikes are.
        img_y_top = p.y_of_strike(*s._img_s_hi);
        img_y_bot = p.y_of_strike(*s._img_s_lo);
    } else if (s._sorted_strikes.size() >= 2) {
        img_y_top = p.y_of_strike(s._sorted_strikes.back() + half_step);
        img_y_bot = p.y_of_strike(s._sorted_strikes.front() - half_step);
    }
    const double img_w = s._image.width();
    const double src_x0 = p.vf0 * img_w;
    const double src_w = std::max(1.0, (p.vf1 - p.vf0) * img_w);
    const double img_h = std::max(1.0, img_y_bot - img_y_top);
    const QImage& img = s._image;
    const QRectF clip = p.plot_clip();
    const auto draw = [&](QPainter& q) {
        if (_luminosity < 1.0) q.setOpacity(_luminosity);
        // The surface is the backdrop's first ink, so it lands on clear pixels (a cleared
        // backdrop, or a new tile).
        s._surface_draw.draw(q, clip, QRectF(g.plot_left, img_y_top, g.time_w, img_h), img,
                             QRectF(src_x0, 0.0, src_w, img.height()), true);
        if (g.time_w < g.plot_w) {
            // The endpoint room repeats the last visible column instead of a blank strip.
            const double src_col = std::floor(std::max(0.0, std::min(src_x0 + src_w - 1.0, img_w - 1.0)));
            q.drawImage(QRectF(g.plot_left + g.time_w, img_y_top, g.plot_w - g.time_w, img_h), img,
                        QRectF(src_col, 0.0, 1.0, img.height()));
        }
    };
    HeatmapLayer& layer = s._surface_layer;
    const auto use = layer.use(HeatmapLayer::key_of(
        painter,
        {clip.left(), clip.top(), clip.width(), clip.height(), img_y_top, img_h, g.time_w, g.plot_w, src_x0, src_w,
         _luminosity},
        img.cacheKey()));
    if (use == HeatmapLayer::Use::blit) {
        layer.blit(painter, 0);
    } else if (use == HeatmapLayer::Use::build) {
        layer.build_tile(painter, clip, draw);
    } else {
        painter.save();
        draw(painter);
        painter.restore();
    }

    if (_latest_tick) {
        painter.save();
        painter.setClipRect(QRectF(g.band_x, g.plot_top, TICK_BAND_W, g.plot_h));
        if (_luminosity < 1.0) painter.setOpacity(_luminosity);
        const QImage tick = _latest_tick_image(p.span ? std::optional<double>(p.span->t_max) : std::nullopt);
        if (!tick.isNull() && s._grid_s_hi && s._grid_s_lo) {
            const double tick_top = p.y_of_strike(*s._grid_s_hi);
            painter.drawImage(
                QRectF(g.band_x, tick_top, TICK_BAND_W, std::max(1.0, p.y_of_strike(*s._grid_s_lo) - tick_top)),
                tick);
        }
        painter.restore();
    }

    painter.setPen(_pen_frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(p.plot_clip());
    if (_latest_tick) painter.drawRect(QRectF(g.band_x, g.plot_top, TICK_BAND_W, g.plot_h));

    if (!s._gap_positions.empty()) {
        painter.setPen(_pen_gap);
        for (const heatmap_render::GapSpan& gap : s._gap_positions)
            for (const double f : {gap.start, gap.end}) {
                const double gx = p.x_of_t(f);
                if (g.plot_left <= gx && gx <= g.plot_right)
                    painter.drawLine(QPointF(gx, g.plot_top), QPointF(gx, g.plot_bottom));
            }
    }
}

void HeatmapChart::_paint_axis(QPainter& painter, Paint& p) {
    const State& s = _s;
    const hl::Geometry& g = p.g;
    painter.setFont(_font_axis);
    const double step = s._strike_step;
    const double px_per_strike = p.s_span > 0 ? g.plot_h * step / p.s_span : g.plot_h;
    const double tick_step = step * _axis.label_every(px_per_strike);

    // Band ranges come from every tag in strike units, so a band cut by the window still shows.
    HeatmapTagRows& tr = _tag_rows;
    tr.spans.clear();
    for (const TagRange& r : LevelTags::ranges(p.sized))
        tr.spans.push_back(TagSpan{r.color, p.y_of_strike(r.a), p.y_of_strike(r.b)});
    // The tags in view as pixel rows: a copy, so the strike-unit list stays as it was.
    tr.rows = p.tags;
    for (LevelTag& t : tr.rows) t.pos = p.y_of_strike(t.pos);
    tr.placed = _tags.place(tr.rows, g.plot_top + 1, g.plot_bottom - 1);
    const AxisSide side = p.right_axis ? AxisSide::right : AxisSide::left;
    _tags.paint_ranges(painter, tr.spans,
                       LevelTags::RangeArgs{.edge_x = p.right_axis ? g.line_right : g.plot_left,
                                            .side = side,
                                            .cols = p.tag_cols,
                                            .lo = g.plot_top,
                                            .hi = g.plot_bottom});

    if (!(tick_step > 0.0) || !std::isfinite(tick_step)) return;
    painter.setFont(_font_axis);
    const Qt::Alignment align = (g.labels_left_aligned ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    std::vector<std::pair<double, double>> ticks;  // (strike, row)
    double tick = std::floor(p.s_min / tick_step) * tick_step;
    // Bounded: a window can hold only so many steps, whatever the arithmetic drift.
    for (int guard = 0; tick <= p.s_max && guard < 10'000; ++guard, tick += tick_step) {
        const double gy = p.y_of_strike(tick);
        if (gy < g.plot_top - 5 || gy > g.plot_bottom + 5) continue;
        ticks.emplace_back(tick, gy);
    }
    // The dotted grid lines are kept as one tile each: a dashed stroke costs far more than its
    // pixels. The key holds everything the lines' pixels depend on.
    std::vector<double> inputs{g.plot_left, g.line_right, double(_pen_grid.color().rgba()), _pen_grid.widthF(),
                               double(_pen_grid.style())};
    for (const auto& [t, gy] : ticks) inputs.push_back(gy);
    HeatmapLayer& layer = _s._grid_layer;
    const auto use = layer.use(HeatmapLayer::key_of(painter, std::move(inputs)));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double t = ticks[i].first, gy = ticks[i].second;
        const auto line = [&](QPainter& q) {
            q.setPen(_pen_grid);
            q.drawLine(QPointF(g.plot_left, gy), QPointF(g.line_right, gy));
        };
        if (use == HeatmapLayer::Use::blit)
            layer.blit(painter, i);
        else if (use == HeatmapLayer::Use::build)
            layer.build_tile(painter, QRectF(g.plot_left - 2, gy - 2, g.line_right - g.plot_left + 4, 4), line);
        else
            line(painter);
        if (_tags.covers(tr.placed.centers, gy)) continue;  // a badge sits there; its grid line stays
        painter.setPen(_axis_color);
        draw_text(painter, QRectF(g.tick_rect_x, gy - 7, g.tick_rect_w, 14), align, _value_text(t), TextKind::Tick);
    }
}

void HeatmapChart::_paint_time_labels(QPainter& painter, const Paint& p) const {
    const hl::Geometry& g = p.g;
    if (!p.col_epochs || p.col_epochs->size() != p.n_cols) return;
    painter.setFont(_font_axis);
    painter.setPen(_axis_color);
    constexpr double label_w = 40.0;
    const int max_labels = std::max(2, std::min(8, static_cast<int>(g.time_w / (label_w + 8))));
    // A label is centred on its column but kept inside the plot's width: the end ones move in.
    // The spacing is judged where the boxes are drawn, so a moved end label never meets its
    // neighbour.
    const auto box_left = [&](std::size_t ci) {
        return std::max(g.plot_left, std::min(p.x_of_col(ci) - label_w / 2, g.plot_right - label_w));
    };
    const auto box_centre = [&](std::size_t ci) { return box_left(ci) + label_w / 2; };
    std::optional<std::pair<double, double>> label_span;
    if (p.timed) label_span = std::pair{p.t_min, p.t_max};
    const std::vector<std::size_t> columns =
        _time_label_columns(*p.col_epochs, label_span, max_labels, box_centre, label_w + 8);
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    for (const std::size_t ci : columns) texts.push_back(local_clock_text((*p.col_epochs)[ci]));
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::size_t ni = columns[k];
        const std::string& text = texts[k];
        // Columns inside one minute read alike (a span of seconds): of such a run only the latest
        // is labelled.
        if (k + 1 < columns.size() && texts[k + 1] == text) continue;
        const QString label = text.empty() ? QStringLiteral("?") : QString::fromStdString(text);
        draw_text(painter, QRectF(box_left(ni), g.plot_bottom + TIME_AXIS_PAD_TOP, label_w, TIME_AXIS_LABEL_H),
                  Qt::AlignHCenter | Qt::AlignTop, label, TextKind::Date);
    }
}

void HeatmapChart::_paint_colorbar(QPainter& painter, const Paint& p) {
    const hl::Geometry& g = p.g;
    if (!g.has_colorbar()) return;
    State& s = _s;
    if (s._cached_colorbar_img.isNull() && _lut_arr) {
        const int cb_px = std::max(static_cast<int>(g.cb_w), static_cast<int>(LUT_SIZE));
        Grid2D<double> vals(1, static_cast<std::size_t>(cb_px));
        double* row = vals.mutable_data();
        for (int i = 0; i < cb_px; ++i) row[i] = -1.0 + 2.0 * i / (cb_px - 1);
        const Grid2D<std::uint32_t> px = heatmap_render::map_heatmap_lut(vals, _gamma, *_lut_arr, {}, _amp_strength);
        QImage img(cb_px, 1, QImage::Format_ARGB32_Premultiplied);
        std::memcpy(img.scanLine(0), px.data(), static_cast<std::size_t>(cb_px) * 4);
        s._cached_colorbar_img = img;
    }
    const QRectF cb(g.cb_left, g.cb_top, g.cb_w, g.cb_h);
    // The bar and its outline are one tile while they hold: stroking the outline costs far more
    // than its pixels.
    const auto bar = [&](QPainter& q) {
        if (!s._cached_colorbar_img.isNull()) q.drawImage(cb, s._cached_colorbar_img);
        q.setPen(_pen_frame);
        q.setBrush(Qt::NoBrush);
        q.drawRect(cb);
    };
    HeatmapLayer& layer = s._colorbar_layer;
    const auto use = layer.use(HeatmapLayer::key_of(painter,
                                                    {cb.x(), cb.y(), cb.width(), cb.height(),
                                                     double(_pen_frame.color().rgba()), _pen_frame.widthF(),
                                                     double(_pen_frame.style())},
                                                    s._cached_colorbar_img.cacheKey()));
    if (use == HeatmapLayer::Use::blit) {
        layer.blit(painter, 0);
    } else if (use == HeatmapLayer::Use::build) {
        const double reach = std::max(_pen_frame.widthF(), 1.0) + 2.0;
        layer.build_tile(painter, cb.adjusted(-reach, -reach, reach, reach), bar);
    } else {
        bar(painter);
    }
    const hl::ColorbarLabels labels = hl::colorbar_labels(s._last_vmax * _value_scale, _value_per);
    // The labels' strip is a fixed height; a taller axis font is lifted so no text runs off the bottom.
    const double top = std::min(g.cb_top + g.cb_h + 1, height() - QFontMetricsF(_font_axis).height());
    painter.setFont(_font_axis);
    painter.setPen(_axis_color);
    const QString left = QString::fromStdString(labels.left);
    const QString center = QString::fromStdString(labels.center);
    const QString right = QString::fromStdString(labels.right);
    // Each box as wide as its text, so a long end label is never cut by a fixed box.
    const QFontMetricsF fm(_font_axis);
    const auto width_of = [&fm](const QString& t) {
        return std::ceil(std::max(fm.horizontalAdvance(t), fm.boundingRect(t).width()));
    };
    const hl::ColorbarBoxes boxes = hl::colorbar_boxes(g.cb_left, g.cb_w, width_of(left), width_of(center), width_of(right));
    if (boxes.left)
        draw_text(painter, QRectF(boxes.left->x, top, boxes.left->w, COLORBAR_LABEL_H), Qt::AlignLeft | Qt::AlignTop, left,
                  TextKind::Label);
    if (boxes.center)
        draw_text(painter, QRectF(boxes.center->x, top, boxes.center->w, COLORBAR_LABEL_H),
                  Qt::AlignHCenter | Qt::AlignTop, center, TextKind::Label);
    if (boxes.right)
        draw_text(painter, QRectF(boxes.right->x, top, boxes.right->w, COLORBAR_LABEL_H), Qt::AlignRight | Qt::AlignTop,
                  right, TextKind::Label);
}

}  // namespace pelko
