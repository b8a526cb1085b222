// Straddle chart: inputs, the prepared day behind the read-outs, reading colours and texts,
// proportions, layout and the divider drag, drawing pieces, the backdrop with its crosshair
// sample, and pixel probes of the fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "chart_text_faults.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/straddle_chart.h"
#include "gui/charts/straddle_chart_probe.h"
#include "gui/charts/timeseries_chart_probe.h"
#include "gui/number_format.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::StraddleChartProbe;
using Json = nlohmann::ordered_json;
using Points = std::vector<StraddlePoint>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Base epoch of the generated series. Times are whole or simple offsets from it, so tests can
// write expected times as T0 plus seconds and compare them exactly.
constexpr double T0 = 1'767'000'000.0;

// Takes the points by value and moves them into a new shared constant vector. A test can go on
// editing its own Points afterwards, and two calls with equal points give equal contents in
// separate storage.
SeriesSlice<StraddlePoint> slice(Points p) {
    return SeriesSlice<StraddlePoint>(std::make_shared<const Points>(std::move(p)));
}

// A session of n points every `step` s, IV wobbling around 15 % with a late rise.
Points day(int n, double step = 1.0, bool with_iv = true) {
    Points out;
    for (int i = 0; i < n; ++i) {
        const double t = T0 + step * i;
        std::optional<double> iv;
        // The rise starts after 80 % of the points and grows by 0.0002 per second of series time.
        // With 300 points at 1 s it begins past i = 240 and has added 59 * 0.0002 = 0.0118 at the
        // last point. Without it the IV would only repeat its sine.
        if (with_iv) iv = 0.15 + 0.004 * std::sin(i * step / 120.0) + (i > n * 0.8 ? 0.0002 * (i - n * 0.8) * step : 0.0);
        // The price falls from 20 towards 10 over the n points whatever the step is, with a ripple
        // of 0.3 on top, so the last price depends on n and not on the length in seconds.
        out.emplace_back(t, 20.0 - 10.0 * i / n + 0.3 * std::sin(i * step / 60.0), iv);
    }
    return out;
}

// Paints the whole chart through the host's own paint path, with a key made of size and pixel
// ratio. Tests call it both for the pixels and to leave a valid backdrop and frame behind.
QImage paint(StraddleChart& chart, double dpr = 1.0) {
    // The image is sized in device pixels: a 400 by 200 chart at ratio 2 gives 800 by 400.
    QImage image(static_cast<int>(chart.width() * dpr), static_cast<int>(chart.height() * dpr),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the painter works in logical coordinates and the
    // chart's geometry is the same at each ratio.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    QPainter p(&image);
    detail::CrosshairHostProbe::paint(chart, p, BackdropKey{chart.width(), chart.height(), dpr});
    p.end();
    return image;
}

// Draws the backdrop alone, past the host and its key, and hands back the frame the crosshair
// samples from. The result is empty when the chart drew a placeholder instead of a plot.
std::optional<CrosshairFrame> render(StraddleChart& chart) {
    QImage image(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Declared after the image, so the painter is destroyed first and never outlives the surface
    // it draws on.
    QPainter p(&image);
    return Probe::backdrop(chart, p);
}

// ---------------------------------------------------------------- construction and inputs

TEST(StraddleChart, BuiltInTwoStepsWithoutALegend) {
    // Declared ahead of the chart here and in the tests below, so the theme is in place while the
    // chart is built and is torn down after it.
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(400, 200);
    EXPECT_TRUE(Probe::calm(chart).isValid());  // _refresh_colors ran after the fields were set
    // Colour rows are worked out on demand, so a new chart holds none.
    EXPECT_EQ(Probe::cached_colors(chart), 0u);
    EXPECT_EQ(chart.minimumHeight(), 60);
    // The left padding sets where the plot begins; the x values of 48 in the layout, drag and
    // sample tests come from it.
    EXPECT_EQ(chart.PAD_LEFT(), 48);
    EXPECT_TRUE(chart.findChildren<QWidget*>().isEmpty());  // no legend card
    EXPECT_EQ(Probe::currency(chart), QStringLiteral("$"));
}

TEST(StraddleChart, SettersCompareBeforeTheyStore) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(400, 200);
    chart.set_data(slice(day(50)));
    // A first paint makes the backdrop valid. Without it the checks for a dropped backdrop would
    // pass before a setter had done anything.
    paint(chart);
    ASSERT_TRUE(chart.backdrop_valid());

    // The window is kept in whole units: 90.9 is cut to 90, not rounded to 91.
    chart.set_time_window(90.9);
    EXPECT_EQ(Probe::time_window(chart), 90);
    EXPECT_FALSE(chart.backdrop_valid());
    // Makes the backdrop valid again, so the next check can tell a setter that did nothing from
    // one that dropped it.
    paint(chart);
    chart.set_time_window(90.0);
    EXPECT_TRUE(chart.backdrop_valid());  // the same value: no repaint
    // No window is stored as 0, the same field holding both cases.
    chart.set_time_window(std::nullopt);
    EXPECT_EQ(Probe::time_window(chart), 0);

    // An epoch of 0 means that no close is known, so the field ends up empty rather than holding
    // zero.
    chart.set_close_epoch(0.0);
    EXPECT_FALSE(Probe::close_epoch(chart));
    // The epoch may also arrive as text; its fraction survives, unlike that of the time window.
    chart.set_close_epoch(std::string_view("1767003600.5"));
    EXPECT_EQ(Probe::close_epoch(chart), 1767003600.5);

    // The setters above have dropped the backdrop, so it is painted again before the currency is
    // compared.
    paint(chart);
    chart.set_currency(QStringLiteral("$"));
    EXPECT_TRUE(chart.backdrop_valid());
    chart.set_currency(QStringLiteral("€"));
    EXPECT_FALSE(chart.backdrop_valid());
}

TEST(StraddleChart, SpotPathKeepsPositivePricesAndIsReadOnlyOnAKeyChange) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    auto path = [](std::vector<SpotPrint> p) {
        return SeriesSlice<SpotPrint>(std::make_shared<const std::vector<SpotPrint>>(std::move(p)));
    };
    // Zero, negative and NaN prices are left out together with their times, which keeps the two
    // arrays parallel: of five prints, those at 1.0 and 5.0 remain.
    chart.set_spot_path(path({{1.0, 5000.0}, {2.0, 0.0}, {3.0, -1.0}, {4.0, NaN}, {5.0, 5001.0}}));
    EXPECT_EQ(Probe::spot_t(chart), (std::vector<double>{1.0, 5.0}));
    // Same length and last print: not read again, even with a changed middle.
    chart.set_spot_path(path({{1.0, 5000.0}, {2.0, 7000.0}, {3.0, 7000.0}, {4.0, 7000.0}, {5.0, 5001.0}}));
    // The three prints at 7000 are positive and would have been kept, so two values here show that
    // the second path was skipped on its key of length and last print.
    EXPECT_EQ(Probe::spot_v(chart), (std::vector<double>{5000.0, 5001.0}));
    // An empty path has another length, so its key differs and both arrays are emptied.
    chart.set_spot_path(path({}));
    EXPECT_TRUE(Probe::spot_t(chart).empty());
    EXPECT_TRUE(Probe::spot_v(chart).empty());
}

