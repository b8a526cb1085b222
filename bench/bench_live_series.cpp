// The live intraday series step on a pre-computed frame of 300 strikes, with every series
// pre-filled to 8,280 points (23 h at a 10 s interval) and the 7 heatmaps to 8,280 items x 300
// strikes.
//
// - BM_LiveSeriesFrameNotDue: a frame between commits (each series refreshes its last point,
//   the PFlip is computed from the summed curve); time per frame.
// - BM_LiveSeriesFrameDue: a frame on which every clock is due (7 heatmap items built and
//   appended); time per frame.
// - BM_LiveSeriesHeatmapsResident: the memory the pre-filled series add, in MB: resident pages,
//   heap bytes in use, and the heatmap values alone (one iteration, run first: a later run would
//   reuse pages the others freed).

#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_memory.h"

#include "analytics/gamma_calculator.h"
#include "managers/live_series.h"

namespace {

using namespace pelko;

constexpr int STRIKES = 300;
constexpr int DAY_POINTS = 8'280;
constexpr double INTERVAL_S = 10.0;

StrikeTablePtr precomputed_table() {
    std::vector<double> strikes(STRIKES);
    for (int s = 0; s < STRIKES; ++s) strikes[s] = 5050.0 + 5.0 * s;
    StrikeTable t = StrikeTable::from_strikes(strikes);
    auto column = [&](double scale, double offset) {
        std::vector<double> v(STRIKES);
        for (int s = 0; s < STRIKES; ++s) v[s] = scale * (s - STRIKES / 2) + offset;
        return v;
    };
    t.set_column("net_gex", column(1.0e6, -2.0e7));
    t.set_column("net_gex_vol", column(5.0e5, 1.0e6));
    t.set_column("net_gex_state", column(2.0e5, 0.0));
    for (const auto& [key, col] : GREEK_HEATMAP_FRAME_COLS) t.set_column(col, column(1.0e3, 1.0));
    return share(std::move(t));
}

Metrics frame_metrics() {
    Metrics m;
    m.spot_price = 5800.0;
    m.net_gamma = 1.0e9;
    m.net_gamma_vol = 2.0e9;
    m.atm_iv = 0.18;
    m.atm_straddle = 31.0;
    m.call_wall = 5850.0;
    m.put_wall = 5750.0;
    m.state_levels = StateLevels{5805.0, 5860.0, 5740.0, 1.0e9};
    NumberFields flow;
    for (const OrderflowSeriesSpec& spec : ORDERFLOW_SERIES) {
        flow.emplace_back(std::string(spec.net_field), 1.0);
        for (std::string_view extra : spec.extras()) flow.emplace_back(std::string(extra), 0.5);
    }
    m.orderflow = std::move(flow);
    return m;
}

// A coordinator-like owner: the series, the calculator and the GUI thread's flip store.
struct Session {
    GammaCalculatorEnhanced calculator;
    FlipHolds holds;
    LiveSeries series;
    DataPackage frame;
    Metrics base = frame_metrics();
    CommitCadence cadence{INTERVAL_S, 1.0};
    double mono = 1000.0;
    double epoch = 1.77e9;

    Session() {
        frame.gex_data = precomputed_table();
        frame.provided_curves[CurveKey::CumGamma] = std::make_shared<const ExposureCurve>();
    }

    // The pre-computed feed's PFlip, held as the coordinator holds it.
    struct HeldFlip final : CurveFlip {
        HeldFlip(GammaCalculatorEnhanced& c, FlipHolds& h) : calculator(c), holds(h) {}
        std::optional<double> flip_of(std::span<const double> strikes, std::span<const double> curve) override {
            return calculator.flip_from_curve(holds, strikes, curve);
        }
        GammaCalculatorEnhanced& calculator;
        FlipHolds& holds;
    };
    HeldFlip held{calculator, holds};

    // One frame `step` seconds after the last, on both clocks.
    void frame_after(double step) {
        mono += step;
        epoch += step;
        frame.timestamp = UtcTime::from_seconds(epoch);
        Metrics m = base;
        LiveSeries::FrameInputs in;
        in.chain_ok = true;
        in.chain_nz = STRIKES;
        in.cadence = cadence;
        in.mono_now = mono;
        in.wall_epoch = epoch;
        in.feed_precomputed = true;
        in.flip = &held;
        series.accumulate(frame, m, in);
        benchmark::DoNotOptimize(m.pelko_flip);
    }

    void prefill() {
        for (int i = 0; i < DAY_POINTS; ++i) frame_after(INTERVAL_S);
    }
};

using bench::resident_bytes;

using bench::heap_in_use;

void BM_LiveSeriesHeatmapsResident(benchmark::State& state) {
    double added = 0.0;
    double in_use = 0.0;
    double heap = 0.0;
    for (auto _ : state) {
        const double before = resident_bytes();
        const double heap_before = heap_in_use();
        auto s = std::make_unique<Session>();
        s->prefill();
        added = resident_bytes() - before;
        in_use = heap_in_use() - heap_before;
        heap = 0.0;
        auto count = [&](const LiveHeatmapLog::ViewPtr& v) {
            for (const LiveHeatmapItem& item : *v) heap += static_cast<double>(item.size() * sizeof(double));
        };
        count(s->series.gex_heatmap());
        count(s->series.gex_heatmap_oi());
        count(s->series.gex_heatmap_state());
        for (const auto& [key, col] : GREEK_HEATMAP_FRAME_COLS) count(s->series.greek_heatmap(key));
        benchmark::DoNotOptimize(s->series.gex_heatmap()->back());
    }
    state.counters["resident_MB"] = added / (1024.0 * 1024.0);
    state.counters["heap_MB"] = in_use / (1024.0 * 1024.0);
    state.counters["heatmap_values_MB"] = heap / (1024.0 * 1024.0);
}
BENCHMARK(BM_LiveSeriesHeatmapsResident)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LiveSeriesFrameNotDue(benchmark::State& state) {
    Session s;
    s.prefill();
    for (auto _ : state) s.frame_after(1.0e-6);  // never reaches the next slot
    state.counters["points"] = static_cast<double>(s.series.gex_heatmap()->size());
}
BENCHMARK(BM_LiveSeriesFrameNotDue)->Unit(benchmark::kMicrosecond);

void BM_LiveSeriesFrameDue(benchmark::State& state) {
    Session s;
    s.prefill();
    for (auto _ : state) s.frame_after(INTERVAL_S);
}
// Bounded: every due frame adds 7 heatmap items.
BENCHMARK(BM_LiveSeriesFrameDue)->Unit(benchmark::kMicrosecond)->Iterations(2'000);


}  // namespace
