/*
 * These tests check the summary figures drawn from a per-strike table: gamma totals, walls, max
 * pain, regime and how many strikes with OI have usable gamma. The same small table is used
 * throughout, whole first and then with its OI or its gammas blanked. The calculator remembers the
 * last walls between calls, so the blanked cases first run the full table and then look at what
 * survives. Missing OI and missing gammas are told apart: both null the affected figures, but only
 * the latter clears the held walls.
 */
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "contract/strike_table.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A per-strike GEX table as calculate_gex would hand it on.
StrikeTable gex_table() {
    StrikeTable t = StrikeTable::from_strikes({100, 105, 110, 115, 120});
    t.set_column("call_gamma", std::vector<double>{0.01, 0.02, 0.03, 0.02, 0.01});
    t.set_column("put_gamma", std::vector<double>{0.02, 0.03, 0.01, 0.01, 0.01});
    t.set_column("call_oi", std::vector<double>{5, 10, 20, 5, 0});
    t.set_column("put_oi", std::vector<double>{0, 5, 10, 30, 10});
    t.set_column("call_volume", std::vector<double>{1, 2, 3, 4, 5});
    t.set_column("put_volume", std::vector<double>{5, 4, 3, 2, 1});
    return t;
}

TEST(GammaMetrics, FullFrame) {
    GammaCalculator calc(100, 5.0);
    const StrikeTable t = gex_table();
    const Metrics m = calc.calculate_all_metrics(t, 110.0);
    // At spot 110 this is 100 * 12,100 / 100 = 12,100, so the summed net of 0.3 becomes 3,630.
    const double scale = 100.0 * 110.0 * 110.0 / 100.0;
    EXPECT_EQ(m.spot_price, 110.0);
    // net per row: .05, .05, .5, -.2, -.1
    EXPECT_NEAR(*m.net_gamma, 0.3 * scale, 1e-9);
    EXPECT_EQ(m.gex_by_oi, m.net_gamma);
    // The absolute total adds both sides instead of subtracting: calls 0.95 plus puts 0.65 is 1.6,
    // or 19,360 after scaling.
    EXPECT_NEAR(*m.gex_abs_oi, (0.05 + 0.2 + 0.6 + 0.1) * scale + (0.15 + 0.1 + 0.3 + 0.1) * scale, 1e-9);
    // Weighted by volume, calls sum to 0.27 and puts to 0.28, so the net is -0.01 * 12,100 = -121,
    // the opposite sign to the OI-weighted one.
    EXPECT_NEAR(*m.gex_by_volume, ((0.01 + 0.04 + 0.09 + 0.08 + 0.05) - (0.1 + 0.12 + 0.03 + 0.02 + 0.01)) * scale, 1e-9);
    EXPECT_EQ(m.net_gamma_vol, m.gex_by_volume);
    EXPECT_TRUE(m.gex_abs_volume.has_value());
    // The walls are the strikes with the largest exposure on their own side: 0.03 * 20 = 0.6 for
    // calls at 110 and 0.01 * 30 = 0.3 for puts at 115.
    EXPECT_EQ(m.call_wall, 110.0);
    EXPECT_EQ(m.put_wall, 115.0);
    // Settling at 115 pays calls 75 + 100 + 100 = 275 and puts 50, together 325. That is less than
    // the 350 at 110 or the 475 at 120.
    EXPECT_EQ(m.max_pain, 115.0);
    EXPECT_EQ(m.strike_range_min, 100.0);
    EXPECT_EQ(m.strike_range_max, 120.0);
    EXPECT_EQ(m.strikes_analyzed, 5.0);
    ASSERT_TRUE(m.pflip);
    EXPECT_EQ(m.gamma_regime, std::string(110.0 > *m.pflip ? "positive" : "negative"));
    // The alias answers alike.
    EXPECT_EQ(calc.calculate_all_metrics_enhanced(t, 110.0), m);
}

