// Crosshair records and value box, the nearest-time lookup, the crosshair host (render counts,
// hover, handles, failures) and the time-sync group with a private instance.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <tuple>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "gui/charts/backdrop_team.h"
#include "gui/charts/crosshair.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/crosshair_sync.h"
#include "gui/charts/crosshair_test_chart.h"
#include "gui/charts/strike_view.h"
#include "gui/charts/time_lookup.h"
#include "gui/theme/theme_manager.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using detail::CrosshairHostProbe;

// --- value box ------------------------------------------------------------------------------------

TEST(ReadoutLines, PacksGreedilyBetweenFields) {
    // The structured binding refers to the shared font and its metrics, so widths measured here
    // match those that readout_lines is given.
    const auto& [font, fm] = _readout_font();
    const QString sep = QString::fromLatin1(READOUT_SEP);
    // An empty field list still yields one line, an empty one, so a caller that counts lines gets
    // 1 rather than 0.
    EXPECT_EQ(readout_lines({}, 100, fm), std::vector<QString>{QString()});
    const std::vector<QString> fields{"14:32", "Spot 6301.20", "IV 14.2%"};
    // The limit has to include both separators, because the fit test measures the joined text and
    // not the sum of the bare fields.
    const double all = fm.horizontalAdvance(fields[0] + sep + fields[1] + sep + fields[2]);
    EXPECT_EQ(readout_lines(fields, all, fm).size(), 1u);  // exactly the width stays on one line
    const auto two = readout_lines(fields, all - 1.0, fm);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], fields[2]);
    // A zero or negative limit is accepted as input and gives one field per line, in the original
    // order.
    for (const double w : {0.0, -5.0}) EXPECT_EQ(readout_lines(fields, w, fm), fields);
    // A field wider than the limit stands alone and whole; nothing moves up past it.
    const QString wide(60, QLatin1Char('W'));
    // The limit is one pixel short of the wide field. "b" would fit beside "a", but packing never
    // looks back, so the field order survives as three lines.
    const auto lines = readout_lines({"a", wide, "b"}, fm.horizontalAdvance(wide) - 1.0, fm);
    EXPECT_EQ(lines, (std::vector<QString>{"a", wide, "b"}));
    // Same objects on every call.
    EXPECT_EQ(&_readout_font(), &_readout_font());
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSize(), 8);
}

TEST(LevelFields, NamedValuesThenOneGtbrField) {
    const auto price = [](double v) { return QString::number(v, 'f', 2); };
    // An absent value drops its field, while 0.0 counts as a real value and is printed. Testing
    // the number for truth instead of the optional for presence would lose "Put Wall 0.00".
    EXPECT_EQ(level_fields({{"PFlip", 5000.0}, {"Call Wall", std::nullopt}, {"Put Wall", 0.0}}, price),
              (std::vector<QString>{"PFlip 5000.00", "Put Wall 0.00"}));
    // The range field needs both ends. With only 4990 given, nothing of it appears, not even the
    // lower end.
    EXPECT_EQ(level_fields({{"PFlip", 1.0}}, price, {4990.0, std::nullopt}), std::vector<QString>{"PFlip 1.00"});
    EXPECT_EQ(level_fields({}, price, {4990.0, 5010.5}), std::vector<QString>{"GTBR 4990.00-5010.50"});
    EXPECT_TRUE(level_fields({}, price).empty());
}

// --- nearest-time lookup --------------------------------------------------------------------------

std::shared_ptr<const std::vector<double>> epochs(std::vector<double> v) {
    // The lookup takes shared ownership of a vector it sees as const, so the temporary built here
    // lives as long as the lookup does.
    return std::make_shared<const std::vector<double>>(std::move(v));
}

