// Exposure bar chart backdrop hook, crosshair read-out, wheel and resize: the empty message, a
// paint whose layout publishes no plot, the price map, the time-axis frame over drawn paths, time
// sync by orientation, the wheel steps and the resize signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/strike_axis_probe.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;

const PlotEdges BOUNDS{.left = 100.0, .top = 20.0, .right = 500.0, .bottom = 220.0};

std::vector<QString> read(const CrosshairFrame& f, CrosshairQuery q) {
    const auto s = f.sample(q);
    return s ? s->readout : std::vector<QString>{QStringLiteral("<none>")};
}

TEST(BarChartBackdrop, EmptyMessageClearsThePlotAndAnnouncesNothing) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.resize(300, 200);
    Probe::axis_color(chart) = QColor(1, 2, 3);
    Probe::font_placeholder(chart) = QFont("Segoe UI", 9);
    Probe::empty_message(chart) = QStringLiteral("Nothing yet");
    struct Case {
        const char* what;
        std::vector<double> strikes;
        std::vector<double> values;
        std::optional<double> max_abs;
    };
    const std::vector<Case> cases = {
        {"one strike", {5000}, {1, 2}, 2.0},
        {"one value", {5000, 5005}, {1}, 2.0},
        {"no scale", {5000, 5005}, {1, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        Probe::strikes(chart) = c.strikes;
        Probe::values(chart) = c.values;
        Probe::max_abs(chart) = c.max_abs;
        Probe::px_bounds(chart) = BOUNDS;  // what an earlier paint published
        QSignalSpy resized(&chart, &BarChart::resized);
        RecordingDevice dev(300, 200);
        QPainter p(&dev);
        EXPECT_FALSE(Probe::paint_backdrop(chart, p).has_value()) << c.what;
        p.end();
        EXPECT_FALSE(Probe::px_bounds(chart).has_value()) << c.what;
        EXPECT_EQ(resized.count(), 0) << c.what;
        EXPECT_FALSE(detail::CrosshairHostProbe::syncs_time(chart));
        ASSERT_EQ(dev.engine.texts.size(), 1u) << c.what;
        const DrawnText& t = dev.engine.texts[0];
        EXPECT_EQ(t.text, QStringLiteral("Nothing yet"));
        EXPECT_EQ(t.pen, QColor(1, 2, 3));
        EXPECT_EQ(t.font.pointSize(), 9);
        EXPECT_TRUE(dev.engine.antialiased);
        const QFontMetricsF fm(t.font, &dev);
        EXPECT_NEAR(t.baseline.x() + fm.horizontalAdvance(t.text) / 2.0, 150.0, 1.0) << c.what;  // the widget's centre
    }
}

TEST(BarChartBackdrop, APaintWithoutAPlotShowsNoCrosshair) {
    ThemeSandbox sandbox;
    BarChart chart;
    // Too small for either layout's size gate: no plot is published.
    chart.resize(60, 40);
    Probe::strikes(chart) = {5000, 5005, 5010};
    Probe::values(chart) = {1.0, -2.0, 0.5};
    Probe::max_abs(chart) = 2.0;
    Probe::s_min(chart) = 5000.0;
    Probe::s_max(chart) = 5010.0;
    for (const bool vertical : {true, false}) {
        Probe::vertical_orientation(chart) = vertical;
        Probe::px_bounds(chart) = BOUNDS;
        detail::PlotRectBroadcasterProbe::reported_bounds(chart) = BOUNDS;
        QSignalSpy resized(&chart, &BarChart::resized);
        QImage img(60, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        EXPECT_FALSE(Probe::paint_backdrop(chart, p).has_value()) << vertical;
        EXPECT_FALSE(Probe::px_bounds(chart).has_value());
        EXPECT_EQ(resized.count(), 1);  // the plot went away: the pinned legend falls back
        EXPECT_FALSE(Probe::paint_backdrop(chart, p).has_value());
        EXPECT_EQ(resized.count(), 1);  // unchanged since
        p.end();
    }
}

TEST(BarChartBackdrop, PriceMapReadsTheStrikeUnderThePointer) {
    ThemeSandbox sandbox;
    BarChart chart;
    Probe::px_bounds(chart) = BOUNDS;
    Probe::s_min(chart) = 5000.0;
    Probe::s_max(chart) = 5100.0;
    Probe::has_time_axis(chart) = true;  // from an earlier frame

    const auto frame = Probe::crosshair_frame(chart);
    ASSERT_TRUE(frame.has_value());
    EXPECT_FALSE(detail::CrosshairHostProbe::syncs_time(chart));
    EXPECT_EQ(frame->plot, QRectF(100.0, 20.0, 400.0, 200.0));
    // Decimals 0 still read one; strikes grow upwards.
    EXPECT_EQ(read(*frame, {.x = 300.0, .y = 20.0}), std::vector<QString>{"5100.0"});
    EXPECT_EQ(read(*frame, {.x = 300.0, .y = 220.0}), std::vector<QString>{"5000.0"});
    EXPECT_EQ(read(*frame, {.x = 300.0, .y = 120.0}), std::vector<QString>{"5050.0"});
    const auto s = frame->sample({.x = 123.5, .y = 70.0});
    ASSERT_TRUE(s.has_value());
    EXPECT_DOUBLE_EQ(s->x, 123.5);  // the line stays at the pointer
    EXPECT_FALSE(s->t.has_value());
    EXPECT_TRUE(s->dots.empty());
    EXPECT_FALSE(frame->sample({.t = 1000.0}).has_value());  // no moment to follow

    Probe::strike_decimals(chart) = 2;
    Probe::futures_xf(chart) = FuturesTransform(1.0, 10.5);
    const auto fut = Probe::crosshair_frame(chart);
    ASSERT_TRUE(fut.has_value());
    EXPECT_EQ(read(*fut, {.x = 300.0, .y = 120.0}), std::vector<QString>{"5060.50"});
    // The frame captured the transform and decimals it was built with.
    Probe::futures_xf(chart) = IDENTITY_TRANSFORM;
    EXPECT_EQ(read(*fut, {.x = 300.0, .y = 120.0}), std::vector<QString>{"5060.50"});

    // A window of no width spans 1; the horizontal orientation reads along x.
    Probe::strike_decimals(chart) = 0;
    Probe::s_max(chart) = 5000.0;
    EXPECT_EQ(read(*Probe::crosshair_frame(chart), {.x = 0.0, .y = 120.0}), std::vector<QString>{"5000.5"});
    Probe::vertical_orientation(chart) = false;
    Probe::s_max(chart) = 5100.0;
    EXPECT_EQ(read(*Probe::crosshair_frame(chart), {.x = 200.0, .y = 0.0}), std::vector<QString>{"5025.0"});

    Probe::px_bounds(chart).reset();
    EXPECT_FALSE(Probe::crosshair_frame(chart).has_value());
}

// Eleven moments a minute apart from epoch 1000, and paths recorded over some of them.
struct PathFixture {
    ThemeSandbox sandbox;
    BarChart chart;
    OverlayContext ctx;
    std::vector<std::int64_t> epochs;

    PathFixture() {
        for (int k = 0; k <= 10; ++k) epochs.push_back(1000 + 60 * k);
        Probe::px_bounds(chart) = BOUNDS;
        Probe::s_min(chart) = 5000.0;
        Probe::s_max(chart) = 5100.0;
        Probe::futures_xf(chart) = FuturesTransform(1.0, 12.0);
        Probe::path_time(chart) = std::make_shared<const PathTime>(PathTime{epochs, 1000.0, 600.0});
        ctx.y_of = AffineMap::between(5000.0, 5100.0, 220.0, 20.0);
        ctx.x_of = AffineMap::between(-1.2, 1.2, 100.0, 500.0);
        ctx.plot_left = 100.0;
        ctx.plot_right = 500.0;
        ctx.plot_top = 20.0;
        ctx.plot_bottom = 220.0;
        ctx.plot_w = 400.0;
        ctx.plot_h = 200.0;
        ctx.value_min = -1.2;
        ctx.value_max = 1.2;
    }

    // `value` + k at the k-th recorded moment from `first` to `last`.
    PathPoints path(int first, int last, double value) const {
        PathPoints p;
        for (int k = first; k <= last; ++k) {
            p.times.push_back(epochs[k]);
            p.values.push_back(value + k);
        }
        return p;
    }
    void show(std::string_view name, QColor color, bool visible = true) {
        for (auto& [n, overlay] : Probe::path_overlays(chart))
            if (n == name) {
                overlay->set_data(std::make_shared<const std::vector<double>>(std::vector<double>{-1.0, 1.0}),
                                  std::make_shared<const std::vector<double>>(std::vector<double>{5000.0, 5001.0}),
                                  std::nullopt);
                overlay->set_visible(visible);
                overlay->set_pen(QPen(color));
            }
    }
    const PathOverlay& overlay(std::string_view name) {
        for (auto& [n, o] : Probe::path_overlays(chart))
            if (n == name) return *o;
        throw std::logic_error("no such overlay");
    }
};

QString clock(std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("HH:mm")); }

TEST(BarChartBackdrop, TimeAxisFrameFollowsLegendOrderForFieldsAndOverlayOrderForDots) {
    PathFixture fx;
    const QColor spot(1, 0, 0), flip(2, 0, 0), call(3, 0, 0), zero(4, 0, 0), hi(5, 0, 0), lo(6, 0, 0);
    fx.show("spot_price", spot);
    fx.show("flip", flip);
    fx.show("call_wall", call);
    fx.show("zero_gamma", zero);  // drawn, but without a legend label: a dot, no field
    fx.show("gtbr_upper", hi);
    fx.show("gtbr_lower", lo);
    fx.show("put_wall", QColor(9, 9, 9), false);  // has points but is hidden: not drawn
    Probe::path_points(fx.chart) = std::make_shared<const PathPointsMap>(PathPointsMap{
        {"spot_price", fx.path(0, 10, 5050.0)},
        {"flip", fx.path(0, 10, 5020.0)},
        {"call_wall", fx.path(0, 4, 5080.0)},  // ends at 1240
        {"put_wall", fx.path(0, 10, 5010.0)},
        {"zero_gamma", fx.path(0, 10, 5030.0)},
        {"gtbr_upper", fx.path(0, 10, 5070.0)},
        {"gtbr_lower", fx.path(0, 4, 5040.0)},  // ends at 1240
    });
    // Legend order differs from the overlays' order; a labelled path that is not drawn has no field.
    Probe::path_labels(fx.chart) = {{"flip", "Flip"}, {"spot_price", "Spot"}, {"call_wall", "Call Wall"},
                                    {"gtbr_upper", "GTBR H"}, {"put_wall", "Put Wall"}};

    const auto frame = Probe::crosshair_frame(fx.chart, fx.ctx);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(detail::CrosshairHostProbe::syncs_time(fx.chart));
    const auto [px0, px1] = fx.overlay("spot_price").pixel_span(fx.ctx);
    const auto x_at = [&](double t) { return px0 + (t - 1000.0) / 600.0 * (px1 - px0); };

    // Hovering near 1130 snaps to 1120 (index 2); every path has a value there.
    auto s = frame->sample({.x = x_at(1130.0) - 0.01, .y = 120.0});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->readout, (std::vector<QString>{clock(1120), "Flip 5034.00", "Spot 5064.00", "Call Wall 5094.00",
                                                "GTBR 5054.00-5084.00", "Strike 5062.0"}));
    ASSERT_EQ(s->dots.size(), 6u);
    const std::vector<QColor> order = {spot, flip, call, zero, hi, lo};
    const std::vector<double> at_2 = {5052.0, 5022.0, 5082.0, 5032.0, 5072.0, 5042.0};
    for (std::size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(s->dots[k].color, order[k]) << k;
        EXPECT_DOUBLE_EQ(s->dots[k].y, fx.ctx.y_of(at_2[k])) << k;  // index prices, not display
    }
    EXPECT_DOUBLE_EQ(s->x, x_at(1120.0));
    EXPECT_EQ(s->t, 1120.0);

    // At 1480 the call wall and the lower band bound have ended: no field for either and no band
    // field, but the upper bound keeps its dot.
    s = frame->sample({.x = x_at(1480.0), .y = 20.0});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->readout, (std::vector<QString>{clock(1480), "Flip 5040.00", "Spot 5070.00", "Strike 5112.0"}));
    ASSERT_EQ(s->dots.size(), 4u);
    EXPECT_EQ(s->dots[3].color, hi);

    // Past either end of the plot: the first or the last moment.
    EXPECT_EQ(frame->sample({.x = 0.0, .y = 120.0})->t, 1000.0);
    EXPECT_EQ(frame->sample({.x = 900.0, .y = 120.0})->t, 1600.0);

    // A followed moment: no strike field; none outside the data.
    s = frame->sample({.t = 1490.0});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->t, 1480.0);
    EXPECT_EQ(s->readout.back(), QStringLiteral("Spot 5070.00"));
    EXPECT_FALSE(frame->sample({.t = 5000.0}).has_value());

    // The frame keeps reading the paths it was drawn with after the chart took new ones.
    Probe::path_points(fx.chart) = std::make_shared<const PathPointsMap>();
    Probe::path_time(fx.chart).reset();
    Probe::path_labels(fx.chart).clear();
    s = frame->sample({.t = 1120.0});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->readout.size(), 5u);
}

