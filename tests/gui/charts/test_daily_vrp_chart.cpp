// The daily VRP histogram: change detection, paint cache, bar colours, the legend card, painting
// with today's slot, and the read-out taken from the painted geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/charts/daily_vrp_chart_probe.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::DailyVRPChartProbe;
using Pairs = std::vector<std::pair<std::string, double>>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// n trading days ending 2026-03-13 (dates need only be ISO texts in order).
Pairs days(int n, double base = 0.03) {
    Pairs out;
    for (int i = 0; i < n; ++i) {
        // Every month has 28 days: i 27 gives 2025-01-28 and i 28 gives 2025-02-01. The texts stay
        // in order up to i 335, after which the month starts again at 01.
        const int d = 1 + i % 28, m = 1 + (i / 28) % 12;
        char buf[32];
        std::snprintf(buf, sizeof buf, "2025-%02d-%02d", m, d);
        out.emplace_back(buf, base + 0.01 * std::sin(i * 0.7));
    }
    return out;
}
// Each call makes a separate series object, so two calls with equal pairs test a comparison of
// contents, not of handles.
DailyVrpSeries shared(Pairs p) { return std::make_shared<const Pairs>(std::move(p)); }

std::optional<CrosshairFrame> render(DailyVRPChart& c, double dpr = 1.0, QImage* out = nullptr) {
    // The image is sized in device pixels while the chart paints in logical ones: 600 by 240 at
    // dpr 2.0 needs 1200 by 480. The ratio must be set before the painter opens, as it sets the
    // painter's scale.
    QImage img(QSize(c.width(), c.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), dpr});
    }
    if (out) *out = img;
    return c.frame();
}

TEST(DailyVRPChart, SetDataRepaintsOnlyOnChange) {
    ThemeSandbox theme;
    DailyVRPChart c;
    const DailyVrpSeries a = shared(days(10));
    const int start = Probe::repaints(c);
    c.set_data(a, 0.04, 0.03, 0.01, "2026-03-14");
    EXPECT_EQ(Probe::repaints(c), start + 1);
    c.set_data(a, 0.04, 0.03, 0.01, "2026-03-14");
    EXPECT_EQ(Probe::repaints(c), start + 1);
    // Same length and last pair, another earlier value: not taken.
    Pairs edited = days(10);
    edited[2].second = 9.0;
    c.set_data(shared(edited), 0.04, 0.03, 0.01, "2026-03-14");
    EXPECT_EQ(Probe::repaints(c), start + 1);
    EXPECT_EQ(Probe::bars(c), a);
    c.set_data(a, 0.04, 0.03, 0.02, "2026-03-14");  // std alone
    EXPECT_EQ(Probe::repaints(c), start + 2);
    c.set_data(a, NaN, 0.03, 0.02, "2026-03-14");
    c.set_data(a, NaN, 0.03, 0.02, "2026-03-14");  // NaN differs from itself
    EXPECT_EQ(Probe::repaints(c), start + 4);
    c.set_data(a, NaN, 0.03, 0.02, "2026-03-15");  // the live day moved
    EXPECT_EQ(Probe::repaints(c), start + 5);

    // Clearing drops the live value but keeps the mean last set, 0.03.
    c.clear_data();
    EXPECT_EQ(Probe::mean(c), 0.03);
    EXPECT_FALSE(Probe::live_vrp(c));
    c.set_data(shared({}), std::nullopt, 0.03, 0.02, "2026-03-15");
    // The baseline is taken after the first empty series, so the check below measures just the
    // repeat of that call.
    const int after_clear = Probe::repaints(c);
    c.set_data(shared({}), std::nullopt, 0.03, 0.02, "2026-03-15");
    EXPECT_EQ(Probe::repaints(c), after_clear);
}

