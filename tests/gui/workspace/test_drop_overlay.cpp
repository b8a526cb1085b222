// Drop geometry, tiles, the landing zone's glide and the dressing of both overlays' crosses.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVariantAnimation>

#include "e2e/e2e_support.h"
#include "gui/theme/color_math.h"
#include "gui/workspace/drop_overlay.h"
#include "support/log_capture.h"
#include "support/pump_until.h"
#include "gui/workspace/dock_fixture.h"

namespace pelko::test {
namespace {

using ZProbe = detail::ZoneLayerProbe;
using OProbe = detail::DropOverlaysProbe;

// Looks the colour up in the current theme at each call, so a test that compares pixels applies
// its theme first.
QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

// An empty `area` stands for a pointer over no target, and an empty `want` for no landing zone at
// all.
struct ZoneCase {
    std::optional<int> area;
    OverlayMode mode;
    double w, h;
    std::optional<QRectF> want;
};

// In area mode a side takes half of what is left after 4 px: (800 - 4) / 2 = 398, so the right
// zone starts at 402. In container mode it takes a third, 796 / 3. An extent under 4 px would give
// a negative size and is clamped to 0, which puts the right zone of a 3 px width at x = 3. The two
// invalid area codes give no zone, like an empty area.
TEST(DropGeometry, ZoneRects) {
    const double third_w = 796.0 / 3, third_h = 596.0 / 3;
    const std::vector<ZoneCase> cases{
        {CENTER, AREA_MODE, 800, 600, QRectF(0, 0, 800, 600)},
        {CENTER, CONTAINER_MODE, 800, 600, QRectF(0, 0, 800, 600)},
        {LEFT, AREA_MODE, 800, 600, QRectF(0, 0, 398, 600)},
        {RIGHT, AREA_MODE, 800, 600, QRectF(402, 0, 398, 600)},
        {TOP, AREA_MODE, 800, 600, QRectF(0, 0, 800, 298)},
        {BOTTOM, AREA_MODE, 800, 600, QRectF(0, 302, 800, 298)},
        {LEFT, CONTAINER_MODE, 800, 600, QRectF(0, 0, third_w, 600)},
        {RIGHT, CONTAINER_MODE, 800, 600, QRectF(800 - third_w, 0, third_w, 600)},
        {TOP, CONTAINER_MODE, 800, 600, QRectF(0, 0, 800, third_h)},
        {BOTTOM, CONTAINER_MODE, 800, 600, QRectF(0, 600 - third_h, 800, third_h)},
        {LEFT, AREA_MODE, 3, 100, QRectF(0, 0, 0, 100)},
        {RIGHT, AREA_MODE, 3, 100, QRectF(3, 0, 0, 100)},
        {std::nullopt, AREA_MODE, 800, 600, std::nullopt},
        {ads::NoDockWidgetArea, AREA_MODE, 800, 600, std::nullopt},
        {ads::InvalidDockWidgetArea, CONTAINER_MODE, 800, 600, std::nullopt},
    };
    for (const ZoneCase& c : cases) {
        EXPECT_EQ(zone_rect(c.area, c.mode, c.w, c.h), c.want) << c.area.value_or(-1) << " mode " << c.mode;
    }
}

// The inner square is inset by 2 px on each side, so (6, 6, 20, 20) leaves 16 x 16 at (8, 8). A
// side spot takes half of that in area mode, 8 px, and a quarter in container mode, 4 px. The
// centre spot is a 3 px bar on the lower edge in both modes: 21 + 3 = 24 = 8 + 16.
TEST(DropGeometry, SpotRects) {
    const QRect inner(6, 6, 20, 20);
    const std::vector<std::tuple<int, OverlayMode, QRect>> cases{
        {CENTER, AREA_MODE, QRect(8, 21, 16, 3)},    {CENTER, CONTAINER_MODE, QRect(8, 21, 16, 3)},
        {LEFT, AREA_MODE, QRect(8, 8, 8, 16)},       {LEFT, CONTAINER_MODE, QRect(8, 8, 4, 16)},
        {RIGHT, AREA_MODE, QRect(16, 8, 8, 16)},     {RIGHT, CONTAINER_MODE, QRect(20, 8, 4, 16)},
        {TOP, AREA_MODE, QRect(8, 8, 16, 8)},        {TOP, CONTAINER_MODE, QRect(8, 8, 16, 4)},
        {BOTTOM, AREA_MODE, QRect(8, 16, 16, 8)},    {BOTTOM, CONTAINER_MODE, QRect(8, 20, 16, 4)},
    };
    for (const auto& [area, mode, want] : cases) EXPECT_EQ(_spot_rect(area, mode, inner), want) << area << " " << mode;
    // Halves round to the even integer; a side spot is never thinner than 1 px.
    EXPECT_EQ(_spot_rect(LEFT, AREA_MODE, QRect(0, 0, 17, 17)), QRect(2, 2, 6, 13));
    // 19 less 4 leaves 15, whose half, 7.5, goes up to 8; the 13 left of 17 gives 6.5, which goes
    // down to 6.
    EXPECT_EQ(_spot_rect(LEFT, AREA_MODE, QRect(0, 0, 19, 19)), QRect(2, 2, 8, 15));
    // Only 1 px is left of 5 after the inset; its quarter rounds to 0 and is raised to 1.
    EXPECT_EQ(_spot_rect(LEFT, CONTAINER_MODE, QRect(0, 0, 5, 5)), QRect(2, 2, 1, 1));
}

// The odd-even rule makes the inner outline a hole: 0.5 lies between the two outlines and is
// filled, while 1.5 is already inside the inner one and is not.
TEST(DropGeometry, RingIsAOnePixelBand) {
    const QPainterPath ring = _ring(QRectF(0, 0, 32, 32), 4);
    EXPECT_EQ(ring.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(ring.contains(QPointF(0.5, 16)));
    EXPECT_FALSE(ring.contains(QPointF(1.5, 16)));
    EXPECT_FALSE(ring.contains(QPointF(16, 16)));
    EXPECT_EQ(_rounded(QRectF(1, 1, 30, 30), 3).boundingRect(), QRectF(1, 1, 30, 30));
}

// Draws the widget alone: empty render flags leave out both its children and its window
// background. The image starts opaque black, so a pixel with alpha 0 afterwards was cleared by the
// widget's own painting and was not merely left untouched.
QImage render(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    w->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

// Counts the paints of one widget.
class PaintCounter final : public QObject {
public:
    int count = 0;
    // Update requests are counted rather than paint events, and returning false lets each event go
    // on to its receiver.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::UpdateLater) ++count;
        return false;
    }
};

TEST(DropTile, DressesAStockLabelAndPaintsTheMiniature) {
    get_theme_manager().apply_theme("tallmere");
    QWidget cross;
    auto* label = new QLabel(&cross);
    QPixmap stock(40, 40);
    stock.fill(Qt::red);
    label->setPixmap(stock);
    // The tile becomes a child of the label and takes over how it looks. It also writes the area
    // into the label's dockWidgetArea property, by which shown_tiles finds it.
    auto* tile = new DropTile(LEFT, AREA_MODE, label);
    EXPECT_EQ(label->property("dockWidgetArea").toInt(), LEFT);
    EXPECT_EQ(label->minimumSize(), QSize(TILE_SIZE, TILE_SIZE));
    EXPECT_EQ(label->maximumSize(), QSize(TILE_SIZE, TILE_SIZE));
    EXPECT_TRUE(label->testAttribute(Qt::WA_TranslucentBackground));
    // No layout manages this label, so its size is set by hand; render() takes the image size from
    // it.
    label->resize(TILE_SIZE, TILE_SIZE);

    QImage img = render(label);
    EXPECT_NE(img.pixelColor(16, 16), QColor(Qt::red));  // the framework's pixmap is never drawn
    EXPECT_EQ(img.pixelColor(10, 16), token("accent"));  // the left spot (8, 8, 8, 16)
    // The spot covers x from 8 to 15, so x = 20 on the same row shows the tile's plain ground.
    EXPECT_EQ(img.pixelColor(20, 16), token("bg_overlay"));
    EXPECT_EQ(img.pixelColor(16, 6), token("text_secondary"));  // the miniature's frame
    EXPECT_EQ(img.pixelColor(0, 16), token("ui_panel_border"));

    // Lighting a tile turns its border to the accent and shifts its ground 6% towards the text
    // colour; the image has to be rendered again to see either.
    tile->set_active(true);
    img = render(label);
    EXPECT_EQ(img.pixelColor(0, 16), token("accent"));
    EXPECT_EQ(img.pixelColor(20, 16).name().toStdString(),
              blend_toward(get_theme_color("bg_overlay"), get_theme_color("text_primary"), 0.06));
    // Worked per channel: 0x31 is 49, and 49 + (255 - 49) * 0.06 = 61.36, which gives 61 or 0x3d.
    EXPECT_EQ(blend_toward("#313131", "#ffffff", 0.06), "#3d3d3d");
}

// A new tile is already inactive, so set_active(false) is a repeat. The events from showing the
// window are drained before the counter goes on, and both the label and its window are watched
// because Qt sends update requests to the top-level window.
TEST(DropTile, ARepeatedStateSchedulesNoRepaint) {
    QWidget cross;
    cross.resize(64, 64);
    auto* label = new QLabel(&cross);
    auto* tile = new DropTile(TOP, CONTAINER_MODE, label);
    cross.show();
    (void)QTest::qWaitForWindowExposed(&cross);
    QCoreApplication::processEvents();
    PaintCounter counter;
    cross.installEventFilter(&counter);
    label->installEventFilter(&counter);
    tile->set_active(false);
    // An update would only be queued at this point; posted events are delivered so that it would
    // be counted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counter.count, 0);
}

// Drives one zone layer by hand: a test sets `pointer`, calls paint() to make the layer notice it,
// and moves the animation with ZProbe::step instead of waiting for time to pass. `told` collects
// each target the layer reports.
class Zone : public ::testing::Test {
protected:
    void SetUp() override {
        get_theme_manager().apply_theme("tallmere");
        overlay = new ads::CDockOverlay(&parent, AREA_MODE);
        overlay->resize(800, 600);
        overlay->show();  // a hidden overlay gets its resize events only when shown
        layer = new ZoneLayer(
            overlay, AREA_MODE, [this](std::optional<int> a) { told.push_back(a); }, [this] { return title; });
        // Replaces the layer's source for the hovered area, so no real cursor position takes part.
        ZProbe::set_pointer_area(*layer, [this] { return pointer; });
    }
    // The layer looks up its target while painting, so this call is what starts a glide and fills
    // `told`, not just a way to get the image.
    QImage paint() { return render(layer); }
    // What the layer's callbacks reach outlives the overlay (it hides, and so calls them, as it goes).
    std::vector<std::optional<int>> told;
    std::optional<int> pointer;
    QString title = "GEX";
    // Members are destroyed in reverse order, so `parent`, which owns the overlay and through it
    // the layer, has to stay declared after `told`, `pointer` and `title`.
    QWidget parent;
    ads::CDockOverlay* overlay = nullptr;
    ZoneLayer* layer = nullptr;
};

// The first target has no earlier zone to glide from, so only its opacity changes. A later target
// moves the rectangle at full opacity.
TEST_F(Zone, FadesInWhereItLandsThenGlides) {
    EXPECT_EQ(layer->geometry(), overlay->rect());
    pointer = LEFT;
    QImage img = paint();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], LEFT);
    EXPECT_EQ(img.pixelColor(1, 300).alpha(), 0);  // the first paint shows nothing yet
    EXPECT_EQ(ZProbe::painted(*layer), QRectF(0, 0, 398, 600));
    // The step is the progress after easing, which is why 0.5 gives an opacity of exactly 0.5
    // despite the cubic curve.
    ZProbe::step(*layer, 0.5);
    auto [rect, opacity] = layer->current();
    EXPECT_EQ(rect, QRectF(0, 0, 398, 600));  // a fade-in does not move
    EXPECT_DOUBLE_EQ(opacity, 0.5);
    ZProbe::step(*layer, 1.0);

