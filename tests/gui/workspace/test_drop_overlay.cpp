// Drop geometry, tiles, the landing zone's glide and the dressing of both overlays' crosses.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>

#include "gui/theme/color_math.h"
#include "gui/workspace/drop_overlay.h"
#include "support/log_capture.h"
#include "gui/workspace/dock_fixture.h"

namespace pelko::test {
namespace {

using ZProbe = detail::ZoneLayerProbe;
using OProbe = detail::DropOverlaysProbe;

QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

struct ZoneCase {
    std::optional<int> area;
    OverlayMode mode;
    double w, h;
    std::optional<QRectF> want;
};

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
    EXPECT_EQ(_spot_rect(LEFT, AREA_MODE, QRect(0, 0, 19, 19)), QRect(2, 2, 8, 15));
    EXPECT_EQ(_spot_rect(LEFT, CONTAINER_MODE, QRect(0, 0, 5, 5)), QRect(2, 2, 1, 1));
}

TEST(DropGeometry, RingIsAOnePixelBand) {
    const QPainterPath ring = _ring(QRectF(0, 0, 32, 32), 4);
    EXPECT_EQ(ring.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(ring.contains(QPointF(0.5, 16)));
    EXPECT_FALSE(ring.contains(QPointF(1.5, 16)));
    EXPECT_FALSE(ring.contains(QPointF(16, 16)));
    EXPECT_EQ(_rounded(QRectF(1, 1, 30, 30), 3).boundingRect(), QRectF(1, 1, 30, 30));
}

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
    auto* tile = new DropTile(LEFT, AREA_MODE, label);
    EXPECT_EQ(label->property("dockWidgetArea").toInt(), LEFT);
    EXPECT_EQ(label->minimumSize(), QSize(TILE_SIZE, TILE_SIZE));
    EXPECT_EQ(label->maximumSize(), QSize(TILE_SIZE, TILE_SIZE));
    EXPECT_TRUE(label->testAttribute(Qt::WA_TranslucentBackground));
    label->resize(TILE_SIZE, TILE_SIZE);

    QImage img = render(label);
    EXPECT_NE(img.pixelColor(16, 16), QColor(Qt::red));  // the framework's pixmap is never drawn
    EXPECT_EQ(img.pixelColor(10, 16), token("accent"));  // the left spot (8, 8, 8, 16)
    EXPECT_EQ(img.pixelColor(20, 16), token("bg_overlay"));
    EXPECT_EQ(img.pixelColor(16, 6), token("text_secondary"));  // the miniature's frame
    EXPECT_EQ(img.pixelColor(0, 16), token("ui_panel_border"));

    tile->set_active(true);
    img = render(label);
    EXPECT_EQ(img.pixelColor(0, 16), token("accent"));
    EXPECT_EQ(img.pixelColor(20, 16).name().toStdString(),
              blend_toward(get_theme_color("bg_overlay"), get_theme_color("text_primary"), 0.06));
    EXPECT_EQ(blend_toward("#313131", "#ffffff", 0.06), "#3d3d3d");
}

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
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counter.count, 0);
}

class Zone : public ::testing::Test {
protected:
    void SetUp() override {
        get_theme_manager().apply_theme("tallmere");
        overlay = new ads::CDockOverlay(&parent, AREA_MODE);
        overlay->resize(800, 600);
        overlay->show();  // a hidden overlay gets its resize events only when shown
        layer = new ZoneLayer(
            overlay, AREA_MODE, [this](std::optional<int> a) { told.push_back(a); }, [this] { return title; });
        ZProbe::set_pointer_area(*layer, [this] { return pointer; });
    }
    QImage paint() { return render(layer); }
    // What the layer's callbacks reach outlives the overlay (it hides, and so calls them, as it goes).
    std::vector<std::optional<int>> told;
    std::optional<int> pointer;
    QString title = "GEX";
    QWidget parent;
    ads::CDockOverlay* overlay = nullptr;
    ZoneLayer* layer = nullptr;
};

