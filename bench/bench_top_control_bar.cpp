// The top bar's per-frame work: the pinned pills' bulk update (nothing changed, or a tenth of the
// values changed with their colours kept), the fit of the pins box over a width sweep, and the
// instrument card's drift update with an unchanged record. The counters say how many label
// texts, inline sheets and tooltips the loop wrote, and how often the pins box flipped.
#include <string>
#include <vector>

#include <QLabel>
#include <benchmark/benchmark.h>

#include "gui/window/instrument_widget.h"
#include "gui/window/instrument_widget_probe.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;
using Probe = detail::TopControlBarProbe;

constexpr int PAYLOADS = 10'000;

std::string key_of(int i) { return "metric_" + std::to_string(i); }

PinnedMetricsData base_payload(int pills) {
    PinnedMetricsData data;
    for (int i = 0; i < pills; ++i)
        data[key_of(i)] = {"Metric " + std::to_string(i), std::to_string(1000 + i) + ".25",
                           i % 2 ? "#00ffb7" : "#ff4063", "Section " + std::to_string(i / 8)};
    return data;
}

// Arg: the percentage of values that change from one payload to the next (colours stay).
void BM_PinnedPillsUpdate(benchmark::State& state) {
    bench::ensure_gui();
    constexpr int pills = 40;
    const int changed_pct = static_cast<int>(state.range(0));
    TopControlBar bar;
    for (int i = 0; i < pills; ++i)
        bar.add_pinned_metric(key_of(i), "Metric " + std::to_string(i), "Section " + std::to_string(i / 8));
    const PinnedMetricsData base = base_payload(pills);
    std::vector<PinnedMetricsData> payloads(PAYLOADS, base);
    const int per_payload = pills * changed_pct / 100;
    for (int p = 0; p < PAYLOADS; ++p)
        for (int j = 0; j < per_payload; ++j) {
            const int i = (p * per_payload + j) % pills;
            payloads[p][key_of(i)].display_text = std::to_string(p) + "." + std::to_string(j);
        }
    bar.update_all_pinned_metrics(base);
    const auto texts = Probe::text_writes(bar);
    const auto styles = Probe::style_writes(bar);
    std::size_t n = 0;
    for (auto _ : state) {
        bar.update_all_pinned_metrics(payloads[n % PAYLOADS]);
        ++n;
    }
    state.counters["text_writes"] = benchmark::Counter(static_cast<double>(Probe::text_writes(bar) - texts),
                                                       benchmark::Counter::kAvgIterations);
    state.counters["style_writes"] = static_cast<double>(Probe::style_writes(bar) - styles);
}
BENCHMARK(BM_PinnedPillsUpdate)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

// One upward sweep of 1,000 widths across the threshold: each step one fit and one minimum-size
// read. The box must flip once, at the threshold.
void BM_PinFitSweep(benchmark::State& state) {
    bench::ensure_gui();
    TopControlBar bar;
    for (int i = 0; i < 12; ++i)
        bar.add_pinned_metric(key_of(i), "Metric " + std::to_string(i), "Section " + std::to_string(i / 4));
    QFrame* box = Probe::pins_group(bar);
    const int min_w = bar.minimumSizeHint().width();
    const int need = box->minimumSizeHint().width() + TopControlBar::PINNED_PILL_WIDTH + 4;
    const int start = min_w + need - 500;
    int flips = 0;
    int wrong = 0;
    int fits = 0;
    for (auto _ : state) {
        bar.resize(start, 48);
        Probe::fit_pins(bar);
        bool shown = !box->isHidden();
        for (int step = 0; step < 1000; ++step) {
            const int w = start + step;
            bar.resize(w, 48);
            Probe::fit_pins(bar);
            benchmark::DoNotOptimize(bar.minimumSizeHint());
            ++fits;
            const bool now = !box->isHidden();
            if (now != shown) ++flips;
            if (now != (w >= min_w + need)) ++wrong;
            shown = now;
        }
    }
    state.SetItemsProcessed(fits);
    state.counters["flips_per_sweep"] = static_cast<double>(flips) / static_cast<double>(state.iterations());
    state.counters["wrong_state"] = wrong;
    state.counters["per_fit_ns"] =
        benchmark::Counter(static_cast<double>(fits), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PinFitSweep)->Unit(benchmark::kMicrosecond);

void BM_UpdateDriftUnchanged(benchmark::State& state) {
    bench::ensure_gui();
    InstrumentCard card("SPX", "ES");
    const DriftInfo drift{.drift_display = -4.25, .abs_bps = 6.8, .level = "poor", .pending_update = true};
    const std::optional<std::string> symbol = std::string("ESZ25");
    card.update_drift(drift, true, symbol);
    const auto before = detail::InstrumentCardProbe::writes(card);
    for (auto _ : state) card.update_drift(drift, true, symbol);
    state.counters["label_and_tooltip_writes"] =
        static_cast<double>(detail::InstrumentCardProbe::writes(card) - before);
}
BENCHMARK(BM_UpdateDriftUnchanged)->Unit(benchmark::kNanosecond);

}  // namespace
