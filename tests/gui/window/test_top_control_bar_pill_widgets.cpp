// The pinned band's widgets on their own, around a stand-in for the bar: the drag gesture of a
// pill (run by a recording runner, since QDrag::exec runs a nested loop), the drop zone's index
// rule, drop line and synthetic drag events, the separator's dot and the sideways wheel.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/window/window_test_support.h"

namespace pelko::test {
namespace {

using PillProbe = detail::DraggablePillProbe;
using ZoneProbe = detail::PillDropZoneProbe;

// QApplication routes drag events only while a platform drag runs: synthetic ones go to the
// widget's own event handler.
void deliver(QWidget& w, QEvent& e) { static_cast<QObject&>(w).event(&e); }

// Stands in for the bar behind the PillHost interface. A reorder request is recorded and the row
// stays as it was, so a test can read the exact key and index the zone asked for.
class FakeBar final : public detail::PillHost {
public:
    std::set<std::string> pinned;
    QHBoxLayout* row = nullptr;
    std::vector<std::pair<std::string, int>> moves;

    bool is_pinned(const std::string& key) const override { return pinned.contains(key); }
    QHBoxLayout* pill_row() const override { return row; }
    void reorder_pill(const std::string& key, int target_index) override { moves.emplace_back(key, target_index); }
};

// Lays out pill, separator, pill and stretch at layout positions 0 to 3. The host is declared
// before the zone that refers to it, so it outlives the zone.
class PillWidgets : public ::testing::Test {
protected:
    WindowSandbox sandbox;
    FakeBar host;
    detail::PillDropZone zone{host};
    detail::DraggablePill* first = nullptr;
    detail::PillSeparator* sep = nullptr;
    detail::DraggablePill* second = nullptr;

