#pragma once
// The main window's one route to its chart panels and to the docking framework. The workspace
// hosts every panel instance in one dock manager: it builds the first-run arrangement from the
// open-slot lists, spawns a new floating instance per launcher click and destroys one on close
// (the metrics sidebar is only hidden), maximizes a docked panel by hiding the other areas, feeds
// each frame to the panels on screen and tells the display step which panels are open.
//
// It reaches the window and the top bar through two small interfaces, so the window layer stays
// above it and tests stand in for both.
//
// Split by concern: workspace.cpp (construction, registration, spawn and close, fan-out, theme),
// workspace_layout.cpp (maximize).
//
// GUI thread only; nothing is locked. Nothing thrown by a panel's frame update leaves the
// fan-out; a close is handled on the next turn of the event loop, never inside the framework's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "core/logger.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/metrics_sidebar_format.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/icon_palette.h"
#include "gui/workspace/panel_families.h"

class QMainWindow;
class QTimer;

namespace ads {
class CDockAreaWidget;
class CDockManager;
class CDockWidget;
}  // namespace ads

namespace pelko {

class WorkspaceChrome;

namespace detail {
struct WorkspaceProbe;
}

// What the workspace uses of its main window besides parenting. Every handler but the display
// step may do nothing: a window without it simply leaves the panel's signal unconnected.
class WorkspaceHost {
public:
    virtual ~WorkspaceHost() = default;
    // The window the dock manager becomes the central widget of.
    virtual QMainWindow* main_window() = 0;
    // Whether a snapshot has been shown (and is not empty): the display step can run again.
    virtual bool has_last_snapshot() const = 0;
    // The whole display step on the last shown snapshot; may throw.
    virtual void update_chart_display() = 0;
    virtual void forget_panel_view(const std::string& panel_id) { (void)panel_id; }
    using StepHandler = std::function<void(const std::string& panel_id, int step)>;
    virtual StepHandler strike_range_step_handler() { return {}; }
    virtual StepHandler time_window_step_handler() { return {}; }
    using PinHandler = std::function<void(const std::string& key, const std::string& label,
                                          const std::string& section, bool pinned)>;
    virtual PinHandler metric_pinned_handler() { return {}; }
};

// What the workspace uses of the top control bar: the launcher chips.
class LauncherBar {
public:
    virtual ~LauncherBar() = default;
    virtual void register_launcher(const std::string& launcher_id, const QIcon& icon, const std::string& title,
                                   const std::string& category) = 0;
    virtual void flash_launcher(const std::string& launcher_id) = 0;
    virtual void set_button_icon(const std::string& launcher_id, const QIcon& icon) = 0;
    virtual int toolbar_button_size() const = 0;
    // Every later launcher click calls `handler` with the launcher id.
    virtual void on_launcher_clicked(std::function<void(const std::string& launcher_id)> handler) = 0;
    // Rebuilds the pinned-metric pills from the configuration (after a reset to defaults).
    virtual void reload_pinned_from_config() {}
    // The values of every pinned sidebar metric, sent by the sidebar on each frame it formats.
    virtual void update_pinned_metrics(const PinnedPills& pills) { (void)pills; }
};

namespace detail {

// One live instance.
struct Entry {
    QPointer<ads::CDockWidget> dock;
    BasePanel* panel = nullptr;          // owned by the dock widget
    const PanelFamily* family = nullptr;  // none for a singleton
};

// A docked maximize in progress.
struct Maximized {
    QPointer<ads::CDockWidget> dock;
    std::vector<QPointer<ads::CDockAreaWidget>> area_ptrs;
    QByteArray snapshot;  // saveState() before anything was hidden
};

// The placement of a newly spawned floating window: its size-hint floored at SPAWN_MIN_SIZE,
// centred on the main window's frame and stepped down the cascade, then kept inside `available`
// (the size cut first, then the position moved in). An empty `available` clamps nothing.
QRect float_centred_geometry(QSize size_hint, QPoint frame_centre, int visible_floating, QRect available);
// `rect` kept inside `available`: the size cut first, then the position moved in. An empty
// `available` clamps nothing.
QRect clamped_into(QRect rect, QRect available);

}  // namespace detail

inline constexpr int STATE_VERSION = 1;
inline constexpr const char* STATE_KEY = "workspace_state";
inline constexpr const char* STATE_VERSION_KEY = "workspace_state_version";
inline constexpr const char* MAXIMIZED_KEY = "maximized_panel";
// The largest layout text saved: far below the configuration file's own cap, so that one
// runaway layout cannot make config.json unreadable and take every other setting with it.
inline constexpr std::size_t MAX_STATE_BYTES = 1u << 20;
inline constexpr QSize SPAWN_MIN_SIZE{380, 320};
inline constexpr int SPAWN_STAGGER = 28;
inline constexpr int SPAWN_STAGGER_STEPS = 5;
inline constexpr int SAVE_DEBOUNCE_MS = 1000;

class Workspace final {
public:
    explicit Workspace(WorkspaceHost& host);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    ads::CDockManager* manager() const { return _manager; }
    std::vector<BasePanel*> panels() const;
    BasePanel* panel(std::string_view panel_id) const;
    ads::CDockWidget* dock(std::string_view panel_id) const;