TEST(GammaMetrics, NoOpenInterestKeepsTheHeldWalls) {
    GammaCalculator calc;
    calc.calculate_all_metrics(gex_table(), 110.0);
    StrikeTable no_oi = gex_table();
    // NaN on one side and 0 on the other check that both count as no open interest.
    no_oi.set_column("call_oi", NaN);
    no_oi.set_column("put_oi", 0.0);
    const Metrics m = calc.calculate_all_metrics(no_oi, 110.0);
    // Keys that cannot be computed are present as null, not absent.
    for (const Tri<double>* v : {&m.net_gamma, &m.gex_by_oi, &m.gex_abs_oi, &m.call_wall, &m.put_wall})
        EXPECT_TRUE(v->is_null());
    EXPECT_TRUE(m.gex_by_volume);
    EXPECT_TRUE(m.gex_abs_volume);
    // Max pain reports 0 here rather than null, so a reader must treat 0 as no result.
    EXPECT_EQ(m.max_pain, 0.0);
    // The reported walls are null, yet the remembered ones stay for later calls.
    EXPECT_EQ(calc.call_wall_prev(), 110.0);
    EXPECT_EQ(calc.put_wall_prev(), 115.0);
}

TEST(GammaMetrics, NoGreeksClearsWallsAndTotals) {
    GammaCalculator calc;
    calc.calculate_all_metrics(gex_table(), 110.0);
    StrikeTable flat = gex_table();
    flat.set_column("call_gamma", 0.0);
    flat.set_column("put_gamma", NaN);
    const Metrics m = calc.calculate_all_metrics(flat, 110.0);
    for (const Tri<double>* v : {&m.net_gamma, &m.gex_by_oi, &m.gex_abs_oi, &m.gex_by_volume, &m.gex_abs_volume,
                                 &m.net_gamma_vol, &m.call_wall, &m.put_wall, &m.pflip})
        EXPECT_TRUE(v->is_null());
    // Without any usable gamma the remembered wall is dropped as well, in contrast to the case
    // where only OI was missing.
    EXPECT_FALSE(calc.call_wall_prev());
    EXPECT_EQ(m.gamma_regime, std::string("unknown"));
}

TEST(GammaMetrics, HasGreeks) {
    EXPECT_FALSE(GammaCalculator::has_greeks(nullptr));
    EXPECT_FALSE(GammaCalculator::has_greeks(StrikeTable{}));
    StrikeTable t = StrikeTable::from_strikes({1, 2});
    EXPECT_FALSE(GammaCalculator::has_greeks(t));
    // One gamma above zero on either side is enough, and the call_gamma column may be absent.
    // Negative and NaN values do not count, as the next case shows.
    t.set_column("put_gamma", std::vector<double>{0, 0.1});
    EXPECT_TRUE(GammaCalculator::has_greeks(t));
    t.set_column("put_gamma", std::vector<double>{-0.1, NaN});
    EXPECT_FALSE(GammaCalculator::has_greeks(t));
}

TEST(GammaMetrics, GreekCoverage) {
    StrikeTable t = StrikeTable::from_strikes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    t.set_column("call_oi", std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0});
    t.set_column("put_oi", NaN);
    t.set_column("call_gamma", std::vector<double>{1, 1, 1, 1, 1, 1, 1, 0, 0, NaN, 1});
    const std::vector<double> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Strikes 1 to 10 have OI and seven of them have a usable gamma, giving 7 / 10. Strike 11 has
    // gamma but no OI, so it enters neither count.
    EXPECT_DOUBLE_EQ(*GammaCalculator::greek_coverage(t, all), 0.7);
    EXPECT_FALSE(*GammaCalculator::greek_coverage(t, all) < MIN_GREEK_COVERAGE);
    t.set_column("call_gamma", std::vector<double>{1, 1, 1, 1, 1, 1, 0, 0, 0, NaN, 1});
    EXPECT_DOUBLE_EQ(*GammaCalculator::greek_coverage(t, all), 0.6);
    EXPECT_FALSE(GammaCalculator::greek_coverage(t, std::vector<double>{}));
    // Strike 100 is not in the table and is left out. Of 1, 2, 7 and 8, only the first two have
    // gamma, hence 2 / 4.
    EXPECT_DOUBLE_EQ(*GammaCalculator::greek_coverage(t, std::set<double>{1, 2, 7, 8, 100}), 0.5);
    EXPECT_FALSE(GammaCalculator::greek_coverage(t, std::vector<double>{11}));  // no OI there
    StrikeTable no_gamma = StrikeTable::from_strikes({1});
    no_gamma.set_column("call_oi", 5.0);
    // A table without gamma columns gives no value at all, which is distinct from a coverage of 0.
    EXPECT_FALSE(GammaCalculator::greek_coverage(no_gamma, std::vector<double>{1}));
}

}  // namespace
}  // namespace pelko
