/*
 * Checks the helpers that turn a chain's strike column into chart axes and a cumulative gamma
 * curve. Step detection comes first because the projection step and the strike grid both depend on
 * whether a step can be told from the chain. The curve tests then cover the choice between a
 * stored curve and one rebuilt by summing per-strike values, and the inputs that yield no curve at
 * all. Tables are built in memory, so each row of a case table states its whole input.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/chart_strikes.h"
#include "contract/strike_table.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct StepCase {
    const char* name;
    std::vector<double> strikes;
    std::optional<double> step;
};

TEST(ChartStrikes, DetectedStepTable) {
    // Five distinct known strikes are the least that give a step. Repeats and NaN do not count
    // towards them, so six rows with two NaN are still only four strikes.
    const std::vector<StepCase> cases = {
        {"four rows", {100, 105, 110, 115}, std::nullopt},
        {"mixed 5/10 chain", {100, 105, 110, 120, 130}, 5.0},
        {"five rows, four distinct", {100, 100, 105, 110, 115}, std::nullopt},
        {"quarter points", {10, 10.25, 10.5, 10.75, 11, 11.25}, 0.25},
        {"float noise", {100, 104.9999999, 109.9999998, 114.9999997, 119.9999996}, 5.0},
        {"descending rows", {130, 120, 110, 105, 100}, 5.0},
        {"unknown strikes do not count", {100, 105, NaN, 110, 115, NaN}, std::nullopt},
        {"single strike", {100, 100, 100, 100, 100}, std::nullopt},
    };
    for (const auto& c : cases) {
        const StrikeTable t = StrikeTable::from_strikes(c.strikes);
        // Exact equality means the detected step is cleaned of noise: gaps of about 4.9999999 must
        // come back as 5.0.
        EXPECT_EQ(detect_data_strike_step(&t), c.step) << c.name;
    }
    EXPECT_EQ(detect_data_strike_step(nullptr), std::nullopt);
    // Six rows would be enough for detection, so here it is the absent strike column that gives no
    // step.
    const StrikeTable no_strike(6);
    EXPECT_EQ(detect_data_strike_step(&no_strike), std::nullopt);
}

TEST(ChartStrikes, ProjectionStepPrefersTheProfile) {
    const StrikeTable five = StrikeTable::from_strikes({100, 105, 110, 115, 120, 125});
    const StrikeTable small = StrikeTable::from_strikes({100, 105, 110, 115});
    EXPECT_EQ(projection_step(25.0, &five), 25.0);
    EXPECT_EQ(projection_step(0.0, &five), 5.0);
    EXPECT_EQ(projection_step(std::nullopt, &five), 5.0);
    EXPECT_EQ(projection_step(std::nullopt, &small), 1.0);
    EXPECT_EQ(projection_step(std::nullopt, nullptr), 1.0);
}

// The bucket is a count of steps, not a price: 5987.5 / 5 is 1197.5, which goes to the even 1198,
// and 1196.5 goes to 1196.
TEST(ChartStrikes, SpotBucketHalvesGoToEven) {
    EXPECT_EQ(spot_bucket(5987.4, 5), 1197);
    EXPECT_EQ(spot_bucket(5987.6, 5), 1198);
    EXPECT_EQ(spot_bucket(5987.5, 5), 1198);
    EXPECT_EQ(spot_bucket(5982.5, 5), 1196);
}

TEST(ChartStrikes, ProjectionGridTable) {
    struct GridCase {
        const char* name;
        std::vector<double> strikes;
        std::vector<double> grid;
    };
    // Grid ends stay inside the chain: strikes from 101 to 121 with a step of 5 start at 105 and
    // stop at 120.
    const std::vector<GridCase> cases = {
        // Too few strikes to tell a step: the chain's own strikes.
        {"gap, four strikes", {100, 105, 110, 120}, {100, 105, 110, 120}},
        {"off-grid, three strikes", {101, 106, 111}, {101, 106, 111}},
        {"half point, three strikes", {100, 105, 112.5}, {100, 105, 112.5}},
        // With a step: a uniform grid on its multiples, gaps filled.
        {"gaps filled", {100, 105, 110, 120, 130}, {100, 105, 110, 115, 120, 125, 130}},
        {"off-grid ends", {101, 106, 111, 116, 121}, {105, 110, 115, 120}},
        {"unknown strikes removed", {NaN, 100, 105, 110, 115, 120}, {100, 105, 110, 115, 120}},
        {"no strikes", {NaN, NaN}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(projection_strike_grid(StrikeTable::from_strikes(c.strikes)), c.grid) << c.name;
    }
}

// Each column needs one value per strike, in the order the strikes are given. Both arguments are
// taken by value, so the moves empty only this function's own copies.
StrikeTable gex_table(std::vector<double> strikes, std::vector<std::pair<std::string, std::vector<double>>> cols) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    for (auto& [name, values] : cols) t.set_column(name, std::move(values));
    return t;
}

TEST(ChartStrikes, CumGammaCurveSources) {
    struct CurveCase {
        const char* name;
        StrikeTable table;
        std::vector<double> strikes;
        std::vector<double> values;
    };
    // A stored curve is used as it stands unless it is all zeros. The rebuilt one adds both
    // weightings per strike and then accumulates: 1 + 1, -4 + 1 and 2 + 1 give 2, -3 and 3, which
    // run up to 2, -1 and 2. Descending rows are sorted before summing, since a running total
    // depends on the order. A NaN row stays NaN itself but leaves the total alone, so 1, NaN, 2
    // becomes 1, NaN, 3.
    const std::vector<CurveCase> cases = {
        {"stored curve", gex_table({100, 105, 110}, {{"cum_gamma", {-1, -3, 2}}, {"net_gex", {9, 9, 9}}}),
         {100, 105, 110}, {-1, -3, 2}},
        {"zero stored curve: rebuilt from both weightings",
         gex_table({100, 105, 110}, {{"cum_gamma", {0, 0, 0}}, {"net_gex", {1, -4, 2}}, {"net_gex_vol", {1, 1, 1}}}),
         {100, 105, 110}, {2, -1, 2}},
        {"no volume column", gex_table({100, 105, 110}, {{"net_gex", {1, -4, 2}}}), {100, 105, 110}, {1, -3, -1}},
        {"descending rows", gex_table({110, 105, 100}, {{"net_gex", {2, -4, 1}}}), {100, 105, 110}, {1, -3, -1}},
        {"unknown sum adds nothing", gex_table({100, 105, 110}, {{"net_gex", {1, NaN, 2}}}), {100, 105, 110},
         {1, NaN, 3}},
    };
    for (const auto& c : cases) {
        const auto curve = build_cum_gamma_curve(&c.table, 6000.0);
        ASSERT_TRUE(curve) << c.name;
        EXPECT_EQ(curve->strikes, c.strikes) << c.name;
        ASSERT_EQ(curve->values.size(), c.values.size()) << c.name;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // NaN compares unequal to itself, so unknown points need their own check.
            if (std::isnan(c.values[i])) EXPECT_TRUE(std::isnan(curve->values[i])) << c.name;
            else EXPECT_EQ(curve->values[i], c.values[i]) << c.name << " at " << i;
        }
        EXPECT_EQ(curve->spot_price, 6000.0);
        EXPECT_FALSE(curve->level) << "the reader finds the minimum";
    }
}

TEST(ChartStrikes, CumGammaCurveNoneAndSpot) {
    const StrikeTable empty;
    // Neither column holds a known non-zero number, which counts as having no data rather than as
    // a flat curve.
    const StrikeTable unpopulated = gex_table({100, 105}, {{"cum_gamma", {0, 0}}, {"net_gex", {0, NaN}}});
    EXPECT_FALSE(build_cum_gamma_curve(nullptr, 1.0));
    EXPECT_FALSE(build_cum_gamma_curve(&empty, 1.0));
    EXPECT_FALSE(build_cum_gamma_curve(&unpopulated, 1.0));

    const StrikeTable t = gex_table({100, 105}, {{"net_gex", {1, 2}}});
    // An unknown spot is stored as 0.0 and does not prevent the curve.
    EXPECT_EQ(build_cum_gamma_curve(&t, std::nullopt)->spot_price, 0.0);
    EXPECT_EQ(build_cum_gamma_curve(&t, 0.0)->spot_price, 0.0);

    test::LogCapture logs;
    // The values are there but the strikes are not. That ends in no curve and a DEBUG line, with
    // no exception reaching the caller.
    StrikeTable no_strike(2);
    no_strike.set_column("net_gex", std::vector<double>{1, 2});
    EXPECT_FALSE(build_cum_gamma_curve(&no_strike, 1.0));
    EXPECT_TRUE(logs.contains("[DATA] cum-gamma curve build error: ", "DEBUG")) << logs.dump();
}

}  // namespace
}  // namespace pelko
