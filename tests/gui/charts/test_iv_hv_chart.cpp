// The IV-versus-HV chart: the change test, the paint objects and the settings they read, the
// legend card, the value axis, the band split at crossings and its opacities, date labels and
// the read-out of the day under the pointer.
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
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/iv_hv_chart.h"
#include "gui/charts/iv_hv_chart_probe.h"
#include "gui/legend/constants.h"
#include "gui/theme/theme_test_support.h"
#include "recording_painter.h"

namespace pelko::test {
namespace {

using Probe = detail::IVvsHVChartProbe;
using Points = std::vector<IvHvPoint>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Day i becomes month 1 + i / 28 and day 1 + i % 28, so i = 29 gives "2025-02-02". Stopping at day
// 28 keeps the date valid in February too. The months wrap after twelve, so the texts are unique
// and ascending up to i = 335 and repeat from there.
std::string day_text(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2025-%02d-%02d", 1 + (i / 28) % 12, 1 + i % 28);
    return buf;
}
// n days whose IV and HV cross every few days.
Points crossing_days(int n) {
    // The sine has a period of about 7 days and the cosine about 16, both around 0.18, so the sign
    // of IV minus HV keeps flipping. Day 0 starts with IV 0.18 below HV 0.195.
    Points out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(day_text(i), 0.18 + 0.02 * std::sin(i * 0.9), 0.18 + 0.015 * std::cos(i * 0.4));
    return out;
}
// Allocates a new series on each call, so two calls with equal points give different pointers.
// ChangeTest relies on that to tell which of two series the chart holds.
IvHvSeries shared(Points p) { return std::make_shared<const Points>(std::move(p)); }

// A widget that has not been shown gets its resize event late, so the event is sent by hand and
// the chart lays itself out before the next line of the test.
void resize_chart(IVvsHVChart& c, int w, int h) {
    c.resize(w, h);
    QResizeEvent ev(c.size(), QSize());
    QCoreApplication::sendEvent(&c, &ev);
}

// Paints through the crosshair host, so the frame returned is the one the chart keeps after a
// normal paint. The image has width x dpr device pixels and carries the ratio itself, which lets
// the painter work in logical pixels.
std::optional<CrosshairFrame> render(IVvsHVChart& c, double dpr = 1.0) {
    QImage img(QSize(c.width(), c.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), dpr});
    return c.frame();
}

// What one backdrop draws, recorded.
struct Recorded {
    // `engine` refers into this object's own `device`. That needs `device` declared first, and it
    // means a copy or move would leave the reference pointing at the old object, which is why
    // record() hands the struct out behind a unique_ptr.
    Recorded(int w, int h) : device(w, h), engine(device.engine) {}
    RecordingDevice device;
    const RecordingEngine& engine;
    std::optional<CrosshairFrame> frame;
};
// Calls the backdrop painting directly, without the host. The painter is declared after `out`, so
// it has finished with the device by the time the caller reads the recording.
std::unique_ptr<Recorded> record(IVvsHVChart& c) {
    auto out = std::make_unique<Recorded>(c.width(), c.height());
    QPainter p(&out->device);
    out->frame = Probe::paint_backdrop(c, p);
    return out;
}
// Keeps the paths that were drawn with a brush, in paint order. Stroked lines have none and drop
// out, which leaves the pieces of the band between the two lines.
std::vector<DrawnPath> fills(const RecordingEngine& e) {
    std::vector<DrawnPath> out;
    for (const DrawnPath& p : e.paths)
        if (p.brush.style() != Qt::NoBrush) out.push_back(p);
    return out;
}
std::vector<QString> texts(const RecordingEngine& e) {
    std::vector<QString> out;
    for (const DrawnText& t : e.texts) out.push_back(t.text);
    return out;
}

// Only the length, the live values and the last point are compared.
TEST(IVvsHVChart, ChangeTest) {
    ThemeSandbox theme;
    IVvsHVChart c;
    // The count is read after construction, so repaints requested while the chart was being built
    // do not matter.
    int repaints = Probe::repaints(c);
    // Keeps a running total and compares it exactly, so both a missing and a surplus repaint show
    // up at the step that caused them. The total is not resynchronised after a failure, so the
    // later steps then fail as well.
    const auto expect_repaints = [&](int added, const char* what) {
        repaints += added;
        EXPECT_EQ(Probe::repaints(c), repaints) << what;
    };
    const Points base = crossing_days(30);
    const IvHvSeries a = shared(base);
    c.set_data(a, 0.2, 0.15);
    expect_repaints(1, "first series");
    EXPECT_EQ(Probe::daily_series(c), a);

    // Day 3 gets an IV of 0.9 while length, last point and live values stay equal. The chart must
    // not repaint and must go on holding the first pointer, so the new series is dropped and not
    // merely left undrawn.
    Points inner = base;
    std::get<1>(inner[3]) = 0.9;
    c.set_data(shared(inner), 0.2, 0.15);
    expect_repaints(0, "only an inner point differs");
    EXPECT_EQ(Probe::daily_series(c), a);

    c.set_data(a, 0.2, 0.15);
    expect_repaints(0, "the same values");
    c.set_data(a, std::nullopt, 0.15);
    expect_repaints(1, "live IV to none");
    EXPECT_FALSE(Probe::live_iv(c));
    c.set_data(a, 0.2, 0.15);
    expect_repaints(1, "live IV back");
    c.set_data(a, 0.2, 0.16);
    expect_repaints(1, "live HV moved");
    c.set_data(a, 0.2, NaN);
    expect_repaints(1, "live HV not a number");
    EXPECT_FALSE(Probe::live_hv(c));
    // NaN compares unequal to itself, so comparing raw values would repaint on each call. The
    // chart has already turned it into "no value", and two missing values are equal.
    c.set_data(a, 0.2, NaN);
    expect_repaints(0, "still not a number");
    c.set_data(a, 0.2, 0.16);
    expect_repaints(1, "live HV back");

    Points last = base;
    std::get<2>(last.back()) = 0.3;
    c.set_data(shared(last), 0.2, 0.16);
    expect_repaints(1, "last point moved");
    // Both values of the last point stay the same here, so the repaint can come from its date text
    // alone.
    Points renamed = last;
    std::get<0>(renamed.back()) = "2025-12-31";
    c.set_data(shared(renamed), 0.2, 0.16);
    expect_repaints(1, "last date moved");

    // An empty series is a valid pointer to no points, not a null one, and the chart keeps it as
    // such: the check below dereferences it.
    c.set_data(shared({}), 0.2, 0.16);
    expect_repaints(1, "empty series");
    EXPECT_TRUE(Probe::daily_series(c)->empty());

    c.set_data(a, 0.2, 0.15);
    expect_repaints(1, "series again");
    c.clear_data();
    expect_repaints(1, "clear");
    EXPECT_FALSE(Probe::live_iv(c));
    EXPECT_FALSE(Probe::live_hv(c));
    // The live values are already gone after the clear, so passing none again changes nothing
    // there. The repaint must come from the 30 points compared with the cleared series.
    c.set_data(a, std::nullopt, std::nullopt);
    expect_repaints(1, "the previous data after a clear");
}

TEST(IVvsHVChart, PenWidthsStylesAndAlphas) {
    ThemeSandbox theme;
    IVvsHVChart c;
    // The setting is cut to a whole number and held between 1 and 3: 2.7 gives 2, 0 is raised to 1
    // and 5 is lowered to 3. Both lines share it.
    const std::vector<std::pair<double, int>> widths = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 3}, {2.7, 2}};
    for (const auto& [setting, width] : widths) {
        theme.chart().put("line_thickness", setting);
        c.refresh_theme();
        EXPECT_EQ(Probe::pen_iv(c).width(), width) << setting;
        EXPECT_EQ(Probe::pen_hv(c).width(), width) << setting;
    }
    // With the setting gone the width falls back to 1. The dash style applies to the HV line
    // alone; IV stays solid and the grid dotted.
    theme.chart().erase("line_thickness");
    theme.chart().put("ivhv_hv_style", "dash");
    c.refresh_theme();
    EXPECT_EQ(Probe::pen_iv(c).width(), 1);
    EXPECT_EQ(Probe::pen_iv(c).style(), Qt::SolidLine);
    EXPECT_EQ(Probe::pen_hv(c).style(), Qt::DashLine);
    EXPECT_EQ(Probe::pen_grid(c).style(), Qt::DotLine);
    // QColor stores its channels as integers, so 0.1 does not come back exactly. Sending the
    // expected value through a QColor gives it the same rounding.
    EXPECT_EQ(Probe::pen_grid(c).color().alphaF(), QColor::fromRgbF(0, 0, 0, 0.1f).alphaF());

    // The four opacities take different routes: 40 and 90 are used as given, 300 is capped at 255,
    // and a grid opacity of 0.0 must count as a real setting that hides the grid, not as a missing
    // one.
    theme.chart().put("ivhv_premium_alpha", 40);
    theme.chart().put("ivhv_discount_alpha", 300);
    theme.chart().put("ivhv_hv_alpha", 90);
    theme.chart().put("grid_alpha", 0.0);
    c.refresh_theme();
    EXPECT_EQ(Probe::fill_premium(c).alpha(), 40);
    EXPECT_EQ(Probe::prem_rgba(c)[3], 40);
    EXPECT_EQ(Probe::prem_rgba(c)[0], Probe::fill_premium(c).red());
    EXPECT_EQ(Probe::disc_rgba(c)[3], 255);
    EXPECT_EQ(Probe::pen_hv(c).color().alpha(), 90);
    EXPECT_EQ(Probe::pen_grid(c).color().alpha(), 0);

    // The swatches are opaque and both line samples solid, whatever the drawing uses.
    const double dpr = Probe::iv_label(c)->devicePixelRatioF();
    const std::string solid = "\u2014\u2014";
    EXPECT_EQ(Probe::prem_label(c)->text(),
              legend_swatch_img(Probe::fill_premium(c).name().toStdString(), std::string(SWATCH_FILL), dpr) +
                  "&nbsp;Prem");
    // QColor::name() returns "#rrggbb" without the alpha. That is how the swatch stays opaque
    // although the HV pen has alpha 90 at this point, and the two em dashes give a solid sample
    // although the pen is dashed.
    EXPECT_EQ(Probe::hv_label(c)->text(),
              legend_swatch_img(Probe::hv_color(c).name().toStdString(), solid, dpr) + "&nbsp;HV (20d)");
    EXPECT_EQ(Probe::iv_label(c)->text(),
              legend_swatch_img(Probe::iv_color(c).name().toStdString(), solid, dpr) + "&nbsp;IV (30d)");
    EXPECT_TRUE(Probe::disc_label(c)->text().endsWith("&nbsp;Disc"));

    // A theme colour change reaches the lines and the swatches alike.
    theme.chart().put("ivhv_iv_color", "#12ab34");
    c.refresh_theme();
    EXPECT_EQ(Probe::pen_iv(c).color().name(), "#12ab34");
    EXPECT_TRUE(Probe::iv_label(c)->text().startsWith(legend_swatch_img("#12ab34", solid, dpr)));
    EXPECT_FALSE(c.backdrop_valid());
}