TEST(TimeLookup, NearestTiesToTheEarlierAndEqualEpochsToTheFirst) {
    // Having no epochs, whether by default construction or through an empty vector, gives an empty
    // result instead of index 0, which would point past the data.
    EXPECT_FALSE(TimeLookup().nearest(5));
    EXPECT_FALSE(TimeLookup(epochs({})).follow(5));
    const TimeLookup one(epochs({100}));
    // nearest has no distance limit, so a time a billion seconds away still finds the only epoch.
    // follow does have one: with no spacing to measure it uses 90 s, so 190 matches epoch 100 and
    // 190.5 does not.
    EXPECT_EQ(one.nearest(-1e9), 0u);
    EXPECT_EQ(one.follow(190), 0u);
    EXPECT_FALSE(one.follow(190.5));
    const TimeLookup lk(epochs({10, 20, 30, 30, 30, 40}));
    // 15 is 5 away from both 10 and 20 and takes the earlier, index 0. An exact 30 gives the first
    // of the three equal epochs, index 2, but 30.1 gives 4, the last of them, as that is the entry
    // directly before it. Times outside the range clamp to the first or last index.
    const std::pair<double, std::size_t> cases[] = {{15, 0}, {15.1, 1}, {30, 2}, {30.1, 4}, {0, 0}, {99, 5}, {20, 1}};
    for (const auto& [t, i] : cases) EXPECT_EQ(lk.nearest(t), i) << t;
    // The free function must agree with the class on the same data, including the run of equal
    // epochs.
    EXPECT_EQ(nearest_index(std::vector<double>{10, 20, 30, 30, 30, 40}, 30.1), 4u);
}

TEST(TimeLookup, FollowMatchesNothingBeyondTheGapTolerance) {
    std::vector<double> ten;
    for (int i = 0; i < 50; ++i) ten.push_back(1000 + 10.0 * i);
    const TimeLookup lk(epochs(ten));
    // The tolerance is worked out lazily: it is empty until the first follow call, and nearest
    // does not need it.
    EXPECT_FALSE(lk.tolerance());
    // The limit is inclusive, so exactly 90 s past the last epoch still matches, while 90.5 s does
    // not. The same distance applies before the first epoch.
    EXPECT_EQ(lk.follow(ten.back() + 90.0), 49u);
    EXPECT_DOUBLE_EQ(*lk.tolerance(), 90.0);
    EXPECT_FALSE(lk.follow(ten.back() + 90.5));
    EXPECT_FALSE(lk.follow(ten.front() - 91.0));
    // A 200 s hole leaves 20 s in its middle where nothing follows.
    std::vector<double> gap = ten;
    // The two runs are 200 s apart and each reaches 90 s into the hole. At +95 the left run is 95
    // s away and the right one 105 s, so neither matches; at +110 the right run is exactly 90 s
    // away and index 50 is found.
    for (int i = 0; i < 50; ++i) gap.push_back(ten.back() + 200.0 + 10.0 * i);
    const TimeLookup lg(epochs(gap));
    EXPECT_EQ(lg.follow(ten.back() + 90.0), 49u);
    EXPECT_FALSE(lg.follow(ten.back() + 95.0));
    EXPECT_FALSE(lg.follow(ten.back() + 105.0));
    EXPECT_EQ(lg.follow(ten.back() + 110.0), 50u);
    // 300 s apart: 900 capped at 600.
    const TimeLookup wide(epochs({0, 300, 600, 900}));
    ASSERT_TRUE(wide.follow(0));
    EXPECT_DOUBLE_EQ(*wide.tolerance(), 600.0);
}

TEST(TimeLookup, KeyedRowsAndAToleranceFixedAtTheFirstFollow) {
    using Row = std::array<double, 3>;
    // The test keeps a mutable pointer to the vector that the lookup reads through a pointer to
    // const, so the later push_back changes the very data the lookup holds.
    auto rows = std::make_shared<std::vector<Row>>(std::vector<Row>{{100, 1, 2}, {110, 3, 4}, {120, 5, 6}});
    // The braces matter: with parentheses this line would declare a function taking a parameter
    // named rows, not create a lookup.
    const TimeLookup lk{std::shared_ptr<const std::vector<Row>>(rows)};
    EXPECT_EQ(lk.nearest(114), 1u);
    EXPECT_EQ(lk.follow(210), 2u);  // 90 s floor
    rows->push_back({1000, 0, 0});   // the caller broke the contract; the tolerance stays
    EXPECT_DOUBLE_EQ(*lk.tolerance(), 90.0);
    using Tuple = std::tuple<double, int>;
    // The time is the first element of a row, for tuples as for arrays. 6.5 lies 0.5 from 7 and
    // 1.5 from 5, so index 1 wins.
    const TimeLookup tup(std::make_shared<const std::vector<Tuple>>(std::vector<Tuple>{{5.0, 1}, {7.0, 2}}));
    EXPECT_EQ(tup.nearest(6.5), 1u);
}

