// The live volatility's share of one live frame.
//
// - BM_LiveVolatilityFrame: the volatility steps of a 150-strike frame at one frame per second
//   (quote read, ATM IV, straddle, intraday VRP, the slow pair every 2 s), the session RV read
//   served from memory every 15 s; the time per iteration is per frame.
// - BM_LiveVolatilitySessionRv: one session-RV refresh over a 90-minute path of one price per
//   second (5,400 rows), the part of the 15 s frames that is not the day-file read.

#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "managers/live_volatility_probe.h"
#include "managers/live_volatility.h"

namespace {

using namespace pelko;

const UtcTime MORNING = UtcTime::from_unix(days_from_civil(2026, 6, 16) * 86400 + 15 * 3600);  // 11:00 New York

DataPackage raw_frame(int strikes) {
    StrikeTable t;
    for (int i = 0; i < strikes; ++i) {
        const double k = 5800.0 + 5.0 * (i - strikes / 2);
        t.add_row({{"strike", k}, {"net_gex", 1.0e6}, {"call_iv", 0.18 + 0.0001 * i}, {"put_iv", 0.19}});
    }
    DataPackage f;
    f.timestamp = MORNING;
    f.gex_data = share(std::move(t));
    auto m = std::make_shared<Metrics>();
    m->spot_price = 5801.0;
    f.metrics = m;
    return f;
}

DayFramePtr second_path(int rows) {
    auto f = std::make_shared<DayFrame>();
    f->columns = {"price"};
    f->values.resize(1);
    for (int i = 0; i < rows; ++i) {
        f->index.push_back(MORNING - static_cast<double>(rows - 1 - i));
        f->values[0].push_back(5800.0 + 3.0 * std::sin(i * 0.01));
    }
    return f;
}

DailyReferences references() {
    DailyReferences refs;
    for (int i = 0; i < 260; ++i) {
        refs.index_daily_closes.push_back(5000.0 + 10.0 * (i % 7));
        refs.vol_index_daily_closes.push_back(0.15 + 0.001 * (i % 11));
    }
    return refs;
}

void BM_LiveVolatilityFrame(benchmark::State& state) {
    const DayFramePtr path = second_path(5400);
    LiveVolatility vol{LiveVolatility::Inputs{.provider = nullptr, .live_session = std::nullopt,
                                              .recent_spot = [&](double) { return path; },
                                              .wall_clock = [] { return MORNING; }}};
    vol.initialize_vrp(references());
    DataPackage frame = raw_frame(150);
    double mono = 1000.0;
    for (auto _ : state) {
        frame.cached_atm_iv.clear();
        Metrics m;
        vol.enrich_frame(frame, m, true, mono);
        benchmark::DoNotOptimize(m.vpr);
        mono += 1.0;
    }
}
BENCHMARK(BM_LiveVolatilityFrame)->Unit(benchmark::kMicrosecond);

void BM_LiveVolatilitySessionRv(benchmark::State& state) {
    const DayFramePtr path = second_path(5400);
    LiveVolatility vol{LiveVolatility::Inputs{.provider = nullptr, .live_session = std::nullopt,
                                              .recent_spot = [&](double) { return path; },
                                              .wall_clock = [] { return MORNING; }}};
    double mono = 1000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LiveVolatilityProbe::slow_vol_metrics(vol, mono));
        mono += LiveVolatility::RV_CALC_INTERVAL_S;
    }
}
BENCHMARK(BM_LiveVolatilitySessionRv)->Unit(benchmark::kMicrosecond);

}  // namespace
