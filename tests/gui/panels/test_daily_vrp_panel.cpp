// The Daily VRP panel: the widget tree, the daily lists taken by identity, the header metrics and
// their colours, today's slot, the date filter, the keyless frame and the theme pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSplitter>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/daily_vrp_chart_probe.h"
#include "gui/panels/daily_vrp_panel.h"
#include "gui/panels/daily_vrp_panel_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

using Probe = detail::DailyVRPPanelProbe;
using ChartProbe = detail::DailyVRPChartProbe;
using CandleProbe = detail::DailyCandlestickChartProbe;
using Pairs = std::vector<std::pair<std::string, double>>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// 2026-03-16 20:00 UTC: the close of a session on Monday 16 March.
constexpr double CLOSE_0316 = 1'773'691'200.0;

std::string date_of(int i) {
    // Consecutive calendar days from 2025-10-01 (the panel never reads weekdays).
    static const int mdays[] = {31, 30, 31, 31, 28, 31};
    static const int months[] = {10, 11, 12, 1, 2, 3};
    int m = 0;
    while (i >= mdays[m]) i -= mdays[m++];
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", months[m] >= 10 ? 2025 : 2026, months[m], i + 1);
    return buf;
}

Pairs vrp_days(int n, int first = 0) {
    Pairs out;
    for (int i = 0; i < n; ++i) out.emplace_back(date_of(first + i), 0.01 + 0.001 * i);
    return out;
}
std::vector<DailyBar> ohlc_days(int n, int first = 0) {
    std::vector<DailyBar> out;
    for (int i = 0; i < n; ++i) out.push_back({date_of(first + i), 5600.0 + i, 5610.0 + i, 5590.0 + i, 5605.0 + i});
    return out;
}

struct Frame {
    DailyVrpSeries vrp = empty_series<std::pair<std::string, double>>();
    SharedSeries<DailyBar> ohlc = empty_series<DailyBar>();
    std::optional<double> live{};
    std::optional<double> spot{};
    double std_dev = 0.0;
    std::optional<double> close = CLOSE_0316;
    DailyDates dates = DailyDates::Live;  // the connect's references

    ChartParamsPtr build() const {
        auto p = std::make_shared<ChartParams>();
        p->daily.vrp_daily_series = vrp;
        p->daily.vrp_dates = dates;
        p->daily.ohlc_dates = dates;
        p->daily.index_daily_ohlc = ohlc;
        p->daily.vrp_dist_std = std_dev;
        p->levels.vrp_global = live;
        p->frame.spot_price = spot;
        p->gtbr.session_close_epoch = close;
        return p;
    }
};

struct PanelBench {
    ThemeSandbox theme;
    std::unique_ptr<DailyVRPPanel> panel() {
        auto p = BasePanel::create<DailyVRPPanel>(nullptr, std::nullopt, [] { return UtcTime::from_seconds(CLOSE_0316); });
        p->resize(600, 400);
        return p;
    }
};

QString value(DailyVRPPanel& p, const char* key) { return Probe::row(p, key).full_value->text(); }
int writes(DailyVRPPanel& p) { return Probe::label_writes(p).texts + Probe::label_writes(p).styles; }

TEST(DailyVRPPanel, LayoutAndEmptyHeader) {
    PanelBench b;
    auto p = b.panel();
    EXPECT_EQ(p->PANEL_ID, "daily_vrp");
    EXPECT_EQ(p->PANEL_TITLE, "Daily Volatility Risk Premium");
    EXPECT_EQ(p->PANEL_CATEGORY, PanelCategory::BigPicture);
    EXPECT_FALSE(p->HAS_SETTINGS_COG);
    EXPECT_EQ(p->minimumSizeHint().width(), 180);
    EXPECT_EQ(p->findChildren<QFrame*>("condensed_divider").size(), 3);
    ASSERT_NE(p->findChild<QFrame*>("dvp_chart_separator"), nullptr);
    QSplitter* s = Probe::splitter(*p);
    EXPECT_EQ(s->property("role").toString(), "chart-splitter");
    EXPECT_EQ(s->widget(0), Probe::chart(*p));
    EXPECT_EQ(p->charts().size(), 2u);
    for (auto [key, name] : {std::pair{"dvp_vrp_daily", "VRP DAILY"}, std::pair{"dvp_percentile", "3M PERCENTILE"},
                             std::pair{"dvp_regime", "VS MEAN"}, std::pair{"dvp_mean", "MEAN"}}) {
        MetricRow& row = Probe::row(*p, key);
        EXPECT_EQ(row.full_name->text(), name);
        EXPECT_EQ(row.full_name->property("role").toString(), "condensed-name");
        EXPECT_EQ(row.full_value->text(), "--");
    }
    p->update_data(Frame{}.build(), PanelView{});
    for (const char* key : {"dvp_vrp_daily", "dvp_percentile", "dvp_regime", "dvp_mean"})
        EXPECT_EQ(value(*p, key), "--");
}

