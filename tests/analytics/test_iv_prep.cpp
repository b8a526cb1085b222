/*
 * Checks how raw implied volatilities become one usable figure per strike. A reading counts as
 * priced only if it is finite and at least 0.02; per_strike_iv then averages the priced sides,
 * takes the single priced one, or falls back to a default.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/iv_prep.h"
#include "contract/strike_table.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(IvPrep, PricedReadings) {
    EXPECT_TRUE(is_priced_iv(0.02));
    EXPECT_FALSE(is_priced_iv(0.0199));
    EXPECT_FALSE(is_priced_iv(0.0));
    EXPECT_FALSE(is_priced_iv(NaN));
    EXPECT_FALSE(is_priced_iv(INF));
    EXPECT_TRUE(is_priced_iv("0.25"));
    EXPECT_FALSE(is_priced_iv(std::optional<double>{}));

    // Unpriced readings turn into NaN in place, so the output keeps its length and stays aligned
    // with the strikes.
    const std::vector<double> in{0.31, 0, 0.003, NaN, 0.02};
    const std::vector<double> out = priced_ivs(in);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], 0.31);
    EXPECT_TRUE(std::isnan(out[1]) && std::isnan(out[2]) && std::isnan(out[3]));
    EXPECT_EQ(out[4], 0.02);
}

TEST(IvPrep, PerStrikeIv) {
    StrikeTable t = StrikeTable::from_strikes({1, 2, 3, 4});
    EXPECT_EQ(per_strike_iv(t), (std::vector<double>(4, DEFAULT_IV)));  // neither column
    t.set_column("call_iv", std::vector<double>{0.31, 0.31, 0.0, 0.003});
    EXPECT_DOUBLE_EQ(per_strike_iv(t)[0], 0.31);  // one side, never halved toward a default
    // Row by row: only the call is priced; both are, so (0.31 + 0.29) / 2 = 0.30; neither is, so
    // 0.20; the call at 0.003 is below the floor, so the put's 0.27 stands alone.
    t.set_column("put_iv", std::vector<double>{NaN, 0.29, 0.0, 0.27});
    const std::vector<double> iv = per_strike_iv(t);
    EXPECT_DOUBLE_EQ(iv[0], 0.31);
    EXPECT_DOUBLE_EQ(iv[1], 0.30);
    EXPECT_DOUBLE_EQ(iv[2], 0.20);
    EXPECT_DOUBLE_EQ(iv[3], 0.27);
    EXPECT_TRUE(per_strike_iv(StrikeTable{}).empty());
    // Span form: an empty side beside a full one is a missing column.
    EXPECT_EQ(per_strike_iv(std::vector<double>{0.31}, std::vector<double>{}), (std::vector<double>{0.31}));
}

}  // namespace
}  // namespace pelko
