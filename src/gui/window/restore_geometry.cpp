/*
 * Turns a stored window geometry, a screen list and frame margins into a window size and position,
 * without touching a widget. Both entry points size the client area through one helper, which
 * takes the frame's margins off the screen. At start-up a point near the stored top edge picks the
 * screen; fitted_frame then works on an actual frame rectangle and yields an outer one.
 */
#include "gui/window/restore_geometry.h"

#include <algorithm>

namespace pelko {

namespace {

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero: -3
// over 2 gives -2, not -1.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The client size: raised to the minimum, then capped so the frame around it fits `available`
// (the cap wins over the minimum).
QSize fitted(QSize want, QSize minimum, const QRect* available, const QMargins& frame) {
    int w = std::max(want.width(), minimum.width());
    int h = std::max(want.height(), minimum.height());
    if (available) {
        w = std::min(w, available->width() - frame.left() - frame.right());
        h = std::min(h, available->height() - frame.top() - frame.bottom());
    }
    return {w, h};
}

// The leading edge of a span of `length` moved into [lo, lo + room) as little as it takes; a span
// longer than the room starts at lo.
int clamped_start(int start, int length, int lo, int room) { return std::max(lo, std::min(start, lo + room - length)); }

}  // namespace

WindowPlacement restore_window_placement(const StoredWindowGeometry& stored, const std::vector<QRect>& screens,
                                         QSize default_size, QSize minimum, QMargins frame) {
    WindowPlacement out;
    const QRect* primary = screens.empty() ? nullptr : &screens.front();
    // Tests presence, not value: a stored width of 0 still counts as stored and is raised to the
    // minimum.
    if (!stored.width || !stored.height) {
        out.first_launch = true;
        out.size = fitted(default_size, minimum, primary, frame);
        const int frame_w = out.size.width() + frame.left() + frame.right();
        const int frame_h = out.size.height() + frame.top() + frame.bottom();
        if (primary)
            out.move_to = QPoint(primary->x() + floor_div(primary->width() - frame_w, 2),
                                 primary->y() + floor_div(primary->height() - frame_h, 2));
        return out;
    }
    const QRect* found = nullptr;
    if (stored.x && stored.y) {
        // The probe sits at half the stored width, 10 below the top: x -1900 and width 1200 probe
        // at x -1300, so a window partly off a screen can still match it.
        const QPoint probe(*stored.x + floor_div(*stored.width, 2), *stored.y + 10);
        for (const QRect& s : screens)
            if (s.contains(probe)) {
                found = &s;
                break;
            }
        // Stays false when x or y was never stored.
        out.saved_position_offscreen = found == nullptr;
    }
    out.size = fitted({*stored.width, *stored.height}, minimum, found ? found : primary, frame);
    if (found) {
        out.move_to = QPoint(*stored.x, *stored.y);
        out.client_origin = stored.maximized;
    }
    return out;
}

QRect fitted_frame(const QRect& frame, const QMargins& margins, const QRect& available, QSize minimum, bool centre) {
    const QSize client = fitted(frame.size().shrunkBy(margins), minimum, &available, margins);
    const QSize outer = client.grownBy(margins);
    if (centre)
        return QRect(QPoint(available.x() + floor_div(available.width() - outer.width(), 2),
                            available.y() + floor_div(available.height() - outer.height(), 2)),
                     outer);
    // With 1920 of room from 0, a frame 800 wide at 1500 moves to 1120.
    return QRect(QPoint(clamped_start(frame.x(), outer.width(), available.x(), available.width()),
                        clamped_start(frame.y(), outer.height(), available.y(), available.height())),
                 outer);
}

}  // namespace pelko
