// The skew chart: the change test of its data, the composite smile, the paint cache, the legend
// card and its toggles, and the painting read back from a recording device: the IV and strike
// windows, the strike labels, the surface curves and the read-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include "gui/charts/recording_painter.h"
#include "gui/charts/skew_chart.h"
#include "gui/charts/skew_chart_probe.h"
#include "gui/legend/color_label.h"
#include "gui/legend/constants.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::SkewChartProbe;
using V = std::vector<double>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();  // an unpriced reading

// Strikes lo..hi every `step`, put IV rising below the spot and call IV rising above it.
struct Chain {
    V strikes, calls, puts;
};
Chain chain(double lo, double hi, double step, double spot, double base = 0.15) {
    Chain c;
    for (double s = lo; s <= hi + 1e-9; s += step) {
        c.strikes.push_back(s);
        const double d = std::abs(s - spot) / 1000.0;
        c.calls.push_back(base + d);
        c.puts.push_back(base + 2 * d);
    }
    return c;
}

void feed(SkewChart& c, const Chain& ch, double spot, std::optional<FuturesTransform> xf = std::nullopt, int dec = 0) {
    c.set_data(ch.strikes, ch.calls, ch.puts, spot, xf, dec);
}

// What one backdrop drew, read back from a recording device.
struct Drawn {
    std::optional<CrosshairFrame> frame;
    std::vector<DrawnText> texts;
    std::vector<DrawnLine> lines;
    std::vector<DrawnPath> paths;
    std::vector<DrawnPath> ellipses;
};
Drawn draw(SkewChart& c) {
    RecordingDevice dev(c.width(), c.height());
    Drawn d;
    {
        QPainter p(&dev);
        d.frame = Probe::backdrop(c, p);
    }
    d.texts = dev.engine.texts;
    d.lines = dev.engine.lines;
    d.paths = dev.engine.paths;
    d.ellipses = dev.engine.ellipses;
    return d;
}

TEST(SkewChart, NewChartAndItsLegend) {
    ThemeSandbox theme;
    SkewChart c;
    EXPECT_TRUE(Probe::strikes(c).empty());
    EXPECT_EQ(Probe::spot(c), 0.0);
    EXPECT_EQ(Probe::transform(c), IDENTITY_TRANSFORM);
    EXPECT_EQ(Probe::decimals(c), 0);
    EXPECT_FALSE(Probe::surface(c));
    EXPECT_FALSE(Probe::surface_mode(c));
    EXPECT_EQ(c.minimumHeight(), 80);
    QFrame* card = Probe::legend(c);
    EXPECT_EQ(card->objectName(), QStringLiteral("skew_legend"));
    EXPECT_EQ(card->property("role").toString(), QStringLiteral("legend-card"));
    EXPECT_TRUE(Probe::lbl_line(c)->is_visible && Probe::lbl_dots(c)->is_visible);
    EXPECT_EQ(Probe::lbl_line(c)->element_name, QStringLiteral("smile_line"));
    EXPECT_EQ(Probe::lbl_dots(c)->element_name, QStringLiteral("raw_dots"));
    const QString primary = QString::fromStdString(get_theme_color("text_primary"));
    for (auto* label : {Probe::lbl_line(c), Probe::lbl_dots(c)})
        EXPECT_TRUE(label->text().contains(QStringLiteral("color:") + primary)) << label->text().toStdString();
    EXPECT_TRUE(Probe::lbl_line(c)->text().endsWith(QStringLiteral(">IV Smile</span>")));
    EXPECT_TRUE(Probe::lbl_dots(c)->text().endsWith(QStringLiteral(">Raw IV</span>")));
    EXPECT_EQ(Probe::dot_color(c).alpha(), 191);
    // The swatch of the dots is drawn in their opaque colour.
    EXPECT_EQ(Probe::lbl_dots(c)->text().left(Probe::lbl_dots(c)->text().indexOf(QStringLiteral("&nbsp;"))),
              legend_swatch_img(Probe::dot_color(c).name().toStdString(), "\u00b7 \u00b7 \u00b7 \u00b7",
                                Probe::lbl_dots(c)->devicePixelRatioF()));
}

