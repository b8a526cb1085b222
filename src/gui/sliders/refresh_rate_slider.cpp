/*
 * Maps slider positions to refresh intervals through REFRESH_RATE_MAP. The owner narrows the range
 * from both ends, and the slider's own range clamping keeps the value inside it.
 */
#include "gui/sliders/refresh_rate_slider.h"

#include <optional>

#include <QWheelEvent>

#include "gui/sliders/wheel_slider.h"

namespace pelko {

RefreshRateSlider::RefreshRateSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setMinimum(0);
    setMaximum(static_cast<int>(REFRESH_RATE_MAP.size()) - 1);
    setValue(DEFAULT_POSITION);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(150);
}

std::optional<int> RefreshRateSlider::position_of(int seconds) {
    for (const auto& [secs, position] : VALUE_TO_POSITION)
        if (secs == seconds) return position;
    // No nearest stop is sought: 7 gives none, and set_value_seconds then falls back to position
    // 3, which is 5 s.
    return std::nullopt;
}

void RefreshRateSlider::set_streaming_allowed(bool allowed) {
    setMinimum(allowed ? 0 : 1);
    if (!allowed && value() < 1) setValue(1);
}

void RefreshRateSlider::set_max_seconds(int ceiling_seconds) {
    // Compared in position space: streaming is the fastest stop and never a candidate.
    int candidate = static_cast<int>(REFRESH_RATE_MAP.size()) - 1;
    for (std::size_t i = 0; i < REFRESH_RATE_MAP.size(); ++i) {
        const int s = REFRESH_RATE_MAP[i];
        if (s == 0) continue;
        // The stops ascend, so the first one above the ceiling ends the search. A ceiling of 15
        // passes 1, 2, 5 and 10 and stops at 30, leaving position 4. A ceiling below 1 accepts
        // none and keeps the full range.
        if (s > ceiling_seconds) break;
        candidate = static_cast<int>(i);
    }
    if (candidate != maximum()) setMaximum(candidate);
}

int RefreshRateSlider::get_value_seconds() const {
    const int pos = value();
    if (pos < 0 || pos >= static_cast<int>(REFRESH_RATE_MAP.size())) return DEFAULT_SECONDS;
    return REFRESH_RATE_MAP[static_cast<std::size_t>(pos)];
}

void RefreshRateSlider::set_value_seconds(int seconds) { setValue(position_of(seconds).value_or(DEFAULT_POSITION)); }

void RefreshRateSlider::wheelEvent(QWheelEvent* event) {
    // The base slider then clamps the step to the floor and the ceiling.
    apply_wheel_step(*this, *event, 0, static_cast<int>(REFRESH_RATE_MAP.size()) - 1);
}

void RefreshRateSlider::enterEvent(QEnterEvent* event) {
    // Hovering takes the keyboard focus, so the arrow keys work without a click.
    setFocus();
    QSlider::enterEvent(event);
}

}  // namespace pelko