TEST(IVvsHVChart, LegendCard) {
    ThemeSandbox theme;
    // The results fit 27 plus half the spare width, rounded down: (400 - 200) / 2 + 27 = 127. With
    // no spare width 27 is left, and a single spare pixel is lost in the halving.
    EXPECT_EQ(detail::IVvsHVChartProbe::legend_x(400, 200), 127);
    EXPECT_EQ(detail::IVvsHVChartProbe::legend_x(200, 200), 27);
    EXPECT_EQ(detail::IVvsHVChartProbe::legend_x(201, 200), 27);
    IVvsHVChart c;
    QFrame* card = Probe::legend(c);
    EXPECT_EQ(card->objectName(), "ivhv_legend");
    EXPECT_EQ(card->property("role").toString(), "legend-card");
    EXPECT_EQ(Probe::iv_label(c)->property("role").toString(), "legend-label");
    // Being a child of the chart puts the card's position in the chart's own coordinates, which
    // the checks after the resize depend on.
    EXPECT_EQ(card->parentWidget(), &c);
    resize_chart(c, 700, 260);
    EXPECT_EQ(card->y(), IVvsHVChart::PAD_TOP);
    EXPECT_EQ(card->x(), detail::IVvsHVChartProbe::legend_x(700, card->width()));
}

