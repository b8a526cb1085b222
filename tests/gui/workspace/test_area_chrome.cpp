// The workspace chrome and the area chrome on a real dock manager: what gets dressed, one pass per
// burst, the header in the title bar, the grouped state and the header's rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>

#include <DockContainerWidget.h>
#include <DockSplitter.h>
#include <FloatingDockContainer.h>
#include <xcb/xcb.h>

#include "support/log_capture.h"
#include "gui/workspace/dock_fixture.h"
#include "gui/workspace/layout_settling.h"

namespace pelko::test {
namespace {

using WProbe = detail::WorkspaceChromeProbe;
using AProbe = detail::AreaChromeProbe;

// Counts the deferred calls delivered to one object (a zero-delay single shot with a context
// object arrives as a meta-call event), optionally doing something when one arrives.
class MetaCallCounter final : public QObject {
public:
    explicit MetaCallCounter(QObject* target) { target->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

// Runs `hook` the first time a property named `name` is set on the watched object.
class PropertyHook final : public QObject {
public:
    PropertyHook(QObject* target, QByteArray name, std::function<void()> hook)
        : _name(std::move(name)), _hook(std::move(hook)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DynamicPropertyChange && _hook &&
            static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == _name) {
            auto hook = std::move(_hook);
            _hook = nullptr;
            hook();
        }
        return false;
    }

private:
    QByteArray _name;
    std::function<void()> _hook;
};

QBoxLayout* row_of(ads::CDockAreaWidget* area) { return qobject_cast<QBoxLayout*>(area->titleBar()->layout()); }

TEST(WorkspaceChrome, AttachRefusesAnUnconfiguredFramework) {
    if (is_configured()) GTEST_SKIP() << "this process configured the framework already";
    QMainWindow main;
    auto* manager = new ads::CDockManager(&main);
    manager->setStyleSheet("QWidget { color: red; }");
    try {
        attach_chrome(manager);
        FAIL() << "attached before configure_framework()";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "configure_framework() must run before the dock manager exists");
    }
    EXPECT_EQ(manager->styleSheet(), "QWidget { color: red; }");
    EXPECT_EQ(manager->findChild<WorkspaceChrome*>(), nullptr);
}

TEST(WorkspaceChrome, DressesOnlyWhatComesAfterTheAttach) {
    get_theme_manager().apply_theme("tallmere");
    configure_framework();
    QMainWindow main;
    auto* manager = new ads::CDockManager(&main);
    auto* early = new ads::CDockWidget("early");
    ads::CDockAreaWidget* early_area = manager->addDockWidget(ads::LeftDockWidgetArea, early);
    WorkspaceChrome* chrome = attach_chrome(manager);
    EXPECT_EQ(chrome->parent(), manager);
    EXPECT_TRUE(manager->styleSheet().isEmpty());
    auto* late = new ads::CDockWidget("late");
    ads::CDockAreaWidget* late_area = manager->addDockWidget(ads::RightDockWidgetArea, late);
    EXPECT_EQ(chrome_of(early_area), nullptr);
    EXPECT_FALSE(early->tabWidget()->property(detail::DRESSED).isValid());
    EXPECT_NE(chrome_of(late_area), nullptr);
    EXPECT_TRUE(late->tabWidget()->property(detail::DRESSED).toBool());
    EXPECT_EQ(WProbe::areas(*chrome).size(), 1u);
}

TEST(WorkspaceChrome, OnePassPerBurstAndOneMoreForASignalDuringIt) {
    DockHost host;
    host.group(2, "a");
    host.manager->addDockWidget(ads::RightDockWidgetArea, host.dock("b"));
    next_turn();
    MetaCallCounter calls(host.chrome);
    for (int i = 0; i < 3; ++i) emit host.manager->dockAreasAdded();
    emit host.manager->dockAreasRemoved();
    emit host.manager->stateRestored();
    EXPECT_TRUE(WProbe::after_pending(*host.chrome));
    next_turn();
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(WProbe::after_pending(*host.chrome));

    // A trigger during the pass (here: while it wires a new splitter) yields exactly one more.
    host.manager->addDockWidget(ads::BottomDockWidgetArea, host.dock("c"));
    QSplitter* fresh = nullptr;
    for (auto* s : host.manager->findChildren<ads::CDockSplitter*>())
        if (!s->property(detail::WIRED).isValid()) fresh = s;
    ASSERT_NE(fresh, nullptr);
    PropertyHook hook(fresh, detail::WIRED, [&] { emit host.manager->dockAreasAdded(); });
    calls.count = 0;
    next_turn();
    next_turn();
    next_turn();
    EXPECT_EQ(calls.count, 2);
}

TEST(WorkspaceChrome, SplittersAreDressedAndWiredOnceAcrossRestores) {
    DockHost host;
    host.group(1, "a");
    host.manager->addDockWidget(ads::RightDockWidgetArea, host.dock("b"));
    next_turn();
    for (int i = 0; i < 10; ++i) {
        emit host.manager->dockAreasAdded();
        next_turn();
    }
    auto splitters = host.manager->findChildren<ads::CDockSplitter*>();
    ads::CDockSplitter* shown = nullptr;
    for (auto* s : splitters)
        if (s->count() > 1) shown = s;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->handle(1)->testAttribute(Qt::WA_Hover));
    QSignalSpy moved(host.chrome, &WorkspaceChrome::layout_changed);
    emit shown->splitterMoved(40, 1);
    EXPECT_EQ(moved.count(), 1);

