// Time-series family chart, what a fault would show: the split and signed/bars read-outs (fields,
// prefixes, dots, the magnet line, a followed moment inside a recording gap), the live layer
// (the segment from the last committed point, the endpoint dot, the live column), and the signed
// and bar drawing (zero in the bars range, the area fill, the 1 px bar and the corner radius).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/recording_painter.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/charts/timeseries_family_chart_probe.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::TimeseriesFamilyChartProbe;
constexpr double T0 = 1'700'000'000.0;  // 22:13:20 UTC (the tests run with TZ=UTC)
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Fields = std::vector<std::optional<double>>;

TimeseriesRowsPtr rows(std::vector<TimeseriesRow> r) { return std::make_shared<const TimeseriesRows>(std::move(r)); }

// Paints the backdrop as the host does, so the chart holds its crosshair frame.
void paint(TimeseriesFamilyChart& chart) {
    QImage image(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    ASSERT_TRUE(detail::CrosshairHostProbe::paint(chart, p, BackdropKey{chart.width(), chart.height(), 1.0}));
}

std::optional<CrosshairSample> at(const TimeseriesFamilyChart& chart, double t) {
    return chart.frame()->sample(CrosshairQuery{.t = t});
}

std::vector<std::string> texts(const CrosshairSample& s) {
    std::vector<std::string> out;
    for (const QString& f : s.readout) out.push_back(f.toStdString());
    return out;
}

// ---------------------------------------------------------------- split read-out

// Eight rows a minute apart, a recording gap of an hour, four more rows: (call, put, spot, iv).
std::vector<TimeseriesRow> split_day() {
    std::vector<TimeseriesRow> out;
    for (int i = 0; i < 12; ++i) {
        const double t = T0 + 60.0 * i + (i >= 8 ? 3600.0 : 0.0);
        out.push_back({t, Fields{0.552, 0.44, 5000.25 + i, i == 3 ? 0.0 : 0.153}});
    }
    return out;
}

TEST(TimeseriesFamilyReadout, SplitFieldsDotsAndTheMagnet) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    chart.set_data(rows(split_day()));
    paint(chart);
    const std::string spot2 = "Spot:" + Probe::spot_text(chart, 5002.25);

    struct Case {
        const char* what;
        std::vector<const char*> hidden;
        double t;
        std::vector<std::string> fields;
        std::size_t dots;
        bool magnet;
    };
    const Case cases[] = {
        {"every series", {}, T0 + 120, {"22:15", "C:55.2%", "P:44.0%", spot2, "IV:15.3%"}, 4, false},
        {"a row without IV", {}, T0 + 180, {"22:16", "C:55.2%", "P:44.0%", "Spot:" + Probe::spot_text(chart, 5003.25)}, 3, false},
        {"the put alone", {"call", "spot", "iv"}, T0 + 120, {"22:15", "P:44.0%"}, 1, true},
        {"spot and IV", {"call", "put"}, T0 + 120, {"22:15", spot2, "IV:15.3%"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"call", "put", "spot", "iv"}) chart.set_element_visible(name, true);
        for (const char* name : c.hidden) chart.set_element_visible(name, false);
        paint(chart);
        const auto s = at(chart, c.t);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(texts(*s), c.fields);
        ASSERT_EQ(s->dots.size(), c.dots);
        EXPECT_EQ(s->magnet_y.has_value(), c.magnet);
        if (c.magnet) {
            EXPECT_EQ(*s->magnet_y, s->dots.front().y);
        }
        EXPECT_EQ(s->t, c.t);
    }
    // A followed moment inside the recording gap or past the data reads nothing; a pointer over
    // the gap still finds the nearest row.
    EXPECT_FALSE(at(chart, T0 + 7 * 60 + 1800).has_value());
    EXPECT_FALSE(at(chart, T0 + 11 * 60 + 3600 + 1800).has_value());
    EXPECT_TRUE(at(chart, T0 + 11 * 60 + 3600).has_value());
}

