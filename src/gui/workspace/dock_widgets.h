#pragma once
// How a panel becomes a dock widget of the framework, and the two small questions the docking
// chrome asks about dock widgets: which panel one holds, and whether two handles name one object.
// GUI thread.

#include <string>

#include <QObject>

namespace ads {
class CDockManager;
class CDockWidget;
}  // namespace ads

namespace pelko {

class BasePanel;

// A new dock widget holding `panel` as its content, titled with the panel's dock tab title (else
// its plain title) and named "dock_" + `panel_id`, which is its identity in the saved layout. It
// is returned unattached: the caller adds it to `manager`, and only then does it belong to it.
ads::CDockWidget* make_dock_widget(ads::CDockManager* manager, BasePanel* panel, const std::string& panel_id);

// The panel a dock widget holds; null for a null dock widget or content that is not a panel.
BasePanel* panel_of(const ads::CDockWidget* dock);

// True only when both are non-null and are one object.
bool same_object(const QObject* a, const QObject* b);

}  // namespace pelko
