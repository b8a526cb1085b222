/*
 * Maps slider positions to window seconds and label text through the shared tables, moves one step
 * per wheel event by the shared wheel rule, and signals only the wheel steps that changed the
 * value.
 */
#include "gui/sliders/time_window_slider.h"

#include <QWheelEvent>

#include "gui/sliders/wheel_slider.h"

namespace pelko {

using namespace time_window;

namespace {
template <class Table>
const typename Table::value_type* entry_at(const Table& table, int position) {
    for (const auto& e : table)
        if (e.position == position) return &e;
    return nullptr;
}
}  // namespace

// An unlisted window, say 5400, gives position 5, the same answer as the listed 0 of the full day.
int time_window::seconds_to_position(int seconds) {
    for (const WindowStop& s : TIME_WINDOW_MAP)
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
    const WindowStop* s = entry_at(TIME_WINDOW_MAP, value());
    return s ? s->seconds : 0;
}

QString TimeWindowSlider::get_display_label() const {
    const WindowLabel* s = entry_at(DISPLAY_LABELS, value());
    const std::string_view label = s ? s->label : std::string_view("Full Day");
    return QString::fromUtf8(label.data(), static_cast<int>(label.size()));
}

// A wheel turn at either end is still accepted but emits nothing, since the value stays put.
void TimeWindowSlider::wheelEvent(QWheelEvent* event) {
    if (apply_wheel_step(*this, *event, MIN_VALUE, MAX_VALUE)) emit wheelScrolled();
}

void TimeWindowSlider::enterEvent(QEnterEvent* event) {
    setFocus();
    QSlider::enterEvent(event);
}

}  // namespace pelko