TEST(StraddleChart, SeriesStateAndSplitsRepairRatherThanRefuse) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    // A reading that is not named keeps its default, here shown. Style names are matched by case,
    // so "Ribbon" falls back to "pane", and the unknown name "other" is dropped.
    chart.set_series_state({{"iv", false}}, {{"straddle", "Ribbon"}, {"other", "ribbon"}});
    EXPECT_EQ(Probe::visible(chart), (straddle::ReadingFlags{{"iv", false}, {"straddle", true}}));
    EXPECT_EQ(Probe::styles(chart), (straddle::ReadingStyles{{"iv", "pane"}, {"straddle", "pane"}}));

    // Each entry is judged alone, and a bad one is dropped without harm to the rest. Four go: a
    // layout with nothing to split, an unknown style, a single share for two regions and a share
    // of zero.
    chart.set_splits({{"pane-ribbon", Json::array({1.5, 0.13})},
                      {"pane-pane", Json::array({3, 1})},
                      {"pane", Json::array({1.0})},
                      {"pane-band", Json::array({0.5, 0.5})},
                      {"ribbon-pane", Json::array({0.5})},
                      {"ribbon-ribbon", Json::array({0.5, 0.0})}});
    // The shares are kept as given and not scaled to a sum of 1, so 3 and 1 stay 3 and 1; only
    // their ratio matters once heights are worked out.
    const auto& s = Probe::splits(chart);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.at("pane-ribbon"), (std::vector<double>{1.5, 0.13}));
    EXPECT_EQ(s.at("pane-pane"), (std::vector<double>{3.0, 1.0}));
}

// ---------------------------------------------------------------- prepared day and read-outs

TEST(StraddleChart, ReadOutsOfTheLastPoint) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    // With no data the read-outs are empty values rather than errors, and nothing counts as
    // settling.
    EXPECT_EQ(chart.latest(), StraddleLatest{});
    EXPECT_FALSE(chart.z_settling_now());

    // 400 points at 10 s reach 3,990 s, well past the 1,800 s in which a run still settles, so a
    // z-score is available at the end.
    Points p = day(400, 10.0);
    chart.set_data(slice(p));
    const StraddleLatest l = chart.latest();
    EXPECT_EQ(l.straddle, std::get<1>(p.back()));
    ASSERT_TRUE(l.iv);
    // The points hold IV as a fraction and the read-out gives per cent: 0.15 reads 15.
    EXPECT_DOUBLE_EQ(*l.iv, *std::get<2>(p.back()) * 100.0);
    EXPECT_TRUE(chart.latest_z());
    EXPECT_FALSE(chart.z_settling_now());  // 3990 s into the run

    // A last point with a price but no IV. The read-outs describe this very point, so IV and
    // z-score turn empty instead of repeating the values from 10 s earlier.
    p.emplace_back(T0 + 4000.0, 9.5, std::nullopt);
    chart.set_data(slice(p));
    EXPECT_EQ(chart.latest().straddle, 9.5);
    EXPECT_FALSE(chart.latest().iv);
    EXPECT_FALSE(chart.latest_z());
    EXPECT_FALSE(chart.z_settling_now());

    // After a hole longer than the gap the new run settles for its first 1800 s.
    p.emplace_back(T0 + 4400.0, 9.4, 0.16);
    // The last priced IV lies at T0 + 3990 and the new one at T0 + 4400, so the hole is 410 s long
    // and the run starts afresh.
    chart.set_data(slice(p));
    EXPECT_TRUE(chart.z_settling_now());
}

TEST(StraddleChart, PreparesLazilyAndOnlyOnAChange) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(500, 240);
    // Preparing without data must leave no record and no arrays behind.
    Probe::prepare(chart);
    EXPECT_FALSE(Probe::readings(chart));
    EXPECT_FALSE(Probe::has_arrays(chart));

    Points p = day(300);
    chart.set_data(slice(p));
    EXPECT_EQ(Probe::preparations(chart), 0);  // storing only marks the chart changed
    paint(chart);
    EXPECT_EQ(Probe::preparations(chart), 1);
    // The paint needs colour rows and so fills their cache; the count serves as the mark for
    // whether later calls add to it or drop from it.
    const std::size_t cached = Probe::cached_colors(chart);
    EXPECT_GT(cached, 0u);
    // A read-out goes through the same preparation as a paint. As nothing changed since, it reuses
    // the result and the counter stays at 1.
    chart.latest();
    EXPECT_EQ(Probe::preparations(chart), 1);
    EXPECT_EQ(Probe::cached_colors(chart), cached);

    // The address stands for the record's identity: extending it keeps the same object, while a
    // rebuild would put another in its place.
    const auto* record = Probe::readings(chart).get();
    // Two points arrive in one call, so extending has to feed the whole tail and not just the
    // newest point: 300 + 2 = 302.
    p.emplace_back(T0 + 300.0, 10.0, 0.151);
    p.emplace_back(T0 + 301.0, 10.0, 0.152);
    chart.set_data(slice(p));
    chart.latest();
    EXPECT_EQ(Probe::readings(chart).get(), record);  // extended, not rebuilt
    EXPECT_EQ(Probe::readings(chart)->fed(), 302u);
    // Extended: the kept colours stop before the last epoch fed before (the 299 points under it).
    EXPECT_EQ(Probe::cached_colors(chart), cached);
    for (const auto& [kind, rows] : Probe::cached_rows(chart)) EXPECT_LE(rows, 299u) << kind;
    EXPECT_EQ(Probe::cached_rows(chart).at("straddle_area"), 299u);

    chart.clear_data();
    // Clearing, like storing, takes effect at the next preparation, so one is forced before the
    // record is checked.
    Probe::prepare(chart);
    EXPECT_FALSE(Probe::readings(chart));
}

TEST(StraddleChart, ASeriesWithoutIvIsPreparedOnce) {
    ThemeSandbox sandbox;
    // A missing IV and a NaN one both leave no IV to work with. That outcome has to be remembered
    // as well, or each read-out would prepare the same series again.
    for (const std::optional<double> iv : {std::optional<double>(), std::optional<double>(NaN)}) {
        StraddleChart chart;
        Points p;
        for (int i = 0; i < 20; ++i) p.emplace_back(T0 + i, 10.0, iv);
        chart.set_data(slice(p));
        chart.latest();
        chart.set_data(slice(p));  // an equal copy of the series
        chart.latest();
        chart.latest_z();
        EXPECT_EQ(Probe::preparations(chart), 1);
    }
}

TEST(StraddleChart, AReplacedLastPointIsTakenBackNotRebuilt) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    Points p = day(500);
    chart.set_data(slice(p));
    chart.latest();
    const auto* record = Probe::readings(chart).get();
    // Length and last epoch stay the same and only the values differ, so a check on length or time
    // alone would miss this change.
    std::get<1>(p.back()) += 0.25;
    std::get<2>(p.back()) = 0.2;
    chart.set_data(slice(p));
    // The new 0.2 shows as 20.0, so the old last point was really taken out; the unchanged address
    // below shows it was done within the same record.
    EXPECT_DOUBLE_EQ(*chart.latest().iv, 20.0);
    EXPECT_EQ(Probe::readings(chart).get(), record);
}

// ---------------------------------------------------------------- colours

