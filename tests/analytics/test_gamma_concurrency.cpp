#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "contract/strike_table.h"

namespace pelko {
namespace {

StrikeTable chain(std::size_t n) {
    std::vector<double> k(n);
    for (std::size_t i = 0; i < n; ++i) k[i] = 5000 + 5.0 * static_cast<double>(i);
    StrikeTable t = StrikeTable::from_strikes(k);
    t.set_column("call_volume", 3.0);
    t.set_column("put_volume", 4.0);
    t.set_column("call_gamma", 0.01);
    t.set_column("put_gamma", 0.01);
    t.set_column("call_oi", 100.0);
    t.set_column("put_oi", 100.0);
    return t;
}

// The worker computes while the GUI thread replaces the session value and a third thread runs
// flips in a store of its own. Every baseline the GUI publishes gives all strikes one value, so a
// tick that saw one consistent value has one synthetic OI on every row; a half-replaced one would
// mix two.
TEST(GammaCalculatorConcurrency, WorkerSeesWholeMapsWhileGuiReplacesThem) {
    GammaCalculator calc(100, 5.0);
    const std::size_t n = 40;
    const StrikeTable t = chain(n);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, ticks{0};

    std::thread worker([&] {
        while (!stop.load()) {
            const StrikeTable gex = calc.calculate_gex(t, 5010.0);
            const std::vector<double>& syn = gex.column("synthetic_call_oi");
            for (double v : syn)
                if (v != syn[0]) mixed.fetch_add(1);
            calc.calculate_all_metrics(gex, 5010.0);
            ticks.fetch_add(1);
        }
    });
    std::thread bundles([&] {  // the GUI's own flip streams, in its own store, beside the worker's
        FlipHolds gui_holds;
        const std::vector<double> s{5000, 5005, 5010}, v{-1, -3, 2};
        while (!stop.load()) {
            calc.flip_from_curve(gui_holds, s, v, {"gex", "next"});
            calc.greek_coverage(t, s);
            (void)calc.contract_multiplier();
        }
    });
    for (int round = 0; round < 300 || ticks.load() < 200; ++round) {
        OiData oi;
        for (std::size_t i = 0; i < n; ++i) oi[5000 + 5.0 * static_cast<double>(i)] = {double(round), double(round)};
        if (round % 50 == 49) calc.reset_session();
        if (round % 70 == 69) calc.set_tuning(calc.tuning());
        if (calc.baseline_captured()) calc.refresh_baseline_oi(oi);
        else calc.capture_baseline_oi(oi);
        (void)calc.baseline_oi()->size();
        (void)calc.cumulative_volume().size();
    }
    while (ticks.load() < 50) std::this_thread::yield();
    stop.store(true);
    worker.join();
    bundles.join();
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace pelko
