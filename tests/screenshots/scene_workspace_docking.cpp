// What the docking chrome draws of its own: a crowded tab strip with its revealer, and the drop targets of
// a drag (the five tiles with one lit, the landing zone mid-glide with the panel's title). The
// overlay and its cross are separate windows that show black without a compositor, so the drop
// scene grabs them and lays them onto a grab of the workspace.
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>
#include <DockAreaTabBar.h>
#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockOverlay.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>

#include "gui/ui_constants.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_flags.h"
#include "gui/workspace/drop_overlay.h"
#include "gui/workspace/workspace_probe.h"
#include "screenshots/scene.h"
#include "screenshots/scene_docking_support.h"

namespace pelko::screenshots {
namespace {

// The order matters: index 1 (Heatmap) becomes the current tab, and the scene looks for a
// collapsed one among indexes 3 to 5.
const char* const OVERFLOW_TITLES[] = {"GEX", "Heatmap", "Vanna Exposure", "Charm Exposure", "Order Flow",
                                       "Max Pain"};

}  // namespace
}  // namespace pelko::screenshots

// Six panels share one dock area in a 400 px window, so the strip has to give up tabs; the probe
// then finds the area by object name and measures its tab bar.
PELKO_SCREENSHOT_SCENE(dock_overflow) {
    using namespace pelko;
    using namespace pelko::screenshots;
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto main = std::make_unique<QMainWindow>();
        ads::CDockManager* manager = dressed_manager(main.get());
        ads::CDockAreaWidget* group = nullptr;
        int i = 0;
        for (const char* title : OVERFLOW_TITLES) {
            const PanelClass cls{.PANEL_ID = "overflow_" + std::to_string(i++), .PANEL_TITLE = title};
            ads::CDockWidget* dock = scene_dock(manager, cls);
            // The first panel opens the left area; the others join it as tabs. The comma
            // expression keeps `group` on that first area instead of the call's return value.
            group = group ? (manager->addDockWidget(ads::CenterDockWidgetArea, dock, group), group)
                          : manager->addDockWidget(ads::LeftDockWidgetArea, dock);
        }
        group->setObjectName("overflow_group");
        group->setCurrentIndex(1);
        main->resize(400, 260);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) std::fprintf(stderr, "overflow scene was not exposed\n");
        settle_chrome(main.get());
        return main;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto* group = window.findChild<ads::CDockAreaWidget*>("overflow_group");
        auto* revealer = group ? group->findChild<OverflowRevealer*>() : nullptr;
        // The checks below dereference both pointers, so the probe reports once and stops here.
        if (!group || !revealer || !revealer->isVisible()) {
            p.expect_pixel("a crowded group with its revealer", nullptr, {}, "");
            return;
        }
        ads::CDockAreaTabBar* bar = group->titleBar()->tabBar();
        ads::CDockWidgetTab* active = bar->tab(1);
        int shown_right = 0;
        bool later_collapsed = false;
        for (int i = 0; i < bar->count(); ++i) {
            ads::CDockWidgetTab* tab = bar->tab(i);
            // The point at x = width lies just past the tab's last pixel: a tab at 100 that is 80
            // wide gives 180. The revealer's x is compared with this directly, so its parent must
            // start at the group's left edge.
            if (tab->width() > 0 && tab->isVisible()) shown_right = std::max(shown_right, tab->mapTo(group, QPoint(tab->width(), 0)).x());
            // One tab with a maximum width of 0 is enough, and the tab right after the active one
            // (index 2) is not counted.
            if (i > 2 && tab->maximumWidth() == 0) later_collapsed = true;
        }
        // There is no return in this branch: the colour checks below run even when the layout is
        // wrong.
        if (active->width() < active->sizeHint().width() || !later_collapsed || revealer->x() != shown_right) {
            p.expect_pixel("the active tab whole, later tabs collapsed, the revealer after the last shown tab", nullptr,
                           {}, "");
        }
        p.expect_pixel("the active tab's card", active, {0, active->height() / 2}, ctx.token("ui_panel_border"));
        p.expect_pixel("the active tab's body", active, {active->width() / 2, 3}, ctx.token("bg_main"));
        p.expect_contrast("the more-tabs icon", revealer, revealer->rect(), ctx.token("bg_main"), 1.8);
    };
}

