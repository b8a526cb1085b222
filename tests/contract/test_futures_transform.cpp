/*
 * Checks the linear conversion display = index × mult + additive, its inverse, and the equality
 * and text form of the value. The default value changes nothing and counts as inactive.
 */
#include "contract/futures_transform.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(FuturesTransform, IdentityAndWorkedConversions) {
    const FuturesTransform def;
    EXPECT_EQ(def, IDENTITY_TRANSFORM);
    EXPECT_FALSE(def.active());
    EXPECT_EQ(def.to_display(100.0), 100.0);
    EXPECT_EQ(def.to_index(100.0), 100.0);

    struct Case { double mult, additive, index, display; };
    // Forward, 100 × 1.5 + 2 = 152; back, (152 − 2) / 1.5 = 100. These numbers are exact in
    // binary, so plain equality holds.
    for (auto c : {Case{1.0, 12.5, 200.0, 212.5}, Case{1.5, 2.0, 100.0, 152.0}}) {
        const FuturesTransform t(c.mult, c.additive);
        EXPECT_TRUE(t.active());
        EXPECT_EQ(t.to_display(c.index), c.display);
        EXPECT_EQ(t.to_index(c.display), c.index);
    }
    // A zero multiplier does not divide.
    EXPECT_EQ(FuturesTransform(0.0, 3.0).to_index(42.0), 42.0);
    EXPECT_EQ(FuturesTransform(-0.0, 3.0).to_index(42.0), 42.0);
    // −0.0 counts as no basis; NaN counts as active.
    EXPECT_FALSE(FuturesTransform(1.0, -0.0).active());
    // NaN is not zero, so it gets past the zero-multiplier check and to_index yields NaN instead
    // of the input.
    EXPECT_TRUE(FuturesTransform(std::numeric_limits<double>::quiet_NaN(), 0.0).active());
    EXPECT_TRUE(std::isnan(FuturesTransform(std::numeric_limits<double>::quiet_NaN()).to_index(1.0)));
}

TEST(FuturesTransform, ValueEqualityAndTextForm) {
    EXPECT_EQ(FuturesTransform(1.005, 0.0), FuturesTransform(1.005));
    EXPECT_FALSE(FuturesTransform(1.005, 0.0) == FuturesTransform(1.005, 0.5));
    EXPECT_EQ(IDENTITY_TRANSFORM.to_string(), "FuturesTransform(mult=1.0, additive=0.0)");
    EXPECT_EQ(FuturesTransform(41.2, -3.25).to_string(), "FuturesTransform(mult=41.2, additive=-3.25)");
    // The text carries as many digits as the double needs: 17 here, three for 41.2.
    EXPECT_EQ(FuturesTransform(504.0 / 501.0).to_string(), "FuturesTransform(mult=1.0059880239520957, additive=0.0)");
}

}  // namespace
}  // namespace pelko
