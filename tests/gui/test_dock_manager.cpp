/*
 * Builds a dock manager on a main window, adds one dock on the right, and checks that it is
 * registered and the layout state serialises.
 */
#include <DockManager.h>
#include <DockWidget.h>
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>

TEST(DockManagerSmoke, BuildsOnQt6AndSavesState) {
    QMainWindow window;
    auto* manager = new ads::CDockManager(&window);
    auto* dock = new ads::CDockWidget("Probe");
    dock->setWidget(new QLabel("probe"));
    manager->addDockWidget(ads::RightDockWidgetArea, dock);
    EXPECT_EQ(manager->dockWidgetsMap().size(), 1);
    EXPECT_FALSE(manager->saveState().isEmpty());
    EXPECT_EQ(QT_VERSION_MAJOR, 6);
}
