#pragma once
// Where the main window opens: its stored client size and position checked against the screens
// there are now, or the first-launch default. Pure, so every monitor arrangement is a table row.

#include <optional>
#include <vector>

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace pelko {

struct StoredWindowGeometry {
    std::optional<int> x;
    std::optional<int> y;
    std::optional<int> width;
    std::optional<int> height;
    // A window closed maximized kept its normal geometry: x and y are then the client area's
    // corner, otherwise the frame's.
    bool maximized = false;
};

struct WindowPlacement {
    QSize size;
    std::optional<QPoint> move_to;  // none: the window system places the window
    // Whether move_to places the client area's corner (else the frame's).
    bool client_origin = false;
    bool saved_position_offscreen = false;
    // The first launch: once the frame is known the window is centred again with it.
    bool first_launch = false;
};

// `screens` are the available geometries, the primary one first (none: no screen at all).
// Stored sizes are raised to `minimum` and then capped to the screen. The first launch (either
// stored dimension missing) takes `default_size`, capped the same way, centred on the primary
// screen; `frame` (the window frame's margins where already known, else none) is taken off the
// screen first, so the frame and not only the client area fits.
WindowPlacement restore_window_placement(const StoredWindowGeometry& stored, const std::vector<QRect>& screens,
                                         QSize default_size, QSize minimum, QMargins frame = {});

// Where a shown window's frame goes once the window system has told its margins: `frame` (the
// frame's geometry) shrunk, by its client area and never below `minimum`, to fit `available`,
// then moved only as far as it takes to lie inside it, so its title bar is on the screen; or,
// with `centre`, centred on `available`. Left where it is when it already fits.
QRect fitted_frame(const QRect& frame, const QMargins& margins, const QRect& available, QSize minimum, bool centre);

}  // namespace pelko
