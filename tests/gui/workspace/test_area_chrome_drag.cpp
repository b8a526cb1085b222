// The header drag state machine (with a recording preview, and once with the framework's own),
// and no double-click ever floating a panel.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include <DockContainerWidget.h>
#include <FloatingDockContainer.h>
#include <FloatingDragPreview.h>

#include "gui/workspace/dock_fixture.h"

namespace pelko::test {
namespace {

using AProbe = detail::AreaChromeProbe;

// The framework's preview type with the drag steps recorded instead of run, so its own
// cancel signal is the one the chrome listens to.
class RecordingPreview final : public ads::CFloatingDragPreview {
    Q_OBJECT

public:
    explicit RecordingPreview(ads::CDockWidget* dock) : ads::CFloatingDragPreview(dock) {}
    // The tests read these counters as exact call counts. A step the chrome swallows leaves its
    // counter at zero, which shows that an event was consumed without being passed on to the
    // preview.
    int starts = 0, moves = 0, finishes = 0;
    QPoint start_pos;
    QSize start_size;
    ads::eDragState state = ads::DraggingInactive;
    QWidget* handler = nullptr;
    // Keeps the arguments and leaves the base class uncalled, so no real floating drag begins and
    // the docks stay where they are.
    void startFloating(const QPoint& pos, const QSize& size, ads::eDragState s, QWidget* h) override {
        ++starts;
        start_pos = pos;
        start_size = size;
        state = s;
        handler = h;
    }
    void moveFloating() override { ++moves; }
    void finishDragging() override { ++finishes; }
};

// Mouse events go straight into the chrome's event filter instead of through the application, so
// each helper returns the filter's own verdict: true means consumed, false means the title bar
// would still get the event.
class HeaderDrag : public ::testing::Test {
protected:
    // The middle of three tabs is made current, so a drag that picked up the first panel by
    // mistake would show in made_for.
    void SetUp() override {
        area = host.group(3);
        area->setCurrentIndex(1);
        host.show();
        chrome = chrome_of(area);
        bar = area->titleBar();
        AProbe::set_preview_factory(*chrome, [this](ads::CDockWidget* dock) -> ads::CFloatingDragPreview* {
            // One entry per factory call, so the size of made_for is the number of previews the
            // chrome asked for.
            made_for.push_back(dock);
            preview = new RecordingPreview(dock);
            return preview.data();
        });
    }
    // Runs while the host and its docks still exist. The pointer is null when no preview was made
    // or a test already destroyed it, and deleting null does nothing.
    void TearDown() override { delete preview.data(); }