    paint();  // same target, same size: nobody is told again
    EXPECT_EQ(told.size(), 1u);

    pointer = RIGHT;
    paint();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], RIGHT);
    ZProbe::step(*layer, 0.5);
    std::tie(rect, opacity) = layer->current();
    // Halfway between the left zone at x = 0 and the right one at x = 402 is 201; both are 398
    // wide, so the size stays.
    EXPECT_EQ(rect, QRectF(201, 0, 398, 600));
    EXPECT_DOUBLE_EQ(opacity, 1.0);

    pointer = TOP;  // mid-glide: the next glide starts where the zone is now
    paint();
    // Progress 0 gives the start of the new glide, which must be the 201 reached above and not the
    // right zone the last glide was heading for.
    ZProbe::step(*layer, 0.0);
    std::tie(rect, opacity) = layer->current();
    EXPECT_EQ(rect, QRectF(201, 0, 398, 600));
    EXPECT_EQ(ZProbe::glide(*layer)->duration(), GLIDE_MS);
    EXPECT_EQ(ZProbe::glide(*layer)->easingCurve().type(), QEasingCurve::OutCubic);
}

// Losing the target has no fade-out: one paint clears the zone with no step in between. A hide of
// the overlay must also drop the zone and report an empty target, or the next drag would start
// from the old one.
TEST_F(Zone, NoTargetVanishesAtOnceAndAHideForgets) {
    pointer = CENTER;
    paint();
    ZProbe::step(*layer, 1.0);
    QImage img = paint();
    EXPECT_EQ(img.pixelColor(0, 300), token("accent"));  // the ring
    QColor tint = img.pixelColor(400, 300);
    EXPECT_GT(tint.alpha(), 0);
    // The tolerance covers the rounding of an 8-bit alpha, where one level is about 0.004.
    EXPECT_NEAR(tint.alphaF(), 0.108, 0.01);  // the centre's lighter fill
    pointer = std::nullopt;
    img = paint();
    EXPECT_EQ(told.back(), std::nullopt);
    EXPECT_EQ(img.pixelColor(0, 300).alpha(), 0);  // erased, the framework's rectangle included
    EXPECT_FALSE(layer->current().first);

    pointer = LEFT;
    paint();
    // Cleared so that the one entry expected below can only come from the hide.
    told.clear();
    QHideEvent hide;
    // Sent straight to the overlay, which stays shown: the layer has to react to its parent's
    // event, not to a change in visibility.
    QCoreApplication::sendEvent(overlay, &hide);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::nullopt);
    EXPECT_FALSE(layer->current().first);
}