PELKO_SCREENSHOT_SCENE(drop_overlay) {
    using namespace pelko;
    using namespace pelko::screenshots;
    // The main window is a local and is gone when this returns, so the label carries all the probe
    // needs: the composed picture, and the tile and zone positions as dynamic properties.
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        QMainWindow main;
        WorkspaceChrome* chrome = nullptr;
        ads::CDockManager* manager = dressed_manager(&main, &chrome);
        const PanelClass gex{.PANEL_ID = "drop_gex", .PANEL_TITLE = "GEX"};
        const PanelClass heat{.PANEL_ID = "drop_heatmap", .PANEL_TITLE = "Heatmap"};
        const PanelClass flow{.PANEL_ID = "drop_flow", .PANEL_TITLE = "Order Flow"};
        ads::CDockWidget* dragged = scene_dock(manager, flow);
        // GEX and Heatmap become tabs of `target`, the area dragged over; Order Flow sits in its
        // own area on the right.
        ads::CDockAreaWidget* target = manager->addDockWidget(ads::LeftDockWidgetArea, scene_dock(manager, gex));
        manager->addDockWidget(ads::CenterDockWidgetArea, scene_dock(manager, heat), target);
        manager->addDockWidget(ads::RightDockWidgetArea, dragged);
        main.resize(900, 460);
        main.move(0, 0);
        main.show();
        if (!QTest::qWaitForWindowExposed(&main)) std::fprintf(stderr, "drop scene was not exposed\n");
        settle_chrome(&main);

        // A drag of "Order Flow" over the group: the zone glides from the left target to the right.
        DropOverlays* drops = detail::WorkspaceChromeProbe::drops(*chrome);
        drops->note_drag(dragged);
        // The cast is unchecked: it relies on the first layer's parent being the dock overlay.
        auto* overlay = static_cast<ads::CDockOverlay*>(drops->layers().front()->parentWidget());
        overlay->setAllowedAreas(ads::AllDockAreas);  // as a drag over a dock area sets it
        overlay->showOverlay(target);
        QCoreApplication::processEvents();
        ZoneLayer* layer = drops->layers().front();
        std::optional<int> aim = LEFT;
        // The callback reads `aim` by reference, so assigning to it later redirects the layer
        // without setting a new callback.
        detail::ZoneLayerProbe::set_pointer_area(*layer, [&aim] { return aim; });
        (void)overlay->grab();
        // Ending the first glide puts the zone at rest on the left target, which gives the second
        // glide its starting point.
        detail::ZoneLayerProbe::step(*layer, 1.0);
        aim = RIGHT;
        (void)overlay->grab();
        // The animation is stopped before the step by hand, or its timer could move the zone on
        // from the halfway point while the pictures are taken.
        detail::ZoneLayerProbe::glide(*layer)->stop();
        detail::ZoneLayerProbe::step(*layer, 0.5);

        QWidget* cross = nullptr;
        for (auto& [c, mode] : detail::DropOverlaysProbe::modes(*drops))
            if (mode == AREA_MODE) cross = c;
        QImage shot = main.grab().toImage();
        {
            // Positions are taken relative to the main window's global origin: an overlay at (300,
            // 200) over a window at (100, 50) is drawn at (200, 150). The block ends the painter
            // before the image is turned into a pixmap.
            QPainter painter(&shot);
            const QPoint origin = main.mapToGlobal(QPoint(0, 0));
            painter.drawPixmap(overlay->mapToGlobal(QPoint(0, 0)) - origin, overlay->grab());
            if (cross) painter.drawPixmap(cross->mapToGlobal(QPoint(0, 0)) - origin, cross->grab());
        }
        auto label = std::make_unique<QLabel>();
        label->setObjectName("drop_overlay_shot");
        label->setPixmap(QPixmap::fromImage(shot));
        // The image size is in device pixels: at a ratio of 2, 1800x920 becomes a 900x460 label,
        // so probe coordinates stay logical.
        label->setFixedSize(shot.size() / shot.devicePixelRatio());
        label->setContentsMargins(0, 0, 0, 0);
        // Where the probes look: the lit tile and the zone, in the shot's coordinates.
        if (cross) {
            const QPoint origin = main.mapToGlobal(QPoint(0, 0));
            for (auto& [code, tile] : detail::DropOverlaysProbe::tiles(*drops, AREA_MODE)) {
                if (!tile) continue;
                // The position comes from the tile's parent, which is the widget on screen.
                auto* tile_label = static_cast<QWidget*>(tile->parent());
                const QPoint at = tile_label->mapToGlobal(QPoint(0, 0)) - origin;
                label->setProperty(("tile_" + std::to_string(code)).c_str(), at);
            }
        }
        const auto zone = layer->current().first;
        // The zone is in the target's coordinates and fractional. Aligning rounds outwards, so x
        // 10.5 with width 20 becomes 10 with width 21.
        if (zone) label->setProperty("zone", QRect(zone->toAlignedRect().translated(target->mapTo(&main, QPoint(0, 0)))));
        // The layer must let go of the earlier callback before `aim` goes out of scope.
        detail::ZoneLayerProbe::set_pointer_area(*layer, [] { return std::optional<int>(); });
        overlay->hideOverlay();
        return label;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        const QPoint right = window.property(("tile_" + std::to_string(RIGHT)).c_str()).toPoint();
        const QPoint left = window.property(("tile_" + std::to_string(LEFT)).c_str()).toPoint();
        const QRect zone = window.property("zone").toRect();
        // A property that was never set reads as a null point or rectangle, so a missing cross,
        // tile or zone ends here.
        if (right.isNull() || left.isNull() || zone.isNull()) {
            p.expect_pixel("tiles and a zone", nullptr, {}, "");
            return;
        }
        p.expect_pixel("the lit tile's ring", &window, right + QPoint(0, TILE_SIZE / 2), ctx.token("accent"));
        p.expect_pixel("an unlit tile's ring", &window, left + QPoint(0, TILE_SIZE / 2), ctx.token("ui_panel_border"));
        p.expect_pixel("the lit tile's spot", &window, right + QPoint(20, 16), ctx.token("accent"));
        // A strip 2 px wide on the zone's left edge, starting 20 px above its middle: with the
        // centre at y 230 it covers rows 210 to 213.
        p.expect_contrast("the zone's outline mid-glide", &window,
                          QRect(zone.left(), zone.center().y() - 20, 2, 4), ctx.token("bg_main"), 1.5);
        // The 8 px inset keeps the outline out of the sample, so the contrast has to come from
        // inside the zone.
        p.expect_contrast("the zone's title", &window, zone.adjusted(8, 8, -8, -8), ctx.token("bg_main"), 1.5);
    };
}
