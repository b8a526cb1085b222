// The area chrome's event filter: area resizes relayout the tab strip, its layout requests renew
// its minimum height, and a press and drag on a panel header moves that one panel (a group's
// current panel through a floating preview, a lone floating panel's window through the
// framework's floating drag). A lone docked panel is left to the framework's own title-bar drag.
// A double-click never floats anything.
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>
#include <FloatingDragPreview.h>

#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_widgets.h"

namespace pelko {

bool AreaChrome::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Resize && type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick && type != QEvent::LayoutRequest)
        return false;
    if (same_object(watched, _area)) {
        if (type == QEvent::LayoutRequest) _hold_panels_minimum();
        if (type == QEvent::Resize) {
            _place_tab_bar();
            _relayout_tabs();
            QTimer::singleShot(0, this, [this] { _relayout_tabs(); });
        }
        return false;
    }
    if (!same_object(watched, _title_bar)) return false;
    // The framework floats the area on any double-click of its title bar.
    if (type == QEvent::MouseButtonDblClick) return true;
    // Only the mouse's own events go on: a title bar's layout request is not one.
    if (type == QEvent::Resize || type == QEvent::LayoutRequest) return false;

    auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton) return false;
        _workspace->note_drag(_alive() ? _area->currentDockWidget() : nullptr);
        if (!_is_group() && !_lone_floating_window()) return false;
        _press = mouse->globalPosition().toPoint();
        _dragging = nullptr;
        _dragging_iface = nullptr;
        _spent = false;
        return true;
    }
    if (!_press) return false;
    if (type == QEvent::MouseMove) {
        _move(mouse);
        return true;
    }
    // A release of any button ends the gesture.
    const bool spent = _spent;
    _spent = false;
    _press.reset();
    ads::IFloatingWidget* dragging = _dragging ? _dragging_iface : nullptr;
    _dragging = nullptr;
    _dragging_iface = nullptr;
    if (dragging && !spent) dragging->finishDragging();
    return true;
}

void AreaChrome::_move(QMouseEvent* event) {
    if (_spent) return;
    if (_dragging_iface) {
        if (!_dragging) {
            _drag_canceled();
            return;
        }
        _dragging_iface->moveFloating();
        return;
    }
    const int moved = (event->globalPosition().toPoint() - *_press).manhattanLength();
    if (moved < QApplication::startDragDistance()) return;
    QWidget* handler = _title_bar;
    if (_is_group()) {
        ads::CDockWidget* dock = _area->currentDockWidget();
        if (!dock) return;
        ads::CFloatingDragPreview* preview = _make_preview(dock);
        if (!preview) return;
        // The preview announces a cancel (Escape) from inside its own cancel handling.
        connect(preview, &ads::CFloatingDragPreview::draggingCanceled, this, &AreaChrome::_drag_canceled);
        auto* floating = static_cast<ads::IFloatingWidget*>(preview);
        floating->startFloating(dock->mapFromGlobal(*_press), dock->size(), ads::DraggingFloatingWidget, handler);
        _dragging = preview;
        _dragging_iface = floating;
        return;
    }
    ads::CFloatingDockContainer* window = _lone_floating_window();
    if (!window) return;
    auto* floating = static_cast<ads::IFloatingWidget*>(window);
    floating->startFloating(window->mapFromGlobal(*_press), window->size(), ads::DraggingFloatingWidget, handler);
    _dragging = window;
    _dragging_iface = floating;
}

void AreaChrome::_drag_canceled() { _spent = true; }

void AreaChrome::_relayout_tabs() {
    if (_alive()) layout_tabs();
}

}  // namespace pelko