TEST(DailyVRPPanel, MetricsFromTheWindow) {
    PanelBench b;
    auto p = b.panel();
    // 100 stored days 0.010 .. 0.109: the window holds the newest 63 (0.047 .. 0.109).
    const auto series = std::make_shared<const Pairs>(vrp_days(100));
    p->update_data(Frame{.vrp = series, .live = 0.0472}.build(), PanelView{});
    EXPECT_NEAR(Probe::last_daily_mean(*p), 0.078, 1e-12);
    EXPECT_EQ(value(*p, "dvp_percentile"), "1.6%");  // 1 of 63 at or below
    EXPECT_EQ(value(*p, "dvp_mean"), "+7.8%");
    EXPECT_EQ(value(*p, "dvp_regime"), "UNDERVALUED");
    EXPECT_EQ(value(*p, "dvp_vrp_daily"), "+4.7%");
    // Range: the newest 62 stored and the live value, so the live value is the low end.
    const std::string under = chart_color("vrp_bar_undervalued_color");
    EXPECT_NE(Probe::row(*p, "dvp_vrp_daily").full_value->styleSheet().indexOf(QString::fromStdString(under)), -1);

    p->update_data(Frame{.vrp = series, .live = 0.2}.build(), PanelView{});
    EXPECT_EQ(value(*p, "dvp_percentile"), "100.0%");
    // A live VRP without a stored series: no rank, no mean, the formatter's own colour.
    auto q = b.panel();
    q->update_data(Frame{.live = 0.052}.build(), PanelView{});
    EXPECT_EQ(value(*q, "dvp_vrp_daily"), "+5.2%");
    EXPECT_EQ(value(*q, "dvp_percentile"), "--");
    EXPECT_NE(Probe::row(*q, "dvp_vrp_daily").full_value->styleSheet().indexOf(
                  QString::fromStdString(chart_color("data_positive_color"))),
              -1);
}

TEST(DailyVRPPanel, ListsAreTakenByIdentity) {
    PanelBench b;
    auto p = b.panel();
    const auto series = std::make_shared<const Pairs>(vrp_days(30));
    p->update_data(Frame{.vrp = series, .std_dev = 0.01}.build(), PanelView{});
    p->update_data(Frame{.vrp = series, .std_dev = 0.05}.build(), PanelView{});
    EXPECT_EQ(Probe::last_daily_std(*p), 0.01);
    EXPECT_EQ(ChartProbe::std_dev(*Probe::chart(*p)), 0.01);
    // A non-empty frame with empty lists keeps what is shown.
    p->update_data(Frame{}.build(), PanelView{});
    EXPECT_EQ(Probe::last_daily_series(*p), series);
    EXPECT_EQ(ChartProbe::bars(*Probe::chart(*p)), series);
}

TEST(DailyVRPPanel, CandlesShowTheHistogramsDays) {
    PanelBench b;
    auto p = b.panel();
    // OHLC from day 0, VRP from day 20: the candles are the VRP days' bars.
    const auto ohlc = std::make_shared<const std::vector<DailyBar>>(ohlc_days(120));
    p->update_data(Frame{.ohlc = ohlc, .spot = 5700.0}.build(), PanelView{});
    EXPECT_EQ(CandleProbe::bars(*Probe::candle_chart(*p)).size(), 63u);  // every bar, cut by the chart
    const auto series = std::make_shared<const Pairs>(vrp_days(100, 20));
    p->update_data(Frame{.vrp = series, .ohlc = ohlc, .spot = 5700.0}.build(), PanelView{});
    const auto& shown = CandleProbe::bars(*Probe::candle_chart(*p));
    ASSERT_EQ(shown.size(), 63u);
    EXPECT_EQ(shown.front().date, (*series)[37].first);
    EXPECT_EQ(shown.back().date, ohlc->back().date);
    EXPECT_EQ(CandleProbe::live_price(*Probe::candle_chart(*p)), 5700.0);
    // No common day: the chart keeps its bars.
    const auto other = std::make_shared<const std::vector<DailyBar>>(
        std::vector<DailyBar>{{"x1", 1, 2, 0, 1}, {"x2", 1, 2, 0, 1}});
    p->update_data(Frame{.vrp = series, .ohlc = other, .spot = 5700.0}.build(), PanelView{});
    EXPECT_EQ(CandleProbe::bars(*Probe::candle_chart(*p)).size(), 63u);
}