    const QByteArray state = host.manager->saveState();
    host.manager->addDockWidget(ads::BottomDockWidgetArea, host.dock("c"));
    next_turn();
    ASSERT_TRUE(host.manager->restoreState(state));
    next_turn();
    for (auto* s : host.manager->findChildren<ads::CDockSplitter*>()) {
        EXPECT_TRUE(s->property(detail::WIRED).toBool());
        for (int i = 1; i < s->count(); ++i) EXPECT_TRUE(s->handle(i)->testAttribute(Qt::WA_Hover));
    }
}

TEST(WorkspaceChrome, DestroyedAreasLeaveTheListAtTheNextPass) {
    DockHost host;
    host.group(1, "a");
    ads::CDockWidget* lone = host.dock("b");
    host.manager->addDockWidget(ads::RightDockWidgetArea, lone);
    next_turn();
    ASSERT_EQ(WProbe::areas(*host.chrome).size(), 2u);
    host.manager->removeDockWidget(lone);
    delete lone;
    next_turn();  // the pass of the removal runs before the area's deferred deletion
    emit host.manager->dockAreasAdded();
    next_turn();
    EXPECT_EQ(WProbe::areas(*host.chrome).size(), 1u);
}

TEST(WorkspaceChrome, MaximizeAndDragNotices) {
    std::vector<ads::CDockWidget*> asked;
    DockHost host([&](ads::CDockWidget* d) { asked.push_back(d); });
    ads::CDockWidget* dock = host.dock("gex", "GEX & Co");
    host.manager->addDockWidget(ads::LeftDockWidgetArea, dock);
    host.chrome->maximize(dock);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], dock);
    host.chrome->note_drag(dock);
    EXPECT_EQ(WProbe::drops(*host.chrome)->drag_title(), "GEX & Co");
    host.chrome->note_drag(nullptr);
    EXPECT_EQ(WProbe::drops(*host.chrome)->drag_title(), "");

    DockHost silent;  // no handler: a maximize click does nothing
    ads::CDockWidget* other = silent.dock("x");
    silent.manager->addDockWidget(ads::LeftDockWidgetArea, other);
    silent.chrome->maximize(other);
}

TEST(WorkspaceChrome, OffXcbActivatingTheMainWindowKeepsFloatingWindowsShown) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "the framework's xcb path";
    DockHost host;
    host.show();
    ads::CFloatingDockContainer* window = host.manager->addDockWidgetFloating(host.dock("f"));
    window->show();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(host.main.get(), &activate);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
}