    void SetUp() override {
        host.pinned = {"gex", "flip"};
        // The layout belongs to the zone, and the widgets added to it become the zone's children,
        // so none of them is deleted by hand.
        host.row = new QHBoxLayout(&zone);
        host.row->setContentsMargins(0, 0, 0, 0);
        host.row->setSpacing(4);
        first = pill("gex");
        sep = new detail::PillSeparator();
        second = pill("flip");
        host.row->addWidget(first);
        host.row->addWidget(sep);
        host.row->addWidget(second);
        host.row->addStretch(1);
        zone.resize(600, 40);
        // The zone is never shown, so the layout is run by hand to give the widgets their
        // positions: the first pill covers 0 to 110, the separator starts at 110 + 4 = 114 and the
        // second pill at 114 + 12 + 4 = 130.
        host.row->activate();
    }
    detail::DraggablePill* pill(const std::string& key) {
        auto* p = new detail::DraggablePill(key, host);
        // A fixed width keeps the expected positions independent of the font and the label's
        // length.
        p->setFixedWidth(110);
        return p;
    }
    // A drag event holds a plain pointer to its mime data, so the caller must keep the returned
    // object alive for as long as the event is used.
    static std::unique_ptr<QMimeData> text(const QString& t) {
        auto m = std::make_unique<QMimeData>();
        m->setText(t);
        return m;
    }
    // The middle in the zone's coordinates: 55 for the first pill and 130 + 55 = 185 for the
    // second.
    double centre(const QWidget* w) const { return w->x() + w->width() / 2.0; }
};

TEST_F(PillWidgets, IndexRuleSkipsSeparatorsAndCountsThem) {
    ASSERT_EQ(first->x(), 0);
    ASSERT_EQ(sep->x(), 114);
    ASSERT_EQ(second->x(), 130);
    struct Case {
        double x;
        int index;
    };
    // A drop goes before the first pill whose middle lies right of x. The separator is passed over
    // as a target but still takes up position 1, so the answer jumps from 0 at 54.5 to 2 at 55,
    // and becomes 3 from 185 on.
    const std::vector<Case> cases = {
        {0.0, 0},
        {centre(first) - 0.5, 0},       // the left half of the first pill
        {centre(first), 2},             // its middle already counts as right of it
        {sep->x() + 5.0, 2},            // the separator's area: the next pill's index
        {centre(second) - 0.01, 2},
        {centre(second), 3},            // right of the last middle: the stretch's position
        {590.0, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(ZoneProbe::index_at_x(zone, c.x), c.index) << c.x;
}

TEST_F(PillWidgets, DropLineStandsLeftOfTheTargetOrRightOfTheLastPill) {
    const std::string accent = QColor(QString::fromStdString(get_theme_color("accent"))).name().toStdString();
    struct Case {
        int index;
        int x;
    };
    // The line is 2 pixels wide and ends where its target begins: 0 - 2 = -2, 114 - 2 = 112, 130 -
    // 2 = 128. Index 3 is the stretch, which is no widget, so the line goes one pixel past the
    // last pill's right edge, 130 + 110 + 1 = 241. An index beyond the row, such as 7, is treated
    // the same way.
    for (const Case& c : std::vector<Case>{{0, -2}, {1, 112}, {2, 128}, {3, 241}, {7, 241}}) {
        ZoneProbe::show_indicator(zone, c.index);
        QFrame* line = ZoneProbe::indicator(zone);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->pos(), QPoint(c.x, 2)) << c.index;
        // The height is the zone's 40 pixels less 2 at the top and 2 at the bottom.
        EXPECT_EQ(line->size(), QSize(2, 36));
        EXPECT_EQ(line->styleSheet().toStdString(), "QFrame { background-color: " + accent + "; border: none; }");
        EXPECT_EQ(line->parent(), &zone);
        EXPECT_EQ(host.row->indexOf(line), -1);  // placed by position, not in the row
    }
    // At most one line at a time.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int lines = 0;
    // Pills are frames as well and are left out of the count.
    for (QFrame* f : zone.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<detail::DraggablePill*>(f)) ++lines;
    EXPECT_EQ(lines, 1);
}

TEST_F(PillWidgets, OnlyPinnedKeysAreAcceptedAndADropAsksTheBarToMove) {
    auto known = text("flip");
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, known.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(zone, enter);
    EXPECT_TRUE(enter.isAccepted());

    // The text must match a pinned key exactly: "gex " with its trailing space is refused although
    // "gex" is pinned.
    for (const QString& t : {QString("nobody"), QString(""), QString("gex ")}) {
        auto unknown = text(t);
        QDragEnterEvent refused(QPoint(10, 10), Qt::MoveAction, unknown.get(), Qt::LeftButton, Qt::NoModifier);
        deliver(zone, refused);
        EXPECT_FALSE(refused.isAccepted()) << t.toStdString();
    }
    QMimeData no_text;
    // The payload is a pinned key but under another format, so the zone finds no text to look up.
    no_text.setData("application/x-other", "gex");
    QDragEnterEvent other(QPoint(10, 10), Qt::MoveAction, &no_text, Qt::LeftButton, Qt::NoModifier);
    deliver(zone, other);
    EXPECT_FALSE(other.isAccepted());

    QDragMoveEvent move(QPoint(20, 10), Qt::MoveAction, known.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(zone, move);
    EXPECT_TRUE(move.isAccepted());
    ASSERT_NE(ZoneProbe::indicator(zone), nullptr);
    // x = 20 is left of the first middle at 55, so the index is 0 and the line stands at -2.
    EXPECT_EQ(ZoneProbe::indicator(zone)->x(), -2);

    QDragLeaveEvent leave;
    deliver(zone, leave);
    EXPECT_EQ(ZoneProbe::indicator(zone), nullptr);

    // Sent again after the leave so that a line is up when the drop arrives; otherwise its removal
    // would go untested.
    deliver(zone, move);
    QDropEvent drop(QPointF(590, 10), Qt::MoveAction, known.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(zone, drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(ZoneProbe::indicator(zone), nullptr);
    // 590 is right of the last middle, so index 3 is asked for, and the one entry shows that
    // entering and moving asked for nothing.
    EXPECT_EQ(host.moves, (std::vector<std::pair<std::string, int>>{{"flip", 3}}));

    QDropEvent blank(QPointF(10, 10), Qt::MoveAction, &no_text, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so the check below shows that the zone did not accept a drop without
    // text.
    blank.setAccepted(false);
    deliver(zone, blank);
    EXPECT_FALSE(blank.isAccepted());
    EXPECT_EQ(host.moves.size(), 1u);
}

TEST_F(PillWidgets, ADragStartsOnlyPastTheDragDistanceWithTheLeftButton) {
    std::vector<std::string> drags;
    // The runner takes the place of the nested drag loop and returns at once. It runs in the
    // middle of the gesture, which is the one moment the closed hand can be seen.
    PillProbe::set_drag_runner(*first, [&](QDrag& drag) {
        EXPECT_EQ(first->cursor().shape(), Qt::ClosedHandCursor);
        EXPECT_TRUE(drag.pixmap().isNull());
        drags.push_back(drag.mimeData()->text().toStdString());
    });
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, first->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(first, &e);
    };
    const int far = QApplication::startDragDistance();

    send(QEvent::MouseMove, {40, 5}, Qt::NoButton, Qt::LeftButton);  // no press pending
    send(QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
    // The distance is more than enough here, so it must be the right button that keeps the drag
    // from starting.
    send(QEvent::MouseMove, {5 + far + 5, 5}, Qt::NoButton, Qt::RightButton);
    EXPECT_TRUE(drags.empty());
    EXPECT_FALSE(PillProbe::drag_start(*first));

    send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(PillProbe::drag_start(*first), QPoint(5, 5));
    // One pixel down adds to the sideways part. With a drag distance of 10, the move from (5, 5)
    // to (13, 6) measures 8 + 1 = 9, one short; the next goes to (14, 6), 9 + 1 = 10, and starts
    // the drag.
    send(QEvent::MouseMove, {5 + far - 2, 6}, Qt::NoButton, Qt::LeftButton);  // Manhattan length far - 1
    EXPECT_TRUE(drags.empty());
    send(QEvent::MouseMove, {5 + far - 1, 6}, Qt::NoButton, Qt::LeftButton);  // exactly the distance
    EXPECT_EQ(drags, (std::vector<std::string>{"gex"}));
    // Starting a drag uses up the press, so further moves need a new press before another drag can
    // begin.
    EXPECT_FALSE(PillProbe::drag_start(*first));
    EXPECT_EQ(first->cursor().shape(), Qt::OpenHandCursor);

    // A release forgets the press.
    send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    // This is 55 pixels from the press, yet the count must stay at one because the release cleared
    // the start point.
    send(QEvent::MouseMove, {60, 5}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(drags.size(), 1u);
}

TEST_F(PillWidgets, SeparatorPaintsACentredDot) {
    EXPECT_EQ(sep->width(), 12);
    EXPECT_TRUE(sep->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(sep->dot_color(), QColor("#4CD964"));
    // At 12 by 20 the centre is (6, 10) and the dot reaches 2 pixels to either side, so it covers
    // columns 4 to 7. Columns 3 and 8 are the nearest that must stay empty.
    sep->resize(12, 20);
    auto paint = [&] {
        QImage img(12, 20, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it needs clearing before alpha 0 can mean "not
        // painted".
        img.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out the window background, which would otherwise fill
        // the pixels around the dot.
        sep->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    QImage img = paint();
    EXPECT_EQ(img.pixelColor(5, 9), QColor("#4CD964"));
    EXPECT_EQ(img.pixelColor(6, 10), QColor("#4CD964"));
    EXPECT_EQ(img.pixelColor(3, 10).alpha(), 0);  // the dot's left edge is at 4 px
    EXPECT_EQ(img.pixelColor(8, 10).alpha(), 0);
    EXPECT_EQ(img.pixelColor(5, 6).alpha(), 0);
    sep->set_dot_color(QColor("#ff0000"));
    EXPECT_EQ(paint().pixelColor(5, 9), QColor("#ff0000"));
}

TEST_F(PillWidgets, AVerticalWheelNotchScrolls120PixelsSideways) {
    detail::HScrollArea area;
    // A minimum width of 0 lets the band shrink below the width of its content.
    EXPECT_EQ(area.minimumSizeHint().width(), 0);
    auto* content = new QWidget();
    content->setFixedSize(2000, 30);
    area.setWidget(content);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(200, 40);
    // The area is never shown, so the range is set by hand to content less view, 2000 - 200 =
    // 1800. Starting at 500 leaves room to scroll both ways.
    area.horizontalScrollBar()->setRange(0, 1800);
    area.horizontalScrollBar()->setValue(500);
    auto wheel = [&](QPoint delta) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        // Wheel events are created accepted, so the flag is cleared first to make the result
        // reflect the area's own handling.
        e.setAccepted(false);
        // A scroll area receives its wheel events through the viewport, so that is where the event
        // is sent.
        QApplication::sendEvent(area.viewport(), &e);
        return e.isAccepted();
    };
    EXPECT_TRUE(wheel({0, 120}));
    EXPECT_EQ(area.horizontalScrollBar()->value(), 380);  // forward: toward the band's start
    EXPECT_TRUE(wheel({0, -240}));
    // The angle is subtracted from the value, one pixel per unit: 500 - 120 = 380, then 380 + 240
    // = 620.
    EXPECT_EQ(area.horizontalScrollBar()->value(), 620);
    // A purely horizontal turn goes through the base class's handling.
    wheel({-120, 0});
    // 620 would mean the turn had no effect, and 500 that it had become a step of 120 pixels back.
    EXPECT_NE(area.horizontalScrollBar()->value(), 620);
    EXPECT_NE(area.horizontalScrollBar()->value(), 500);
}

// Runs the whole path with a real bar in place of the fake: the zone looks up the key, works out
// the index and asks for the move, and the bar reorders its pills and saves the new order.
TEST_F(PillWidgets, TheRealBarReordersOnADropBetweenItsPills) {
    pelko::TopControlBar bar;
    bar.add_pinned_metric("a", "A", "S1");
    bar.add_pinned_metric("b", "B", "S2");
    bar.add_pinned_metric("c", "C", "S2");
    detail::PillDropZone* z = detail::TopControlBarProbe::drop_zone(bar);
    z->resize(600, 40);
    // The bar is not shown either, so without this the pills would have no positions from which to
    // work out the drop point.
    detail::TopControlBarProbe::pill_row(bar)->activate();
    const auto c = detail::TopControlBarProbe::pill(bar, "c")->container;
    auto mime = text("a");
    // Dropped right of the last pill's middle: "a" moves to the end.
    QDropEvent drop(QPointF(c->x() + c->width() / 2.0 + 1, 10), Qt::MoveAction, mime.get(), Qt::LeftButton,
                    Qt::NoModifier);
    deliver(*z, drop);
    EXPECT_EQ(detail::TopControlBarProbe::pill_order(bar), (std::vector<std::string>{"b", "c", "a"}));
    // The saved list follows the new order, and "a" keeps its own label and third value as it
    // moves.
    EXPECT_EQ(sandbox.store->UI_SETTINGS.get("pinned_metrics"),
              Json::parse(R"([["b", "B", "S2"], ["c", "C", "S2"], ["a", "A", "S1"]])"));
}

}  // namespace
}  // namespace pelko::test
