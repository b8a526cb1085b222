// Draining chained layout rounds, and judging a saved layout before the framework reads it.
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <DockManager.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>

#include "gui/workspace/dock_flags.h"
#include "gui/workspace/layout_settling.h"
#include "broken_layouts.h"

namespace pelko {
namespace {

// Drives the settling helper with a small QObject that posts further layout requests, and feeds
// saved layouts to two checks, one stricter than the other. Settling runs in rounds: a request
// posted while another is handled waits for the next round, and the round that finds nothing
// counts too. The checks get literal XML, shared broken samples and states saved by a real dock
// manager.
QByteArray bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Posts a layout request to `next` while it handles its own; counts what it handled.
class ChainLink final : public QObject {
public:
    QObject* next = nullptr;
    bool endless = false;
    int handled = 0;
    std::vector<QEvent::Type> others;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) {
            ++handled;
            // Posting instead of sending leaves the new request queued, so it falls into the next
            // round rather than recursing here. The endless flag wins over next.
            if (endless) QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
            else if (next != nullptr) QCoreApplication::postEvent(next, new QEvent(QEvent::LayoutRequest));
            return true;
        }
        if (e->type() == QEvent::User) {
            others.push_back(e->type());
            return true;
        }
        return QObject::event(e);
    }
};

TEST(LayoutSettling, NothingPendingSettlesInOneRound) {
    // Delivers requests already queued by earlier code, since a leftover would add a round to the
    // count below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    int rounds = -1;
    EXPECT_TRUE(settle_pending_layout(&rounds));
    EXPECT_EQ(rounds, 1);
}

TEST(LayoutSettling, ThreeChainedRequestsSettleInFourRounds) {
    ChainLink a, b, c;
    a.next = &b;
    b.next = &c;
    QCoreApplication::postEvent(&a, new QEvent(QEvent::LayoutRequest));
    // A user event posted alongside passes the filter untouched and is not counted as a round.
    QCoreApplication::postEvent(&a, new QEvent(QEvent::User));
    int rounds = 0;
    EXPECT_TRUE(settle_pending_layout(&rounds));
    // Rounds one to three handle a, b and c in turn; round four finds the queue empty and ends the
    // drain.
    EXPECT_EQ(rounds, 4);
    EXPECT_EQ(a.handled, 1);
    EXPECT_EQ(b.handled, 1);
    EXPECT_EQ(c.handled, 1);
    // Only layout requests are flushed: the user event still waits for the event loop.
    EXPECT_TRUE(a.others.empty());
    QCoreApplication::sendPostedEvents(&a, QEvent::User);
    EXPECT_EQ(a.others.size(), 1u);
}

TEST(LayoutSettling, EndlessPosterStopsAfterTheRoundBound) {
    ChainLink endless;
    endless.endless = true;
    QCoreApplication::postEvent(&endless, new QEvent(QEvent::LayoutRequest));
    int rounds = 0;
    EXPECT_FALSE(settle_pending_layout(&rounds));
    EXPECT_EQ(rounds, detail::MAX_LAYOUT_ROUNDS);
    EXPECT_EQ(endless.handled, detail::MAX_LAYOUT_ROUNDS);
    EXPECT_EQ(detail::MAX_LAYOUT_ROUNDS, 64);
    // The last round's request is still queued; once the poster stops, the next settle drains it.
    endless.endless = false;
    // Handling the queued request now posts nothing, as next is null, so the total ends at 64 + 1
    // = 65.
    EXPECT_TRUE(settle_pending_layout());
    EXPECT_EQ(endless.handled, detail::MAX_LAYOUT_ROUNDS + 1);
}

TEST(LayoutSettling, CounterCountsLayoutRequestsAndConsumesNothing) {
    detail::LayoutRequestCounter counter;
    QObject target;
    QEvent layout(QEvent::LayoutRequest), other(QEvent::User);
    // Returning false lets Qt go on delivering the event, so counting does not swallow a request.
    EXPECT_FALSE(counter.eventFilter(&target, &layout));
    EXPECT_FALSE(counter.eventFilter(&target, &other));
    EXPECT_EQ(counter.count, 1);
}