// --- host ---------------------------------------------------------------------------------------

class CrosshairHostTest : public ::testing::Test {
protected:
    // Colours come from the process-wide theme manager, so each test applies a known theme before
    // it compares pixels.
    void SetUp() override { get_theme_manager().apply_theme("tallmere"); }
    // Paints the chart as its paint handler would, at `dpr`.
    QImage paint(TestChart& chart, double dpr = 1.0) {
        // The image is sized in physical pixels, logical size times dpr. A side of at least 1
        // keeps the image non-null when the chart has zero width, since QPainter cannot paint on a
        // null image.
        QImage img(QSize(std::max(chart.width(), 1), std::max(chart.height(), 1)) * dpr,
                   QImage::Format_ARGB32_Premultiplied);
        // This must precede the QPainter, which then maps logical chart coordinates onto the
        // larger image.
        img.setDevicePixelRatio(dpr);
        // Starting from white means that a black pixel in a later check was painted by the chart
        // and is not just untouched image.
        img.fill(Qt::white);
        QPainter p(&img);
        CrosshairHostProbe::paint(chart, p, {chart.width(), chart.height(), dpr});
        return img;
    }
    CrosshairSync sync;  // private group; outlives the charts below
};

TEST_F(CrosshairHostTest, OnlyApplicationRepaintsRenderTheBackdrop) {
    TestChart chart(true, &sync);
    chart.set_data(20);
    paint(chart);
    EXPECT_EQ(chart.renders, 1);
    paint(chart);  // an expose: the blit is reused
    EXPECT_EQ(chart.renders, 1);
    CrosshairHostProbe::move(chart, {50, 50});  // cursor only
    paint(chart);
    EXPECT_EQ(chart.renders, 1);
    // Only update() called on the host marks the backdrop stale; the render itself waits for the
    // next paint.
    chart.update();
    EXPECT_FALSE(chart.backdrop_valid());
    paint(chart);
    EXPECT_EQ(chart.renders, 2);
    // The device pixel ratio is part of the key: another screen re-renders at its own size.
    paint(chart, 2.0);
    EXPECT_EQ(chart.renders, 3);
    // The chart is 220 by 120 logical pixels, so a ratio of 2 needs a 440 by 240 pixmap.
    EXPECT_EQ(chart.backdrop()->size(), QSize(440, 240));
    EXPECT_EQ(chart.backdrop()->devicePixelRatio(), 2.0);
    chart.resize(300, 120);  // a resize re-renders without any update
    paint(chart, 2.0);
    EXPECT_EQ(chart.renders, 4);
    // An update issued while the backdrop paints costs one more render at the next paint.
    chart.update_while_painting = true;
    // The count goes from 4 to 5 with the first paint, whose own update leaves the backdrop stale
    // again, and to 6 with the second. The third paint adds none, so one such update does not turn
    // into endless rendering.
    chart.update();
    paint(chart, 2.0);
    paint(chart, 2.0);
    EXPECT_EQ(chart.renders, 6);
    paint(chart, 2.0);
    EXPECT_EQ(chart.renders, 6);
    // A zero-width widget gets a one-pixel pixmap.
    chart.resize(0, 120);
    paint(chart);
    EXPECT_EQ(chart.backdrop()->width(), 1);
}

