// The docking framework under the application sheet: two dock areas, one of them tabbed, in a
// main window with a toolbar and a status bar.
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockSplitter.h>
#include <DockWidget.h>

#include "gui/theme/docking_style.h"
#include "screenshots/scene.h"

namespace {

// The role properties are what the application sheet can select on. The frame is returned without
// a parent, so the caller must hand it to a dock widget.
QWidget* card(const char* text) {
    auto* frame = new QFrame;
    frame->setProperty("role", "legend-card");
    auto* l = new QVBoxLayout(frame);
    auto* label = new QLabel(text, frame);
    label->setProperty("role", "legend-label");
    l->addWidget(label);
    l->addStretch();
    return frame;
}

}  // namespace

PELKO_SCREENSHOT_SCENE(docking) {
    using namespace pelko;
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        auto main = std::make_unique<QMainWindow>();
        main->addToolBar("Tools")->addAction("Screenshot");
        main->statusBar()->showMessage("Replaying SPX 16 Jun");
        // Given a QMainWindow as parent, the manager installs itself as the central widget, so no
        // setCentralWidget call is needed.
        auto* manager = new ads::CDockManager(main.get());
        manager->setObjectName("scene_dock_manager");
        manager->setStyleSheet("");  // the application sheet decides
        auto* gex = new ads::CDockWidget("GEX");
        gex->setWidget(card("Exposure by strike"));
        // The returned area is kept because the next dock is placed relative to it.
        auto* left = manager->addDockWidget(ads::LeftDockWidgetArea, gex);
        auto* heat = new ads::CDockWidget("Heatmap");
        heat->setWidget(card("Heatmap"));
        // Centre of an existing area means joining it as a tab, so Heatmap shares the left area
        // with GEX, while Metrics below gets an area of its own on the right.
        manager->addDockWidget(ads::CenterDockWidgetArea, heat, left);
        auto* metrics = new ads::CDockWidget("Metrics");
        metrics->setWidget(card("Overall view"));
        manager->addDockWidget(ads::RightDockWidgetArea, metrics);
        std::vector<QPointer<QSplitter>> splitters;
        // Collected only after the last dock is added, since splitters appear as areas are placed
        // side by side.
        for (auto* s : manager->findChildren<ads::CDockSplitter*>()) splitters.emplace_back(s);
        dress_handles(splitters);
        main->resize(720, 360);
        return main;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        auto* manager = window.findChild<ads::CDockManager*>("scene_dock_manager");
        auto* splitter = manager ? manager->findChild<ads::CDockSplitter*>() : nullptr;
        // Qt's handle(0) is always hidden; handle(1) is the one between the first two children,
        // hence the count check. If the manager or splitter is not found, the handle stays null
        // and the pixel check receives a null widget with a default point.
        QWidget* handle = splitter && splitter->count() > 1 ? splitter->handle(1) : nullptr;
        // The handle is the gap between two cards: transparent, so the window's ground shows.
        p.expect_pixel("splitter gap", handle, handle ? handle->rect().center() : QPoint(), ctx.token("bg_main"));
    };
}
