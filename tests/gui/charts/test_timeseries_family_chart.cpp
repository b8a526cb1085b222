// Time-series family chart: spot spellings, toggles and the right gutter, colour settings, the
// scene cache (live-only ticks blit, real changes rebuild), money text, zero-crossing runs and
// column widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/charts/timeseries_family_chart_probe.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::TimeseriesFamilyChartProbe;

// Each call allocates a new shared block, so a chart handed two equal lists gets two different
// pointers and has to tell a change from the contents.
TimeseriesRowsPtr rows(std::vector<TimeseriesRow> r) { return std::make_shared<const TimeseriesRows>(std::move(r)); }

// A sell-pressure day: (epoch, call, put, spot, iv).
std::vector<TimeseriesRow> split_rows(int n) {
    // The call share repeats every five rows and the put share every three, while spot climbs by 1
    // and IV by 0.001 a row. Row 0 is 0.5, 0.48, 5000, 0.15. The values vector leaves the epoch
    // out, so values[0] is what the chart reads as column 1.
    std::vector<TimeseriesRow> out;
    for (int i = 0; i < n; ++i)
        out.push_back({1'700'000'000.0 + 60.0 * i, {0.5 + 0.01 * (i % 5), 0.48 - 0.01 * (i % 3), 5000.0 + i, 0.15 + 0.001 * i}});
    return out;
}

// Paints the backdrop as the host does for `dpr`.
bool paint(TimeseriesFamilyChart& chart, double dpr = 1.0) {
    // The image is sized in device pixels: a 600 x 300 chart at ratio 2 needs 1200 x 600.
    QImage image(static_cast<int>(chart.width() * dpr), static_cast<int>(chart.height() * dpr),
                 QImage::Format_ARGB32_Premultiplied);
    // The ratio must be set before the painter opens, so that the painter works in the chart's
    // logical coordinates.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    QPainter p(&image);
    // The key carries the logical size and the ratio, so painting the same chart at another ratio
    // presents a different key even though the widget has not changed.
    return detail::CrosshairHostProbe::paint(chart, p, BackdropKey{chart.width(), chart.height(), dpr});
}

TEST(TimeseriesFamilyChart, SpotSpellings) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    struct Case {
        double v;
        std::optional<FuturesTransform> xf;
        const char* spot;
        const char* tick;
    };
    // Spot text keeps two decimals and axis ticks none. Ties go to the even neighbour: 5030.5
    // gives 5030 but 5031.5 gives 5032. A transform multiplies and then adds before formatting:
    // 5000 * 1 + 30.25 is 5030.25, and 600 * 10 is 6000.
    const Case cases[] = {
        {29309.56, std::nullopt, "29309.56", "29310"},
        {5123.4, std::nullopt, "5123.40", "5123"},
        {5030.5, std::nullopt, "5030.50", "5030"},
        {5031.5, std::nullopt, "5031.50", "5032"},
        {5000, FuturesTransform(1.0, 30.25), "5030.25", "5030"},
        {600, FuturesTransform(10.0, 0.0), "6000.00", "6000"},
        {-12.3, std::nullopt, "-12.30", "-12"},
    };
    for (const Case& c : cases) {
        // One chart serves the whole table, so the transform is set for every row; passing nullopt
        // clears what the row before left behind.
        chart.set_futures_transform(c.xf);
        EXPECT_EQ(Probe::spot_text(chart, c.v), c.spot) << c.v;
        EXPECT_EQ(Probe::axis_tick_text(chart, c.v), c.tick) << c.v;
    }
}

TEST(TimeseriesFamilyChart, DeclarationTogglesAndRightGutter) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    EXPECT_EQ(chart.render_mode(), "split");
    // Without traits there is no list of declared elements, and even an unknown name counts as
    // shown.
    for (const char* name : {"call", "put", "spot", "iv", "anything"}) EXPECT_TRUE(Probe::element_shown(chart, name));
    EXPECT_EQ(chart.PAD_RIGHT(), 56);
    const auto fresh = Probe::signed_extras(chart);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0], (ExtraLine{"oi", 3, false, true, "data_positive_color"}));

    struct Case {
        const char* what;
        std::optional<TimeseriesTraits> traits;
        bool spot_toggle;
        int pad_right;
    };
    // The traits are edited as copies, which leaves the registered declarations untouched for
    // later lookups.
    TimeseriesTraits empty = *find_traits("delta_flow");
    empty.legend_elements.clear();
    TimeseriesTraits no_spot = *find_traits("delta_flow");
    std::erase_if(no_spot.legend_elements, [](const LegendElement& e) { return e.name == "spot"; });
    // The gutter is 56 px when spot is shown and 8 px when it is not. Spot needs its toggle on
    // and, once traits are set, an entry among their legend elements; an empty element list
    // therefore gives 8 even with the toggle on.
    const Case cases[] = {
        {"no traits", std::nullopt, true, 56},
        {"no traits, spot off", std::nullopt, false, 8},
        {"declares spot", *find_traits("delta_flow"), true, 56},
        {"declares spot, off", *find_traits("delta_flow"), false, 8},
        {"no elements", empty, true, 8},
        {"no spot element", no_spot, true, 8},
    };
    for (const Case& c : cases) {
        chart.set_traits(c.traits);
        chart.set_element_visible("spot", c.spot_toggle);
        EXPECT_EQ(chart.PAD_RIGHT(), c.pad_right) << c.what;
    }
    // Traits with an empty element list hide everything, the opposite of having no traits. The
    // last table row left the spot toggle on, so the traits alone hide spot here.
    chart.set_traits(empty);
    for (const char* name : {"value", "spot", "call"}) EXPECT_FALSE(Probe::element_shown(chart, name));

    // A toggle made under one source holds under the next that declares the element.
    chart.set_element_visible("spot", false);
    chart.set_traits(*find_traits("gamma_flow"));
    EXPECT_EQ(chart.render_mode(), find_traits("gamma_flow")->render_mode);
    EXPECT_FALSE(Probe::element_shown(chart, "spot"));

    chart.set_traits(*find_traits("delta_flow"));
    // The numbers 3 and 4 are column indexes with the epoch as column 0, matching the value, spot,
    // call, put order of the flow rows.
    const auto extras = Probe::signed_extras(chart);
    ASSERT_EQ(extras.size(), 2u);
    EXPECT_EQ(extras[0], (ExtraLine{"call", 3, false, false, "data_positive_color"}));
    EXPECT_EQ(extras[1], (ExtraLine{"put", 4, false, false, "data_negative_color"}));
    // The addresses are compared, so the chart must hand back its own stored pen and not an equal
    // copy. The spot colour key resolves to the call pen here.
    EXPECT_EQ(&Probe::fixed_pen(chart, "data_negative_color", true), &Probe::pen_put(chart));
    EXPECT_EQ(&Probe::fixed_pen(chart, "spot_line_color", true), &Probe::pen_call(chart));
}