TEST(BarChartBackdrop, PriceMapWithoutDrawnPaths) {
    PathFixture fx;
    fx.show("spot_price", QColor(1, 0, 0), false);
    Probe::path_points(fx.chart) =
        std::make_shared<const PathPointsMap>(PathPointsMap{{"spot_price", fx.path(0, 10, 5050.0)}});
    // Hidden overlay, no context, no time base: a price map each time, no time sync.
    EXPECT_EQ(read(*Probe::crosshair_frame(fx.chart, fx.ctx), {.x = 300.0, .y = 120.0}).size(), 1u);
    EXPECT_FALSE(detail::CrosshairHostProbe::syncs_time(fx.chart));
    fx.show("spot_price", QColor(1, 0, 0));
    ASSERT_TRUE(Probe::crosshair_frame(fx.chart, fx.ctx).has_value());
    EXPECT_TRUE(detail::CrosshairHostProbe::syncs_time(fx.chart));
    EXPECT_EQ(read(*Probe::crosshair_frame(fx.chart), {.x = 300.0, .y = 120.0}).size(), 1u);
    EXPECT_FALSE(detail::CrosshairHostProbe::syncs_time(fx.chart));
    Probe::path_time(fx.chart).reset();
    EXPECT_EQ(read(*Probe::crosshair_frame(fx.chart, fx.ctx), {.x = 300.0, .y = 120.0}).size(), 1u);
    EXPECT_FALSE(detail::CrosshairHostProbe::syncs_time(fx.chart));
}

