// A click on a dock tab leaves hovering as it was: in the assembled window on the sample day, a
// press and release on a tab brings its panel to the front, and the pointer moved over a chart
// afterwards draws that chart's hover crosshair on screen, the front panel's and another area's
// alike.

#include <cmath>
#include <optional>
#include <string>

#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <DockAreaWidget.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>
#include <gtest/gtest.h>

#include "gui/charts/crosshair_host.h"
#include "screen_composition_fixture.h"

namespace pelko::composition {
namespace {

class DockTabHover : public ScreenComposition {
protected:
    // The chart of `panel` (its largest crosshair host), null when it has none.
    static CrosshairHost* chart_of(BasePanel& panel) {
        CrosshairHost* best = nullptr;
        for (CrosshairHost* c : panel.findChildren<CrosshairHost*>())
            if (c->isVisible() && (!best || c->width() * c->height() > best->width() * best->height())) best = c;
        return best;
    }
    // The Regime panel's dock: found through the areas, as a panel behind another is out of the
    // window's tree until it comes to the front.
    ads::CDockWidget* regime_dock() const {
        for (ads::CDockAreaWidget* a : window->findChildren<ads::CDockAreaWidget*>())
            for (ads::CDockWidget* d : a->dockWidgets())
                if (QWidget* w = d->widget(); w && (dynamic_cast<GammaRegimePanel*>(w) || w->findChild<GammaRegimePanel*>()))
                    return d;
        return nullptr;
    }
    // What the screen shows of `chart` (the window's flushed pixels, not a fresh render).
    QImage shown(const CrosshairHost& chart) const {
        const QPoint at = chart.mapTo(window.get(), QPoint(0, 0));
        QImage image = window->screen()->grabWindow(window->winId(), at.x(), at.y(), chart.width(), chart.height()).toImage();
        image.setDevicePixelRatio(1.0);
        return image.scaled(chart.size());
    }
    // Moves the pointer from `rest` (off every chart) in steps over the middle of `chart`, as a
    // hand does, and answers whether the screen then shows the chart's hover line: the column the
    // crosshair snaps to differs from the picture before the hover over a good part of the plot.
    bool draws_crosshair(CrosshairHost& chart, QPoint rest) {
        QTest::mouseMove(window->windowHandle(), rest);
        test::pump_qt_events();
        const QImage before = shown(chart);
        const QPoint centre = chart.mapTo(window.get(), chart.rect().center());
        for (int dx = -20; dx <= 0; dx += 5) {
            QTest::mouseMove(window->windowHandle(), centre + QPoint(dx, 0));
            test::pump_qt_events();
        }
        const std::optional<QPointF> pointer = chart.pointer();
        if (!pointer || !chart.frame() || !chart.frame()->sample) return false;
        const std::optional<CrosshairSample> s = chart.frame()->sample({.x = pointer->x(), .y = pointer->y()});
        if (!s) return false;
        const QImage after = shown(chart);
        const QRect plot = chart.frame()->plot.toAlignedRect() & chart.rect();
        const int x = static_cast<int>(std::lround(s->x));
        int changed = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int dx = -1; dx <= 1; ++dx)
                if (const int cx = x + dx; cx >= 0 && cx < after.width() && after.pixel(cx, y) != before.pixel(cx, y)) {
                    ++changed;
                    break;
                }
        // The line is dashed, and a value box or a dot may cover part of it.
        return changed * 4 >= plot.height();
    }
};

// Regime sits behind Options Activity by default: a user clicks its tab first, then hovers; then
// goes back and forth between the two.
TEST_F(DockTabHover, AChartUnderThePointerDrawsItsCrosshairAfterAClickOnADockTab) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); }));
    scrub_to(0.5);
    ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
    ads::CDockWidget* regime = regime_dock();
    ASSERT_NE(regime, nullptr);
    ASSERT_FALSE(regime->widget()->isVisible()) << "the Regime panel is not behind another by default";
    ads::CDockAreaWidget* area = regime->dockAreaWidget();
    ads::CDockWidget* front = area->currentDockWidget();
    ASSERT_NE(front, regime);

    // The largest chart of another area.
    CrosshairHost* elsewhere = nullptr;
    for (BasePanel* p : panels()) {
        ads::CDockWidget* d = dock_of(p);
        CrosshairHost* c = p->isVisible() && d && d->dockAreaWidget() != area ? chart_of(*p) : nullptr;
        if (c && (!elsewhere || c->width() * c->height() > elsewhere->width() * elsewhere->height())) elsewhere = c;
    }
    ASSERT_NE(elsewhere, nullptr);

    QWindow* top = window->windowHandle();
    for (ads::CDockWidget* dock : {regime, front, regime}) {
        SCOPED_TRACE("after a click on the tab of " + dock->objectName().toStdString());
        ads::CDockWidgetTab* tab = dock->tabWidget();
        ASSERT_TRUE(pump_until([&] { return tab->isVisible(); }));
        const QPoint on_tab = tab->mapTo(window.get(), tab->rect().center());
        QTest::mouseMove(top, on_tab);
        QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, on_tab);
        QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, on_tab);
        ASSERT_TRUE(pump_until([&] { return dock->widget()->isVisible(); })) << "the click did not bring it to the front";
        test::pump_qt_events();
        auto* panel = dynamic_cast<BasePanel*>(dock->widget());
        if (panel == nullptr) panel = dock->widget()->findChild<BasePanel*>();
        ASSERT_NE(panel, nullptr);
        CrosshairHost* chart = chart_of(*panel);
        ASSERT_NE(chart, nullptr);
        EXPECT_TRUE(draws_crosshair(*chart, on_tab)) << "its chart draws no crosshair";
        EXPECT_TRUE(draws_crosshair(*elsewhere, on_tab)) << "another area's chart draws no crosshair";
    }
}

}  // namespace
}  // namespace pelko::composition