    void create_panels(LauncherBar* top_control_bar);

    bool spawn_family_instance(std::string_view family_key, const std::string& source);
    bool spawn_singleton_instance(std::string_view base);

    // One frame for the panels on screen and, always, the sidebar; kept as the last frame.
    void update_panels(ChartParamsPtr chart_params, PanelView view);
    std::set<std::string> get_open_panel_ids() const;
    void set_futures_mode(bool enabled);
    void apply_theme();

    // ---- layout persistence (workspace_layout.cpp)
    // Writes the layout into UI_STATE; false when skipped (before the first restore, after
    // shut_down) or failed. Never writes the file itself.
    bool save_state();
    // Once, at the window's final geometry: the saved layout, else the curated default, else the
    // first-run arrangement stands; then the save gate opens.
    void restore_state();
    // The window is closing and its layout has been saved: nothing is saved from here on.
    void shut_down();
    // Settings > Reset to Defaults, after the configuration's interface sections were reset.
    void reset_to_default();

private:
    friend struct detail::WorkspaceProbe;

    // ---- construction and registration
    void _create_instances();
    void _schedule_save();
    ads::CDockWidget* _build_restored(const std::string& slot, const std::function<ads::CDockWidget*()>& build);
    ads::CDockWidget* _create_singleton(const std::string& base, const std::string& slot);
    ads::CDockWidget* _create_family_panel(const PanelFamily& fam, const std::string& slot_id,
                                           const std::optional<std::string>& source);
    ads::CDockWidget* _register(std::unique_ptr<BasePanel> panel, const PanelFamily* family);

    // ---- spawn and close
    void _on_launcher_clicked(const std::string& launcher_id);
    void _float_centred(ads::CDockWidget* dock);
    // The available geometry of the screen holding `point`, else of the main window's screen.
    QRect _available_at(QPoint point) const;
    void _on_closed(const std::string& pid);
    void _destroy(const std::string& pid);

    // ---- maximize (workspace_layout.cpp)
    void _toggle_maximize(ads::CDockWidget* dock);
    void _unmaximize();
    void _set_areas_visible(const std::vector<ads::CDockAreaWidget*>& areas, bool visible);
    void _after_layout_change();
    void _sync_maximize_state();
    bool _shown_maximized(ads::CDockWidget* dock) const;

    // ---- fan-out
    bool _on_screen(ads::CDockWidget* dock) const;
    void _feed(const std::string& pid, BasePanel* panel, const ChartParamsPtr& chart_params, const PanelView& view);
    void _follow_undrawn(const std::string& pid, BasePanel* panel, const ChartParamsPtr& chart_params);
    static std::string _error_key(const std::exception_ptr& error);
    void _refresh_current(ads::CDockAreaWidget* area);
    void _on_view_toggled(const std::string& pid, bool is_open);
    void _feed_if_stale(const std::string& pid);
    void _refresh_full_display();
    std::optional<QIcon> _panel_icon(const std::string& key);

    // ---- persistence (workspace_layout.cpp)
    void _auto_save();
    bool _apply(const nlohmann::ordered_json& xml, const nlohmann::ordered_json& version, const char* origin);
    bool _apply_default();
    static QByteArray _with_pre_maximize_sizes(const QByteArray& live, const QByteArray& snapshot);
    void _place_orphans();
    // Every floating window inside the available geometry of the screen holding its centre: a
    // layout saved on a monitor that is gone must not leave a window out of reach.
    void _clamp_floating();
    ads::CDockAreaWidget* _largest_area(const std::set<const ads::CDockWidget*>& exclude) const;
    void _restore_maximized();

    detail::Entry* _entry(std::string_view pid);
    const detail::Entry* _entry(std::string_view pid) const;

    WorkspaceHost& _host;
    // The receiver of every connection into the workspace: they end with it.
    std::unique_ptr<QObject> _ctx;
    QMainWindow* _window = nullptr;
    ads::CDockManager* _manager = nullptr;
    WorkspaceChrome* _chrome = nullptr;
    LauncherBar* _top_bar = nullptr;
    // Registration order is the order of every walk.
    std::vector<std::pair<std::string, detail::Entry>> _entries;
    std::map<std::tuple<IconPaletteKey, std::string, int, double>, QIcon> _icon_cache;
    ChartParamsPtr _last_chart_params;
    std::optional<PanelView> _last_view;  // set with _last_chart_params
    std::uint64_t _frame_serial = 0;
    std::map<std::string, std::uint64_t, std::less<>> _fed;
    std::map<std::string, std::string, std::less<>> _feed_errors;
    std::optional<detail::Maximized> _maximized;
    bool _futures_mode = false;
    bool _layout_restored = false;
    // While a layout is applied, tabs come to the front and go behind again: the panels catch up
    // once it stands, so only those left on screen are fed.
    bool _arranging = false;
    void _catch_up_on_screen();
    void _restore_arrangement();
    bool _shutting_down = false;
    std::size_t _max_state_bytes = MAX_STATE_BYTES;
    bool _oversize_warned = false;  // one WARNING until a layout fits again
    QPointer<QTimer> _save_timer;
    int _settle_rounds = 0;  // layout rounds the last maximize or restore took, for benchmarks
    Logger _log;
};

}  // namespace pelko
