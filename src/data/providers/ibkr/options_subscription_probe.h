#pragma once
// Test seams of the options subscription manager: the contract pair it builds, the subscribe and
// re-centre steps and the volume read, run one at a time. Only tests and benchmarks include this
// header; the program never calls it.

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/providers/ibkr/options_subscription.h"

namespace pelko {

struct OptionsSubscriptionProbe {
    static std::string resolve_trading_class(const OptionsSubscriptionManager& m) { return m._resolve_trading_class(); }
    static std::pair<tws::Contract, tws::Contract> make_option_pair(const OptionsSubscriptionManager& m,
                                                                    const std::string& symbol,
                                                                    const std::string& expiration, double strike,
                                                                    int multiplier, const std::string& trading_class) {
        return m._make_option_pair(symbol, expiration, strike, multiplier, trading_class);
    }
    static void subscribe_to_strikes(OptionsSubscriptionManager& m, const std::vector<tws::Contract>& contracts,
                                     const std::vector<std::pair<double, std::size_t>>& strike_to_contract_index) {
        m._subscribe_to_strikes(contracts, strike_to_contract_index);
    }
    static bool update_rolling_window(OptionsSubscriptionManager& m, double new_center_spot) {
        return m._update_rolling_window(new_center_spot);
    }
    static void absorb_live_oi(OptionsSubscriptionManager& m,
                               const OptionsSubscriptionManager::LineTable& tickers_snapshot) {
        m._absorb_live_oi(tickers_snapshot);
    }
    static double volume(OptionsSubscriptionManager& m, double strike, const std::string& right,
                         const tws::Ticker* ticker) {
        return m._volume(strike, right, ticker);
    }
};

}  // namespace pelko
