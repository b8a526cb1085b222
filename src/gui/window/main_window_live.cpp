// MainWindow: live frames of either feed on screen, and the coalesced re-render after the
// coordinator's curves arrive.

#include "gui/window/main_window.h"

#include <exception>

#include "gui/sliders/time_slider.h"
#include "managers/data_coordinator.h"

namespace pelko {

void MainWindow::_show_live_frame(const DataPackagePtr& data_package) {
    const std::optional<std::string>& reason = data_package->unfit_reason;
    // A closed day shows no frame, only why nothing moves.
    if (reason && *reason == unfit::DAY_CLOSED) {
        _update_live_status(reason, data_package->timestamp);
        return;
    }
    update_chart_display(data_package);
    _update_live_status(reason, data_package->timestamp);
    if (data_package->timestamp && time_slider) time_slider->update_live_clock(SliderTimestamp{*data_package->timestamp});
}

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
