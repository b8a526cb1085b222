// Speed of the data worker's job: one raw chain to one finished frame (GEX, metrics, the four
// dishes, Net Charm), as the worker thread runs it on every dispatched tick. 500 jobs per chain
// size; the counters give the median and the 99th percentile of one job.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/chain_fixtures.h"
#include "workers/data_worker.h"

namespace {

void BM_DataWorkerJob(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const pelko::UtcTime t0 = pelko::UtcTime::from_unix(1'797'865'200);  // 2026-12-21 15:00 UTC
    pelko::DataWorker worker(std::make_shared<pelko::GammaCalculator>(), 100, std::nullopt, [t0] { return t0; });
    pelko::WorkData work;
    work.spot_price = 5000.0;
    work.options_df = pelko::share(pelko::test::raw_option_chain(n));
    work.oi_expiration = "20261221";
    work.data_time = t0;
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        worker.process(work);
        benchmark::DoNotOptimize(worker.take_results());
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, (us.size() * 99) / 100)];
}
BENCHMARK(BM_DataWorkerJob)->Arg(150)->Arg(400)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
