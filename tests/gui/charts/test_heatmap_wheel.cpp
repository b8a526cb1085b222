#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"

namespace pelko {
namespace {

using Probe = detail::HeatmapChartProbe;

bool wheel(HeatmapChart& chart, int dy, bool ctrl = false) {
    QWheelEvent ev(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton,
                   ctrl ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    ev.setAccepted(false);
    QCoreApplication::sendEvent(&chart, &ev);
    return ev.isAccepted();
}

// A hidden widget defers its resize event; the tests deliver it at once.
void resize_to(HeatmapChart& chart, int w, int h) {
    const QSize old = chart.size();
    chart.resize(w, h);
    QResizeEvent ev(chart.size(), old);
    QCoreApplication::sendEvent(&chart, &ev);
}

TEST(HeatmapWheel, NotchesAccumulateAndCtrlStepsTheTimeWindow) {
    HeatmapChart chart;
    QSignalSpy strikes(&chart, &HeatmapChart::strike_range_step);
    QSignalSpy window(&chart, &HeatmapChart::time_window_step);
    EXPECT_TRUE(wheel(chart, 60));  // half a notch: nothing, still accepted
    EXPECT_EQ(strikes.count(), 0);
    wheel(chart, 60);
    ASSERT_EQ(strikes.count(), 1);
    EXPECT_EQ(strikes.takeFirst().at(0).toInt(), 1);
    wheel(chart, 360);  // a coalesced event
    EXPECT_EQ(strikes.takeFirst().at(0).toInt(), 3);
    wheel(chart, -130, true);
    ASSERT_EQ(window.count(), 1);
    EXPECT_EQ(window.takeFirst().at(0).toInt(), -1);
    EXPECT_EQ(Probe::state(chart)._scroll_delta_accum, -10);
    EXPECT_EQ(strikes.count(), 0);
}

TEST(HeatmapWheel, WithoutAGridAResizeOnlyAnnounces) {
    HeatmapChart chart;
    QSignalSpy resized(&chart, &HeatmapChart::resized);
    Probe::state(chart)._cached_colorbar_img = QImage(4, 1, QImage::Format_ARGB32_Premultiplied);
    resize_to(chart, 500, 300);
    EXPECT_GE(resized.count(), 1);
    EXPECT_TRUE(Probe::state(chart)._cached_colorbar_img.isNull());
    EXPECT_FALSE(Probe::resolution_changed(chart));
    EXPECT_FALSE(Probe::resize_timer(chart)->isActive());
}

// A chart with a grid (no data: the paint's rebuild is watched through the dirty flag only).
struct ResizeFixture : ::testing::Test {
    HeatmapChart chart;
    void SetUp() override {
        resize_to(chart, 800, 600);
        auto& s = Probe::state(chart);
        s._normalized_grid = Grid2D<double>(1000, 400, 0.0);  // 1000 columns of 400 strikes
        s._render_size = heatmap_render::RenderSize{1414, 565};
    }
};

TEST_F(ResizeFixture, HeatmapWheelResolutionFollowsTheRule) {
    EXPECT_FALSE(Probe::resolution_changed(chart));  // 3000 x 1200 capped to 1414 x 565
    Probe::state(chart)._render_size.reset();
    EXPECT_TRUE(Probe::resolution_changed(chart));  // before the first render
}

TEST_F(ResizeFixture, HeatmapWheelWidthChangeOnAFullSessionDoesNothing) {
    resize_to(chart, 900, 600);  // the columns already set the width
    EXPECT_FALSE(Probe::resize_timer(chart)->isActive());
}

TEST_F(ResizeFixture, HeatmapWheelSettleRendersOnceMore) {
    auto& s = Probe::state(chart);
    // early in a session the widget sets the render size: every height change changes it
    s._normalized_grid = Grid2D<double>(100, 50, 0.0);
    s._render_size = heatmap_render::RenderSize{800, 600};
    EXPECT_FALSE(Probe::resolution_changed(chart));
    // a burst of resolution-changing resizes keeps the timer running
    for (int i = 0; i < 10; ++i) {
        resize_to(chart, 800, 620 + 20 * i);
        EXPECT_TRUE(Probe::resize_timer(chart)->isActive());
    }
    s._render_dirty = false;
    s._resize_render_spent = true;  // the burst's one render was started
    Probe::resize_timer(chart)->stop();
    Probe::on_resize_done(chart);
    EXPECT_FALSE(s._resize_render_spent);
    EXPECT_TRUE(s._render_dirty);  // the final size differs: one more render

    s._render_dirty = false;
    s._render_size = heatmap_render::heatmap_render_size(50, 100, chart.width(), chart.height(), HeatmapChart::RENDER_W,
                                                         HeatmapChart::RENDER_H, HeatmapChart::MIN_PX_PER_COL,
                                                         HeatmapChart::MAX_RENDER_PX);
    Probe::on_resize_done(chart);
    EXPECT_FALSE(s._render_dirty);  // settled at the rendered size: nothing
}

// A one-thread pool held shut, so every render job started stays queued and is counted, not run.
struct ShutPool {
    QThreadPool pool;
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    ShutPool() {
        pool.setMaxThreadCount(1);
        pool.start([this] {
            std::unique_lock lock(m);
            cv.wait(lock, [this] { return open; });
        });
    }
    ~ShutPool() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
        pool.waitForDone();
    }
};

TEST(HeatmapWheel, ResizeBurstRendersOnceThenOnceAtSettle) {
    ShutPool gate;  // outlives the chart: its queued jobs report into a closed mailbox
    HeatmapChart chart(nullptr, HeatmapChartDeps{.pool = &gate.pool});
    resize_to(chart, 800, 600);
    auto axis = std::make_shared<const std::vector<double>>(std::vector<double>{5840, 5845, 5850, 5855, 5860});
    std::vector<HeatmapItem> items;
    for (int j = 0; j < 4; ++j) {
        HeatmapItem it;
        it.epoch = 1000.0 + 60.0 * j;
        it.spot = 5850;
        it.axis = axis;
        it.values = std::make_shared<const std::vector<double>>(std::vector<double>{-2, -1, 0, 1, 2});
        items.push_back(std::move(it));
    }
    HeatmapFrame f;
    f.spot = 5850;
    f.visual_range = 4;
    chart.set_data(heatmap_spec::HeatmapSeriesRef(std::make_shared<const std::vector<HeatmapItem>>(items)), f);
    auto& s = Probe::state(chart);
    int starts = 0;
    const auto paint = [&] {
        const int gen = Probe::render_gen(chart);
        QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        chart.update();
        detail::CrosshairHostProbe::paint(chart, p, {chart.width(), chart.height(), 1.0});
        starts += Probe::render_gen(chart) - gen;
        s._render_job_active = false;  // as if it had landed
    };
    paint();
    ASSERT_EQ(starts, 1);
    for (int i = 0; i < 10; ++i) {
        resize_to(chart, 800, 580 - 10 * i);  // the height sets the render height: each one changes it
        ASSERT_TRUE(Probe::resize_timer(chart)->isActive());
        paint();
    }
    EXPECT_EQ(starts, 2);  // the burst's one render, at its first paint
    Probe::resize_timer(chart)->stop();
    Probe::on_resize_done(chart);
    paint();
    EXPECT_EQ(starts, 3);  // and one at the settled size
    paint();
    EXPECT_EQ(starts, 3);
}

}  // namespace
}  // namespace pelko
