/*
 * Lets a test drive a real Workspace and read back what it did. A test stores the open-slot lists
 * first, then calls build(), which makes the Workspace on the fake host and has it create its
 * panels through the stub factories. Frames then end in the stub panels, while the host and the
 * bar keep the calls they get in plain counters and vectors. The settings are shared through the
 * sandbox's store, which the test and the workspace both use. The factories are replaced for the
 * whole process, so they are swapped in for the bench's lifetime and put back when it ends.
 */
#pragma once
// A workspace on a fake main window and a recording launcher bar, over a private configuration,
// with stub panels swapped into the registry through its own factory types. Header-only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <DockAreaWidget.h>
#include <DockManager.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>

#include "gui/panels/base_panel.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_test_support.h"
#include "gui/workspace/panel_families.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"
#include "dock_fixture.h"  // next_turn
#include "managers/chart_params.h"

// Readable failures for the geometry the placement tests compare.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to stand in the
// global namespace beside the Qt types; inside pelko::test they would not be found.
inline void PrintTo(const QSize& s, std::ostream* os) { *os << "QSize(" << s.width() << " x " << s.height() << ")"; }
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "QPoint(" << p.x() << ", " << p.y() << ")"; }

namespace pelko::test {

// A panel that records what it is fed and can be told to fail.
class StubPanel final : public BasePanel {
    Q_OBJECT

public:
    StubPanel(std::string_view panel_id, std::optional<std::string> source, QSize hint = {300, 200})
        : BasePanel(PanelClass{.PANEL_ID = std::string(panel_id), .PANEL_TITLE = std::string(panel_id)}),
          source(std::move(source)),
          hint(hint) {}
    // The frame is recorded before the fail hook runs, so a call that ends in an exception from
    // the hook still counts in frames.
    void update_data(const ChartParamsPtr& params, const PanelView& view) override {
        ++frames;
        last_params = params;
        last_view = view;
        if (fail) fail();
    }
    // Counted apart from update_data(), so a test can tell a panel that was drawn from one that
    // was only kept informed.
    void follow_undrawn_frame(const ChartParamsPtr& params) override {
        ++undrawn;
        last_undrawn = params;
    }
    QSize sizeHint() const override { return hint; }

    // Empty for singleton panels, whose factory takes no source.
    std::optional<std::string> source;
    int undrawn = 0;  // frames seen behind another tab
    ChartParamsPtr last_undrawn;
    QSize hint;
    int frames = 0;
    ChartParamsPtr last_params;
    std::optional<PanelView> last_view;
    std::function<void()> fail;

protected:
    void _init_ui() override {}
};

// Swaps stub factories into every family for one test and puts the real ones back after.
class StubRegistry {
public:
    // Each replace call returns the factory that was in place, which is kept for the destructor.
    // The new factories capture this, so the registry must outlive any workspace that may still
    // build a panel.
    StubRegistry() {
        for (const auto& f : FAMILIES()) {
            _families[f.key] = detail::replace_family_factory(
                f.key, [this](std::string_view slot, const std::optional<std::string>& source) -> std::unique_ptr<BasePanel> {
                    // Counts down the failures set for a slot: with fail_builds at 2 the first two
                    // builds throw and the third succeeds. The entry then stays at 0, which no
                    // longer throws.
                    if (auto it = fail_builds.find(std::string(slot)); it != fail_builds.end() && it->second > 0) {
                        --it->second;
                        throw std::runtime_error("stored settings do not fit");
                    }
                    return BasePanel::create<StubPanel>(slot, source, hint_for(slot));
                });
        }
        for (const auto& s : SINGLETON_FAMILIES()) {
            _singletons[s.base] = detail::replace_singleton_factory(
                s.base, [this](std::string_view slot) -> std::unique_ptr<BasePanel> {
                    if (auto it = fail_builds.find(std::string(slot)); it != fail_builds.end() && it->second > 0) {
                        --it->second;
                        throw std::runtime_error("stored settings do not fit");
                    }
                    return BasePanel::create<StubPanel>(slot, std::nullopt, hint_for(slot));
                });
        }
    }
    ~StubRegistry() {
        for (auto& [k, f] : _families) detail::replace_family_factory(k, std::move(f));
        for (auto& [k, f] : _singletons) detail::replace_singleton_factory(k, std::move(f));
    }
    QSize hint_for(std::string_view slot) const {
        auto it = hints.find(std::string(slot));
        return it == hints.end() ? QSize(300, 200) : it->second;
    }

