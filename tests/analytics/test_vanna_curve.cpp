/*
 * Checks the vanna exposure per strike, from missing input through worked values to the handling
 * of odd rows. A table of call and put open interest, with optional IV columns, goes into a
 * calculator, which returns strikes and values matched by index. Many checks compare two runs,
 * where a simpler reference table must reproduce the result of the harder one. The time to expiry
 * comes either from the calculator's own attribute or as an argument, and the last test relies on
 * the argument form to share vanna and charm calculators between threads.
 */
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "analytics/charm_curve.h"
#include "analytics/charm_profile.h"
#include "analytics/vanna_curve.h"
#include "analytics/option_chain_fixture.h"
#include "analytics/vanna_profile.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using test::oi_chain;

TEST(VannaCurve, EmptyRecordForNoTableNoRowsOrNoSpot) {
    VannaCurve vc;
    const StrikeTable empty;
    // A valid table, so the last two calls below can only come back empty because of their spot.
    const StrikeTable t = oi_chain({100}, {1000}, {400});
    for (const ExposureCurve& d : {vc.calculate_curve(nullptr, 100.0), vc.calculate_curve(empty, 100.0),
                               vc.calculate_curve(t, 0.0), vc.calculate_curve(t, -1.0)}) {
        EXPECT_TRUE(d.strikes.empty());
        EXPECT_TRUE(d.values.empty());
        EXPECT_FALSE(d.level);
        // The record does not echo the spot it was given, neither 100 nor -1.
        EXPECT_EQ(d.spot_price, 0.0);
        EXPECT_FALSE(d.net_at_spot.has_value());
    }
}

TEST(VannaCurve, MissingOpenInterestColumnWarnsAndYieldsEmpty) {
    test::LogCapture logs;
    StrikeTable t = StrikeTable::from_strikes({100});
    t.set_column("call_oi", 10.0);
    const ExposureCurve d = VannaCurve().calculate_curve(t, 100.0);
    EXPECT_TRUE(d.empty());
    // The message names only the absent column; call_oi was set and is not listed.
    EXPECT_TRUE(logs.contains("[VANNA] Missing required columns: ['put_oi']", "WARNING")) << logs.dump();
}

TEST(VannaCurve, WorkedExampleAtTheMoney) {
    StrikeTable t = oi_chain({100}, {1000}, {400});
    t.set_column("call_iv", 0.20);
    t.set_column("put_iv", 0.20);
    VannaCurve vc;
    vc.ttm = 1.0 / 365.0;
    const ExposureCurve d = vc.calculate_curve(t, 100.0);
    ASSERT_EQ(d.strikes.size(), 1u);
    // The figure agrees with Black-Scholes vanna, -pdf(d1) * d2 / sigma, at a rate of 0.05: d1 =
    // 0.0183 and d2 = 0.0079 give about -0.01566. Times 600 net contracts and 100 this is -939.5.
    EXPECT_NEAR(d.values[0], -939.514, 1e-3);
    EXPECT_FALSE(d.level);  // a vanna curve has no level
    EXPECT_EQ(d.spot_price, 100.0);
}

TEST(VannaCurve, WorkedExampleAroundFiveThousand) {
    // Unit vanna x 600 net contracts x 100.
    StrikeTable t = oi_chain({4990, 5010}, {1000, 1000}, {400, 400});
    t.set_column("call_iv", 0.15);
    t.set_column("put_iv", 0.15);
    const ExposureCurve d = VannaCurve().calculate_curve(t, 5000.0);
    ASSERT_EQ(d.values.size(), 2u);
    // At this spot the unit value also shows a factor of spot * 0.01, here 50: -0.6874 * 50 =
    // -34.37. In the example at 100 that factor is 1 and stays invisible. The sign turns between
    // the strikes because d2 is positive below the spot and negative above it.
    EXPECT_NEAR(d.values[0] / 60000.0, -34.3688, 1e-4);
    EXPECT_NEAR(d.values[1] / 60000.0, 31.1838, 1e-4);
}