    // Takes a global point and derives the bar's local one from it, so both positions in the event
    // agree.
    bool send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent ev(type, QPointF(bar->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
        return chrome->eventFilter(bar, &ev);
    }
    bool press(QPoint g, Qt::MouseButton b = Qt::LeftButton) { return send(QEvent::MouseButtonPress, g, b, b); }
    // A move has no button of its own; the buttons still down travel in the held set, and passing
    // Qt::NoButton there makes a plain hover.
    bool move(QPoint g, Qt::MouseButtons held = Qt::LeftButton) {
        return send(QEvent::MouseMove, g, Qt::NoButton, held);
    }
    bool release(QPoint g, Qt::MouseButton b = Qt::LeftButton) {
        return send(QEvent::MouseButtonRelease, g, b, Qt::NoButton);
    }

    DockHost host;
    ads::CDockAreaWidget* area = nullptr;
    AreaChrome* chrome = nullptr;
    ads::CDockAreaTitleBar* bar = nullptr;
    // Guarded because a preview can be destroyed in the middle of a test; it then reads as null
    // instead of dangling.
    QPointer<RecordingPreview> preview;
    std::vector<ads::CDockWidget*> made_for;
    const QPoint origin{300, 40};
};

TEST_F(HeaderDrag, AGroupDragStartsAtTheDragDistanceExactly) {
    ads::CDockWidget* current = area->currentDockWidget();
    EXPECT_TRUE(press(origin));
    EXPECT_EQ(detail::WorkspaceChromeProbe::drops(*host.chrome)->drag_title(), current->windowTitle());
    const int d = QApplication::startDragDistance();
    // With a drag distance of 10, this move covers 9 and is consumed without starting anything.
    // The next goes to (8, 2): 8 + 2 = 10 in Manhattan length, though only about 8.2 in a straight
    // line, so it starts the drag.
    EXPECT_TRUE(move(origin + QPoint(d - 1, 0)));  // one pixel short
    EXPECT_TRUE(made_for.empty());
    EXPECT_TRUE(move(origin + QPoint(d - 2, 2)));  // Manhattan length d: the drag starts
    ASSERT_EQ(made_for.size(), 1u);
    EXPECT_EQ(made_for[0], current);
    EXPECT_EQ(preview->starts, 1);
    EXPECT_EQ(preview->moves, 0);  // the starting move does not also move
    // The preview is anchored at the point of the press, in the dock's coordinates, not at the
    // point where the distance was reached.
    EXPECT_EQ(preview->start_pos, current->mapFromGlobal(origin));
    EXPECT_EQ(preview->start_size, current->size());
    EXPECT_EQ(preview->state, ads::DraggingFloatingWidget);
    EXPECT_EQ(preview->handler, bar);
    EXPECT_TRUE(move(origin + QPoint(30, 30)));
    EXPECT_TRUE(move(origin + QPoint(40, 30)));
    EXPECT_EQ(preview->moves, 2);
    EXPECT_TRUE(release(origin + QPoint(40, 30)));
    EXPECT_EQ(preview->finishes, 1);
    EXPECT_FALSE(AProbe::press(*chrome));
    EXPECT_EQ(area->openedDockWidgets().size(), 3);  // the fake moved nothing: the group stays
}

TEST_F(HeaderDrag, EscapeSpendsTheGestureUntilTheRelease) {
    press(origin);
    move(origin + QPoint(40, 0));
    ASSERT_TRUE(preview);
    // Emitting the signal by hand stands for the preview cancelling itself. From here the gesture
    // is spent: moves and the release are still consumed, but neither reaches the preview.
    emit preview->draggingCanceled();
    EXPECT_TRUE(AProbe::spent(*chrome));
    EXPECT_TRUE(move(origin + QPoint(60, 0)));
    EXPECT_EQ(preview->moves, 0);
    EXPECT_TRUE(release(origin));
    EXPECT_EQ(preview->finishes, 0);
    // The next press behaves as from idle.
    EXPECT_TRUE(press(origin));
    EXPECT_FALSE(AProbe::spent(*chrome));
    EXPECT_EQ(AProbe::dragging(*chrome), nullptr);
    // Closes the second press, so no gesture is left open when the fixture is torn down.
    release(origin);
}

TEST_F(HeaderDrag, OtherButtonsAndStrayReleases) {
    EXPECT_FALSE(press(origin, Qt::RightButton));
    EXPECT_FALSE(press(origin, Qt::MiddleButton));
    EXPECT_FALSE(AProbe::press(*chrome));
    EXPECT_FALSE(release(origin));  // no press recorded
    EXPECT_FALSE(move(origin + QPoint(50, 0), Qt::NoButton));

    // A click without movement: consumed, nothing else.
    EXPECT_TRUE(press(origin));
    EXPECT_TRUE(release(origin));
    EXPECT_TRUE(made_for.empty());

    // A right press and release while the left drags ends the gesture at that release.
    press(origin);
    move(origin + QPoint(40, 0));
    // The second button's press passes through untouched, yet its release is consumed and finishes
    // the drag. The release() helper reports no buttons held, so the filter is not told that the
    // left one is still down.
    EXPECT_FALSE(press(origin + QPoint(40, 0), Qt::RightButton));
    EXPECT_TRUE(release(origin + QPoint(40, 0), Qt::RightButton));
    EXPECT_EQ(preview->finishes, 1);
}

TEST_F(HeaderDrag, APreviewDestroyedMidDragCountsAsACancel) {
    press(origin);
    move(origin + QPoint(40, 0));
    delete preview.data();
    // The pointer is far beyond the drag distance here, but the press counts as used up, so this
    // move is only swallowed.
    EXPECT_TRUE(move(origin + QPoint(50, 0)));
    EXPECT_TRUE(AProbe::spent(*chrome));
    EXPECT_TRUE(release(origin));
}

// A panel alone in its area is treated by where it lives: in the main window the press is left to
// the title bar, although the drag title is still recorded, while in a floating window the chrome
// consumes it.
TEST_F(HeaderDrag, LonePanels) {
    ads::CDockAreaWidget* lone = host.manager->addDockWidget(ads::RightDockWidgetArea, host.dock("lone"));
    next_turn();
    AreaChrome* lone_chrome = chrome_of(lone);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(origin), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    EXPECT_FALSE(lone_chrome->eventFilter(lone->titleBar(), &down));  // the framework's own drag
    EXPECT_EQ(detail::WorkspaceChromeProbe::drops(*host.chrome)->drag_title(), "lone");

    ads::CFloatingDockContainer* window = host.manager->addDockWidgetFloating(host.dock("float"));
    window->show();
    next_turn();
    ads::CDockAreaWidget* floating = window->dockContainer()->dockArea(0);
    AreaChrome* floating_chrome = chrome_of(floating);
    EXPECT_TRUE(floating_chrome->eventFilter(floating->titleBar(), &down));
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(origin), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    EXPECT_TRUE(floating_chrome->eventFilter(floating->titleBar(), &up));
}

TEST_F(HeaderDrag, TheFrameworksPreviewCancelledByEscape) {
    // Replaces the fixture's recording factory, so the member preview stays null and TearDown has
    // nothing to delete.
    AProbe::set_preview_factory(*chrome, [](ads::CDockWidget* dock) -> ads::CFloatingDragPreview* {
        return new ads::CFloatingDragPreview(dock);
    });
    press(origin);
    move(origin + QPoint(40, 0));
    QPointer<QObject> real = AProbe::dragging(*chrome);
    ASSERT_TRUE(real);
    EXPECT_TRUE(real->inherits("ads::CFloatingDragPreview"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(real, &escape);
    EXPECT_TRUE(AProbe::spent(*chrome));
    EXPECT_TRUE(release(origin));
    // Deferred deletions normally wait for an event loop, which this test does not run, so they
    // are flushed by type before the guarded pointer is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(real);
    EXPECT_EQ(area->openedDockWidgets().size(), 3);
}

TEST_F(HeaderDrag, NoDoubleClickFloats) {
    ads::CDockWidget* current = area->currentDockWidget();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(bar->mapToGlobal(QPoint(10, 10))),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sent through the application, unlike the drag helpers, so the installed filters run first
    // and the widget's own handler gets whatever they let pass.
    QCoreApplication::sendEvent(bar, &dbl);
    ads::CDockWidgetTab* tab = current->tabWidget();
    QMouseEvent tab_dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(tab->mapToGlobal(QPoint(5, 5))),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tab, &tab_dbl);
    // Gives work queued by either double-click a chance to run, so a float that happens late would
    // still be caught.
    next_turn();
    EXPECT_FALSE(current->isFloating());
    EXPECT_TRUE(host.manager->floatingWidgets().isEmpty());
    EXPECT_EQ(area->openedDockWidgets().size(), 3);
}

}  // namespace
}  // namespace pelko::test

#include "test_area_chrome_drag.moc"