// The layer's geometry changes with the resize itself, but the zone is aimed again only at the
// next paint. The target is reported once more although it is still LEFT, because the size
// differs; its width becomes (400 - 4) / 2 = 198.
TEST_F(Zone, AResizeFollowsTheOverlayAndReAimsTheZone) {
    pointer = LEFT;
    paint();
    ZProbe::step(*layer, 1.0);
    overlay->resize(400, 300);
    EXPECT_EQ(layer->geometry(), QRect(0, 0, 400, 300));
    told.clear();
    paint();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], LEFT);
    ZProbe::step(*layer, 1.0);
    EXPECT_EQ(layer->current().first, QRectF(0, 0, 198, 300));
}

// Each pair of images is taken with the glide finished, so only the title can make them differ.
// The title is asked for again at each paint, which is why changing the string is enough.
TEST_F(Zone, TitleFitsOrStaysOut) {
    pointer = LEFT;
    paint();
    ZProbe::step(*layer, 1.0);
    const QImage with = paint();
    title.clear();
    const QImage without = paint();
    EXPECT_NE(with, without);
    overlay->resize(800, 20);  // lower than the pad and one line: no title
    title = "GEX";
    paint();
    ZProbe::step(*layer, 1.0);
    const QImage low = paint();
    title.clear();
    EXPECT_EQ(low, paint());
}