TEST(TimeseriesFamilyChart, SettingsAreClamped) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    // These are the defaults, read before the sandbox holds any override.
    EXPECT_DOUBLE_EQ(Probe::bar_fill(chart), 0.6);
    EXPECT_EQ(Probe::fill_alpha(chart), 0);
    struct Case {
        double bar_fill_pct, fill_alpha;
        double bar_fill;
        int alpha;
    };
    // The bar percentage becomes a fraction held within 0.2 to 1.0: 10 gives 0.2, 150 gives 1.0,
    // 45 gives 0.45. Alpha is held within 0 to 255 and loses its fraction, so 12.7 becomes 12.
    for (const Case& c : {Case{10, 300, 0.2, 255}, Case{150, -5, 1.0, 0}, Case{45, 12.7, 0.45, 12}}) {
        sandbox.chart().put("bar_fill_pct", c.bar_fill_pct);
        sandbox.chart().put("series_fill_alpha", c.fill_alpha);
        // The stored settings reach the chart through the theme pass, so the refresh has to come
        // between the writes and the checks.
        chart.refresh_theme();
        EXPECT_DOUBLE_EQ(Probe::bar_fill(chart), c.bar_fill) << c.bar_fill_pct;
        EXPECT_EQ(Probe::fill_alpha(chart), c.alpha) << c.fill_alpha;
    }
}

