// The raw feed's per-tick work on a streamed option chain of 50 strikes (100 lines, every field
// delivered): building the 23-column options frame (target under 100 us), absorbing the live
// lines' open interest when one side changed, and the ATM straddle quote.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/providers/ibkr/options_subscription.h"
#include "data/providers/ibkr/options_subscription_probe.h"
#include "core/logger.h"

namespace {

using namespace pelko;
using F = tws::TickerField;

// The window runs from 5725 to 5970 in steps of 5, with a call and a put at each strike, which
// makes the 100 lines.
constexpr int STRIKES = 50;

// An options manager whose lines are filled by hand, with no connection made. Each benchmark
// builds its own, so open interest changed in one does not carry over to another. The client and
// the store are declared before the manager, so they outlive it on destruction.
struct Chain {
    tws::TwsClient ib;
    std::shared_ptr<OIManager> store = std::make_shared<OIManager>();
    std::unique_ptr<OptionsSubscriptionManager> manager;

    Chain() {
        get_logger("data.providers.ibkr.options_subscription")->set_level(spdlog::level::warn);
        get_logger("data.providers.ibkr.oi_manager")->set_level(spdlog::level::warn);
        IbkrOptionsContract routing;
        routing.trading_class = "SPXW";
        routing.subscription_range = 125;
        routing.oi_range = 150;
        OptionsSubscriptionArgs args;
        // Hands back a bare ticker for the contract instead of asking the client for a line, so
        // the loop further down can write its fields directly.
        args.request_line = [](tws::TwsClient&, const tws::Contract& c) { return std::make_shared<tws::Ticker>(c); };
        manager = std::make_unique<OptionsSubscriptionManager>(ib, OptionsConfig("SPX", 100, 5.0), routing, store, args);
        std::vector<tws::Contract> contracts;
        std::vector<std::pair<double, std::size_t>> index;
        OiData ladder;
        for (int i = 0; i < STRIKES; ++i) {
            const double k = 5725 + 5 * i;
            auto [c, p] = OptionsSubscriptionProbe::make_option_pair(*manager, "SPX", "20250103", k, 100, "SPXW");
            // The size is read before the two pushes, so the index holds the position of the call
            // and the put follows it: strike 5735 (i = 2) gets 4, with its put at 5.
            index.emplace_back(k, contracts.size());
            contracts.push_back(c);
            contracts.push_back(p);
            ladder[k] = {1000.0 + i, 900.0 + i};
        }
        for (int i = 0; i < 10; ++i) ladder[5600 + 5 * i] = {50.0, 60.0};  // outside the window
        store->merge_oi(ladder, "20250103");
        OptionsSubscriptionProbe::subscribe_to_strikes(*manager, contracts, index);
        int n = 0;
        for (const auto& [k, pair] : manager->subscribed_tickers()) {
            for (tws::Ticker* t : {pair.first.get(), pair.second.get()}) {
                // Counts across both sides, so no two lines share a volume or quote: the first
                // gets volume 101, bid 10.01 and ask 10.21.
                ++n;
                t->set(F::volume, 100 + n);
                t->set(F::bid, 10 + n * 0.01);
                t->set(F::ask, 10.2 + n * 0.01);
                t->set(F::bidSize, 12);
                t->set(F::askSize, 9);
                t->set(F::open, 11);
                t->set(F::high, 12);
                t->set(F::low, 9);
                t->set(F::last, 10.1);
                tws::OptionComputation g;
                g.impliedVol = 0.18;
                g.delta = 0.5;
                g.gamma = 0.003;
                g.theta = -1.2;
                t->set_model_greeks(g);
            }
            // Repeats the ladder's formula from the strike, so the lines agree with the store at
            // the start: 5850 gives 1025 for the call and 925 for the put in both places.
            pair.first->set(F::callOpenInterest, 1000.0 + (k - 5725) / 5);
            pair.second->set(F::putOpenInterest, 900.0 + (k - 5725) / 5);
        }
    }
};

void BM_IbkrOptionsFrame100Lines(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        StrikeTablePtr frame = chain.manager->get_current_data(5850.0);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_IbkrOptionsFrame100Lines)->Unit(benchmark::kMicrosecond);

// One side's open interest changes every tick: the store takes a new ladder each time.
void BM_IbkrLiveOiAbsorption(benchmark::State& state) {
    Chain chain;
    const auto lines = chain.manager->subscribed_tickers();
    // Starts above every value in the ladder and is raised before each write (5001 first), so no
    // pass repeats an earlier figure.
    double oi = 5000;
    for (auto _ : state) {
        lines[STRIKES / 2].second.first->set(F::callOpenInterest, ++oi);
        OptionsSubscriptionProbe::absorb_live_oi(*chain.manager, lines);
    }
}
BENCHMARK(BM_IbkrLiveOiAbsorption)->Unit(benchmark::kMicrosecond);

void BM_IbkrLiveOiAbsorptionSteady(benchmark::State& state) {
    Chain chain;
    const auto lines = chain.manager->subscribed_tickers();
    // One untimed pass first, so the loop measures only repeats with unchanged lines.
    OptionsSubscriptionProbe::absorb_live_oi(*chain.manager, lines);
    for (auto _ : state) OptionsSubscriptionProbe::absorb_live_oi(*chain.manager, lines);
}
BENCHMARK(BM_IbkrLiveOiAbsorptionSteady)->Unit(benchmark::kMicrosecond);

void BM_IbkrAtmStraddle(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        // The spot lies between the strikes 5850 and 5855, not on one.
        auto q = chain.manager->get_market_metrics(5851.0);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_IbkrAtmStraddle)->Unit(benchmark::kMicrosecond);

}  // namespace
