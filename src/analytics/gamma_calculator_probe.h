#pragma once
// Test seams of the gamma calculator: the wall steps (net open-interest exposure, the raw walls
// and one debounce step), each called on its own. Only tests include this header.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analytics/gamma_calculator.h"

namespace pelko {

struct GammaCalculatorProbe {
    static std::optional<std::vector<double>> net_oi_exposure(const StrikeTable& gex_data) {
        return GammaCalculatorEnhanced::_net_oi_exposure(gex_data);
    }
    static std::pair<std::optional<double>, std::optional<double>> walls_from_net(std::span<const double> net,
                                                                                  std::span<const double> strikes) {
        return GammaCalculatorEnhanced::_walls_from_net(net, strikes);
    }
    static std::optional<double> debounce_wall(GammaCalculatorEnhanced& c, std::span<const double> net,
                                               std::span<const double> strikes, std::optional<double> raw_strike,
                                               WallSide side) {
        return c._debounce_wall(net, strikes, raw_strike, side);
    }
};

}  // namespace pelko