    std::map<std::string, int> fail_builds;  // slot -> builds that still throw
    // Read when a panel is built, so a hint must be set before build() or the spawn; a slot
    // without an entry gets 300 x 200.
    std::map<std::string, QSize> hints;

private:
    std::map<std::string, FamilyPanelFactory> _families;
    std::map<std::string, SingletonPanelFactory> _singletons;
};

class FakeHost final : public WorkspaceHost {
public:
    FakeHost() { window.resize(1280, 800); }
    QMainWindow* main_window() override { return &window; }
    bool has_last_snapshot() const override { return snapshot; }
    void update_chart_display() override {
        ++displays;
        if (display) display();
    }
    void forget_panel_view(const std::string& id) override { forgotten.push_back(id); }
    StepHandler strike_range_step_handler() override {
        // The flag is read when the handler is asked for, not when it is called, so it has to be
        // changed before build() to take effect on the panels made there.
        if (!with_handlers) return {};
        return [this](const std::string& id, int step) { strike_steps.emplace_back(id, step); };
    }
    StepHandler time_window_step_handler() override {
        if (!with_handlers) return {};
        return [this](const std::string& id, int step) { time_steps.emplace_back(id, step); };
    }

    QMainWindow window;
    bool snapshot = false;
    bool with_handlers = true;
    int displays = 0;
    std::function<void()> display;
    std::vector<std::string> forgotten;
    std::vector<std::pair<std::string, int>> strike_steps, time_steps;
};

class FakeBar final : public LauncherBar {
public:
    struct Launcher {
        std::string id, title, category;
        bool has_icon;
    };
    // Of the icon only its presence is kept, which is enough to check that a launcher was given
    // one.
    void register_launcher(const std::string& id, const QIcon& icon, const std::string& title,
                           const std::string& category) override {
        launchers.push_back({id, title, category, !icon.isNull()});
    }
    void flash_launcher(const std::string& id) override { flashed.push_back(id); }
    void set_button_icon(const std::string& id, const QIcon&) override { icon_sets.push_back(id); }
    int toolbar_button_size() const override { return 40; }
    void on_launcher_clicked(std::function<void(const std::string&)> handler) override { click = std::move(handler); }

    std::vector<Launcher> launchers;
    std::vector<std::string> flashed, icon_sets;
    // Empty until the workspace hands in its handler; calling it before that throws
    // std::bad_function_call.
    std::function<void(const std::string&)> click;
};

using WsProbe = detail::WorkspaceProbe;

// Members are destroyed in reverse order, so the workspace, declared last, goes before the bar,
// the host, the factories and the settings it uses. Keep ws at the end.
struct WorkspaceBench {
    ThemeSandbox theme;
    StubRegistry stubs;
    FakeHost host;
    FakeBar bar;
    std::unique_ptr<Workspace> ws;

    WorkspaceBench() { get_theme_manager().apply_theme("tallmere"); }
    ~WorkspaceBench() {
        // The workspace goes first, and the turn of the loop lets deletions it has posted run
        // while the host and the stub factories still exist.
        ws.reset();
        next_turn();
    }
    Section& state() { return theme.store->UI_STATE; }
    Section& ui() { return theme.store->UI_SETTINGS; }
    Section& chart() { return theme.store->CHART_SETTINGS; }

    // Only the listed families open (every other list stored empty).
    void open_only(const std::map<std::string, nlohmann::ordered_json>& lists) {
        // Stores an empty list for every family instead of leaving keys out, so that no default
        // list can open further panels. The given lists are written last and replace the empty
        // ones.
        for (const auto& f : FAMILIES()) state().put(f.open_slots_key, nlohmann::ordered_json::array());
        for (const auto& s : SINGLETON_FAMILIES()) state().put(s.base + "_open_slots", nlohmann::ordered_json::array());
        for (const auto& [k, v] : lists) state().put(k, v);
    }
    Workspace& build(bool show = true) {
        ws = std::make_unique<Workspace>(host);
        ws->create_panels(&bar);
        if (show) {
            host.window.show();
            (void)QTest::qWaitForWindowExposed(&host.window);
            next_turn();
        }
        return *ws;
    }
    // Null when the panel is not open, so a test should use the result directly only for panels it
    // knows to be there.
    StubPanel* stub(std::string_view id) { return qobject_cast<StubPanel*>(ws->panel(id)); }
    void click(const std::string& id) { bar.click(id); }
};

// Each call returns a new object, so two frames can be told apart by their pointers.
inline ChartParamsPtr frame() { return std::make_shared<const ChartParams>(); }

}  // namespace pelko::test