TEST(IVvsHVChart, ValueAxis) {
    // Data from 0.10 to 0.25 gets a step of 0.05 and limits of 0.05 and 0.30, which are multiples
    // of the step, so the lowest and highest ticks sit on the edges of the axis.
    const IvHvAxis wide = detail::IVvsHVChartProbe::value_axis(0.10, 0.25);
    EXPECT_DOUBLE_EQ(wide.tick_step, 0.05);
    EXPECT_NEAR(wide.v_min, 0.05, 1e-12);
    EXPECT_NEAR(wide.v_max, 0.30, 1e-12);
    std::vector<int> labels;
    // Rounding to whole percents removes the tiny errors that repeated addition leaves in the tick
    // values.
    for (double v : detail::IVvsHVChartProbe::tick_values(wide))
        labels.push_back(static_cast<int>(std::lround(v * 100.0)));
    EXPECT_EQ(labels, (std::vector<int>{5, 10, 15, 20, 25, 30}));

    // Flat data: a 0.2-point step; the running value's sixth addition lands above the top.
    const IvHvAxis flat = detail::IVvsHVChartProbe::value_axis(0.15, 0.15);
    EXPECT_DOUBLE_EQ(flat.tick_step, 0.002);
    EXPECT_NEAR(flat.v_min, 0.144, 1e-12);
    EXPECT_NEAR(flat.v_max, 0.156, 1e-12);
    // From 0.144 to 0.156 in steps of 0.002 there are seven positions on paper, but six ticks come
    // out and the last is 0.154. Computing a tick as a product instead of a running sum could
    // bring the seventh back and change the labels.
    const std::vector<double> ticks = detail::IVvsHVChartProbe::tick_values(flat);
    ASSERT_EQ(ticks.size(), 6u);
    EXPECT_NEAR(ticks.back(), 0.154, 1e-12);
}