TEST(TimeseriesFamilyReadout, SplitIvFieldNeedsOnlyTheElementNotAScale) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    auto day = split_day();
    for (std::size_t i = 0; i < day.size(); ++i) day[i].values[3] = i == 5 ? 0.2 : 0.0;  // one positive IV
    chart.set_data(rows(day));
    paint(chart);
    const auto s = at(chart, day[5].epoch);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(texts(*s).back(), "IV:20.0%");
    EXPECT_EQ(s->dots.size(), 3u) << "no IV scale, so no IV dot";
}

// ---------------------------------------------------------------- signed and bars read-out

// (value, spot, call, put) a minute apart; the call and put fields only where `extras`.
std::vector<TimeseriesRow> flow_day(const std::vector<double>& values, bool extras_before_last = true) {
    std::vector<TimeseriesRow> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool extras = extras_before_last || i + 1 == values.size();
        const double v = values[i];
        out.push_back({T0 + 60.0 * static_cast<double>(i),
                       Fields{v, 5000.0 + static_cast<double>(i), extras ? std::optional(v * 0.5) : std::nullopt,
                              extras ? std::optional(-v * 0.5) : std::nullopt}});
    }
    return out;
}

TEST(TimeseriesFamilyReadout, SignedFieldsPrefixesAndNames) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    chart.set_traits(*find_traits("delta_flow"));
    const std::vector<double> values = {1.25e9, -4e8, 2e8, 1e9};
    const std::string spot0 = "Spot:" + Probe::spot_text(chart, 5000.0);

    // Extra lines present: the value reads "V:", each extra its upper-cased name.
    chart.set_data(rows(flow_day(values)));
    paint(chart);
    auto s = at(chart, T0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(texts(*s), (std::vector<std::string>{"22:13", "V:1.2B", "CALL:625.0M", "PUT:-625.0M", spot0}));
    EXPECT_EQ(s->dots.size(), 4u);
    EXPECT_FALSE(s->magnet_y.has_value());

    // A hovered row without the lines the newest row carries: no dot, no field, no "V:".
    // (one row longer: a series of the same length and newest row counts as unchanged)
    std::vector<double> longer = values;
    longer.push_back(3e8);
    chart.set_data(rows(flow_day(longer, false)));
    paint(chart);
    s = at(chart, T0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(texts(*s), (std::vector<std::string>{"22:13", "1.2B", spot0}));
    EXPECT_EQ(s->dots.size(), 2u);
    // ... and with the spot hidden one dot is left, which the horizontal line follows.
    chart.set_element_visible("spot", false);
    paint(chart);
    s = at(chart, T0);
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->dots.size(), 1u);
    ASSERT_TRUE(s->magnet_y.has_value());
    EXPECT_EQ(*s->magnet_y, s->dots.front().y);
    EXPECT_FALSE(at(chart, T0 + 4 * 60 + 1800).has_value()) << "past the data";

    // A raw source reads signed numbers with three decimals, in bars mode too.
    for (const char* mode : {"signed", "bars"}) {
        TimeseriesTraits raw = *find_traits("gamma_flow");
        raw.value_fmt = "raw";
        raw.render_mode = mode;
        chart.set_traits(raw);
        chart.set_data(rows(flow_day({0.5, -0.25, 0.0, 0.1})));
        paint(chart);
        std::vector<std::string> read;
        for (int i = 0; i < 3; ++i) read.push_back(texts(*at(chart, T0 + 60.0 * i)).at(1));
        EXPECT_EQ(read, (std::vector<std::string>{"+0.500", "-0.250", "+0.000"})) << mode;
    }
}

// ---------------------------------------------------------------- live layer

struct LivePaint {
    RecordingDevice device{600, 300};
    explicit LivePaint(TimeseriesFamilyChart& chart) {
        QPainter p(&device);
        EXPECT_TRUE(Probe::paint_backdrop(chart, p));
    }
    RecordingEngine& e() { return device.engine; }
};