// The team takes a screen update's stale charts in the order the window paints them, whatever
// the order they went stale in, so the chart painted first is ready first.
TEST_F(CrosshairHostTest, ConcurrencyStaleChartsStartInTheOrderTheWindowPaintsThem) {
    // With no workers there are no batch jobs whose order could be checked.
    if (BackdropTeam::shared().size() == 0) GTEST_SKIP() << "a machine this small paints every backdrop on the GUI thread";
    QWidget window;
    auto* column = new QWidget(&window);
    auto* below = new QVBoxLayout(&window);
    auto* inside = new QVBoxLayout(column);
    // The last argument lets the team paint this chart. The layouts reparent the charts to their
    // widgets, so the window on the stack ends up owning them.
    auto* first = new TestChart(false, &sync, nullptr, true);
    auto* second = new TestChart(false, &sync, nullptr, true);
    auto* last = new TestChart(false, &sync, nullptr, true);
    inside->addWidget(first);
    inside->addWidget(second);
    below->addWidget(column);
    below->addWidget(last);
    window.resize(300, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // This drains whatever the first paints listed, so the batch below holds just the three
    // updates made next.
    CrosshairHost::start_stale_backdrops(&window);  // the first paints' listing
    CrosshairHost::finish_stale_backdrops();

    // The updates run in reverse of the paint order, so jobs numbered by the order of going stale
    // would come out as 2, 1, 0.
    last->update();
    second->update();
    first->update();
    CrosshairHost::start_stale_backdrops(&window);
    // Job numbers are read between start and finish, while the batch is open.
    const std::vector<int> jobs{CrosshairHostProbe::batch_job(*first), CrosshairHostProbe::batch_job(*second),
                                CrosshairHostProbe::batch_job(*last)};
    CrosshairHost::finish_stale_backdrops();
    EXPECT_EQ(jobs, (std::vector<int>{0, 1, 2}));
    for (TestChart* c : {first, second, last}) EXPECT_TRUE(c->backdrop_valid());

    // The window's charts the team may paint: shown, alive, its own.
    auto* on_gui = new TestChart(false, &sync, column);
    on_gui->show();
    TestChart elsewhere(false, &sync, nullptr, true);
    elsewhere.show();
    second->hide();
    delete first;
    EXPECT_EQ(CrosshairHost::team_charts(&window), (std::vector<QWidget*>{last}));
}

TEST_F(CrosshairHostTest, ASignalConnectedToTheHostsSlotMarksTheBackdropStale) {
    TestChart chart(false);
    StrikeView view;
    // The connection must name the host's update. QWidget::update is not virtual, so connecting to
    // that one would schedule a paint without marking the backdrop stale.
    QObject::connect(&view, &StrikeView::retargeted, &chart, qOverload<>(&CrosshairHost::update));
    paint(chart);
    ASSERT_TRUE(chart.backdrop_valid());
    const std::vector<double> ladder{4990, 5000, 5010};
    // Giving the view its first ladder makes it emit retargeted. The flag drops as soon as the
    // signal arrives, before anything is painted.
    view.update({.spot = 5000.0, .ladder = ladder, .step = 5.0, .count = 40});
    EXPECT_FALSE(chart.backdrop_valid());
    paint(chart);
    EXPECT_EQ(chart.renders, 2);
}

TEST_F(CrosshairHostTest, HidingFreesThePixmapAndThePaintHandlerUsesTheCache) {
    TestChart chart(true, &sync);
    chart.set_data(20);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.repaint();
    // The window system may paint more than once while showing, so the count is taken as a
    // baseline and not assumed to be 1.
    const int after_show = chart.renders;
    EXPECT_GE(after_show, 1);
    EXPECT_TRUE(chart.backdrop());
    chart.repaint();  // toolkit repaint: no render
    EXPECT_EQ(chart.renders, after_show);
    chart.hide();
    EXPECT_FALSE(chart.backdrop());
    EXPECT_FALSE(chart.backdrop_valid());
    chart.show();
    (void)chart.grab();  // the first paint after showing renders again
    EXPECT_EQ(chart.renders, after_show + 1);
}

TEST_F(CrosshairHostTest, HoverSnapsPublishesOncePerDataPointAndClearsOffThePlot) {
    TestChart a(true, &sync), b(true, &sync);
    // A group shares nothing until it has an enabled source, so tests about linked charts install
    // one first.
    sync.set_enabled_source([] { return true; });
    for (TestChart* c : {&a, &b}) {
        c->set_data(21);  // 1000..1200 over x 10..210: 10 px per point
        // Painting comes before any hover, because the pointer is sampled against the frame that
        // the last render left behind.
        paint(*c);
    }
    CrosshairHostProbe::move(a, {50, 60});  // nearest 1040
    EXPECT_EQ(a.published_time(), 1040.0);
    EXPECT_EQ(b.linked_time(), 1040.0);
    EXPECT_FALSE(a.linked_time());  // the publisher never receives its own moment
    const int links = b.links;
    // x 53 is time 1043, which still snaps to 1040, so nothing is sent and b.links stays put. x 56
    // is 1046, which snaps to 1050 and is sent once.
    CrosshairHostProbe::move(a, {53, 70});  // the same data point
    EXPECT_EQ(b.links, links);
    CrosshairHostProbe::move(a, {56, 70});  // the next one
    EXPECT_EQ(b.linked_time(), 1050.0);
    EXPECT_EQ(b.links, links + 1);
    // The edge of the plot counts as inside; one pixel beyond does not.
    CrosshairHostProbe::move(a, {210, 110});
    EXPECT_TRUE(a.pointer());
    CrosshairHostProbe::move(a, {211, 110});
    EXPECT_FALSE(a.pointer());
    EXPECT_FALSE(b.linked_time());
    CrosshairHostProbe::move(a, {100, 50});
    CrosshairHostProbe::leave(a);
    EXPECT_FALSE(b.linked_time());
}

TEST_F(CrosshairHostTest, FollowingChartDrawsTheMomentWithoutAHorizontalLine) {
    TestChart a(true, &sync), b(true, &sync);
    sync.set_enabled_source([] { return true; });
    for (TestChart* c : {&a, &b}) {
        c->set_data(21);
        c->magnet = true;
        paint(*c);
    }
    // The pointer is at y 100 but the point at x 50 has value 4, drawn at y 110 - 4 = 106, so a
    // horizontal line in row 106 can only come from the magnet.
    CrosshairHostProbe::move(a, {50, 100});
    const QImage hovered = paint(a), following = paint(b);
    // Value 4 sits at y 106 on both charts; the hovered one magnets its horizontal line there.
    auto lit_in_row = [](const QImage& img, int y) {
        int lit = 0;
        // The scan starts at x 80 to stay clear of the dot and the vertical line at x 50. The
        // threshold of 20 out of 120 columns also accepts a line with gaps.
        for (int x = 80; x < 200; ++x) lit += img.pixelColor(x, y) != QColor(Qt::black);
        return lit;
    };
    EXPECT_GT(lit_in_row(hovered, 106), 20);
    EXPECT_EQ(lit_in_row(following, 106), 0);
    // Both draw the dot and the vertical line at the snapped x.
    EXPECT_EQ(hovered.pixelColor(50, 106), QColor(Qt::green));
    EXPECT_EQ(following.pixelColor(50, 106), QColor(Qt::green));
    // A moment inside a recording gap draws nothing on the follower.
    b.set_linked_time(5000.0);
    paint(b);
    const QImage none = paint(b);
    EXPECT_EQ(none.pixelColor(50, 106), QColor(Qt::black));
}

TEST_F(CrosshairHostTest, ValueBoxSlidesInsideThePlotAndClearsChildOverlays) {
    TestChart chart(false);
    chart.set_data(21);
    auto* card = new QFrame(&chart);
    card->setGeometry(10, 10, 200, 30);
    card->hide();
    paint(chart);
    CrosshairHostProbe::move(chart, {10, 100});
    const QColor fill(QString::fromStdString(get_theme_color("bg_overlay")));
    auto box_at = [&](const QImage& img, int y) { return img.pixelColor(14, y) == fill; };
    QImage img = paint(chart);
    EXPECT_TRUE(box_at(img, 10 + READOUT_GAP + 3));  // starts at the plot's left edge, 6 px below its top
    // The chart itself is never shown here, so isVisible() on the card stays false even after
    // show(). The host has to judge the child relative to the chart. The card ends at y 40, which
    // moves the probe row from 19 to 49.
    card->show();  // a visible child over the top pushes the box 6 px below it
    img = paint(chart);
    EXPECT_FALSE(box_at(img, 10 + READOUT_GAP + 3));
    EXPECT_TRUE(box_at(img, 40 + READOUT_GAP + 3));
}

TEST_F(CrosshairHostTest, LinkedMomentWhileHoveredIsStoredAndShownAfterLeaving) {
    TestChart chart(true, &sync);
    chart.set_data(21);
    paint(chart);
    CrosshairHostProbe::move(chart, {50, 50});
    // The hover keeps priority on screen, but the linked moment must not be dropped. 1100 is point
    // 10, so after leaving the dot is at x 110 and y 100.
    chart.set_linked_time(1100.0);
    EXPECT_EQ(chart.linked_time(), 1100.0);
    CrosshairHostProbe::leave(chart);
    const QImage img = paint(chart);
    EXPECT_EQ(img.pixelColor(110, 110 - 10), QColor(Qt::green));  // value 10 at x 110
}

TEST_F(CrosshairHostTest, RestingPointerIsRecheckedAtEachRender) {
    TestChart a(true, &sync), b(true, &sync);
    sync.set_enabled_source([] { return true; });
    a.set_data(21);
    paint(a);
    CrosshairHostProbe::move(a, {50, 50});
    EXPECT_EQ(b.linked_time(), 1040.0);
    // No mouse event follows. The paint renders the new data, samples the unmoved pointer again at
    // x 50 and publishes 2040 in place of 1040.
    a.set_data(21, 2000.0);  // a live frame under the resting mouse: the new moment goes out
    paint(a);
    EXPECT_EQ(b.linked_time(), 2040.0);
    // Without a frame there is no plot for the pointer to be on, so the render drops the pointer
    // and withdraws the shared moment. Setting the flag does not make the backdrop stale, hence
    // the update().
    a.no_frame = true;
    a.update();
    paint(a);
    EXPECT_FALSE(a.pointer());
    EXPECT_FALSE(b.linked_time());
}

TEST_F(CrosshairHostTest, FailuresStayInsideTheHostAndLogOncePerChart) {
    LogCapture log;
    TestChart chart(true, &sync);
    chart.set_data(21);
    chart.throw_in_backdrop = true;
    EXPECT_NO_THROW(paint(chart));
    EXPECT_FALSE(chart.backdrop_valid());
    EXPECT_FALSE(chart.frame());
    // A failed render is not cached, so each paint tries again and the chart can recover, as it
    // does below. Only the log message is limited to one.
    EXPECT_NO_THROW(paint(chart));  // renders again, still failing
    EXPECT_EQ(chart.renders, 2);
    EXPECT_EQ(log.count("[CROSSHAIR] TestChart backdrop failed: backdrop broke"), 1);
    chart.throw_in_backdrop = false;
    // A good render is needed first, since without a frame the sampling code would not be reached.
    paint(chart);
    chart.throw_in_sample = true;
    for (int x = 20; x < 200; x += 7) {
        // Real events go through the toolkit's handlers, where an escaping exception would pass
        // through Qt's event delivery. The loop sends 26 moves, x 20 to 195, yet logs one line.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 50), QPointF(x, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        EXPECT_NO_THROW(QCoreApplication::sendEvent(&chart, &move));
        paint(chart);
    }
    EXPECT_EQ(log.count("[CROSSHAIR] TestChart sample failed: sample broke"), 1);
    EXPECT_FALSE(chart.published_time());
}

// A chart with a draggable handle at y 60 that is hit when the pointer is less than 3 px away. It
// records the press, drag and release calls it gets from the host, and its hit test can be made to
// throw.
class HandleChart final : public TestChart {
public:
    using TestChart::TestChart;
    bool _handle_hit(const QPointF& pos) override {
        if (throw_in_hit) throw std::runtime_error("hit test broke");
        return std::abs(pos.y() - 60.0) < 3.0;
    }
    void _handle_press(const QPointF&) override { ++presses; }
    void _handle_drag(const QPointF& pos) override { drags.push_back(pos.y()); }
    void _handle_release() override { ++releases; }
    bool throw_in_hit = false;
    int presses = 0, releases = 0;
    std::vector<double> drags;
};

// Moves are sent with no button held, even in the middle of a drag, so the host must remember the
// drag from the press and cannot rely on the buttons in the move event.
void send_mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton) {
    QMouseEvent ev(type, pos, pos, button, button == Qt::NoButton ? Qt::NoButton : Qt::MouseButtons(button),
                   Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &ev);
}

