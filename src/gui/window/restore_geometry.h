#pragma once
// Where the main window opens: its stored client size and position checked against the screens
// there are now, or the first-launch default. Pure, so every monitor arrangement is a table row.

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pelko {

struct StoredWindowGeometry {
    std::optional<int> x;
    std::optional<int> y;
    std::optional<int> width;
    std::optional<int> height;
};

struct WindowPlacement {
    QSize size;
    std::optional<QPoint> move_to;  // none: the window system places the window
    bool saved_position_offscreen = false;
};

// `screens` are the available geometries, the primary one first (none: no screen at all).
// Stored sizes are raised to `minimum` and then capped to the screen. The first launch (either
// stored dimension missing) takes `default_size`, capped the same way so the title bar never lands
// off a smaller screen, centred on the primary screen.
WindowPlacement restore_window_placement(const StoredWindowGeometry& stored, const std::vector<QRect>& screens,
                                         QSize default_size, QSize minimum);

}  // namespace pelko
