// The main window's appearance routing on a real window: the shipped sample day open in the
// history view, the default workspace's real panels, fed. A burst of element-colour changes runs
// through the recolour timer on a simulated clock (the timer is fired by the harness when its
// cool-down is due, never waited for), counting the label passes; one theme switch is timed whole:
// the chart defaults, the application sheet and its listeners, the window's share and its render.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/ibkr/connection_manager.h"
#include "data/providers/ibkr/contract_spec.h"
#include "gui/dialogs/sample_download.h"
#include "gui/sliders/time_slider.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_probe.h"
#include "gui/workspace/panel_families.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"
#include "gui_bench_support.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;
using P = MainWindowProbe;

constexpr int TARGET_PANELS = 12;

// The program's own panel factories, noted before any benchmark swaps in stubs.
struct RealFactories {
    std::map<std::string, FamilyPanelFactory> families;
    std::map<std::string, SingletonPanelFactory> singletons;
    RealFactories() {
        for (const auto& f : FAMILIES()) {
            families[f.key] = detail::replace_family_factory(f.key, {});
            detail::replace_family_factory(f.key, families[f.key]);
        }
        for (const auto& s : SINGLETON_FAMILIES()) {
            singletons[s.base] = detail::replace_singleton_factory(s.base, {});
            detail::replace_singleton_factory(s.base, singletons[s.base]);
        }
    }
    void install() const {
        for (const auto& [k, f] : families) detail::replace_family_factory(k, f);
        for (const auto& [k, f] : singletons) detail::replace_singleton_factory(k, f);
    }
};
const RealFactories& real_factories() {
    static const RealFactories r;
    return r;
}
const bool NOTED_AT_START = (real_factories(), true);

// A panel that notes every label pass it takes part in.
class CountingPanel final : public BasePanel {
public:
    explicit CountingPanel(std::string_view id)
        : BasePanel(PanelClass{.PANEL_ID = std::string(id), .PANEL_TITLE = std::string(id)}) {}
    void update_data(const ChartParamsPtr&, const PanelView&) override {}
    void redraw_last_frame() override { ++passes; }
    static inline int passes = 0;

protected:
    void _init_ui() override {}
};

// A shown window on a copy of the sample day, with at least TARGET_PANELS panels holding its
// last snapshot. Null (and the reason) when the sample was not built.
std::unique_ptr<MainWindow> sample_window(benchmark::State& state) {
    ensure_gui();
    (void)NOTED_AT_START;
    if (!fs::exists(PELKO_SAMPLE_DAY)) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return nullptr;
    }
    real_factories().install();
    register_contract_registry_with_factory();
    register_gexbot_feed();
    register_ibkr_feed();
    const fs::path data = bench_dir() / "window_theme_history";
    fs::remove_all(data);
    fs::create_directories(data);
    const fs::path download = data / SHIPPED_SAMPLE_NAME;
    fs::copy_file(PELKO_SAMPLE_DAY, download, fs::copy_options::overwrite_existing);
    rename_sample_file(download);

    MainWindow::Options o;
    o.data_dir = data;
    o.schedule = [](int, std::function<void()>) {};
    auto w = std::make_unique<MainWindow>(o);
    w->resize(1920, 1080);
    w->show();
    QApplication::processEvents();
    Workspace& ws = *P::workspace(*w);
    // More instances of the families until the window holds the panels asked for.
    for (int round = 0; round < 4 && static_cast<int>(ws.panels().size()) < TARGET_PANELS; ++round)
        for (const auto& f : FAMILIES())
            if (static_cast<int>(ws.panels().size()) < TARGET_PANELS) ws.spawn_family_instance(f.key, f.launcher_source);
    // One more instance that counts the label passes.
    std::string base;
    for (const auto& s : SINGLETON_FAMILIES())
        if (base.empty() && s.base != ALWAYS_ALIVE) base = s.base;
    auto real = detail::replace_singleton_factory(base, [](std::string_view slot) -> std::unique_ptr<BasePanel> {
        return BasePanel::create<CountingPanel>(slot);
    });
    ws.spawn_singleton_instance(base);
    detail::replace_singleton_factory(base, std::move(real));
    QApplication::processEvents();
    if (!P::last_snapshot(*w)) {
        state.SkipWithError("the sample day did not open");
        return nullptr;
    }
    // Every panel draws the day's last snapshot, on screen or not.
    w->update_chart_display(P::last_snapshot(*w));
    P::recolor_labels(*w);
    QApplication::processEvents();
    return w;
}