TEST_F(CrosshairHostTest, HandleDragTakesTheMouseUntilAnyRelease) {
    LogCapture log;
    HandleChart chart(true, &sync);
    chart.set_data(21);
    paint(chart);
    // Over the handle the cursor changes shape, but the crosshair stays until a left press takes
    // the mouse.
    send_mouse(chart, QEvent::MouseMove, {50, 60});
    EXPECT_EQ(chart.cursor().shape(), Qt::SplitVCursor);
    EXPECT_TRUE(chart.pointer());
    send_mouse(chart, QEvent::MouseButtonPress, {50, 60}, Qt::RightButton);  // not the left button
    EXPECT_EQ(chart.presses, 0);
    EXPECT_TRUE(chart.pointer());
    send_mouse(chart, QEvent::MouseButtonPress, {50, 60}, Qt::LeftButton);
    EXPECT_EQ(chart.presses, 1);
    EXPECT_FALSE(chart.pointer());
    EXPECT_FALSE(chart.published_time());
    // y 90 is well off the handle, yet the move goes to the drag, because the hit test no longer
    // decides once a drag has begun. The leave that follows neither ends the drag nor resets the
    // cursor.
    send_mouse(chart, QEvent::MouseMove, {80, 90});
    CrosshairHostProbe::leave(chart);
    EXPECT_EQ(chart.drags, std::vector<double>{90.0});
    EXPECT_EQ(chart.cursor().shape(), Qt::SplitVCursor);  // kept through the leave
    // The drag ends on the release of any button, so one started with the left button cannot get
    // stuck if a different release arrives. The next move is an ordinary hover again.
    send_mouse(chart, QEvent::MouseButtonRelease, {80, 90}, Qt::RightButton);
    EXPECT_EQ(chart.releases, 1);
    send_mouse(chart, QEvent::MouseMove, {80, 90});
    EXPECT_TRUE(chart.pointer());
    EXPECT_EQ(chart.cursor().shape(), Qt::ArrowCursor);
    chart.throw_in_hit = true;
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(send_mouse(chart, QEvent::MouseMove, {80, 91.0 + i}));
    EXPECT_EQ(log.count("[CROSSHAIR] TestChart mouse move failed: hit test broke"), 1);
}