TEST(SkewChart, ChangeTestComparesTheWholeLists) {
    ThemeSandbox theme;
    SkewChart c;
    const int r0 = Probe::repaints(c);
    c.set_data({}, {}, {}, 0.0);  // the empty chart again
    EXPECT_EQ(Probe::rebuilds(c), 0);
    EXPECT_EQ(Probe::repaints(c), r0);

    const Chain a = chain(5700, 5900, 10, 5800);
    feed(c, a, 5800);
    feed(c, a, 5800);
    EXPECT_EQ(Probe::rebuilds(c), 1);
    EXPECT_EQ(Probe::repaints(c), r0 + 1);

    // Only an inner put IV moved: a new chain, drawn.
    Chain inner = a;
    inner.puts[3] = 0.31;
    feed(c, inner, 5800);
    EXPECT_EQ(Probe::rebuilds(c), 2);
    EXPECT_EQ(Probe::put_ivs(c)[3], 0.31);
    // Only an inner strike moved.
    Chain moved = inner;
    moved.strikes[4] += 1;
    feed(c, moved, 5800);
    EXPECT_EQ(Probe::rebuilds(c), 3);

    // Unpriced sides as NaN, last entries included: a repeat is no change.
    Chain holes = a;
    holes.calls.front() = NaN;
    holes.calls.back() = NaN;
    holes.puts.back() = NaN;
    feed(c, holes, 5800);
    const int rebuilt = Probe::rebuilds(c);
    feed(c, holes, 5800);
    EXPECT_EQ(Probe::rebuilds(c), rebuilt);
    // NaN against a number is a change.
    feed(c, a, 5800);
    EXPECT_EQ(Probe::rebuilds(c), rebuilt + 1);

    // The transform alone, the decimals alone.
    feed(c, a, 5800, FuturesTransform(1.0, 25.0));
    EXPECT_EQ(Probe::rebuilds(c), rebuilt + 2);
    feed(c, a, 5800, FuturesTransform(1.0, 25.0), 1);
    EXPECT_EQ(Probe::rebuilds(c), rebuilt + 3);
    // None is held as the identity: passing the identity next is no change.
    feed(c, a, 5800);
    feed(c, a, 5800, IDENTITY_TRANSFORM);
    EXPECT_EQ(Probe::rebuilds(c), rebuilt + 4);
    // The spot alone.
    feed(c, a, 5801);
    EXPECT_EQ(Probe::rebuilds(c), rebuilt + 5);

    // Empty lists after data: a change, both point lists empty.
    c.set_data({}, {}, {}, 5801);
    EXPECT_TRUE(Probe::smile_points(c).empty() && Probe::smooth_points(c).empty());

    // clear_data keeps the transform and the decimals; any data afterwards is a change.
    feed(c, a, 5800, FuturesTransform(2.0, 0.0), 2);
    const int before_clear = Probe::rebuilds(c);
    c.clear_data();
    EXPECT_EQ(Probe::spot(c), 0.0);
    EXPECT_TRUE(Probe::strikes(c).empty());
    EXPECT_EQ(Probe::transform(c), FuturesTransform(2.0, 0.0));
    EXPECT_EQ(Probe::decimals(c), 2);
    feed(c, a, 5800, FuturesTransform(2.0, 0.0), 2);
    EXPECT_EQ(Probe::rebuilds(c), before_clear + 1);
}

