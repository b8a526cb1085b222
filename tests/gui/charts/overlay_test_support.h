#pragma once
// Shared pieces of the overlay tests: a context on a plain plot, and the straight pieces a
// painter was handed, whether they came as lines, polylines or paths; shared columns.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QLineF>
#include <QPainterPath>

#include "gui/charts/chart_overlays.h"
#include "gui/charts/recording_painter.h"

namespace pelko::test {

// Plot 100..500 x 50..350; x_of the identity, y_of prices 0..300 onto 350..50.
inline OverlayContext plain_context() {
    return {.y_of = AffineMap::between(0.0, 300.0, 350.0, 50.0),
            .x_of = AffineMap{0.0, 1.0},
            .plot_left = 100.0,
            .plot_right = 500.0,
            .plot_top = 50.0,
            .plot_bottom = 350.0,
            .plot_w = 400.0,
            .plot_h = 300.0,
            .view_key = {0.0, 300.0},
            .line_thickness = 1};
}

// Every straight piece drawn, each with its ends ordered (left to right, then top to bottom).
inline std::vector<QLineF> drawn_segments(const RecordingEngine& e) {
    std::vector<QLineF> out;
    auto push = [&out](QPointF a, QPointF b) {
        if (b.x() < a.x() || (b.x() == a.x() && b.y() < a.y())) std::swap(a, b);
        out.emplace_back(a, b);
    };
    for (const DrawnLine& l : e.lines) push(l.line.p1(), l.line.p2());
    for (const DrawnPath& p : e.paths) {
        if (!p.polygon.isEmpty()) {
            for (qsizetype i = 0; i + 1 < p.polygon.size(); ++i) push(p.polygon[i], p.polygon[i + 1]);
            continue;
        }
        for (int i = 1; i < p.path.elementCount(); ++i) {
            const auto el = p.path.elementAt(i);
            if (el.type != QPainterPath::LineToElement) continue;
            const auto prev = p.path.elementAt(i - 1);
            push(QPointF(prev.x, prev.y), QPointF(el.x, el.y));
        }
    }
    return out;
}

inline Column column(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

inline bool near(const QPointF& a, const QPointF& b, double tol = 1e-6) {
    return std::abs(a.x() - b.x()) <= tol && std::abs(a.y() - b.y()) <= tol;
}

}  // namespace pelko::test
