#pragma once
// The price axis every strike chart shares: where a vertical strike chart's plot ends, the
// announcement of plot-rectangle changes, the gutter width, the strike window's half-height,
// the adaptive label density, the strike ladder and the 1 px edge between axis and plot. The
// level tags in the gutter are LevelTags (level_tags.h).
//
// GUI thread only (painting, layout, theme changes); nothing is locked. Painting never lets an
// exception out: a failure is logged once per axis and the frame goes without its ladder.

#include <functional>
#include <optional>
#include <span>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPen>
#include <QStaticText>
#include <QString>

#include "gui/charts/thread_bound.h"

class QPainter;

namespace pelko {

inline constexpr int STRIKE_AXIS_OUTER_PAD = 4;  // px, outer margin of a strike-axis gutter
inline constexpr int STRIKE_AXIS_TICK_GAP = 4;   // px, between a strike label and the plot edge
inline constexpr int STRIKE_AXIS_FONT_PT = 8;    // pt, strike labels and both level-tag fonts
inline constexpr int STRIKE_PLOT_BOTTOM = 48;    // px, widget bottom to plot bottom (vertical strikes)

// The gutter side of a strike axis: labels and tags left of the plot, or right of it.
enum class AxisSide { left, right };

// The y of the plot's bottom in a chart whose strikes run vertically. A lone panel shows no tab
// strip, so it keeps that strip's height inside itself: a lone and a grouped chart side by side
// end their plots on the same row.
double strike_plot_bottom(double height, bool tabified);

// The plot's four edges in widget pixels, as a strike chart publishes them while painting.
namespace detail {
struct PlotRectBroadcasterProbe;
}

struct PlotEdges {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    bool operator==(const PlotEdges&) const = default;
};

// Mixin for a chart widget `Host` that derives from its Qt widget class and from this. The host
// keeps its published plot rectangle in `std::optional<Bounds> _px_bounds` (none before the first
// paint or while it has nothing to plot), declares a `resized()` signal and calls
// _announce_plot_rect() at the end of every backdrop paint, after that frame's `_px_bounds` is set;
// the signal goes out on the GUI thread once the paint is done (the host's _after_backdrop).
// Overlays anchored to the plot rectangle (the pinned legend) re-anchor on `resized`.
template <class Host, class Bounds = PlotEdges>
class PlotRectBroadcaster {
protected:
    // Emits the host's `resized` once per change of `_px_bounds`; silent in the steady state.
    void _announce_plot_rect() {
        Host& host = static_cast<Host&>(*this);
        const std::optional<Bounds>& bounds = host._px_bounds;
        if (bounds == _reported_bounds) return;
        _reported_bounds = bounds;
        const auto emit_resized = [&host] { emit host.resized(); };
        if constexpr (requires { host._after_backdrop(emit_resized); })
            host._after_backdrop(emit_resized);
        else
            emit_resized();
    }

private:
    friend struct detail::PlotRectBroadcasterProbe;

    std::optional<Bounds> _reported_bounds;
};

class StrikeAxis final {
public:
    // Maps a strike (price units) to a number: a widget y, or the number shown for the strike.
    using StrikeMap = std::function<double(double)>;

    // What paint_ladder draws; every field is named at the call.
    struct LadderArgs {
        StrikeMap y_of{};           // strike -> widget y
        double step = 0.0;        // strike step in price units; must be positive
        double view_lo = 0.0;     // strike range in view
        double view_hi = 0.0;
        int decimals = 0;         // digits after the point in a label
        double plot_left = 0.0;   // plot's horizontal edges
        double plot_right = 0.0;
        double y_min = 0.0;       // rows between which labels may be drawn (bounds included)
        double y_max = 0.0;
        AxisSide side = AxisSide::left;
        StrikeMap to_display{};                 // empty: the strike itself is shown
        std::function<bool(double)> covered{};  // empty: no row is covered by a level tag
    };

    struct EdgeArgs {
        double x0 = 0.0;
        double y0 = 0.0;
        double x1 = 0.0;
        double y1 = 0.0;
    };

    StrikeAxis();

    // Re-reads the two theme colours; the owning chart calls it on every theme change.
    void refresh_theme();

    // Outer margin plus the wider of (label + tick gap) and (tag room + 1): labels keep their gap
    // to the plot, tags touch it.
    double gutter_width(const QString& widest_strike_label, double widest_tag = 0.0) const;

    // Half-height in price units of a window centred on `center` holding about `count` real
    // strikes on any grid (mixed 5- and 10-point steps included), no further than half a step past
    // the nearer end of the chain and at least one `fallback_step`. Non-finite strikes are ignored;
    // no finite strikes give count * fallback_step / 2.
    static double window_half_height(std::span<const double> strikes, double center, int count,
                                     double fallback_step = 5.0);

    // A label every Nth strike step, so each label has its line height plus 2 px of air.
    int label_every(double px_per_step) const;
    // The strike interval between labelled ticks and between grid lines.
    double grid_step(double step, double px_per_step) const;

    // Draws the labels at whole multiples of the tick step inside [y_min, y_max]. Leaves the axis
    // font and pen set on the painter (its state is not saved).
    void paint_ladder(QPainter& painter, const LadderArgs& args);
    // One crisp 1 px line between the rounded end points (halves to even), antialiasing off; the
    // painter's state is restored.
    void paint_edge(QPainter& painter, const EdgeArgs& args) const;

    QFont font;
    QFontMetricsF fm;
    QColor tick_color;
    QPen edge_pen;

private:
    // A label's laid-out text and advance: the ladder shows the same few texts every frame, and
    // shaping them again each time was most of its cost. Emptied whole at LABEL_CACHE_MAX.
    struct Label {
        QStaticText text;
        double advance = 0.0;
    };
    static constexpr int LABEL_CACHE_MAX = 512;
    const Label& _label(const QString& text);
    ThreadBound<QHash<QString, Label>> _labels;
    bool _ladder_failed_logged = false;
};

}  // namespace pelko
