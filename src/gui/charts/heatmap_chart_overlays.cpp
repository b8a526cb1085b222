// What the heatmap draws over its surface: the expected-move band or its edge markers, the zero
// contour, each level's recorded path and line, the pinned flip marker, the spot's path and line,
// and last the strike-axis tag badges.

#include <QPainter>
#include <QPainterPath>

#include "gui/appearance_registry.h"
#include "gui/charts/chart_overlays.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_paint.h"

namespace pelko {

// Draws the overlays back to front inside the plot clip: expected move, zero contour, levels, then
// spot, with the tag badges following once the clip is lifted. The paths come ready from the chart
// state, and the mappings in the Paint turn their times and strikes into pixels. For each level
// and for the spot the path goes first and is noted in drawn_paths, because the choice to draw a
// straight line as well reads that note. A value outside the strike window is either left out or,
// for the expected move and the flip level, pinned to the edge it lies beyond.
void HeatmapChart::_paint_overlays(QPainter& painter, Paint& p) {
    const State& s = _s;
    const heatmap_layout::Geometry& g = p.g;
    p.drawn_paths.clear();
    p.drawn_order.clear();
    // The path records are cleared before this return, so a chart with too few columns does not
    // keep the names of an earlier paint.
    if (p.n_cols < 2) return;
    painter.save();
    painter.setClipRect(p.plot_clip());
    std::map<bool, int> pinned;
    const auto marker = [&](bool beyond, const QColor& color, const QString& label) {
        // Markers are counted per edge: the first one beyond the top gets inset 0, the next one 1,
        // while the bottom edge counts on its own. Expected move and flip level share these
        // counts.
        const int inset = pinned[beyond]++;
        paint_edge_marker(painter, EdgeMarker{.beyond_max = beyond,
                                              .transposed = false,
                                              .left = g.plot_left,
                                              .right = g.plot_right,
                                              .top = g.plot_top,
                                              .bottom = g.plot_bottom,
                                              .color = color,
                                              .label = label,
                                              .font = _font_axis,
                                              .inset = inset});
    };
    const YOfStrike y_of = p.y_mapper();

    // expected move
    if (_traits && _traits->has_expected_move && _visible("expected_move")) {
        // The height of one strike step in pixels, used on both sides of the value. With a 400 px
        // plot, a span of 100 and a step of 5 it is 20, so the band is 40 px high. A span of zero
        // or less falls back to the plot height instead of dividing by it.
        const double half_px = p.s_span > 0 ? g.plot_h * s._strike_step / p.s_span : g.plot_h;
        const std::pair<std::optional<double>, std::u16string_view> ems[] = {{s._em_upper, EM_UPPER_LABEL},
                                                                             {s._em_lower, EM_LOWER_LABEL}};
        for (const auto& [em, label] : ems) {
            // The negated test also drops a NaN, which a plain "at most zero" test would let
            // through.
            if (!em || !(*em > 0.0)) continue;
            if (p.s_min <= *em && *em <= p.s_max) {
                const double ey = p.y_of_strike(*em);
                painter.setPen(_no_pen);
                painter.setBrush(_brush_em);
                painter.drawRect(QRectF(g.plot_left, ey - half_px, g.plot_w, 2 * half_px));
            } else {
                marker(*em > p.s_max, _em_marker_color, to_qstring(label));
            }
        }
    }

    // zero contour
    if (_traits && _traits->zero_contour && _visible("charm_flip") && !s._overlay_zero_contours.empty()) {
        // One path holds every contour line; the moveTo at each line's start keeps separate lines
        // from being joined.
        QPainterPath path;
        for (const heatmap_render::Polyline& line : s._overlay_zero_contours) {
            if (line.empty()) continue;
            path.moveTo(p.x_of_t(line.front().t), p.y_of_strike(line.front().s));
            for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(p.x_of_t(line[i].t), p.y_of_strike(line[i].s));
        }
        painter.setPen(_pen_contour);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

    // A name enters the order list only once, on its first drawing, while a later call for it
    // still replaces the colour.
    const auto drawn = [&](const std::string& name, const QColor& c) {
        if (!p.drawn_paths.count(name)) p.drawn_order.push_back(name);
        p.drawn_paths[name] = c;
    };

    // levels
    for (const std::string& name : _drawable_levels()) {
        const auto lv = s._levels.find(name);
        const double value = lv == s._levels.end() ? 0.0 : lv->second;  // absent: a recorded path only
        if (!_visible(name)) continue;
        const auto pen_it = _pens.find(name);
        if (pen_it == _pens.end()) continue;
        const QPen& pen = pen_it->second;
        const std::string mode = _mode(name);
        if (mode == "path" || mode == "both") {
            // Null when no path could be computed for the level; the name is then not noted as
            // drawn, and the line decision below sees that.
            if (const HeatmapPath* path = _overlay_level(name)) {
                _draw_overlay_path(painter, name, *path, pen, pen.color(), g.plot_left, g.time_w, y_of, p.dot_r,
                                   p.halo_r, path->endpoint);
                drawn(name, pen.color());
                // The forward cone takes up from the recorded path's last time, so it is drawn
                // only where that path exists.
                if (name == GTBR_BOUNDS.first || name == GTBR_BOUNDS.second)
                    _draw_gtbr_forward(painter, name, pen, path->t_norm->back(), g.plot_left, g.time_w, y_of);
            }
        }
        const bool has_value = value > 0.0;
        const bool in_view = has_value && p.s_min <= value && value <= p.s_max;
        if (in_view && _shows_line(name, p.drawn_paths.count(name) > 0)) {
            painter.setPen(pen);
            const double y = p.y_of_strike(value);
            painter.drawLine(QPointF(g.plot_left, y), QPointF(g.line_right, y));
        }
        // Only the flip level is pinned when it leaves the window; other levels simply lose their
        // line.
        if (name == FLIP_LEVEL && has_value && !in_view)
            marker(value > p.s_max, pen.color(), QString::fromStdString(_level_label(name)));
    }

    // spot
    if (p.show_spot) {
        const auto spot_pen = _pens.find("spot_price");
        const std::string spot_mode = _mode("spot_price");
        if (spot_pen != _pens.end()) {
            // The spot's end dot is kept beside its path in the state, since the path's own
            // endpoint stays empty.
            if ((spot_mode == "path" || spot_mode == "both") && s._overlay_spot) {
                const HeatmapPath& sp = *s._overlay_spot;
                _draw_overlay_path(painter, "spot_price", sp, spot_pen->second, _spot_color, g.plot_left, g.time_w,
                                   y_of, p.dot_r, p.halo_r, s._overlay_spot_endpoint);
                drawn("spot_price", _spot_color);
            }
            if (_shows_line("spot_price", p.drawn_paths.count("spot_price") > 0) && s._spot_price > 0.0 &&
                p.s_min <= s._spot_price && s._spot_price <= p.s_max) {
                painter.setPen(spot_pen->second);
                const double sy = p.y_of_strike(s._spot_price);
                painter.drawLine(QPointF(g.plot_left, sy), QPointF(g.line_right, sy));
            }
        }
    }
    // Ends the plot clip before the badges, which reach into the gutter and would otherwise be cut
    // off.
    painter.restore();

    // badges, over the gutter, their dots on the plot edge
    _tags.paint_side(painter, _tag_rows.placed.kept, _tag_rows.placed.centers,
                     LevelTags::SideArgs{.edge_x = p.right_axis ? g.line_right : g.plot_left,
                                         .side = p.right_axis ? AxisSide::right : AxisSide::left,
                                         .cols = p.tag_cols});
}

}  // namespace pelko