TEST_F(Zone, FadesInWhereItLandsThenGlides) {
    EXPECT_EQ(layer->geometry(), overlay->rect());
    pointer = LEFT;
    QImage img = paint();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], LEFT);
    EXPECT_EQ(img.pixelColor(1, 300).alpha(), 0);  // the first paint shows nothing yet
    EXPECT_EQ(ZProbe::painted(*layer), QRectF(0, 0, 398, 600));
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
    EXPECT_EQ(rect, QRectF(201, 0, 398, 600));
    EXPECT_DOUBLE_EQ(opacity, 1.0);

    pointer = TOP;  // mid-glide: the next glide starts where the zone is now
    paint();
    ZProbe::step(*layer, 0.0);
    std::tie(rect, opacity) = layer->current();
    EXPECT_EQ(rect, QRectF(201, 0, 398, 600));
    EXPECT_EQ(ZProbe::glide(*layer)->duration(), GLIDE_MS);
    EXPECT_EQ(ZProbe::glide(*layer)->easingCurve().type(), QEasingCurve::OutCubic);
}

TEST_F(Zone, NoTargetVanishesAtOnceAndAHideForgets) {
    pointer = CENTER;
    paint();
    ZProbe::step(*layer, 1.0);
    QImage img = paint();
    EXPECT_EQ(img.pixelColor(0, 300), token("accent"));  // the ring
    QColor tint = img.pixelColor(400, 300);
    EXPECT_GT(tint.alpha(), 0);
    EXPECT_NEAR(tint.alphaF(), 0.108, 0.01);  // the centre's lighter fill
    pointer = std::nullopt;
    img = paint();
    EXPECT_EQ(told.back(), std::nullopt);
    EXPECT_EQ(img.pixelColor(0, 300).alpha(), 0);  // erased, the framework's rectangle included
    EXPECT_FALSE(layer->current().first);

    pointer = LEFT;
    paint();
    told.clear();
    QHideEvent hide;
    QCoreApplication::sendEvent(overlay, &hide);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::nullopt);
    EXPECT_FALSE(layer->current().first);
}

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

class Overlays : public ::testing::Test {
protected:
    DockHost host;
    DropOverlays* drops() { return detail::WorkspaceChromeProbe::drops(*host.chrome); }
    ads::CDockOverlay* area_overlay() { return static_cast<ads::CDockOverlay*>(drops()->layers()[0]->parentWidget()); }
    QWidget* cross(OverlayMode mode) {
        for (auto& [c, m] : OProbe::modes(*drops()))
            if (m == mode) return c;
        return nullptr;
    }
};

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
    QPointer<DropTile> old = OProbe::tiles(*drops(), AREA_MODE)[LEFT];
    // An icon-colour change makes the cross rebuild its targets at its next show.
    c->setProperty("iconColors", "Frame=#ff0000");
    ads::CDockAreaWidget* area = host.group(1);
    host.show();
    area_overlay()->showOverlay(area);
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

TEST_F(Overlays, LightingFollowsTheTargetOfThatModeOnly) {
    OProbe::light(*drops(), AREA_MODE, LEFT);
    for (auto& [code, tile] : OProbe::tiles(*drops(), AREA_MODE)) EXPECT_EQ(tile->active(), code == LEFT) << code;
    for (auto& [code, tile] : OProbe::tiles(*drops(), CONTAINER_MODE)) EXPECT_FALSE(tile->active());
    OProbe::light(*drops(), AREA_MODE, std::nullopt);
    for (auto& [code, tile] : OProbe::tiles(*drops(), AREA_MODE)) EXPECT_FALSE(tile->active());
}

TEST_F(Overlays, ACrossWithoutTargetsStaysInTheFrameworksLook) {
    LogCapture log;
    QWidget* c = cross(CONTAINER_MODE);
    auto* grid = static_cast<QGridLayout*>(c->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    DropOverlays again(host.manager, nullptr);
    EXPECT_EQ(log.count("[DOCKING] A drop cross with no targets: left in the framework's look"), 1);
    EXPECT_EQ(OProbe::modes(again).size(), 1u);
    EXPECT_EQ(again.layers().size(), 2u);
}

}  // namespace
}  // namespace pelko::test
