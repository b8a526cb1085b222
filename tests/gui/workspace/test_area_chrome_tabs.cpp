// Dock tab painting and the tab strip's overflow: the dressing, the card and separators, the gap
// handed to the panel, the overflow table and the revealer.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <ElidingLabel.h>

#include "gui/workspace/tab_bar_painter.h"
#include "gui/workspace/dock_fixture.h"

namespace pelko::test {
namespace {

using AProbe = detail::AreaChromeProbe;
using RProbe = detail::OverflowRevealerProbe;
constexpr int NO_MAX = detail::NO_MAX;

// The black fill marks what the widget leaves unpainted, so the pixel tests read black as "nothing
// drawn here". The empty render flags leave out the window background and the child widgets, so a
// tab's label cannot cover the pixels being checked.
QImage render(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    w->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

// Dressing must be repeatable: the same tab is dressed twice, and then two presses must give two
// notices. A second active filter would double them to four.
TEST(TabPainter, DressesOnceAndReportsEveryPress) {
    std::vector<ads::CDockWidget*> pressed;
    TabPainter painter(nullptr, [&](ads::CDockWidget* d) { pressed.push_back(d); });
    ads::CDockWidget dock("Alpha");
    ads::CDockWidgetTab* tab = dock.tabWidget();
    painter.dress(tab);
    painter.dress(tab);
    EXPECT_TRUE(tab->property(detail::DRESSED).toBool());
    EXPECT_EQ(tab->minimumHeight(), TAB_STRIP_HEIGHT);
    EXPECT_EQ(tab->maximumHeight(), TAB_STRIP_HEIGHT);
    EXPECT_EQ(tab->contentsMargins(), QMargins(TAB_PAD_H, 0, TAB_PAD_H, 0));
    auto* label = tab->findChild<ads::CElidingLabel*>("dockWidgetTabLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font(), ConnectedTabBarPainter::tab_font());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->elideMode(), Qt::ElideRight);

    // The callback is told of right presses as well as left ones, and it receives the dock that
    // owns the tab, not the tab.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(tab, &press);  // the framework still gets it
    }
    ASSERT_EQ(pressed.size(), 2u);  // one filter: one notice per press
    EXPECT_EQ(pressed[0], &dock);
    EXPECT_EQ(pressed[1], &dock);
}

// An application style sheet can override a font set on a label when the label is polished. The
// rule here matches every QLabel, so the tab font has to survive it.
TEST(TabPainter, TheLabelKeepsItsFontUnderTheApplicationSheet) {
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet("QLabel { font-size: 13px; }");
    {
        // The inner scope destroys the dock and the painter before the old sheet is put back, so
        // the restyling does not touch them.
        TabPainter painter(nullptr, {});
        ads::CDockWidget dock("Alpha");
        painter.dress(dock.tabWidget());
        auto* label = dock.tabWidget()->findChild<ads::CElidingLabel*>("dockWidgetTabLabel");
        ASSERT_NE(label, nullptr);
        // The dock is never shown, so polishing is forced; otherwise the sheet might not have been
        // applied to the label yet and the check would prove nothing.
        label->ensurePolished();
        const QFont want = ConnectedTabBarPainter::tab_font();
        EXPECT_EQ(label->font().pointSize(), want.pointSize());
        EXPECT_EQ(label->font().weight(), want.weight());
        EXPECT_EQ(label->font().letterSpacing(), want.letterSpacing());
    }
    qApp->setStyleSheet(before);
}

class DockTabs : public ::testing::Test {
protected:
    void SetUp() override {
        area = host.group(3);
        host.main->resize(900, 400);
        host.show();
    }
    // Looks the tab up afresh on each call, so the index follows the strip's present order after
    // panels are added.
    ads::CDockWidgetTab* tab(int i) { return area->titleBar()->tabBar()->tab(i); }
    DockHost host;
    ads::CDockAreaWidget* area = nullptr;
};

TEST_F(DockTabs, TheActiveCardAndTheSeparators) {
    area->setCurrentIndex(1);
    next_turn();
    // The first tab has no left neighbour, which counts as not active. The third has the active
    // second tab on its left.
    EXPECT_FALSE(detail::TabPainterProbe::left_neighbour_is_active(tab(0)));
    EXPECT_TRUE(detail::TabPainterProbe::left_neighbour_is_active(tab(2)));

    const QImage first = render(tab(0));
    const QImage active = render(tab(1));
    const QImage third = render(tab(2));
    // The separator belongs to the tab on its right and is drawn in that tab's column 0. It covers
    // rows 5 to 17, 13 pixels in all, and the rows just outside, 4 and 18, must stay black.
    EXPECT_NE(first.pixelColor(0, 11), QColor(Qt::black));  // the separator at its own left edge
    EXPECT_EQ(first.pixelColor(0, 4), QColor(Qt::black));    // from y = 5 ...
    EXPECT_NE(first.pixelColor(0, 17), QColor(Qt::black));   // ... to y = 17
    EXPECT_EQ(first.pixelColor(0, 18), QColor(Qt::black));
    EXPECT_EQ(third.pixelColor(0, 11), QColor(Qt::black));   // the card's side stands there
    const int w = active.width();
    EXPECT_EQ(active.pixelColor(0, 11), token("ui_panel_border"));
    EXPECT_EQ(active.pixelColor(w - 1, 11), token("ui_panel_border"));
    // The card's outline runs down both sides and along the bottom row. No line crosses the top:
    // the body colour is already there at row 2, while the side line reaches up to row 0.
    EXPECT_EQ(active.pixelColor(w / 2, TAB_STRIP_HEIGHT - 1), token("ui_panel_border"));
    EXPECT_EQ(active.pixelColor(4, 2), token("bg_main"));  // the body, open at the top
    EXPECT_EQ(active.pixelColor(0, 0), token("ui_panel_border"));
}

TEST_F(DockTabs, AnActiveFirstTabAndTheGapHandOff) {
    area->setCurrentIndex(0);
    next_turn();
    // With the first tab active, the second leaves out its separator because the card's right side
    // already divides them; the third draws its own again.
    EXPECT_EQ(render(tab(1)).pixelColor(0, 11), QColor(Qt::black));
    EXPECT_NE(render(tab(2)).pixelColor(0, 11), QColor(Qt::black));
    BasePanel* panel = panel_of(area->currentDockWidget());
    // The span tells the panel which stretch of its edge to leave open above the active tab. For a
    // first tab 80 pixels wide it would be 0 to 80: flush on the left, where card and panel start
    // together, and not on the right, where more tabs follow.
    const auto& span = detail::BasePanelProbe::tab_gap_span(*panel);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->x1, 0.0);
    EXPECT_EQ(span->x2, static_cast<double>(tab(0)->width()));
    EXPECT_TRUE(span->flush_l);
    EXPECT_FALSE(span->flush_r);
    EXPECT_EQ(tab(0)->mapTo(area, QPoint(0, 0)).y(), area->height() - TAB_STRIP_HEIGHT);  // under the card
}

TEST_F(DockTabs, BigPictureOutline) {
    ads::CDockWidget* big = host.dock("vrp", "Daily VRP", PanelCategory::BigPicture);
    host.manager->addDockWidget(ads::CenterDockWidgetArea, big, area);
    next_turn();
    EXPECT_EQ(QColor(detail::TabPainterProbe::outline_colour(big->tabWidget())), token("text_secondary"));
    // The colour follows the panel's category, not whether the tab is active: this tab is in the
    // background and still reports the ordinary border.
    EXPECT_EQ(QColor(detail::TabPainterProbe::outline_colour(tab(0))), token("ui_panel_border"));
    EXPECT_EQ(render(big->tabWidget()).pixelColor(0, 11), token("text_secondary"));
}

// ---- overflow --------------------------------------------------------------------------------

struct OverflowCase {
    const char* what;
    // Natural widths in tab order; the caps in the plan use the same indices.
    std::vector<int> widths;
    // Index of the current tab, or -1 when there is none.
    int active;
    int avail;
    OverflowPlan plan;
};

// A cap of NO_MAX leaves a tab at its natural width and 0 collapses it. The hidden list holds the
// collapsed indices, and the last field is the revealer's x, empty when no revealer is needed.
// Without room or without tabs the whole plan is empty.
TEST(TabOverflow, PlanTable) {
    // The revealer takes 26 pixels, as 100 - 74 shows. Widths 80, 90, 100 and 70 add up to 340, so
    // 340 fits. At 339 only 313 remain beside the revealer: the first three use 270, the fourth
    // would need 340, so it is hidden and the revealer sits at 270. With 20 available, 20 - 26
    // puts the revealer at -6 while the active tab keeps a cap of 1. In the "first misfit" row the
    // 30 would fit after the 50, yet it is hidden because the 200 before it did not.
    const std::vector<OverflowCase> cases{
        {"all fit exactly", {80, 90, 100, 70}, 2, 340, {{NO_MAX, NO_MAX, NO_MAX, NO_MAX}, {}, std::nullopt}},
        {"one pixel short", {80, 90, 100, 70}, 2, 339, {{NO_MAX, NO_MAX, NO_MAX, 0}, {3}, 270}},
        {"the first misfit ends the prefix", {50, 200, 30}, 0, 150, {{NO_MAX, 0, 0}, {1, 2}, 50}},
        {"active capped beside the revealer", {40, 150}, 1, 100, {{0, 74}, {0}, 74}},
        {"no active tab", {60, 60, 60}, -1, 150, {{NO_MAX, NO_MAX, 0}, {2}, 120}},
        {"no active, the first too wide", {300, 40}, -1, 200, {{0, 0}, {0, 1}, 0}},
        {"narrower than the revealer", {40, 50}, 0, 20, {{1, 0}, {1}, -6}},
        {"a lone active tab wider than the area", {250}, 0, 200, {{200}, {}, std::nullopt}},
        {"a lone inactive tab wider than the area", {250}, -1, 200, {{0}, {0}, 0}},
        {"no room", {40}, 0, 0, {}},
        {"no tabs", {}, -1, 300, {}},
    };
    for (const OverflowCase& c : cases) EXPECT_EQ(plan_overflow(c.widths, c.active, c.avail), c.plan) << c.what;
}

// Counts layout requests the pass causes on the strip.
class LayoutRequests final : public QObject {
public:
    int count = 0;
    // Returning false lets the event through, so counting does not change the layout being
    // measured.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

TEST_F(DockTabs, ANarrowAreaCollapsesTabsAndARepeatedPassWritesNothing) {
    // Five more panels make eight tabs, too many for the 300 pixel window set below.
    for (int i = 3; i < 8; ++i) host.manager->addDockWidget(ads::CenterDockWidgetArea, host.dock("wide_panel_" + std::to_string(i)), area);
    area->setCurrentIndex(0);
    next_turn();
    host.main->resize(300, 400);  // the area's resize relayouts the strip at once
    QCoreApplication::sendPostedEvents();
    AreaChrome* chrome = chrome_of(area);
    OverflowRevealer* revealer = AProbe::revealer(*chrome);
    ads::CDockAreaTabBar* bar = area->titleBar()->tabBar();
    std::vector<int> widths;
    // Size hints are used because the tabs' current widths may already be cut by the caps, and the
    // plan has to start from natural widths.
    for (int i = 0; i < bar->count(); ++i) widths.push_back(bar->tab(i)->sizeHint().width());
    // The expected plan comes from the same function the table test covers, so this test checks
    // that the plan is applied to the widgets, not its arithmetic. The 0 matches the current index
    // set above.
    const OverflowPlan plan = plan_overflow(widths, 0, area->width());
    ASSERT_FALSE(plan.hidden.empty());
    for (int i = 0; i < bar->count(); ++i) EXPECT_EQ(bar->tab(i)->maximumWidth(), plan.caps[i]) << i;
    EXPECT_TRUE(revealer->isVisible());
    EXPECT_EQ(revealer->geometry(), QRect(*plan.revealer_x, area->height() - TAB_STRIP_HEIGHT, OVERFLOW_W,
                                          TAB_STRIP_HEIGHT));
    EXPECT_EQ(RProbe::hidden(*revealer).size(), plan.hidden.size());

    LayoutRequests requests;
    bar->installEventFilter(&requests);
    for (int i = 0; i < bar->count(); ++i) bar->tab(i)->installEventFilter(&requests);
    // Requests left over from the resize are delivered before the counter is cleared, so only
    // those caused by the next pass are counted.
    QCoreApplication::sendPostedEvents();
    requests.count = 0;
    chrome->layout_tabs();
    // Layout requests are posted, not sent, so the queue has to be emptied before a count of zero
    // means anything.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(requests.count, 0);

    host.main->resize(1400, 400);
    QCoreApplication::sendPostedEvents();
    next_turn();
    // Widening must lift every cap again; a leftover 0 would keep a tab collapsed although there
    // is room.
    for (int i = 0; i < bar->count(); ++i) EXPECT_EQ(bar->tab(i)->maximumWidth(), NO_MAX);
    EXPECT_FALSE(revealer->isVisible());
}

TEST_F(DockTabs, TheRevealersMenuListsTitlesAsTheyAre) {
    ads::CDockWidget* alpha = host.dock("alpha", "Alpha & Co");
    ads::CDockWidget* beta = host.dock("beta", "Beta");
    host.manager->addDockWidget(ads::CenterDockWidgetArea, alpha, area);
    host.manager->addDockWidget(ads::CenterDockWidgetArea, beta, area);
    OverflowRevealer* revealer = AProbe::revealer(*chrome_of(area));
    // The revealer is filled by hand, so the menu can be tested without making the strip overflow.
    revealer->show_for({alpha, beta}, 10, area->height() - TAB_STRIP_HEIGHT);
    std::unique_ptr<QMenu> menu(RProbe::build_menu(*revealer));
    ASSERT_EQ(menu->actions().size(), 2);
    // QMenu reads a single ampersand as a shortcut marker, so the title's own one is doubled to be
    // displayed literally.
    EXPECT_EQ(menu->actions()[0]->text(), "Alpha && Co");  // never a mnemonic
    EXPECT_EQ(menu->actions()[1]->text(), "Beta");
    menu->actions()[1]->trigger();
    EXPECT_EQ(area->currentDockWidget(), beta);
    // The first menu is destroyed before the right press, so the child search below cannot find it
    // and can only report a menu opened by that press.
    menu.reset();

    // Another button opens nothing.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(revealer->mapToGlobal(QPoint(5, 5))),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(revealer, &right);
    EXPECT_EQ(revealer->findChild<QMenu*>(), nullptr);
}

TEST_F(DockTabs, TheRevealerIconColour) {
    OverflowRevealer* revealer = AProbe::revealer(*chrome_of(area));
    revealer->show_for({}, 0, 0);
    const QImage img = render(revealer);
    bool secondary = false;
    // Antialiased edges blend the icon colour with what lies behind it, so one pixel of the exact
    // colour anywhere in the image is enough.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) secondary |= img.pixelColor(x, y) == token("text_secondary");
    EXPECT_TRUE(secondary);
}

}  // namespace
}  // namespace pelko::test
