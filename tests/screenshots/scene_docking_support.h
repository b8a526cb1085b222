#pragma once
// What the docking scenes share: a small panel wrapped as the workspace wraps it, and running the
// chrome's deferred passes (and the repaints they cause) before a shot.
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <DockManager.h>
#include <DockWidget.h>

#include "gui/panels/base_panel.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_flags.h"
#include "gui/workspace/dock_widgets.h"

namespace pelko::screenshots {

class DockScenePanel final : public BasePanel {
    Q_OBJECT

public:
    explicit DockScenePanel(const PanelClass& cls) : BasePanel(cls) {}
    void update_data(const ChartParamsPtr&, const PanelView&) override {}

protected:
    void _init_ui() override {
        auto* label = new QLabel(QString::fromStdString(PANEL_TITLE));
        label->setProperty("role", "legend-label");
        main_layout()->addWidget(label);
        main_layout()->addStretch();
    }
};

inline ads::CDockWidget* scene_dock(ads::CDockManager* manager, const PanelClass& cls) {
    auto panel = BasePanel::create<DockScenePanel>(cls);
    panel->setObjectName(QString::fromStdString("scene_panel_" + cls.PANEL_ID));
    return make_dock_widget(manager, panel.release(), cls.PANEL_ID);
}

// A dock manager on `host`, configured and dressed as the workspace builds its own.
inline ads::CDockManager* dressed_manager(QWidget* host, WorkspaceChrome** chrome = nullptr) {
    configure_framework();
    auto* manager = new ads::CDockManager(host);
    WorkspaceChrome* attached = attach_chrome(manager);
    if (chrome) *chrome = attached;
    return manager;
}

// The change passes run on the next turns; the active tab's paint hands its panel the gap, whose
// repaint follows.
inline void settle_chrome(QWidget* window) {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        window->repaint();
    }
}

}  // namespace pelko::screenshots