TEST(TimeseriesFamilyReadout, LiveSegmentRunsFromTheLastCommittedPointInTheNewestSign) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    chart.set_traits(*find_traits("gamma_flow"));
    chart.set_element_visible("spot", false);
    chart.set_data(rows(flow_day({1e6, 3e6, 5e6, -3e6})));
    paint(chart);
    const auto live = at(chart, T0 + 180);
    ASSERT_TRUE(live.has_value());
    const QPointF live_pt(live->x, live->dots.front().y);
    ASSERT_TRUE(Probe::tails(chart).contains("value"));
    const QPointF tail = Probe::tails(chart).at("value");
    EXPECT_EQ(tail, QPointF(at(chart, T0 + 120)->x, at(chart, T0 + 120)->dots.front().y)) << "the third row, committed";

    LivePaint painted(chart);
    ASSERT_EQ(painted.e().lines.size(), 1u);
    const DrawnLine& seg = painted.e().lines.front();
    EXPECT_EQ(seg.line.p1(), tail);
    EXPECT_EQ(seg.line.p2(), live_pt);
    EXPECT_EQ(seg.pen.color(), Probe::pen_put(chart).color()) << "the newest value's sign, across zero too";
    // The endpoint: a halo and the dot, both centred on the live point, the dot in the sign colour.
    ASSERT_EQ(painted.e().ellipses.size(), 2u);
    for (const DrawnPath& dot : painted.e().ellipses) EXPECT_EQ(dot.bounds.center(), live_pt);
    EXPECT_EQ(painted.e().ellipses.back().brush.color().rgb(), Probe::pen_put(chart).color().rgb());

    // A newest value of exactly zero counts as positive.
    chart.set_data(rows(flow_day({1e6, 3e6, 5e6, 0.0})));
    LivePaint zero(chart);
    ASSERT_EQ(zero.e().lines.size(), 1u);
    EXPECT_EQ(zero.e().lines.front().pen.color(), Probe::pen_call(chart).color());
}

TEST(TimeseriesFamilyReadout, BarsDrawTheNewestRowAsALiveColumnWithoutADot) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    chart.set_traits(*find_traits("gamma_flow_rate"));
    chart.set_element_visible("spot", false);
    chart.set_data(rows(flow_day({5e6, 7e6, 9e6, 6e6})));
    paint(chart);
    const auto live = at(chart, T0 + 180);
    ASSERT_TRUE(live.has_value());
    EXPECT_FALSE(Probe::tails(chart).contains("value")) << "columns record no tail";

    LivePaint painted(chart);
    EXPECT_TRUE(painted.e().lines.empty());
    EXPECT_TRUE(painted.e().ellipses.empty());
    ASSERT_EQ(painted.e().rects.size(), 1u);
    const QRectF column = painted.e().rects.front().rect;
    EXPECT_DOUBLE_EQ(column.center().x(), live->x);
    EXPECT_DOUBLE_EQ(column.top(), live->dots.front().y);
    // Zero is in the bars range, so the column stands on a zero line inside the plot.
    const QRectF plot = chart.frame()->plot;
    EXPECT_LT(column.bottom(), plot.bottom());
    EXPECT_GT(column.height(), plot.height() * 0.4);
}

// ---------------------------------------------------------------- signed and bar drawing

TEST(TimeseriesFamilyReadout, SignedBoundsStayClearOfZeroWhileBarsTakeIt) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    chart.resize(600, 300);
    chart.set_element_visible("spot", false);
    const std::vector<double> values = {5e6, 10e6, 7e6, 6e6};
    double share[2];
    int k = 0;
    for (const char* key : {"gamma_flow", "gamma_flow_rate"}) {
        chart.set_traits(*find_traits(key));
        chart.set_data(rows(flow_day(values)));
        paint(chart);
        const QRectF plot = chart.frame()->plot;
        // Where the smallest value sits, as a share of the plot height from the bottom.
        share[k++] = (plot.bottom() - at(chart, T0)->dots.front().y) / plot.height();
    }
    EXPECT_LT(share[0], 0.2) << "signed: the range hugs the values";
    EXPECT_GT(share[1], 0.35) << "bars: the range reaches down to zero";
}

