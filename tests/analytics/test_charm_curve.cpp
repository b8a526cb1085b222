/*
 * Checks the per-strike charm curve, which scales each strike's Black-Scholes charm by net open
 * interest, calls minus puts, and by the contract multiplier. The tests cover known values,
 * unusable input, zero time and the effect of the multiplier.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/charm_curve.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

// Each number fills its whole column. Calls and puts share one IV, so the expected values do not
// depend on how the two sides are combined.
StrikeTable chain(std::vector<double> strikes, double call_oi, double put_oi, double iv) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("call_oi", call_oi);
    t.set_column("put_oi", put_oi);
    t.set_column("call_iv", iv);
    t.set_column("put_iv", iv);
    return t;
}

TEST(CharmCurve, WorkedExamples) {
    CharmCurve cc;
    const ExposureCurve atm = cc.calculate_curve(chain({100}, 1000, 400, 0.20), 100.0);
    ASSERT_EQ(atm.values.size(), 1u);
    EXPECT_NEAR(atm.values[0], -21921.99, 1e-2);
    // (1000 - 400) * 100 = 60000 is net open interest times multiplier; dividing by it leaves the
    // charm of a single unit.
    EXPECT_NEAR(atm.values[0] / 60000.0, -0.365367, 1e-6);

    const ExposureCurve d = cc.calculate_curve(chain({5010, 4990}, 1000, 400, 0.15), 5000.0);
    // The strikes went in as 5010, 4990 and come back ascending, so values[0] belongs to 4990.
    ASSERT_EQ(d.strikes, (std::vector<double>{4990, 5010}));
    EXPECT_NEAR(d.values[0] / 60000.0, 224.267, 1e-3);
    EXPECT_NEAR(d.values[1] / 60000.0, -267.748, 1e-3);
    EXPECT_FALSE(d.level);  // a charm curve has no level
    EXPECT_EQ(d.spot_price, 5000.0);
}

TEST(CharmCurve, GuardsAndMissingColumns) {
    test::LogCapture logs;
    CharmCurve cc;
    EXPECT_TRUE(cc.calculate_curve(nullptr, 100.0).empty());
    EXPECT_EQ(cc.calculate_curve(chain({100}, 1, 1, 0.2), 0.0).spot_price, 0.0);
    StrikeTable t = StrikeTable::from_strikes({100});
    t.set_column("put_oi", 1.0);
    EXPECT_TRUE(cc.calculate_curve(t, 100.0).empty());
    EXPECT_TRUE(logs.contains("[CHARM] Missing required columns: ['call_oi']", "WARNING")) << logs.dump();
}

TEST(CharmCurve, ZeroTimeGivesZerosAndMultiplierScales) {
    const StrikeTable t = chain({4990, 5010}, 1000, 400, 0.15);
    // Zero time keeps one value per strike, each 0.0, rather than giving an empty curve.
    const ExposureCurve zero = CharmCurve().calculate_curve_at(t, 5000.0, 0.0);
    EXPECT_EQ(zero.values, (std::vector<double>{0.0, 0.0}));
    const ExposureCurve a = CharmCurve(0.05, 0.0, 1.0 / 365.0, 100).calculate_curve(t, 5000.0);
    const ExposureCurve b = CharmCurve(0.05, 0.0, 1.0 / 365.0, 50).calculate_curve(t, 5000.0);
    EXPECT_NEAR(b.values[0] * 2.0, a.values[0], 1e-6 * std::fabs(a.values[0]));
}

}  // namespace
}  // namespace pelko
