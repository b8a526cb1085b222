/*
 * Checks how slider positions 1 to 5 translate to a window length in seconds and a label, and how
 * wheel and key input move them. The lookup runs in both directions, with position 5 standing for
 * 0 seconds, the full day. Signal spies separate wheel steps from other changes of value.
 */
#include "gui/sliders/time_window_slider.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/sliders/slider_test_support.h"

namespace pelko {
namespace {

using namespace time_window;

TEST(TimeWindowSlider, TableLookupAndLabels) {
    // Seconds missing from the table fall back to position 5 instead of the nearest entry: 10800
    // lies between 7200 and 14400, yet gives 5.
    struct Case {
        int seconds;
        int position;
    } cases[] = {{0, 5}, {1800, 1}, {3600, 2}, {7200, 3}, {14400, 4}, {900, 5}, {10800, 5}, {-60, 5}};
    for (const auto& c : cases) EXPECT_EQ(seconds_to_position(c.seconds), c.position) << c.seconds;
    TimeWindowSlider s;
    EXPECT_EQ(s.value(), 5);
    EXPECT_EQ(s.get_seconds(), 0);
    EXPECT_EQ(s.get_display_label(), QStringLiteral("Full Day"));
    EXPECT_EQ(s.size(), QSize(120, 20));
    const char* labels[] = {"30m", "1h", "2h", "4h", "Full Day"};
    for (int p = MIN_VALUE; p <= MAX_VALUE; ++p) {
        s.setValue(p);
        EXPECT_EQ(s.get_display_label(), QString::fromLatin1(labels[p - 1]));
        EXPECT_EQ(seconds_to_position(s.get_seconds()), p);
    }
}

TEST(TimeWindowSlider, WheelAndKeys) {
    TimeWindowSlider s;
    QSignalSpy changed(&s, &QSlider::valueChanged);
    QSignalSpy wheel(&s, &TimeWindowSlider::wheelScrolled);
    EXPECT_TRUE(test::send_wheel(s, +120));  // at 5
    s.setValue(1);
    // Drops the change made by setValue(1); the wheel spy is not cleared, so its zero covers both
    // edges.
    changed.clear();
    EXPECT_TRUE(test::send_wheel(s, -120));  // at 1
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(wheel.count(), 0);
    s.setValue(3);
    EXPECT_TRUE(test::send_wheel(s, +360));
    EXPECT_EQ(s.value(), 4);
    EXPECT_EQ(wheel.count(), 1);
    EXPECT_EQ(s.get_seconds(), 14400);
    EXPECT_EQ(s.get_display_label(), QStringLiteral("4h"));
    EXPECT_TRUE(test::send_wheel(s, 0, -120));
    EXPECT_EQ(s.value(), 3);
    EXPECT_EQ(wheel.count(), 2);
    QSignalSpy released(&s, &QSlider::sliderReleased);
    // A key step changes the value without emitting wheelScrolled or sliderReleased.
    QTest::keyClick(&s, Qt::Key_Left);
    EXPECT_EQ(s.value(), 2);
    EXPECT_EQ(wheel.count(), 2);
    EXPECT_EQ(released.count(), 0);
}

}  // namespace
}  // namespace pelko
