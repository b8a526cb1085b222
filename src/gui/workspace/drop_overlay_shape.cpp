// The overlays' shapes where nothing composites: an X server without a compositing manager draws
// a translucent window's clear pixels black, so the dock area under a drag would turn black but for
// the targets. There each overlay window is masked to its landing zone and its cross's tiles, and
// the cross, raised above it, to the tiles; the masks follow the zone's glide and the tiles as the
// cross lays them out. The overlay keeps the tiles in its mask because its paints, which notice a
// change of target, reach only what the mask leaves. Where a compositor runs, no mask is set and
// what lies under the overlays shows through their clear pixels.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QChildEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPolygon>
#include <QRegion>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <xcb/xcb.h>
#endif

#include "gui/ui_constants.h"
#include "gui/workspace/drop_overlay.h"

namespace pelko {
namespace {

// A mask that leaves nothing of the window drawn (an empty region would clear the mask instead).
const QRegion NOWHERE(-1, -1, 1, 1);

// The rounded outline a tile or a zone draws, on whole pixels.
QRegion outline(const QRect& rect) {
    return QRegion(_rounded(QRectF(rect), COMPONENT_BORDER_RADIUS).toFillPolygon().toPolygon());
}

bool shapes_the_window(QEvent::Type type) {
    return type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide ||
           type == QEvent::ChildRemoved;
}

}  // namespace

bool x11_without_compositor() {
#ifdef Q_OS_LINUX
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* conn = x11 != nullptr ? x11->connection() : nullptr;
    if (conn == nullptr) return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (atom == nullptr) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom->atom), nullptr);
    std::free(atom);
    const bool none = owner != nullptr && owner->owner == XCB_NONE;
    std::free(owner);
    return none;
#else
    return false;
#endif
}

void ZoneLayer::set_cross(QWidget* cross) {
    _cross = cross;
    cross->installEventFilter(this);
    for (QObject* child : cross->children()) {
        if (child->isWidgetType()) child->installEventFilter(this);
    }
}

bool ZoneLayer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == _overlay) {
        if (type == QEvent::Resize) setGeometry(_overlay->rect());
        else if (type == QEvent::Hide) reset();
        else if (type == QEvent::Show) {
            _masked = _no_compositor();
            if (!_masked) {
                _overlay->clearMask();
                if (_cross) _cross->clearMask();
            } else if (_cross) {
                // The overlay maps after its cross, above it: the tiles go back on top once it has.
                QTimer::singleShot(0, _cross, [cross = _cross] { cross->raise(); });
            }
        }
    } else if (watched == _cross && type == QEvent::ChildAdded) {
        // The framework rebuilt a target: its tile's moves shape the cross too.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
    }
    if (shapes_the_window(type)) _reshape();
    return false;
}

void ZoneLayer::_reshape() {
    if (!_masked) return;
    QRegion tiles;  // in the cross's coordinates
    if (_cross) {
        for (QObject* child : _cross->children()) {
            auto* tile = qobject_cast<QWidget*>(child);
            if (tile != nullptr && !tile->isHidden()) tiles += outline(tile->geometry());
        }
    }
    const QPoint offset = _cross ? _cross->mapToGlobal(QPoint()) - _overlay->mapToGlobal(QPoint()) : QPoint();
    QRegion shown = tiles.translated(offset);
    const auto [rect, opacity] = current();
    if (rect && opacity > 0.0) shown += outline(rect->toAlignedRect());
    _overlay->setMask(shown.isEmpty() ? NOWHERE : shown);
    if (_cross) _cross->setMask(tiles.isEmpty() ? NOWHERE : tiles);
}

}  // namespace pelko