// The server's stacking of the top-level windows, bottom first (with no window manager running,
// every client window is a child of the root).
std::vector<xcb_window_t> server_stacking() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return {};
    xcb_connection_t* conn = x11->connection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
    if (tree == nullptr) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree);
    std::vector<xcb_window_t> out(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

std::ptrdiff_t stacked_at(const std::vector<xcb_window_t>& stacking, const QWidget& w) {
    const auto it = std::find(stacking.begin(), stacking.end(), static_cast<xcb_window_t>(w.winId()));
    return it == stacking.end() ? -1 : it - stacking.begin();
}

// A dialog of the main window takes the activation from it as it opens and gives it back as it
// closes, as a nested message box does in between: no floating window is raised or re-flagged on
// any of these, so the dialog stays above the floating panel covering its place.
TEST(WorkspaceChrome, OnXcbTheMainWindowsActivationNeverStacksAFloatingWindowOverItsDialog) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs a real X server";
    DockHost host;
    host.show();
    ads::CFloatingDockContainer* floating = host.manager->addDockWidgetFloating(host.dock("f"));
    floating->setGeometry(QRect(host.main->geometry().center() - QPoint(150, 100), QSize(300, 200)));
    floating->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));
    const Qt::WindowFlags flags = floating->windowFlags();
    QDialog dialog(host.main.get());
    dialog.resize(400, 300);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    next_turn();
    std::vector<xcb_window_t> stacking = server_stacking();
    ASSERT_GE(stacked_at(stacking, *floating), 0);
    ASSERT_GT(stacked_at(stacking, dialog), stacked_at(stacking, *floating)) << "the dialog opened below the panel";

    for (const QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate, QEvent::WindowDeactivate}) {
        QEvent event(type);
        QCoreApplication::sendEvent(host.main.get(), &event);
        next_turn();
        stacking = server_stacking();
        EXPECT_GT(stacked_at(stacking, dialog), stacked_at(stacking, *floating))
            << "the floating panel went over the dialog at the main window's " << int(type);
        EXPECT_EQ(floating->windowFlags(), flags);
    }
    dialog.reject();
}

TEST(AreaChrome, HeaderGoesFirstInTheTitleBarAfterOneTurn) {
    DockHost host;
    ads::CDockWidget* dock = host.dock("gex");
    ads::CDockAreaWidget* area = host.manager->addDockWidget(ads::LeftDockWidgetArea, dock);
    EXPECT_EQ(area->titleBar()->height(), PANEL_HEADER_HEIGHT);
    EXPECT_EQ(area->titleBar()->minimumHeight(), PANEL_HEADER_HEIGHT);
    AreaChrome* chrome = chrome_of(area);
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(AProbe::header(*chrome), nullptr);
    next_turn();
    QWidget* header = AProbe::header(*chrome);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(row_of(area)->itemAt(0)->widget(), header);
    EXPECT_EQ(row_of(area)->stretch(0), 1);
    EXPECT_EQ(header->parentWidget(), area->titleBar());
    // The strip is no item of the title bar's row; a lone panel shows none and reserves no room.
    EXPECT_EQ(row_of(area)->indexOf(area->titleBar()->tabBar()), -1);
    EXPECT_EQ(area->titleBar()->tabBar()->parentWidget(), area);
    EXPECT_TRUE(area->titleBar()->tabBar()->isHidden());
    EXPECT_EQ(area->layout()->contentsMargins().bottom(), 0);
}