TEST(StraddleChart, LevelAndRampGoldenRows) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    // Fixed end colours make the golden rows independent of the theme. The neutral colour is their
    // average: (0 + 220) / 2 = 110, (160 + 40) / 2 = 100, (80 + 40) / 2 = 60.
    Probe::set_level_colors(chart, QColor(0, 160, 80), QColor(220, 40, 40));
    const std::vector<double> z{0.0, NaN, 1.25, -1.25, 2.5, -3.0};
    const RgbaRows level = Probe::level_rgba(chart, z, 70);
    // NaN reads as neutral, like 0, and values past 2.5 either way hold the end colour. The way
    // there is not a straight mix: z = 1.25 gives red 185, where halfway between 110 and 220 would
    // be 165. The alpha of 70 is passed through.
    const RgbaRows want_level{{110, 100, 60, 70}, {110, 100, 60, 70}, {185, 58, 46, 70},
                              {34, 141, 73, 70},  {220, 40, 40, 70},  {0, 160, 80, 70}};
    EXPECT_EQ(level, want_level);

    Probe::set_calm(chart, QColor(30, 30, 40));
    // The values cover both signs below, at, between and beyond the limits of 2 and 4. NaN and
    // anything up to 2 in size stay calm, and 4 or more has the full colour.
    const std::vector<double> s{NaN, 2.0, -1.0, 3.0, -3.0, 4.0, 5.0, 0.0};
    const RgbaRows ramp = Probe::ramp_rgba(chart, s, 2.0, 4.0, QColor(75, 160, 255), QColor(40, 80, 128));
    // At 3.0 the mix is exactly half, and halves round to the even neighbour: (30 + 75) / 2 = 52.5
    // gives 52 and (40 + 255) / 2 = 147.5 gives 148. At -3.0 the other colour is used: (30 + 40) /
    // 2 = 35.
    const RgbaRows want_ramp{{30, 30, 40, 255},  {30, 30, 40, 255},   {30, 30, 40, 255},   {52, 95, 148, 255},
                             {35, 55, 84, 255},  {75, 160, 255, 255}, {75, 160, 255, 255}, {30, 30, 40, 255}};
    EXPECT_EQ(ramp, want_ramp);

    // An unknown z-score takes the neutral colour, and point colours are opaque, unlike the area
    // rows with their own alpha.
    EXPECT_EQ(Probe::level_point_color(chart, std::nullopt), Probe::level_point_color(chart, 0.0));
    EXPECT_EQ(Probe::level_point_color(chart, std::nullopt).alpha(), 255);
}

TEST(StraddleChart, GradientKeepsTheStrongestPointOfEachPixel) {
    // The points fall into pixels 10, 11 and 13. The strongest of each is chosen and the first one
    // wins a tie, which picks 10.4 (0.9 before an equal 10.9), 11.2 and 13.0.
    const std::vector<double> xs{10.0, 10.4, 10.9, 11.2, 11.7, 13.0};
    const std::vector<double> st{0.2, 0.9, 0.9, 0.1, 0.1, 0.5};
    RgbaRows rows(6, RgbaRow{1, 2, 3, 255});
    // This colour belongs to the weak point at 10.0, which loses its pixel to 10.4, so it must not
    // reach the gradient.
    rows[0] = {200, 0, 0, 255};
    const QLinearGradient g = Probe::gradient(xs, st, rows);
    ASSERT_EQ(g.stops().size(), 2);  // the middle of three equal colours is dropped
    // Positions run over the full span of xs, from 10.0 to 13.0, and not from the first chosen
    // point: (10.4 - 10.0) / 3.0.
    EXPECT_NEAR(g.stops()[0].first, 0.4 / 3.0, 1e-12);
    EXPECT_EQ(g.stops()[1].first, 1.0);
    EXPECT_EQ(g.start(), QPointF(10.0, 0.0));
    EXPECT_EQ(g.finalStop(), QPointF(13.0, 0.0));

    rows[3] = {9, 9, 9, 255};  // the three chosen points now differ: all kept
    EXPECT_EQ(Probe::gradient(xs, st, rows).stops().size(), 3);

    // A single point has a span of zero, so its position has to come out as 0 without a division
    // by that span.
    const std::vector<double> one{5.0}, s1{0.0};
    const RgbaRows r1{{1, 1, 1, 1}};
    const QLinearGradient single = Probe::gradient(one, s1, r1);
    ASSERT_EQ(single.stops().size(), 1);
    EXPECT_EQ(single.stops()[0].first, 0.0);

    // Equal rows that are not neighbours among the chosen points are both kept.
    const std::vector<double> x4{0.0, 1.0, 2.0}, s4{0.0, 0.0, 0.0};
    const RgbaRows r4{{1, 1, 1, 1}, {2, 2, 2, 2}, {1, 1, 1, 1}};
    EXPECT_EQ(Probe::gradient(x4, s4, r4).stops().size(), 3);
}

TEST(StraddleChart, StrengthAndTheColourCache) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.set_data(slice(day(4000)));
    chart.latest();
    const auto z = Probe::readings(chart)->z_p();
    const std::vector<double> level = Probe::strength(chart, "level");
    for (std::size_t i = 0; i < z.size(); ++i) {
        // Strength is the size of z over 2.5, capped at 1, so 1.25 gives 0.5 and 3.0 gives 1. NaN
        // counts as 0 so that an unknown point never beats a known one for its pixel.
        const double want = std::isnan(z[i]) ? 0.0 : std::min(1.0, std::fabs(z[i]) / 2.5);
        ASSERT_DOUBLE_EQ(level[i], want);
    }
    // The address is compared, not the contents: the second call must return the kept rows instead
    // of computing equal ones.
    const RgbaRows* first = &Probe::colors(chart, "straddle_area");
    EXPECT_EQ(&Probe::colors(chart, "straddle_area"), first);
    EXPECT_EQ(Probe::cached_colors(chart), 1u);
    // A theme change makes the kept rows stale, so the refresh drops them along with taking the
    // new colours.
    sandbox.chart().put("ivhv_iv_color", "#00ff00");
    chart.refresh_theme();
    EXPECT_EQ(Probe::cached_colors(chart), 0u);
    EXPECT_EQ(Probe::rise(chart), QColor("#00ff00"));
    // The colour for falling follows from the rising one: green 255 becomes 128, hex 80.
    EXPECT_EQ(Probe::fall(chart), QColor("#008000"));
}

