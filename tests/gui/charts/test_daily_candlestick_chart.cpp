// The daily candlestick chart: the bar limit, change detection, the live candle, painting and the
// read-out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/daily_vrp_chart_probe.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::DailyCandlestickChartProbe;

// Bars follow a fixed pattern: the open moves on a sine of 20 points around base, odd bars close
// 12 above it and even bars 9 below, and high and low reach 5 beyond the body. Months have 28
// days, so bar 28 is dated 2025-02-01 and dates repeat from bar 336.
std::vector<DailyBar> candles(int n, double base = 5600.0) {
    std::vector<DailyBar> out;
    for (int i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "2025-%02d-%02d", 1 + (i / 28) % 12, 1 + i % 28);
        const double o = base + 20.0 * std::sin(i * 0.3), c = o + (i % 2 ? 12.0 : -9.0);
        out.push_back({buf, o, std::max(o, c) + 5.0, std::min(o, c) - 5.0, c});
    }
    return out;
}

// Paints the chart off screen and returns the frame that paint left behind, which is empty when
// there were too few bars or too little room.
std::optional<CrosshairFrame> render(DailyCandlestickChart& c, QImage* out = nullptr) {
    QImage img(c.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is handed out, since a QImage should
        // not be shared while it is being painted on.
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), 1.0});
    }
    if (out) *out = img;
    return c.frame();
}

TEST(DailyCandlestickChart, KeepsTheNewestBarsAndRepaintsOnChange) {
    ThemeSandbox theme;
    DailyCandlestickChart c;
    const auto bars = candles(100);
    c.set_data(bars);
    ASSERT_EQ(Probe::bars(c).size(), 63u);
    // Of 100 bars the newest 63 stay, so the oldest kept is bar 37.
    EXPECT_EQ(Probe::bars(c).front(), bars[37]);
    c.set_data(bars, std::nullopt, 0);
    EXPECT_EQ(Probe::bars(c).size(), 63u);
    const int n = Probe::repaints(c);
    c.set_data(bars);
    EXPECT_EQ(Probe::repaints(c), n);
    c.set_data(bars, 5650.0);
    c.set_data(bars, 5650.0);
    EXPECT_EQ(Probe::repaints(c), n + 1);
    c.set_data(bars, 5651.0);
    EXPECT_EQ(Probe::repaints(c), n + 2);
    // Bar 80 lies inside the kept range 37 to 99, so it is the comparison that passes over the
    // edit, not the bar limit.
    auto edited = bars;
    edited[80].close += 1.0;  // not the last bar: not taken
    c.set_data(edited, 5651.0);
    EXPECT_EQ(Probe::repaints(c), n + 2);
    c.clear_data();
    EXPECT_TRUE(Probe::bars(c).empty());
    EXPECT_EQ(Probe::repaints(c), n + 3);
}

TEST(DailyCandlestickChart, PaintThenSampleWithTheLiveCandle) {
    ThemeSandbox theme;
    DailyCandlestickChart c;
    c.resize(600, 200);
    auto bars = candles(10);
    // The live price 5621 passes the stored high of 5620, so the read-out raises the high and
    // replaces the close, while the low stays 5590.
    bars.back() = {"2026-03-14", 5601.25, 5620.0, 5590.0, 5595.0};
    c.set_data(bars, 5621.0);
    c.set_dates(DailyDates::Live);
    QImage img;
    const auto frame = render(c, &img);
    ASSERT_TRUE(frame);
    const auto s = frame->sample({.x = frame->plot.right() + 3.0});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readout, (std::vector<QString>{"03/14", "O: 5601.25", "H: 5621.00", "L: 5590.00", "C: 5621.00"}));
    EXPECT_NEAR(s->x, frame->plot.left() + frame->plot.width() / 10 * 9.5, 1e-9);
    EXPECT_FALSE(s->highlight);
    // The live candle closes above its open: the bull colour at the body's middle.
    const QColor at = img.pixelColor(static_cast<int>(s->x), static_cast<int>(*s->magnet_y) + 2);
    // The stored close of 5595 is below the open of 5601.25, so the bull colour has to come from
    // the live price.
    EXPECT_EQ(at.rgb(), Probe::bull_color(c).rgb());
    // The stored bar is untouched: a lower live price shows the stored high again.
    EXPECT_EQ(Probe::bars(c).back().high, 5620.0);
    const auto first = frame->sample({.x = 0.0});
    EXPECT_EQ(first->readout.front(), "01/01");
    // Candles read from a day file show their date text's last five characters.
    c.set_dates(DailyDates::Stored);
    const auto stored = render(c);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sample({.x = stored->plot.right() + 3.0})->readout.front(), "03-14");
}

TEST(DailyCandlestickChart, EmptyAndTooSmall) {
    ThemeSandbox theme;
    DailyCandlestickChart c;
    c.resize(300, 120);
    c.set_data(candles(1));
    EXPECT_FALSE(render(c));
    c.set_data(candles(2));
    EXPECT_TRUE(render(c));
    // QWidget::resize stops at the minimum size, so the minimum has to go first for the height to
    // reach 28.
    c.setMinimumHeight(0);
    c.resize(300, 28);
    EXPECT_FALSE(render(c));
}

}  // namespace
}  // namespace pelko::test
