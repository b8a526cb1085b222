#include "gui/workspace/floating.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#ifdef Q_OS_LINUX
#include <xcb/xcb.h>
#endif

#include <DockManager.h>
#include <FloatingDockContainer.h>

#include "gui/workspace/dock_widgets.h"

namespace pelko {

Qt::Edges edges_at(const QRect& window, int x, int y, int edge, int top) {
    if (!window.adjusted(-1, -1, 1, 1).contains(x, y)) return {};
    const int rx = x - window.x();
    const int ry = y - window.y();
    Qt::Edges edges;
    if (rx < edge) edges |= Qt::LeftEdge;
    else if (rx > window.width() - edge) edges |= Qt::RightEdge;
    if (ry < top) edges |= Qt::TopEdge;
    else if (ry > window.height() - edge) edges |= Qt::BottomEdge;
    return edges;
}

QRect resized(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum) {
    QRect r = start;
    if (edges & Qt::LeftEdge) r.setLeft(std::min(start.left() + delta.x(), start.right() - minimum.width() + 1));
    if (edges & Qt::RightEdge) r.setRight(std::max(start.right() + delta.x(), start.left() + minimum.width() - 1));
    if (edges & Qt::TopEdge) r.setTop(std::min(start.top() + delta.y(), start.bottom() - minimum.height() + 1));
    if (edges & Qt::BottomEdge)
        r.setBottom(std::max(start.bottom() + delta.y(), start.top() + minimum.height() - 1));
    return r;
}

// ---- the edge resizer ---------------------------------------------------------------------------

namespace {

std::optional<Qt::CursorShape> cursor_for(Qt::Edges edges) {
    static const std::map<int, Qt::CursorShape> cursors{
        {int(Qt::LeftEdge), Qt::SizeHorCursor},
        {int(Qt::RightEdge), Qt::SizeHorCursor},
        {int(Qt::TopEdge), Qt::SizeVerCursor},
        {int(Qt::BottomEdge), Qt::SizeVerCursor},
        {int(Qt::TopEdge | Qt::LeftEdge), Qt::SizeFDiagCursor},
        {int(Qt::BottomEdge | Qt::RightEdge), Qt::SizeFDiagCursor},
        {int(Qt::TopEdge | Qt::RightEdge), Qt::SizeBDiagCursor},
        {int(Qt::BottomEdge | Qt::LeftEdge), Qt::SizeBDiagCursor},
    };
    const auto it = cursors.find(int(edges));
    if (it == cursors.end()) return std::nullopt;
    return it->second;
}

EdgeResizer* g_resizer = nullptr;

}  // namespace

EdgeResizer::~EdgeResizer() {
    if (_installed && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    _hide_cursor();
}

EdgeResizer* _shared_resizer() {
    // Lives to the end of the process; released with the application object.
    if (!g_resizer) {
        g_resizer = new EdgeResizer();
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [] {
                delete g_resizer;
                g_resizer = nullptr;
            });
    }
    return g_resizer;
}

void EdgeResizer::watch(QWidget* window) {
    const bool known = std::any_of(_watched.begin(), _watched.end(),
                                   [window](const QPointer<QWidget>& w) { return same_object(w, window); });
    if (!known) _watched.emplace_back(window);
    _sync_filter();
}

void EdgeResizer::unwatch(QWidget* window) {
    std::erase_if(_watched, [window](const QPointer<QWidget>& w) { return same_object(w, window); });
    _sync_filter();
}

void EdgeResizer::_sync_filter() {
    std::erase_if(_watched, [](const QPointer<QWidget>& w) { return w.isNull(); });
    const bool wanted = !_watched.empty() || _resizing;
    if (wanted == _installed) return;
    if (wanted) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
        _hide_cursor();
    }
    _installed = wanted;
}

EdgeResizer::Hit EdgeResizer::_window_at(QPoint pos, QObject* receiver) const {
    QObject* target = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(receiver)) target = widget->window();
    else if (auto* window = qobject_cast<QWindow*>(receiver)) target = window;
    if (!target) return {};
    QWidget* found = nullptr;
    for (const QPointer<QWidget>& w : _watched) {
        if (w && (w.data() == target || w->windowHandle() == target)) {
            found = w;
            break;
        }
    }
    if (!found || !found->isVisible() || found->isMaximized()) return {};
    const Qt::Edges edges = edges_at(found->geometry(), pos.x(), pos.y());
    if (!edges) return {};
    // A button under the pointer wins over the edge.
    if (qobject_cast<QAbstractButton*>(found->childAt(found->mapFromGlobal(pos)))) return {};
    return {found, edges};
}

