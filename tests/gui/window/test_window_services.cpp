/*
 * Checks helpers that turn plain inputs into values: screenshot file names, the crop that drops a
 * strip from the bottom of an image, and the size and opacity of an animation frame.
 */
#include <ctime>

#include <gtest/gtest.h>

#include "gui/window/window_services.h"
#include "routing_services_fixtures.h"

namespace pelko {
namespace {

using namespace window_services;
// One suite with the window-level services tests, so one fixture (no window is built here).
using test::WindowServices;

TEST_F(WindowServices, ScreenshotNameAndSuffix) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 8;
    t.tm_mday = 16;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = 15;
    EXPECT_EQ(default_screenshot_name(t), "tallmere_pelko_20260916_093015.png");
    EXPECT_EQ(with_png_suffix("/tmp/a"), "/tmp/a.png");
    EXPECT_EQ(with_png_suffix("/tmp/a.PNG"), "/tmp/a.PNG");
    EXPECT_EQ(with_png_suffix("/tmp/a.Png"), "/tmp/a.Png");
    EXPECT_EQ(with_png_suffix("/tmp/a.jpg"), "/tmp/a.jpg.png");
}

// The strip height is multiplied by the scaling: 28 x 1.5 = 42, and 1620 - 42 = 1578. A strip
// taller than the image leaves height 0, not a negative one.
TEST_F(WindowServices, CropAtEveryScaling) {
    EXPECT_EQ(screenshot_crop({1920, 1080}, 28, 1.0, true), QRect(0, 0, 1920, 1052));
    EXPECT_EQ(screenshot_crop({2880, 1620}, 28, 1.5, true), QRect(0, 0, 2880, 1578));
    EXPECT_EQ(screenshot_crop({2400, 1350}, 27, 1.25, true), QRect(0, 0, 2400, 1316));  // 33.75 rounds up
    EXPECT_EQ(screenshot_crop({1920, 1080}, 28, 1.0, false), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(screenshot_crop({100, 10}, 28, 1.0, true), QRect(0, 0, 100, 0));
}

// Both values fall linearly with progress; 34.5 must give 34, not 35.
TEST(Onboarding, FlyFrames) {
    EXPECT_EQ(fly_frame(0.0).size, 60);
    EXPECT_DOUBLE_EQ(fly_frame(0.0).opacity, 0.8);
    EXPECT_EQ(fly_frame(0.5).size, 34);  // 60 x 0.575 = 34.5
    EXPECT_DOUBLE_EQ(fly_frame(0.5).opacity, 0.6);
    EXPECT_EQ(fly_frame(1.0).size, 9);   // 60 x 0.15
    EXPECT_DOUBLE_EQ(fly_frame(1.0).opacity, 0.4);
    EXPECT_EQ(fly_frame(7.0).size, 9);   // a late tick stays at the end
}

}  // namespace
}  // namespace pelko
