#pragma once
// Frame geometry of the exposure bar chart's vertical orientation (strikes up the side, horizontal
// bars): the plot rectangle with its strike gutter or centre gap, the size gate, the strike
// mapping and bar thickness, the exposure bar rectangles with the fill each takes, and the level
// tags moved from prices to pixel rows for placement. The painter measures texts, draws from
// these records and nothing else, so the layout is tested without pixels.
//
// Pure functions of their arguments: they paint nothing and read no theme or setting. The tag
// rows ask the chart's LevelTags to place, so they run where it does, on the GUI thread.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <QRectF>

#include "gui/charts/affine_map.h"
#include "gui/charts/level_tags.h"

namespace pelko {

// A plot narrower or lower than this draws nothing.
inline constexpr double VERTICAL_MIN_PLOT_PX = 20.0;
// The shortest exposure bar drawn.
inline constexpr double VERTICAL_MIN_BAR_PX = 2.0;

// What one frame's layout depends on, measured by the chart beforehand.
struct VerticalLayoutInput {
    double w = 0.0;  // widget size, px
    double h = 0.0;
    bool tabified = false;                 // the panel shows a tab strip
    std::string_view label_pos = "left";   // the stored strike-label position
    std::string_view profile = "middle";   // "low", "middle" or "high"
    double s_min = 0.0;                    // strike window, price units
    double s_max = 0.0;
    int n_bars = 0;                        // strikes drawn
    double gutter = 0.0;      // full width of a side gutter; read in the side positions only
    double gap_text_w = 0.0;  // wider of the spot label and a dotless badge; middle position only
    double max_abs = 1.0;     // value scale, above 0
};

// One frame's layout. `pos`, `profile` and `value_anchor` view static literals.
struct VerticalLayout {
    std::string_view pos;      // "left", "middle" or "right"
    std::string_view profile;  // "low", "middle" or "high"
    double plot_left = 0.0;
    double plot_right = 0.0;
    double plot_top = 0.0;
    double plot_bottom = 0.0;
    double plot_w = 0.0;
    double plot_h = 0.0;
    bool drawable = false;  // the size gate passed; the fields below are set only then
    double s_span = 1.0;    // price units the plot height spans, at least 1
    AffineMap y_of{};       // strike -> row: s_min at plot_bottom, higher strikes higher up
    double bar_h = 0.0;     // bar thickness
    double x_center = 0.0;  // zero line of the diverging profile
    double eff_max = 0.0;   // the value that would fill a bar's whole extent (scale plus headroom)
    double cgap = 0.0;      // half the centre gap; 0 outside the middle position
    double half_w = 0.0;    // extent of one side of the diverging profile, from the gap's edge
    std::string_view value_anchor;  // the value axis' anchor: "center", "low" or "high"
    bool zero_line = false;         // diverging profile with the labels at a side
    double edge_x = 0.0;            // plot edge beside the gutter (left or right position)

    bool side_labels() const { return pos != "middle"; }
};

// The label position drawn: a stored "middle" stands with the "middle" profile only.
std::string_view vertical_label_pos(std::string_view stored, std::string_view profile);

// Thickness of one bar for the pixels along the strike axis and the number of bars.
using BarSpanFn = std::function<double(double available_px, int n_bars)>;

// The frame's layout; `bar_span` is asked only when the size gate passes.
VerticalLayout vertical_layout(const VerticalLayoutInput& in, const BarSpanFn& bar_span);

// The fill of one bar: the chart's brush for the bar's signed value, or the call or put brush.
enum class BarFill { by_value, positive, negative };

struct VerticalBar {
    QRectF rect{};  // normalised: positive width and height
    BarFill fill = BarFill::by_value;
    double value = 0.0;  // the clamped value the fill is chosen by (net bars)
};

struct VerticalBarInput {
    std::span<const double> strikes{};
    std::span<const double> values{};       // aligned with strikes (net bars)
    const std::vector<double>* call_values = nullptr;  // null: no split series
    const std::vector<double>* put_values = nullptr;
    bool split = false;  // the "split" bar mode
    bool show_pos = true;
    bool show_neg = true;
    double max_abs = 1.0;
};

// The exposure bars of a drawable layout, in strike order (a call bar before its put bar).
// Non-finite strikes and values draw nothing: an unknown exposure leaves its row empty. Split
// bars need both series and the diverging profile; otherwise the net values are drawn.
std::vector<VerticalBar> vertical_bars(const VerticalLayout& layout, const VerticalBarInput& in);

// The level tags of one frame ready for LevelTags: band spans from every sized tag's prices, and
// the tags inside the strike window with `pos` moved to its pixel row, placed between the plot's
// top and bottom rows (1 px inside).
struct VerticalTagRows {
    std::vector<TagSpan> spans{};
    TagPlacement placement{};
};
VerticalTagRows vertical_tag_rows(const LevelTags& tags, std::span<const LevelTag> sized,
                                  const VerticalLayout& layout, double s_min, double s_max);

}  // namespace pelko
