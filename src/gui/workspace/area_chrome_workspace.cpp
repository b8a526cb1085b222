// The workspace chrome: attached once per dock manager, it dresses the areas and dock widgets the
// manager creates, runs one layout pass per burst of layout signals and reports what the framework
// has no signal for (separator drags, floating-window moves and window-state changes).
#include <stdexcept>

#include <QGuiApplication>
#include <QTimer>

#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockSplitter.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>

#include "gui/theme/docking_style.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_flags.h"
#include "gui/workspace/drop_overlay.h"
#include "gui/workspace/floating.h"

namespace pelko {
namespace {

ads::CDockManager* configured_manager(ads::CDockManager* manager) {
    if (!is_configured()) throw std::runtime_error("configure_framework() must run before the dock manager exists");
    return manager;
}

}  // namespace

WorkspaceChrome* attach_chrome(ads::CDockManager* manager, MaximizeHandler maximize_handler) {
    return new WorkspaceChrome(manager, std::move(maximize_handler));
}

WorkspaceChrome::WorkspaceChrome(ads::CDockManager* manager, MaximizeHandler maximize_handler)
    : QObject(configured_manager(manager)), _maximize(std::move(maximize_handler)) {
    manager->setStyleSheet(QString());
#ifdef Q_OS_LINUX
    // The manager's main-window filter stacks floating windows on every (de)activation of the
    // main window, which a dialog's opening and closing bring: on xcb it marks them "above"
    // while the window is active and raises them when it is not, so they cover the dialog (and,
    // marked under a message box, sink below the main window); elsewhere it toggles
    // WindowStaysOnTopHint, which hides every one of them. Floating windows are tool windows
    // transient for the main window: the window manager keeps them above it, minimises them with
    // it and keeps the main window's modal dialogs above them, with no flag changed.
    if (manager->window() != manager) manager->window()->removeEventFilter(manager);
#endif
    _drops = new DropOverlays(manager, this);
    _tabs = new TabPainter(this, [drops = _drops](ads::CDockWidget* dock) { drops->note_drag(dock); });
    _floating = new FramelessFloating(manager, this);
    connect(_floating, &FramelessFloating::window_moved, this, &WorkspaceChrome::layout_changed);
    connect(_floating, &FramelessFloating::window_state_changed, this, &WorkspaceChrome::window_state_changed);
    connect(manager, &ads::CDockManager::dockAreaCreated, this, &WorkspaceChrome::_area_created);
    connect(manager, &ads::CDockManager::dockWidgetAdded, this, &WorkspaceChrome::_dock_added);
    connect(manager, &ads::CDockManager::dockAreasAdded, this, &WorkspaceChrome::_schedule_after_layout_change);
    connect(manager, &ads::CDockManager::dockAreasRemoved, this, &WorkspaceChrome::_schedule_after_layout_change);
    connect(manager, &ads::CDockManager::stateRestored, this, &WorkspaceChrome::_schedule_after_layout_change);
    connect(manager, &ads::CDockManager::floatingWidgetCreated, this,
            &WorkspaceChrome::_schedule_after_layout_change);
}

void WorkspaceChrome::maximize(ads::CDockWidget* dock) {
    if (_maximize) _maximize(dock);
}

void WorkspaceChrome::note_drag(ads::CDockWidget* dock) { _drops->note_drag(dock); }

void WorkspaceChrome::settle() {
    std::erase_if(_areas, [](const QPointer<AreaChrome>& a) { return a.isNull(); });
    for (const QPointer<AreaChrome>& area : _areas) area->settle();
}

void WorkspaceChrome::_area_created(ads::CDockAreaWidget* area) { _areas.emplace_back(new AreaChrome(area, this)); }

void WorkspaceChrome::_dock_added(ads::CDockWidget* dock) { _tabs->dress(dock->tabWidget()); }

void WorkspaceChrome::_schedule_after_layout_change() {
    if (_after_pending) return;
    _after_pending = true;
    QTimer::singleShot(0, this, &WorkspaceChrome::_after_layout_change);
}

void WorkspaceChrome::_after_layout_change() {
    _after_pending = false;
    auto* manager = static_cast<ads::CDockManager*>(parent());
    std::erase_if(_areas, [](const QPointer<AreaChrome>& a) { return a.isNull(); });
    for (const QPointer<AreaChrome>& area : _areas) area->sync_docked();

    const QList<ads::CDockSplitter*> found = manager->findChildren<ads::CDockSplitter*>();
    std::vector<QPointer<QSplitter>> splitters(found.begin(), found.end());
    dress_handles(splitters);
    for (ads::CDockSplitter* splitter : found) {
        if (splitter->property(detail::WIRED).toBool()) continue;
        splitter->setProperty(detail::WIRED, true);
        connect(splitter, &QSplitter::splitterMoved, this, &WorkspaceChrome::layout_changed);
    }
}

}  // namespace pelko
