/*
 * Checks a slider whose maximum follows the number of strikes on offer and whose wheel moves send
 * a signal of their own. Changing the strike count may pull the value down, which is reported as a
 * plain value change; wheelScrolled is kept for wheel steps that really moved the handle.
 */
#include "gui/sliders/strike_range_slider.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "gui/sliders/slider_test_support.h"

namespace pelko {
namespace {

TEST(StrikeRangeSlider, CeilingFollowsTheStrikesProvided) {
    StrikeRangeSlider s;
    EXPECT_EQ(s.value(), strike_range::DEFAULT_VALUE);
    EXPECT_EQ(s.minimum(), 1);
    EXPECT_EQ(s.maximum(), 6);
    EXPECT_EQ(s.size(), QSize(150, 20));
    struct Case {
        std::optional<int> count;
        int max;
    } cases[] = {{49, 6}, {101, 10}, {250, 20}, {69, 6}, {70, 7}, {199, 19}, {200, 20}, {0, 6}, {-5, 6}, {std::nullopt, 6}};
    // The maximum is the count divided by 10, rounded down and held between 6 and 20: 69 gives 6,
    // 70 gives 7, 250 gives 20. A missing, zero or negative count gives 6.
    for (const auto& c : cases) {
        s.set_available_strikes(c.count);
        EXPECT_EQ(s.maximum(), c.max) << c.count.value_or(-999);
    }
    s.set_available_strikes(101);
    s.setValue(9);
    QSignalSpy changed(&s, &QSlider::valueChanged);
    QSignalSpy wheel(&s, &StrikeRangeSlider::wheelScrolled);
    s.set_available_strikes(105);  // same ceiling: nothing
    EXPECT_EQ(changed.count(), 0);
    s.set_available_strikes(0);
    EXPECT_EQ(s.maximum(), 6);
    EXPECT_EQ(s.value(), 6);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 6);
    EXPECT_EQ(wheel.count(), 0);
}

TEST(StrikeRangeSlider, WheelStepsCommitOnlyWhenTheyMove) {
    StrikeRangeSlider s;
    QSignalSpy wheel(&s, &StrikeRangeSlider::wheelScrolled);
    // Both signals write to one list, which shows that the value has already changed when
    // wheelScrolled arrives.
    std::vector<std::string> order;
    QObject::connect(&s, &QSlider::valueChanged, [&](int v) { order.push_back("value " + std::to_string(v)); });
    QObject::connect(&s, &StrikeRangeSlider::wheelScrolled, [&] { order.push_back("wheel"); });
    EXPECT_TRUE(test::send_wheel(s, 0));  // 4 -> 3
    EXPECT_EQ(order, (std::vector<std::string>{"value 3", "wheel"}));
    s.setValue(6);
    order.clear();
    EXPECT_TRUE(test::send_wheel(s, +120));  // at the ceiling of 6
    EXPECT_TRUE(order.empty());
    s.set_available_strikes(100);
    // 100 strikes raise the maximum to 10, and a double notch still moves just one step, from 6 to
    // 7.
    EXPECT_TRUE(test::send_wheel(s, +240));
    EXPECT_EQ(order, (std::vector<std::string>{"value 7", "wheel"}));
    s.setValue(1);
    order.clear();
    EXPECT_TRUE(test::send_wheel(s, -130));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(test::send_wheel(s, +8));
    EXPECT_EQ(s.value(), 2);
}

}  // namespace
}  // namespace pelko
