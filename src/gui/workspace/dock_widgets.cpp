/*
 * Wraps a panel in a dock widget of the framework and finds the panel again from such a widget,
 * with a null-aware identity test beside them.
 */
#include "gui/workspace/dock_widgets.h"

#include <DockWidget.h>

#include "gui/panels/base_panel.h"

namespace pelko {

ads::CDockWidget* make_dock_widget(ads::CDockManager* /*manager: the dock meets it when added*/, BasePanel* panel,
                                   const std::string& panel_id) {
    // Only the presence of the tab title is tested, so one that is set but empty still wins over
    // the plain title.
    const std::string& title = panel->DOCK_TAB_TITLE ? *panel->DOCK_TAB_TITLE : panel->PANEL_TITLE;
    auto* dock = new ads::CDockWidget(QString::fromStdString(title));
    dock->setObjectName(QString::fromStdString("dock_" + panel_id));
    dock->setWidget(panel, ads::CDockWidget::ForceNoScrollArea);
    dock->setMinimumSizeHintMode(ads::CDockWidget::MinimumSizeHintFromContent);
    dock->setFeatures(ads::CDockWidget::DockWidgetClosable | ads::CDockWidget::DockWidgetMovable |
                      ads::CDockWidget::DockWidgetFloatable);
    return dock;
}

BasePanel* panel_of(const ads::CDockWidget* dock) {
    return dock ? qobject_cast<BasePanel*>(dock->widget()) : nullptr;
}

// Plain equality would call two nulls the same object; here a cleared QPointer matches nothing.
bool same_object(const QObject* a, const QObject* b) { return a && b && a == b; }

}  // namespace pelko
