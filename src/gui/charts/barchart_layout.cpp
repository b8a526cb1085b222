// Frame geometry of the exposure bar chart's vertical orientation.
#include "gui/charts/barchart_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/strike_axis.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

// Turns measured text widths, the strike window and setting names into pixel geometry for one
// frame. vertical_layout must run first: it settles the names, the plot rectangle, the strike
// mapping and the value scale. vertical_bars and vertical_tag_rows then read that record, so bars
// and tags share one mapping from strike to row. Unknown names fall back to "middle" for the
// profile and "left" for the position, and the names handed out are literals, so the record never
// depends on the caller's strings.
std::string_view canonical_profile(std::string_view profile) {
    if (profile == "low") return "low";
    if (profile == "high") return "high";
    return "middle";
}

std::string_view canonical_pos(std::string_view pos) {
    if (pos == "middle") return "middle";
    if (pos == "right") return "right";
    return "left";
}

std::string_view anchor_of(std::string_view profile) {
    if (profile == "low") return "low";
    if (profile == "high") return "high";
    return "center";
}

// Appends the bar unless it is degenerate; a rounded rectangle of negative width is both slow
// to fill and given a negative radius, so every rectangle leaves here normalised.
void push_bar(std::vector<VerticalBar>& out, double left, double cy, double length, double thickness, BarFill fill,
              double value) {
    // The strike's row runs through the bar's middle: cy 100 with thickness 6 covers 97 to 103.
    const QRectF rect = QRectF(left, cy - thickness / 2.0, length, thickness).normalized();
    // The negated test also drops a NaN width or height, which a plain "<= 0" check would let
    // through.
    if (!(rect.width() > 0.0 && rect.height() > 0.0)) return;
    out.push_back({rect, fill, value});
}

}  // namespace

std::string_view vertical_label_pos(std::string_view stored, std::string_view profile) {
    const std::string_view pos = canonical_pos(stored);
    // Only the diverging profile leaves a centre gap for the labels; "low" and "high" bars start
    // at a plot edge and would run through them.
    if (pos == "middle" && canonical_profile(profile) != "middle") return "left";
    return pos;
}

VerticalLayout vertical_layout(const VerticalLayoutInput& in, const BarSpanFn& bar_span) {
    VerticalLayout out;
    out.profile = canonical_profile(in.profile);
    out.pos = vertical_label_pos(in.label_pos, in.profile);

    // The labelled side gets the gutter and the other a fixed pad; in the middle position both
    // sides get fixed pads.
    const double pad_left = out.pos == "left" ? in.gutter : STRIKE_AXIS_OUTER_PAD;
    const double pad_right = out.pos == "right" ? in.gutter : BarChart::PAD_RIGHT;
    out.plot_left = pad_left;
    out.plot_right = in.w - pad_right;
    out.plot_top = BarChart::PAD_TOP;
    out.plot_bottom = strike_plot_bottom(in.h, in.tabified);
    out.plot_w = out.plot_right - out.plot_left;
    out.plot_h = out.plot_bottom - out.plot_top;
    // NaN sizes fail these comparisons too, so they also count as not drawable.
    out.drawable = out.plot_w >= VERTICAL_MIN_PLOT_PX && out.plot_h >= VERTICAL_MIN_PLOT_PX;
    if (!out.drawable) return out;

    // The floor of 1 avoids dividing by zero when both window ends are equal. A window from 100 to
    // 100.5 therefore fills only the lower half of the plot.
    out.s_span = std::max(in.s_max - in.s_min, 1.0);
    // y = plot_top + (1 - (s - s_min) / s_span) * plot_h
    out.y_of = AffineMap::through(in.s_min, out.plot_bottom, -out.plot_h / out.s_span);
    // Calling an empty std::function would throw, so a missing bar_span gives bars 1 px thick.
    out.bar_h = bar_span ? bar_span(out.plot_h, in.n_bars) : 1.0;
    out.x_center = out.plot_left + out.plot_w / 2.0;
    out.eff_max = in.max_abs * (1.0 + HORIZONTAL_MARGIN_PCT);
    // Leaves 4 px clear on each side of the text: a 40 px label gives cgap 24, and a 300 px plot
    // then keeps 126 px for each side's bars.
    out.cgap = out.pos == "middle" ? in.gap_text_w / 2.0 + 4.0 : 0.0;
    out.half_w = out.plot_w / 2.0 - out.cgap;
    out.value_anchor = anchor_of(out.profile);
    // With middle labels the centre column belongs to the text, so no line is drawn through it.
    out.zero_line = out.profile == "middle" && out.pos != "middle";
    out.edge_x = out.pos == "right" ? out.plot_right : out.plot_left;
    return out;
}