TEST(DailyVRPPanel, StoredLiveDayIsOneDay) {
    PanelBench b;
    auto p = b.panel();
    // The last stored pair is the live day's partial row (dated 2026-03-16, the close's day).
    Pairs stored = vrp_days(10);
    stored.back() = {"2026-03-16", 0.5};
    const auto series = std::make_shared<const Pairs>(stored);
    p->update_data(Frame{.vrp = series, .live = 0.0121}.build(), PanelView{});
    DailyVRPChart& chart = *Probe::chart(*p);
    EXPECT_EQ(ChartProbe::live_day(chart), "2026-03-16");
    // Mean over the ten days with the live value in today's slot; the rank over the nine others.
    double sum = 0.0;
    for (int i = 0; i < 9; ++i) sum += stored[i].second;
    EXPECT_NEAR(ChartProbe::mean(chart), (sum + 0.0121) / 10.0, 1e-12);
    EXPECT_EQ(value(*p, "dvp_percentile"), "33.3%");  // 0.010, 0.011, 0.012 of nine
    // The stored partial value plays no part in the colour range: the live value is not the low end.
    chart.resize(400, 200);
    QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&img);
    detail::CrosshairHostProbe::paint(chart, painter, {400, 200, 1.0});
    painter.end();
    const auto last = chart.frame()->sample({.x = chart.frame()->plot.right() - 1.0});
    EXPECT_EQ(last->readout[0], "03/16");
    EXPECT_EQ(last->readout[1], "VRP: +1.2%");
    EXPECT_NEAR(last->x, chart.frame()->plot.left() + chart.frame()->plot.width() / 10 * 9.5, 1e-9);

    // The same days read from a day file: the read-out shows the file's date text.
    const auto file_days = std::make_shared<const Pairs>(stored);
    p->update_data(Frame{.vrp = file_days, .live = 0.0121, .dates = DailyDates::Stored}.build(), PanelView{});
    QPainter again(&img);
    detail::CrosshairHostProbe::paint(chart, again, {400, 200, 1.0});
    again.end();
    EXPECT_EQ(chart.frame()->sample({.x = chart.frame()->plot.right() - 1.0})->readout[0], "03-16");
}

TEST(DailyVRPPanel, ReplayedDayDatesTheLiveBar) {
    PanelBench b;
    // The frame replays 2026-03-13 while the clock reads the 16th: the live bar is the 13th's.
    auto p = b.panel();
    const auto series = std::make_shared<const Pairs>(vrp_days(20));
    p->update_data(Frame{.vrp = series, .live = 0.05, .close = CLOSE_0316 - 3 * 86'400.0}.build(), PanelView{});
    EXPECT_EQ(ChartProbe::live_day(*Probe::chart(*p)), "2026-03-13");
}

TEST(DailyVRPPanel, NanLiveVrpIsNoneAndSteadyFramesWriteNothing) {
    PanelBench b;
    auto p = b.panel();
    const auto series = std::make_shared<const Pairs>(vrp_days(40));
    p->update_data(Frame{.vrp = series, .live = NaN}.build(), PanelView{});
    DailyVRPChart& chart = *Probe::chart(*p);
    EXPECT_FALSE(ChartProbe::live_vrp(chart));
    EXPECT_EQ(value(*p, "dvp_vrp_daily"), "--");
    const int repaints = ChartProbe::repaints(chart);
    const int label_writes = writes(*p);
    p->update_data(Frame{.vrp = series, .live = NaN}.build(), PanelView{});
    EXPECT_EQ(ChartProbe::repaints(chart), repaints);
    EXPECT_EQ(writes(*p), label_writes);
}

TEST(DailyVRPPanel, KeylessFrameClearsBothCharts) {
    PanelBench b;
    auto p = b.panel();
    const auto series = std::make_shared<const Pairs>(vrp_days(40));
    const auto ohlc = std::make_shared<const std::vector<DailyBar>>(ohlc_days(40));
    p->update_data(Frame{.vrp = series, .ohlc = ohlc, .live = 0.02, .spot = 5600.0}.build(), PanelView{});
    p->update_data(ChartParams::keyless(), PanelView{});
    EXPECT_TRUE(Probe::last_daily_series(*p)->empty());
    EXPECT_EQ(Probe::last_daily_mean(*p), 0.0);
    EXPECT_TRUE(ChartProbe::bars(*Probe::chart(*p))->empty());
    EXPECT_TRUE(CandleProbe::bars(*Probe::candle_chart(*p)).empty());
    EXPECT_EQ(value(*p, "dvp_mean"), "--");
}

TEST(DailyVRPPanel, ThemePassSetsHeaderStylesAgain) {
    PanelBench b;
    auto p = b.panel();
    const ChartParamsPtr f = Frame{.vrp = std::make_shared<const Pairs>(vrp_days(40)), .live = 0.02}.build();
    p->update_data(f, PanelView{});
    Probe::apply_theme(*p);
    EXPECT_FALSE(Probe::row(*p, "dvp_mean").last_full_style);
    const int styles = Probe::label_writes(*p).styles;
    p->update_data(f, PanelView{});
    EXPECT_EQ(Probe::label_writes(*p).styles, styles + 8);
}

}  // namespace
}  // namespace pelko::test
