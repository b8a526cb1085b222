#pragma once
// Wheel events for the slider tests: one event with a given vertical angle delta, sent straight to
// the slider, reporting whether the slider accepted it.

#include <QApplication>
#include <QWheelEvent>

namespace pelko::test {

inline bool send_wheel(QWidget& w, int delta_y, int delta_x = 0) {
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(delta_x, delta_y), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    e.setAccepted(false);
    QApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

}  // namespace pelko::test
