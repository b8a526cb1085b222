#include "gui/sliders/time_window_slider.h"

#include <QWheelEvent>

#include "gui/sliders/wheel_slider.h"

namespace pelko {

using namespace time_window;

namespace {
const Stop* stop_at(int position) {
    for (const Stop& s : TIME_WINDOW_MAP)
        if (s.position == position) return &s;
    return nullptr;
}
}  // namespace

int time_window::seconds_to_position(int seconds) {
    for (const Stop& s : TIME_WINDOW_MAP)
        if (s.seconds == seconds) return s.position;
    return DEFAULT_VALUE;
}

TimeWindowSlider::TimeWindowSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(MIN_VALUE, MAX_VALUE);
    setValue(DEFAULT_VALUE);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(120, 20);
}

int TimeWindowSlider::get_seconds() const {
    const Stop* s = stop_at(value());
    return s ? s->seconds : 0;
}

QString TimeWindowSlider::get_display_label() const {
    const Stop* s = stop_at(value());
    const std::string_view label = s ? s->label : std::string_view("Full Day");
    return QString::fromUtf8(label.data(), static_cast<int>(label.size()));
}

void TimeWindowSlider::wheelEvent(QWheelEvent* event) {
    if (apply_wheel_step(*this, *event, MIN_VALUE, MAX_VALUE)) emit wheelScrolled();
}

void TimeWindowSlider::enterEvent(QEnterEvent* event) {
    setFocus();
    QSlider::enterEvent(event);
}

}  // namespace pelko
