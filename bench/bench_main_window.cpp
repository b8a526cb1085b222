// The main window's display step: one 200-strike live frame through the coordinator's chart
// record, the window's view keys, the strike window and the workspace fan-out to panels that
// only note the frame, so the figure is the window's own share.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "config/config_manager.h"
#include "data/providers/factory.h"
#include "gui/panels/base_panel.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_probe.h"
#include "gui/workspace/panel_families.h"
#include "gui/workspace/workspace.h"
#include "gui_bench_support.h"
#include "gui/window/fake_connection_manager.h"
#include "support/fake_providers.h"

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

void install_noting_panels() {
    for (const auto& f : FAMILIES())
        detail::replace_family_factory(
            f.key, [](std::string_view slot, const std::optional<std::string>&) -> std::unique_ptr<BasePanel> {
                return BasePanel::create<NotingPanel>(slot);
            });
    for (const auto& s : SINGLETON_FAMILIES())
        detail::replace_singleton_factory(
            s.base, [](std::string_view slot) -> std::unique_ptr<BasePanel> { return BasePanel::create<NotingPanel>(slot); });
}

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

void BM_DisplayStep(benchmark::State& state) {
    ensure_gui();
    install_noting_panels();
    register_raw_contract_registry([] { return ContractSpecLookup([](std::string_view) { return true; }); });
    register_raw_feed(
        [](const RawFeedArgs& a) { return std::make_shared<test::FakeMarketProvider>(*a.instrument, false); },
        [](std::shared_ptr<MarketDataProvider>, std::shared_ptr<FuturesDataProvider>) {
            return std::make_shared<test::FakeConnectionManager>(nullptr);
        });
    MainWindow::Options o;
    o.data_dir = bench_dir() / "main_window_history";
    std::filesystem::create_directories(*o.data_dir);
    o.schedule = [](int, std::function<void()>) {};
    auto window = std::make_unique<MainWindow>(o);
    window->resize(1600, 900);
    window->show();
    QCoreApplication::processEvents();
    MainWindowProbe::is_live_mode(*window) = true;
    MainWindowProbe::has_received_live_data(*window) = true;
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
