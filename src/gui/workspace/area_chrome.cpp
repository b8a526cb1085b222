// The area chrome's members, construction and change pass: the current panel's header in the
// title bar, the grouped or lone state and the header's docked or floating rounding.
#include "gui/workspace/area_chrome.h"

#include <algorithm>
#include <stdexcept>

#include <QBoxLayout>
#include <QPushButton>
#include <QTimer>

#include <DockAreaTabBar.h>
#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockContainerWidget.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>
#include <FloatingDragPreview.h>

#include "core/logger.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/panel_header.h"
#include "gui/ui_constants.h"
#include "gui/workspace/dock_widgets.h"

namespace pelko {
namespace {

// A framework object the pass had to reach was already gone.
class AreaGone final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
T* reach(const QPointer<T>& p, const char* what) {
    if (!p) throw AreaGone(std::string(what) + " was destroyed");
    return p.data();
}

}  // namespace

AreaChrome::AreaChrome(ads::CDockAreaWidget* area, WorkspaceChrome* workspace)
    : QObject(area), _area(area), _title_bar(area->titleBar()), _workspace(workspace) {
    _make_preview = [](ads::CDockWidget* dock) -> ads::CFloatingDragPreview* { return new ads::CFloatingDragPreview(dock); };
    connect(area, &QObject::destroyed, this, [this] { _dying = true; });
    _title_bar->setFixedHeight(PANEL_HEADER_HEIGHT);
    _title_bar->installEventFilter(this);
    area->installEventFilter(this);
    _revealer = new OverflowRevealer(area);

    // The strip hangs under the card: out of the title bar's row, an unmanaged child of the area.
    _tab_bar = _title_bar->tabBar();
    if (auto* row = _title_bar->layout()) row->removeWidget(_tab_bar);
    _tab_bar->setParent(area);
    _tab_bar->hide();

    connect(area, &ads::CDockAreaWidget::currentChanged, this, [this] { _schedule_changed(); });
    connect(area, &ads::CDockAreaWidget::viewToggled, this, [this] { _schedule_changed(); });
    connect(_tab_bar, &ads::CDockAreaTabBar::tabInserted, this, [this] { _schedule_changed(); });
    connect(_tab_bar, &ads::CDockAreaTabBar::removingTab, this, [this] { _schedule_changed(); });
    connect(_tab_bar, &ads::CDockAreaTabBar::tabClosed, this, [this] { _schedule_changed(); });
    connect(_tab_bar, &ads::CDockAreaTabBar::tabOpened, this, [this] { _schedule_changed(); });
    _schedule_changed();
}

void AreaChrome::_schedule_changed() {
    if (_changed_pending) return;
    _changed_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (_changed_pending) _run_changed();
    });
}

void AreaChrome::settle() {
    if (!_changed_pending) return;
    _run_changed();
    // The strip's overflow is measured again on the next turn, as the queued pass would have:
    // the tabs have their final fonts and widths by then.
    QTimer::singleShot(0, this, [this] { _relayout_tabs(); });
}

void AreaChrome::_run_changed() {
    _changed_pending = false;
    _changed();
}

void AreaChrome::_changed() {
    if (!_alive()) return;
    try {
        sync_header();
        sync_tabified();
        _place_tab_bar();
        layout_tabs();
    } catch (const AreaGone& e) {
        get_logger("gui.docking.area_chrome")->warn("[DOCKING] Area dressing interrupted: {}", e.what());
    }
}

bool AreaChrome::_alive() const {
    if (_dying || !_area) return false;
    // An area its container has let go of (emptied, or replaced by a restored layout) only waits
    // for its deferred deletion, and its list of dock widgets can name widgets deleted since.
    ads::CDockContainerWidget* container = _area->dockContainer();
    if (container == nullptr) return false;
    for (int i = 0; i < container->dockAreaCount(); ++i)
        if (container->dockArea(i) == _area) return true;
    return false;
}

void AreaChrome::sync_header() {
    ads::CDockAreaWidget* area = reach(_area, "the dock area");
    ads::CDockWidget* current = area->currentDockWidget();
    std::optional<QString> name;
    if (current) name = current->objectName();
    if (name == _current_name && _header) return;
    _current_name = name;

    ads::CDockAreaTitleBar* bar = reach(_title_bar, "the title bar");
    auto* row = qobject_cast<QBoxLayout*>(bar->layout());
    if (!row) throw AreaGone("the title bar's layout was destroyed");
    if (_header) {
        row->removeWidget(_header);
        _header->hide();
        _header->deleteLater();
        _header = nullptr;
    }
    BasePanel* panel = panel_of(current);
    if (!panel) return;
    QWidget* header = panel->create_panel_header();
    QPointer<ads::CDockWidget> dock(current);
    if (QPushButton* close = panel->close_button()) {
        connect(close, &QPushButton::clicked, current, &ads::CDockWidget::closeDockWidget);
    }
    if (QPushButton* max = panel->maximize_button()) {
        connect(max, &QPushButton::clicked, this, [this, dock] {
            if (dock) _workspace->maximize(dock);
        });
    }
    panel->set_header_docked(!current->isInFloatingContainer());
    _header = header;
    row->insertWidget(0, header, 1);
    // The layout would show it from a queued call, after the window has measured its minimum.
    if (bar->isVisible()) header->show();
}

void AreaChrome::sync_tabified() {
    ads::CDockAreaWidget* area = reach(_area, "the dock area");
    const QList<ads::CDockWidget*> widgets = area->openedDockWidgets();
    const bool grouped = widgets.size() > 1;
    reach(_tab_bar, "the tab strip")->setVisible(grouped);
    // The area's own layout keeps the strip's room free under the card.
    if (QLayout* layout = area->layout()) layout->setContentsMargins(0, 0, 0, grouped ? TAB_STRIP_HEIGHT : 0);
    for (ads::CDockWidget* dock : widgets) {
        if (BasePanel* panel = panel_of(dock)) panel->set_tabified(grouped);
    }
}

void AreaChrome::sync_docked() {
    if (!_alive()) return;
    BasePanel* panel = panel_of(_area->currentDockWidget());
    ads::CDockContainerWidget* container = _area->dockContainer();
    if (!panel || !container) return;
    const bool docked = !container->isFloating();
    if (docked != panel->header_is_docked()) panel->set_header_docked(docked);
}

void AreaChrome::_hold_panels_minimum() {
    // The framework keeps an area's minimum as its panels' largest minimum when a panel was added
    // and never asks again, so a panel whose own minimum grew since (the sidebar's rows, a header
    // that wraps) would be squeezed over its texts. The area holds what its front panel needs now
    // where that is more.
    if (!_alive()) return;
    QLayout* layout = _area->layout();
    if (!layout) return;
    const int framework = _area->minimumSizeHint().height();
    const int front = layout->totalMinimumSize().height();
    const int hold = front > framework ? front : 0;
    if (_area->minimumHeight() != hold) _area->setMinimumHeight(hold);
}

void AreaChrome::_place_tab_bar() {
    if (!_alive() || !_tab_bar) return;
    _tab_bar->setGeometry(0, _area->height() - TAB_STRIP_HEIGHT, _area->width(), TAB_STRIP_HEIGHT);
}

bool AreaChrome::_is_group() const { return _alive() && _area->openedDockWidgets().size() > 1; }

ads::CFloatingDockContainer* AreaChrome::_lone_floating_window() const {
    if (!_alive()) return nullptr;
    ads::CDockContainerWidget* container = _area->dockContainer();
    if (!container || !container->isFloating() || container->visibleDockAreaCount() != 1) return nullptr;
    return container->floatingWidget();
}

}  // namespace pelko