TEST(IVvsHVChart, FillOpacities) {
    // Top is alpha x (0.25 + 0.75 x strength), cut to an integer and at least 12; bottom is 15% of
    // that and at least 3. So 255 at strength 0 gives 63.75, hence 63, and 9; 40 at strength 0
    // gives 10, raised to 12, and 3. Strengths outside 0 to 1 are clamped, so 2.0 acts as 1.0 and
    // -1.0 as 0.0.
    const std::vector<std::tuple<int, double, int, int>> cases = {
        {255, 1.0, 255, 38}, {255, 0.0, 63, 9}, {40, 1.0, 40, 6}, {40, 0.0, 12, 3},
        {10, 1.0, 12, 3},    {10, 0.0, 12, 3},  {255, 2.0, 255, 38}, {255, -1.0, 63, 9},
    };
    for (const auto& [alpha, strength, top, bottom] : cases)
        EXPECT_EQ(detail::IVvsHVChartProbe::fill_alphas(alpha, strength), std::make_pair(top, bottom))
            << alpha << " " << strength;
}

// Two days that cross: two triangles meeting at the crossing, one of each colour, each faded
// from its upper edge.
TEST(IVvsHVChart, BandSplitsAtCrossings) {
    ThemeSandbox theme;
    theme.chart().put("ivhv_premium_color", "#ff0000");
    theme.chart().put("ivhv_discount_color", "#0000ff");
    IVvsHVChart c;
    resize_chart(c, 400, 200);
    // The gap goes from +0.10 to -0.10, so the lines cross at 0.10 / (0.10 + 0.10) = half of the
    // way, the centre of the plot. Premium red must therefore fill the left half and discount blue
    // the right.
    c.set_data(shared({{"2025-03-13", 0.20, 0.10}, {"2025-03-14", 0.10, 0.20}}));
    const auto rec = record(c);
    ASSERT_TRUE(rec->frame);
    const QRectF plot = rec->frame->plot;
    const std::vector<DrawnPath> pieces = fills(rec->engine);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0].bounds.left(), plot.left(), 1e-9);
    EXPECT_NEAR(pieces[0].bounds.right(), plot.center().x(), 1e-9);
    EXPECT_NEAR(pieces[1].bounds.left(), plot.center().x(), 1e-9);
    EXPECT_NEAR(pieces[1].bounds.right(), plot.right(), 1e-9);
    // Both pieces have half the largest gap: opacity 255 x (0.25 + 0.75 x 0.5).
    const auto stops = [](const DrawnPath& piece) { return piece.brush.gradient()->stops(); };
    // 255 x 0.625 is 159.375, cut to 159 at the top stop; 15% of it is cut to 23 at the bottom
    // stop.
    ASSERT_EQ(pieces[0].brush.style(), Qt::LinearGradientPattern);
    EXPECT_EQ(stops(pieces[0]).front().second, QColor(255, 0, 0, 159));
    EXPECT_EQ(stops(pieces[0]).back().second, QColor(255, 0, 0, 23));
    EXPECT_EQ(stops(pieces[1]).front().second, QColor(0, 0, 255, 159));
    // The brush hands out the base gradient type, so a cast is needed to reach the end points.
    // Equal x values make the fade vertical, and it runs over the height of the piece itself, not
    // of the plot.
    const auto* g = static_cast<const QLinearGradient*>(pieces[1].brush.gradient());
    EXPECT_EQ(g->start().x(), g->finalStop().x());
    EXPECT_NEAR(g->start().y(), pieces[1].bounds.top(), 1e-9);
    EXPECT_NEAR(g->finalStop().y(), pieces[1].bounds.bottom(), 1e-9);

    // A gap of exactly zero at one end: one piece, coloured by the sum's sign; both zero: a
    // discount piece of no area, filled flat.
    c.set_data(shared({{"2025-03-13", 0.15, 0.15}, {"2025-03-14", 0.10, 0.20}, {"2025-03-17", 0.10, 0.10}}));
    // The gaps are 0, -0.10 and 0. Neither day pair changes sign, so each gives one whole piece,
    // and both sums are negative, hence blue.
    const auto touching = record(c);
    const std::vector<DrawnPath> one_side = fills(touching->engine);
    ASSERT_EQ(one_side.size(), 2u);
    EXPECT_EQ(one_side[0].brush.gradient()->stops().front().second.blue(), 255);
    // With both gaps zero the sum is not positive, so the piece counts as discount. It has no
    // height to fade over, and strength 0 gives the flat opacity 63.
    c.set_data(shared({{"2025-03-13", 0.15, 0.15}, {"2025-03-14", 0.15, 0.15}}));
    const std::vector<DrawnPath> flat = fills(record(c)->engine);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].brush.style(), Qt::SolidPattern);
    EXPECT_EQ(flat[0].brush.color(), QColor(0, 0, 255, 63));
}

