// Edge geometry, the application-wide edge resizer and the frameless floating windows.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <DockContainerWidget.h>
#include <FloatingDockContainer.h>

#include "gui/workspace/floating.h"
#include "gui/workspace/dock_fixture.h"

namespace pelko::test {
namespace {

using RProbe = detail::EdgeResizerProbe;
constexpr Qt::Edges NONE{};
constexpr Qt::Edges L{Qt::LeftEdge}, R{Qt::RightEdge}, T{Qt::TopEdge}, B{Qt::BottomEdge};

// The rectangle spans x 100 to 399 and y 200 to 349. Each zone starts 1 px outside the window and
// reaches 8 px inside on the left, so 99 to 107 count, but only 4 px at the top, so 199 to 203 do.
// On the right and at the bottom it runs from 393 to 400 and from 343 to 350.
TEST(EdgeGeometry, EdgesAt) {
    const QRect w(100, 200, 300, 150);
    const std::vector<std::tuple<int, int, Qt::Edges>> cases{
        {98, 275, NONE},  {99, 275, L},      {100, 275, L},    {107, 275, L},     {108, 275, NONE},
        {392, 275, NONE}, {393, 275, R},     {399, 275, R},    {400, 275, R},     {401, 275, NONE},
        {250, 199, T},    {250, 203, T},     {250, 204, NONE}, {250, 342, NONE},  {250, 343, B},
        {250, 350, B},    {250, 351, NONE},  {100, 200, L | T}, {399, 349, R | B}, {99, 350, L | B},
        {250, 198, NONE},
    };
    for (const auto& [x, y, want] : cases) EXPECT_EQ(edges_at(w, x, y), want) << x << "," << y;
    // In a window this small opposite zones overlap, and left wins over right and top over bottom.
    // At (5, 5) both sides are within 8 px, which gives left, while the top's 4 px are already
    // passed, which gives bottom.
    const QRect tiny(0, 0, 10, 10);
    for (int x = -1; x <= 7; ++x) EXPECT_EQ(edges_at(tiny, x, 5), L | B) << x;
    for (int x = 8; x <= 10; ++x) EXPECT_EQ(edges_at(tiny, x, 5), R | B) << x;
    EXPECT_EQ(edges_at(tiny, 11, 5), NONE);
    for (int y = -1; y <= 3; ++y) EXPECT_EQ(edges_at(tiny, 5, y), L | T) << y;
    for (int y = 4; y <= 10; ++y) EXPECT_EQ(edges_at(tiny, 5, y), L | B) << y;
}

// The edge opposite the dragged one stays put when the minimum stops the drag. Moving the left
// edge by 150 would leave a width of 150; it is held at 200, so x ends at 200 and the right side
// stays at 400. With no edges the rectangle comes back unchanged.
TEST(EdgeGeometry, Resized) {
    const QRect start(100, 100, 300, 200);
    const QSize min(200, 100);
    const std::vector<std::tuple<Qt::Edges, QPoint, QRect>> cases{
        {L, {50, 0}, QRect(150, 100, 250, 200)},   {L, {150, 0}, QRect(200, 100, 200, 200)},
        {L, {-40, 0}, QRect(60, 100, 340, 200)},   {R, {-150, 0}, QRect(100, 100, 200, 200)},
        {R, {30, 0}, QRect(100, 100, 330, 200)},   {T, {0, 150}, QRect(100, 200, 300, 100)},
        {B, {0, -150}, QRect(100, 100, 300, 100)}, {L | T, {20, 30}, QRect(120, 130, 280, 170)},
        {NONE, {77, -99}, start},
    };
    for (const auto& [edges, delta, want] : cases) EXPECT_EQ(resized(start, edges, delta, min), want) << int(edges);
    // A start already under the minimum grows even with no movement, away from the fixed side:
    // dragged at the left, x goes back from 100 to 50; dragged at the right, x stays.
    const QRect narrow(100, 100, 150, 200);
    EXPECT_EQ(resized(narrow, L, {0, 0}, min), QRect(50, 100, 200, 200));
    EXPECT_EQ(resized(narrow, R, {0, 0}, min), QRect(100, 100, 200, 200));
}

// A frameless top-level window with a button in its top-left corner.
struct Window {
    Window() {
        w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&w);
        // Without margins the button covers the very corner, where it competes with the resize
        // zone.
        layout->setContentsMargins(0, 0, 0, 0);
        button = new QPushButton("x");
        button->setFixedSize(20, 20);
        layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch();
        w.setMinimumSize(120, 90);
        w.setGeometry(200, 200, 300, 200);
    }
    QWidget w;
    QPushButton* button;
};

// Feeds events straight to the resizer's filter, so a test sees whether each one was consumed and
// needs no real pointer.
class EdgeResizerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // `win` is declared after `resizer` and so destroyed before it; the window has to be
        // unwatched while it still exists.
        resizer.unwatch(&win.w);
        // Override cursors form one stack for the whole application, so anything left on it would
        // carry over into the next test.
        QApplication::restoreOverrideCursor();
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
    bool mouse(QEvent::Type type, QObject* receiver, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        // The local position is always (0, 0); only the global one says where the pointer is.
        // `button` is the one that changed and `held` the ones that are down.
        QMouseEvent ev(type, QPointF(0, 0), QPointF(global), button, held, Qt::NoModifier);
        return resizer.eventFilter(receiver, &ev);
    }
    Qt::CursorShape cursor() const {
        return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
    }
    EdgeResizer resizer;
    Window win;
};