TEST(DailyVRPChart, PaintCacheFollowsTheSettings) {
    ThemeSandbox theme;
    // These go in before the chart is built, which picks them up; later changes reach the pens
    // through refresh_theme.
    theme.chart().put("vrp_bar_overvalued_alpha", 100);
    theme.chart().put("line_thickness", 2.9);
    theme.chart().put("grid_alpha", 0);
    DailyVRPChart c;
    EXPECT_EQ(Probe::pos_color(c).alpha(), 100);
    EXPECT_EQ(Probe::pen_max_threshold(c).color().alpha(), 255);
    EXPECT_EQ(Probe::pen_max_threshold(c).width(), 2);
    EXPECT_EQ(Probe::pen_today(c).width(), 2);
    EXPECT_EQ(Probe::pen_grid(c).color().alpha(), 0);
    // The width is cut to a whole number, as 2.9 gave 2 above, and held between 1 and 3: 0.5 is
    // raised to 1 and 7.0 lowered to 3.
    for (auto [lt, w] : {std::pair{0.5, 1}, std::pair{7.0, 3}}) {
        theme.chart().put("line_thickness", lt);
        c.refresh_theme();
        EXPECT_EQ(Probe::pen_today(c).width(), w) << lt;
    }
    // The swatch stays opaque though the bar is not.
    EXPECT_TRUE(Probe::overval_label(c)->text().endsWith("&nbsp;High VRP"));
}

TEST(DailyVRPChart, BarColourInterpolatesEveryChannel) {
    ThemeSandbox theme;
    theme.chart().put("vrp_bar_undervalued_color", "#dc3232");
    theme.chart().put("vrp_bar_overvalued_color", "#32c850");
    theme.chart().put("vrp_bar_overvalued_alpha", 200);
    DailyVRPChart c;
    // Halfway between #dc3232 and #32c850: red (220 + 50) / 2 = 135, green 125, blue 65. Alpha
    // runs from 255 to 200, and its 227.5 is cut to 227.
    EXPECT_EQ(detail::DailyVRPChartProbe::bar_color(c, 0.5, 0.0, 1.0), QColor(135, 125, 65, 227));
    EXPECT_EQ(detail::DailyVRPChartProbe::bar_color(c, 0.0, 0.0, 1.0), QColor(220, 50, 50, 255));
    EXPECT_EQ(detail::DailyVRPChartProbe::bar_color(c, 1.0, 0.0, 1.0), QColor(50, 200, 80, 200));
    // With a range as narrow as 0.0009 the overvalued colour is used even for -3.0, far below the
    // lower end; at 0.0011 the value counts again.
    EXPECT_EQ(detail::DailyVRPChartProbe::bar_color(c, -3.0, 0.0, 0.0009), QColor(50, 200, 80, 200));
    EXPECT_NE(detail::DailyVRPChartProbe::bar_color(c, 0.0, 0.0, 0.0011), QColor(50, 200, 80, 200));
}

TEST(DailyVRPChart, LegendCardCentredAtTheTop) {
    ThemeSandbox theme;
    DailyVRPChart c;
    QFrame* card = Probe::legend(c);
    EXPECT_EQ(card->objectName(), "daily_vrp_legend");
    EXPECT_EQ(card->property("role").toString(), "legend-card");
    c.resize(600, 240);
    // Qt holds back the resize event of a widget that is not shown, so it is sent by hand to make
    // the chart place its card.
    QResizeEvent ev(c.size(), QSize());
    QCoreApplication::sendEvent(&c, &ev);
    EXPECT_EQ(card->y(), DailyVRPChart::PAD_TOP);
    EXPECT_EQ(card->x(), (600 - card->width()) / 2);
}

// Paints a window and samples it: the painted bars and the read-out agree.
TEST(DailyVRPChart, PaintThenSample) {
    ThemeSandbox theme;
    DailyVRPChart c;
    c.resize(600, 240);
    Pairs p = days(70);
    // With a mean of 0.032 this bar reads 0.043 - 0.032 = +1.1% against it. No live value is
    // given, so the live day adds no slot and this stays the last bar.
    p.back() = {"2026-03-14", 0.043};
    c.set_data(shared(p), std::nullopt, 0.032, 0.0, "2026-03-16");
    c.set_dates(DailyDates::Live);
    QImage img;
    const auto frame = render(c, 1.0, &img);
    ASSERT_TRUE(frame);
    const QRectF plot = frame->plot;
    const double slot = plot.width() / DailyVRPChart::MAX_BARS;
    const auto last = frame->sample({.x = plot.right() + 5.0});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->readout, (std::vector<QString>{"03/14", "VRP: +4.3%", "vs Mean: +1.1%"}));
    EXPECT_NEAR(last->x, plot.left() + slot * 62.5, 1e-9);
    ASSERT_TRUE(last->highlight);
    // The hovered bar is painted where the read-out outlines it.
    const QPoint inside = last->highlight->center().toPoint();
    // At a ratio of 1.0 logical points are image pixels, and the image began transparent, so alpha
    // here means something was painted.
    EXPECT_NE(img.pixelColor(inside).alpha(), 0);
    EXPECT_FALSE(frame->sample({.t = 1.0}));
    const auto first = frame->sample({.x = plot.left() - 50.0});
    // Of 70 pairs the newest 63 are shown, so the leftmost is p[7]; an x left of the plot reads
    // that bar.
    EXPECT_EQ(first->readout.front(), daily_date_label(p[7].first, '/', DailyDates::Live));
    // The same bars read from a day file: the date text's last five characters.
    c.set_dates(DailyDates::Stored);
    const auto stored = render(c);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sample({.x = plot.right() + 5.0})->readout.front(), "03-14");
}