TEST(LayoutSettling, HoldsAContainerTable) {
    struct Case {
        const char* xml;
        bool expected;
    };
    // To pass, the text must be well-formed to its end and have an element named exactly Container
    // directly under the root. The root's own name is free; a deeper, lower-case or prefixed
    // Container fails, and so does a second root after a sound first one.
    const std::vector<Case> cases{
        {"<?xml version=\"1.0\"?>\n<QtAdvancedDockingSystem><Container Floating=\"0\"/></QtAdvancedDockingSystem>",
         true},
        {"<Any><Other/><Container/></Any>", true},
        {"", false},
        {"not xml at all", false},
        {"<QtAdvancedDockingSystem/>", false},
        {"<QtAdvancedDockingSystem>", false},
        {"<QtAdvancedDockingSystem><Container>", false},
        {"<QtAdvancedDockingSystem><Wrap><Container/></Wrap></QtAdvancedDockingSystem>", false},
        {"<QtAdvancedDockingSystem><container/></QtAdvancedDockingSystem>", false},
        {"<Root xmlns:n=\"urn:x\"><n:Container/></Root>", false},
        {"<Root><Container/></Root><Second/>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(holds_a_container(QString::fromUtf8(c.xml)), c.expected) << c.xml;
}

TEST(LayoutSettling, HoldsAContainerForTheFrameworksOwnSave) {
    // The docking library's flags have to be set before a manager is constructed.
    configure_framework();
    QMainWindow main;
    auto* manager = new ads::CDockManager(&main);
    auto* dock = new ads::CDockWidget(QStringLiteral("one"));
    // The manager registers a dock under its object name when it is added, so the name must be set
    // first.
    dock->setObjectName(QStringLiteral("dock_one"));
    manager->addDockWidget(ads::LeftDockWidgetArea, dock);
    EXPECT_TRUE(holds_a_container(QString::fromUtf8(manager->saveState())));
}

TEST(LayoutSettling, RestoresWholeOnlyTheFrameworksForm) {
    EXPECT_TRUE(restores_whole(bytes(test::SOUND_LAYOUT)));
    for (const auto& c : test::broken_layouts()) {
        EXPECT_FALSE(restores_whole(bytes(c.xml))) << c.what;
        // Each still holds a container: the older check let it through.
        EXPECT_TRUE(holds_a_container(QString::fromStdString(c.xml))) << c.what;
    }
    // Dropping what precedes the root tag is enough for refusal, although the root element itself
    // is complete.
    EXPECT_FALSE(restores_whole(bytes(test::SOUND_LAYOUT.substr(test::SOUND_LAYOUT.find("<QtAdvanced")))));
    EXPECT_FALSE(restores_whole(bytes(test::SOUND_LAYOUT.substr(0, test::SOUND_LAYOUT.size() / 2))));
    EXPECT_FALSE(restores_whole(QByteArray()));
}

TEST(LayoutSettling, RestoresWholeTheFrameworksOwnSaveWithAFloatingWindow) {
    configure_framework();
    QMainWindow main;
    main.resize(900, 600);
    auto* manager = new ads::CDockManager(&main);
    for (const char* name : {"dock_one", "dock_two", "dock_three", "dock_four"}) {
        auto* dock = new ads::CDockWidget(QString::fromLatin1(name));
        dock->setObjectName(QString::fromLatin1(name));
        manager->addDockWidget(ads::LeftDockWidgetArea, dock);
    }
    // Adding a dock the manager already holds moves it. With the next two lines, the saved state
    // covers a second docked area, a floating window and a closed dock.
    manager->addDockWidget(ads::BottomDockWidgetArea, manager->findDockWidget(QStringLiteral("dock_two")));
    manager->addDockWidgetFloating(manager->findDockWidget(QStringLiteral("dock_three")));
    manager->findDockWidget(QStringLiteral("dock_four"))->toggleView(false);
    const QByteArray state = manager->saveState();
    ASSERT_EQ(manager->floatingWidgets().size(), 1);
    // The tag is written for floating containers; finding it as plain text also shows that the
    // state is uncompressed XML.
    EXPECT_TRUE(state.contains("<Geometry>")) << state.constData();
    EXPECT_TRUE(restores_whole(state)) << state.constData();
}

}  // namespace
}  // namespace pelko