TEST(IVvsHVChart, DateLabels) {
    // The marks come every 16 days. Day 96 is left out although it is inside the range: on this
    // plot it would lie about 18 px from the last day, which has its own label.
    EXPECT_EQ(detail::IVvsHVChartProbe::middle_date_days(100, 600), (std::vector<int>{16, 32, 48, 64, 80}));
    EXPECT_TRUE(detail::IVvsHVChartProbe::middle_date_days(100, 200).empty());
    // Eleven days on 300 px still get two middle labels, while ten days get none even at twice the
    // width, so the number of days decides as well as the room.
    EXPECT_EQ(detail::IVvsHVChartProbe::middle_date_days(11, 300), (std::vector<int>{4, 6}));
    EXPECT_TRUE(detail::IVvsHVChartProbe::middle_date_days(10, 600).empty());
    // A file's date text shows its last five characters; a date built live reads "%m/%d".
    EXPECT_EQ(detail::IVvsHVChartProbe::date_text("2025-03-14", DailyDates::Stored), "03-14");
    EXPECT_EQ(detail::IVvsHVChartProbe::date_text("2025-03-14", DailyDates::Live), "03/14");
    // A text shorter than five characters is returned whole for both origins, with no slicing or
    // rewriting.
    EXPECT_EQ(detail::IVvsHVChartProbe::date_text("3/14", DailyDates::Stored), "3/14");
    EXPECT_EQ(detail::IVvsHVChartProbe::date_text("3/14", DailyDates::Live), "3/14");

    // Painted: the two ends and the middle days, each middle one with its tick mark.
    ThemeSandbox theme;
    IVvsHVChart c;
    resize_chart(c, 700, 240);
    const Points days = crossing_days(100);
    c.set_data(shared(days));
    // The points stay the same and just the origin changes, so the second round proves that the
    // labels are built anew from the stored texts at paint time.
    for (const DailyDates origin : {DailyDates::Stored, DailyDates::Live}) {
        c.set_dates(origin);
        const auto rec = record(c);
        ASSERT_TRUE(rec->frame);
        const std::vector<QString> drawn = texts(rec->engine);
        const auto has = [&](const QString& t) { return std::ranges::find(drawn, t) != drawn.end(); };
        const auto label = [&](std::size_t i) { return detail::IVvsHVChartProbe::date_text(std::get<0>(days[i]), origin); };
        EXPECT_TRUE(has(label(0)));
        EXPECT_TRUE(has(label(days.size() - 1)));
        // The middle days depend on the plot width, so they are computed from the width of the
        // frame just recorded, not from the 700 px of the widget.
        for (int i : detail::IVvsHVChartProbe::middle_date_days(100, rec->frame->plot.width()))
            EXPECT_TRUE(has(label(static_cast<std::size_t>(i)))) << i;
        EXPECT_TRUE(has("Vol %"));
    }
}

