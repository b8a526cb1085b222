// MainWindow: the timeline's side of the connection's end.

#include "gui/window/main_window.h"

#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"

namespace pelko {

void MainWindow::_scrubber_to_end_if(bool has_history) {
    if (!time_slider) return;
    time_slider->set_connection_status(false);
    time_slider->set_live_mode(false);
    if (has_history) time_slider->slider->setValue(time_slider->slider->maximum());
}

}  // namespace pelko
