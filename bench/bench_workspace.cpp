// The workspace's per-frame fan-out, the layout save during a maximize, and the maximize, restore
// and reset round trips on a full set of stub panels.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QPaintEvent>

#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockWidget.h>

#include "config/config_manager.h"
#include "gui/theme/theme_manager.h"
#include "gui/workspace/layout_settling.h"
#include "gui/workspace/panel_families.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"
#include "gui_bench_support.h"
#include "managers/chart_params.h"

namespace pelko::bench {
namespace {

using Json = nlohmann::ordered_json;
using WsProbe = detail::WorkspaceProbe;

// A panel whose own work is nothing, so the figures are the workspace's; it counts its paints.
class BenchPanel final : public BasePanel {
public:
    explicit BenchPanel(std::string_view id) : BasePanel(PanelClass{.PANEL_ID = std::string(id), .PANEL_TITLE = std::string(id)}) {}
    // Asks for a repaint and draws nothing itself, so Qt merges repeated calls between two event
    // passes into one paint.
    void update_data(const ChartParamsPtr&, const PanelView&) override { update(); }
    int paints = 0;

protected:
    void _init_ui() override {}
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        BasePanel::paintEvent(e);
    }
};

// Owns the main window the workspace is built in, so it has to outlive that workspace.
class BenchHost final : public WorkspaceHost {
public:
    BenchHost() { window.resize(1920, 1080); }
    QMainWindow* main_window() override { return &window; }
    bool has_last_snapshot() const override { return false; }
    void update_chart_display() override {}
    QMainWindow window;
};

// Every slot of every family open: 27 panels.
void open_every_slot() {
    // Writes into the configuration shared by the whole benchmark run and replaces the stored slot
    // lists. Bench calls it before it creates its workspace, and BM_ResetToDefault before each
    // reset.
    Section& state = config::UI_STATE();
    for (const auto& f : FAMILIES()) {
        Json list = Json::array();
        for (const auto& id : f.slot_ids) list.push_back(Json{{"id", id}, {f.entry_key, f.launcher_source}});
        state.put(f.open_slots_key, list);
    }
    for (const auto& s : SINGLETON_FAMILIES()) {
        Json list = Json::array();
        for (const auto& id : singleton_slot_ids(s.base)) list.push_back(Json{{"id", id}});
        state.put(singleton_open_slots_key(s.base), list);
    }
}

// The first call swaps every family and singleton factory for the stub and later calls return at
// once. The swap is process-wide and is not undone here; it has to come before create_panels, or
// the panels would not be BenchPanels.
void install_bench_panels() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const auto& f : FAMILIES())
        detail::replace_family_factory(f.key, [](std::string_view slot, const std::optional<std::string>&) -> std::unique_ptr<BasePanel> {
            return BasePanel::create<BenchPanel>(slot);
        });
    for (const auto& s : SINGLETON_FAMILIES())
        detail::replace_singleton_factory(
            s.base, [](std::string_view slot) -> std::unique_ptr<BasePanel> { return BasePanel::create<BenchPanel>(slot); });
}

// Plain event processing leaves deleteLater() objects pending when no event loop is running, hence
// the explicit DeferredDelete pass. It comes last so that objects released by the earlier steps go
// too.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The application must exist before the host's window.
struct GuiFirst {
    GuiFirst() { ensure_gui(); }
};

// The base class is constructed before the members, so the QApplication exists by the time host
// builds its QMainWindow.
struct Bench : GuiFirst {
    BenchHost host;
    // Declared after host because the workspace is built on it and must go first.
    std::unique_ptr<Workspace> ws;
    std::vector<ads::CDockWidget*> extra;

    // The 27 panels (and `extra_docks` plain docks) spread over `areas` tab groups of the main
    // window, `floating` of them in floating windows.
    Bench(int areas, int floating, int extra_docks) {
        get_theme_manager().apply_theme("tallmere");
        install_bench_panels();
        open_every_slot();
        ws = std::make_unique<Workspace>(host);
        ws->create_panels(nullptr);
        ads::CDockManager* m = ws->manager();
        for (int i = 0; i < extra_docks; ++i) {
            auto* d = new ads::CDockWidget(QStringLiteral("extra %1").arg(i));
            // The docking library identifies docks by object name when it saves and restores a
            // layout, so each extra needs a unique one.
            d->setObjectName(QStringLiteral("dock_extra_%1").arg(i));
            m->addDockWidgetTab(ads::RightDockWidgetArea, d);
            extra.push_back(d);
        }
        std::vector<ads::CDockWidget*> docks;
        for (auto& [id, e] : WsProbe::entries(*ws))
            if (id != "metrics") docks.push_back(e.dock.data());
        docks.insert(docks.end(), extra.begin(), extra.end());
        // Docks float from the back of the list, where the extras sit, so extras would leave the
        // main window before panels do. Floated docks are dropped from the list and take no part
        // in the split below.
        for (int f = 0; f < floating && !docks.empty(); ++f) {
            docks.back()->setFloating();
            docks.pop_back();
        }
        // Split the remaining docks into `areas` groups: the first stays, each later group opens an
        // area of its own at the bottom and takes its share as tabs.
        const std::size_t per = (docks.size() + areas - 1) / static_cast<std::size_t>(areas);
        // The group size is rounded up: 29 docks in 10 areas give (29 + 9) / 10 = 3, so groups 0
        // to 8 hold three docks and group 9 the last two. Group 0 is not moved, hence the start at
        // 1.
        for (int g = 1; g < areas; ++g) {
            // Null until the group's first dock has opened an area, at the bottom for odd groups
            // and on the right for even ones; the group's other docks then join that area as tabs.
            ads::CDockAreaWidget* area = nullptr;
            for (std::size_t i = g * per; i < std::min(docks.size(), (g + 1) * per); ++i)
                area = area == nullptr ? m->addDockWidget(g % 2 ? ads::BottomDockWidgetArea : ads::RightDockWidgetArea, docks[i])
                                       : m->addDockWidgetTabToArea(docks[i], area);
        }
        host.window.show();
        settle();
        // The arrangement just built is the saved layout, so the restore (which opens the save
        // gate) keeps it instead of applying the curated default.
        config::UI_STATE().put(STATE_KEY, QString::fromUtf8(m->saveState()).toStdString());
        config::UI_STATE().put(STATE_VERSION_KEY, STATE_VERSION);
        ws->restore_state();
        settle();
    }
    // The workspace goes while host's window is still alive, and settling then runs the deletions
    // it deferred before the next benchmark starts.
    ~Bench() {
        ws.reset();
        settle();
    }
};