// What one backdrop keeps for the next must never show: after each change, a repaint that
// reuses it and one from scratch draw the same pixels.
TEST(StraddleChart, ABackdropFromItsCacheMatchesOneFromScratch) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(700, 320);
    // 6,000 points on a plot some 640 px wide put several points in each pixel column, so the
    // choice of points per column is part of what is compared.
    Points points = day(6000);
    // The close lies 600 s past the end of the day, which puts the start of the last hour at T0 +
    // 3000, inside the plot, and its hatching into the picture.
    chart.set_close_epoch(T0 + 6000.0 + 600.0);
    chart.set_data(slice(points));
    // Draws the backdrop directly into a clear image, without the host's own check for a valid
    // backdrop, so that each call really goes through the drawing code.
    const auto backdrop = [&chart](double dpr) {
        QImage image(static_cast<int>(chart.width() * dpr), static_cast<int>(chart.height() * dpr),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        Probe::backdrop(chart, p);
        p.end();
        return image;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        double dpr = 1.0;
    };
    // The steps build on each other, so their order matters: each starts from the chart state and
    // the cache that the step before left behind, and pixel ratio 2 is mixed in to meet a cache
    // made at ratio 1.
    const Step steps[] = {
        {"first paint", [] {}},
        {"a repaint", [] {}},
        {"another pixel ratio", [] {}, 2.0},
        {"the IV as a ribbon", [&] { chart.set_series_state({}, {{"iv", "ribbon"}}); }},
        {"a divider moved", [&] { chart.set_splits({{"pane-ribbon", Json::array({0.6, 0.4})}}); }, 2.0},
        {"both panes again", [&] { chart.set_series_state({}, {{"iv", "pane"}}); }},
        {"a window", [&] { chart.set_time_window(2500.0); }},
        {"a new point", [&] {
             points.emplace_back(T0 + 6000.0, 14.0, 0.19);
             chart.set_data(slice(points));
         }},
        {"the last point replaced", [&] {
             // The same epoch and the same number of points with other values, so reuse may not
             // rest on time or length alone.
             points.back() = StraddlePoint(T0 + 6000.0, 13.0, 0.21);
             chart.set_data(slice(points));
         }},
        {"a narrower plot", [&] { chart.resize(520, 320); }},
        {"a theme change", [&] {
             sandbox.chart().put("ivhv_iv_color", "#00ff00");
             chart.refresh_theme();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // This paint meets the cache of the step before, which the change may have made stale; the
        // next one meets a cache that fits. The third has nothing to reuse and serves as the
        // reference for both.
        const QImage first = backdrop(step.dpr);
        // Guards the test itself: if no cache were kept, the comparisons below would hold without
        // proving anything about reuse.
        ASSERT_TRUE(Probe::has_backdrop_cache(chart));
        const QImage again = backdrop(step.dpr);
        Probe::drop_caches(chart);
        const QImage scratch = backdrop(step.dpr);
        EXPECT_TRUE(first == scratch);
        EXPECT_TRUE(again == scratch);
    }
}

// Colours and strengths are kept across readings that grew, up to the last epoch fed before: a
// later point at that epoch rewrites its entries. Each step's kept rows match rows from scratch.
TEST(StraddleChart, ColoursKeptAcrossAGrowingDayMatchFreshOnes) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(600, 300);
    Points points = day(3000);
    constexpr std::string_view COLOURS[] = {"straddle_area", "straddle_strip", "iv_speed"};
    constexpr std::string_view STRENGTHS[] = {"level", "speed", "price_v", "iv_v"};
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // One second past the last point of the day, which is at T0 + 2999, so the first added point
    // opens a new epoch.
    const double end = T0 + 3000.0;
    // Each step adds to the points left by the one before. The cases differ in where the new
    // points lie relative to the last epoch fed, since that epoch's entries may have to be
    // rewritten while the earlier ones stay.
    const Step steps[] = {
        {"first frame", [] {}},
        {"a new epoch", [&] { points.emplace_back(end, 12.0, 0.2); }},
        {"a second point at the last epoch", [&] { points.emplace_back(end, 11.0, 0.3); }},
        {"a point without IV", [&] { points.emplace_back(end + 1.0, 11.5, std::nullopt); }},
        {"three points, one at the last epoch", [&] {
             // Shares its epoch with the point without IV from the step before, so that epoch
             // gains an IV after it was already fed.
             points.emplace_back(end + 1.0, 11.2, 0.31);
             points.emplace_back(end + 2.0, 11.1, 0.32);
             points.emplace_back(end + 3.0, 11.0, 0.35);
         }},
        {"the last point replaced", [&] { points.back() = StraddlePoint(end + 3.0, 10.0, 0.4); }},
        {"a rebuilt day", [&] { points = day(2000, 2.0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The chart gets its own copy here, so changing the points in the next step does not reach
        // into the series it holds.
        chart.set_data(slice(points));
        Probe::prepare(chart);
        const std::span<const double> z = Probe::readings(chart)->z_p();
        // Makes sure the newer half has real z-scores; otherwise the rows could match merely
        // because they are all neutral.
        ASSERT_TRUE(std::ranges::any_of(z.last(z.size() / 2), [](double v) { return std::isfinite(v); }));
        std::vector<RgbaRows> kept_colours;
        std::vector<std::vector<double>> kept_strengths;
        // Copies are taken before the caches are dropped, as the rows returned afterwards are new
        // ones.
        for (std::string_view kind : COLOURS) kept_colours.push_back(Probe::colors(chart, kind));
        for (std::string_view kind : STRENGTHS) kept_strengths.push_back(Probe::strengths(chart, kind));
        Probe::drop_caches(chart);
        for (std::size_t k = 0; k < std::size(COLOURS); ++k) EXPECT_EQ(kept_colours[k], Probe::colors(chart, COLOURS[k]));
        for (std::size_t k = 0; k < std::size(STRENGTHS); ++k) {
            // The kept strengths must cover the whole series after growing, so their length is
            // checked against a direct computation, not only against the cache.
            EXPECT_EQ(kept_strengths[k].size(), Probe::strength(chart, STRENGTHS[k]).size());
            // NaN differs from itself under ==, so two NaN at the same place are accepted by hand.
            EXPECT_TRUE(std::ranges::equal(kept_strengths[k], Probe::strengths(chart, STRENGTHS[k]),
                                           [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
        }
    }
}

// ---------------------------------------------------------------- texts

TEST(StraddleChart, Texts) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    // 15.25 is exact in binary and therefore a true tie, which goes to the even digit: 15.2, not
    // 15.3. The z-score of 1.25 below becomes +1.2 in the same way.
    EXPECT_EQ(chart.fmt("iv", 15.25), QStringLiteral("15.2%"));
    EXPECT_EQ(chart.fmt("straddle", 24.945), QStringLiteral("$24.95"));
    EXPECT_EQ(StraddleChart::fmt_z(0.0), QStringLiteral("+0.0σ"));
    // The sign comes from the value before rounding, so -0.04 and even negative zero keep their
    // minus while the digits read 0.0.
    EXPECT_EQ(StraddleChart::fmt_z(-0.04), QStringLiteral("-0.0σ"));
    EXPECT_EQ(StraddleChart::fmt_z(-0.0), QStringLiteral("-0.0σ"));
    EXPECT_EQ(StraddleChart::fmt_z(1.25), QStringLiteral("+1.2σ"));

    const std::vector<double> ts{100, 200, 300}, vs{1, 2, 3};
    // Pairs the value at or before t with the one at or before t less the span. For t = 250 and
    // span 100 these are the values at 200 and 100. For t = 150 the earlier time is 50, before the
    // first point, so there is no pair.
    EXPECT_EQ(Probe::value_back(ts, vs, 300, 100), (std::pair{3.0, 2.0}));
    EXPECT_EQ(Probe::value_back(ts, vs, 250, 100), (std::pair{2.0, 1.0}));
    EXPECT_FALSE(Probe::value_back(ts, vs, 150, 100));

    // Counts the decimals an axis step needs, up to three: 0.25 needs two, and 0.0001 is held at
    // three. The sum 0.1 + 0.2 is not exactly 0.3 in binary, yet must count as one decimal.
    const std::pair<double, int> steps[] = {{1, 0}, {5, 0}, {0.2, 1}, {2.5, 1}, {0.25, 2}, {0.05, 2},
                                            {0.125, 3}, {0.0001, 3}, {0.1 + 0.2, 1}};
    for (const auto& [step, d] : steps) EXPECT_EQ(Probe::step_decimals(step), d) << step;
}

TEST(StraddleChart, LevelTextColour) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    Probe::set_level_colors(chart, QColor(0, 160, 80), QColor(220, 40, 40));
    const QColor label = detail::TimeSeriesChartProbe::theme(chart).label_color;
    // A z-score of 0 gives the theme's label colour, compared without its alpha.
    EXPECT_EQ(chart.level_text_color(0.0), QColor(label.rgb()));
    EXPECT_EQ(chart.level_text_color(2.5), QColor(220, 40, 40));
    EXPECT_EQ(chart.level_text_color(7.0), QColor(220, 40, 40));
    // Text uses a straight mix, unlike the area fills: 1.25 of 2.5 goes halfway from the label
    // colour to the low end colour.
    EXPECT_EQ(chart.level_text_color(-1.25).name(),
              QString::fromStdString(blend_toward(label.name().toStdString(), "#00a050", 0.5)));
    const std::string bg = get_theme_color("bg_main");
    // The flag dims the text by mixing the finished level colour halfway into the background;
    // #dc2828 is the high end colour set above.
    EXPECT_EQ(chart.level_text_color(2.5, true).name(), QString::fromStdString(blend_toward("#dc2828", bg, 0.5)));
    // Without a z-score the plain label colour is returned, and the flag does not dim it.
    EXPECT_EQ(chart.level_text_color(std::nullopt, true), label);
}

TEST(StraddleChart, PaceLine) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    // Two IV points five minutes apart; the speed entry is looked up by the chart's readings.
    Points p;
    // A dense run up to 2,400 s gives the speed a history to be measured against. The IV climbs in
    // a small sawtooth and is back at 0.15 at its last point, as 2400 is a multiple of 50.
    for (int i = 0; i <= 2400; i += 5) p.emplace_back(T0 + i, 10.0, 0.15 + 0.0001 * (i % 50));
    p.emplace_back(T0 + 2700.0, 10.0, 0.158);
    chart.set_data(slice(p));
    chart.latest();
    const double t = T0 + 2700.0;
    const auto r = Probe::readings(chart);
    ASSERT_TRUE(r->iv_speed(t));
    const auto spot = [](std::vector<SpotPrint> v) {
        return SeriesSlice<SpotPrint>(std::make_shared<const std::vector<SpotPrint>>(std::move(v)));
    };
    // The pace is printed as a size only; the direction is told by the word after it, which
    // follows the sign of the move.
    const double pace = std::fabs(*r->iv_speed(t));
    // 300 s before T0 + 2700 falls exactly on the last point of the dense run, so the move is the
    // step from 0.150 to 0.158 and the text must say rising.
    const auto iv = Probe::value_back(r->iv_t(), r->iv_v(), t, 300.0);
    const double move = iv->first - iv->second;
    auto sgn = [](double v) { return QString::fromStdString((v < 0 ? "-" : "+") + format_fixed(std::fabs(v), 2)); };
    const QString head = QStringLiteral("Pace ") + QString::fromStdString(format_fixed(pace, 1)) + "x" +
                         (move > 0 ? " rising" : " falling") + "  (IV " + sgn(move) + " / 5 min";
    EXPECT_EQ(chart.pace_text(t), head + ")");
    // The spot change covers the same five minutes: 5012.5 / 5018 - 1 is about -0.0011, printed as
    // -0.11%.
    chart.set_spot_path(spot({{T0 + 2400.0, 5018.0}, {T0 + 2700.0, 5012.5}}));
    EXPECT_EQ(chart.pace_text(t), head + ", spot -0.11%)");
    // The line speaks about the IV, so it goes away when that reading is hidden, even though its
    // data is still there.
    chart.set_series_state({{"iv", false}}, {});
    EXPECT_FALSE(chart.pace_text(t));
    // Empty maps restore the defaults and show the IV again, so the next check fails on time
    // alone.
    chart.set_series_state({}, {});
    EXPECT_FALSE(chart.pace_text(T0 + 10.0));  // warming up
}

// ---------------------------------------------------------------- proportions and layout

TEST(StraddleChart, DefaultAndValidShares) {
    // Mirrored layouts have mirrored shares, and each list adds up to 1. A layout with one region
    // gets the whole height.
    const std::pair<const char*, std::vector<double>> defaults[] = {
        {"pane-ribbon", {0.9202453987730062, 0.07975460122699388}},
        {"ribbon-pane", {0.07975460122699388, 0.9202453987730062}},
        {"pane-pane", {0.6, 0.4}},
        {"ribbon-ribbon", {0.5, 0.5}},
        {"pane", {1.0}},
        {"ribbon", {1.0}}};
    for (const auto& [layout, want] : defaults) {
        const auto got = default_shares(layout);
        ASSERT_EQ(got.size(), want.size()) << layout;
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << layout;
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Shares need not add up to 1, as 3 and 1 show. Refused are layouts without exactly two known
    // regions, a wrong count, shares that are zero, negative or not finite, and anything that is
    // not a number, including text and booleans.
    const std::tuple<const char*, Json, bool> valid[] = {
        {"pane-ribbon", Json::array({0.92, 0.08}), true},
        {"pane-ribbon", Json::array({3, 1}), true},
        {"pane", Json::array({1.0}), false},
        {"pane-pane-pane", Json::array({1, 1, 1}), false},
        {"pane-band", Json::array({0.5, 0.5}), false},
        {"pane-ribbon", Json::array({0.5}), false},
        {"pane-ribbon", Json::array({0.3, 0.3, 0.4}), false},
        {"pane-ribbon", Json::array({0.5, 0}), false},
        {"pane-ribbon", Json::array({0.5, -0.2}), false},
        {"pane-ribbon", Json::array({0.5, inf}), false},
        {"pane-ribbon", Json::array({0.5, NaN}), false},
        {"pane-ribbon", Json::array({0.5, "0.5"}), false},
        {"pane-ribbon", Json::object({{"a", 1}}), false},
        {"pane-ribbon", Json("0.5,0.5"), false},
        {"pane-ribbon", Json::array({true, 0.5}), false}};
    for (const auto& [layout, shares, want] : valid) EXPECT_EQ(valid_shares(layout, shares), want) << layout << shares;
}

TEST(StraddleChart, FitRaisesRegionsToTheirMinimums) {
    struct Case {
        std::vector<double> shares, mins;
        double avail;
        std::vector<double> want;
    };
    // Regions below their minimum are raised and the rest is shared out again until it holds. For
    // 0.1, 0.45, 0.45 of 100, the first goes from 10 to 40, the last would get 30 of the remaining
    // 60 and goes to 40, and the middle keeps 20. When the minimums do not fit, as with 49 for 40
    // + 10, the plain shares are used.
    const Case cases[] = {
        {{0.9, 0.1}, {40, 10}, 192, {172.8, 19.2}},
        {{0.95, 0.05}, {40, 10}, 100, {90, 10}},
        {{0.5, 0.5}, {40, 10}, 50, {40, 10}},
        {{0.5, 0.5}, {40, 10}, 49, {24.5, 24.5}},
        {{0.1, 0.45, 0.45}, {40, 10, 40}, 100, {40, 20, 40}},
        {{0.8, 0.2}, {40, 10}, 50, {40, 10}},  // a height equal to its minimum stays free
    };
    for (const Case& c : cases) {
        const auto got = Probe::fit(c.shares, c.avail, c.mins);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.avail << " " << i;
    }
}

TEST(StraddleChart, LayoutStacksReadingsInSeriesOrder) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    const straddle::ReadingFlags both{{"straddle", true}, {"iv", true}};
    chart.set_series_state({}, {{"straddle", "ribbon"}, {"iv", "pane"}});
    // The plot here is 200 high. With two regions, 8 of that goes to the gap between them and 192
    // is left to share.
    StraddleLayout l = Probe::layout(chart, 8.0, 208.0, both);
    ASSERT_EQ(l.ribbons.size(), 1u);
    ASSERT_EQ(l.panes.size(), 1u);
    EXPECT_EQ(l.ribbons[0].series, "straddle");
    EXPECT_EQ(l.ribbons[0].top, 8.0);
    EXPECT_EQ(l.split->layout, "ribbon-pane");
    // Both regions and the gap must fill the plot exactly, with no rest left over.
    EXPECT_DOUBLE_EQ(l.ribbons[0].h + l.panes[0].bottom - l.panes[0].top + 8.0, 200.0);

    chart.set_series_state({}, {});
    chart.set_splits({{"pane-ribbon", Json::array({0.5, 0.5})}});
    l = Probe::layout(chart, 8.0, 208.0, both);  // pane-pane: the pane-ribbon shares do not apply
    EXPECT_NEAR(l.panes[0].bottom - l.panes[0].top, 0.6 * 192.0, 1e-9);

    // With one reading shown the pane takes the whole plot, and there is no split to drag.
    l = Probe::layout(chart, 8.0, 208.0, {{"straddle", true}, {"iv", false}});
    ASSERT_EQ(l.panes.size(), 1u);
    EXPECT_EQ(l.panes[0].bottom, 208.0);
    EXPECT_FALSE(l.split);

    chart.set_series_state({}, {{"iv", "ribbon"}});
    // The shares add up to 192, the height there is to share, so they equal the heights in pixels
    // and the limit of 40 can be hit exactly.
    chart.set_splits({{"pane-ribbon", Json::array({152.0, 40.0})}});
    l = Probe::layout(chart, 8.0, 208.0, both);
    EXPECT_TRUE(l.ribbons[0].tall);  // exactly 40 high
    chart.set_splits({{"pane-ribbon", Json::array({152.1, 39.9})}});
    EXPECT_FALSE(Probe::layout(chart, 8.0, 208.0, both).ribbons[0].tall);

    // With both readings hidden the layout is simply empty.
    EXPECT_TRUE(Probe::layout(chart, 8.0, 208.0, {{"straddle", false}, {"iv", false}}).panes.empty());
}

// A shown chart with a pane over a ribbon, painted once so its frame and split exist.
struct DragFixture : ::testing::Test {
    ThemeSandbox sandbox;
    StraddleChart chart;
    void SetUp() override {
        chart.resize(400, 228);  // plot 8..208
        chart.set_series_state({}, {{"iv", "ribbon"}});
        // Of the 192 to share, the pane gets 172.8 and so ends at 180.8. The divider sits in the
        // middle of the 8 px gap, at 184.8.
        chart.set_splits({{"pane-ribbon", Json::array({0.9, 0.1})}});
        chart.set_data(slice(day(300)));
        chart.show();
        // The window has to be exposed before the repaint and the simulated mouse events can be
        // relied on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        chart.repaint();
        ASSERT_TRUE(chart.frame());
        ASSERT_EQ(Probe::divider_ys(chart), (std::vector<double>{184.8}));
    }
};

TEST_F(DragFixture, GrabBoundariesAndClamps) {
    // The grab zone reaches 4 px to either side of the divider, both ends included, which is just
    // the gap from 180.8 to 188.8.
    EXPECT_TRUE(Probe::hit(chart, {200, 180.8}));
    EXPECT_TRUE(Probe::hit(chart, {200, 188.8}));
    EXPECT_FALSE(Probe::hit(chart, {200, 184.8 + 4.01}));
    // Sideways it covers the plot from 48 to 392, ends included; half a pixel outside is already a
    // miss.
    EXPECT_TRUE(Probe::hit(chart, {48, 184.8}));
    EXPECT_TRUE(Probe::hit(chart, {392, 184.8}));
    EXPECT_FALSE(Probe::hit(chart, {47.5, 184.8}));
    EXPECT_FALSE(Probe::hit(chart, {392.5, 184.8}));

    Probe::press(chart, {200, 184.8});
    Probe::drag(chart, {200, 150});
    // The pointer marks the middle of the gap, so the pane is 150 - 8 - 4 = 138 high, and its
    // share 138 / 192 = 0.71875 is stored while the drag is still going on.
    EXPECT_NEAR(Probe::split(chart)->heights[0], 138.0, 1e-9);
    EXPECT_NEAR(Probe::splits(chart).at("pane-ribbon")[0], 0.71875, 1e-12);
    // At y = 20 the pane would be 8 high, so it is held at its minimum of 40. The pull to 300
    // below likewise leaves the ribbon its minimum of 10.
    Probe::drag(chart, {200, 20});
    EXPECT_NEAR(Probe::split(chart)->heights[0], 40.0, 1e-9);
    Probe::drag(chart, {200, 300});
    EXPECT_NEAR(Probe::split(chart)->heights[1], 10.0, 1e-9);
}

TEST_F(DragFixture, ReleaseAfterAMoveEmitsACopyOnce) {
    QSignalSpy spy(&chart, &StraddleChart::split_changed);
    // The press is 0.2 px off the divider, yet the final share is expected from the pointer's y
    // alone, so the offset of the grab is not carried along.
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(200, 185));
    QTest::mouseMove(&chart, QPoint(200, 150));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("pane-ribbon"));
    const auto shares = spy[0][1].value<QList<double>>();
    ASSERT_EQ(shares.size(), 2);
    EXPECT_NEAR(shares[0] + shares[1], 1.0, 1e-12);
    EXPECT_NEAR(shares[0], (150.0 - 8.0 - 4.0) / 192.0, 1e-9);
    EXPECT_FALSE(Probe::dragging(chart));

    // A click without a move emits nothing.
    chart.repaint();
    // Read again after the repaint, because the drag has moved the divider away from 184.8.
    const double y = Probe::divider_ys(chart)[0];
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(200, static_cast<int>(std::round(y))));
    EXPECT_TRUE(Probe::dragging(chart));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(200, static_cast<int>(std::round(y))));
    // Still the one signal from the drag: the click did start dragging, but without a move its
    // release reports nothing.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(Probe::dragging(chart));
}

