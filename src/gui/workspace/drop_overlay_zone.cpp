// The landing zone layer: a transparent child of one overlay window. The overlay repaints when the
// target under the pointer changes, and the layer with it: that paint notices the change, starts a
// glide, erases the framework's flat rectangle and draws the zone. Glide frames repaint only the
// old and new zone, so a frame costs what the two zones cover, not the whole overlay.
#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "gui/fonts.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/workspace/drop_overlay.h"

namespace pelko {
namespace {

constexpr int LABEL_PAD = 8;

// The family name is passed with its length, so it needs no terminating null.
QFont zone_font() {
    QFont font(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())));
    font.setPointSize(9);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

// _metrics is built from _font, which works because _font is declared before it in the class. The
// event filter on the overlay keeps the layer at the overlay's size and resets it when the overlay
// hides.
ZoneLayer::ZoneLayer(ads::CDockOverlay* overlay, OverlayMode mode, OnTarget on_target, Title title)
    : QWidget(overlay),
      _overlay(overlay),
      _mode(mode),
      _on_target(std::move(on_target)),
      _title(std::move(title)),
      _font(zone_font()),
      _metrics(_font) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    _glide = new QVariantAnimation(this);
    _glide->setStartValue(0.0);
    _glide->setEndValue(1.0);
    _glide->setDuration(GLIDE_MS);
    _glide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_glide, &QVariantAnimation::valueChanged, this, &ZoneLayer::_step);
    _pointer_area = [this] { return _area_under_pointer(); };
    setGeometry(overlay->rect());
    overlay->installEventFilter(this);
}

// Forgetting the key makes the next paint count as a change even over the same target, so the zone
// fades in afresh. The callback with no area puts out the lit tile. _from_opacity may stay as it
// is, since follow sets it before each glide.
void ZoneLayer::reset() {
    _glide->stop();
    _key.reset();
    _area.reset();
    _from.reset();
    _to.reset();
    _t = 1.0;
    _painted = QRectF();
    if (_on_target) _on_target(std::nullopt);
}

std::optional<int> ZoneLayer::_area_under_pointer() const {
    if (!_overlay->dropPreviewEnabled()) return std::nullopt;
    const int area = static_cast<int>(_overlay->dropAreaUnderCursor());
    return is_target(area) ? std::optional<int>(area) : std::nullopt;
}

// Runs on every paint, glide frames included. The key check keeps those frames from restarting the
// glide; the size is part of the key so that a resize under an unchanged target glides to the new
// rectangle.
void ZoneLayer::follow(std::optional<int> area) {
    const Key key{area, width(), height()};
    if (_key == key) return;
    _key = key;
    if (_on_target) _on_target(area);
    const std::optional<QRectF> target =
        area && is_target(*area) ? zone_rect(area, _mode, width(), height()) : std::nullopt;
    // With _to cleared, current reports no rectangle: the zone vanishes at once, without a fade.
    if (!target) {
        _glide->stop();
        _area.reset();
        _from.reset();
        _to.reset();
        return;
    }
    // Read before _from, _to and _t are overwritten, so a glide interrupted midway continues from
    // where the zone stands and at the opacity it has reached. With no zone yet, the new one fades
    // in from 0 in place.
    const auto [rect, opacity] = current();
    if (!rect) {
        _from = target;
        _from_opacity = 0.0;
    } else {
        _from = rect;
        _from_opacity = opacity;
    }
    _area = area;
    _to = target;
    _t = 0.0;
    _glide->stop();
    _glide->start();
}

std::pair<std::optional<QRectF>, double> ZoneLayer::current() const {
    if (!_to) return {std::nullopt, 0.0};
    const double t = _t;
    const QRectF a = _from.value_or(*_to);
    const QRectF b = *_to;
    const QRectF rect(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                      a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t);
    return {rect, _from_opacity + (1.0 - _from_opacity) * t};
}

void ZoneLayer::_step(const QVariant& value) {
    _t = value.toDouble();
    const std::optional<QRectF> rect = current().first;
    // Covers the zone as last painted, to erase it, and the zone as it is now. The 2 px margin
    // takes in the antialiased edges.
    const QRectF dirty = rect ? _painted.united(*rect) : _painted;
    // Comes before the update because, where the window is masked, a repaint reaches only what the
    // mask leaves.
    _reshape();
    update(dirty.adjusted(-2, -2, 2, 2).toAlignedRect());
}

void ZoneLayer::paintEvent(QPaintEvent* event) {
    // Must come first: it may change the target, and the mask and the zone below are both derived
    // from that state.
    follow(_pointer_area());
    _reshape();
    QPainter painter(this);
    // Clear mode really empties the pixels; a transparent fill in the normal mode would leave the
    // framework's rectangle in place.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(event->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const auto [rect, opacity] = current();
    _painted = rect.value_or(QRectF());
    if (rect && opacity > 0.0) _paint_zone(painter, *rect, opacity);
    painter.end();
}

void ZoneLayer::_paint_zone(QPainter& painter, const QRectF& rect, double opacity) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    const QColor accent(QString::fromStdString(get_theme_color("accent")));
    const bool centre = _area == CENTER;
    QColor fill = accent;
    // The centre zone covers the whole overlay and gets a fainter fill, 0.18 × 0.6 = 0.108. The
    // painter's opacity scales this further during a fade.
    fill.setAlphaF(static_cast<float>(ZONE_FILL_ALPHA * (centre ? TAB_FILL_FACTOR : 1.0)));
    const double radius = COMPONENT_BORDER_RADIUS;
    painter.fillPath(_rounded(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)), fill);
    painter.fillPath(_ring(rect, radius), accent);
    const QString title = _title ? _title() : QString();
    if (title.isEmpty()) return;
    const QRectF room = rect.adjusted(LABEL_PAD, LABEL_PAD, -LABEL_PAD, -LABEL_PAD);
    // A zone too low for one line of text, or with no width left after the padding, goes without a
    // title; a title that is merely too long is elided.
    if (room.height() < _metrics.height() || room.width() <= 0) return;
    painter.setFont(_font);
    painter.setPen(accent);
    const int flags = centre ? int(Qt::AlignHCenter | Qt::AlignBottom) : int(Qt::AlignCenter);
    painter.drawText(room, flags, _metrics.elidedText(title, Qt::ElideRight, static_cast<int>(room.width())));
}

}  // namespace pelko
