/*
 * Checks the dealer-side delta curve built from a chain's deltas and open interest. Unusable input
 * must give an empty record, and a missing column must also be named in the log. The worked values
 * then pin the sign, the clipping and the summing of repeated strikes. The zero-cross search is
 * tested directly through a probe, and last through the level of a computed curve.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/delta_curve.h"
#include "analytics/delta_curve_probe.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Each side's deltas come before its open interest in the arguments, while the columns are set
// with open interest first. All vectors need one entry per strike.
StrikeTable chain(std::vector<double> strikes, std::vector<double> call_delta, std::vector<double> call_oi,
                  std::vector<double> put_delta, std::vector<double> put_oi) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("call_oi", std::move(call_oi));
    t.set_column("put_oi", std::move(put_oi));
    t.set_column("call_delta", std::move(call_delta));
    t.set_column("put_delta", std::move(put_delta));
    return t;
}

// A null table, an empty table and a zero spot share one result: net and spot are 0.0, and only
// the level is left unset.
TEST(DeltaCurve, EmptyRecord) {
    DeltaCurve dc;
    const StrikeTable t = chain({100}, {0.6}, {10}, {-0.4}, {5});
    for (const ExposureCurve& d : {dc.calculate_curve(nullptr, 100.0), dc.calculate_curve(StrikeTable(), 100.0),
                               dc.calculate_curve(t, 0.0)}) {
        EXPECT_TRUE(d.strikes.empty());
        EXPECT_EQ(d.net_at_spot, 0.0);
        EXPECT_FALSE(d.level);
        EXPECT_EQ(d.spot_price, 0.0);
    }
}

TEST(DeltaCurve, MissingDeltaColumnWarnsWithAvailableColumns) {
    test::LogCapture logs;
    StrikeTable t = StrikeTable::from_strikes({100});
    // A single number fills the whole column. The order of these calls matters, because the
    // warning lists the available columns in that order.
    t.set_column("call_oi", 1.0);
    t.set_column("put_oi", 1.0);
    t.set_column("call_delta", 0.5);
    EXPECT_TRUE(DeltaCurve().calculate_curve(t, 100.0).empty());
    EXPECT_TRUE(logs.contains("[DEX] Missing required columns: ['put_delta']. Available: ['strike', 'call_oi', "
                              "'put_oi', 'call_delta']",
                              "WARNING"))
        << logs.dump();
}

TEST(DeltaCurve, WorkedValueClippingAndSums) {
    const ExposureCurve one = DeltaCurve().calculate_curve(chain({100}, {0.6}, {10}, {-0.4}, {5}), 100.0);
    ASSERT_EQ(one.values.size(), 1u);
    // 0.6 * 10 - 0.4 * 5 is 4. The default multiplier and the spot of 100 scale it by 10000, and
    // the sign is flipped.
    EXPECT_DOUBLE_EQ(one.values[0], -40000.0);

    // 1.3 -> 1.0, 0.2 -> 0.0, -1.5 -> -1.0, NaN and infinity -> 0; 105 listed twice.
    const StrikeTable t = chain({110, 105, 105, 100}, {NaN, 1.3, Inf, 0.5}, {1, 2, 3, 4}, {-1.5, 0.2, -0.5, -Inf},
                                {10, 20, 30, 40});
    // A multiplier and spot of 1 leave the bare sums visible. The two rows at 105 give -2 and 15,
    // so that strike holds 13; with -2 at 100 and 10 at 110 the net is 21.
    const ExposureCurve d = DeltaCurve(1).calculate_curve(t, 1.0);
    ASSERT_EQ(d.strikes, (std::vector<double>{100, 105, 110}));
    EXPECT_DOUBLE_EQ(d.values[0], -(0.5 * 4));
    EXPECT_DOUBLE_EQ(d.values[1], -(1.0 * 2 + 0.0 * 20) - (0.0 * 3 - 0.5 * 30));
    EXPECT_DOUBLE_EQ(d.values[2], -(0.0 * 1 - 1.0 * 10));
    EXPECT_DOUBLE_EQ(*d.net_at_spot, d.values[0] + d.values[1] + d.values[2]);
    EXPECT_EQ(d.spot_price, 1.0);
}

TEST(DeltaCurve, ZeroCrossCases) {
    struct Case { std::vector<double> strikes, values; double spot, expected; };
    // A crossing is interpolated: from -2 at 100 to 3 at 105 it lies at 100 + 5 * 2 / 5 = 102.
    // With several, the one whose lower strike is nearest the spot wins. For a spot of 108 the
    // lower strikes 100 and 110 are 8 and 2 away, so 119 is chosen although the crossing at 101 is
    // closer.
    const Case cases[] = {
        {{100, 105}, {-2, 3}, 101, 102.0},
        {{100, 105}, {4, 2}, 101, 101.0},         // never changes sign: the spot
        {{100}, {4}, 99, 99.0},                   // a single strike
        {{}, {}, 42, 42.0},
        {{100, 105, 110}, {-1, 1, -1}, 106, 107.5},
        {{100, 105, 110}, {-1, 1, -1}, 102.5, 102.5},  // tie: the lower crossing
        {{100, 110, 120}, {-1, 9, -1}, 108, 119.0},    // measured from the lower strike
        {{100, 105, 110}, {5, 0, -3}, 103, 105.0},
        {{100, 105, 110}, {5, 0, -3}, 108, 105.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DeltaCurveProbe::find_zero_cross(c.strikes, c.values, c.spot), c.expected) << c.spot;
    }
}

TEST(DeltaCurve, ZeroCrossOfTheBars) {
    // Calls heavy above the spot, puts heavy below: DEX negative low, positive high.
    const StrikeTable t = chain({100, 105}, {0.0, 0.0}, {0, 0}, {-0.5, -0.5}, {10, 0});
    // The puts at 100 give -(-0.5 * 10) = 5, and 105 has no open interest and gives 0. A value of
    // exactly zero counts as a crossing at its own strike.
    const ExposureCurve d = DeltaCurve(1).calculate_curve(t, 101.0);
    ASSERT_EQ(d.values.size(), 2u);
    EXPECT_GT(d.values[0], 0.0);
    EXPECT_EQ(d.values[1], 0.0);
    EXPECT_DOUBLE_EQ(*d.level, 105.0);
}

}  // namespace
}  // namespace pelko
