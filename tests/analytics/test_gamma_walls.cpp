#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "analytics/gamma_calculator_probe.h"
#include "contract/strike_table.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(GammaWalls, RawWallsFromNetExposure) {
    const std::vector<double> strikes{100, 105, 110, 115, 120};
    struct Case {
        const char* what;
        std::vector<double> net;
        std::optional<double> call;
        std::optional<double> put;
    };
    const Case cases[] = {
        // Tied extremes: the first strike wins on both sides.
        {"mixed, tied maximum", {2, 7, -1, -9, 7}, 105.0, 115.0},
        {"tied minimum", {3, -9, 1, -9, 2}, 100.0, 105.0},
        {"all positive", {1, 2, 3, 4, 5}, 120.0, std::nullopt},
        {"all zero", std::vector<double>(5, 0.0), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto [call, put] = GammaCalculatorProbe::walls_from_net(c.net, strikes);
        EXPECT_EQ(call, c.call) << c.what;
        EXPECT_EQ(put, c.put) << c.what;
    }
}

TEST(GammaWalls, NetExposureNeedsOpenInterest) {
    StrikeTable t = StrikeTable::from_strikes({100, 105});
    t.set_column("call_gamma", std::vector<double>{0.1, 0.2});
    t.set_column("put_gamma", std::vector<double>{0.3, 0.1});
    EXPECT_FALSE(GammaCalculatorProbe::net_oi_exposure(t));  // no OI columns
    t.set_column("call_oi", NaN);
    t.set_column("put_oi", 0.0);
    EXPECT_FALSE(GammaCalculatorProbe::net_oi_exposure(t));  // all unknown or 0
    t.set_column("call_oi", std::vector<double>{10, NaN});
    t.set_column("put_oi", std::vector<double>{1, 2});
    const auto net = GammaCalculatorProbe::net_oi_exposure(t);
    ASSERT_TRUE(net);
    EXPECT_NEAR((*net)[0], 0.1 * 10 - 0.3 * 1, 1e-12);
    EXPECT_EQ((*net)[1], 0.0);  // a NaN result counts 0
}

TEST(GammaWalls, HoldRule) {
    GammaCalculator calc;
    const std::vector<double> strikes{5095, 5100, 5105};
    EXPECT_EQ(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{1, 10, 5}, strikes, 5100.0, WallSide::Call), 5100.0);
    // 11.4 < 1.15 x 10: held; 11.5 takes over.
    EXPECT_EQ(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{1, 10, 11.4}, strikes, 5105.0, WallSide::Call), 5100.0);
    EXPECT_EQ(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{1, 10, 11.5}, strikes, 5105.0, WallSide::Call), 5105.0);
    // Weighed by absolute value: an incumbent turned negative can still hold.
    EXPECT_EQ(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{10.5, 1, -10}, strikes, 5095.0, WallSide::Call), 5105.0);
    // An incumbent at exactly 0 yields; one no longer in the table yields.
    EXPECT_EQ(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{0.1, 1, 0}, strikes, 5095.0, WallSide::Call), 5095.0);
    EXPECT_EQ(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{1, 1}, std::vector<double>{5200, 5205}, 5205.0, WallSide::Call), 5205.0);
    // No raw wall clears the incumbent.
    EXPECT_FALSE(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{1}, std::vector<double>{5200}, std::nullopt, WallSide::Call));
    EXPECT_FALSE(calc.call_wall_prev());
    // The put side is a hold of its own.
    EXPECT_EQ(GammaCalculatorProbe::debounce_wall(calc, std::vector<double>{-10, -1}, std::vector<double>{5200, 5205}, 5200.0, WallSide::Put),
              5200.0);
    EXPECT_FALSE(calc.call_wall_prev());
    EXPECT_EQ(calc.put_wall_prev(), 5200.0);
}

}  // namespace
}  // namespace pelko