// The target labels the cross shows, by their area.
std::map<int, QLabel*> shown_tiles(QWidget* cross) {
    std::map<int, QLabel*> out;
    // isHidden() looks at the label's own state, so a label that was not itself hidden counts even
    // while the cross is not visible.
    for (QLabel* l : cross->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!l->isHidden()) out[l->property("dockWidgetArea").toInt()] = l;
    return out;
}

// Gives null when no cross is registered for the mode, which is the case for a cross that was left
// undressed for want of targets.
QWidget* drops_cross(DropOverlays* drops, OverlayMode mode) {
    for (auto& [c, m] : OProbe::modes(*drops))
        if (m == mode) return c;
    return nullptr;
}

class Overlays : public ::testing::Test {
protected:
    DockHost host;
    DropOverlays* drops() { return detail::WorkspaceChromeProbe::drops(*host.chrome); }
    // Relies on the first layer belonging to the area-mode overlay, and on a layer's parent being
    // the overlay it draws for.
    ads::CDockOverlay* area_overlay() { return static_cast<ads::CDockOverlay*>(drops()->layers()[0]->parentWidget()); }
    QWidget* cross(OverlayMode mode) { return drops_cross(drops(), mode); }
};

// Labels are counted as well as tiles: five of each, four sides and the centre, means that no
// label was left without its tile.
TEST_F(Overlays, BothCrossesCarryTheTilesAndNoStockTarget) {
    for (OverlayMode mode : {AREA_MODE, CONTAINER_MODE}) {
        QWidget* c = cross(mode);
        ASSERT_NE(c, nullptr);
        int labels = 0;
        for (QLabel* l : c->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            ++labels;
            auto* tile = l->findChild<DropTile*>();
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(detail::DropTileProbe::mode(*tile), mode);
            EXPECT_EQ(l->maximumSize(), QSize(TILE_SIZE, TILE_SIZE));
        }
        EXPECT_EQ(labels, 5);
        EXPECT_EQ(OProbe::tiles(*drops(), mode).size(), 5u);
    }
    EXPECT_EQ(cross(AREA_MODE)->layout()->spacing(), TILE_SPACING);
    EXPECT_EQ(cross(CONTAINER_MODE)->layout()->spacing(), 0);  // the framework's
    EXPECT_EQ(drops()->layers().size(), 2u);
}