TEST(TimeseriesFamilyChart, SceneRebuildsOnRealChangesOnly) {
    ThemeSandbox sandbox;
    for (const char* source : {"sell_pressure", "delta_flow", "gamma_flow_rate"}) {
        SCOPED_TRACE(source);
        // A new chart for each source starts the render counter afresh, which lets the counts
        // below be absolute.
        TimeseriesFamilyChart chart;
        chart.resize(600, 300);
        chart.set_traits(*find_traits(source));
        std::vector<TimeseriesRow> day = split_rows(40);
        // The signed sources expect value, spot, call, put, so the sell-pressure rows are
        // rewritten. Taking 0.5 off the old call share leaves values from 0 to 0.04, and spot
        // stays close to 5001.7.
        if (std::string(source) != "sell_pressure")
            for (auto& row : day) row.values = {*row.values[0] - 0.5, 5000.0 + row.epoch / 1e9, 0.2, -0.1};
        chart.set_data(rows(day));
        ASSERT_TRUE(paint(chart));
        ASSERT_EQ(Probe::scene_renders(chart), 1);

        // Live-only ticks: the last row rewritten with a nearby value.
        for (int tick = 0; tick < 5; ++tick) {
            // Five nudges add 0.005 in total, for instance from 0.54 to 0.545 in the sell-pressure
            // rows. The row count and epochs stay put, so the cached scene must survive although
            // set_data sees a different last row.
            day.back().values[0] = *day.back().values[0] + 0.001;
            chart.set_data(rows(day));
            ASSERT_TRUE(paint(chart));
        }
        EXPECT_EQ(Probe::scene_renders(chart), 1);

        // Pushing a vector's own last element is allowed by the standard even if the push
        // reallocates. The epoch then moves on one minute to make it a new sample.
        day.push_back(day.back());
        day.back().epoch += 60.0;
        chart.set_data(rows(day));
        paint(chart);
        EXPECT_EQ(Probe::scene_renders(chart), 2) << "append";

        chart.set_element_visible("spot", false);
        paint(chart);
        EXPECT_EQ(Probe::scene_renders(chart), 3) << "toggle";

        paint(chart, 2.0);
        EXPECT_EQ(Probe::scene_renders(chart), 4) << "ratio";
        // Repeating the paint at the same ratio shows that the rebuild came from the change of
        // ratio and not from the ratio being 2.
        paint(chart, 2.0);
        EXPECT_EQ(Probe::scene_renders(chart), 4);
    }
}

TEST(TimeseriesFamilyChart, PlaceholderAndNonFiniteColumns) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    // The spy is attached before the first paint so that a signal from the placeholder would be
    // counted.
    QSignalSpy resized(&chart, &TimeseriesFamilyChart::resized);
    // Two rows are too few for a plot: no pixel bounds are published and nothing is announced.
    chart.set_data(rows(split_rows(2)));
    paint(chart);
    EXPECT_FALSE(chart.px_bounds());
    EXPECT_EQ(resized.count(), 0);

    // A spot column with no number counts as absent; the plot still paints and announces itself.
    auto day = split_rows(6);
    for (auto& row : day) row.values[2] = std::nullopt;
    chart.set_data(rows(day));
    ASSERT_TRUE(paint(chart));
    ASSERT_TRUE(chart.px_bounds());
    // The right gutter follows the toggle and not the data: spot has no numbers, yet the edge
    // stays at 600 - 56 = 544. Turning the toggle off below moves it to 592 and brings a second
    // signal.
    EXPECT_EQ(chart.px_bounds()->right, 600 - 56);
    EXPECT_EQ(resized.count(), 1);
    EXPECT_FALSE(Probe::tails(chart).contains("spot"));
    EXPECT_TRUE(Probe::tails(chart).contains("call"));

    chart.set_element_visible("spot", false);
    paint(chart);
    EXPECT_EQ(chart.px_bounds()->right, 600 - 8);
    EXPECT_EQ(resized.count(), 2);

    TimeseriesTraits odd = *find_traits("delta_flow");
    // A mode the chart does not know brings no further resize signal. Spot is still switched off,
    // so the right gutter remains 8 px.
    odd.render_mode = "pie";
    chart.set_traits(odd);
    paint(chart);
    EXPECT_EQ(resized.count(), 2);
}

