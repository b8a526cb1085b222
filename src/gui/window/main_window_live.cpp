// MainWindow: the coalesced re-render after the coordinator's curves arrive.

#include "gui/window/main_window.h"

#include <exception>


namespace pelko {

void MainWindow::_do_curve_render() {
    if (_scrub_throttle.isActive()) {
        // The scrub's own renders read the fresh curves; render once scrubbing settles.
        _curve_render_timer.start();
        return;
    }
    if (!last_snapshot) return;
    try {
        update_chart_display(last_snapshot);
    } catch (const std::exception& e) {
        _log->error("[UI] Curve re-render failed: {}", e.what());
    }
}

}  // namespace pelko
