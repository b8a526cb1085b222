// prepare_chart_data on a full day: every live series pre-filled to 8,280 points (23 h at 10 s)
// and the 7 heatmaps to 8,280 items x 300 strikes, no history store.
//
// - BM_ChartParamsLiveRaw: a raw-feed live frame of 150 strikes with dish columns, 1,000 calls,
//   an exposure and a heatmap panel open, and a multi-expiry manager of 6 expirations x 200
//   strikes, so every call builds the NEXT and WEEKLY views. Each call's frame is one second
//   after the last (frames at 1 Hz), so no call is served the previous one's profile.
// - BM_ChartParamsReplay: a replayed snapshot of 300 strikes with dish columns, 600 calls with
//   the cursor moving through the day (every series cut at the cursor).
//
// Counters: `mean_us`, `p99_us` per call; `held_KB` the heap the last record holds (series are
// shared slices, so it must not grow with the day's length); `expiry_views` the expiry views a
// live call built on average.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_live_day.h"
#include "bench_memory.h"

#include "analytics/gamma_calculator.h"
#include "managers/chart_params.h"
#include "managers/data_coordinator.h"
#include "support/clocks.h"
#include "support/fake_providers.h"
#include "support/frame_builder.h"

namespace pelko {

namespace {

constexpr int DAY_POINTS = 8'280;
constexpr double INTERVAL_S = 10.0;
constexpr int HEATMAP_STRIKES = 300;

double p99_of(std::vector<double> us) {
    if (us.empty()) return 0.0;
    const std::size_t k = std::min(us.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * us.size())) - 1);
    std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(k), us.end());
    return us[k];
}

// A coordinator without a store whose live series hold a whole day ending at the clocks' now.
std::unique_ptr<DataCoordinator> day_coordinator(test::FakeClocks& clocks) {
    auto provider = std::make_shared<test::FakeMarketProvider>(test::test_instrument(), false);
    auto calculator = std::make_shared<GammaCalculatorEnhanced>(100, 5.0, clocks.wall_fn());
    DataCoordinator::Options o;
    o.wall_clock = clocks.wall_fn();
    o.monotonic_clock = clocks.mono_fn();
    o.snapshot_interval_s = static_cast<int>(INTERVAL_S);
    auto coordinator = std::make_unique<DataCoordinator>(provider, calculator, nullptr, nullptr, o);
    bench::fill_live_day(*coordinator, clocks, DAY_POINTS, INTERVAL_S, HEATMAP_STRIKES);
    return coordinator;
}

// The chain a raw-feed connect fetches: Thursday 2026-01-08's expiration and the five after it,
// 200 strikes each around the frame's spot, every side quoted and with open interest.
WeeklyGexData six_expiry_chain() {
    constexpr int STRIKES = 200;
    WeeklyGexData chain;
    double scale = 1.0;
    for (const char* e : {"20260108", "20260109", "20260112", "20260113", "20260114", "20260115"}) {
        auto& strikes = chain[e];
        for (int i = 0; i < STRIKES; ++i) {
            const double k = 5300.0 + 5.0 * i;
            const double d = (k - 5800.0) / 100.0;
            ExpiryChainStrike s;
            s.call_oi = scale * (800.0 + 40.0 * (i % 9));
            s.put_oi = scale * (900.0 + 35.0 * (i % 7));
            s.call_iv = 0.15 + 0.02 * d * d;
            s.put_iv = 0.16 + 0.02 * d * d;
            strikes[k] = s;
        }
        scale += 0.5;
    }
    return chain;
}

// The frame's table with the three dish columns filled.
StrikeTablePtr with_dishes(const StrikeTablePtr& table) {
    auto t = std::make_shared<StrikeTable>(*table);
    for (const char* col : {"net_vanna", "net_charm", "net_delta"}) {
        std::vector<double> v(t->row_count());
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.1 * static_cast<double>(i));
        t->set_column(col, std::move(v));
    }
    return t;
}

template <class Call>
void run_calls(benchmark::State& state, int calls, Call&& call) {
    std::vector<double> us;
    us.reserve(calls);
    double held = 0.0;
    for (int i = 0; i < calls; ++i) {
        const double heap_before = bench::heap_in_use();
        const auto t0 = std::chrono::steady_clock::now();
        ChartParamsPtr p = call(i);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        held = bench::heap_in_use() - heap_before;
        benchmark::DoNotOptimize(p);
    }
    state.counters["mean_us"] = std::accumulate(us.begin(), us.end(), 0.0) / static_cast<double>(us.size());
    state.counters["p99_us"] = p99_of(us);
    state.counters["held_KB"] = held / 1024.0;
}

void BM_ChartParamsLiveRaw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        test::FakeClocks clocks(test::utc(2026, 1, 8, 15, 0, 0));
        auto coordinator = day_coordinator(clocks);
        test::FrameBuilder live;
        live.strikes(150, 5800.0 - 2.5 * 150).at(clocks.wall.now());
        DataPackage frame = live.build();
        frame.gex_data = with_dishes(frame.gex_data);
        if (!coordinator->expiry_axis().build_expiry_manager(six_expiry_chain(), 5800.0, 100,
                                                             coordinator->instrument_info().market_session)) {
            state.SkipWithError("no expiry manager");
            return;
        }
        const std::optional<std::vector<std::string>> panels(std::vector<std::string>{"exposure_1", "heatmap_1"});
        std::size_t views = 0;
        state.ResumeTiming();
        run_calls(state, 1'000, [&](int) {
            clocks.advance(1.0);
            frame.timestamp = clocks.wall.now();
            ChartParamsPtr p = coordinator->prepare_chart_data(frame, false, true, panels);
            views += p->expiry.expiry_bundles ? p->expiry.expiry_bundles->size() : 0;
            return p;
        });
        state.counters["expiry_views"] = static_cast<double>(views) / 1'000.0;  // 2: NEXT and WEEKLY each call
    }
}
BENCHMARK(BM_ChartParamsLiveRaw)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChartParamsReplay(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        test::FakeClocks clocks(test::utc(2026, 1, 8, 15, 0, 0));
        auto coordinator = day_coordinator(clocks);
        test::FrameBuilder tick;
        tick.strikes(300, 5050.0);
        const DataPackage built = tick.build();
        DataPackage s;
        s.origin = FrameOrigin::Replay;
        s.gex_data = with_dishes(built.gex_data);
        s.options_data = s.gex_data;
        auto metrics = std::make_shared<Metrics>(built.metrics_or_empty());
        metrics->spot_price = 5800.0;
        s.metrics = std::move(metrics);
        const double end = clocks.wall.now().seconds();
        state.ResumeTiming();
        run_calls(state, 600, [&](int i) {
            s.timestamp = UtcTime::from_seconds(end - DAY_POINTS * INTERVAL_S * (600 - i) / 600.0);
            return coordinator->prepare_chart_data(s, false, false);
        });
    }
}
BENCHMARK(BM_ChartParamsReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pelko
