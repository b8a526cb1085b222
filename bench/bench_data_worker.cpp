// Speed of the data worker's job: one raw chain to one finished frame (GEX, metrics, the four
// dishes, Net Charm), as the worker thread runs it on every dispatched tick. 500 jobs per chain
// size; the counters give the median and the 99th percentile of one job.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "workers/data_worker.h"

namespace {

using pelko::StrikeTable;

StrikeTable raw_chain(std::size_t n, double spot = 5000.0) {
    std::vector<double> k(n), cg(n), pg(n), cv(n), pv(n), coi(n), poi(n), civ(n), piv(n), cd(n), pd(n);
    const double start = spot - 5.0 * static_cast<double>(n / 2);
    for (std::size_t i = 0; i < n; ++i) {
        k[i] = start + 5.0 * static_cast<double>(i);
        const double x = (k[i] - spot) / 60.0;
        cg[i] = 0.01 * std::exp(-x * x / 2.0);
        pg[i] = 0.011 * std::exp(-x * x / 2.0);
        cv[i] = 100.0 + static_cast<double>((i * 37) % 500);
        pv[i] = 120.0 + static_cast<double>((i * 53) % 700);
        coi[i] = (i % 17 == 0) ? NAN : 1000.0 + static_cast<double>((i * 91) % 4000);
        poi[i] = 1200.0 + static_cast<double>((i * 71) % 5000);
        civ[i] = 0.12 + 0.004 * std::fabs(x);
        piv[i] = 0.14 + 0.005 * std::fabs(x);
        cd[i] = 1.0 / (1.0 + std::exp(x * 3.0));
        pd[i] = cd[i] - 1.0;
    }
    StrikeTable t;
    t.set_column("strike", k);
    t.set_column("call_volume", cv);
    t.set_column("put_volume", pv);
    t.set_column("call_oi", coi);
    t.set_column("put_oi", poi);
    t.set_column("call_gamma", cg);
    t.set_column("put_gamma", pg);
    t.set_column("call_iv", civ);
    t.set_column("put_iv", piv);
    t.set_column("call_delta", cd);
    t.set_column("put_delta", pd);
    return t;
}

void BM_DataWorkerJob(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const pelko::UtcTime t0 = pelko::UtcTime::from_unix(1'797'865'200);  // 2026-12-21 15:00 UTC
    pelko::DataWorker worker(std::make_shared<pelko::GammaCalculator>(), 100, std::nullopt, [t0] { return t0; });
    pelko::WorkData work;
    work.spot_price = 5000.0;
    work.options_df = pelko::share(raw_chain(n));
    work.oi_expiration = "20261221";
    work.data_time = t0;
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        worker._do_process(work);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, (us.size() * 99) / 100)];
}
BENCHMARK(BM_DataWorkerJob)->Arg(150)->Arg(400)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
