#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "gui/window/wheel_steps.h"
#include "routing_services_fixtures.h"

namespace pelko {
namespace {

using namespace wheel_steps;
// One suite with the window-level routing tests, so one fixture (no window is built here).
using test::SliderRouting;

TEST_F(SliderRouting, PanelStrikeSteps) {
    struct Row {
        int current, step, ceiling, want;
    };
    const std::vector<Row> rows = {
        {10, 1, 400, 10},     // forward at the floor: nothing
        {400, -1, 400, 400},  // backward at the ceiling: nothing
        {40, 1, 400, 30},     // forward zooms in
        {40, -3, 400, 70},    // a coalesced event of three notches
        {40, 9, 400, 10},     // past the floor
        {395, -1, 400, 400},  // capped at the ceiling
        {40, INT_MIN, 400, 400}, {40, INT_MAX, 400, 10},  // no overflow
    };
    for (const Row& r : rows) EXPECT_EQ(panel_strike_count(r.current, r.step, r.ceiling), r.want) << r.current << " " << r.step;
}

TEST_F(SliderRouting, PanelTimeSteps) {
    struct Row {
        int current, step, want;
    };
    const std::vector<Row> rows = {
        {0, 1, 0},         // full day stays on a forward step
        {0, -1, 14400},    // and goes to 4 h backward
        {1800, -1, 1800},  // 30 min stays on a backward step
        {1800, 1, 3600}, {3600, 2, 14400}, {7200, 9, 0},
        {999, -1, 14400},  // a window the table lacks counts as the full day
    };
    for (const Row& r : rows) EXPECT_EQ(panel_time_window(r.current, r.step), r.want) << r.current << " " << r.step;
}

TEST_F(SliderRouting, SharedSliderSteps) {
    EXPECT_EQ(slider_value(4, -1, 1, 6), 3);
    EXPECT_EQ(slider_value(6, 2, 1, 6), 6);
    EXPECT_EQ(slider_value(1, -5, 1, 6), 1);
    EXPECT_EQ(slider_value(3, INT_MAX, 1, 6), 6);
}

}  // namespace
}  // namespace pelko