// The read-out snaps to the nearest day, a halfway pointer to the even one, and reads the values
// the picture was drawn from, the live ones on the last day.
TEST(IVvsHVChart, CrosshairSample) {
    ThemeSandbox theme;
    IVvsHVChart c;
    resize_chart(c, 600, 240);
    Points days = {{"2025-03-10", 0.185, 0.142}, {"2025-03-11", 0.15, 0.15}, {"2025-03-12", 0.16, 0.172},
                   {"2025-03-13", 0.17, 0.16},   {"2025-03-14", 0.19, 0.15}};
    const IvHvSeries series = shared(days);
    // The live IV of 0.21 replaces the last day's 0.19. The live HV of 0.0 is not taken as a
    // reading, so that day keeps its stored 0.15 and the spread becomes +6.0%.
    c.set_data(series, 0.21, 0.0);
    const auto frame = render(c);
    ASSERT_TRUE(frame);
    const QRectF plot = frame->plot;
    const double step = plot.width() / 4.0;
    // Leaves `t` unset, as for a pointer over this chart itself. A query with `t` alone gets no
    // answer, as checked further down.
    const auto day_at = [&](double x) { return frame->sample({.x = x, .y = plot.center().y()}); };
    EXPECT_EQ(day_at(plot.left())->readout,
              (std::vector<QString>{"03-10", "IV: 18.5%", "HV: 14.2%", "Spr: +4.3%"}));
    // A spread of exactly zero is printed with a plus sign.
    EXPECT_EQ(day_at(plot.left() + step)->readout[3], "Spr: +0.0%");
    EXPECT_EQ(day_at(plot.left() + 2 * step)->readout[3], "Spr: -1.2%");
    // Ties go to the even day: 2.5 snaps to 2, 3.5 to 4 and 1.5 to 2. Rounding halves up would
    // give 3 for the first of these.
    EXPECT_NEAR(day_at(plot.left() + 2.5 * step)->x, plot.left() + 2 * step, 1e-9);
    EXPECT_NEAR(day_at(plot.left() + 3.5 * step)->x, plot.left() + 4 * step, 1e-9);
    EXPECT_NEAR(day_at(plot.left() + 1.5 * step)->x, plot.left() + 2 * step, 1e-9);
    const auto last = day_at(plot.right());
    EXPECT_EQ(last->readout, (std::vector<QString>{"03-14", "IV: 21.0%", "HV: 15.0%", "Spr: +6.0%"}));
    ASSERT_EQ(last->dots.size(), 2u);
    // y grows downwards, so the first dot, IV at 21%, lies above the second, HV at 15%.
    EXPECT_LT(last->dots[0].y, last->dots[1].y);
    EXPECT_FALSE(last->t);
    EXPECT_FALSE(last->magnet_y);
    // A pointer beyond the right edge is held at the last day instead of getting no sample.
    EXPECT_EQ(day_at(plot.right() + 40)->readout[0], "03-14");
    EXPECT_FALSE(frame->sample({.t = 1.0}));
    // The same days built live read month/day with a slash.
    c.set_dates(DailyDates::Live);
    const auto live = render(c);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->sample({.x = plot.left(), .y = plot.center().y()})->readout[0], "03/10");
    // The live IV goes into the picture and the read-out, not into the shared series, which still
    // ends with 0.19.
    EXPECT_EQ(std::get<1>(Probe::daily_series(c)->back()), 0.19);
}