// Rows without a call or put share (a feed that gives none): the spot and IV are drawn with the
// note over the plot; rows with shares carry no note.
TEST(TimeseriesFamilyChart, SplitWithoutSellSharesDrawsSpotAndIvUnderItsNote) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    // Painting into a recording device lets the note be found by its text. The lambda also
    // refreshes the tails, so it has to run before the tail checks that follow it.
    const auto notes = [&] {
        RecordingDevice device(chart.width(), chart.height());
        QPainter p(&device);
        EXPECT_TRUE(Probe::paint_backdrop(chart, p));
        p.end();
        int n = 0;
        for (const DrawnText& t : device.engine.texts) n += t.text == TimeseriesFamilyChart::NO_SELL_PRESSURE ? 1 : 0;
        return n;
    };
    auto day = split_rows(6);
    for (auto& row : day) row.values[0] = row.values[1] = std::nullopt;
    chart.set_data(rows(day));
    EXPECT_EQ(notes(), 1);
    EXPECT_TRUE(Probe::tails(chart).contains("spot"));
    EXPECT_TRUE(Probe::tails(chart).contains("iv"));
    EXPECT_FALSE(Probe::tails(chart).contains("call"));
    EXPECT_FALSE(Probe::tails(chart).contains("put"));

    chart.set_data(rows(split_rows(6)));
    EXPECT_EQ(notes(), 0);
    EXPECT_TRUE(Probe::tails(chart).contains("call"));
}

