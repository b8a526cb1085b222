// Per-call cost of the clock questions asked on every tick.
#include <benchmark/benchmark.h>

#include "core/market_time.h"

namespace {

using pelko::MarketSession;
using pelko::UtcTime;

// A Monday 14:00 UTC (10:00 New York); each call moves one second on, like a tick stream.
constexpr std::int64_t START_US = 1'792'418'400'000'000LL;  // 2026-10-19 14:00:00 UTC

// Benchmarks that pass a session build it once before their timing loop, so its construction stays
// out of the per-call figure.
MarketSession evening() { return MarketSession("America/New_York", "09:30", "16:00", 6.5, "US", "18:00"); }

void BM_TradingDayOf_NoSession(benchmark::State& state) {
    std::int64_t us = START_US;
    for (auto _ : state) {
        // Without DoNotOptimize the compiler could drop a call whose result is unused.
        benchmark::DoNotOptimize(pelko::trading_day_of(UtcTime{us}));
        us += 1'000'000;
    }
}
BENCHMARK(BM_TradingDayOf_NoSession);

void BM_TradingDayOf_Session(benchmark::State& state) {
    const MarketSession s = evening();
    std::int64_t us = START_US;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelko::trading_day_of(UtcTime{us}, s));
        us += 1'000'000;
    }
}
BENCHMARK(BM_TradingDayOf_Session);

void BM_IsMarketOpen_NoSession(benchmark::State& state) {
    std::int64_t us = START_US;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelko::is_market_open(UtcTime{us}));
        // At one second per call, 86,400 iterations cross a whole day, so a long run averages over
        // open and closed hours alike.
        us += 1'000'000;
    }
}
BENCHMARK(BM_IsMarketOpen_NoSession);

void BM_IsMarketOpen_Session(benchmark::State& state) {
    const MarketSession s = evening();
    std::int64_t us = START_US;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelko::is_market_open(UtcTime{us}, s));
        us += 1'000'000;
    }
}
BENCHMARK(BM_IsMarketOpen_Session);

void BM_IsMarketOpen_NaiveWallTime(benchmark::State& state) {
    // The 4LL keeps the product in 64 bits: 14,400,000,000 µs would overflow a 32-bit int.
    std::int64_t us = START_US - 4LL * 3600 * 1'000'000;  // the same moments as New York wall times
    for (auto _ : state) {
        // The LocalMicros argument type selects the wall-time overload; a UtcTime here would time
        // the other path.
        benchmark::DoNotOptimize(pelko::is_market_open(pelko::LocalMicros{std::chrono::microseconds{us}}));
        us += 1'000'000;
    }
}
BENCHMARK(BM_IsMarketOpen_NaiveWallTime);

void BM_TimeToExpiry_Live(benchmark::State& state) {
    std::int64_t us = START_US;
    for (auto _ : state) {
        // The empty first argument means neither an expiry date nor a session is supplied.
        benchmark::DoNotOptimize(pelko::time_to_expiry({}, UtcTime{us}));
        us += 1'000'000;
    }
}
BENCHMARK(BM_TimeToExpiry_Live);

void BM_TimeToExpiry_Explicit(benchmark::State& state) {
    const MarketSession s = evening();
    std::int64_t us = START_US;
    for (auto _ : state) {
        // The expiry is the start day and stays fixed while the clock advances from 10:00 New
        // York, reaching 16:00 after 21,600 iterations.
        benchmark::DoNotOptimize(pelko::time_to_expiry("20261019", UtcTime{us}, s));
        us += 1'000'000;
    }
}
BENCHMARK(BM_TimeToExpiry_Explicit);

// Each thread runs this whole body, so the session and the clock are its own.
void BM_IsMarketOpen_Session_Threads(benchmark::State& state) {
    const MarketSession s = evening();
    // Threads 0 to 3 start 0, 7, 14 and 21 seconds in, so they do not begin on the same instant.
    std::int64_t us = START_US + state.thread_index() * 7'000'000LL;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelko::is_market_open(UtcTime{us}, s));
        us += 1'000'000;
    }
}
BENCHMARK(BM_IsMarketOpen_Session_Threads)->Threads(4);

}  // namespace