TEST(IVvsHVChart, WaitingTextAndSmallestPlot) {
    ThemeSandbox theme;
    IVvsHVChart c;
    // Lifts the widget's own minimum size, which would otherwise stop the resizes below from
    // reaching the tiny sizes under test.
    c.setMinimumSize(0, 0);
    resize_chart(c, 400, 200);
    for (const Points& few : {Points{}, Points{{"2025-03-14", 0.2, 0.1}}}) {
        c.set_data(shared(few));
        const auto rec = record(c);
        EXPECT_FALSE(rec->frame);
        EXPECT_EQ(texts(rec->engine), (std::vector<QString>{"Waiting for data..."}));
    }
    // Two days are enough for a line, but with no finite value there is no range to build an axis
    // from, so no frame results.
    c.set_data(shared({{"2025-03-13", NaN, NaN}, {"2025-03-14", NaN, NaN}}));
    EXPECT_FALSE(record(c)->frame);

    const Points two = {{"2025-03-13", 0.2, 0.1}, {"2025-03-14", 0.18, 0.12}};
    c.set_data(shared(two));
    const auto wide = record(c);
    ASSERT_TRUE(wide->frame);
    // The left margin is read from a painted frame because it has no constant to refer to, unlike
    // the other three. The smallest plot that is drawn measures 20 x 20 px.
    const int pad_left = static_cast<int>(wide->frame->plot.left());
    const int min_w = pad_left + 20 + IVvsHVChart::PAD_RIGHT;
    const int min_h = IVvsHVChart::PAD_TOP + 20 + IVvsHVChart::PAD_BOTTOM;
    resize_chart(c, min_w, min_h);
    EXPECT_TRUE(record(c)->frame);
    // One pixel less and nothing is written at all, not even the waiting text, since the data is
    // there and just the room is missing.
    resize_chart(c, min_w - 1, min_h);
    const auto narrow = record(c);
    EXPECT_FALSE(narrow->frame);
    EXPECT_TRUE(narrow->engine.texts.empty());
    resize_chart(c, min_w, min_h - 1);
    EXPECT_FALSE(record(c)->frame);
}

TEST(IVvsHVChart, EndpointsAndTags) {
    ThemeSandbox theme;
    IVvsHVChart c;
    resize_chart(c, 500, 220);
    // The two lines end 1 vol point apart, closer than a tag's height: the tags are pushed
    // apart, IV above though HV ends higher.
    c.set_data(shared({{"2025-03-13", 0.10, 0.30}, {"2025-03-14", 0.200, 0.201}}));
    // The dot's radius is twice the thickness but at least 3, and the halo's is 2.5 times the
    // dot's: thickness 2 gives 4 and 10, and the default gives 3 and 7.5.
    for (const auto& [thickness, dot, halo] : std::vector<std::tuple<std::optional<double>, double, double>>{
             {std::nullopt, 3.0, 7.5}, {2.0, 4.0, 10.0}, {3.0, 6.0, 15.0}}) {
        if (thickness) theme.chart().put("line_thickness", *thickness);
        c.refresh_theme();
        const auto rec = record(c);
        // Paint order is IV halo, IV dot, HV halo, HV dot. The halo comes first so that the dot
        // lies on top of it, and the indexes below depend on this order.
        ASSERT_EQ(rec->engine.ellipses.size(), 4u);
        EXPECT_NEAR(rec->engine.ellipses[0].bounds.width(), 2 * halo, 1e-9);
        EXPECT_NEAR(rec->engine.ellipses[1].bounds.width(), 2 * dot, 1e-9);
        EXPECT_EQ(rec->engine.ellipses[0].brush.color().alpha(), 50);
        EXPECT_EQ(rec->engine.ellipses[1].brush.color(), Probe::iv_color(c));
        EXPECT_EQ(rec->engine.ellipses[3].brush.color(), Probe::hv_color(c));
    }
    const auto rec = record(c);
    // Matches the whole text, so the tag "20.0%" is not confused with the tick label "20%". NaN
    // stands for "not drawn".
    const auto baseline_of = [&](const QString& t) {
        for (const DrawnText& d : rec->engine.texts)
            if (d.text == t) return d.baseline.y();
        return NaN;
    };
    const double iv_y = baseline_of("20.0%");
    const double hv_y = baseline_of("20.1%");
    // A larger y is lower on the screen, so a positive difference puts HV below IV even though its
    // value is higher by 0.1 points.
    EXPECT_NEAR(hv_y - iv_y, 12.0, 1.0);
    // The tick label under the tags is left out, the others stay.
    EXPECT_TRUE(std::isnan(baseline_of("20%")));
    EXPECT_FALSE(std::isnan(baseline_of("15%")));
    EXPECT_FALSE(std::isnan(baseline_of("25%")));
}

}  // namespace
}  // namespace pelko::test
