// The texts a chart records of its last paint, and the placements that keep texts apart: the
// thinned date slots, a rotated title moved clear of the labels beside it, and the daily VRP
// chart's tick labels left out under its range labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/daily_chart_parts.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/charts/text_marks.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

TEST(TextMarks, RecordWhatIsDrawnWhileARecordingRunsPlacedByTheAlignment) {
    QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(Qt::white);
    TextMarks marks;
    draw_text(p, QRectF(0, 0, 100, 20), Qt::AlignLeft, QStringLiteral("unrecorded"), TextKind::Label);
    EXPECT_TRUE(marks.marks().empty());
    {
        const TextMarks::Recording recording(marks);
        const QRectF right = draw_text(p, QRectF(0, 0, 100, 20), Qt::AlignRight | Qt::AlignVCenter,
                                       QStringLiteral("12%"), TextKind::Tick);
        p.save();
        p.translate(10, 50);
        p.rotate(-90);
        draw_text(p, QRectF(-30, -8, 60, 16), Qt::AlignCenter, QStringLiteral("IV %"), TextKind::Title);
        p.restore();
        ASSERT_EQ(marks.marks().size(), 2u);
        const TextMark& tick = marks.marks()[0];
        EXPECT_EQ(tick.text, QStringLiteral("12%"));
        EXPECT_EQ(tick.kind, TextKind::Tick);
        EXPECT_EQ(tick.box, QRectF(0, 0, 100, 20));
        EXPECT_EQ(tick.covered, right);
        EXPECT_NEAR(tick.covered.right(), 100.0, 0.5);  // right-aligned
        EXPECT_GT(tick.covered.left(), 50.0);
        // The rotated title in widget coordinates: tall and narrow around x 10.
        const TextMark& title = marks.marks()[1];
        EXPECT_GT(title.covered.height(), title.covered.width());
        EXPECT_NEAR(title.covered.center().x(), 10.0, 2.0);
        EXPECT_NEAR(title.covered.center().y(), 50.0, 2.0);
        EXPECT_EQ(title.box.size(), QSizeF(16, 60));
    }
    // A new recording starts from nothing; a cached layer's texts are recorded again into it.
    TextMarks layer;
    {
        const TextMarks::Recording recording(layer);
        draw_text(p, QPointF(5, 90), QStringLiteral("cached"), TextKind::Tick);
    }
    {
        const TextMarks::Recording recording(marks);
        TextMarks::replay(layer);
        ASSERT_EQ(marks.marks().size(), 1u);
        EXPECT_EQ(marks.marks()[0].text, QStringLiteral("cached"));
        EXPECT_LT(marks.marks()[0].covered.top(), 90.0);
        EXPECT_GT(marks.marks()[0].covered.bottom(), 88.0);
    }
}

TEST(DailyChartParts, SpreadSlotsNeverStandCloserThanAStep) {
    struct Case {
        int n, max_slots;
        std::vector<int> want;
    };
    const Case cases[] = {
        {20, 6, {0, 3, 6, 9, 12, 15, 19}},  // 18 stands one before 19: it gives way
        {21, 6, {0, 3, 6, 9, 12, 15, 20}},  // 18 and 20
        {19, 6, {0, 3, 6, 9, 12, 15, 18}},  // 18 is the last: nothing to thin
        {13, 6, {0, 2, 4, 6, 8, 10, 12}},  // 12 stands a step after 10
        {4, 2, {0, 3}},                     // 2 gives way to 3
        {3, 1, {0, 2}},                     // the first slot stays
        {2, 6, {0, 1}},
        {1, 6, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(daily_chart::spread_slots(c.n, c.max_slots), c.want) << c.n << " slots, " << c.max_slots;
}

TEST(DailyChartParts, ARotatedTitleMovesClearOfTheLabelsReachingIntoItsStrip) {
    using daily_chart::clear_title_centre;
    // Nothing in the way: the middle.
    EXPECT_EQ(clear_title_centre(40, 0, 200, 18, {}), 100.0);
    // A label right of the strip is no obstacle.
    const std::vector<QRectF> beside{QRectF(20, 95, 20, 12)};
    EXPECT_EQ(clear_title_centre(40, 0, 200, 18, beside), 100.0);
    // One reaching into it at the middle: just below it (nearer the middle than above by a pixel).
    const std::vector<QRectF> tag{QRectF(10, 94, 30, 12)};
    const std::optional<double> c = clear_title_centre(40, 0, 200, 18, tag);
    ASSERT_TRUE(c);
    EXPECT_TRUE(*c + 20 <= 94 || *c - 20 >= 106) << *c;
    EXPECT_LE(std::abs(*c - 100.0), 27.0);
    // Labels every 30 px reaching in, in a 120 px plot: no 40 px gap, no title.
    std::vector<QRectF> ticks;
    for (double y = 0; y <= 120; y += 30) ticks.emplace_back(5, y - 6, 30, 12);
    EXPECT_FALSE(clear_title_centre(40, 0, 120, 18, ticks));
    // A plot shorter than the title: none.
    EXPECT_FALSE(clear_title_centre(40, 0, 30, 18, {}));
}

using Pairs = std::vector<std::pair<std::string, double>>;

Pairs days(int n, double base, double swing, double phase) {
    Pairs out;
    for (int i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "2026-%02d-%02d", 1 + i / 28, 1 + i % 28);
        out.emplace_back(buf, base + swing * std::sin(i * 0.7 + phase));
    }
    return out;
}

bool cross(const QRectF& a, const QRectF& b) {
    const QRectF both = a.intersected(b);
    return both.width() > 1.0 && both.height() > 1.0;
}

// Over many ranges and sizes no tick label is drawn under the mean or a range label, and no two
// date labels stand closer than the slots' step makes them.
TEST(DailyVRPChart, NoTickLabelUnderARangeLabelAndDatesApart) {
    ThemeSandbox theme;
    int painted = 0;
    for (const int h : {160, 220, 300})
        for (const double base : {-0.06, -0.01, 0.0, 0.02})
            for (const double swing : {0.005, 0.02, 0.05})
                for (const double phase : {0.0, 1.3, 2.9}) {
                    DailyVRPChart c;
                    c.resize(420, h);
                    const Pairs data = days(20, base, swing, phase);
                    c.set_data(std::make_shared<const Pairs>(data), std::nullopt, base, swing, "2026-02-01");
                    QImage img(c.size(), QImage::Format_ARGB32_Premultiplied);
                    img.fill(Qt::transparent);
                    {
                        QPainter p(&img);
                        detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), 1.0});
                    }
                    const auto& marks = detail::CrosshairHostProbe::text_marks(c);
                    if (marks.empty()) continue;
                    ++painted;
                    std::vector<const TextMark*> dates;
                    for (const TextMark& m : marks) {
                        if (m.kind == TextKind::Date) dates.push_back(&m);
                        if (m.kind != TextKind::Tick) continue;
                        for (const TextMark& r : marks) {
                            if (r.kind != TextKind::Range) continue;
                            EXPECT_FALSE(cross(m.covered, r.covered))
                                << "tick " << m.text.toStdString() << " under " << r.text.toStdString() << " at h " << h
                                << ", base " << base << ", swing " << swing << ", phase " << phase;
                        }
                    }
                    for (std::size_t i = 1; i < dates.size(); ++i)
                        EXPECT_FALSE(cross(dates[i - 1]->covered, dates[i]->covered))
                            << dates[i - 1]->text.toStdString() << " against " << dates[i]->text.toStdString();
                }
    EXPECT_GT(painted, 50);
}

}  // namespace
}  // namespace pelko::test
