// The vertical layout of the exposure bar chart: strikes up the side, horizontal bars.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include <QPainter>
#include <QRect>
#include <QRegion>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_layout.h"
#include "gui/charts/painter_state.h"
#include "gui/number_format.h"

namespace pelko {

// Paints one frame and returns the overlay context if a path layer asked for it. Texts are
// measured first, because the gutter or centre gap decides the plot rectangle; vertical_layout
// then fixes the geometry the later steps share. Painting runs back to front: grid and ticks, zero
// line, bars, low overlays, flip and spot lines, tag bands, strike ladder, paths, curves, then the
// axis edge and its tags. Both ends of the strike window must be set, or nothing is drawn.
std::optional<OverlayContext> BarChart::_paint_vertical(QPainter& painter, const std::vector<double>& strikes,
                                                        const std::vector<double>& values, double spot, double w,
                                                        double h, double max_abs) {
    if (!_s_min || !_s_max) return std::nullopt;
    const double s_min = *_s_min;
    const double s_max = *_s_max;

    const std::string_view pos = vertical_label_pos(_strike_label_pos, _profile);
    const QString top_label = format_fixed_q(_futures_xf.to_display(spot), _strike_decimals);
    // Both ends of the window count as in view; a NaN spot fails the comparisons and gets no line.
    const bool spot_in_view = s_min <= spot && spot <= s_max;

    // Columns and gutter are sized on every shown level, in the window or not, so the gutter
    // keeps its width while levels enter and leave the window.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<LevelTag> sized = _axis_tags(spot, -inf, inf);
    const TagColumns cols = _tag_columns(sized, spot, s_min, s_max, w);

    VerticalLayoutInput in;
    in.w = w;
    in.h = h;
    in.tabified = _tabified;
    in.label_pos = _strike_label_pos;
    in.profile = _profile;
    in.s_min = s_min;
    in.s_max = s_max;
    in.n_bars = static_cast<int>(strikes.size());
    in.max_abs = max_abs;
    // Only the width that the layout will read is filled. pos comes from the function
    // vertical_layout itself calls, so the two agree: a stored "middle" with the "low" profile is
    // "left" here and takes the gutter branch.
    if (pos == "middle") {
        in.gap_text_w = std::max(_axis.fm.horizontalAdvance(top_label), LevelTags::width_of(cols, false));
    } else {
        in.gutter = _axis.gutter_width(top_label, LevelTags::side_width(cols, _level_tags_shown));
    }
    const VerticalLayout lay =
        vertical_layout(in, [this](double available_px, int n_bars) { return _bar_span(available_px, n_bars); });
    // Leaving here keeps _px_bounds as it was, so it is written only for a frame that is really
    // painted.
    if (!lay.drawable) return std::nullopt;

    _px_bounds = PlotEdges{lay.plot_left, lay.plot_top, lay.plot_right, lay.plot_bottom};
    const AffineMap& y_of = lay.y_of;
    const QRectF plot_rect(lay.plot_left, lay.plot_top, lay.plot_w, lay.plot_h);

    _draw_strike_grid_y(painter, s_min, s_max, y_of, lay.plot_left, lay.plot_right, lay.plot_top, lay.plot_bottom);
    _draw_value_ticks_x(painter, max_abs, lay.value_anchor, lay.plot_left, lay.plot_right, lay.plot_top,
                        lay.plot_bottom, lay.plot_w);

    if (lay.zero_line) _zero_column.vline(painter, lay.x_center, lay.plot_top, lay.plot_bottom);

    {
        PainterState bars_state(painter);
        // The clip is meant for the bars alone; the labels beside the plot are drawn later and
        // must not be cut by it.
        painter.setClipRect(plot_rect);
        painter.setPen(Qt::NoPen);
        VerticalBarInput bars_in;
        bars_in.strikes = strikes;
        bars_in.values = values;
        // Null stands for a missing series. Split mode is only a request: vertical_bars falls back
        // to the net values unless both series are there and the profile is "middle".
        bars_in.call_values = _call_values ? &*_call_values : nullptr;
        bars_in.put_values = _put_values ? &*_put_values : nullptr;
        bars_in.split = _bar_mode == "split";
        bars_in.show_pos = _element_shown("pos_bars");
        bars_in.show_neg = _element_shown("neg_bars");
        bars_in.max_abs = max_abs;
        for (const VerticalBar& bar : vertical_bars(lay, bars_in)) {
            // Net bars arrive as by_value and take their brush from the signed value; split bars
            // already carry a fixed side.
            switch (bar.fill) {
                case BarFill::by_value: painter.setBrush(_brush_for_value(bar.value)); break;
                case BarFill::positive: painter.setBrush(_brush_positive); break;
                case BarFill::negative: painter.setBrush(_brush_negative); break;
            }
            _draw_bar(painter, bar.rect);
        }
        _paint_oi_bars(painter, lay.x_center, lay.cgap, lay.bar_h, lay.plot_w / 2.0, lay.plot_top, lay.plot_bottom,
                       y_of, lay.profile, lay.plot_left, lay.plot_right);
    }

    // With the labels in the middle, lines and bands leave the centre gap blank.
    std::optional<QRegion> deadzone;
    if (!lay.side_labels() && lay.cgap > 0.0) {
        const int top = static_cast<int>(lay.plot_top);
        const int height = static_cast<int>(lay.plot_h) + 1;
        const QRegion plot(QRect(static_cast<int>(lay.plot_left), top, static_cast<int>(lay.plot_w) + 1, height));
        // The extra pixel makes up for truncation to whole pixels: x_center 200 and cgap 24 give
        // 49 columns, 176 to 224, so both edges of the gap are blanked.
        const QRegion gap(
            QRect(static_cast<int>(lay.x_center - lay.cgap), top, static_cast<int>(lay.cgap * 2.0) + 1, height));
        deadzone = plot.subtracted(gap);
    }

    const bool any_path = _layers.wants_any(Z_LEVEL_PATHS, Z_PRICE_PATH);
    std::optional<OverlayContext> overlay_ctx;
    {
        // Stays empty in the side positions, where the lines may cross the full plot. When filled,
        // it must live to the end of this block, since the overlays, flip and spot line all rely
        // on the clip.
        std::optional<PainterState> deadzone_state;
        if (deadzone) {
            deadzone_state.emplace(painter);
            painter.setClipRegion(*deadzone);
        }
        if (_layers.wants_any()) {
            overlay_ctx = _overlay_ctx(lay.plot_left, lay.plot_right, lay.plot_top, lay.plot_bottom, lay.x_center,
                                       lay.cgap, y_of, max_abs);
            // The open lower end starts at the bottommost layer, which puts these overlays beneath
            // the flip and spot lines.
            _layers.paint(painter, *overlay_ctx, std::nullopt, Z_SPOT_LINE);
        }

        const std::optional<std::string> flip_mode = _flip_draw_mode(_show_line("flip"), s_min, s_max);
        // An empty mode equals neither literal, so no flip is drawn then.
        if (flip_mode == "line") {
            const double fy = y_of(_flip_level);
            painter.setPen(_pen_flip);
            painter.drawLine(QPointF(lay.plot_left, fy), QPointF(lay.plot_right, fy));
        } else if (flip_mode == "edge") {
            // A flip above s_max is marked at the top edge, otherwise at the bottom one.
            _draw_flip_edge_marker(painter, _flip_level > s_max, true, lay.plot_left, lay.plot_right, lay.plot_top,
                                   lay.plot_bottom);
        }

        // After the flip: at the same strike the spot line covers it.
        if (spot_in_view && _element_shown("spot_price") && _show_line("spot_price")) {
            const double spot_y = y_of(spot);
            painter.setPen(_pen_spot);
            painter.drawLine(QPointF(lay.plot_left, spot_y), QPointF(lay.plot_right, spot_y));
        }
    }

    // No LevelTags call below sees a price: the rows come back mapped to pixels.
    VerticalTagRows rows = vertical_tag_rows(_tags, sized, lay, s_min, s_max);
    // Both names refer into rows, and the covered callback below holds placed by reference, so
    // rows has to outlive the ladder and the tag painting.
    const std::vector<LevelTag>& tags = rows.placement.kept;
    const std::vector<double>& placed = rows.placement.centers;
    // In the middle position this yields left, but side is read only under side_labels().
    const AxisSide side = lay.pos == "right" ? AxisSide::right : AxisSide::left;

    if (lay.side_labels()) {
        _tags.paint_ranges(painter, rows.spans,
                           LevelTags::RangeArgs{lay.edge_x, side, cols, lay.plot_top, lay.plot_bottom});
    }

    // The ladder asks this for a pixel row, not a strike. Tags are therefore placed before the
    // ladder is drawn, although their badges are painted after it.
    const std::function<bool(double)> covered = [this, &placed](double py) { return _tags.covers(placed, py); };
    _draw_strike_ladder_y(painter, s_min, s_max, y_of, lay.pos, lay.plot_left, lay.plot_right, lay.plot_top,
                          lay.plot_bottom, lay.x_center, covered);

    // Paths are clipped to the whole plot, not to the dead zone, so with middle labels they run
    // across the centre gap.
    if (overlay_ctx && any_path) {
        PainterState paths_state(painter);
        painter.setClipRect(plot_rect);
        _layers.paint(painter, *overlay_ctx, Z_LEVEL_PATHS, Z_PRICE_PATH);
    }
    // The curve spans the whole ladder, not the window: unclipped it would run over the value axis
    // and past the widget's bottom.
    if (overlay_ctx) {
        PainterState curve_state(painter);
        painter.setClipRect(plot_rect);
        _layers.paint(painter, *overlay_ctx, Z_CURVES, std::nullopt);
    }

    if (lay.side_labels()) {
        // The edge goes first so that the badges lie over it, and both come after the curves so
        // that no curve covers them.
        _axis.paint_edge(painter, StrikeAxis::EdgeArgs{lay.edge_x, lay.plot_top, lay.edge_x, lay.plot_bottom});
        _tags.paint_side(painter, tags, placed, LevelTags::SideArgs{lay.edge_x, side, cols});
    } else {
        _tags.paint_centered(painter, tags, placed, LevelTags::CenteredArgs{lay.x_center, cols});
    }

    // A context built only for other layers, such as curves, is not handed back.
    if (any_path) return overlay_ctx;
    return std::nullopt;
}

}  // namespace pelko