TEST(VannaCurve, ImpliedVolatilityPreparationPerRow) {
    // Each row alone, priced by its prepared volatility; the expected volatility reproduces it.
    struct Case { double call_iv, put_iv, expected; };
    // One usable side is taken alone, two are averaged (0.25 and 0.35 give 0.30), and with none
    // left the row falls back to 0.20. An IV of 0.01 counts as unusable, just like NaN.
    const Case cases[] = {{0.25, 0.0, 0.25}, {0.25, 0.35, 0.30}, {0.01, NaN, 0.20}};
    for (const Case& c : cases) {
        StrikeTable t = oi_chain({5010}, {1000}, {400});
        t.set_column("call_iv", std::vector<double>{c.call_iv});
        t.set_column("put_iv", std::vector<double>{c.put_iv});
        StrikeTable ref = oi_chain({5010}, {1000}, {400});
        ref.set_column("call_iv", c.expected);
        ref.set_column("put_iv", c.expected);
        EXPECT_DOUBLE_EQ(VannaCurve().calculate_curve(t, 5000.0).values[0],
                         VannaCurve().calculate_curve(ref, 5000.0).values[0])
            << c.call_iv << "/" << c.put_iv;
    }
    // No volatility columns at all: every row at 0.20.
    StrikeTable bare = oi_chain({5010}, {1000}, {400});
    StrikeTable ref = oi_chain({5010}, {1000}, {400});
    // Only the call column is set here, which is enough because a single usable side prices the
    // row.
    ref.set_column("call_iv", 0.20);
    EXPECT_DOUBLE_EQ(VannaCurve().calculate_curve(bare, 5000.0).values[0],
                     VannaCurve().calculate_curve(ref, 5000.0).values[0]);
}

TEST(VannaCurve, OpenInterestNettingGroupingAndOrder) {
    // 5020 has unknown call OI (counts 0) and 400 puts; 5010 has equal sides; 4990 is listed twice.
    StrikeTable t = oi_chain({5020, 5010, 4990, 4990}, {NaN, 300, 1000, 500}, {400, 300, 400, 200});
    const ExposureCurve d = VannaCurve().calculate_curve(t, 5000.0);
    // Strikes come out ascending, with the two 4990 rows merged into one.
    ASSERT_EQ(d.strikes, (std::vector<double>{4990, 5010, 5020}));
    // A strike whose sides cancel is still listed, with a value of 0.
    EXPECT_EQ(d.values[1], 0.0);

    StrikeTable single = oi_chain({4990}, {1500}, {600});
    // The two rows net 600 and 300 contracts, together the 900 of the single row. The tolerance
    // leaves room for rounding when they are added.
    EXPECT_NEAR(d.values[0], VannaCurve().calculate_curve(single, 5000.0).values[0], 1e-6);
    StrikeTable put_only = oi_chain({5020}, {0}, {400});
    EXPECT_DOUBLE_EQ(d.values[2], VannaCurve().calculate_curve(put_only, 5000.0).values[0]);
    EXPECT_LT(d.values[2], 0.0);  // unit vanna above spot > 0, net OI -400
}

TEST(VannaCurve, ZeroTimeToExpiryZeroesEveryStrikeButListsThem) {
    StrikeTable t = oi_chain({4990, 5000, 5010}, {1000, 1000, 1000}, {400, 400, 400});
    VannaCurve vc;
    const ExposureCurve d = vc.calculate_curve_at(t, 5000.0, 0.0);
    EXPECT_EQ(d.strikes, (std::vector<double>{4990, 5000, 5010}));
    EXPECT_EQ(d.values, (std::vector<double>{0.0, 0.0, 0.0}));
    // The explicit-time form leaves the attribute alone.
    EXPECT_EQ(vc.ttm, 1.0 / 365.0);
    vc.ttm = 0.0;
    // Setting the attribute to 0 must give the same zeros as passing 0 as the argument.
    EXPECT_EQ(vc.calculate_curve(t, 5000.0).values, d.values);
}

TEST(VannaCurve, RowsWithoutStrikeAreLeftOut) {
    StrikeTable t = oi_chain({NaN, 5010}, {1000, 1000}, {400, 400});
    const ExposureCurve d = VannaCurve().calculate_curve(t, 5000.0);
    // A NaN strike has no place on the axis, so its row disappears, unlike the zero and negative
    // strikes in the next test.
    EXPECT_EQ(d.strikes, (std::vector<double>{5010}));
}

