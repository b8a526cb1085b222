/*
 * Pins down the arithmetic that decides which option strikes are streamed: listing strikes between
 * two bounds, and turning a limit on data lines into a distance in points around the centre. The
 * expected values are exact doubles, so rounding and floor division are part of what is checked.
 */
#include "data/providers/ibkr/strike_window.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace pelko {
namespace {

TEST(StrikeRange, CountsRoundHalfToEvenAndStrikesComeFromTheirIndex) {
    struct Case {
        double lo, hi, step;
        std::vector<double> want;
    };
    // The number of steps is the rounded quotient: 12.5 / 5 = 2.5 goes to 2 and stops at 10, while
    // 17.5 / 5 = 3.5 goes to 4 and ends at 20, beyond the upper bound. Bounds 5700 and 5698 give
    // -0.4, which rounds to zero steps and one strike.
    for (const Case& c : {
             Case{100, 100, 5, {100.0}},
             Case{0, 12.5, 5, {0.0, 5.0, 10.0}},
             Case{0, 17.5, 5, {0.0, 5.0, 10.0, 15.0, 20.0}},
             Case{5700, 5698, 5, {5700.0}},
             Case{5700, 5690, 5, {}},
             Case{1, 10, 0, {}},
             Case{1, 10, -1, {}},
             Case{99.5, 101, 0.25, {99.5, 99.75, 100.0, 100.25, 100.5, 100.75, 101.0}},
             Case{4000, 4001, 0.1,
                  {4000.0, 4000.1, 4000.2, 4000.3, 4000.4, 4000.5, 4000.6, 4000.7, 4000.8, 4000.9, 4001.0}},
         }) {
        EXPECT_EQ(_strike_range(c.lo, c.hi, c.step), c.want) << c.lo << ".." << c.hi << " by " << c.step;
    }
    // Cents round ties to even on the stored value: 0.125 is exact and goes down, 0.375 up.
    EXPECT_EQ(_strike_range(0.125, 0.375, 0.25), (std::vector<double>{0.12, 0.38}));
}

TEST(SubscriptionRange, BudgetTable) {
    struct Case {
        int limit, reserved;
        double step, want;
        std::string message;  // empty: nothing logged
        std::string level;
    };
    // A strike costs two lines. For 100 with 3 reserved, 97 floors to 48 pairs, (48 - 1) floors to
    // 23 strikes per side, and 23 * 5 = 115 points.
    for (const Case& c : {
             Case{100, 3, 5.0, 115, "[OPTIONS] Data line budget: 100 limit \u2192 47.0 strikes (\u00b1115.0 pts) = 97.0 lines used", "INFO"},
             Case{100, 1, 5.0, 120, "[OPTIONS] Data line budget: 100 limit \u2192 49.0 strikes (\u00b1120.0 pts) = 99.0 lines used", "INFO"},
             Case{50, 3, 5.0, 55, "[OPTIONS] Data line budget: 50 limit \u2192 23.0 strikes (\u00b155.0 pts) = 49.0 lines used", "INFO"},
             Case{30, 3, 5.0, 30, "[OPTIONS] Data line budget: 30 limit \u2192 13.0 strikes (\u00b130.0 pts, min=50 exceeds budget)", "INFO"},
             Case{45, 3, 5.0, 50, "[OPTIONS] Data line budget: 45 limit \u2192 21.0 strikes (\u00b150.0 pts) = 45.0 lines used", "INFO"},
             Case{3, 3, 5.0, 50, "[OPTIONS] Data line limit (3) too low for options streaming", "WARNING"},
             Case{4, 3, 5.0, -5, "[OPTIONS] Data line budget: 4 limit \u2192 -1.0 strikes (\u00b1-5.0 pts, min=50 exceeds budget)", "INFO"},
             Case{6, 1, 5.0, 0, "[OPTIONS] Data line budget: 6 limit \u2192 1.0 strikes (\u00b10.0 pts, min=50 exceeds budget)", "INFO"},
             Case{0, 3, 5.0, 175, "", ""},
             Case{-1, 3, 2.5, 175, "", ""},
         }) {
        test::LogCapture log;
        EXPECT_EQ(calculate_subscription_range(c.limit, c.step, c.reserved), c.want) << c.limit << "/" << c.reserved;
        if (c.level.empty()) {
            EXPECT_TRUE(log.lines().empty()) << log.dump();
        } else {
            EXPECT_TRUE(log.contains(c.message, c.level)) << log.dump();
        }
    }
    // A limit of zero or below means no budget applies, so the default distance is returned; the
    // fourth argument replaces it.
    EXPECT_EQ(calculate_subscription_range(0, 5.0, 3, 240.0), 240.0);
}

TEST(SubscriptionRange, FloorDivisionOfStoredValues) {
    // The stored 0.1 is slightly above one tenth, so nine whole steps fit into 1.0, although plain
    // division rounds to 10.
    EXPECT_EQ(detail::floor_div(1.0, 0.1), 9.0);
    EXPECT_EQ(detail::floor_div(-1, 2), -1.0);
    EXPECT_EQ(detail::floor_div(115, 5), 23.0);
}

}  // namespace
}  // namespace pelko
