#pragma once
// Test and benchmark seam of the crosshair host: paint for a chosen cache key (another device
// pixel ratio) into any painter, and drive the input handlers without a window system.

#include <QPainter>

#include "gui/charts/crosshair_host.h"
#include "gui/charts/text_marks.h"

namespace pelko::detail {

struct CrosshairHostProbe {
    static bool syncs_time(const CrosshairHost& c) { return c._syncs_time(); }
    // Paints what paintEvent paints for `key`; false when the backdrop render failed.
    static bool paint(CrosshairHost& host, QPainter& painter, const BackdropKey& key) {
        return host._paint_host(painter, key);
    }
    static void move(CrosshairHost& host, QPointF pos) { host._on_move(pos); }
    // What a backdrop painted by hand left for after its paint (its plot-rect signal).
    static void run_after_backdrop(CrosshairHost& host) { host._run_after_backdrop(); }
    static void leave(CrosshairHost& host) { host._on_leave(); }
    // The chart's place in the backdrop team's current batch; -1: none.
    static int batch_job(const CrosshairHost& host) { return host._batch_job; }
    // The texts the last backdrop drew, in widget coordinates.
    static const std::vector<TextMark>& text_marks(const CrosshairHost& host) { return text_marks_of(&host).marks(); }
};

}  // namespace pelko::detail
