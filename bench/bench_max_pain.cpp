// Speed of max pain at chain sizes from a day's 0DTE ladder to a full listing: the running-sum
// choice against the all-pairs one, each on rows that arrive ascending by strike ("sorted", the
// usual feed order) and on the same rows shuffled ("shuffled", the sort included in the timing).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/max_pain.h"
#include "contract/strike_table.h"

namespace {

using pelko::StrikeTable;

enum class Order { Sorted, Shuffled };

// `n` strikes 5 points apart around 5000, calls heavier above the spot and puts below, a few
// unknown lots as a live chain has them.
StrikeTable max_pain_chain(std::size_t n, Order order) {
    std::vector<std::size_t> rows(n);
    std::iota(rows.begin(), rows.end(), 0);
    if (order == Order::Shuffled) std::shuffle(rows.begin(), rows.end(), std::mt19937_64(11));
    std::vector<double> strike, call_oi, put_oi;
    for (std::size_t i : rows) {
        const double k = 5000.0 + 5.0 * (static_cast<double>(i) - static_cast<double>(n / 2));
        const double x = (k - 5000.0) / 150.0;
        strike.push_back(k);
        call_oi.push_back(i % 23 == 0 ? NAN : std::round(4000.0 / (1.0 + std::exp(-x)) + static_cast<double>((i * 37) % 300)));
        put_oi.push_back(std::round(5000.0 / (1.0 + std::exp(x)) + static_cast<double>((i * 53) % 400)));
    }
    StrikeTable t = StrikeTable::from_strikes(std::move(strike));
    t.set_column("call_oi", std::move(call_oi));
    t.set_column("put_oi", std::move(put_oi));
    return t;
}

void BM_MaxPainRunningSums(benchmark::State& state, Order order) {
    const StrikeTable chain = max_pain_chain(static_cast<std::size_t>(state.range(0)), order);
    for (auto _ : state) benchmark::DoNotOptimize(pelko::calculate_max_pain(chain));
}
BENCHMARK_CAPTURE(BM_MaxPainRunningSums, sorted, Order::Sorted)->Arg(400)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MaxPainRunningSums, shuffled, Order::Shuffled)->Arg(400)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The previous path: the same row preparation, then every candidate against every row.
void BM_MaxPainAllPairs(benchmark::State& state, Order order) {
    const StrikeTable chain = max_pain_chain(static_cast<std::size_t>(state.range(0)), order);
    for (auto _ : state) {
        const auto rows = pelko::detail::max_pain_rows(chain);
        benchmark::DoNotOptimize(pelko::detail::max_pain_row_all_pairs(*rows));
    }
}
BENCHMARK_CAPTURE(BM_MaxPainAllPairs, sorted, Order::Sorted)->Arg(400)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MaxPainAllPairs, shuffled, Order::Shuffled)->Arg(400)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
