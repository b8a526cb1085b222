#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "analytics/option_chain_fixture.h"
#include "analytics/profile_window_case.h"
#include "analytics/vanna_curve.h"
#include "analytics/vanna_profile.h"
#include "analytics/vanna_profile_probe.h"

namespace pelko {
namespace {

using test::oi_ladder;

TEST(VannaProfile, WindowCases) {
    using Window = std::pair<double, double>;
    const test::ProfileWindowCase cases[] = {
        {5000, 4500, 5500, 50, {}, Window{4500, 5500}},
        {400, 300, 700, 10, {}, Window{300, 600}},  // half-width floor of 200 points
        {6000, 5800, 6100, 10, {}, Window{5800, 6100}},
        {5050, 4000, 5000, 50, {}, Window{4545, 5000}},
        {5000, 5600, 5800, 50, {}, {}},  // the chain lies beyond the window
        {5000, 5000, 5000, 50, {}, {}},  // a single strike
    };
    const auto flat = [](double) { return 100.0; };
    for (const auto& c : cases) {
        test::expect_window(VannaProfile().calculate_curve(oi_ladder(c.lo, c.hi, c.step, flat), c.spot), c);
    }
    // Spot above the chain's reach: window past the high end's value, the last value at spot.
    const ExposureCurve above = VannaProfile().calculate_curve(oi_ladder(4000, 5000, 50, [](double k) { return k - 4600; }), 5050);
    EXPECT_EQ(above.net_at_spot, above.values.back());
}

TEST(VannaProfile, EmptyRecordCases) {
    VannaProfile vp;
    const StrikeTable ok = oi_ladder(4500, 5500, 50, [](double) { return 1.0; });
    EXPECT_TRUE(vp.calculate_curve(ok, 0.0).empty());
    EXPECT_EQ(vp.calculate_curve(ok, -5.0).spot_price, 0.0);
    StrikeTable no_put = StrikeTable::from_strikes({4900, 5100});
    no_put.set_column("call_oi", 1.0);
    EXPECT_TRUE(vp.calculate_curve(no_put, 5000).empty());
    EXPECT_TRUE(vp.calculate_curve(nullptr, 5000).empty());
    EXPECT_TRUE(vp.calculate_curve_at(ok, 5000, 0.0).empty());
}

TEST(VannaProfile, NoNetOpenInterestIsFlatWithoutFlip) {
    const StrikeTable t = oi_ladder(4500, 5500, 50, [](double) { return 0.0; });
    const ExposureCurve d = VannaProfile().calculate_curve(t, 5000);
    ASSERT_EQ(d.values.size(), 200u);
    for (double v : d.values) EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(d.level.has_value());
    EXPECT_EQ(d.net_at_spot, 0.0);
}

TEST(VannaProfile, MatchesTheStrikeCurveSummedAtSpot) {
    // The profile at a scanned price equals the sum of the per-strike vanna bars at that price.
    const StrikeTable t = oi_ladder(4800, 5200, 25, [](double k) { return (k < 5000 ? -300.0 : 500.0) + k * 0.01; });
    VannaProfile vp(0.05, 0.0, 2.0 / 365.0);
    const ExposureCurve d = vp.calculate_curve(t, 5000);
    ASSERT_EQ(d.strikes.size(), 200u);
    for (std::size_t j : {0u, 57u, 133u, 199u}) {
        const ExposureCurve bars = VannaCurve(0.05, 0.0, 2.0 / 365.0).calculate_curve(t, d.strikes[j]);
        double sum = 0.0;
        for (double v : bars.values) sum += v;
        EXPECT_NEAR(d.values[j], sum, 1e-7 * std::max(1.0, std::fabs(sum))) << j;
    }
    // Puts below, calls above: vanna positive on both wings; a sign change exists in the window.
    EXPECT_TRUE(d.level.has_value());
    EXPECT_GT(*d.level, d.strikes.front());
    EXPECT_LT(*d.level, d.strikes.back());
}

TEST(VannaProfile, OneSignedProfileHasNoFlip) {
    // Puts only, at the lowest strike: every scanned price lies at or above it, so vanna is positive.
    const StrikeTable t = oi_ladder(5000, 5400, 50, [](double k) { return k == 5000 ? -100.0 : 0.0; });
    const ExposureCurve d = VannaProfile().calculate_curve(t, 5000);
    ASSERT_FALSE(d.empty());
    for (double v : d.values) EXPECT_GE(v, 0.0);
    EXPECT_FALSE(d.level.has_value());
}

TEST(VannaProfile, FindFlipRules) {
    const std::vector<double> s = {100, 105, 110, 115};
    EXPECT_FALSE(VannaProfileProbe::find_flip(s, std::vector<double>{1, 2, 3, 4}, 107).has_value());
    // Crossings at i = 0 (lower 100) and i = 2 (lower 110); spot 105 lies 5 from both: the lower.
    EXPECT_DOUBLE_EQ(*VannaProfileProbe::find_flip(s, std::vector<double>{-1, 1, 1, -1}, 105), 102.5);
    EXPECT_DOUBLE_EQ(*VannaProfileProbe::find_flip(s, std::vector<double>{-1, 1, 1, -1}, 109), 112.5);
    // A value of exactly 0 crosses with its non-zero neighbours.
    EXPECT_DOUBLE_EQ(*VannaProfileProbe::find_flip(s, std::vector<double>{2, 0, 0, 0}, 100), 105.0);
}

}  // namespace
}  // namespace pelko