TEST(DailyVRPChart, TodayNeverTwice) {
    ThemeSandbox theme;
    DailyVRPChart c;
    c.resize(600, 240);
    Pairs p = days(20);
    p.back() = {"2026-03-16", 0.02};  // the producer's partial row of the live day
    c.set_data(shared(p), 0.05, 0.03, 0.0, "2026-03-16");
    auto frame = render(c);
    ASSERT_TRUE(frame);
    // Twenty slots: the live value took the stored day's slot, whose date is the file's text.
    auto last = frame->sample({.x = frame->plot.right() - 1.0});
    EXPECT_NEAR(last->x, frame->plot.left() + frame->plot.width() / 20 * 19.5, 1e-9);
    EXPECT_EQ(last->readout[1], "VRP: +5.0%");
    EXPECT_EQ(last->readout[0], "03-16");

    // A replayed day: the appended live bar carries the live day's date, not the wall clock's,
    // and that date is built live.
    p.back() = {"2026-03-13", 0.02};
    c.set_data(shared(p), 0.05, 0.03, 0.0, "2026-03-16");
    frame = render(c);
    last = frame->sample({.x = frame->plot.right() - 1.0});
    // The slash marks a date built live; a stored one would keep the dash of its text.
    EXPECT_EQ(last->readout[0], "03/16");
    EXPECT_NEAR(last->x, frame->plot.left() + frame->plot.width() / 21 * 20.5, 1e-9);
    // Equal within the tolerance: no bar added.
    c.set_data(shared(p), 0.0200000005, 0.03, 0.0, "2026-03-16");
    frame = render(c);
    last = frame->sample({.x = frame->plot.right() - 1.0});
    // The live value differs from the stored 0.02 by 5e-10, so the last slot is the stored day
    // again.
    EXPECT_EQ(last->readout[0], "03-13");
}

TEST(DailyVRPChart, PlaceholderAndTooSmall) {
    ThemeSandbox theme;
    DailyVRPChart c;
    c.resize(300, 200);
    // One stored day and a live value are still too few to draw.
    c.set_data(shared(days(1)), 0.05, 0.03, 0.0, "2026-03-16");
    EXPECT_FALSE(render(c));
    c.set_data(shared(days(5)), 0.05, 0.03, 0.0, "2026-03-16");
    EXPECT_TRUE(render(c));
    c.resize(60, 200);
    EXPECT_FALSE(render(c));
    struct Case {
        const char* text;
        char sep;
        DailyDates origin;
        const char* shown;
    };
    // A live date takes month and day from an ISO text and joins them with the separator, ignoring
    // a time after them; a text of another form falls back to its last five characters. A stored
    // date is cut to its last five characters whatever the separator, so one ending in 00:00:00
    // shows 00:00.
    for (const Case k : {Case{"2026-03-14", '-', DailyDates::Live, "03-14"},
                         Case{"2026-03-14T00:00:00", '/', DailyDates::Live, "03/14"},
                         Case{"14.03.2026", '/', DailyDates::Live, ".2026"},
                         Case{"2026-03-14", '/', DailyDates::Stored, "03-14"},
                         Case{"2026-03-14T00:00:00", '/', DailyDates::Stored, "00:00"},
                         Case{"2026-03-14", '-', DailyDates::Stored, "03-14"}})
        EXPECT_EQ(daily_date_label(k.text, k.sep, k.origin), k.shown) << k.text;
}

}  // namespace
}  // namespace pelko::test