TEST_F(DragFixture, ALayoutChangeMidDragEmitsNothing) {
    QSignalSpy spy(&chart, &StraddleChart::split_changed);
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(200, 185));
    QTest::mouseMove(&chart, QPoint(200, 160));
    // The first move has already stored a share; this is the value that must survive the rest of
    // the gesture.
    const double after_first = Probe::splits(chart).at("pane-ribbon")[0];
    // Hiding the IV leaves one pane and no divider while the mouse button is still down.
    chart.set_series_state({{"iv", false}}, {{"iv", "ribbon"}});
    chart.repaint();  // the layout is now "pane"
    QTest::mouseMove(&chart, QPoint(200, 120));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(200, 120));
    EXPECT_EQ(spy.count(), 0);
    // The second move belongs to a layout that is gone, so it may not write into the shares stored
    // for the old one.
    EXPECT_EQ(Probe::splits(chart).at("pane-ribbon")[0], after_first);
}

// ---------------------------------------------------------------- drawing pieces

TEST(StraddleChart, AreaPathKeepsOneVertexPerColumn) {
    // The columns are 10, 11 and 13. Each keeps the x of its first point and the smallest y, the
    // highest spot on screen, so a peak inside a column is not lost: 10.2 with 40, 11.1 with 30
    // and 13.5 with 60.
    const std::vector<double> xs{10.2, 10.7, 11.1, 11.9, 13.5}, ys{50, 40, 45, 30, 60};
    const QPainterPath path = Probe::area_path(xs, ys, 100.0);
    const QPolygonF poly = path.toFillPolygon();
    const QPolygonF want{{10.2, 100}, {10.2, 40}, {11.1, 30}, {13.5, 60}, {13.5, 100}, {10.2, 100}};
    EXPECT_EQ(poly, want);

    // Columns are cut at whole x values, so 10.999 stands alone while 11.0 and 11.999 share one.
    const std::vector<double> x2{10.999, 11.0, 11.999}, y2{5, 6, 7};
    EXPECT_EQ(Probe::area_path(x2, y2, 100.0).elementCount(), 5);  // two columns: 4 vertices + close
    const std::vector<double> x3{13.2, 13.8}, y3{1, 2};
    // With both points in column 13 the area ends at the first x, 13.2, and not at 13.8.
    EXPECT_EQ(Probe::area_path(x3, y3, 100.0).boundingRect().right(), 13.2);
}