// The framework takes an area's minimum from its panels once, as each is added; a panel whose
// own minimum grows afterwards (rows added, a header wrapping) still gets the room it needs, in
// the area and in the window around it, whether it stands alone or in front of a group.
TEST(AreaChrome, AnAreaHoldsWhatItsPanelNeedsWhenThatGrowsAfterItWasDocked) {
    DockHost host;
    ads::CDockAreaWidget* lone = host.manager->addDockWidget(ads::LeftDockWidgetArea, host.dock("lone"));
    ads::CDockAreaWidget* grouped = host.group(2, "g");
    host.show();
    for (ads::CDockAreaWidget* area : {lone, grouped}) {
        SCOPED_TRACE(area == lone ? "a lone panel" : "the front panel of a group");
        BasePanel* panel = panel_of(area->currentDockWidget());
        ASSERT_NE(panel, nullptr);
        const int before = panel->minimumSizeHint().height();
        auto* rows = new QWidget(panel);
        rows->setMinimumHeight(before + 300);
        panel->layout()->addWidget(rows);
        next_turn();
        ASSERT_TRUE(settle_pending_layout());
        const int need = panel->minimumSizeHint().height();
        ASSERT_GT(need, before + 300);
        const int above = panel->mapTo(area, QPoint(0, 0)).y();
        EXPECT_GE(area->minimumHeight(), above + need);
        EXPECT_GE(host.main->minimumSizeHint().height(), area->minimumHeight());
    }
}

TEST(AreaChrome, ATabSwitchReplacesTheHeaderAndRewiresItsButtons) {
    std::vector<ads::CDockWidget*> asked;
    DockHost host([&](ads::CDockWidget* d) { asked.push_back(d); });
    ads::CDockAreaWidget* area = host.group(2);
    area->setCurrentIndex(0);
    next_turn();
    AreaChrome* chrome = chrome_of(area);
    QPointer<QWidget> old_header = AProbe::header(*chrome);
    ASSERT_TRUE(old_header);
    area->setCurrentIndex(1);
    QCoreApplication::sendPostedEvents(chrome, QEvent::MetaCall);  // the pass alone
    QWidget* header = AProbe::header(*chrome);
    ASSERT_NE(header, nullptr);
    EXPECT_NE(header, old_header.data());
    EXPECT_EQ(row_of(area)->indexOf(old_header), -1);
    EXPECT_EQ(row_of(area)->itemAt(0)->widget(), header);
    EXPECT_TRUE(old_header);  // deleted later, never inside the pass
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old_header);

    ads::CDockWidget* current = area->currentDockWidget();
    BasePanel* panel = panel_of(current);
    panel->maximize_button()->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], current);
    panel->close_button()->click();
    EXPECT_TRUE(current->isClosed());
}

TEST(AreaChrome, GroupedStateShowsTheStripAndKeepsTheHeader) {
    DockHost host;
    ads::CDockWidget* first = host.dock("a");
    ads::CDockAreaWidget* area = host.manager->addDockWidget(ads::LeftDockWidgetArea, first);
    host.show();  // a tab that closes reports it through its Hide event
    AreaChrome* chrome = chrome_of(area);
    QWidget* header = AProbe::header(*chrome);
    ads::CDockWidget* second = host.dock("b");
    host.manager->addDockWidget(ads::CenterDockWidgetArea, second, area);
    area->setCurrentDockWidget(first);  // same turn: the current dock widget did not change
    next_turn();
    EXPECT_EQ(AProbe::header(*chrome), header);
    EXPECT_FALSE(area->titleBar()->tabBar()->isHidden());
    EXPECT_EQ(area->layout()->contentsMargins().bottom(), TAB_STRIP_HEIGHT);
    EXPECT_TRUE(detail::BasePanelProbe::is_tabified(*panel_of(first)));
    EXPECT_TRUE(detail::BasePanelProbe::is_tabified(*panel_of(second)));

    second->closeDockWidget();  // a closed dock widget does not count
    next_turn();
    EXPECT_TRUE(area->titleBar()->tabBar()->isHidden());
    EXPECT_FALSE(detail::BasePanelProbe::is_tabified(*panel_of(first)));
    EXPECT_EQ(area->layout()->contentsMargins().bottom(), 0);
}

TEST(AreaChrome, FiveSignalsOnePass) {
    DockHost host;
    ads::CDockAreaWidget* area = host.group(2);
    next_turn();
    AreaChrome* chrome = chrome_of(area);
    MetaCallCounter calls(chrome);
    emit area->currentChanged(0);
    emit area->viewToggled(true);
    emit area->titleBar()->tabBar()->tabInserted(0);
    emit area->titleBar()->tabBar()->tabOpened(0);
    emit area->titleBar()->tabBar()->removingTab(0);
    EXPECT_TRUE(AProbe::changed_pending(*chrome));
    next_turn();
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(AProbe::changed_pending(*chrome));
}