// --- sync ---------------------------------------------------------------------------------------

TEST_F(CrosshairHostTest, SyncSharesOnlyWhileEnabledAndAChartOffTheClockStaysOut) {
    bool enabled = false;
    TestChart a(true, &sync), b(true, &sync), c(false, &sync);
    sync.set_enabled_source([&] { return enabled; });
    // The constructor has already joined b. A second entry would deliver each moment to it twice;
    // c was built with false and is not a member at all.
    sync.join(&b);  // twice: still one member
    EXPECT_EQ(sync.member_count(), 2u);
    for (TestChart* ch : {&a, &b, &c}) {
        ch->set_data(21);
        paint(*ch);
    }
    CrosshairHostProbe::move(a, {50, 50});
    // The group records the moment even while sharing is off, which is what lets refresh() deliver
    // it later without another mouse move.
    EXPECT_EQ(sync.time(), 1040.0);
    EXPECT_FALSE(b.linked_time());
    const int links = b.links;
    enabled = true;
    sync.refresh();  // switching on while hovering shows the moment at once
    EXPECT_EQ(b.linked_time(), 1040.0);
    EXPECT_EQ(b.links, links + 1);
    EXPECT_EQ(c.links, 0);
    CrosshairHostProbe::move(c, {50, 50});
    EXPECT_FALSE(c.published_time());
    // Changing the flag has no effect by itself; refresh() reads the source again and withdraws
    // the moment from the followers.
    enabled = false;
    sync.refresh();
    EXPECT_FALSE(b.linked_time());
    // A member whose time meaning lapsed publishes no value once, then stays silent.
    enabled = true;
    // The member stays in the group and still receives moments: x 120 on a is 1110, and b stores
    // it.
    b.syncs_now = false;
    CrosshairHostProbe::move(a, {120, 50});
    EXPECT_EQ(b.linked_time(), 1110.0);
    paint(b);
    EXPECT_EQ(paint(b).pixelColor(110, 100), QColor(Qt::black));  // stored, not drawn
}