TEST_F(Overlays, TilesAreDressedAgainAfterTheFrameworkRebuildsItsTargets) {
    QWidget* c = cross(AREA_MODE);
    // A QPointer turns null when its object is deleted, which is how the test sees that the old
    // tile went with the rebuilt label.
    QPointer<DropTile> old = OProbe::tiles(*drops(), AREA_MODE)[LEFT];
    // An icon-colour change makes the cross rebuild its targets at its next show.
    c->setProperty("iconColors", "Frame=#ff0000");
    ads::CDockAreaWidget* area = host.group(1);
    host.show();
    area_overlay()->showOverlay(area);
    // Delivers what the rebuild has queued before the new tiles are looked at.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(old);
    QPointer<DropTile> fresh = OProbe::tiles(*drops(), AREA_MODE)[LEFT];
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->area, LEFT);
    int labels = 0;
    for (QLabel* l : c->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        ++labels;
        EXPECT_NE(l->findChild<DropTile*>(), nullptr);
    }
    EXPECT_EQ(labels, 5);
    area_overlay()->hideOverlay();
}

// Lighting one code must switch the other four tiles of that mode off and leave the other cross
// alone; an empty target switches the whole mode off.
TEST_F(Overlays, LightingFollowsTheTargetOfThatModeOnly) {
    OProbe::light(*drops(), AREA_MODE, LEFT);
    for (auto& [code, tile] : OProbe::tiles(*drops(), AREA_MODE)) EXPECT_EQ(tile->active(), code == LEFT) << code;
    for (auto& [code, tile] : OProbe::tiles(*drops(), CONTAINER_MODE)) EXPECT_FALSE(tile->active());
    OProbe::light(*drops(), AREA_MODE, std::nullopt);
    for (auto& [code, tile] : OProbe::tiles(*drops(), AREA_MODE)) EXPECT_FALSE(tile->active());
}

