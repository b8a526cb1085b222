/*
 * Checks the one-day expected move derived from a previous close and a VIX reading. One worked
 * example fixes the formula, the levels on both sides and the log line. The other test feeds
 * unusable numbers and expects the same error record each time.
 */
#include "analytics/expected_move_calculator.h"
#include "analytics/expected_move_calculator_probe.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace pelko {
namespace {

TEST(ExpectedMoveCalculator, WorkedExampleGivesExactLevelsAroundThePreviousClose) {
    test::LogCapture logs;
    // 15.50 percent a year over the square root of 252 trading days is about 0.976 percent a day,
    // and 5800 times that is 56.632 points.
    const auto r = ExpectedMoveCalculator{}.get_expected_move_levels(5800.0, 15.50);
    ASSERT_TRUE(r.valid());
    EXPECT_NEAR(*r.expected_move, 56.632, 5e-4);
    EXPECT_NEAR(*r.upper_level, 5856.632, 5e-4);
    EXPECT_NEAR(*r.lower_level, 5743.368, 5e-4);
    // Exact, not rounded: the half-width is the formula's value to the last bit.
    EXPECT_DOUBLE_EQ(*r.expected_move, 5800.0 * (15.50 / 100.0) / std::sqrt(252.0));
    // Exact equality holds because each level is one addition or subtraction on the unrounded
    // move.
    EXPECT_EQ(*r.upper_level, 5800.0 + *r.expected_move);
    EXPECT_EQ(*r.lower_level, 5800.0 - *r.expected_move);
    EXPECT_EQ(r.reference_price, 5800.0);
    EXPECT_EQ(r.vix_used, 15.50);
    EXPECT_EQ(r.method, "theoretical_vix");
    EXPECT_TRUE(logs.contains("[EM] VIX: 15.50 -> Daily Vol: 0.98% -> Move: +/- 56.63 pts", "INFO"));
}

TEST(ExpectedMoveCalculator, RefusedInputsGiveTheErrorRecordOfZeros) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double close, vix;
        const char* message;
    };
    const Case cases[] = {
        {-1.0, 15.0, "[EM] Invalid inputs: Price=-1.0, VIX=15.0"},
        {0.0, 15.5, "[EM] Invalid inputs: Price=0.0, VIX=15.5"},
        {5800.0, 0.0, "[EM] Invalid inputs: Price=5800.0, VIX=0.0"},
        {5800.0, -2.25, "[EM] Invalid inputs: Price=5800.0, VIX=-2.25"},
        // Not numbers at all would otherwise slip past the sign test as NaN levels.
        {nan, 15.0, "[EM] Invalid inputs: Price="},
        {5800.0, inf, "[EM] Invalid inputs: Price=5800.0, VIX="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh capture for each case keeps an earlier case's message from satisfying this one.
        test::LogCapture logs;
        const auto r = ExpectedMoveCalculator{}.get_expected_move_levels(c.close, c.vix);
        EXPECT_EQ(r, ExpectedMoveCalculatorProbe::default_levels());
        EXPECT_TRUE(logs.contains(c.message, "ERROR")) << logs.dump();
        // A refused input must not also log the success line.
        EXPECT_FALSE(logs.contains("[EM] VIX:"));
    }
    const auto d = ExpectedMoveCalculatorProbe::default_levels();
    EXPECT_EQ(d.method, "error");
    // The fields hold real zeros and are not unset, so a caller has to ask valid() before using
    // the levels.
    for (auto v : {d.upper_level, d.lower_level, d.reference_price, d.expected_move, d.vix_used}) EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(d.valid());
}

}  // namespace
}  // namespace pelko
