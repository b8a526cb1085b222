// The docking chrome's hot paths: a landing zone's glide frame painted into a full-HD overlay, the
// application-wide edge resizer's cost on every mouse move, and the tab strip's overflow pass over
// a burst of resizes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <DockAreaTabBar.h>
#include <DockAreaTitleBar.h>
#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockWidget.h>
#include <DockWidgetTab.h>

#include "gui/theme/theme_manager.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_flags.h"
#include "gui/workspace/drop_overlay.h"
#include "gui/workspace/floating.h"
#include "gui/workspace/workspace_probe.h"
#include "gui_bench_support.h"

namespace pelko::bench {
namespace {

using ZProbe = detail::ZoneLayerProbe;

// A LEFT-to-RIGHT glide (and back) in 10 frames over a 1920 x 1080 overlay; each frame paints only
// the old and the new zone (+2 px), as the layer's own frame step asks.
void BM_ZoneLayerGlide(benchmark::State& state) {
    ensure_gui();
    get_theme_manager().apply_theme("tallmere");
    const double dpr = static_cast<double>(state.range(0));
    QWidget host;
    auto* overlay = new ads::CDockOverlay(&host, AREA_MODE);
    overlay->resize(1920, 1080);
    std::optional<int> aim = LEFT;
    auto* layer = new ZoneLayer(overlay, AREA_MODE, [](std::optional<int>) {}, [] { return QString("GEX"); });
    ZProbe::set_pointer_area(*layer, [&aim] { return aim; });
    QImage image(static_cast<int>(1920 * dpr), static_cast<int>(1080 * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    layer->follow(LEFT);
    ZProbe::step(*layer, 1.0);
    layer->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    ZProbe::glide(*layer)->stop();
    std::int64_t frames = 0;
    for (auto _ : state) {
        aim = aim == LEFT ? RIGHT : LEFT;
        layer->follow(aim);
        ZProbe::glide(*layer)->stop();
        for (int k = 1; k <= 10; ++k) {
            const QRectF old = ZProbe::painted(*layer);
            ZProbe::step(*layer, k / 10.0);
            const QRectF now = layer->current().first.value_or(QRectF());
            const QRect dirty = old.united(now).adjusted(-2, -2, 2, 2).toAlignedRect();
            layer->render(&image, dirty.topLeft(), QRegion(dirty), QWidget::RenderFlags());
            ++frames;
        }
    }
    benchmark::DoNotOptimize(image.constBits());
    state.counters["frame"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_ZoneLayerGlide)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// 100,000 hover moves over a watched window's interior, with 5 watched windows (the filter
// installed) against none (no filter).
void BM_EdgeResizerMouseMove(benchmark::State& state) {
    ensure_gui();
    const int watched = static_cast<int>(state.range(0));
    EdgeResizer resizer;
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < std::max(1, watched); ++i) {
        auto w = std::make_unique<QWidget>();
        w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        w->setGeometry(100 + 40 * i, 100 + 30 * i, 400, 300);
        w->show();
        windows.push_back(std::move(w));
    }
    for (int i = 0; i < watched; ++i) resizer.watch(windows[i].get());
    QWidget* receiver = windows.back().get();
    const QPoint inside = receiver->geometry().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 150), QPointF(inside), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    constexpr int EVENTS = 100'000;
    for (auto _ : state) {
        for (int i = 0; i < EVENTS; ++i) QCoreApplication::sendEvent(receiver, &move);
    }
    state.counters["event"] = benchmark::Counter(static_cast<double>(state.iterations()) * EVENTS,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int i = 0; i < watched; ++i) resizer.unwatch(windows[i].get());
}
BENCHMARK(BM_EdgeResizerMouseMove)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

// Counts the layout requests delivered to the strip and its tabs.
class LayoutRequests final : public QObject {
public:
    std::int64_t count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

// A group of 12 tabs resized 200 times between 120 and 1,200 px; after each resize's pass, the
// same pass again must write no maximum width and cause no layout request.
void BM_TabOverflowResize(benchmark::State& state) {
    ensure_gui();
    get_theme_manager().apply_theme("tallmere");
    configure_framework();
    QMainWindow main;
    auto* manager = new ads::CDockManager(&main);
    attach_chrome(manager);
    ads::CDockAreaWidget* area = nullptr;
    for (int i = 0; i < 12; ++i) {
        auto* dock = new ads::CDockWidget(QString("Panel %1 of the group").arg(i));
        dock->setObjectName(QString("dock_bench_%1").arg(i));
        area = area ? (manager->addDockWidget(ads::CenterDockWidgetArea, dock, area), area)
                    : manager->addDockWidget(ads::LeftDockWidgetArea, dock);
    }
    main.resize(1300, 400);
    main.show();
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    area->setCurrentIndex(5);
    QCoreApplication::processEvents();
    AreaChrome* chrome = area->findChild<AreaChrome*>(QString(), Qt::FindDirectChildrenOnly);
    ads::CDockAreaTabBar* bar = area->titleBar()->tabBar();
    LayoutRequests requests;
    bar->installEventFilter(&requests);
    bar->widget()->installEventFilter(&requests);
    for (int i = 0; i < bar->count(); ++i) bar->tab(i)->installEventFilter(&requests);
    auto caps = [&] {
        std::vector<int> c;
        for (int i = 0; i < bar->count(); ++i) c.push_back(bar->tab(i)->maximumWidth());
        return c;
    };
    std::int64_t changes = 0, repeat_writes = 0, repeat_requests = 0, passes = 0;
    for (auto _ : state) {
        for (int r = 0; r < 200; ++r) {
            const int width = 120 + (r * 389) % 1081;
            const std::vector<int> before = caps();
            area->resize(width, area->height());  // the area's resize runs the pass at once
            if (caps() != before) ++changes;
            // Let the layout that pass started settle (a layout round posts the next one).
            for (int i = 0; i < 20; ++i) {
                requests.count = 0;
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                if (requests.count == 0) break;
            }
            requests.count = 0;
            const std::vector<int> settled = caps();
            chrome->layout_tabs();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            repeat_requests += requests.count;
            const std::vector<int> after = caps();
            for (std::size_t i = 0; i < after.size(); ++i) repeat_writes += after[i] != settled[i];
            ++passes;
        }
    }
    state.counters["changed_passes"] = static_cast<double>(changes);
    state.counters["repeat_max_width_writes"] = static_cast<double>(repeat_writes);
    state.counters["repeat_layout_requests"] = static_cast<double>(repeat_requests);
    state.counters["pass"] = benchmark::Counter(static_cast<double>(passes),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TabOverflowResize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