TEST(StraddleChart, StrokeNeedsTwoPointsAndPaneLabelsReadUpward) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    QImage img(300, 220, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    const QPen before = p.pen();
    const std::vector<double> one{5}, oney{5};
    Probe::stroke(chart, p, QPen(Qt::red, 2), one, oney);
    // One point makes no line, and the call returns without having touched the painter's pen.
    EXPECT_EQ(p.pen(), before);
    const std::vector<double> two{10, 200}, twoy{50, 50};
    Probe::stroke(chart, p, QPen(Qt::red, 2), two, twoy);
    p.end();
    EXPECT_EQ(img.pixelColor(100, 50), QColor(Qt::red));

    // The pane name inside the band x 1..17, y 8..208, taller than wide: it reads upward.
    QImage label(60, 220, QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::black);
    QPainter lp(&label);
    Probe::pane_label(chart, lp, "straddle", 8.0, 208.0);
    lp.end();
    // The starting bounds lie beyond the image, so the first lit pixel sets all four. If nothing
    // were drawn, the checks on height and centre would fail.
    int x0 = 99, x1 = -1, y0 = 999, y1 = -1;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x)
            if (label.pixelColor(x, y) != QColor(Qt::black)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EXPECT_GE(x0, 1);
    EXPECT_LE(x1, 17);
    EXPECT_GE(y0, 8);
    EXPECT_LE(y1, 208);
    EXPECT_GT(y1 - y0, 3 * (x1 - x0));
    // The name is centred on the pane: (8 + 208) / 2 = 108, with some slack for the shapes of the
    // letters.
    EXPECT_NEAR((y0 + y1) / 2.0, 108.0, 3.0);
}