TEST_F(CrosshairHostTest, EnabledSourceWhoseOwnerIsGoneCountsAsOff) {
    TestChart a(true, &sync), b(true, &sync);
    auto owner = std::make_unique<QObject>();
    sync.set_enabled_source([] { return true; }, owner.get());
    EXPECT_TRUE(sync.is_enabled());
    // The source would still return true, but its owner is gone and it must not be called, as it
    // could refer to the owner's state.
    owner.reset();
    EXPECT_FALSE(sync.is_enabled());
    CrosshairSync fresh;
    EXPECT_FALSE(fresh.is_enabled());  // off until a source is given
}

TEST_F(CrosshairHostTest, DestroyedMembersAndAThrowingMemberDoNotStopTheBroadcast) {
    LogCapture log;
    sync.set_enabled_source([] { return true; });
    TestChart a(true, &sync), c(true, &sync), thrower(true, &sync);
    auto b = std::make_unique<TestChart>(true, &sync);
    thrower.throw_in_link = true;
    for (TestChart* ch : {&a, b.get(), &c, &thrower}) {
        ch->set_data(21);
        paint(*ch);
    }
    // Destroying a chart takes it out of the group, so the broadcast below does not reach a dead
    // member.
    b.reset();
    EXPECT_EQ(sync.member_count(), 3u);
    CrosshairHostProbe::move(a, {50, 50});
    EXPECT_EQ(c.linked_time(), 1040.0);
    CrosshairHostProbe::move(a, {60, 50});
    EXPECT_EQ(c.linked_time(), 1050.0);
    // Unlike the host's own failures, which are logged once per chart, this one is logged at each
    // broadcast: once for 1040 and once for 1050.
    EXPECT_EQ(log.count("[CROSSHAIR] sync to TestChart failed: link refused"), 2);  // one per broadcast
}

