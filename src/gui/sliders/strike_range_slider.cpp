/*
 * A slider whose upper end follows the number of available strikes, with wheel steps announced by
 * a signal of their own.
 */
#include "gui/sliders/strike_range_slider.h"

#include <algorithm>

#include <QWheelEvent>

#include "gui/sliders/wheel_slider.h"

namespace pelko {

using namespace strike_range;

StrikeRangeSlider::StrikeRangeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setMinimum(MIN_VALUE);
    setMaximum(MAX_VALUE);
    setValue(DEFAULT_VALUE);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(150);
    setFixedHeight(20);
}

void StrikeRangeSlider::set_available_strikes(std::optional<int> count) {
    // 125 strikes give position 12, 30 give 3 and are raised to 6, and 450 give 45 and are cut to
    // 20.
    const int ceiling =
        count && *count > 0 ? std::min(HARD_MAX_VALUE, std::max(MAX_VALUE, *count / MULTIPLIER)) : MAX_VALUE;
    if (ceiling == maximum()) return;
    setMaximum(ceiling);
    if (value() > ceiling) setValue(ceiling);
}

void StrikeRangeSlider::wheelEvent(QWheelEvent* event) {
    // The signal is sent only when apply_wheel_step returns true.
    if (apply_wheel_step(*this, *event, MIN_VALUE, maximum())) emit wheelScrolled();
}

void StrikeRangeSlider::enterEvent(QEnterEvent* event) {
    setFocus();
    QSlider::enterEvent(event);
}

}  // namespace pelko