// ---------------------------------------------------------------- backdrop, sample and pixels

TEST(StraddleChart, PlaceholderTextsAndNoFrame) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(400, 200);
    chart.set_data(slice({{T0, 10.0, 0.2}}));
    EXPECT_FALSE(render(chart));  // one point: the placeholder
    // Prices without IV. With the straddle hidden, the reading that is left has nothing to draw,
    // so no frame comes back.
    chart.set_data(slice(day(20, 1.0, false)));
    chart.set_series_state({{"straddle", false}}, {});
    EXPECT_FALSE(render(chart));  // IV alone without points
    // Both readings are shown again, and the straddle alone is enough for a frame even though the
    // IV has no points.
    chart.set_series_state({}, {});
    EXPECT_TRUE(render(chart));
    chart.resize(60, 40);
    EXPECT_FALSE(render(chart));  // plot under 20 px
}

TEST(StraddleChart, SampleSnapsToStraddlePointsAndReadsEveryShownReading) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(600, 300);
    Points p = day(2400, 1.0);
    // The series ends on a point without IV, so the right edge of the plot tests a sample where
    // only the straddle can be read.
    p.emplace_back(T0 + 2400.0, 9.0, std::nullopt);
    chart.set_data(slice(p));
    const auto frame = render(chart);
    ASSERT_TRUE(frame);
    // The padding is 48 left, 8 right, 8 on top and 20 below: 600 - 56 = 544 wide and 300 - 28 =
    // 272 high.
    EXPECT_EQ(frame->plot, QRectF(48, 8, 544, 272));

    const auto first = frame->sample({.x = 48.0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->t, T0);
    EXPECT_EQ(first->readout.size(), 3u);  // time, Straddle, IV (no z-score yet)
    EXPECT_TRUE(first->readout[1].startsWith("Straddle $"));
    EXPECT_TRUE(first->readout[2].startsWith("IV "));
    EXPECT_EQ(first->dots.size(), 2u);
    // Two dots give no single height to snap to. The last sample has one dot, and its y becomes
    // the magnet.
    EXPECT_FALSE(first->magnet_y);

    const auto last = frame->sample({.x = 592.0});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->t, T0 + 2400.0);
    EXPECT_EQ(last->readout.size(), 2u);  // no IV, no Z at a frame without a priced IV
    ASSERT_EQ(last->dots.size(), 1u);
    EXPECT_EQ(last->magnet_y, last->dots[0].y);

    // A sample can be asked for by time as well as by x, and then returns the matching x: 2000 /
    // 2400 of 544 from the left edge. A time far outside the day gives none.
    const auto mid = frame->sample({.t = T0 + 2000.0});
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->x, 48.0 + 2000.0 / 2400.0 * 544.0, 1e-6);
    EXPECT_TRUE(std::any_of(mid->readout.begin(), mid->readout.end(), [](const QString& f) { return f.startsWith("Z "); }));
    EXPECT_FALSE(frame->sample({.t = T0 + 9000.0}));

    // Hiding the IV removes its own text but not the z-score, which describes the straddle's level
    // and is still worked out from the IV data.
    chart.set_series_state({{"iv", false}}, {});
    const auto hidden = render(chart)->sample({.t = T0 + 2000.0});
    EXPECT_TRUE(std::any_of(hidden->readout.begin(), hidden->readout.end(), [](const QString& f) { return f.startsWith("Z "); }));
}

// The digits after the point of a value label ("13.1%" has 1, "$24.94" 2, "13" none).
int decimals_of(const QString& label) {
    const qsizetype dot = label.indexOf(QLatin1Char('.'));
    if (dot < 0) return 0;
    qsizetype end = dot + 1;
    while (end < label.size() && label[end].isDigit()) ++end;
    // Counting stops at the first character that is not a digit, so a per cent sign is left out:
    // in "13.1%" the point is at 2, the end at 4, and 4 - 2 - 1 = 1.
    return static_cast<int>(end - dot - 1);
}

// Live-like days whose readings barely move (an IV that wanders a few thousandths of a point
// around 13.068 %, a straddle a few tenths of a cent), one whose IV crosses 10 % and a wide NDX
// straddle, painted at the smallest panel and at common sizes: every axis label is whole in its
// box and apart from the next, the column as wide as its widest label, the IV's ticks with one
// decimal at most and the straddle's with two, as their own texts read.
TEST(StraddleChart, AxisLabelsFitANarrowLiveRangeAtEverySize) {
    ThemeSandbox sandbox;
    struct Day {
        const char* name;
        double iv_mid, iv_wobble;  // fractions: 0.13068 reads 13.1 %
        double price_mid, price_wobble;
    };
    // Each day strains the labels in another way: a range far smaller than one decimal shows, no
    // range at all, a change in the number of digits, and wide prices.
    const Day days[] = {
        {"IV within 13.064-13.072 %", 0.13068, 0.00004, 24.94, 0.004},
        {"still readings", 0.13068, 0.0, 24.94, 0.0},
        {"IV across 10 %", 0.10, 0.006, 24.94, 2.0},
        {"NDX straddle", 0.21, 0.00001, 152.37, 0.003},
        {"IV past 100 %", 1.0468, 0.00003, 1152.37, 0.002},
    };
    const QSize sizes[] = {{160, 60}, {160, 130}, {400, 200}, {906, 320}};
    for (const Day& d : days) {
        // 720 points at 5 s make about an hour. The two sines below have different periods, so
        // price and IV do not move in step.
        Points p;
        for (int i = 0; i < 720; ++i)
            p.emplace_back(T0 + 5.0 * i, d.price_mid + d.price_wobble * std::sin(i / 23.0),
                           d.iv_mid + d.iv_wobble * std::sin(i / 17.0));
        for (const QSize& size : sizes) {
            const std::string who = std::string(d.name) + " at " + std::to_string(size.width()) + "x" +
                                    std::to_string(size.height());
            // A new chart for each size, so no label width or layout carries over from the size
            // before.
            StraddleChart chart;
            chart.resize(size);
            chart.set_data(slice(p));
            (void)paint(chart);
            std::vector<std::string> faults;
            chart_text_faults(chart, who, faults);
            // Faults are gathered as texts and each is reported with its day and size, so one run
            // lists them together instead of stopping at the first.
            for (const std::string& f : faults) ADD_FAILURE() << f;
            for (const TextMark& m : detail::CrosshairHostProbe::text_marks(chart)) {
                if (m.kind != TextKind::Tick) continue;
                // The ending tells the two axes apart: ticks with a per cent sign belong to the
                // IV, the others to the straddle.
                const int most = m.text.endsWith(QLatin1Char('%')) ? 1 : 2;
                EXPECT_LE(decimals_of(m.text), most) << who << ": " << m.text.toStdString();
            }
        }
    }
}

