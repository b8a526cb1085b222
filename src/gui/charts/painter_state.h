#pragma once
// Saves a painter's state and restores it when the scope ends, however the drawing between ends
// (an exception included), so a paint step never leaves its pens, fonts or hints behind.
// GUI thread, inside a paint.

#include <QPainter>

namespace pelko {

class PainterState final {
public:
    explicit PainterState(QPainter& painter) : _painter(painter) { _painter.save(); }
    ~PainterState() { _painter.restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& _painter;
};

}  // namespace pelko