// Watching the same window twice keeps a single entry, otherwise one unwatch would leave the
// filter on the application.
TEST_F(EdgeResizerTest, TheFilterIsInstalledOnlyWhileThereIsWork) {
    EXPECT_FALSE(RProbe::installed(resizer));
    resizer.watch(&win.w);
    resizer.watch(&win.w);
    EXPECT_TRUE(RProbe::installed(resizer));
    EXPECT_EQ(RProbe::watched(resizer), 1u);
    resizer.unwatch(&win.w);  // one hide stops watching it
    EXPECT_FALSE(RProbe::installed(resizer));
}

// Each hover sets the cursor for the zone under the pointer or takes it away. Hover events are
// passed on, so the widgets below still get them.
TEST_F(EdgeResizerTest, CursorsFollowTheZones) {
    win.w.show();
    (void)QTest::qWaitForWindowExposed(&win.w);
    resizer.watch(&win.w);
    const QRect g = win.w.geometry();
    const QPoint top(g.center().x(), g.top() + 2);
    EXPECT_FALSE(mouse(QEvent::MouseMove, &win.w, top, Qt::NoButton, Qt::NoButton));  // hover is never consumed
    EXPECT_EQ(cursor(), Qt::SizeVerCursor);
    mouse(QEvent::MouseMove, &win.w, QPoint(g.center().x(), g.top() + 6), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // 6 px under the top: the header's
    mouse(QEvent::MouseMove, &win.w, QPoint(g.left() + 6, g.center().y()), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(cursor(), Qt::SizeHorCursor);
    // bottom() is the last row inside the window, so 6 px above it is the innermost row of the
    // bottom zone, like 343 for a window that ends at 349.
    mouse(QEvent::MouseMove, &win.w, QPoint(g.center().x(), g.bottom() - 6), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(cursor(), Qt::SizeVerCursor);
    mouse(QEvent::MouseMove, &win.w, QPoint(g.right() - 1, g.top() + 1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(cursor(), Qt::SizeBDiagCursor);
    mouse(QEvent::MouseMove, &win.w, QPoint(g.right() - 1, g.bottom() - 1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(cursor(), Qt::SizeFDiagCursor);
    // A held button (a header drag) leaves the cursor alone.
    mouse(QEvent::MouseMove, &win.w, g.center(), Qt::NoButton, Qt::LeftButton);
    // The centre lies in no zone, so a plain hover there would have removed the cursor; it is kept
    // because a button is down.
    EXPECT_EQ(cursor(), Qt::SizeFDiagCursor);
    // The button in the corner wins; so does another window's event.
    mouse(QEvent::MouseMove, &win.w, g.topLeft() + QPoint(1, 1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QMenu popup;
    // The position is inside the left zone, but the receiver belongs to a window that is not
    // watched, so the press goes through and no resize starts.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, &popup, QPoint(g.left() + 2, g.center().y()), Qt::LeftButton,
                       Qt::LeftButton));
    EXPECT_FALSE(RProbe::resizing(resizer));
    mouse(QEvent::MouseMove, &win.w, QPoint(g.left() + 2, g.center().y()), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(RProbe::cursor_shown(resizer));
    resizer.unwatch(&win.w);  // the last window hides: the cursor goes with the filter
    EXPECT_FALSE(RProbe::cursor_shown(resizer));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A left press in a zone starts the resize and fixes the starting geometry; later moves are
// measured from the press. A right press at the same place is left to the window.
TEST_F(EdgeResizerTest, ALeftDragResizesDownToTheMinimumAndTheReleaseEndsIt) {
    win.w.show();
    (void)QTest::qWaitForWindowExposed(&win.w);
    resizer.watch(&win.w);
    const QRect g = win.w.geometry();
    const QPoint at(g.left() + 3, g.center().y());
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, &win.w, at, Qt::RightButton, Qt::RightButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, &win.w, at, Qt::LeftButton, Qt::LeftButton));
    // The receiver is now the button: once a resize runs, it follows the pointer whatever widget
    // the event is meant for.
    EXPECT_TRUE(mouse(QEvent::MouseMove, win.button, at + QPoint(40, 0), Qt::NoButton, Qt::LeftButton));
    EXPECT_EQ(win.w.geometry(), QRect(g.left() + 40, g.top(), g.width() - 40, g.height()));
    mouse(QEvent::MouseMove, &win.w, at + QPoint(1000, 0), Qt::NoButton, Qt::LeftButton);
    // The limit is the larger of the layout's hint and the set minimum, taken separately for width
    // and height.
    const QSize min = win.w.minimumSizeHint().expandedTo(win.w.minimumSize());
    EXPECT_EQ(win.w.width(), min.width());
    EXPECT_EQ(win.w.geometry().right(), g.right());  // the opposite edge never moves
    resizer.unwatch(&win.w);  // hidden mid-resize: the filter stays until the release
    EXPECT_TRUE(RProbe::installed(resizer));
    // The release reports another button with none still held, and it still ends the resize. It is
    // consumed, and with no window watched the filter goes too; the next release finds no resize
    // and passes.
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, &win.w, at, Qt::MiddleButton, Qt::NoButton));
    EXPECT_FALSE(RProbe::installed(resizer));
    EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, &win.w, at, Qt::LeftButton, Qt::NoButton));
}

// The press is 1 px inside the left edge, where a normal window would start a resize.
TEST_F(EdgeResizerTest, AMaximizedWindowIsNotResized) {
    win.w.showMaximized();
    (void)QTest::qWaitForWindowExposed(&win.w);
    resizer.watch(&win.w);
    const QRect g = win.w.geometry();
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, &win.w, QPoint(g.left() + 1, g.center().y()), Qt::LeftButton,
                       Qt::LeftButton));
}

// Why the customizing hint goes: beside a title-bar button hint, Qt makes the flags "consistent"
// by adding a title and dropping the frameless hint; without it the frameless hint stays.
TEST(FramelessFloating, QtDropsTheFramelessHintBesideTheCustomizingHint) {
    const Qt::WindowFlags buttons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    // The two widgets differ only in the customizing hint. Neither is shown, because the flags are
    // already adjusted inside setWindowFlags.
    QWidget customized;
    customized.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | buttons | Qt::FramelessWindowHint);
    EXPECT_FALSE(customized.windowFlags().testFlag(Qt::FramelessWindowHint));
    QWidget kept;
    kept.setWindowFlags(Qt::Tool | buttons | Qt::FramelessWindowHint);
    EXPECT_TRUE(kept.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE((kept.windowFlags() & buttons) == buttons);
}

TEST(FramelessFloating, EveryFloatingWindowIsFramelessAndReportsItsMoves) {
    DockHost host;
    QSignalSpy moved(host.chrome, &WorkspaceChrome::layout_changed);
    QSignalSpy state(host.chrome, &WorkspaceChrome::window_state_changed);
    Qt::WindowFlags framework_flags;
    // Slots run in the order they were connected, and the host was built first. This one therefore
    // records the flags as a later listener to the signal finds them.
    QObject::connect(host.manager, &ads::CDockManager::floatingWidgetCreated, host.main.get(),
                     [&](ads::CFloatingDockContainer* w) { framework_flags = w->windowFlags(); });
    ads::CFloatingDockContainer* window = host.manager->addDockWidgetFloating(host.dock("f"));  // kept hidden
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    // A tool window, so the window manager keeps it above the main window.
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_EQ(framework_flags, window->windowFlags());  // made frameless before anyone else saw it
    window->move(50, 50);  // hidden: nothing to report
    EXPECT_EQ(moved.count(), 0);
    host.show();
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    // Transient for the main window: the window manager stacks it above that window.
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), host.main->windowHandle());
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
    EdgeResizer* resizer = _shared_resizer();
    EXPECT_TRUE(RProbe::installed(*resizer));
    // Showing the window may already have reported moves; they are dropped so that the counts
    // below belong to the move and the resize.
    moved.clear();
    window->move(120, 90);
    QCoreApplication::processEvents();
    // A lower bound, because the window system may answer one move with several events.
    EXPECT_GE(moved.count(), 1);
    window->resize(420, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(moved.count(), 2);
    QEvent change(QEvent::WindowStateChange);
    // Sent by hand, so the test does not depend on a window manager to change the state.
    QCoreApplication::sendEvent(window, &change);
    EXPECT_EQ(state.count(), 1);
    window->hide();
    EXPECT_EQ(RProbe::watched(*resizer), 0u);
    EXPECT_FALSE(RProbe::installed(*resizer));
    window->show();
    EXPECT_EQ(RProbe::watched(*resizer), 1u);
    // The resizer is shared by the whole process, so the window is hidden to leave nothing watched
    // for later tests.
    window->hide();
}

// The exact counts hold only if no earlier test left a floating window shown, since both managers
// and all tests in the process use the same resizer.
TEST(FramelessFloating, TwoManagersShareTheOneResizer) {
    DockHost a;
    DockHost b;
    EXPECT_EQ(_shared_resizer(), _shared_resizer());
    ads::CFloatingDockContainer* wa = a.manager->addDockWidgetFloating(a.dock("a"));
    ads::CFloatingDockContainer* wb = b.manager->addDockWidgetFloating(b.dock("b"));
    wa->show();
    wb->show();
    EXPECT_EQ(RProbe::watched(*_shared_resizer()), 2u);
    wa->hide();
    wb->hide();
    EXPECT_EQ(RProbe::watched(*_shared_resizer()), 0u);
}

}  // namespace
}  // namespace pelko::test
