/*
 * Moves a slider by one clamped step per wheel event: one helper computes the target, the other
 * applies it to whichever QSlider it is given.
 */
#include "gui/sliders/wheel_slider.h"

#include <algorithm>

#include <QWheelEvent>

namespace pelko {

int wheel_step_target(int current, int angle_delta_y, int lo, int hi) {
    return angle_delta_y > 0 ? std::min(current + 1, hi) : std::max(current - 1, lo);
}

bool apply_wheel_step(QSlider& slider, QWheelEvent& event, int lo, int hi) {
    const int target = wheel_step_target(slider.value(), event.angleDelta().y(), lo, hi);
    const int before = slider.value();
    if (target != before) slider.setValue(target);
    event.accept();
    // Reads the value back rather than trusting the target; at 5 in a range of 1 to 5, an upward
    // turn leaves 5 and gives false.
    return slider.value() != before;
}

WheelSlider::WheelSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void WheelSlider::wheelEvent(QWheelEvent* event) {
    apply_wheel_step(*this, *event, minimum(), maximum());
}

void WheelSlider::enterEvent(QEnterEvent* event) {
    setFocus();
    QSlider::enterEvent(event);
}

}  // namespace pelko
