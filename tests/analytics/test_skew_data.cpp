/*
 * Checks three steps that turn an option chain into skew data: a put skew figure, a cleaned set of
 * strikes with call and put IVs, and a smoothed smile. The put skew cases are rows of data: each
 * describes a chain by plain columns, which a helper turns into a strike table before the result
 * is compared with an optional expected value. The smoothing checks build evenly spaced points
 * from a list of IVs and recompute the kernel sums by hand. No state is shared between tests
 * except constant input vectors.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/skew_data.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The columns are matched by index: put_iv[i], put_delta[i] and call_iv[i] belong to strike[i].
// Strikes may come unsorted, and some cases rely on that.
struct Chain {
    std::vector<double> strike;
    std::vector<double> put_iv;
    std::vector<double> put_delta;  // empty: no delta column
    std::vector<double> call_iv;    // empty: a column of NaN
};

StrikeTablePtr table_of(const Chain& c) {
    auto t = std::make_shared<StrikeTable>(StrikeTable::from_strikes(c.strike));
    t->set_column("put_iv", c.put_iv);
    t->set_column("call_iv", c.call_iv.empty() ? std::vector<double>(c.strike.size(), NaN) : c.call_iv);
    // An absent column and a column of zeros are different inputs, so the column is only set when
    // the case gives deltas. Both must end in the fallback, and each has its own case.
    if (!c.put_delta.empty()) t->set_column("put_delta", c.put_delta);
    return t;
}

// The expected skew is in volatility points: a put IV of 0.24 against an ATM IV of 0.20 gives
// (0.24 - 0.20) * 100 = 4.0. An empty expected value means that no skew may be returned.
struct SkewCase {
    std::string name;
    Chain chain;
    std::optional<double> spot;
    std::optional<double> atm;
    std::optional<double> expected;
};

// Strikes 95..99 below a spot of 100, plus 101 above it.
const std::vector<double> K6{95, 96, 97, 98, 99, 101};
// The fallback mean of 97, 96 and 95 is 0.24, which is also the IV of 96 alone. A case using these
// IVs therefore cannot tell a pick of 96 from the fallback, which is why IVD exists.
const std::vector<double> IV6{0.25, 0.24, 0.23, 0.22, 0.21, 0.19};
// For the delta search: 96 stands apart, so its own IV (7.0 over ATM 0.20) never matches the
// fallback's mean of 97, 96 and 95 (5.0).
const std::vector<double> IVD{0.25, 0.27, 0.23, 0.22, 0.21, 0.19};

// The search looks for the put delta nearest -0.25 and accepts it at a distance of 0.09 but not
// 0.11. In the tie case, 96 at -0.20 and 97 at -0.30 are both 0.05 away; 96 wins with (0.27 -
// 0.20) * 100 = 7.0, where 97 would give 3.0. Fewer than five usable puts below the spot give no
// skew, even when one has a delta of exactly -0.25.
std::vector<SkewCase> skew_cases() {
    return {
        {"no spot", {K6, IV6, {}, {}}, std::nullopt, 0.20, std::nullopt},
        {"non-finite spot", {K6, IV6, {}, {}}, INF, 0.20, std::nullopt},
        {"NaN spot", {K6, IV6, {}, {}}, NaN, 0.20, std::nullopt},
        {"no ATM IV", {K6, IV6, {}, {}}, 100.0, std::nullopt, std::nullopt},
        {"NaN ATM IV", {K6, IV6, {}, {}}, 100.0, NaN, std::nullopt},
        {"ATM IV below the priced floor", {K6, IV6, {}, {}}, 100.0, 0.015, std::nullopt},
        // Fallback: 97, 96, 95 averaged = 0.24.
        {"ATM IV at the priced floor", {K6, IV6, {}, {}}, 100.0, 0.02, (0.24 - 0.02) * 100},
        {"no delta column: 3rd to 5th puts below the spot", {K6, IV6, {}, {}}, 100.0, 0.20, 4.0},
        {"all deltas 0: the fallback", {K6, IV6, {0, 0, 0, 0, 0, 0}, {}}, 100.0, 0.20, 4.0},
        {"only 4 priced puts below the spot", {K6, {0.25, 0.24, 0.23, 0.0, 0.21, 0.19}, {}, {}}, 100.0, 0.20,
         std::nullopt},
        {"4 rows even with a perfect delta", {{96, 97, 98, 99}, {0.25, 0.24, 0.23, 0.22}, {-0.1, -0.25, -0.3, -0.4}, {}},
         100.0, 0.20, std::nullopt},
        {"5 rows: the search runs", {{95, 96, 97, 98, 99}, {0.26, 0.25, 0.24, 0.23, 0.22}, {-0.1, -0.25, -0.3, -0.4, -0.45}, {}},
         100.0, 0.20, (0.25 - 0.20) * 100},
        {"best at distance 0.11: the fallback", {K6, IVD, {-0.05, -0.36, -0.40, -0.45, -0.48, -0.6}, {}}, 100.0, 0.20,
         5.0},
        {"best at distance 0.09: that put", {K6, IVD, {-0.05, -0.34, -0.40, -0.45, -0.48, -0.6}, {}}, 100.0, 0.20,
         7.0},
        {"a tie keeps the lower strike", {K6, IVD, {-0.05, -0.20, -0.30, -0.45, -0.48, -0.6}, {}}, 100.0, 0.20,
         7.0},
        {"an unpriced put is skipped in the search", {K6, {0.25, 0.0, 0.23, 0.22, 0.21, 0.19}, {-0.05, -0.25, -0.30, -0.45, -0.48, -0.6}, {}},
         100.0, 0.20, 3.0},  // 97 at distance 0.05
        {"a NaN delta never wins", {K6, IV6, {-0.05, NaN, -0.27, -0.45, -0.48, -0.6}, {}}, 100.0, 0.20,
         (0.23 - 0.20) * 100},
        {"a put at the spot: not in the search", {{95, 96, 97, 98, 99, 100}, {0.25, 0.24, 0.23, 0.22, 0.21, 0.30},
          {-0.6, -0.55, -0.5, -0.45, -0.40, -0.25}, {}}, 100.0, 0.20, 4.0},
        {"a put at the spot: not in the fallback", {{96, 97, 98, 99, 100, 101}, {0.25, 0.24, 0.23, 0.22, 0.30, 0.19}, {}, {}},
         100.0, 0.20, std::nullopt},
        {"unsorted rows are read in strike order", {{99, 95, 101, 97, 96, 98}, {0.21, 0.25, 0.19, 0.23, 0.24, 0.22}, {}, {}},
         100.0, 0.20, 4.0},
        {"selected put 0.225 against ATM 0.20", {K6, {0.25, 0.24, 0.225, 0.22, 0.21, 0.19}, {-0.1, -0.15, -0.25, -0.35, -0.4, -0.6}, {}},
         100.0, 0.20, 2.5},
        {"selected put 0.19 against ATM 0.20: inverted", {K6, {0.25, 0.24, 0.19, 0.22, 0.21, 0.19}, {-0.1, -0.15, -0.25, -0.35, -0.4, -0.6}, {}},
         100.0, 0.20, -1.0},
        // Non-finite strikes leave the chain before anything counts them.
        {"an infinite strike is not a row", {{INF, 96, 97, 98, 99}, {0.26, 0.25, 0.24, 0.23, 0.22}, {}, {}}, 100.0, 0.20,
         std::nullopt},
        {"a NaN strike is not a row", {{NaN, 95, 96, 97, 98, 99}, {0.40, 0.25, 0.24, 0.23, 0.22, 0.21}, {-0.25, -0.1, -0.1, -0.1, -0.1, -0.1}, {}},
         100.0, 0.20, 4.0},
    };
}

TEST(SkewData, PutSkewCases) {
    for (const SkewCase& c : skew_cases()) {
        // All cases run inside one test, so the name is attached to any failure to show which row
        // broke.
        SCOPED_TRACE(c.name);
        const std::optional<double> got = _compute_put_skew(table_of(c.chain), c.spot, c.atm);
        // A fatal check, because the comparison below dereferences both optionals. Once they agree
        // on having a value, testing got alone is enough.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

TEST(SkewData, PutSkewWithoutAChain) {
    EXPECT_FALSE(_compute_put_skew(nullptr, 100.0, 0.20));
    EXPECT_FALSE(_compute_put_skew(std::make_shared<StrikeTable>(), 100.0, 0.20));
    // This table has rows but no put_iv column, unlike the two above, which have no rows to read.
    auto no_put = std::make_shared<StrikeTable>(StrikeTable::from_strikes(K6));
    EXPECT_FALSE(_compute_put_skew(no_put, 100.0, 0.20));
}

TEST(SkewData, ExtractKeepsStrikesPricedOnEitherSide) {
    // Unsorted, a dead strike, a call-only and a put-only strike, and strikes that are not numbers.
    const Chain c{{5810, 5790, 5800, 5820, INF, NaN, 1e9},
                  {NaN, 0.21, 0.015, NaN, 0.3, 0.3, NaN},
                  {},
                  {0.17, 0.0, 0.19, 0.015, 0.3, 0.3, 0.5}};
    const SkewData d = _extract_skew_data(table_of(c), 5800.0);
    // The result is in ascending strike order. 5820 is gone because its only IV, a call at 0.015,
    // is too low to count as priced, while 1e9 stays: distance from the spot is no reason to drop
    // a strike.
    EXPECT_EQ(d.strikes, (std::vector<double>{5790, 5800, 5810, 1e9}));
    ASSERT_EQ(d.call_iv.size(), 4u);
    EXPECT_EQ(d.call_iv[0], 0.0);  // kept as it was: the put side priced it
    EXPECT_EQ(d.put_iv[0], 0.21);
    // The same 0.015 that could not keep 5820 survives here unchanged, because the call at 0.19
    // keeps 5800. Filtering decides on whole strikes and does not blank the weaker side.
    EXPECT_EQ(d.put_iv[1], 0.015);
    // Index 2 is 5810, which only its call priced, so the missing put stays NaN and does not
    // become 0.
    EXPECT_TRUE(std::isnan(d.put_iv[2]));
    EXPECT_EQ(d.call_iv[3], 0.5);
}

TEST(SkewData, ExtractEmptyForMissingInput) {
    const StrikeTablePtr t = table_of({{5790, 5800}, {0.2, 0.2}, {}, {}});
    EXPECT_TRUE(_extract_skew_data(nullptr, 5800.0).empty());
    EXPECT_TRUE(_extract_skew_data(t, std::nullopt).empty());
    EXPECT_TRUE(_extract_skew_data(t, INF).empty());
    EXPECT_TRUE(_extract_skew_data(std::make_shared<StrikeTable>(), 5800.0).empty());
    auto no_put = std::make_shared<StrikeTable>(StrikeTable::from_strikes({5790, 5800}));
    no_put->set_column("call_iv", std::vector<double>{0.2, 0.2});
    // Both calls are priced at 0.2, yet the missing put column alone empties all three vectors.
    const SkewData d = _extract_skew_data(no_put, 5800.0);
    EXPECT_TRUE(d.strikes.empty() && d.call_iv.empty() && d.put_iv.empty());
    // The control: the same table with a finite spot gives data, so the empty results above came
    // from the spot.
    EXPECT_FALSE(_extract_skew_data(t, 5800.0).empty());
}

// Places the IVs at strikes 5700, 5710, 5720 and so on, so one position is always 10 points.
SmilePoints points_of(const std::vector<double>& ivs) {
    SmilePoints p;
    for (std::size_t i = 0; i < ivs.size(); ++i) p.emplace_back(5700.0 + 10.0 * static_cast<double>(i), ivs[i]);
    return p;
}

TEST(SkewData, SmoothingWeights) {
    // Six points are too few to smooth.
    const SmilePoints six = points_of({0.3, 0.1, 0.4, 0.1, 0.5, 0.9});
    // Compared exactly, since too short a smile must come back untouched, not merely close.
    EXPECT_EQ(_smooth_smile(six), six);
    EXPECT_TRUE(_smooth_smile({}).empty());

    // A flat smile stays flat up to both ends.
    for (const auto& [k, iv] : _smooth_smile(points_of(std::vector<double>(7, 0.2)))) EXPECT_NEAR(iv, 0.2, 1e-15);

    // A lone spike is gone before the kernel runs.
    const SmilePoints spiked = _smooth_smile(points_of({0.2, 0.2, 0.2, 2.0, 0.2, 0.2, 0.2}));
    // The median of 0.2, 2.0 and 0.2 is 0.2, so the kernel sees a flat row. Without the median
    // step the spike would leak into its neighbours.
    for (const auto& [k, iv] : spiked) EXPECT_NEAR(iv, 0.2, 1e-15);

    // A ramp: the median keeps it, the kernel weighs 1, 0.8007, 0.4111, 0.1353 and renormalises
    // at the ends over the neighbours that exist.
    const std::vector<double> ramp{0.10, 0.11, 0.12, 0.13, 0.14, 0.15, 0.40};
    const SmilePoints out = _smooth_smile(points_of(ramp));
    ASSERT_EQ(out.size(), 7u);
    // Gaussian weights exp(-d * d / 4.5) for neighbours 1, 2 and 3 positions away, which is a
    // standard deviation of 1.5 positions.
    const double w1 = std::exp(-1 / 4.5), w2 = std::exp(-4 / 4.5), w3 = std::exp(-9 / 4.5);
    EXPECT_NEAR(w1, 0.8007, 1e-4);
    EXPECT_NEAR(w2, 0.4111, 1e-4);
    EXPECT_NEAR(w3, 0.1353, 1e-4);
    // med = 0.10 .. 0.15, then the copied end 0.40 (the 6th is the middle of 0.14, 0.15, 0.40).
    const std::vector<double> med{0.10, 0.11, 0.12, 0.13, 0.14, 0.15, 0.40};
    // The left end has no neighbours before it, so four terms remain: about 0.2550 / 2.3472 =
    // 0.1086. Dividing by the full weight of 3.6944 would pull the end towards zero.
    EXPECT_NEAR(out[0].second, (med[0] + med[1] * w1 + med[2] * w2 + med[3] * w3) / (1 + w1 + w2 + w3), 1e-15);
    EXPECT_NEAR(1 + w1 + w2 + w3, 2.3472, 1e-4);
    // The middle point is the only one of the seven with three neighbours on both sides, so it
    // alone uses the full weight: about 0.5127 / 3.6944 = 0.1388.
    EXPECT_NEAR(out[3].second,
                (med[3] + (med[2] + med[4]) * w1 + (med[1] + med[5]) * w2 + (med[0] + med[6]) * w3) /
                    (1 + 2 * (w1 + w2 + w3)),
                1e-15);
    EXPECT_NEAR(1 + 2 * (w1 + w2 + w3), 3.6944, 1e-4);
    // The median step copies the end, so 0.40 enters the kernel with weight 1 and comes out near
    // 0.2536.
    EXPECT_NEAR(out[6].second, (med[6] + med[5] * w1 + med[4] * w2 + med[3] * w3) / (1 + w1 + w2 + w3), 1e-15);
    // Smoothing changes the IVs only; the strikes keep their values and order.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].first, 5700.0 + 10.0 * static_cast<double>(i));
}

}  // namespace
}  // namespace pelko
