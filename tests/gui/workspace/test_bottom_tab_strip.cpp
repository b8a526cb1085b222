// The tab strip under the panel card survives what the framework does to an area under a real X
// server: a tab reordered by drag, a tab dragged out into its own window, a panel floated and
// docked back. Skipped off xcb (the drag needs real windows and a real pointer).
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <DockContainerWidget.h>
#include <FloatingDockContainer.h>

#include "gui/workspace/dock_fixture.h"

namespace pelko::test {
namespace {

void settle() {
    for (int i = 0; i < 3; ++i) next_turn();
}

// The strip is the area's own child at its bottom, outside the title bar's row, with room kept
// for it under the card.
void expect_strip_under_card(ads::CDockAreaWidget* area, const char* when) {
    ads::CDockAreaTabBar* bar = area->titleBar()->tabBar();
    EXPECT_EQ(bar->parentWidget(), area) << when;
    EXPECT_EQ(area->titleBar()->layout()->indexOf(bar), -1) << when;
    EXPECT_TRUE(bar->isVisible()) << when;
    EXPECT_EQ(bar->geometry(), QRect(0, area->height() - TAB_STRIP_HEIGHT, area->width(), TAB_STRIP_HEIGHT)) << when;
    EXPECT_EQ(area->layout()->contentsMargins().bottom(), TAB_STRIP_HEIGHT) << when;
    QWidget* panel = panel_of(area->currentDockWidget());
    ASSERT_NE(panel, nullptr) << when;
    EXPECT_LE(panel->mapTo(area, QPoint(0, panel->height())).y(), area->height() - TAB_STRIP_HEIGHT) << when;
    EXPECT_EQ(area->currentDockWidget()->tabWidget()->mapTo(area, QPoint(0, 0)).y(),
              area->height() - TAB_STRIP_HEIGHT)
        << when;
    EXPECT_EQ(area->titleBar()->mapTo(area, QPoint(0, 0)).y(), 0) << when;
}

// Presses `tab` at `from` (its own coordinates) and drags to `to`, through the window as the
// window system would deliver it: the pressed tab keeps the mouse while it follows the pointer.
void drag(ads::CDockWidgetTab* tab, QPoint from, QPoint to, int steps = 8) {
    QWidget* top = tab->window();
    QWindow* window = top->windowHandle();
    const QPoint start = tab->mapTo(top, from);
    const QPoint end = tab->mapTo(top, to);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(window, start + (end - start) * i / steps);
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
    settle();
}

TEST(BottomTabStrip, ReorderDragOutFloatAndDockBack) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs a real X server";
    DockHost host;
    ads::CDockAreaWidget* area = host.group(4, "panel_");
    host.manager->addDockWidget(ads::RightDockWidgetArea, host.dock("beside"));
    host.main->move(40, 40);
    host.show();
    settle();
    expect_strip_under_card(area, "at start");

    // Reorder: the first tab dragged along the strip past the second.
    ads::CDockAreaTabBar* bar = area->titleBar()->tabBar();
    ads::CDockWidgetTab* first = bar->tab(0);
    ads::CDockWidget* moved = first->dockWidget();
    const QPoint mid(first->width() / 2, first->height() / 2);
    drag(first, mid, mid + QPoint(bar->tab(1)->width() + first->width() / 2 + 4, 0));
    EXPECT_NE(bar->tab(0)->dockWidget(), moved) << "the tab did not move";
    expect_strip_under_card(area, "after a reorder");

    // A tab dragged out upwards, the pointer far from any drop target: its own floating window.
    QCursor::setPos(host.main->screen()->geometry().bottomRight() - QPoint(5, 5));
    settle();
    ads::CDockWidgetTab* out = bar->tab(bar->count() - 1);
    ads::CDockWidget* leaving = out->dockWidget();
    const QPoint start(out->width() / 2, out->height() / 2);
    drag(out, start, start - QPoint(0, 120));
    EXPECT_TRUE(leaving->isFloating()) << "the tab was not dragged out";
    EXPECT_EQ(area->openedDockWidgets().size(), 3);
    expect_strip_under_card(area, "after a tab was dragged out");

    // Float one more from the group, then dock both back into it.
    ads::CDockWidget* floated = area->currentDockWidget();
    floated->setFloating();
    settle();
    expect_strip_under_card(area, "after a float");
    host.manager->addDockWidget(ads::CenterDockWidgetArea, floated, area);
    host.manager->addDockWidget(ads::CenterDockWidgetArea, leaving, area);
    settle();
    EXPECT_EQ(area->openedDockWidgets().size(), 4);
    expect_strip_under_card(area, "after docking back");
    area->setCurrentIndex(1);
    settle();
    expect_strip_under_card(area, "after a tab switch");
}

}  // namespace
}  // namespace pelko::test
