// The main window's display step: one 200-strike live frame through the coordinator's chart
// record, the window's view keys, the strike window and the workspace fan-out to twelve panels
// that only note the frame, each alone in its own area so every one is on screen and fed: the
// figure is the window's own share.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "controllers/session_probe.h"
#include "gui/panels/base_panel.h"
#include "gui/workspace/panel_families.h"
#include "main_window_bench.h"

namespace pelko::bench {
namespace {

class NotingPanel final : public BasePanel {
public:
    explicit NotingPanel(std::string_view id)
        : BasePanel(PanelClass{.PANEL_ID = std::string(id), .PANEL_TITLE = std::string(id)}) {}
    void update_data(const ChartParamsPtr& params, const PanelView&) override {
        last = params;
        ++fed;
    }
    ChartParamsPtr last;
    static inline long long fed = 0;

protected:
    void _init_ui() override {}
};

// Every panel type built as a NotingPanel while it lives; the real factories come back after,
// for the benchmarks that paint real panels in the same run.
class NotingPanels {
public:
    NotingPanels() {
        for (const auto& f : FAMILIES())
            _families.emplace_back(
                f.key, detail::replace_family_factory(
                           f.key, [](std::string_view slot, const std::optional<std::string>&) -> std::unique_ptr<BasePanel> {
                               return BasePanel::create<NotingPanel>(slot);
                           }));
        for (const auto& s : SINGLETON_FAMILIES())
            _singletons.emplace_back(s.base, detail::replace_singleton_factory(s.base, [](std::string_view slot) -> std::unique_ptr<BasePanel> {
                                         return BasePanel::create<NotingPanel>(slot);
                                     }));
    }
    ~NotingPanels() {
        for (auto& [key, factory] : _families) detail::replace_family_factory(key, std::move(factory));
        for (auto& [base, factory] : _singletons) detail::replace_singleton_factory(base, std::move(factory));
    }
    NotingPanels(const NotingPanels&) = delete;
    NotingPanels& operator=(const NotingPanels&) = delete;

private:
    std::vector<std::pair<std::string, FamilyPanelFactory>> _families;
    std::vector<std::pair<std::string, SingletonPanelFactory>> _singletons;
};

DataPackagePtr frame_of(int strikes) {
    auto p = std::make_shared<DataPackage>();
    std::vector<double> k;
    for (int i = 0; i < strikes; ++i) k.push_back(5500.0 + 5.0 * i);
    StrikeTable t = StrikeTable::from_strikes(k);
    std::vector<double> gex(k.size());
    for (std::size_t i = 0; i < gex.size(); ++i) gex[i] = (static_cast<double>(i) - strikes / 2.0) * 1e6;
    t.set_column("net_gex", gex);
    p->gex_data = std::make_shared<const StrikeTable>(std::move(t));
    p->timestamp = UtcTime::from_unix(1'760'000'000);
    Metrics m;
    m.spot_price = 6000.0;
    p->metrics = std::make_shared<const Metrics>(m);
    return p;
}

const std::vector<std::string> TWELVE = {"metrics",      "exposure_1",   "exposure_2", "exposure_3",
                                         "heatmap_1",    "heatmap_2",    "timeseries_1", "timeseries_2",
                                         "gamma_regime", "atm_straddle", "vol_skew",   "vol_spread"};

void BM_DisplayStep(benchmark::State& state) {
    ensure_gui();
    NotingPanels noting;
    register_fake_raw_feed();
    ScopedUiState ui;
    std::vector<OpenSlot> wanted = default_family_slots();
    wanted.push_back({"exposure_open_slots", "exposure_3", "exposure", "vanna"});
    open_slots(ui, wanted, {"daily_vrp"});
    ui.put(STATE_KEY, tiled_layout(TWELVE, 4, 1600, 760));
    ui.put(STATE_VERSION_KEY, 1);
    auto window = shown_window(bench_dir() / "main_window_history", QSize(1600, 900));
    SessionProbe::is_live_mode(*window->session()) = true;
    SessionProbe::has_received_live_data(*window->session()) = true;
    const DataPackagePtr frame = frame_of(200);
    window->update_chart_display(frame);  // the strike ceiling is set once
    NotingPanel::fed = 0;
    for (auto _ : state) {
        window->update_chart_display(frame);
        benchmark::ClobberMemory();
    }
    state.counters["panels"] = static_cast<double>(MainWindowProbe::workspace(*window)->panels().size());
    state.counters["fed_per_frame"] =
        static_cast<double>(NotingPanel::fed) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    window.reset();
    clear_feed_registrations();
}
BENCHMARK(BM_DisplayStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko::bench
