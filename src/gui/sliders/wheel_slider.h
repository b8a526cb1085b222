#pragma once
// The general-purpose slider: one unit per wheel event whatever the delta (up when the vertical
// delta is above 0, down otherwise, a delta of 0 included), clamped to the range, the event always
// accepted so an enclosing scroll area never scrolls under it; it takes keyboard focus as soon as
// the pointer enters it. Its look comes from the application style sheet.
//
// GUI thread only.

#include <QSlider>

class QWheelEvent;

namespace pelko {

// The one-step wheel rule every slider shares: the value one step from `current` towards the
// wheel's direction, held to [lo, hi].
int wheel_step_target(int current, int angle_delta_y, int lo, int hi);
// Applies that one step to `slider` when it moves the value and accepts the event in every case,
// so an enclosing scroll area never scrolls. True when the value moved.
bool apply_wheel_step(QSlider& slider, QWheelEvent& event, int lo, int hi);

class WheelSlider final : public QSlider {
    Q_OBJECT

public:
    explicit WheelSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
};

}  // namespace pelko