// A flow day of `n` rows whose net value ramps from `lo` to `hi`: (value, spot, call, put).
std::vector<TimeseriesRow> flow_rows(int n, double lo, double hi) {
    std::vector<TimeseriesRow> out;
    for (int i = 0; i < n; ++i) {
        // Needs n of at least 2, since n - 1 is the divisor. The product is already a double, so
        // the division keeps its fraction: 40 rows from -3 to 4 start at exactly -3 and end at 4.
        const double v = lo + (hi - lo) * i / (n - 1);
        out.push_back({1'700'000'000.0 + 60.0 * i, {v, 5000.0 + i, v * 0.5, -v * 0.5}});
    }
    return out;
}

// The leftmost column holding ink left of the plot, between its top and bottom; -1 for none.
int leftmost_gutter_ink(TimeseriesFamilyChart& chart) {
    QImage image(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    // The paint must come before px_bounds is read, because painting is what fits the gutter and
    // publishes the plot edges.
    detail::CrosshairHostProbe::paint(chart, p, BackdropKey{chart.width(), chart.height(), 1.0});
    p.end();
    const auto edges = chart.px_bounds();
    if (!edges) return -1;
    // Columns form the outer loop, so the first hit is the leftmost one. The grey threshold of 40
    // skips the black fill and very faint pixels, and the row limits keep the time labels under
    // the plot out of the search.
    for (int x = 0; x < static_cast<int>(edges->left); ++x)
        for (int y = static_cast<int>(edges->top); y <= static_cast<int>(edges->bottom); ++y)
            if (qGray(image.pixel(x, y)) > 40) return x;
    return -1;
}

TEST(TimeseriesFamilyChart, GutterFitsTheWidestValueLabel) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    chart.set_traits(*find_traits("delta_flow"));
    chart.set_data(rows(flow_rows(40, -3.0, 4.0)));
    // Ink must be present first; otherwise the floor check below could pass with no labels drawn
    // at all.
    ASSERT_GE(leftmost_gutter_ink(chart), 0);
    EXPECT_EQ(chart.PAD_LEFT(), TimeseriesFamilyChart::PAD_LEFT_MIN) << "short labels keep the floor";

    // Hundreds of millions below zero: "-200.0M" and the like must show whole, minus sign and all.
    chart.set_data(rows(flow_rows(40, -240e6, 90e6)));
    // A label cut off at the left would leave ink in column 0 or 1. A result of -1, meaning no
    // ink, fails the same check.
    const int ink = leftmost_gutter_ink(chart);
    EXPECT_GT(chart.PAD_LEFT(), TimeseriesFamilyChart::PAD_LEFT_MIN);
    EXPECT_GE(ink, 2) << "a label runs off the left edge";
    // The helper painted this data once, so the wider gutter has to be in force for the very paint
    // that measured it.
    EXPECT_EQ(chart.px_bounds()->left, chart.PAD_LEFT());
}

// Over a few seconds of a live day the flow and the spot barely move: the value labels on either
// side name each rounded value once instead of repeating it at every finer step.
TEST(TimeseriesFamilyChart, NearlyFlatSeriesLabelEachRoundedValueOnce) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    chart.set_traits(*find_traits("delta_flow"));
    std::vector<TimeseriesRow> day;
    for (int i = 0; i < 40; ++i) {
        // The flow runs from 1,000,000 to 1,039,000, which the money format writes as 1.0M
        // throughout, and spot from 5543.00 to 5544.17, where whole-number ticks can name few
        // values. A finer tick step would repeat labels.
        const double v = 1.0e6 + 1.0e3 * i;
        day.push_back({1'700'000'000.0 + 1.0 * i, {v, 5543.0 + 0.03 * i, v * 0.5, -v * 0.5}});
    }
    chart.set_data(rows(day));
    ASSERT_TRUE(paint(chart));
    std::vector<std::string> left;
    std::vector<std::string> right;
    const double mid = chart.width() / 2.0;
    for (const TextMark& m : detail::CrosshairHostProbe::text_marks(chart))
        if (m.kind == TextKind::Tick) (m.box.center().x() < mid ? left : right).push_back(m.text.toStdString());
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    for (std::vector<std::string>* side : {&left, &right}) {
        // A copy is sorted so that equal labels become neighbours wherever they were drawn, while
        // the failure message still lists them in drawing order.
        std::vector<std::string> sorted = *side;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << ::testing::PrintToString(*side);
    }
}

TEST(TimeseriesFamilyChart, GutterGrowsAtOnceAndShrinksPastTheSlack) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    const QFontMetricsF metrics(Probe::axis_font(chart));
    // The expected pad is worked out from the chart's own axis font: text width rounded up, plus
    // the margin. This keeps the test independent of the installed fonts' exact widths.
    const auto need = [&](const QString& text) {
        return static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + TimeseriesFamilyChart::GUTTER_MARGIN;
    };
    const QString wide = QStringLiteral("-200.0M"), wider = QStringLiteral("-99999.9B");
    // These assertions guard the table's assumptions about the font: the wide label exceeds the
    // floor, the drop from the widest label to the floor exceeds the slack, and losing one digit
    // stays within it.
    ASSERT_GT(need(wide), TimeseriesFamilyChart::PAD_LEFT_MIN);
    ASSERT_LT(TimeseriesFamilyChart::PAD_LEFT_MIN, need(wider) - TimeseriesFamilyChart::GUTTER_SHRINK_SLACK);
    ASSERT_LT(need(wide) - need("-20.0M"), TimeseriesFamilyChart::GUTTER_SHRINK_SLACK);
    struct Step {
        const char* what;
        std::vector<QString> labels;
        bool changed;
        int pad;
    };
    const Step steps[] = {
        {"short labels", {"0", "5"}, false, TimeseriesFamilyChart::PAD_LEFT_MIN},
        {"a wide label grows it", {"0", wide}, true, need(wide)},
        {"a digit narrower holds", {"-20.0M", "0"}, false, need(wide)},
        {"wider again grows", {wider}, true, need(wider)},
        {"back to short gives it back", {"0"}, true, TimeseriesFamilyChart::PAD_LEFT_MIN},
        {"nothing drawn", {}, false, TimeseriesFamilyChart::PAD_LEFT_MIN},
    };
    // The steps share one chart, so each starts from the pad the previous one left; reordering
    // them changes the expected results. The return value reports whether the pad moved.
    for (const Step& s : steps) {
        EXPECT_EQ(Probe::fit_gutter(chart, s.labels), s.changed) << s.what;
        EXPECT_EQ(chart.PAD_LEFT(), s.pad) << s.what;
    }
}

TEST(TimeseriesFamilyChart, MoneyText) {
    struct Case {
        double v;
        const char* text;
    };
    // The unit is picked from the unrounded magnitude, so 999950 stays in thousands and prints
    // 1000.0K, and 999.5 prints 1000 with no suffix. T is the largest unit, hence 1000.0T for
    // 1e15. Whole numbers round ties to even, as 998.5 shows, and -0.4 keeps its sign.
    const Case cases[] = {
        {1234567, "1.2M"}, {-2.5e9, "-2.5B"}, {2.5e12, "2.5T"},     {1e15, "1000.0T"},  {1000, "1.0K"},
        {-1000, "-1.0K"},  {15300, "15.3K"},  {999, "999"},          {999.5, "1000"},    {998.5, "998"},
        {999949, "999.9K"}, {999950, "1000.0K"}, {12.3456, "12"},    {-0.4, "-0"},       {0, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(_fmt_money(c.v), c.text) << c.v;
}

TEST(TimeseriesFamilyChart, SignedRunsMeetOnTheZeroLine) {
    struct Case {
        std::vector<double> xs, vs;
        std::vector<SignedRun> runs;
    };
    // Neighbouring runs share the interpolated crossing. From -3 at x 30 to 2 at x 40 it falls at
    // 30 + 10 * 3 / 5 = 36. A sample of exactly zero belongs to the positive run, which is why x
    // 10 appears twice there: once as the sample and once as the crossing.
    const Case cases[] = {
        {{0, 10}, {2, -2}, {{true, {0, 5}, {80, 100}}, {false, {5, 10}, {100, 120}}}},
        {{0, 10, 20}, {1, 0, -1}, {{true, {0, 10, 10}, {90, 100, 100}}, {false, {10, 20}, {100, 110}}}},
        {{0, 10, 20}, {-1, 0, 1}, {{false, {0, 10}, {110, 100}}, {true, {10, 10, 20}, {100, 100, 90}}}},
        {{0, 10, 20, 30, 40},
         {3, 1, -1, -3, 2},
         {{true, {0, 10, 15}, {70, 90, 100}},
          {false, {15, 20, 30, 36}, {100, 110, 130, 100}},
          {true, {36, 40}, {100, 80}}}},
        {{0, 10, 20}, {1, 2, 3}, {{true, {0, 10, 20}, {90, 80, 70}}}},
    };
    for (const Case& c : cases) {
        std::vector<double> ys;
        // One unit of value is 10 px and y grows downwards, so zero lies at y 100, the baseline
        // passed to signed_runs.
        for (double v : c.vs) ys.push_back(100.0 - 10.0 * v);
        const auto runs = detail::TimeseriesFamilyChartProbe::signed_runs(c.xs, ys, c.vs, 100.0);
        // The sizes are asserted before indexing, as a short result would otherwise be read past
        // its end.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].positive, c.runs[i].positive);
            ASSERT_EQ(runs[i].xs.size(), c.runs[i].xs.size());
            for (std::size_t k = 0; k < runs[i].xs.size(); ++k) {
                EXPECT_NEAR(runs[i].xs[k], c.runs[i].xs[k], 1e-9);
                EXPECT_NEAR(runs[i].ys[k], c.runs[i].ys[k], 1e-9);
            }
        }
    }
}

TEST(TimeseriesFamilyChart, BarWidth) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    struct Case {
        std::vector<double> xs;
        double width;
    };
    // At the default fill of 0.6 the widths match the smaller of 15 * fill and 0.9 of the narrow
    // gap, and never less than 1. A gap of 10 gives 9, a gap of 5 gives 4.5, and a gap of 0.5
    // gives 0.45, raised to 1. Wide breaks of 60 or 300 do not widen the bars.
    const Case cases[] = {
        {{5}, 9.0},          {{0, 10, 20, 30, 330}, 9.0}, {{0, 10, 310}, 9.0},
        {{0, 5, 10, 70, 130}, 4.5}, {{0, 0.5, 1.0}, 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Probe::bar_width(chart, c.xs), c.width);
    sandbox.chart().put("bar_fill_pct", 20);
    chart.refresh_theme();
    // Here the fill decides: 15 * 0.2 = 3, well under the 9 that the gap of 10 would allow.
    EXPECT_DOUBLE_EQ(Probe::bar_width(chart, {0, 10, 20}), 3.0);
    sandbox.chart().put("bar_fill_pct", 100);
    chart.refresh_theme();
    // Here the gap decides: 0.9 * 4 = 3.6, so even at full fill neighbouring bars do not touch.
    EXPECT_DOUBLE_EQ(Probe::bar_width(chart, {0, 4, 8}), 3.6);
}

}  // namespace
}  // namespace pelko::test