TEST(StraddleChart, PixelsOfTheHaloAndTheHatch) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    // Of the 272 px plot 264 are left after the gap, and the default share of 0.6 gives the
    // straddle 158.4, hence 166.4 as its lower edge.
    chart.resize(600, 300);  // pane-pane: straddle 8..166.4, IV 174.4..280
    Points p;
    // Both readings rise steadily, so the straddle ends at its highest point and the space above
    // its end dot is free for the halo probes.
    for (int i = 0; i < 200; ++i) p.emplace_back(T0 + 60.0 * i, 5.0 + 0.025 * i, 0.15 + 0.0002 * i);
    chart.set_data(slice(p));
    const QImage plain = paint(chart);
    // The halo reaches 7.5 px from the straddle's end dot at a 1 px line; the dot itself 3 px.
    const auto s = chart.frame()->sample({.x = 592.0});
    ASSERT_TRUE(s);
    // The dot lies on the plot's right edge at 592, so the probe uses the last pixel column
    // inside, 591.
    const QPoint end(591, static_cast<int>(std::round(s->dots[0].y)));
    // Taken 12 px above the dot, out of the halo's reach, as the reference for bare background.
    // The probe at 6 px lies outside the dot but inside the halo, the one at 9 px beyond both.
    const QColor ground = plain.pixelColor(end + QPoint(-3, -12));
    EXPECT_NE(plain.pixelColor(end + QPoint(0, -6)), ground);
    EXPECT_EQ(plain.pixelColor(end + QPoint(0, -9)), ground);

    // The last hour is hatched over the straddle's coloured area only: before the cut nothing
    // changes, and the IV pane's area is never hatched.
    chart.set_close_epoch(T0 + 60.0 * 199 + 600.0);
    // The close is 600 s after the last point, so the last hour starts 8,940 s into a series of
    // 11,940 s. Column 560 lies after that cut and column 200 before it.
    const QImage hatched = paint(chart);
    int straddle_after = 0, straddle_before = 0, iv_after = 0;
    for (int y = 100; y < 166; ++y) {
        straddle_after += hatched.pixelColor(560, y) != plain.pixelColor(560, y);
        straddle_before += hatched.pixelColor(200, y) != plain.pixelColor(200, y);
    }
    for (int y = 240; y < 279; ++y) iv_after += hatched.pixelColor(560, y) != plain.pixelColor(560, y);
    // Hatching covers only part of the pixels in a column, so a handful of changed ones is enough;
    // the other two counts must be exactly zero.
    EXPECT_GT(straddle_after, 5);
    EXPECT_EQ(straddle_before, 0);
    EXPECT_EQ(iv_after, 0);
}

TEST(StraddleChart, AOneColumnSpikeShowsOnAWideRibbon) {
    ThemeSandbox sandbox;
    StraddleChart chart;
    chart.resize(2000 + 56, 120);  // plot 48..2048, 2,000 px
    chart.set_series_state({{"straddle", false}}, {{"iv", "ribbon"}});
    // A calm IV day on a 1 s grid, with one frame two IV points up: one point moves fast.
    Points p;
    // 4,000 points on 2,000 px put two points in a logical pixel, so the spike shows only if the
    // stronger point wins its column.
    const int n = 4000, spike = 3001;
    for (int i = 0; i < n; ++i)
        p.emplace_back(T0 + i, 10.0, 0.15 + 0.00001 * std::sin(i / 7.0) + (i == spike ? 0.02 : 0.0));
    chart.set_data(slice(p));
    for (const int dpr : {1, 2}) {
        const QImage img = paint(chart, dpr);  // device pixels
        const auto s = chart.frame()->sample({.t = T0 + spike});
        ASSERT_TRUE(s);
        // The offset from the plot's left edge is scaled first and cut to a whole column
        // afterwards. The spike is at offset 1500.875, which gives 1500 at ratio 1 but 3001 at
        // ratio 2; cutting first would give 3000.
        const int x = 48 * dpr + static_cast<int>(std::floor((s->x - 48.0) * dpr));
        const QColor rise = Probe::rise(chart);
        EXPECT_EQ(img.pixelColor(x, 50 * dpr).rgb(), rise.rgb()) << dpr;
        // Three logical pixels to either side the ribbon must be calm again, so the spike is
        // neither lost nor smeared.
        EXPECT_NE(img.pixelColor(x - 3 * dpr, 50 * dpr).rgb(), rise.rgb()) << dpr;
        EXPECT_NE(img.pixelColor(x + 3 * dpr, 50 * dpr).rgb(), rise.rgb()) << dpr;
    }
}

TEST(StraddleChart, StripImageColumnsAtEveryPixelRatio) {
    const int n = 2001;
    // 2,001 points one pixel apart run from 48 to 2048, both edges included, so the last point
    // lies on the strip's right end and the image still has 2,000 columns per unit of ratio.
    std::vector<double> xs(n), st(n, 0.0);
    RgbaRows rows(n, RgbaRow{0, 0, 255, 255});
    for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = 48.0 + i;
    // One strong point among points of strength 0, placed 1,000 px into the strip.
    st[1000] = 1.0;
    rows[1000] = {255, 0, 0, 255};
    for (double dpr : {1.0, 2.0}) {
        const QImage strip = Probe::strip_image(xs, st, rows, 48.0, 2048.0, dpr);
        ASSERT_EQ(strip.width(), static_cast<int>(2000 * dpr));
        const int spike = static_cast<int>(1000.0 * dpr);
        EXPECT_EQ(strip.pixelColor(spike, 0), QColor(255, 0, 0)) << dpr;
        // Lands on column 1002 at ratio 1 and 2003 at ratio 2, past the logical pixel that belongs
        // to the spike, so its colour may not spread that far.
        EXPECT_EQ(strip.pixelColor(spike + static_cast<int>(dpr) + 1, 0), QColor(0, 0, 255)) << dpr;
        EXPECT_EQ(strip.pixelColor(0, 0), QColor(0, 0, 255));
        EXPECT_EQ(strip.pixelColor(strip.width() - 1, 0), QColor(0, 0, 255));
    }
    // Padding: a reading that starts mid-plot shows its first colour to its left.
    const std::vector<double> x2{100.0, 150.0}, s2{0.0, 0.0};
    const RgbaRows r2{{10, 20, 30, 255}, {40, 50, 60, 255}};
    const QImage pad = Probe::strip_image(x2, s2, r2, 0.0, 200.0, 1.0);
    EXPECT_EQ(pad.pixelColor(0, 0), QColor(10, 20, 30));
    // The same holds on the other side: after the last point at 150 its colour runs on to the
    // right edge.
    EXPECT_EQ(pad.pixelColor(199, 0), QColor(40, 50, 60));
}

}  // namespace
}  // namespace pelko::test
