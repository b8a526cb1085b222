// The value-axis step, the time axis (mapping, tick step, ticks, clock labels in a pinned zone,
// grid and strip presentations) and the chart-geometry constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/chart_geometry.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/time_axis.h"
#include "gui/theme/theme_manager.h"

namespace pelko::test {
namespace {

// Pins the process's local zone for one test and puts the previous one back.
class PinnedZone final {
public:
    explicit PinnedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) _old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone() {
        if (_old)
            setenv("TZ", _old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> _old;
};

// 2026-03-02 09:30 in New York (EST, UTC-5).
constexpr double NY_OPEN = 1772461800.0;
constexpr double SESSION = 23400.0;

TEST(NiceStep, RoundsToOneTwoOrFiveWithInclusiveThresholds) {
    struct Case {
        double range;
        int ticks;
        double expected;
    };
    const Case cases[] = {
        {100, 5, 20.0}, {7.5, 5, 1.0},  {17.5, 5, 2.0},   {37, 5, 5.0}, {38, 5, 10.0},
        {0.03, 5, 0.005}, {1000, 5, 200.0}, {0, 5, 1.0},    {-3, 5, 1.0}, {12, 0, 10.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(nice_step(c.range, c.ticks), c.expected) << c.range;
    EXPECT_EQ(nice_step(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(nice_step(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(TimeAxis, MapsBothWaysWithFlooredExtents) {
    TimeAxis axis;
    axis.set_view(NY_OPEN, NY_OPEN + SESSION, 50.0, 850.0);
    EXPECT_NEAR(axis.x_of(NY_OPEN), 50.0, 1e-6);
    EXPECT_NEAR(axis.x_of(NY_OPEN + SESSION), 850.0, 1e-6);
    EXPECT_NEAR(axis.t_of(axis.x_of(NY_OPEN + 1234.5)), NY_OPEN + 1234.5, 1e-5);
    // The array form agrees with the scalar form bit for bit.
    std::vector<double> ts;
    for (int i = 0; i < 2340; ++i) ts.push_back(NY_OPEN + i * 10.0 + 0.37);
    const std::vector<double> xs = axis.x_of(ts);
    ASSERT_EQ(xs.size(), ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) ASSERT_EQ(xs[i], axis.x_of(ts[i])) << i;

    axis.set_view(10.0, 10.0, 5.0, 5.0);
    EXPECT_EQ(axis.span(), 1.0);
    EXPECT_EQ(axis.plot_w(), 1.0);
    EXPECT_TRUE(std::isfinite(axis.x_of(11.0)));
    axis.set_view(20.0, 10.0, 0.0, 100.0);  // reversed
    EXPECT_EQ(axis.span(), 1.0);
}

TEST(TimeAxis, TickStepFitsTheSpanAndThePixels) {
    struct Case {
        double span;
        double width;
        int expected;
    };
    const Case cases[] = {
        {SESSION, 800, 1800},   {SESSION, 400, 3600},    {SESSION, 703.9, 1800}, {3600, 800, 300},
        {5, 800, 60},           {3 * 86400, 800, 21600}, {5 * 86400, 800, 21600}, {SESSION, 40, 21600},
    };
    TimeAxis axis;
    for (const auto& c : cases) {
        axis.set_view(NY_OPEN, NY_OPEN + c.span, 0.0, c.width);
        EXPECT_EQ(axis.tick_step(), c.expected) << c.span << " s over " << c.width << " px";
    }
    // A 40 px plot allows exactly one tick: an hour fits one 1 h tick only.
    axis.set_view(NY_OPEN, NY_OPEN + 3600, 0.0, 40.0);
    EXPECT_EQ(axis.tick_step(), 3600);
    EXPECT_EQ(TIME_AXIS_STEPS.size(), 10u);
    EXPECT_EQ(TIME_AXIS_STEPS.back(), 21600);
}

TEST(TimeAxis, TicksAndClockLabelsInThePinnedZone) {
    const PinnedZone zone("America/New_York");
    TimeAxis axis;
    axis.set_view(NY_OPEN, NY_OPEN + SESSION, 0.0, 800.0);
    const auto ticks = axis.ticks();
    ASSERT_EQ(ticks.size(), 13u);
    EXPECT_EQ(axis.label(static_cast<double>(ticks.front())), "10:00");  // 09:30 itself is excluded
    EXPECT_EQ(axis.label(static_cast<double>(ticks.back())), "16:00");   // the whole-second end is included
    EXPECT_EQ(axis.label(NY_OPEN + 59.9), "09:30");
    EXPECT_EQ(TimeAxis(40.0, "%H:%M:%S").label(NY_OPEN + 61.0), "09:31:01");
    EXPECT_EQ(axis.label(std::numeric_limits<double>::quiet_NaN()), "");
    {
        // The same epochs read differently elsewhere; off half-hour zones fall between the marks.
        const PinnedZone kathmandu("Asia/Kathmandu");
        EXPECT_EQ(axis.label(static_cast<double>(ticks.front())), "20:45");
    }
    const PinnedZone utc("UTC");
    EXPECT_EQ(axis.label(static_cast<double>(ticks.front())), "15:00");
    // Multiples of the step count from the Unix epoch; an empty list is possible.
    axis.set_view(NY_OPEN + 1.0, NY_OPEN + 100.0, 0.0, 800.0);
    EXPECT_EQ(axis.tick_step(), 60);
    EXPECT_EQ(axis.ticks(), std::vector<std::int64_t>{static_cast<std::int64_t>(NY_OPEN) + 60});
    axis.set_view(NY_OPEN + 1.0, NY_OPEN + 50.0, 0.0, 800.0);
    EXPECT_TRUE(axis.ticks().empty());
    axis.set_view(-250.0, -10.0, 0.0, 800.0);
    EXPECT_EQ(axis.ticks(), (std::vector<std::int64_t>{-240, -180, -120, -60}));
}

class TimeAxisDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        get_theme_manager().apply_theme("tallmere");
        img.fill(Qt::black);
        // 60 px per half hour: ticks land on whole pixels, 10:00 at x 60 and 16:00 at 780.
        axis.set_view(NY_OPEN, NY_OPEN + SESSION, 0.0, 780.0);
    }
    bool lit(int x, int y) const { return img.pixelColor(x, y) != QColor(Qt::black); }

    static constexpr double TOP = 10.0, BOTTOM = 60.0;
    PinnedZone zone{"America/New_York"};
    QImage img{800, 100, QImage::Format_ARGB32_Premultiplied};
    TimeAxis axis;
};

TEST_F(TimeAxisDrawing, GridDrawsEveryTickInsideThePlotEdgesIncluded) {
    {
        QPainter p(&img);
        axis.draw_grid(p, TOP, BOTTOM, QPen(Qt::red, 1.0), Qt::white);
    }
    for (int k = 1; k <= 13; ++k) EXPECT_EQ(img.pixelColor(60 * k, 30), QColor(Qt::red)) << k;
    EXPECT_FALSE(lit(30, 30));
    // A wider label box changes no tick.
    QImage again(img.size(), img.format());
    again.fill(Qt::black);
    {
        QPainter p(&again);
        axis.draw_grid(p, TOP, BOTTOM, QPen(Qt::red, 1.0), Qt::white, 90.0);
    }
    for (int k = 1; k <= 13; ++k) EXPECT_EQ(again.pixelColor(60 * k, 30), QColor(Qt::red)) << k;
}

TEST_F(TimeAxisDrawing, StripKeepsInteriorTicksClearOfThePinnedEnds) {
    {
        QPainter p(&img);
        axis.draw_strip(p, BOTTOM);
        EXPECT_EQ(p.font(), axis.font);
        EXPECT_EQ(p.pen().color(), axis.tick_color);
    }
    const int mark_row = static_cast<int>(BOTTOM) + 1;  // below the plot, above the labels
    // Interior window [62, 718]: 10:30 (x 120) to 15:00 (x 660); 10:00, 15:30 and 16:00 are dropped.
    for (int x = 120; x <= 660; x += 60) EXPECT_TRUE(lit(x, mark_row)) << x;
    EXPECT_FALSE(lit(60, mark_row));
    EXPECT_FALSE(lit(720, mark_row));
    EXPECT_FALSE(lit(780, mark_row));

    img.fill(Qt::black);
    {
        QPainter p(&img);
        axis.draw_strip(p, BOTTOM, false);
    }
    // Without end labels a box may reach either edge as long as it stays inside.
    EXPECT_TRUE(lit(60, mark_row));
    EXPECT_TRUE(lit(720, mark_row));
    EXPECT_FALSE(lit(780, mark_row));  // its box would end 20 px past the plot
}

// A live day's first minutes: the ends and the interior ticks name each clock minute once.
TEST_F(TimeAxisDrawing, StripNamesEachMinuteOnceOverAShortSpan) {
    struct Case {
        const char* name;
        double from_s;
        double to_s;
    };
    for (const Case& k : {Case{"inside a minute", 10.0, 40.0}, Case{"three minutes", 20.0, 170.0},
                          Case{"the session", 0.0, SESSION}}) {
        axis.set_view(NY_OPEN + k.from_s, NY_OPEN + k.to_s, 0.0, 780.0);
        TextMarks marks;
        {
            const TextMarks::Recording recording(marks);
            QPainter p(&img);
            axis.draw_strip(p, BOTTOM);
        }
        std::vector<std::string> texts;
        for (const TextMark& m : marks.marks()) texts.push_back(m.text.toStdString());
        ASSERT_FALSE(texts.empty()) << k.name;
        std::vector<std::string> sorted = texts;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            << k.name << ": " << ::testing::PrintToString(texts);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), axis.label(NY_OPEN + k.to_s)), 1) << k.name;
    }
}

}  // namespace
}  // namespace pelko::test
