#pragma once
// Which ticks of an axis carry a label. A plot too short (or too narrow) for a label at every
// tick labels every k-th one and keeps every tick's grid line: k is the least stride at which the
// labels clear one another. The labelled ticks are the whole multiples of k steps, so a "0"
// keeps its label and a label keeps its value while the view moves; a plot too small for two
// labels keeps one. Pure functions; any thread.

#include <span>
#include <vector>

class QFontMetricsF;
class QPainter;

namespace pelko {

// The clear space kept between two labels stacked along an axis, in px.
inline constexpr double STACKED_LABEL_AIR = 2.0;
// The stride given when the ticks have no room at all (a collapsed mapping): one label.
inline constexpr int NO_ROOM_STRIDE = 1'000'000'000;

// The least k (at least 1) for which labels `extent` px long along the axis, at ticks `spacing`
// px apart, keep `air` px between them: k × spacing ≥ extent + air. A spacing that is not a
// positive number gives NO_ROOM_STRIDE.
int label_stride(double spacing, double extent, double air);
// The stride of one-line labels stacked along a vertical axis in the font of `fm`, at ticks
// `spacing` px apart: each label its line height plus STACKED_LABEL_AIR.
int stacked_label_stride(const QFontMetricsF& fm, double spacing);
// The same in the painter's current font, measured on the device it paints on.
int stacked_label_stride(const QPainter& painter, double spacing);

// For ticks at `values`, each a whole multiple of `step` in ascending order, whether each
// carries a label under `stride`: the multiples of stride × step; when none of them is among the
// values, the first value alone. A step that is not a positive number labels every value.
std::vector<bool> labelled_ticks(std::span<const double> values, double step, int stride);
// Which of `values` carry a label on a vertical axis `px_per_step` px to a step, in the painter's
// font: labelled_ticks at stacked_label_stride.
std::vector<bool> stacked_tick_labels(const QPainter& painter, std::span<const double> values, double step,
                                      double px_per_step);

// A one-line text's line box along a vertical axis: the box the text centres in, or its font's
// own line height where that runs taller.
struct LineBox {
    double font_height = 0.0;
    double box = 0.0;
    double height() const { return font_height > box ? font_height : box; }
};
// A tick label whose centre lies nearer than this to a value tag's centre would touch it: half of
// both line boxes.
double tag_reach(LineBox tick, LineBox tag);
// Whether a tick label centred at row `y` lies within `reach` of a value tag centred at any of
// `tag_ys` (a NaN there: no tag). Such a label is left out, keeping its grid line: a tag and a
// tick label that touch read as one text.
bool under_a_tag(double y, std::span<const double> tag_ys, double reach);

}  // namespace pelko