std::vector<VerticalBar> vertical_bars(const VerticalLayout& layout, const VerticalBarInput& in) {
    std::vector<VerticalBar> out;
    if (!layout.drawable) return out;
    const double max_abs = in.max_abs;
    // Keeps the divisions below defined when the scale is zero.
    const double eff_max = layout.eff_max > 0.0 ? layout.eff_max : 1.0;
    const double bar_h = layout.bar_h;
    const double left_edge = layout.x_center - layout.cgap;   // put and negative bars end here
    const double right_edge = layout.x_center + layout.cgap;  // call and positive bars start here

    const bool split = in.split && in.call_values != nullptr && in.put_values != nullptr &&
                       layout.profile == "middle";
    if (split) {
        const std::vector<double>& calls = *in.call_values;
        const std::vector<double>& puts = *in.put_values;
        out.reserve(in.strikes.size() * 2);
        for (std::size_t i = 0; i < in.strikes.size(); ++i) {
            const double strike = in.strikes[i];
            // Without a finite strike there is no row, so neither the call nor the put bar is
            // drawn.
            if (!std::isfinite(strike)) continue;
            const double cy = layout.y_of(strike);
            // A series shorter than the strikes reads as 0 past its end, which draws nothing.
            const double cv = i < calls.size() ? calls[i] : 0.0;
            if (in.show_pos && std::isfinite(cv) && cv > 0.0) {
                // With max_abs 100, eff_max 125 and half_w 100, a value of 50 gives 40 px, and 200
                // is capped to 100 and gives 80 px.
                const double len = std::max(VERTICAL_MIN_BAR_PX, std::min(cv, max_abs) / eff_max * layout.half_w);
                push_bar(out, right_edge, cy, len, bar_h, BarFill::positive, cv);
            }
            const double pv = i < puts.size() ? puts[i] : 0.0;
            if (in.show_neg && std::isfinite(pv) && pv < 0.0) {
                const double len =
                    std::max(VERTICAL_MIN_BAR_PX, std::min(std::abs(pv), max_abs) / eff_max * layout.half_w);
                // Put bars grow leftward, so the left corner moves by the length while the right
                // end stays at the gap.
                push_bar(out, left_edge - len, cy, len, bar_h, BarFill::negative, pv);
            }
        }
        return out;
    }

    const std::size_t n = std::min(in.strikes.size(), in.values.size());
    out.reserve(n);
    // One-sided profiles use the full plot width, and both signs start from the same edge; only
    // the brush tells them apart.
    const double extent = layout.profile == "middle" ? layout.half_w : layout.plot_w;
    for (std::size_t i = 0; i < n; ++i) {
        const double raw = in.values[i];
        const double strike = in.strikes[i];
        // Zero must be skipped here, because the minimum length would otherwise draw it as a 2 px
        // bar.
        if (!std::isfinite(raw) || !std::isfinite(strike) || raw == 0.0) continue;
        const double val = std::clamp(raw, -max_abs, max_abs);
        if ((val >= 0.0 && !in.show_pos) || (val < 0.0 && !in.show_neg)) continue;
        const double len = std::max(VERTICAL_MIN_BAR_PX, std::abs(val) / eff_max * extent);
        const double cy = layout.y_of(strike);
        double left = 0.0;
        if (layout.profile == "low") {
            left = layout.plot_left;
        } else if (layout.profile == "high") {
            left = layout.plot_right - len;
        } else {
            left = val >= 0.0 ? right_edge : left_edge - len;
        }
        push_bar(out, left, cy, len, bar_h, BarFill::by_value, val);
    }
    return out;
}

VerticalTagRows vertical_tag_rows(const LevelTags& tags, std::span<const LevelTag> sized,
                                  const VerticalLayout& layout, double s_min, double s_max) {
    VerticalTagRows out;
    // The band spans read the tags' prices, so they come before any position is rewritten.
    for (const TagRange& range : LevelTags::ranges(sized))
        out.spans.push_back({range.color, layout.y_of(range.a), layout.y_of(range.b)});

    std::vector<LevelTag> in_window;
    in_window.reserve(sized.size());
    for (const LevelTag& tag : sized) {
        // Written as a negation so that a tag with a NaN price is dropped as well.
        if (!(tag.pos >= s_min && tag.pos <= s_max)) continue;
        // Works on a copy: sized keeps its prices, and only the copy's pos becomes a pixel row.
        LevelTag& mapped = in_window.emplace_back(tag);
        mapped.pos = layout.y_of(tag.pos);
    }
    // For a plot from 20 to 220 the tags are placed between 21 and 219.
    out.placement = tags.place(in_window, layout.plot_top + 1.0, layout.plot_bottom - 1.0);
    return out;
}

}  // namespace pelko
