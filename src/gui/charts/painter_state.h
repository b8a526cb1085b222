#pragma once
// Saves a painter's state and restores it when the scope ends, however the drawing between ends
// (an exception included), so a paint step never leaves its pens, fonts or hints behind; and the
// clip of the whole device a painter on an image draws under.
// GUI thread, inside a paint.

#include <algorithm>

#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QTransform>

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

// Qt's raster engine strokes thin lines (its cosmetic stroker: every pen at most one device pixel
// wide, rectangle outlines included) writing the pixels straight into the image only under a
// rectangular clip; on a painter with no clip at all it hands every pixel to the span blender one
// span at a time, several times slower. A clip holding the whole device changes no pixel of any
// drawing, so a painter without a clip is given one for the scope and gets its state back after.
// A painter that already clips, or whose transform is more than a scale (the clip would become a
// path), is left alone.
class WholeDeviceClip final {
public:
    explicit WholeDeviceClip(QPainter& painter) : _painter(painter) {
        const QPaintDevice* device = painter.device();
        const QTransform& world = painter.worldTransform();
        if (device == nullptr || painter.hasClipping() || world.type() > QTransform::TxScale || !world.isInvertible())
            return;
        // The device's size is in device pixels for an image and in logical ones for a widget:
        // read as logical it covers the device either way. A pixel of margin all round; the clip
        // is cut to the device anyway.
        const double grow = std::max(1.0, 1.0 / std::max(device->devicePixelRatioF(), 1e-9));
        const QRectF logical(0.0, 0.0, device->width() * grow, device->height() * grow);
        const QRect covering = world.inverted().mapRect(logical).toAlignedRect().adjusted(-1, -1, 1, 1);
        _painter.save();
        _painter.setClipRect(covering);
        _active = true;
    }
    ~WholeDeviceClip() {
        if (_active) _painter.restore();
    }
    WholeDeviceClip(const WholeDeviceClip&) = delete;
    WholeDeviceClip& operator=(const WholeDeviceClip&) = delete;

private:
    QPainter& _painter;
    bool _active = false;
};

}  // namespace pelko