TEST(BarChartBackdrop, HorizontalOrientationNeverSyncsTime) {
    PathFixture fx;
    fx.show("spot_price", QColor(1, 0, 0));
    Probe::path_points(fx.chart) =
        std::make_shared<const PathPointsMap>(PathPointsMap{{"spot_price", fx.path(0, 10, 5050.0)}});
    Probe::has_time_axis(fx.chart) = true;
    Probe::vertical_orientation(fx.chart) = false;
    fx.chart.resize(600, 400);
    Probe::strikes(fx.chart) = {5000, 5050, 5100};
    Probe::values(fx.chart) = {1.0, -2.0, 0.5};
    Probe::max_abs(fx.chart) = 2.0;
    QImage img(600, 400, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const auto frame = Probe::paint_backdrop(fx.chart, p);
    p.end();
    EXPECT_FALSE(detail::CrosshairHostProbe::syncs_time(fx.chart));
    if (frame) {
        EXPECT_FALSE(frame->sample({.t = 1120.0}).has_value());
    }
}

bool send_wheel(QWidget& target, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

TEST(BarChartBackdrop, WheelStepsInWholeNotches) {
    ThemeSandbox sandbox;
    QWidget parent;
    auto* chart = new BarChart(&parent);
    std::vector<int> strikes, windows;
    QObject::connect(chart, &BarChart::strike_range_step, [&](int s) { strikes.push_back(s); });
    QObject::connect(chart, &BarChart::time_window_step, [&](int s) { windows.push_back(s); });
    struct Case {
        int delta;
        Qt::KeyboardModifiers mods;
        std::vector<int> strikes;
        std::vector<int> windows;
    };
    const std::vector<Case> cases = {
        {40, Qt::NoModifier, {}, {}},
        {40, Qt::NoModifier, {}, {}},
        {40, Qt::NoModifier, {1}, {}},          // the third crosses the notch
        {360, Qt::NoModifier, {1, 3}, {}},      // coalesced notches pass on whole
        {-120, Qt::ControlModifier, {1, 3}, {-1}},
        {-100, Qt::ControlModifier | Qt::ShiftModifier, {1, 3}, {-1}},
        {-20, Qt::NoModifier, {1, 3, -1}, {-1}},
        {0, Qt::NoModifier, {1, 3, -1}, {-1}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_TRUE(send_wheel(*chart, cases[k].delta, cases[k].mods)) << k;  // never reaches the parent
        EXPECT_EQ(strikes, cases[k].strikes) << k;
        EXPECT_EQ(windows, cases[k].windows) << k;
    }
    EXPECT_EQ(Probe::scroll_delta_accum(*chart), 0);
}

TEST(BarChartBackdrop, EveryResizeEmitsResized) {
    ThemeSandbox sandbox;
    BarChart chart;
    QSignalSpy resized(&chart, &BarChart::resized);
    for (const QSize size : {QSize(300, 200), QSize(300, 200), QSize(320, 200)}) {
        QResizeEvent event(size, QSize(300, 200));
        QApplication::sendEvent(&chart, &event);
    }
    EXPECT_EQ(resized.count(), 3);  // also when the plot rect ends up unchanged
}

}  // namespace
}  // namespace pelko::test