void BM_RecolourBurst(benchmark::State& state) {
    auto w = sample_window(state);
    if (!w) return;
    constexpr int CHANGES = 50;
    constexpr int STEP_MS = 20;
    constexpr int COOLDOWN_MS = 100;
    int worst_per_window = 0;
    int passes_per_burst = 0;
    auto timer_running = [&] { return P::recolor_timer(*w) && P::recolor_timer(*w)->isActive(); };
    for (auto _ : state) {
        std::vector<int> passes;  // simulated ms of each label pass the counting panel took part in
        long long now = 0;
        long long due = -1;  // when the running cool-down ends; -1: idle
        // Runs `step` at `now`, notes a pass for each redraw it caused, and when the timer was
        // (re)started, when its cool-down ends.
        auto at_now = [&](auto&& step) {
            const bool was_running = timer_running();
            const int before = CountingPanel::passes;
            step();
            for (int k = before; k < CountingPanel::passes; ++k) passes.push_back(static_cast<int>(now));
            if (!timer_running()) due = -1;
            else if (!was_running || CountingPanel::passes != before) due = now + COOLDOWN_MS;
        };
        auto fire_due = [&](long long t) {
            if (due < 0 || t < due) return;
            now = due;
            at_now([&] { P::end_recolor_cooldown(*w); });
        };
        for (int i = 0; i < CHANGES; ++i) {
            fire_due(static_cast<long long>(i) * STEP_MS);
            now = static_cast<long long>(i) * STEP_MS;
            at_now([&] { P::data_coloring_changed(*w); });
        }
        // The tail of the burst: the last cool-down runs out.
        for (long long t = static_cast<long long>(CHANGES) * STEP_MS; due >= 0; t += STEP_MS) fire_due(t);
        QApplication::processEvents();
        std::sort(passes.begin(), passes.end());
        int worst = 0;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const auto end = std::lower_bound(passes.begin(), passes.end(), passes[i] + COOLDOWN_MS);
            worst = std::max(worst, static_cast<int>(end - (passes.begin() + static_cast<long>(i))));
        }
        worst_per_window = std::max(worst_per_window, worst);
        passes_per_burst = static_cast<int>(passes.size());
    }
    state.counters["label_passes"] = passes_per_burst;
    state.counters["max_passes_per_100ms"] = worst_per_window;
    state.counters["panels"] = static_cast<double>(P::workspace(*w)->panels().size());
    if (worst_per_window > 2) state.SkipWithError("more than two label passes inside 100 ms");
}
BENCHMARK(BM_RecolourBurst)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ThemeSwitch(benchmark::State& state) {
    auto w = sample_window(state);
    if (!w) return;
    const auto themes = get_theme_manager().get_themes_list();
    const std::string a = themes.front().first;
    const std::string b = themes.back().first;
    bool to_b = true;
    using Clock = std::chrono::steady_clock;
    double sheet_ms = 0.0, window_ms = 0.0, paint_ms = 0.0;
    // The first switch also pays Qt's first application sheet; the median shows a switch after it.
    std::vector<double> per_switch_ms;
    auto ms_since = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        const std::string& id = to_b ? b : a;
        to_b = !to_b;
        const auto frames = detail::WorkspaceProbe::frame_serial(*P::workspace(*w));
        const auto start = Clock::now();
        auto t0 = start;
        P::theme_applied(*w, id);
        sheet_ms += ms_since(t0);
        // The window's share runs from theme_changed once the window wires it; until then, here.
        t0 = Clock::now();
        if (detail::WorkspaceProbe::frame_serial(*P::workspace(*w)) == frames) P::app_theme_changed(*w, id);
        window_ms += ms_since(t0);
        t0 = Clock::now();
        QApplication::processEvents();
        paint_ms += ms_since(t0);
        per_switch_ms.push_back(ms_since(start));
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["sheet_and_listeners_ms"] = sheet_ms / n;
    state.counters["window_share_ms"] = window_ms / n;
    state.counters["repaint_ms"] = paint_ms / n;
    if (!per_switch_ms.empty()) {
        const auto mid = per_switch_ms.begin() + static_cast<long>(per_switch_ms.size() / 2);
        std::nth_element(per_switch_ms.begin(), mid, per_switch_ms.end());
        double median = *mid;
        if (per_switch_ms.size() % 2 == 0) median = (median + *std::max_element(per_switch_ms.begin(), mid)) / 2.0;
        state.counters["median_switch_ms"] = median;
    }
    state.counters["panels"] = static_cast<double>(P::workspace(*w)->panels().size());
    get_theme_manager().apply_theme(a);
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace pelko::bench