TEST(AreaChrome, HeaderRoundingFollowsTheContainer) {
    DockHost host;
    ads::CDockWidget* dock = host.dock("a");
    host.manager->addDockWidget(ads::LeftDockWidgetArea, dock);
    host.manager->addDockWidget(ads::RightDockWidgetArea, host.dock("b"));
    host.show();
    BasePanel* panel = panel_of(dock);
    EXPECT_TRUE(panel->header_is_docked());
    dock->setFloating();
    next_turn();
    next_turn();
    EXPECT_FALSE(panel->header_is_docked());

    // A header built in a floating window starts square.
    ads::CFloatingDockContainer* window = host.manager->addDockWidgetFloating(host.dock("c"));
    next_turn();
    ads::CDockWidget* c = window->dockContainer()->dockArea(0)->currentDockWidget();
    EXPECT_FALSE(panel_of(c)->header_is_docked());
}

TEST(AreaChrome, LoneFloatingWindowOnlyForTheWindowsOnlyArea) {
    DockHost host;
    ads::CDockAreaWidget* docked = host.group(2);
    next_turn();
    EXPECT_EQ(AProbe::lone_floating_window(*chrome_of(docked)), nullptr);

    ads::CFloatingDockContainer* window = host.manager->addDockWidgetFloating(host.dock("f"));
    ads::CDockAreaWidget* alone = window->dockContainer()->dockArea(0);
    EXPECT_EQ(AProbe::lone_floating_window(*chrome_of(alone)), window);
    host.manager->addDockWidget(ads::CenterDockWidgetArea, host.dock("g"), alone);  // a group, still alone
    EXPECT_EQ(AProbe::lone_floating_window(*chrome_of(alone)), window);

    ads::CDockAreaWidget* beside =
        window->dockContainer()->addDockWidget(ads::RightDockWidgetArea, host.dock("h"));
    EXPECT_EQ(AProbe::lone_floating_window(*chrome_of(alone)), nullptr);
    EXPECT_EQ(AProbe::lone_floating_window(*chrome_of(beside)), nullptr);
}

TEST(AreaChrome, AnEmptiedAreaThatGoesTouchesNothing) {
    LogCapture log;
    DockHost host;
    host.group(1, "a");
    ads::CDockWidget* lone = host.dock("b");
    ads::CDockAreaWidget* area = host.manager->addDockWidget(ads::RightDockWidgetArea, lone);
    next_turn();
    QPointer<AreaChrome> chrome = chrome_of(area);
    host.manager->removeDockWidget(lone);  // schedules a pass and deletes the area later
    next_turn();
    next_turn();
    EXPECT_FALSE(chrome);
    EXPECT_FALSE(log.contains("[DOCKING]")) << log.dump();
    delete lone;
}

// A restored layout moves the widgets into new areas without telling the old ones, which wait
// for their deferred deletion still listing them; a widget deleted since must not be read there.
TEST(AreaChrome, AnAreaALayoutRestoreReplacedIsNotRead) {
    LogCapture log;
    DockHost host;
    ads::CDockAreaWidget* old = host.group(2, "a");
    next_turn();
    ads::CDockWidget* gone = old->dockWidget(0);
    QPointer<AreaChrome> chrome = chrome_of(old);
    QWidget* header = AProbe::header(*chrome);
    ASSERT_TRUE(host.manager->restoreState(host.manager->saveState()));
    ASSERT_NE(gone->dockAreaWidget(), old);
    host.manager->removeDockWidget(gone);
    delete gone;
    emit old->currentChanged(0);
    // The pass runs before the old area's deletion, as inside a dialog's own loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_TRUE(chrome);
    EXPECT_EQ(AProbe::header(*chrome), header);
    EXPECT_FALSE(log.contains("[DOCKING]")) << log.dump();
    next_turn();
}

}  // namespace
}  // namespace pelko::test
