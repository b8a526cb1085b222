#include "gui/window/restore_geometry.h"

#include <algorithm>

namespace pelko {

namespace {

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

QSize fitted(QSize want, QSize minimum, const QRect* available) {
    int w = std::max(want.width(), minimum.width());
    int h = std::max(want.height(), minimum.height());
    if (available) {
        w = std::min(w, available->width());
        h = std::min(h, available->height());
    }
    return {w, h};
}

}  // namespace

WindowPlacement restore_window_placement(const StoredWindowGeometry& stored, const std::vector<QRect>& screens,
                                         QSize default_size, QSize minimum) {
    WindowPlacement out;
    const QRect* primary = screens.empty() ? nullptr : &screens.front();
    if (!stored.width || !stored.height) {
        out.size = fitted(default_size, minimum, primary);
        if (primary)
            out.move_to = QPoint(primary->x() + floor_div(primary->width() - out.size.width(), 2),
                                 primary->y() + floor_div(primary->height() - out.size.height(), 2));
        return out;
    }
    const QRect* found = nullptr;
    if (stored.x && stored.y) {
        const QPoint probe(*stored.x + floor_div(*stored.width, 2), *stored.y + 10);
        for (const QRect& s : screens)
            if (s.contains(probe)) {
                found = &s;
                break;
            }
        out.saved_position_offscreen = found == nullptr;
    }
    out.size = fitted({*stored.width, *stored.height}, minimum, found ? found : primary);
    if (found) out.move_to = QPoint(*stored.x, *stored.y);
    return out;
}

}  // namespace pelko