TEST_F(CrosshairHostTest, APublisherDestroyedWhileHoveredClearsTheMoment) {
    sync.set_enabled_source([] { return true; });
    TestChart c(true, &sync);
    auto a = std::make_unique<TestChart>(true, &sync);
    for (TestChart* ch : {a.get(), &c}) {
        ch->set_data(21);
        paint(*ch);
    }
    CrosshairHostProbe::move(*a, {50, 50});
    // An assertion, because the checks below expect empty values and would pass for nothing if the
    // moment had never arrived.
    ASSERT_EQ(c.linked_time(), 1040.0);
    a.reset();
    EXPECT_FALSE(sync.time());
    EXPECT_FALSE(c.linked_time());
    // A refresh sends the stored moment again, so this shows that the group forgot it and did not
    // merely clear the followers.
    sync.refresh();
    EXPECT_FALSE(c.linked_time());
}

TEST_F(CrosshairHostTest, AFrameKeepsTheSeriesItSamplesAlive) {
    TestChart chart(false);
    chart.set_data(21);
    paint(chart);
    // A weak pointer observes without owning. Once set_data replaces chart.series, the drawn frame
    // is what keeps the old data alive.
    std::weak_ptr<const TestSeries> drawn = chart.series;
    chart.set_data(3, 5000.0);  // new data, not yet rendered
    ASSERT_FALSE(drawn.expired());
    // Sampling reads the frame, not the new series that starts at 5000, so the box agrees with the
    // picture on screen until the next render.
    const auto s = chart._sample({.x = 50.0, .y = 50.0});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->t, 1040.0);  // what the pixels show
    // The render replaces the frame and with it releases the last owner of the old series.
    paint(chart);
    EXPECT_TRUE(drawn.expired());
}

TEST(CrosshairSyncProcess, OneGroupForTheProcess) { EXPECT_EQ(&crosshair_sync(), &crosshair_sync()); }

TEST(CrosshairSyncLifetime, AGroupDestroyedBeforeItsMembersLeavesThemDetached) {
    auto group = std::make_unique<CrosshairSync>();
    auto chart = std::make_unique<TestChart>(true, group.get());
    // The reverse of the order in the fixture. A chart leaves its group when destroyed, so the
    // group must detach its members first, or the chart would reach into freed memory.
    group.reset();
    EXPECT_NO_FATAL_FAILURE(chart.reset());
}

}  // namespace
}  // namespace pelko::test