// Where nothing composites, the cross draws its tiles and the overlay its landing zone, nothing
// else of either; the overlay keeps the tiles' place (the cross lies over it there) and the zone's
// shape follows its glide.
TEST_F(Overlays, WithoutACompositorTheOverlaysDrawOnlyTheTilesAndTheZone) {
    ads::CDockAreaWidget* area = host.group(1);
    host.show();
    ZoneLayer* layer = drops()->layers()[0];
    ZProbe::set_no_compositor(*layer, true);
    std::optional<int> aim;
    ZProbe::set_pointer_area(*layer, [&aim] { return aim; });
    ads::CDockOverlay* overlay = area_overlay();
    overlay->setAllowedAreas(ads::AllDockAreas);
    overlay->showOverlay(area);
    next_turn();  // the cross lays its tiles out
    QWidget* c = cross(AREA_MODE);
    // The cross lies exactly over the overlay, so both masks use the same coordinates and can be
    // compared directly.
    ASSERT_EQ(c->geometry(), overlay->geometry());
    const std::map<int, QLabel*> tiles = shown_tiles(c);
    ASSERT_EQ(tiles.size(), 5u);
    QRect bounds;
    for (const auto& [code, tile] : tiles) {
        const QRect g = tile->geometry();
        bounds |= g;
        EXPECT_TRUE(c->mask().contains(g.center())) << code;
        EXPECT_TRUE(c->mask().contains(QPoint(g.left(), g.center().y()))) << code;
        EXPECT_FALSE(c->mask().contains(g.topLeft())) << code << ": the rounded corner stays out";
    }
    EXPECT_EQ(c->mask().boundingRect(), bounds);
    // One tile and one gap to the right and up from the centre is the diagonal cell of the cross,
    // which holds no tile and so must stay outside the shape.
    const QPoint centre = tiles.at(CENTER)->geometry().center();
    EXPECT_FALSE(c->mask().contains(centre + QPoint(TILE_SIZE + TILE_SPACING, -TILE_SIZE - TILE_SPACING)))
        << "between two tiles";
    EXPECT_EQ(overlay->mask(), c->mask()) << "no target, no zone";

    aim = LEFT;
    render(layer);
    ZProbe::step(*layer, 1.0);
    // A zone can end on half a pixel, for instance (401 - 4) / 2 = 198.5, while a mask has whole
    // ones; the aligned rectangle is the smallest whole one that contains it.
    const QRect left = zone_rect(LEFT, AREA_MODE, overlay->width(), overlay->height())->toAlignedRect();
    EXPECT_EQ(overlay->mask().boundingRect(), left | bounds);
    EXPECT_TRUE(overlay->mask().contains(QPoint(0, overlay->height() / 3)));  // the zone's edge
    EXPECT_TRUE(overlay->mask().contains(QPoint(left.width() / 2, 8)));
    EXPECT_FALSE(overlay->mask().contains(QPoint(overlay->width() - 8, overlay->height() / 3)));
    EXPECT_FALSE(overlay->mask().contains(centre + QPoint(TILE_SIZE + TILE_SPACING, -TILE_SIZE - TILE_SPACING)));
    // Taking away the tiles' shape and the zone's rectangle must leave nothing, which catches
    // stray pixels that the bounding rectangle would not show.
    EXPECT_TRUE((overlay->mask() - c->mask() - QRegion(left)).isEmpty()) << "nothing but the tiles and the zone";

    aim = RIGHT;  // mid-glide, the shape is where the zone has got to
    render(layer);
    ZProbe::step(*layer, 0.5);
    EXPECT_EQ(overlay->mask().boundingRect(), layer->current().first->toAlignedRect() | bounds);

    overlay->hideOverlay();
    // With the zone gone the overlay falls back to the tiles' shape, not to an empty mask, which
    // in Qt would mean an unshaped window.
    EXPECT_EQ(overlay->mask(), c->mask());
    ZProbe::set_no_compositor(*layer, false);  // a compositor started: the next drag shapes nothing
    overlay->showOverlay(area);
    next_turn();
    EXPECT_TRUE(overlay->mask().isEmpty());
    EXPECT_TRUE(c->mask().isEmpty());
    overlay->hideOverlay();
}

TEST_F(Overlays, ACrossWithoutTargetsStaysInTheFrameworksLook) {
    LogCapture log;
    QWidget* c = cross(CONTAINER_MODE);
    auto* grid = static_cast<QGridLayout*>(c->layout());
    // takeAt() hands the item over to the caller, so both the item and its label are deleted here.
    // Index 0 is used each time because the remaining items move up.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A second instance on the same manager finds the stripped cross: it skips that one with a
    // single log line but still gives both overlays their layer.
    DropOverlays again(host.manager, nullptr);
    EXPECT_EQ(log.count("[DOCKING] A drop cross with no targets: left in the framework's look"), 1);
    EXPECT_EQ(OProbe::modes(again).size(), 1u);
    EXPECT_EQ(again.layers().size(), 2u);
}

// The last pointer position Qt delivered, anywhere in the application.
class LastMotion final : public QObject {
public:
    // A filter on the application sees events for every receiver, so it does not matter which
    // widget the pointer is over during the drag.
    LastMotion() { qApp->installEventFilter(this); }
    std::optional<QPoint> at;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove) at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        return false;
    }
};

// Gives the colour as a hex string, which drops alpha and reads well in a failure message. The
// position indexes the grabbed image, and callers pass global coordinates.
std::string on_screen(const QImage& screen, QPoint p) { return screen.pixelColor(p).name().toStdString(); }

