// Wheel notches, the resize settle and the render resolution of the heatmap chart.

#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>

#include "gui/charts/heatmap_chart.h"
#include "gui/ui_constants.h"

namespace pelko {

void HeatmapChart::wheelEvent(QWheelEvent* event) {
    const int steps = accumulate_wheel_steps(_s._scroll_delta_accum, *event);
    if (steps != 0) {
        if (event->modifiers().testFlag(Qt::ControlModifier))
            emit time_window_step(steps);
        else
            emit strike_range_step(steps);
    }
    // Accepted even without a whole notch, so the wheel never scrolls a parent.
    event->accept();
}

bool HeatmapChart::_resolution_changed() const {
    if (!_s._normalized_grid) return false;
    return !_s._render_size || *_s._render_size != _wanted_render_size();
}

void HeatmapChart::resizeEvent(QResizeEvent* event) {
    CrosshairHost::resizeEvent(event);
    emit resized();
    _s._cached_colorbar_img = QImage();
    // Qt repaints after a resize by itself; the timer only settles a burst.
    if (_resolution_changed()) _resize_timer->start();
}

void HeatmapChart::_on_resize_done() {
    _s._resize_render_spent = false;
    if (_resolution_changed()) {
        _s._render_dirty = true;
        update();
    }
}

}  // namespace pelko