TEST(TimeseriesFamilyReadout, BarsAreAtLeastOnePixelAndRoundTheirCorners) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    const AffineMap vy = AffineMap::through(0.0, 100.0, -10.0);  // y = 100 - 10 v
    const std::vector<double> xs = {10, 20, 30, 40, 50};
    const std::vector<double> vs = {0.0, 0.04, -0.04, NaN, 4.0};
    const QColor pos = Probe::pen_call(chart).color(), neg = Probe::pen_put(chart).color();
    {
        RecordingDevice device(100, 200);
        QPainter p(&device);
        Probe::draw_bars(chart, p, xs, vs, vy, 9.0);
        p.end();
        std::vector<std::pair<QRectF, QColor>> got;
        for (const DrawnRect& r : device.engine.rects) got.emplace_back(r.rect, r.brush.color());
        const std::vector<std::pair<QRectF, QColor>> want = {
            {QRectF(45.5, 60, 9, 40), pos},    // 4.0: 40 px up from the zero line
            {QRectF(5.5, 99.5, 9, 1), pos},    // zero: 1 px centred on the zero line, positive
            {QRectF(15.5, 99.5, 9, 1), pos},   // 0.4 px tall: the same 1 px bar
            {QRectF(25.5, 99.5, 9, 1), neg},   // ... in its own sign's colour; NaN draws nothing
        };
        ASSERT_EQ(got.size(), want.size());
        for (const auto& w : want) EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w.first.x();
    }
    sandbox.chart().put("bar_rounded_caps", true);
    chart.refresh_theme();
    RecordingDevice device(100, 200);
    QPainter p(&device);
    const std::vector<double> two_xs = {20, 50}, two_vs = {0.0, 4.0};
    Probe::draw_bars(chart, p, two_xs, two_vs, vy, 9.0);
    p.end();
    ASSERT_EQ(device.engine.paths.size(), 2u);
    QPainterPath thin, tall;
    thin.addRoundedRect(QRectF(15.5, 99.5, 9, 1), 0.5, 0.5);
    tall.addRoundedRect(QRectF(45.5, 60, 9, 40), 4.5, 4.5);
    EXPECT_EQ(device.engine.paths[0].path, thin);
    EXPECT_EQ(device.engine.paths[1].path, tall);
}

TEST(TimeseriesFamilyReadout, FillUnderClosesToItsBaseWithAFadingGradient) {
    ThemeSandbox sandbox;
    TimeseriesFamilyChart chart;
    const std::vector<double> xs = {10, 20, 30}, ys = {40, 20, 60};
    {
        RecordingDevice device(100, 200);
        QPainter p(&device);
        Probe::fill_under(chart, p, xs, ys, 80, 10, 90);  // no fill alpha set: nothing
        p.end();
        EXPECT_TRUE(device.engine.paths.empty());
    }
    sandbox.chart().put("series_fill_alpha", 100);
    chart.refresh_theme();
    RecordingDevice device(100, 200);
    QPainter p(&device);
    Probe::fill_under(chart, p, std::span<const double>(xs).first(1), ys, 80, 10, 90);  // one point: nothing
    Probe::fill_under(chart, p, xs, ys, 80, 10, 90);
    p.end();
    ASSERT_EQ(device.engine.paths.size(), 1u);
    const DrawnPath& fill = device.engine.paths.front();
    EXPECT_EQ(fill.bounds, QRectF(10, 20, 20, 60));  // from the line down to the base at 80
    ASSERT_EQ(fill.brush.style(), Qt::LinearGradientPattern);
    const auto* grad = static_cast<const QLinearGradient*>(fill.brush.gradient());
    EXPECT_EQ(grad->start(), QPointF(0, 10));
    EXPECT_EQ(grad->finalStop(), QPointF(0, 90));
    ASSERT_EQ(grad->stops().size(), 2);
    EXPECT_EQ(grad->stops().front().second.alpha(), 100);
    EXPECT_EQ(grad->stops().back().second.alpha(), 35);
}

}  // namespace
}  // namespace pelko::test