// A real drag (XTest) in an X server with no compositing manager: over the dock area the overlays
// draw the tiles and the landing zone, and every other pixel of the panels under them stays drawn.
TEST(DropOverlays, OnXcbWithoutACompositorThePanelsUnderADragStayDrawn) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs a real X server";
    if (!x11_without_compositor()) GTEST_SKIP() << "a compositing manager runs here";
    pelko_e2e::XInput input;
    if (!input.ok()) GTEST_SKIP() << "the X server has no test extension";
    DockHost host;
    // Two tabs, so that the area is still there to be probed after one of them is dragged away.
    ads::CDockAreaWidget* from = host.group(2, "from");
    ads::CDockAreaWidget* target = host.manager->addDockWidget(ads::RightDockWidgetArea, host.dock("target"));
    host.main->move(40, 40);
    host.show();
    for (int i = 0; i < 3; ++i) next_turn();
    QScreen* screen = host.main->screen();
    const auto grab = [screen] { return screen->grabWindow(0).toImage(); };
    DropOverlays* drops = detail::WorkspaceChromeProbe::drops(*host.chrome);
    ZoneLayer* layer = drops->layers()[0];
    auto* overlay = static_cast<ads::CDockOverlay*>(layer->parentWidget());

    // Off the left target's zone, off the crosses and off the preview (which hangs down and right
    // of the pointer): high in the target's right half, between two tiles of its cross, and high in
    // the area the tab leaves, which only the whole container's overlay covers.
    const QRect t(target->mapToGlobal(QPoint()), target->size());
    const QPoint middle = t.center();
    const std::vector<QPoint> probes{
        t.topLeft() + QPoint(t.width() * 3 / 4, t.height() / 5),
        middle + QPoint(TILE_SIZE + TILE_SPACING, -TILE_SIZE - TILE_SPACING),
        from->mapToGlobal(QPoint(from->width() / 4, from->height() / 5)),
    };
    // Taken before the pointer is touched: this is the picture each probe must still match during
    // the drag.
    const QImage before = grab();

    LastMotion motion;
    // Real input arrives asynchronously, so each move waits until Qt has delivered that very
    // position. A failed assertion leaves only the lambda, not the test.
    const auto move_to = [&](QPoint p) {
        input.move(p);
        ASSERT_TRUE(pump_until([&] { return motion.at == p; })) << "the pointer never reached " << p.x() << "," << p.y();
    };
    ads::CDockWidgetTab* tab = from->titleBar()->tabBar()->tab(1);
    const QPoint start = tab->mapToGlobal(tab->rect().center());
    move_to(start);
    input.press();
    ASSERT_TRUE(pump_until([] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); }));
    // The drag goes in eight parts, as a pointer would move, and the last one, 8 / 8, lands
    // exactly on the middle of the target.
    for (int i = 1; i <= 8; ++i) move_to(start + (middle - start) * i / 8);
    ASSERT_TRUE(pump_until([&] { return overlay->isVisible() && !shown_tiles(drops_cross(drops, AREA_MODE)).empty(); }));
    QLabel* left = shown_tiles(drops_cross(drops, AREA_MODE)).at(LEFT);
    move_to(left->mapToGlobal(left->rect().center()));
    const QRectF zone = *zone_rect(LEFT, AREA_MODE, overlay->width(), overlay->height());
    // The rectangle alone is not enough: a zone that fades in has its final rectangle from the
    // first paint, so the animation must also have stopped for the opacity to be full.
    ASSERT_TRUE(pump_until([&] {
        return layer->current().first == zone && ZProbe::glide(*layer)->state() == QAbstractAnimation::Stopped;
    }));
    // The zone's edge is on the screen in the accent: what the overlays draw has reached the server.
    const QPoint edge = overlay->mapToGlobal(QPoint(0, overlay->height() / 3));
    // Keeps the last grab of the loop, so the checks that follow read the same picture in which
    // the zone's edge was seen.
    QImage during;
    EXPECT_TRUE(pump_until([&] {
        during = grab();
        return on_screen(during, edge) == token("accent").name().toStdString();
    })) << "the landing zone never showed";
    // The tiles are drawn over the overlay (not its clear pixels, which would be black).
    QLabel* right = shown_tiles(drops_cross(drops, AREA_MODE)).at(RIGHT);
    EXPECT_NE(on_screen(during, right->mapToGlobal(QPoint(3, TILE_SIZE / 2))), "#000000");
    for (const QPoint& p : probes) {
        EXPECT_EQ(on_screen(during, p), on_screen(before, p))
            << "at " << p.x() << "," << p.y() << " the panel under the overlay is not drawn";
    }
    input.release();
    // The drag has to be over before the host and its windows are destroyed at the end of the
    // test.
    ASSERT_TRUE(pump_until([&] { return !overlay->isVisible(); }));
}

}  // namespace
}  // namespace pelko::test