void EdgeResizer::_show_cursor(Qt::Edges edges) {
    const std::optional<Qt::CursorShape> shape = cursor_for(edges);
    if (!shape) {
        _hide_cursor();
        return;
    }
    if (_cursor_shown) {
        QApplication::changeOverrideCursor(QCursor(*shape));
    } else {
        QApplication::setOverrideCursor(QCursor(*shape));
        _cursor_shown = true;
    }
}

void EdgeResizer::_hide_cursor() {
    if (!_cursor_shown) return;
    QApplication::restoreOverrideCursor();
    _cursor_shown = false;
}

bool EdgeResizer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->globalPosition().toPoint();
        if (_resizing) {
            // A window destroyed mid-resize is left alone; the release still ends the resize.
            if (!_window) return true;
            const QSize minimum = _window->minimumSizeHint().expandedTo(_window->minimumSize());
            _window->setGeometry(resized(_start, _edges, pos - _press, minimum));
            return true;
        }
        if (mouse->buttons() != Qt::NoButton) return false;
        _show_cursor(_window_at(pos, watched).edges);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint pos = mouse->globalPosition().toPoint();
        const Hit hit = _window_at(pos, watched);
        if (!hit.window) return false;
        _resizing = true;
        _window = hit.window;
        _edges = hit.edges;
        _start = hit.window->geometry();
        _press = pos;
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!_resizing) return false;
        _resizing = false;
        _window = nullptr;
        _edges = {};
        _sync_filter();
        return true;
    default:
        return false;
    }
}

// ---- frameless floating windows ---------------------------------------------------------------

FramelessFloating::FramelessFloating(ads::CDockManager* manager, QObject* parent)
    : QObject(parent ? parent : manager), _resizer(_shared_resizer()),
      _main(manager->window() != manager ? manager->window() : nullptr) {
    connect(manager, &ads::CDockManager::floatingWidgetCreated, this, &FramelessFloating::_created);
}

void FramelessFloating::_created(ads::CFloatingDockContainer* window) {
    // Qt drops the frameless hint from customized flags that name title-bar buttons (the
    // framework's native-title flags do), so the customizing hint goes. A tool window: the window
    // manager keeps it above the main window it is transient for, where a plain window sinks
    // behind at the next click there. Every other flag stays.
    const Qt::WindowFlags kept = window->windowFlags() & ~(Qt::CustomizeWindowHint | Qt::WindowType_Mask);
    window->setWindowFlags(kept | Qt::Tool | Qt::FramelessWindowHint);
    // Like the main window's: tooltips show on hover whichever window has the focus.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    window->installEventFilter(this);
}

bool FramelessFloating::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::Expose && _main && object == _main->windowHandle() && _main->windowHandle()->isExposed()) {
        for (const QPointer<QWidget>& w : _untold) {
            if (!w || !w->isVisible()) continue;
            _tell_transient(w);
            // Mapped before the main window, it lies below it: brought up once the window manager
            // has read the hint (a restack, no flag change).
            QTimer::singleShot(0, w, [w] {
                if (w && w->isVisible()) w->raise();
            });
        }
        _untold.clear();
        object->removeEventFilter(this);
        return false;
    }
    auto* window = qobject_cast<QWidget*>(object);
    if (!window) return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (window->isVisible()) emit window_moved();
        break;
    case QEvent::Show:
        _resizer->watch(window);
        _tell_transient_once_main_is_managed(window);
        break;
    case QEvent::Hide: _resizer->unwatch(window); break;
    case QEvent::WindowStateChange: emit window_state_changed(); break;
    default: break;
    }
    return false;
}

void FramelessFloating::_tell_transient_once_main_is_managed(QWidget* window) {
    // A window shows before its platform window maps, so a layout restored as the main window
    // shows maps its floating windows first: the window manager then finds them transient for
    // a window it does not manage yet, and treats them as windows of their own, below the main
    // window at its next click. They are told again once the main window is on screen.
    QWindow* main = _main ? _main->windowHandle() : nullptr;
    if (main == nullptr || main->isExposed()) return;
    if (std::none_of(_untold.begin(), _untold.end(), [window](const QPointer<QWidget>& w) { return w == window; }))
        _untold.emplace_back(window);
    main->installEventFilter(this);
}

void FramelessFloating::_tell_transient(QWidget* window) const {
#ifdef Q_OS_LINUX
    // Qt writes the hint only when a window maps; writing it again (the same value) is what makes
    // the window manager read it again. No flag of the window changes.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !_main) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    const auto parent = static_cast<xcb_window_t>(_main->winId());
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parent);
    xcb_flush(x11->connection());
#else
    (void)window;
#endif
}

}  // namespace pelko
