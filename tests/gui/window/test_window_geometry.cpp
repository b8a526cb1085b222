// Where the main window opens, and the status line that elides instead of pushing the bar's
// controls out of the window.
#include <optional>
#include <string>
#include <vector>

#include <QFontMetrics>

#include <gtest/gtest.h>

#include "gui/window/elided_label.h"
#include "gui/window/restore_geometry.h"

namespace pelko {
namespace {

TEST(WindowGeometry, RestoreCases) {
    const QRect primary(0, 0, 1920, 1040);       // a taskbar below
    const QRect small(0, 0, 1366, 728);
    const QRect right(1920, -200, 2560, 1400);   // a second monitor, higher up
    const QSize def(1920, 1080);
    const QSize min(0, 720);
    struct Row {
        const char* name;
        StoredWindowGeometry stored;
        std::vector<QRect> screens;
        QSize size;
        std::optional<QPoint> move;
        bool offscreen;
    };
    const std::vector<Row> rows = {
        // First launch: the default, capped to the screen, centred on it (floor division).
        {"first launch", {}, {primary}, {1920, 1040}, QPoint(0, 0), false},
        {"first launch, small screen", {}, {small, right}, {1366, 728}, QPoint(0, 0), false},
        {"first launch, roomy screen", {}, {QRect(100, 50, 2561, 1441)}, def, QPoint(100 + 320, 50 + 180), false},
        {"only the width stored", {1, 1, 1200, std::nullopt}, {primary}, {1920, 1040}, QPoint(0, 0), false},
        {"first launch, no screen", {}, {}, def, std::nullopt, false},
        // Stored size without position: clamped to the primary screen, not moved, nothing logged.
        {"size only", {std::nullopt, std::nullopt, 2400, 600}, {primary}, {1920, 720}, std::nullopt, false},
        // A position on the second monitor: clamped to that screen and moved there.
        {"second monitor", {2000, -100, 2000, 1000}, {primary, right}, {2000, 1000}, QPoint(2000, -100), false},
        {"second monitor, too large", {2000, -100, 3000, 2000}, {primary, right}, {2560, 1400}, QPoint(2000, -100), false},
        // The probe is half the width right of x and 10 px below y.
        {"probe on the edge", {-500, -10, 1000, 800}, {primary}, {1000, 800}, QPoint(-500, -10), false},
        {"probe above the screen", {-500, -11, 1000, 800}, {primary}, {1000, 800}, std::nullopt, true},
        {"monitor removed", {2000, 100, 1200, 700}, {primary}, {1200, 720}, std::nullopt, true},
    };
    for (const Row& r : rows) {
        const WindowPlacement p = restore_window_placement(r.stored, r.screens, def, min);
        EXPECT_EQ(p.size, r.size) << r.name;
        EXPECT_EQ(p.move_to, r.move) << r.name;
        EXPECT_EQ(p.saved_position_offscreen, r.offscreen) << r.name;
    }
}

}  // namespace
}  // namespace pelko