TEST(VannaCurve, NonPositiveStrikeCountsZero) {
    StrikeTable t = oi_chain({0.0, -5.0, 5010}, {1000, 1000, 1000}, {400, 400, 400});
    const ExposureCurve d = VannaCurve().calculate_curve(t, 5000.0);
    // Zero and negative strikes keep their place in the output but count 0, since the logarithm of
    // spot over strike has no value for them. They must not spoil the valid row at 5010.
    ASSERT_EQ(d.strikes.size(), 3u);
    EXPECT_EQ(d.values[0], 0.0);
    EXPECT_EQ(d.values[1], 0.0);
    EXPECT_NE(d.values[2], 0.0);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

// Calculators handed the time to expiry as an argument can be shared read-only: each thread
// gets the result of its own time, as a private instance would give it.
TEST(GreekCurvesConcurrency, SharedInstancesWithExplicitTimes) {
    // Gives 81 strikes from 4800 to 5200, so index 40 is 5000, right at the spot. Its net open
    // interest is 165 - 90 = 75, so the values compared there do not rest on a zero position.
    std::vector<double> strikes, call_oi, put_oi;
    for (int i = 0; i < 81; ++i) {
        strikes.push_back(4800.0 + 5.0 * i);
        call_oi.push_back(100.0 + 13.0 * (i % 7));
        put_oi.push_back(90.0 + 17.0 * (i % 5));
    }
    StrikeTable t = StrikeTable::from_strikes(strikes);
    t.set_column("call_oi", call_oi);
    t.set_column("put_oi", put_oi);
    // Being const, the shared calculators cannot have their time attribute set, so each thread
    // must pass its own time.
    const VannaCurve vanna;
    const CharmCurve charm;
    const VannaProfile vanna_profile;
    const CharmProfile charm_profile;

    constexpr int THREADS = 4;
    // Sized before any thread starts: each thread writes only its own element, so no lock is
    // needed and no reallocation can occur.
    std::vector<double> expected(THREADS), got(THREADS);
    for (int i = 0; i < THREADS; ++i) {
        const double ttm = (i + 1) / 365.0;
        VannaCurve own_v(0.05, 0.0, ttm);
        CharmCurve own_c(0.05, 0.0, ttm);
        VannaProfile own_vp(0.05, 0.0, ttm);
        CharmProfile own_cp(0.05, 0.0, ttm);
        // Computed on one thread with private instances, one to four days to expiry, before the
        // pool starts.
        expected[i] = own_v.calculate_curve(t, 5000.0).values[40] + own_c.calculate_curve(t, 5000.0).values[40] +
                      *own_vp.calculate_curve(t, 5000.0).net_at_spot + *own_cp.calculate_curve(t, 5000.0).net_at_spot;
    }
    std::vector<std::thread> pool;
    for (int i = 0; i < THREADS; ++i) {
        // The index is captured by value because the loop changes it while threads run. Everything
        // else is captured by reference and outlives them, thanks to the join below.
        pool.emplace_back([&, i] {
            const double ttm = (i + 1) / 365.0;
            double sum = 0.0;
            // Repeating the work makes overlap between threads likelier; only the last sum is
            // kept.
            for (int rep = 0; rep < 20; ++rep) {
                sum = vanna.calculate_curve_at(t, 5000.0, ttm).values[40] +
                      charm.calculate_curve_at(t, 5000.0, ttm).values[40] +
                      *vanna_profile.calculate_curve_at(t, 5000.0, ttm).net_at_spot +
                      *charm_profile.calculate_curve_at(&t, 5000.0, ttm).net_at_spot;
            }
            got[i] = sum;
        });
    }
    // Joining must come before got is read, otherwise the reads would race with the writes.
    for (std::thread& th : pool) th.join();
    // Exact equality is intended: the same operations in the same order must give identical
    // results, so any difference points to interference between threads.
    for (int i = 0; i < THREADS; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

}  // namespace
}  // namespace pelko
