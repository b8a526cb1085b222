#pragma once
// The geometry of the exposure bar chart's off-view flip marker: a filled triangle just inside
// the plot edge beyond which the flip lies, pointing out of the plot, and the box of its label.
// The marker takes the far end of its edge (right end of the top and bottom edges, top end of the
// left and right edges); the expected-move markers take the other end, so the two never overlap.
// Pure; any thread.

#include <array>

#include <QPointF>
#include <QRectF>
#include <Qt>

namespace pelko {

struct FlipMarkerGeometry {
    std::array<QPointF, 3> triangle{};  // tip, then the two base corners
    QRectF label_box{};
    Qt::Alignment label_align{};
};

// `at_max`: the flip lies beyond the high end of the strike window (top edge in the vertical
// layout, right edge in the horizontal one). `label_advance`: the label's horizontal advance in
// the marker font, which sizes the horizontal layout's box (the vertical box is fixed).
inline FlipMarkerGeometry flip_marker_geometry(bool at_max, bool vertical, double plot_left, double plot_right,
                                               double plot_top, double plot_bottom, double label_advance) {
    FlipMarkerGeometry g;
    if (vertical) {
        const double x = plot_right - 10.0;
        const double tip = at_max ? plot_top + 2.0 : plot_bottom - 2.0;
        const double base = at_max ? plot_top + 7.0 : plot_bottom - 7.0;
        g.triangle = {QPointF(x, tip), QPointF(x - 4.0, base), QPointF(x + 4.0, base)};
        g.label_box = QRectF(x - 70.0, at_max ? plot_top + 1.0 : plot_bottom - 13.0, 62.0, 12.0);
        g.label_align = Qt::AlignRight | Qt::AlignVCenter;
    } else {
        const double y = plot_top + 10.0;
        const double tw = label_advance + 2.0;
        const double tip = at_max ? plot_right - 2.0 : plot_left + 2.0;
        const double base = at_max ? plot_right - 7.0 : plot_left + 7.0;
        g.triangle = {QPointF(tip, y), QPointF(base, y - 4.0), QPointF(base, y + 4.0)};
        g.label_box = QRectF(at_max ? plot_right - 9.0 - tw : plot_left + 9.0, plot_top + 4.0, tw, 12.0);
        g.label_align = Qt::AlignLeft | Qt::AlignVCenter;
    }
    return g;
}

}  // namespace pelko