TEST(SkewChart, CompositeSmilePoints) {
    ThemeSandbox theme;
    struct Case {
        const char* name;
        V strikes, calls, puts;
        SmilePoints expected;
    };
    const std::vector<Case> cases = {
        {"put below, call above", {5790, 5810}, {0.30, 0.18}, {0.22, 0.40}, {{5790, 0.22}, {5810, 0.18}}},
        {"an unpriced put below the spot gives no point", {5790, 5810}, {0.30, 0.18}, {0.015, 0.40}, {{5810, 0.18}}},
        {"a NaN call above the spot gives no point", {5790, 5810}, {0.30, NaN}, {0.22, 0.40}, {{5790, 0.22}}},
        {"at the spot: the mean", {5800}, {0.20}, {0.24}, {{5800, 0.22}}},
        {"at the spot: only the call", {5800}, {0.20}, {0.0}, {{5800, 0.20}}},
        {"at the spot: only the put", {5800}, {NaN}, {0.24}, {{5800, 0.24}}},
        {"at the spot: neither", {5800}, {0.01}, {INF}, {}},
        {"short IV lists count as unpriced", {5790, 5800, 5810}, {0.2, 0.2}, {0.25}, {{5790, 0.25}, {5800, 0.2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SkewChart c;
        c.set_data(k.strikes, k.calls, k.puts, 5800.0);
        ASSERT_EQ(Probe::smile_points(c).size(), k.expected.size());
        for (std::size_t i = 0; i < k.expected.size(); ++i) {
            EXPECT_EQ(Probe::smile_points(c)[i].first, k.expected[i].first);
            EXPECT_NEAR(Probe::smile_points(c)[i].second, k.expected[i].second, 1e-12);
        }
        EXPECT_EQ(Probe::smooth_points(c), Probe::smile_points(c));  // under seven points: unsmoothed
    }
    SkewChart c;
    feed(c, chain(5700, 5900, 10, 5800), 5800);
    EXPECT_EQ(Probe::smooth_points(c), _smooth_smile(Probe::smile_points(c)));
}

TEST(SkewChart, SurfaceStateLeavesTheSmileAlone) {
    ThemeSandbox theme;
    SkewChart c;
    feed(c, chain(5700, 5900, 10, 5800), 5800, FuturesTransform(1.0, 20.0), 1);
    const SmilePoints smile = Probe::smile_points(c);
    const int repaints = Probe::repaints(c);
    const IvSurface surface{{"20990105", {{5700, 0.2}, {5800, 0.18}}}};
    c.set_surface_data(surface, 5805);
    c.set_surface_data(surface, 5805);  // no change test
    EXPECT_EQ(Probe::repaints(c), repaints + 2);
    EXPECT_TRUE(Probe::surface_mode(c));
    EXPECT_EQ(Probe::smile_points(c), smile);
    EXPECT_EQ(Probe::spot(c), 5805);
    EXPECT_EQ(Probe::transform(c), IDENTITY_TRANSFORM);
    c.clear_surface_data();
    EXPECT_FALSE(Probe::surface_mode(c));
    EXPECT_FALSE(Probe::surface(c));
    EXPECT_EQ(Probe::spot(c), 5805);
    c.clear_data();
    c.set_surface_data(surface, 5805);
    c.clear_data();  // leaves the surface as it was
    EXPECT_TRUE(Probe::surface_mode(c));
}

TEST(SkewChart, PaintCacheFromSettings) {
    ThemeSandbox theme;
    for (const auto& [setting, width] : std::vector<std::pair<double, int>>{{0, 1}, {5, 3}, {2.7, 2}, {1, 1}}) {
        theme.chart().put("line_thickness", setting);
        SkewChart c;
        EXPECT_EQ(Probe::pen_smile(c).width(), width) << setting;
    }
    theme.chart().put("skew_smile_alpha", 120);
    theme.chart().put("skew_smile_style", "dash");
    SkewChart c;
    EXPECT_EQ(Probe::smile_color(c).alpha(), 120);
    EXPECT_EQ(Probe::pen_smile(c).style(), Qt::DashLine);
}

TEST(SkewChart, LegendCardCentredOverThePlot) {
    ThemeSandbox theme;
    SkewChart c;
    QFrame* card = Probe::legend(c);
    c.resize(600, 300);
    QResizeEvent wide(QSize(600, 300), QSize());
    QCoreApplication::sendEvent(&c, &wide);
    const int plot_w = 600 - SkewChart::PAD_LEFT - SkewChart::PAD_RIGHT;
    EXPECT_EQ(card->x(), SkewChart::PAD_LEFT + (plot_w - card->width()) / 2);
    EXPECT_EQ(card->y(), SkewChart::PAD_TOP);
    // A card 5 px wider than the plot leans 3 px left of it.
    const int narrow = card->width() + 5 + SkewChart::PAD_LEFT + SkewChart::PAD_RIGHT - 10;
    c.resize(narrow, 300);
    QResizeEvent small(QSize(narrow, 300), QSize());
    QCoreApplication::sendEvent(&c, &small);
    ASSERT_EQ(card->width() - (narrow - SkewChart::PAD_LEFT - SkewChart::PAD_RIGHT), 5);
    EXPECT_EQ(card->x(), SkewChart::PAD_LEFT - 3);
}

TEST(SkewChart, LegendTogglesHideOneLayerAndStoreNothing) {
    ThemeSandbox theme;
    SkewChart c;
    c.resize(600, 300);
    feed(c, chain(5700, 5900, 10, 5800), 5800);
    const int repaints = Probe::repaints(c);
    const std::size_t dots = draw(c).ellipses.size();
    const std::size_t settings = theme.chart().size();
    Probe::lbl_dots(c)->toggle_visibility();
    EXPECT_EQ(Probe::repaints(c), repaints + 1);
    EXPECT_FALSE(Probe::lbl_dots(c)->is_visible);
    const QString dim = QString::fromStdString(get_theme_color("text_secondary"));
    EXPECT_TRUE(Probe::lbl_dots(c)->text().contains(QStringLiteral("color:") + dim));
    EXPECT_EQ(draw(c).ellipses.size(), dots - Probe::smile_points(c).size());
    c.refresh_theme();
    EXPECT_FALSE(Probe::lbl_dots(c)->is_visible);
    EXPECT_TRUE(Probe::lbl_dots(c)->text().contains(QStringLiteral("color:") + dim));
    EXPECT_EQ(theme.chart().size(), settings);
    Probe::lbl_dots(c)->toggle_visibility();
    EXPECT_EQ(draw(c).ellipses.size(), dots);
}

TEST(SkewChart, PlaceholderBelowTwoPoints) {
    ThemeSandbox theme;
    SkewChart c;
    c.resize(600, 300);
    c.set_data({5800}, {0.2}, {0.2}, 5800);
    c.set_surface_data({{"20990105", {{5700, 0.2}, {5800, 0.18}, {5900, 0.2}}}}, 5800);
    const Drawn d = draw(c);
    EXPECT_FALSE(d.frame);
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].text, QStringLiteral("Waiting for data..."));
    EXPECT_TRUE(d.paths.empty() && d.lines.empty());
}

TEST(SkewChart, IvWindows) {
    ThemeSandbox theme;
    struct Case {
        const char* name;
        V ivs;
        std::vector<QString> labels;
    };
    const std::vector<Case> cases = {
        {"0.12 to 0.40: 5% to 45%", {0.40, 0.12, 0.20},
         {"5%", "10%", "15%", "20%", "25%", "30%", "35%", "40%", "45%"}},
        {"all at 0.20: 0.198 to 0.202, every label 20%", {0.20, 0.20, 0.20}, {}},
        {"0.08 to 0.90: -20% upwards", {0.90, 0.08, 0.30}, {"-20%", "0%", "20%", "40%", "60%", "80%", "100%", "120%"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SkewChart c;
        c.resize(600, 400);
        c.set_data({5790, 5800, 5810}, k.ivs, k.ivs, 5800);
        const Drawn d = draw(c);
        ASSERT_TRUE(d.frame);
        // The IV labels stand right-aligned in the gutter, in the axis colour; bottom to top.
        std::vector<std::pair<double, QString>> gutter;
        for (const DrawnText& t : d.texts)
            if (t.baseline.x() < SkewChart::PAD_LEFT && t.font.pointSize() == 8 && !t.font.bold() &&
                t.text.endsWith(u'%'))
                gutter.emplace_back(-t.baseline.y(), t.text);
        std::sort(gutter.begin(), gutter.end());
        std::vector<QString> labels;
        for (const auto& [y, t] : gutter) labels.push_back(t);
        if (k.labels.empty()) {  // a step below one percent: every label the same whole percent
            EXPECT_GE(labels.size(), 2u);
            for (const QString& l : labels) EXPECT_EQ(l, QStringLiteral("20%"));
        } else {
            EXPECT_EQ(labels, k.labels);
        }
    }
}

TEST(SkewChart, StrikeWindowAndLabels) {
    ThemeSandbox theme;
    SkewChart c;
    c.resize(900, 300);
    feed(c, chain(5700, 5950, 5, 5800), 5800);
    const Drawn d = draw(c);
    ASSERT_TRUE(d.frame);
    const QRectF plot = d.frame->plot;
    EXPECT_EQ(plot, QRectF(48, 8, 900 - 56, 300 - 28));
    const double bottom = plot.bottom();
    // Window 5650..5950 with steps of 50: x of a strike is linear over it.
    const auto x_of = [&](double s) { return plot.left() + (s - 5650.0) / 300.0 * plot.width(); };
    const double spot_x = x_of(5800);
    EXPECT_DOUBLE_EQ(spot_x, plot.center().x());
    std::vector<QString> strikes;
    std::vector<double> lefts;
    bool spot_label = false;
    for (const DrawnText& t : d.texts) {
        if (t.baseline.y() <= bottom || t.text.endsWith(u'%')) continue;  // not the gutter's IV labels
        if (t.text == QStringLiteral("5800.00")) {
            spot_label = true;
            continue;
        }
        strikes.push_back(t.text);
        const double centre = x_of(t.text.toDouble());
        EXPECT_GT(std::abs(centre - spot_x), SkewChart::LABEL_W / 2.0 + SkewChart::MIN_GAP) << t.text.toStdString();
        EXPECT_GE(centre - 22, plot.left());
        EXPECT_LE(centre + 22, plot.right());
        lefts.push_back(centre - 22);
    }
    EXPECT_TRUE(spot_label);
    // 5650 and 5950 stand on the plot's edges, 5800 on the spot: no label for them.
    EXPECT_EQ(strikes, (std::vector<QString>{"5700", "5750", "5850", "5900"}));
    for (std::size_t i = 1; i < lefts.size(); ++i) EXPECT_GT(lefts[i], lefts[i - 1] + 44 + 4);
    // A tick mark under every label and none elsewhere.
    int ticks = 0;
    for (const DrawnLine& l : d.lines) ticks += l.line.y1() == bottom && l.line.y2() == bottom + 3;
    EXPECT_EQ(ticks, 4);

    // Strikes within one point of the spot: the window is spot ± 1.
    SkewChart tight;
    tight.resize(900, 300);
    tight.set_data({5799.5, 5800, 5800.5}, {0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}, 5800);
    const Drawn t = draw(tight);
    ASSERT_TRUE(t.frame);
    const auto s = t.frame->sample(CrosshairQuery{t.frame->plot.left() + 1.0});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readout[0], QStringLiteral("5800"));  // 5799.5 with no decimals rounds to even
}

TEST(SkewChart, FuturesModeTextsStayOnTheIndexScale) {
    ThemeSandbox theme;
    SkewChart c;
    c.resize(900, 300);
    feed(c, chain(5700, 5950, 5, 5800), 5800, FuturesTransform(1.0, 12.25), 2);
    const Drawn d = draw(c);
    ASSERT_TRUE(d.frame);
    std::vector<QString> below;
    for (const DrawnText& t : d.texts)
        if (t.baseline.y() > d.frame->plot.bottom()) below.push_back(t.text);
    EXPECT_NE(std::find(below.begin(), below.end(), QStringLiteral("5812.25")), below.end());  // the spot
    EXPECT_NE(std::find(below.begin(), below.end(), QStringLiteral("5712.25")), below.end());  // strike 5700
    EXPECT_EQ(detail::SkewChartProbe::spot_label(c), QStringLiteral("5812.25"));
    // The read-out at the spot line: the strike on the futures scale, the IV in percent.
    const auto s = d.frame->sample(CrosshairQuery{d.frame->plot.center().x()});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->readout.size(), 2u);
    EXPECT_EQ(s->readout[0], QStringLiteral("5812.25"));
    EXPECT_TRUE(s->readout[1].endsWith(u'%'));
    EXPECT_DOUBLE_EQ(s->x, d.frame->plot.center().x());
    ASSERT_EQ(s->dots.size(), 1u);
    EXPECT_EQ(s->magnet_y, s->dots[0].y);
}

// A junk strike of 1e9 would stretch the window to ten million label steps; the loop stops after
// twice the plot's width. (Non-finite strikes never get here: the skew data drops them.)
TEST(SkewChart, AJunkStrikeCannotStallThePaint) {
    ThemeSandbox theme;
    SkewChart c;
    c.resize(900, 300);
    c.set_data({5790, 5800, 5810, 1e9}, {0.2, 0.2, 0.2, 0.2}, {0.2, 0.2, 0.2, 0.2}, 5800);
    const Drawn d = draw(c);
    ASSERT_TRUE(d.frame);
    int labels = 0;
    for (const DrawnText& t : d.texts) labels += t.baseline.y() > 300 - SkewChart::PAD_BOTTOM;
    EXPECT_LE(labels, 1 + 900 / 44);
}

TEST(SkewChart, SurfaceCurvesFadeWithDistance) {
    ThemeSandbox theme;
    SkewChart c;
    c.resize(900, 400);
    feed(c, chain(5700, 5900, 10, 5800), 5800);
    IvSurface surface;
    const char* expiries[] = {"20990109", "20990105", "20990107", "20990106", "20990108"};
    for (int i = 0; i < 5; ++i) {
        SmilePoints pts;
        for (double s = 5700; s <= 5900; s += 20) pts.emplace_back(s, 0.16 + 0.01 * i + std::abs(s - 5800) / 2000.0);
        surface[expiries[i]] = pts;
    }
    surface["20990107"] = {{5800, 0.17}};          // one point: drawn as nothing, still counted
    surface["20990108"].emplace_back(9000, 0.95);  // outside the strike window, still widens the IV window
    c.set_surface_data(surface, 5800);
    const Drawn d = draw(c);
    ASSERT_TRUE(d.frame);
    // Pen widths by alpha, over everything stroked in the smile's colour.
    std::map<int, std::set<double>> widths;
    const QColor smile = Probe::smile_color(c);
    for (const DrawnPath& p : d.paths)
        if (p.pen.style() != Qt::NoPen && p.pen.color().rgb() == smile.rgb())
            widths[p.pen.color().alpha()].insert(p.pen.widthF());
    for (const DrawnLine& l : d.lines)
        if (l.pen.color().rgb() == smile.rgb()) widths[l.pen.color().alpha()].insert(l.pen.widthF());
    // Nearest 255 and one px wider than the smile (also 255), then 216, [178: one point], 140, 102.
    EXPECT_EQ(widths[255], (std::set<double>{1.0, 2.0}));
    EXPECT_EQ(widths[216], (std::set<double>{1.0}));
    EXPECT_FALSE(widths.contains(178));
    EXPECT_EQ(widths[140], (std::set<double>{1.0}));
    EXPECT_EQ(widths[102], (std::set<double>{1.0}));
    // The IV window reaches past 0.95, so the top label is at least 100%.
    double top_iv = -1;
    for (const DrawnText& t : d.texts)
        if (t.baseline.x() < SkewChart::PAD_LEFT && t.text.endsWith(u'%') && !t.font.bold())
            top_iv = std::max(top_iv, t.text.chopped(1).toDouble());
    EXPECT_GE(top_iv, 100.0);
}

TEST(SkewChart, AnchorsFollowTheShownLayer) {
    ThemeSandbox theme;
    SkewChart c;
    c.resize(900, 300);
    // Seven points with a lone spike at the spot: the smoothed line drops it, the raw dots keep it.
    c.set_data({5770, 5780, 5790, 5800, 5810, 5820, 5830}, V(7, 0.2), {0.2, 0.2, 0.2, 0.6, 0.2, 0.2, 0.2}, 5800.5);
    const auto readout_at_spot = [&] {
        const Drawn d = draw(c);
        return d.frame ? d.frame->sample(CrosshairQuery{d.frame->plot.center().x()}) : std::nullopt;
    };
    auto s = readout_at_spot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readout[1], QStringLiteral("20.0%"));
    Probe::lbl_line(c)->toggle_visibility();
    s = readout_at_spot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readout, (std::vector<QString>{"5800", "60.0%"}));
    // Both hidden: the frame stays, the crosshair has nothing to show; grid and labels still drawn.
    Probe::lbl_dots(c)->toggle_visibility();
    const Drawn d = draw(c);
    ASSERT_TRUE(d.frame);
    EXPECT_FALSE(d.frame->sample(CrosshairQuery{d.frame->plot.center().x()}));
    EXPECT_TRUE(d.ellipses.empty());
    EXPECT_FALSE(d.texts.empty());
}

TEST(SkewChart, EndpointMarkerBySettings) {
    ThemeSandbox theme;
    for (const auto& [lw, dot_r] : std::vector<std::pair<int, double>>{{1, 3.0}, {2, 4.0}, {3, 6.0}}) {
        theme.chart().put("line_thickness", lw);
        SkewChart c;
        c.resize(600, 300);
        feed(c, chain(5700, 5900, 10, 5800), 5800);
        Probe::lbl_dots(c)->toggle_visibility();  // only the marker's two circles remain
        const Drawn d = draw(c);
        ASSERT_EQ(d.ellipses.size(), 2u);
        EXPECT_DOUBLE_EQ(d.ellipses[0].bounds.width(), 2 * 2.5 * dot_r);
        EXPECT_EQ(d.ellipses[0].brush.color().alpha(), 50);
        EXPECT_DOUBLE_EQ(d.ellipses[1].bounds.width(), 2 * dot_r);
    }
}

}  // namespace
}  // namespace pelko::test
