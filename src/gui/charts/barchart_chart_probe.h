/*
 * Opens the bar chart's internals to callers outside the class by handing out references and
 * passing calls through. The accessors return the live member, so a write takes effect in the
 * chart at once but runs none of the work a setter would do, such as asking for a repaint. The
 * forwarders perfect-forward their arguments and hand the result back with its exact type. Most
 * calls therefore behave as they would inside the class, while the backdrop forwarder also runs a
 * crosshair step after painting. No state is kept here; everything lives in the chart passed in.
 */
#pragma once
// Test access to the exposure bar chart's private state: one accessor per member and one
// forwarder per private operation.

#include <utility>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/crosshair_host_probe.h"

namespace pelko::detail {

// The private members named below are reachable only because BarChart grants this struct access,
// so renaming a member there means changing its accessor here too. The return types are deduced
// with auto&, so a change of a member's type passes through to the callers without an edit.
struct BarChartProbe {
    using ValueTick = BarChart::ValueTick;

    static auto& vertical_orientation(BarChart& c) { return c._vertical_orientation; }
    static auto& axis(BarChart& c) { return c._axis; }
    // set_tag_vocabulary repaints only when set_vocabulary on this object returns true; calling
    // set_vocabulary through this reference changes the names without that repaint.
    static auto& tags(BarChart& c) { return c._tags; }
    // Writing here bypasses set_level_tags_shown, which returns early when the value is unchanged.
    // After a direct write of false, a later set_level_tags_shown(false) does nothing and asks for
    // no repaint.
    static auto& level_tags_shown(BarChart& c) { return c._level_tags_shown; }
    static auto& strike_label_pos(BarChart& c) { return c._strike_label_pos; }
    static auto& strikes(BarChart& c) { return c._strikes; }
    static auto& values(BarChart& c) { return c._values; }
    static auto& call_values(BarChart& c) { return c._call_values; }
    static auto& put_values(BarChart& c) { return c._put_values; }
    static auto& bar_mode(BarChart& c) { return c._bar_mode; }
    static auto& oi_strikes(BarChart& c) { return c._oi_strikes; }
    static auto& call_oi(BarChart& c) { return c._call_oi; }
    static auto& put_oi(BarChart& c) { return c._put_oi; }
    static auto& session_max_oi(BarChart& c) { return c._session_max_oi; }
    static auto& spot_price(BarChart& c) { return c._spot_price; }
    // Zero and non-finite values both mean that there is no flip: _flip_draw_mode then returns
    // nullopt, whatever the visible range.
    static auto& flip_level(BarChart& c) { return c._flip_level; }
    // The strike ladder applies this transform only while active() is true, but the strike ticks
    // along x and the axis tags pass their values through to_display without that check.
    static auto& futures_xf(BarChart& c) { return c._futures_xf; }
    static auto& futures_price(BarChart& c) { return c._futures_price; }
    static auto& index_symbol(BarChart& c) { return c._index_symbol; }
    static auto& futures_symbol(BarChart& c) { return c._futures_symbol; }
    static auto& currency(BarChart& c) { return c._currency; }
    // _value_axis_marks multiplies its max_abs argument by this before it picks a step, so it also
    // decides the suffix: a scale of 500 with a factor of 1000 becomes 500000 and reads in "K".
    static auto& value_scale(BarChart& c) { return c._value_scale; }
    static auto& value_per(BarChart& c) { return c._value_per; }
    static auto& profile(BarChart& c) { return c._profile; }
    // Empty or zero falls back to an interval of 5. The horizontal grid and ladder rely on this
    // hint alone, while the ticks along x prefer the gap found in the strikes they are given.
    static auto& strike_step_hint(BarChart& c) { return c._strike_step_hint; }
    static auto& strike_decimals(BarChart& c) { return c._strike_decimals; }
    static auto& draw_flip(BarChart& c) { return c._draw_flip; }
    // Unset and empty are treated alike, but the outcome depends on the drawing: the axis tag
    // falls back to "Flip", while the edge marker draws its triangle without text.
    static auto& flip_label(BarChart& c) { return c._flip_label; }
    static auto& flip_color_key(BarChart& c) { return c._flip_color_key; }
    static auto& element_visible(BarChart& c) { return c._element_visible; }
    static auto& layers(BarChart& c) { return c._layers; }
    static auto& em_overlay(BarChart& c) { return c._em_overlay; }
    static auto& level_overlays(BarChart& c) { return c._level_overlays; }
    static auto& level_color_keys(BarChart& c) { return c._level_color_keys; }
    static auto& level_labels(BarChart& c) { return c._level_labels; }
    // A pair of optionals, upper edge first. An edge that is unset, zero or outside the visible
    // range gets no tag, independently of the other edge.
    static auto& em_levels(BarChart& c) { return c._em_levels; }
    static auto& curve_overlay(BarChart& c) { return c._curve_overlay; }
    static auto& empty_message(BarChart& c) { return c._empty_message; }
    static auto& max_abs(BarChart& c) { return c._max_abs; }
    static auto& s_min(BarChart& c) { return c._s_min; }
    static auto& s_max(BarChart& c) { return c._s_max; }
    static auto& px_bounds(BarChart& c) { return c._px_bounds; }
    static auto& scroll_delta_accum(BarChart& c) { return c._scroll_delta_accum; }
    static auto& path_overlays(BarChart& c) { return c._path_overlays; }
    static auto& day_paths(BarChart& c) { return c._day_paths; }
    static auto& path_columns(BarChart& c) { return c._path_columns; }
    // Looked up by the overlay's name when the axis tags are built. A missing entry, an empty
    // optional and a value of zero each leave that level without a tag.
    static auto& level_values(BarChart& c) { return c._level_values; }
    static auto& display_mode(BarChart& c) { return c._display_mode; }
    static auto& time_window_seconds(BarChart& c) { return c._time_window_seconds; }
    static auto& path_time(BarChart& c) { return c._path_time; }
    static auto& path_points(BarChart& c) { return c._path_points; }
    static auto& path_labels(BarChart& c) { return c._path_labels; }
    static auto& has_time_axis(BarChart& c) { return c._has_time_axis; }
    static auto& all_series(BarChart& c) { return c._all_series; }
    static auto& strike_count(BarChart& c) { return c._strike_count; }
    static auto& tabified(BarChart& c) { return c._tabified; }
    static auto& private_view(BarChart& c) { return c._private_view; }
    static auto& view(BarChart& c) { return c._view; }
    static auto& view_connections(BarChart& c) { return c._view_connections; }
    static auto& length_mismatch_logged(BarChart& c) { return c._length_mismatch_logged; }
    static auto& curve_error_logged(BarChart& c) { return c._curve_error_logged; }
    static auto& oi_length_logged(BarChart& c) { return c._oi_length_logged; }
    static auto& round_caps(BarChart& c) { return c._round_caps; }
    static auto& bar_fill(BarChart& c) { return c._bar_fill; }
    static auto& color_positive(BarChart& c) { return c._color_positive; }
    static auto& color_negative(BarChart& c) { return c._color_negative; }
    static auto& brush_positive(BarChart& c) { return c._brush_positive; }
    static auto& brush_negative(BarChart& c) { return c._brush_negative; }
    static auto& pen_spot(BarChart& c) { return c._pen_spot; }
    static auto& spot_label_color(BarChart& c) { return c._spot_label_color; }
    static auto& pen_zero(BarChart& c) { return c._pen_zero; }
    static auto& pen_flip(BarChart& c) { return c._pen_flip; }
    static auto& flip_label_color(BarChart& c) { return c._flip_label_color; }
    static auto& grid_color(BarChart& c) { return c._grid_color; }
    static auto& pen_grid(BarChart& c) { return c._pen_grid; }
    static auto& zero_column(BarChart& c) { return c._zero_column; }
    static auto& axis_color(BarChart& c) { return c._axis_color; }
    static auto& em_tag_color(BarChart& c) { return c._em_tag_color; }
    static auto& brush_call_oi(BarChart& c) { return c._brush_call_oi; }
    static auto& brush_put_oi(BarChart& c) { return c._brush_put_oi; }
    // The value axis measures its labels in this font before it chooses a step, so changing it can
    // change which ticks remain and not just how they look.
    static auto& font_axis(BarChart& c) { return c._font_axis; }
    static auto& font_placeholder(BarChart& c) { return c._font_placeholder; }

