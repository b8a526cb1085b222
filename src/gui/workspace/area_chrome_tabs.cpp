// Dock tab painting: each tab is dressed once (height, padding, the shared label font, eliding),
// then painted by hand. The active tab is a card whose open top runs into the panel card above it
// through a gap the panel opens in its bottom border; every other tab draws one faint separator at
// its own left edge. The label is the framework's own child widget and paints itself.
#include <algorithm>

#include <QEvent>
#include <QPainter>

#include <DockAreaTabBar.h>
#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>
#include <ElidingLabel.h>

#include "gui/panels/base_panel.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_widgets.h"
#include "gui/workspace/tab_bar_painter.h"

namespace pelko {

TabPainter::TabPainter(QObject* parent, DragNotice on_press) : QObject(parent), _on_press(std::move(on_press)) {}

void TabPainter::dress(ads::CDockWidgetTab* tab) {
    if (!tab || tab->property(detail::DRESSED).toBool()) return;
    tab->setProperty(detail::DRESSED, true);
    tab->setFixedHeight(TAB_STRIP_HEIGHT);
    tab->setContentsMargins(TAB_PAD_H, 0, TAB_PAD_H, 0);
    if (auto* label = tab->findChild<QLabel*>("dockWidgetTabLabel")) {
        // The application sheet sizes every QLabel; the label's own rule outranks it, so the tab
        // text keeps the painter's size and weight. The sheet has no letter spacing: that comes from
        // the font set after it, which the style merges under the rule.
        label->setStyleSheet(QStringLiteral("QLabel { font-size: %1pt; font-weight: 600; }")
                                 .arg(ConnectedTabBarPainter::tab_font().pointSize()));
        label->setFont(ConnectedTabBarPainter::tab_font());
        label->setAlignment(Qt::AlignCenter);
        if (auto* eliding = qobject_cast<ads::CElidingLabel*>(label)) eliding->setElideMode(Qt::ElideRight);
    }
    tab->installEventFilter(this);
}

bool TabPainter::eventFilter(QObject* watched, QEvent* event) {
    auto* tab = qobject_cast<ads::CDockWidgetTab*>(watched);
    if (!tab) return false;
    switch (event->type()) {
    case QEvent::Paint:
        _paint(tab);
        return true;
    case QEvent::MouseButtonPress:
        if (_on_press) _on_press(tab->dockWidget());
        return false;
    case QEvent::MouseButtonDblClick:
        // The framework floats a panel on a double-click of its tab; here it never does.
        return true;
    default:
        return false;
    }
}

ads::CDockAreaTabBar* TabPainter::_tab_bar(ads::CDockWidgetTab* tab) {
    ads::CDockWidget* dock = tab->dockWidget();
    ads::CDockAreaWidget* area = dock ? dock->dockAreaWidget() : nullptr;
    if (!area || !area->titleBar()) return nullptr;
    return area->titleBar()->tabBar();
}

bool TabPainter::_left_neighbour_is_active(ads::CDockWidgetTab* tab) {
    ads::CDockAreaTabBar* bar = _tab_bar(tab);
    if (!bar) return false;
    for (int i = 0; i < bar->count(); ++i) {
        if (!same_object(bar->tab(i), tab)) continue;
        return i > 0 && bar->tab(i - 1)->isActiveTab();
    }
    return false;
}

void TabPainter::_hand_off_gap(ads::CDockWidgetTab* tab) {
    BasePanel* panel = panel_of(tab->dockWidget());
    if (!panel) return;
    const int x1 = panel->mapFromGlobal(tab->mapToGlobal(QPoint(0, 0))).x();
    const int x2 = x1 + tab->width();
    const double radius = COMPONENT_BORDER_RADIUS;
    panel->set_tab_gap(TabGapSpan{static_cast<double>(x1), static_cast<double>(x2), x1 <= radius,
                                  x2 >= panel->width() - radius});
}

QString TabPainter::_outline_colour(ads::CDockWidgetTab* tab) {
    const BasePanel* panel = panel_of(tab->dockWidget());
    const bool big = panel && panel->PANEL_CATEGORY == PanelCategory::BigPicture;
    return QString::fromStdString(get_theme_color(big ? "text_secondary" : "ui_panel_border"));
}

void TabPainter::_paint(ads::CDockWidgetTab* tab) {
    QPainter p(tab);
    const int w = tab->width();
    const int h = tab->height();
    if (tab->isActiveTab()) {
        _hand_off_gap(tab);
        const double r = COMPONENT_BORDER_RADIUS;
        p.setPen(Qt::NoPen);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(ConnectedTabBarPainter::tab_path(0.0, w, 0.0, h, r), QColor(_outline_colour(tab)));
        p.fillPath(ConnectedTabBarPainter::tab_path(1.0, w - 1.0, 0.0, h - 1.0, std::max(0.0, r - 1)),
                   QColor(QString::fromStdString(get_theme_color("bg_main"))));
    } else if (!_left_neighbour_is_active(tab)) {
        QColor c(QString::fromStdString(get_theme_color("text_secondary")));
        c.setAlphaF(0.35f);
        p.setPen(QPen(c, 1));
        const int inset = std::max(4, h / 4);
        p.drawLine(0, inset, 0, h - inset);
    }
    p.end();
}

}  // namespace pelko
