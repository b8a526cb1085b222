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
    if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    // Written in place below: an image shared with another holder would be copied first.
    if (image->depth() != 32 || !image->isDetached()) return std::nullopt;
    const QTransform to_device = painter.deviceTransform();
    if (to_device.type() > QTransform::TxScale) return std::nullopt;
    const QRectF mapped = to_device.mapRect(QRectF(widget.rect()));
    const QRect rect = mapped.toRect();
    if (QRectF(rect) != mapped || rect.isEmpty() || !image->rect().contains(rect)) return std::nullopt;
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty() && !QRegion(rect).subtracted(clip).isEmpty()) return std::nullopt;
    return Target{image, rect};
}

bool PixelReplay::replay(const Target& t) const {
    if (!_valid || _result.size() != t.rect.size()) return false;
    const std::size_t row = static_cast<std::size_t>(t.rect.width()) * 4;
    const int x = t.rect.x(), y0 = t.rect.y();
    for (int y = 0; y < t.rect.height(); ++y)
        if (std::memcmp(t.image->constScanLine(y0 + y) + x * 4, _beneath.constScanLine(y), row) != 0) return false;
    for (int y = 0; y < t.rect.height(); ++y) std::memcpy(t.image->scanLine(y0 + y) + x * 4, _result.constScanLine(y), row);
    return true;
}

void PixelReplay::note_beneath(const Target& t) {
    _valid = false;
    _beneath = t.image->copy(t.rect);
}

void PixelReplay::keep_result(const Target& t) {
    _result = t.image->copy(t.rect);
    _valid = _beneath.size() == _result.size();
}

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
    if (PixelReplay::drops_on(event)) _key.reset();
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------- tool button

void CachedToolButton::paintEvent(QPaintEvent* event) {
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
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