    // The tags come in a fixed order: spot, flip, level overlays, expected move, then the GTBR
    // bounds, which are collected apart and appended last. With level tags off the result holds
    // the spot's tag at most.
    template <class... A>
    static decltype(auto) axis_tags(BarChart& c, A&&... a) { return c._axis_tags(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) bar_span(BarChart& c, A&&... a) { return c._bar_span(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) brush_for_value(BarChart& c, A&&... a) { return c._brush_for_value(std::forward<A>(a)...); }
    // Static in BarChart, so no chart is passed. To leave out the ladder, pass nullptr and not 0:
    // a forwarded 0 arrives as an int, which does not convert to a pointer.
    template <class... A>
    static decltype(auto) choose_strike_step(A&&... a) { return BarChart::_choose_strike_step(std::forward<A>(a)...); }
    // For max_abs 2.5e6, 200 half pixels and 40 px per tick, at most 5 ticks fit; 0.5 is the first
    // step with 2.5 / 0.5 <= 5, so the step is 500000 with suffix "M".
    template <class... A>
    static decltype(auto) choose_value_tick(A&&... a) { return BarChart::_choose_value_tick(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) crosshair_frame(BarChart& c, A&&... a) { return c._crosshair_frame(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) draw_bar(BarChart& c, A&&... a) { return c._draw_bar(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) draw_flip_edge_marker(BarChart& c, A&&... a) { return c._draw_flip_edge_marker(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) draw_strike_grid_y(BarChart& c, A&&... a) { return c._draw_strike_grid_y(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) draw_strike_ladder_y(BarChart& c, A&&... a) { return c._draw_strike_ladder_y(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) draw_strike_ticks_x(BarChart& c, A&&... a) { return c._draw_strike_ticks_x(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) draw_value_ticks_x(BarChart& c, A&&... a) { return c._draw_value_ticks_x(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) draw_value_ticks_y(BarChart& c, A&&... a) { return c._draw_value_ticks_y(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) element_shown(BarChart& c, A&&... a) { return c._element_shown(std::forward<A>(a)...); }
    // Returns "line" when the flip lies within the bounds, both ends included, and "edge" when it
    // lies outside them.
    template <class... A>
    static decltype(auto) flip_draw_mode(BarChart& c, A&&... a) { return c._flip_draw_mode(std::forward<A>(a)...); }
    // Whole quotients get no decimals and others get one: with factor 1e6 and suffix "M", 3e6
    // reads "3M" and 2.5e6 reads "2.5M".
    template <class... A>
    static decltype(auto) fmt_value_tick(A&&... a) { return BarChart::_fmt_value_tick(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) level_line_visible(BarChart& c, A&&... a) { return c._level_line_visible(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) mode(BarChart& c, A&&... a) { return c._mode(std::forward<A>(a)...); }
    // The sign is flipped inside, so pass the positive magnitude: 5e5 with "K" and 1e3 reads
    // "-500K".
    template <class... A>
    static decltype(auto) negative_tick_label(BarChart& c, A&&... a) { return c._negative_tick_label(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) overlay_ctx(BarChart& c, A&&... a) { return c._overlay_ctx(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) overlay_ctx_h(BarChart& c, A&&... a) { return c._overlay_ctx_h(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) paint_horizontal(BarChart& c, A&&... a) { return c._paint_horizontal(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) paint_oi_bars(BarChart& c, A&&... a) { return c._paint_oi_bars(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) paint_oi_bars_h(BarChart& c, A&&... a) { return c._paint_oi_bars_h(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) paint_vertical(BarChart& c, A&&... a) { return c._paint_vertical(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) path_endpoint_spot(BarChart& c, A&&... a) { return c._path_endpoint_spot(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) robust_max_abs(A&&... a) { return BarChart::_robust_max_abs(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) show_line(BarChart& c, A&&... a) { return c._show_line(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) show_path(BarChart& c, A&&... a) { return c._show_path(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) spot_symbol(BarChart& c, A&&... a) { return c._spot_symbol(std::forward<A>(a)...); }
    template <class... A>
    static decltype(auto) tag_columns(BarChart& c, A&&... a) { return c._tag_columns(std::forward<A>(a)...); }
    // Unlike the other forwarders this one does more than pass the call on, so a direct call to
    // _paint_backdrop is not equivalent to it.
    template <class... A>
    static decltype(auto) paint_backdrop(BarChart& c, A&&... a) {
        // Held by value, because the crosshair step has to run between the paint and the return.
        auto frame = c._paint_backdrop(std::forward<A>(a)...);
        CrosshairHostProbe::run_after_backdrop(c);
        // Keep the name without parentheses: under decltype(auto), "return (frame);" would return
        // a reference to a local that is already gone.
        return frame;
    }
    // The anchor must be "center", "low" or "high"; any other text gives nullopt. A step that is
    // not positive gives nullopt as well.
    template <class... A>
    static decltype(auto) value_axis_marks(BarChart& c, A&&... a) { return c._value_axis_marks(std::forward<A>(a)...); }
};

}  // namespace pelko::detail