void BM_WorkspaceFanOut(benchmark::State& state) {
    Bench b(3, 1, 0);
    std::vector<ChartParamsPtr> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(std::make_shared<const ChartParams>());
    PanelView plain, with_overrides;
    for (const auto& [id, e] : WsProbe::entries(*b.ws)) {
        with_overrides.panel_strike_overrides[id] = 20;
        with_overrides.panel_time_overrides[id] = 600;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        // Even calls pass the plain view and odd ones the overrides, so the view changes on every
        // call and no frame pointer comes twice in a row. No events are processed in the loop, so
        // the panels' repaints stay out of the figure.
        b.ws->update_panels(frames[n % frames.size()], (n % 2) ? with_overrides : plain);
        ++n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_WorkspaceFanOut)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_SaveStateDuringMaximize(benchmark::State& state) {
    Bench b(10, 0, 3);
    ads::CDockWidget* target = b.ws->dock("exposure_1");
    // Maximized once, outside the timing, so that each timed save sees the maximized arrangement.
    WsProbe::toggle_maximize(*b.ws, target);
    settle();
    std::size_t bytes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.ws->save_state());
        bytes = config::UI_STATE().value<std::string>(STATE_KEY, "").size();
    }
    state.counters["layout_bytes"] = static_cast<double>(bytes);
    WsProbe::unmaximize(*b.ws);
}
BENCHMARK(BM_SaveStateDuringMaximize)->Unit(benchmark::kMillisecond);

// Adds up the paints of every stub panel, front or not; hidden ones receive no paint events and
// add nothing new. The counts run from construction, so callers subtract an earlier reading.
int paints_of_front_panels(Workspace& ws) {
    int total = 0;
    for (auto& [id, e] : WsProbe::entries(ws))
        if (auto* p = dynamic_cast<BenchPanel*>(e.panel)) total += p->paints;
    return total;
}

void BM_MaximizeRestore(benchmark::State& state) {
    Bench b(10, 0, 3);
    ads::CDockWidget* target = b.ws->dock("exposure_1");
    // Delivers a frame and settles first, so that these paints are not charged to the first
    // toggle.
    b.ws->update_panels(std::make_shared<const ChartParams>(), PanelView{});
    settle();
    int toggles = 0;
    int paints = 0;
    int rounds = 0;
    int front = 0;
    // Counted before any toggle, while the areas are still in their normal arrangement.
    for (int i = 0; i < b.ws->manager()->dockAreaCount(); ++i)
        front += b.ws->manager()->dockArea(i)->currentDockWidget() != nullptr;
    for (auto _ : state) {
        const int before = paints_of_front_panels(*b.ws);
        // The first toggle maximizes and the second restores, so each iteration ends where it
        // began and counts as two toggles.
        WsProbe::toggle_maximize(*b.ws, target);
        rounds += WsProbe::settle_rounds(*b.ws);
        settle();
        WsProbe::toggle_maximize(*b.ws, target);
        rounds += WsProbe::settle_rounds(*b.ws);
        settle();
        paints += paints_of_front_panels(*b.ws) - before;
        toggles += 2;
    }
    state.counters["paints_per_toggle"] = toggles ? static_cast<double>(paints) / toggles : 0.0;
    state.counters["front_panels"] = front;
    // Flush rounds of the workspace's own settle after each toggle, the last empty one included.
    state.counters["settle_rounds_per_toggle"] = toggles ? static_cast<double>(rounds) / toggles : 0.0;
}
BENCHMARK(BM_MaximizeRestore)->Unit(benchmark::kMillisecond);

void BM_SettleRoundsAfterMaximize(benchmark::State& state) {
    Bench b(10, 0, 3);
    ads::CDockWidget* target = b.ws->dock("exposure_1");
    for (auto _ : state) {
        // Both toggles run with no event pass between them, so the settle call meets the pending
        // work of the pair.
        WsProbe::toggle_maximize(*b.ws, target);
        WsProbe::toggle_maximize(*b.ws, target);
        benchmark::DoNotOptimize(settle_pending_layout());
    }
}
BENCHMARK(BM_SettleRoundsAfterMaximize)->Unit(benchmark::kMillisecond);

void BM_RestoreState(benchmark::State& state) {
    Bench b(10, 0, 3);
    // Stores the current arrangement once, so every timed restore has the same layout to load.
    b.ws->save_state();
    for (auto _ : state) {
        b.ws->restore_state();
        settle();
    }
}
BENCHMARK(BM_RestoreState)->Unit(benchmark::kMillisecond);

void BM_ResetToDefault(benchmark::State& state) {
    Bench b(3, 0, 0);
    for (auto _ : state) {
        // Lists every slot as open again so each reset starts from the same stored state; this
        // write is part of the timed work.
        open_every_slot();
        b.ws->reset_to_default();
        settle();
    }
}
BENCHMARK(BM_ResetToDefault)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pelko::bench
