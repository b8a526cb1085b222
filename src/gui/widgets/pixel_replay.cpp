/*
 * Spares widgets a repaint by keeping two pixel copies: what lay beneath the widget before it
 * painted, and what its painting left there. The kept result is copied back when the pixels
 * beneath match again. For a new copy, note_beneath must run before the painting and keep_result
 * after it, on the same target. The label and the tool button describe their look in a key, pass
 * it with the base class's painting to the replay's paint, and drop the key on events that change
 * the look.
 */
#include "gui/widgets/pixel_replay.h"

#include <cstring>

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionToolButton>
#include <QTransform>

namespace pelko {

// ---------------------------------------------------------------- replay

std::optional<PixelReplay::Target> PixelReplay::target(QPainter& painter, const QWidget& widget) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr) return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    // The device type is checked before the cast below, which would be invalid for a pixmap or
    // other device.
    if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    // Written in place below: an image shared with another holder would be copied first.
    if (image->depth() != 32 || !image->isDetached()) return std::nullopt;
    const QTransform to_device = painter.deviceTransform();
    // Translation and scaling keep the widget an upright rectangle that can be copied row by row;
    // rotation, shear and projection do not.
    if (to_device.type() > QTransform::TxScale) return std::nullopt;
    const QRectF mapped = to_device.mapRect(QRectF(widget.rect()));
    const QRect rect = mapped.toRect();
    // The edges must fall on whole device pixels: at scale 1.25 a width of 100 gives 125 and
    // passes, while 101 gives 126.25 and is refused.
    if (QRectF(rect) != mapped || rect.isEmpty() || !image->rect().contains(rect)) return std::nullopt;
    const QRegion clip = engine->systemClip();
    // Copying bytes bypasses the painter's clip, so a clip that hides part of the widget rules the
    // target out. An empty region counts as no clip.
    if (!clip.isEmpty() && !QRegion(rect).subtracted(clip).isEmpty()) return std::nullopt;
    return Target{image, rect};
}

namespace {

// Copies `rect` of `from` into `to`, into the buffer `to` already holds when it has the size.
void copy_out(const QImage& from, const QRect& rect, QImage& to) {
    if (to.size() != rect.size() || to.format() != from.format()) to = QImage(rect.size(), from.format());
    // Four bytes a pixel, which holds because target() accepts 32-bit images only. Strides are
    // kept apart from the row length, since the source rows are wider than the widget when it
    // fills just part of the image.
    const std::size_t row = static_cast<std::size_t>(rect.width()) * 4;
    const qsizetype from_stride = from.bytesPerLine(), to_stride = to.bytesPerLine();
    const uchar* src = from.constBits() + rect.y() * from_stride + rect.x() * 4;
    uchar* dst = to.bits();
    for (int y = 0; y < rect.height(); ++y) std::memcpy(dst + y * to_stride, src + y * from_stride, row);
}

}  // namespace

bool PixelReplay::replay(const Target& t) const {
    // Checking the result's size is enough for both copies, because keep_result sets _valid only
    // when their sizes agree.
    if (!_valid || _result.size() != t.rect.size()) return false;
    const std::size_t row = static_cast<std::size_t>(t.rect.width()) * 4;
    const qsizetype stride = t.image->bytesPerLine();
    const qsizetype kept_stride = _beneath.bytesPerLine(), result_stride = _result.bytesPerLine();
    // Byte offset of the widget's first pixel: x 10, y 2 with a stride of 400 gives 840.
    const qsizetype at = t.rect.y() * stride + t.rect.x() * 4;
    const uchar* now = t.image->constBits() + at;
    const uchar* beneath = _beneath.constBits();
    // All rows are compared before the first write, so a false return leaves the image untouched
    // for normal painting.
    for (int y = 0; y < t.rect.height(); ++y)
        if (std::memcmp(now + y * stride, beneath + y * kept_stride, row) != 0) return false;
    uchar* out = t.image->bits() + at;
    const uchar* result = _result.constBits();
    for (int y = 0; y < t.rect.height(); ++y) std::memcpy(out + y * stride, result + y * result_stride, row);
    return true;
}

void PixelReplay::note_beneath(const Target& t) {
    // Cleared until keep_result runs, so a new background is never paired with the result of an
    // earlier painting.
    _valid = false;
    copy_out(*t.image, t.rect, _beneath);
}

void PixelReplay::keep_result(const Target& t) {
    copy_out(*t.image, t.rect, _result);
    _valid = _beneath.size() == _result.size();
}

// These events can change how a widget is drawn while its key fields stay equal, such as a new
// style sheet under the same style pointer.
bool PixelReplay::drops_on(const QEvent* event) {
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
        case QEvent::LayoutDirectionChange:
            return true;
        default:
            return false;
    }
}


// ---------------------------------------------------------------- label

void ReplayLabel::paintEvent(QPaintEvent* event) {
    QStyleOption opt;
    opt.initFrom(this);
    Key key{.text = text(),
            .format = static_cast<int>(textFormat()),
            .alignment = static_cast<int>(alignment()),
            .state = static_cast<int>(opt.state),
            .size = size(),
            .contents = contentsRect(),
            .palette = opt.palette.cacheKey(),
            .font = font(),
            .style = style(),
            .dpr = devicePixelRatioF()};
    if (_replay.paint(*this, _key, std::move(key), [&] { QLabel::paintEvent(event); })) ++_paints;
}

void ReplayLabel::changeEvent(QEvent* event) {
    // Dropped before the base class handles the event, so a paint set off in there does not meet
    // the old key.
    if (PixelReplay::drops_on(event)) _key.reset();
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------- tool button

void CachedToolButton::paintEvent(QPaintEvent* event) {
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // Hover, press and checked states arrive through the option's state and sub-control flags, so
    // each such look gets a key of its own.
    Key key{.state = static_cast<int>(opt.state),
            .features = static_cast<int>(opt.features),
            .sub_controls = static_cast<int>(opt.subControls),
            .active_sub_controls = static_cast<int>(opt.activeSubControls),
            .arrow = static_cast<int>(opt.arrowType),
            .button_style = static_cast<int>(opt.toolButtonStyle),
            .text = opt.text,
            .icon = opt.icon.cacheKey(),
            .icon_size = opt.iconSize,
            .rect = opt.rect,
            .palette = opt.palette.cacheKey(),
            .font = opt.font,
            .style = style(),
            .dpr = devicePixelRatioF()};
    if (_replay.paint(*this, _key, std::move(key), [&] { QToolButton::paintEvent(event); })) ++_paints;
}

void CachedToolButton::changeEvent(QEvent* event) {
    if (PixelReplay::drops_on(event)) _key.reset();
    QToolButton::changeEvent(event);
}

}  // namespace pelko
