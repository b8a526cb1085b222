#pragma once
// The table form of the vanna and charm profile window tests: a chain of open interest from
// `lo` to `hi` every `step`, the spot, an explicit price range (for a profile that takes one) and
// the first and last price the profile must scan, none where it gives no curve at all.

#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "contract/feed_contract.h"

namespace pelko::test {

struct ProfileWindowCase {
    double spot, lo, hi, step;
    std::optional<std::pair<double, double>> range;
    std::optional<std::pair<double, double>> window;
};

// Every profile scans 200 prices, and a profile with a window reports the spot it was asked at.
inline void expect_window(const ExposureCurve& curve, const ProfileWindowCase& c) {
    SCOPED_TRACE(::testing::Message() << "spot " << c.spot << " on " << c.lo << ".." << c.hi);
    if (!c.window) {
        EXPECT_TRUE(curve.empty());
        return;
    }
    ASSERT_EQ(curve.strikes.size(), 200u);
    EXPECT_DOUBLE_EQ(curve.strikes.front(), c.window->first);
    EXPECT_DOUBLE_EQ(curve.strikes.back(), c.window->second);
    EXPECT_EQ(curve.spot_price, c.spot);
}

}  // namespace pelko::test
