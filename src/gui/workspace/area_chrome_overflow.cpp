// The tab strip's overflow: when the area is too narrow for every tab at its natural width, the
// active tab stays whole, the other tabs show from the left as far as they fit, the rest collapse
// to zero width, and the revealer right after the last shown tab lists them. The pass reads only
// natural widths, the active tab and the area's width, so a repeated pass writes nothing.
#include <algorithm>
#include <memory>
#include <numeric>

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <DockAreaTabBar.h>
#include <DockAreaWidget.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>

#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/widgets/icon_label.h"
#include "gui/workspace/area_chrome.h"

namespace pelko {

OverflowPlan plan_overflow(const std::vector<int>& widths, int active, int available) {
    OverflowPlan plan;
    const int n = static_cast<int>(widths.size());
    if (n == 0 || available <= 0) return plan;
    if (active >= n) active = -1;
    const int sum = std::accumulate(widths.begin(), widths.end(), 0);
    std::vector<bool> shown(n, false);
    if (sum <= available) {
        std::fill(shown.begin(), shown.end(), true);
    } else {
        const int remaining = available - OVERFLOW_W - (active >= 0 ? widths[active] : 0);
        int used = 0;
        for (int i = 0; i < n; ++i) {
            if (i == active) continue;
            if (used + widths[i] > remaining) break;  // the first misfit ends the prefix
            shown[i] = true;
            used += widths[i];
        }
        if (active >= 0) shown[active] = true;
    }
    for (int i = 0; i < n; ++i)
        if (!shown[i]) plan.hidden.push_back(i);
    const int room = plan.hidden.empty() ? available : available - OVERFLOW_W;
    plan.caps.resize(n);
    int shown_width = 0;
    for (int i = 0; i < n; ++i) {
        if (!shown[i]) {
            plan.caps[i] = 0;
            continue;
        }
        plan.caps[i] = i == active && widths[i] > room ? std::max(1, room) : detail::NO_MAX;
        shown_width += std::min(widths[i], room);
    }
    if (!plan.hidden.empty()) plan.revealer_x = std::min(shown_width, available - OVERFLOW_W);
    return plan;
}

void AreaChrome::layout_tabs() {
    ads::CDockAreaTabBar* bar = _tab_bar;
    if (!_alive() || !bar) return;
    std::vector<ads::CDockWidgetTab*> tabs;
    for (int i = 0; i < bar->count(); ++i) {
        ads::CDockWidgetTab* tab = bar->tab(i);
        if (tab && tab->isVisibleTo(bar)) tabs.push_back(tab);
    }
    const int avail = _area->width();
    if (tabs.empty() || avail <= 0) {
        _revealer->hide();
        return;
    }
    std::vector<int> widths;
    int active = -1;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        widths.push_back(tabs[i]->sizeHint().width());
        if (active < 0 && tabs[i]->isActiveTab()) active = static_cast<int>(i);
    }
    const OverflowPlan plan = plan_overflow(widths, active, avail);
    bool changed = false;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i]->maximumWidth() == plan.caps[i]) continue;
        tabs[i]->setMaximumWidth(plan.caps[i]);
        changed = true;
    }
    if (changed) bar->updateGeometry();
    if (!plan.revealer_x) {
        _revealer->hide();
        return;
    }
    std::vector<QPointer<ads::CDockWidget>> hidden;
    for (int i : plan.hidden) hidden.emplace_back(tabs[i]->dockWidget());
    _revealer->show_for(std::move(hidden), *plan.revealer_x, _area->height() - TAB_STRIP_HEIGHT);
}

OverflowRevealer::OverflowRevealer(ads::CDockAreaWidget* area) : QWidget(area) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    hide();
}

void OverflowRevealer::show_for(std::vector<QPointer<ads::CDockWidget>> hidden, int x, int y) {
    _hidden = std::move(hidden);
    setGeometry(x, y, OVERFLOW_W, TAB_STRIP_HEIGHT);
    raise();
    if (!isVisible()) show();
}

QMenu* OverflowRevealer::_build_menu() {
    auto* menu = new QMenu(this);
    for (const QPointer<ads::CDockWidget>& dock : _hidden) {
        if (!dock) continue;
        QString title = dock->windowTitle();
        title.replace(QLatin1Char('&'), QLatin1String("&&"));  // a title is never a mnemonic
        QAction* action = menu->addAction(title);
        connect(action, &QAction::triggered, dock, [dock] {
            if (dock) dock->setAsCurrentTab();
        });
    }
    return menu;
}

void OverflowRevealer::mousePressEvent(QMouseEvent* event) {
    event->accept();  // never passed on to the area
    if (event->button() != Qt::LeftButton || _hidden.empty()) return;
    std::unique_ptr<QMenu> menu(_build_menu());
    menu->exec(mapToGlobal(QPoint(0, height())));
}

void OverflowRevealer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const std::string colour = get_theme_color(underMouse() ? "text_primary" : "text_secondary");
    draw_mono_icon(painter, ICON_MORE, colour, ICON_PX, QRectF(rect()).center(), devicePixelRatioF());
    painter.end();
}

}  // namespace pelko
