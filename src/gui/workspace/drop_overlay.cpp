// Drop geometry and tiles: where a panel lands for each target, the landing spot of a tile's
// miniature, and the tile's paint (a rounded square, a miniature frame, the spot in the accent).
#include "gui/workspace/drop_overlay.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"

namespace pelko {
namespace {

// Insets a 32 px tile to a 20 by 20 miniature frame at (6, 6).
constexpr int INSET = 6;
constexpr double MINI_RADIUS = 2.0;
constexpr int SPOT_GAP = 2;
constexpr int TAB_STRIP_PX = 3;

// A fraction to multiply by, whereas zone_share is a divisor. The two agree on half for a dock
// area but differ for the container: a quarter in the miniature, a third in the real zone.
double spot_share(OverlayMode mode) { return mode == AREA_MODE ? 0.5 : 0.25; }
double zone_share(OverlayMode mode) { return mode == AREA_MODE ? 2.0 : 3.0; }

QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

}  // namespace

bool is_target(int area) {
    return std::any_of(std::begin(TARGETS), std::end(TARGETS), [area](const auto& t) { return t.first == area; });
}

// Side zones take the full length of their edge and a share of the other dimension after one gap
// is taken off. With a gap of 4 and a width of 404, LEFT is 200 wide in a dock area and about
// 133.3 in the container.
std::optional<QRectF> zone_rect(std::optional<int> area, OverlayMode mode, double width, double height) {
    if (area == CENTER) return QRectF(0, 0, width, height);
    if (!area) return std::nullopt;
    const double share = zone_share(mode);
    // An overlay smaller than the gap gives a zone of zero extent instead of a negative one.
    const double across = std::max(0.0, (width - COMPONENT_GAP) / share);
    const double down = std::max(0.0, (height - COMPONENT_GAP) / share);
    switch (*area) {
    case LEFT: return QRectF(0, 0, across, height);
    case RIGHT: return QRectF(width - across, 0, across, height);
    case TOP: return QRectF(0, 0, width, down);
    case BOTTOM: return QRectF(0, height - down, width, down);
    default: return std::nullopt;
    }
}

// For the tile's 20 by 20 frame at (6, 6) the box is 16 by 16 at (8, 8). LEFT then covers 8 by 16
// in area mode and 4 by 16 in container mode, and CENTER is a strip 16 by 3 at y 21, along the
// bottom like a tab strip.
QRect _spot_rect(int area, OverlayMode mode, const QRect& inner) {
    const QRect box = inner.adjusted(SPOT_GAP, SPOT_GAP, -SPOT_GAP, -SPOT_GAP);
    const int x = box.left(), y = box.top(), w = box.width(), h = box.height();
    if (area == CENTER) return QRect(x, y + h - TAB_STRIP_PX, w, TAB_STRIP_PX);
    const double share = spot_share(mode);
    // Halves go to the even integer (the default rounding mode).
    const int across = std::max(1, static_cast<int>(std::nearbyint(w * share)));
    const int down = std::max(1, static_cast<int>(std::nearbyint(h * share)));
    switch (area) {
    case LEFT: return QRect(x, y, across, h);
    case RIGHT: return QRect(x + w - across, y, across, h);
    case TOP: return QRect(x, y, w, down);
    // BOTTOM, and also any code that is no target; DropOverlays::_dress filters those out with
    // is_target before it makes a tile.
    default: return QRect(x, y + h - down, w, down);
    }
}

QPainterPath _rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
    return path;
}

// Under the odd-even rule the inside of the second outline is enclosed twice and stays empty, so
// only the band between the two is filled. The inner radius is 1 smaller, down to 0, which keeps
// the band even round the corners.
QPainterPath _ring(const QRectF& rect, double radius) {
    QPainterPath ring = _rounded(rect, radius);
    const double inner = std::max(0.0, radius - 1);
    ring.addRoundedRect(rect.adjusted(1, 1, -1, -1), inner, inner, Qt::AbsoluteSize);
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

DropTile::DropTile(int area_code, OverlayMode mode, QLabel* label) : QObject(label), area(area_code), _mode(mode) {
    label->setProperty("dockWidgetArea", area_code);
    label->setFixedSize(TILE_SIZE, TILE_SIZE);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    label->installEventFilter(this);
    label->update();
}

void DropTile::set_active(bool active) {
    // DropOverlays::_light calls this on each tile of a cross whenever the target changes; only
    // the tiles whose state flips repaint.
    if (active == _active) return;
    _active = active;
    if (auto* label = qobject_cast<QWidget*>(parent())) label->update();
}

bool DropTile::eventFilter(QObject* watched, QEvent* event) {
    // Other events pass through, so the label still takes part in the cross's layout.
    if (event->type() != QEvent::Paint) return false;
    if (auto* label = qobject_cast<QWidget*>(watched)) _paint(label);
    return true;  // the framework's pixmap is never drawn
}

void DropTile::_paint(QWidget* label) {
    QPainter p(label);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const QColor accent = token("accent");
    std::string background = get_theme_color("bg_overlay");
    if (_active) background = blend_toward(background, get_theme_color("text_primary"), 0.06);
    const QRectF frame(0, 0, TILE_SIZE, TILE_SIZE);
    const double radius = COMPONENT_BORDER_RADIUS;
    // The fill stops 1 px short of the frame, where the ring goes, so the two colours do not
    // overlap. An active tile differs in its background, blended 6 % toward the text colour, and
    // in its accent ring; the landing spot is in the accent either way.
    p.fillPath(_rounded(frame.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)),
               QColor(QString::fromStdString(background)));
    p.fillPath(_ring(frame, radius), _active ? accent : token("ui_panel_border"));
    const QRect inner = QRect(0, 0, TILE_SIZE, TILE_SIZE).adjusted(INSET, INSET, -INSET, -INSET);
    p.fillPath(_ring(QRectF(inner), MINI_RADIUS), token("text_secondary"));
    p.fillRect(_spot_rect(area, _mode, inner), accent);
    p.end();
}

}  // namespace pelko
