#pragma once
// The geometry of the exposure bar chart's horizontal orientation (strikes along the bottom,
// vertical bars), computed without a painter: the frame's plot rect and scale, the bar
// rectangles, and the level tags placed along the strike axis with the strike labels they hide.
// _paint_horizontal draws from these records. Pure except place_tags_along, which measures with
// the chart's LevelTags. GUI thread (the tag measurement uses fonts).

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QRectF>

#include "gui/charts/affine_map.h"
#include "gui/charts/barchart_strike_rows.h"
#include "gui/charts/level_tags.h"

namespace pelko {

// The shortest exposure bar drawn, in px, so a tiny value still shows.
inline constexpr double HORIZONTAL_MIN_BAR_PX = 2.0;
// A plot narrower or lower than this is not drawn.
inline constexpr double HORIZONTAL_MIN_PLOT_PX = 20.0;

// One frame of the horizontal orientation, in widget pixels (y grows downward).
struct HorizontalLayout {
    double plot_left = 0.0;
    double plot_right = 0.0;
    double plot_top = 0.0;
    double plot_bottom = 0.0;
    double plot_w = 0.0;
    double plot_h = 0.0;
    double s_span = 1.0;   // price units of the strike window, at least 1
    AffineMap x_of{};      // strike -> widget x
    int n_bars = 0;
    double bar_w = 0.0;    // bar thickness along the strike axis
    double eff_max = 0.0;  // the value scale with its headroom
    double y_center = 0.0; // the zero line of the "middle" profile
    double half_h = 0.0;   // the extent of one side in the "middle" profile

    QRectF plot_rect() const { return {plot_left, plot_top, plot_w, plot_h}; }
};

// The frame of a `w` x `h` widget drawing `n_bars` strikes of the window [s_min, s_max] at the
// scale `max_abs`; `bar_span(plot_w, n_bars)` gives the bar thickness. None when the plot would be
// under HORIZONTAL_MIN_PLOT_PX in either direction (a widget under 76 x 52 px).
std::optional<HorizontalLayout> horizontal_layout(double w, double h, double s_min, double s_max, int n_bars,
                                                  double max_abs,
                                                  const std::function<double(double, int)>& bar_span);

// The value axis anchor of a bar profile: "middle" -> "center"; "low" and "high" keep their names.
std::string_view value_anchor_of(std::string_view profile);

// One exposure bar: its normalised rectangle and the clamped value whose sign picks the brush.
struct HorizontalBar {
    QRectF rect{};
    double value = 0.0;
};

// The bars of one frame in strike order. A zero, unknown (non-finite) value or strike draws
// nothing, nor does a sign whose bars are hidden; values are clamped to +-max_abs.
std::vector<HorizontalBar> horizontal_bars(const HorizontalLayout& g, std::span<const double> strikes,
                                           std::span<const double> values, double max_abs,
                                           std::string_view profile, bool show_pos, bool show_neg);

// The level tags kept along the strike axis: pixel centres and half widths, paired by index.
struct AlongTags {
    std::vector<LevelTag> kept{};
    std::vector<double> placed{};
    std::vector<double> reach{};  // half the value-only badge width

    // True when a strike label box (STRIKE_TICK_LABEL_W wide) centred at `tx` would overlap a
    // kept badge horizontally.
    bool covers(double tx) const;
};

// Maps each tag's `pos` from its price to a pixel x through `x_of`, then places them along
// [lo, hi] and measures them: LevelTags only ever sees pixels.
AlongTags place_tags_along(LevelTags& tags, std::vector<LevelTag> priced, const AffineMap& x_of, double lo, double hi);

}  // namespace pelko
