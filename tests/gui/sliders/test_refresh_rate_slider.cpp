/*
 * Checks a slider whose positions 0 to 6 stand for 0, 1, 2, 5, 10, 30 and 60 seconds, with 0
 * meaning streaming. Values go in as seconds and are read back as positions. The recording
 * interval limits the range from above and the streaming permission from below, and signal counts
 * show when a limit really moved the handle.
 */
#include "gui/sliders/refresh_rate_slider.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "gui/sliders/slider_test_support.h"

namespace pelko {
namespace {

TEST(RefreshRateSlider, TableAndSecondsMapping) {
    RefreshRateSlider s;
    EXPECT_EQ(s.value(), 3);
    EXPECT_EQ(s.get_value_seconds(), 5);
    EXPECT_EQ(s.width(), 150);
    EXPECT_EQ(s.focusPolicy(), Qt::StrongFocus);
    struct Case {
        int seconds;
        int position;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 3}, {10, 4}, {30, 5}, {60, 6}, {15, 3}, {-4, 3}, {3600, 3}};
    // Seconds missing from the table select position 3 (5 s) and not the nearest entry: 15 does
    // not become 10, nor 3600 become 60.
    for (const auto& c : cases) {
        s.set_value_seconds(c.seconds);
        EXPECT_EQ(s.value(), c.position) << c.seconds;
    }
}

TEST(RefreshRateSlider, CeilingFollowsTheRecordingInterval) {
    struct Case {
        int ceiling;
        int max;
    } cases[] = {{0, 6}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {29, 4}, {30, 5}, {45, 5}, {60, 6}, {120, 6}};
    // The maximum is the largest entry not above the interval, so 29 stops at 10 s (position 4); 0
    // sets no limit.
    for (const auto& c : cases) {
        RefreshRateSlider s;
        s.set_max_seconds(c.ceiling);
        EXPECT_EQ(s.maximum(), c.max) << c.ceiling;
    }
    RefreshRateSlider s;
    s.set_value_seconds(60);
    QSignalSpy changed(&s, &QSlider::valueChanged);
    s.set_max_seconds(10);
    EXPECT_EQ(s.value(), 4);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 4);
    s.set_max_seconds(15);  // the same maximum: nothing
    EXPECT_EQ(changed.count(), 1);
    s.set_value_seconds(60);
    EXPECT_EQ(s.value(), 4);
}

TEST(RefreshRateSlider, StreamingFloorAndWheel) {
    RefreshRateSlider s;
    s.set_value_seconds(0);
    QSignalSpy changed(&s, &QSlider::valueChanged);
    s.set_streaming_allowed(false);
    EXPECT_EQ(s.value(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 1);
    s.set_value_seconds(0);
    EXPECT_EQ(s.value(), 1);
    EXPECT_TRUE(test::send_wheel(s, -120));  // towards streaming at the floor
    EXPECT_EQ(s.value(), 1);
    // Lifting the floor widens the range but does not return the handle to 0.
    s.set_streaming_allowed(true);
    EXPECT_EQ(s.value(), 1);
    EXPECT_EQ(s.minimum(), 0);
    changed.clear();
    s.set_value_seconds(10);
    s.set_streaming_allowed(false);
    EXPECT_EQ(changed.count(), 1);  // only the explicit move to 10 s
    s.set_max_seconds(10);
    EXPECT_TRUE(test::send_wheel(s, +240));
    EXPECT_EQ(s.value(), 4);
    // The delta is -8, far below a usual notch of 120, and still moves one whole position.
    EXPECT_TRUE(test::send_wheel(s, +8 - 16));
    EXPECT_EQ(s.value(), 3);
}

}  // namespace
}  // namespace pelko
