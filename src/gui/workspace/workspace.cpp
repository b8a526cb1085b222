/*
 * Runs the set of open chart panels, each held as an entry of dock, panel and family under its
 * panel id. Entries come from the open-slot lists in UI_STATE at start and from launcher clicks
 * later; both ways end in _register(), and _destroy() takes an entry out together with its record
 * and settings. update_panels() keeps the newest frame and feeds it to the panels on screen and to
 * the metrics sidebar; the others catch up through _feed_if_stale() when they come into view,
 * judged by a frame serial. Layout changes go through a debounced save timer.
 */
#include "gui/workspace/workspace.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <DockAreaWidget.h>
#include <DockContainerWidget.h>
#include <DockManager.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>

#include "config/config_manager.h"
#include "core/resource_path.h"
#include "utils/app_logging.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/theme/themed_icon.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/dock_flags.h"
#include "gui/workspace/dock_widgets.h"

namespace pelko {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view DOCK_PREFIX = "dock_";

// Turns "dock_metrics" into "metrics"; a name without the prefix is returned unchanged.
std::string panel_id_of_dock(const ads::CDockWidget* dock) {
    std::string name = dock->objectName().toStdString();
    if (name.starts_with(DOCK_PREFIX)) name.erase(0, DOCK_PREFIX.size());
    return name;
}


// An exception_ptr cannot be read directly, so it is thrown again here to reach what().
std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

namespace detail {

// Each floating window already visible shifts the new one by a further SPAWN_STAGGER, right and
// down, and the shift starts again at zero after SPAWN_STAGGER_STEPS windows. An 800 x 600 panel,
// if that is at least the minimum size, centred on (960, 540) with no other window visible starts
// at (560, 240). An invalid size hint of -1 falls back to the minimum size.
QRect float_centred_geometry(QSize size_hint, QPoint frame_centre, int visible_floating, QRect available) {
    const int w = std::max(size_hint.width(), SPAWN_MIN_SIZE.width());
    const int h = std::max(size_hint.height(), SPAWN_MIN_SIZE.height());
    const int off = SPAWN_STAGGER * (visible_floating % SPAWN_STAGGER_STEPS);
    return clamped_into(QRect(frame_centre.x() - w / 2 + off, frame_centre.y() - h / 2 + off, w, h), available);
}

QRect clamped_into(QRect rect, QRect available) {
    // No screen was found, so there is nothing to clamp against.
    if (available.isEmpty()) return rect;
    // A window larger than the screen is cut first, so moving it in can show all of it.
    rect.setWidth(std::min(rect.width(), available.width()));
    rect.setHeight(std::min(rect.height(), available.height()));
    // On a screen of columns 0 to 1919 a window 800 wide at x = 1500 would end at 2299; it is
    // moved to end at 1919 and so starts at 1120. Left and top are checked last, so the corner
    // with the title bar wins if the sides disagree.
    if (rect.right() > available.right()) rect.moveRight(available.right());
    if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
    if (rect.left() < available.left()) rect.moveLeft(available.left());
    if (rect.top() < available.top()) rect.moveTop(available.top());
    return rect;
}

}  // namespace detail

// ---- construction

Workspace::Workspace(WorkspaceHost& host)
    : _host(host), _ctx(std::make_unique<QObject>()), _log(get_logger("gui.workspace")) {
    configure_framework();
    _window = host.main_window();
    _manager = new ads::CDockManager(_window);
    // This callback is not a Qt connection, so deleting the context object does not cut it. The
    // guarded pointer does that job: it turns null with _ctx, and a later call from the chrome
    // does nothing.
    _chrome = attach_chrome(_manager, [this, alive = QPointer<QObject>(_ctx.get())](ads::CDockWidget* dock) {
        if (alive) _toggle_maximize(dock);
    });
    _save_timer = new QTimer(_window);
    _save_timer->setSingleShot(true);
    _save_timer->setInterval(SAVE_DEBOUNCE_MS);
    QObject::connect(_save_timer, &QTimer::timeout, _ctx.get(), [this] { _auto_save(); });

    auto changed = [this] { _after_layout_change(); };
    QObject::connect(_manager, &ads::CDockContainerWidget::dockAreasAdded, _ctx.get(), changed);
    QObject::connect(_manager, &ads::CDockContainerWidget::dockAreasRemoved, _ctx.get(), changed);
    QObject::connect(_manager, &ads::CDockManager::floatingWidgetCreated, _ctx.get(), changed);
    QObject::connect(_manager, &ads::CDockManager::dockWidgetRemoved, _ctx.get(), changed);
    QObject::connect(_chrome, &WorkspaceChrome::layout_changed, _ctx.get(), changed);
    QObject::connect(_chrome, &WorkspaceChrome::window_state_changed, _ctx.get(), changed);
    // Areas come and go as docks are moved, so the tab-change signal is hooked up for each new
    // area as it appears. The area is held in a QPointer, and _refresh_current() accepts the null
    // it may have become.
    QObject::connect(_manager, &ads::CDockManager::dockAreaCreated, _ctx.get(), [this](ads::CDockAreaWidget* area) {
        QPointer<ads::CDockAreaWidget> guarded(area);
        QObject::connect(area, &ads::CDockAreaWidget::currentChanged, _ctx.get(),
                         [this, guarded](int) { _refresh_current(guarded.data()); });
    });
}

// The window owns the dock manager and the timer; the context object takes every connection into
// this workspace with it, so the window's own teardown calls nothing here.
Workspace::~Workspace() = default;

// The pointers are borrowed, in the order of registration; a panel leaves the table when its
// instance is destroyed.
std::vector<BasePanel*> Workspace::panels() const {
    std::vector<BasePanel*> out;
    out.reserve(_entries.size());
    for (const auto& [pid, entry] : _entries) out.push_back(entry.panel);
    return out;
}

// A linear search over the entries, null when the id is not open. Do not keep the pointer across a
// spawn or a close, since both change the container it points into.
detail::Entry* Workspace::_entry(std::string_view pid) {
    for (auto& [id, entry] : _entries)
        if (id == pid) return &entry;
    return nullptr;
}

const detail::Entry* Workspace::_entry(std::string_view pid) const {
    for (const auto& [id, entry] : _entries)
        if (id == pid) return &entry;
    return nullptr;
}

BasePanel* Workspace::panel(std::string_view panel_id) const {
    const detail::Entry* e = _entry(panel_id);
    return e ? e->panel : nullptr;
}

ads::CDockWidget* Workspace::dock(std::string_view panel_id) const {
    const detail::Entry* e = _entry(panel_id);
    return e ? e->dock.data() : nullptr;
}

void Workspace::create_panels(LauncherBar* top_control_bar) {
    // Set before anything else: _panel_icon() asks the bar for its button size, and _register()
    // connects the sidebar's pinned metrics only if there is a bar. Null is allowed and leaves the
    // workspace without launchers.
    _top_bar = top_control_bar;
    if (_top_bar != nullptr) {
        for (const std::string& lid : LAUNCHER_ORDER()) {
            const QIcon icon = _panel_icon(lid).value_or(QIcon());
            if (const SingletonFamily* single = SINGLETON_FAMILIES().find(lid)) {
                _top_bar->register_launcher(lid, icon, single->PANEL_TITLE,
                                            single->PANEL_CATEGORY == PanelCategory::BigPicture ? "big_picture"
                                                                                                : "intraday");
            } else if (const PanelFamily* fam = family_by_launcher(lid)) {
                _top_bar->register_launcher(fam->launcher_id, icon, fam->launcher_title, "intraday");
            }
        }
    }
    // The instances are built before clicks are connected, so a spawn from a launcher finds the
    // restored slots already taken.
    _create_instances();
    if (_top_bar != nullptr)
        _top_bar->on_launcher_clicked([this](const std::string& lid) { _on_launcher_clicked(lid); });
}

// Rebuilds the saved instances in launcher order. The metrics panel goes to the left; the first
// other dock opens the centre area and those after it become tabs there. A build that failed
// arrives as null and is passed over by place().
void Workspace::_create_instances() {
    Section& state = config::UI_STATE();
    ads::CDockAreaWidget* centre = nullptr;
    auto place = [this, &centre](ads::CDockWidget* d) {
        if (d == nullptr) return;
        if (centre == nullptr) centre = _manager->addDockWidget(ads::RightDockWidgetArea, d);
        else _manager->addDockWidgetTabToArea(d, centre);
    };
    for (const std::string& lid : LAUNCHER_ORDER()) {
        if (lid == ALWAYS_ALIVE) {
            // An empty list means the sidebar was closed. It is built all the same and merely
            // hidden, because the pinned cards need its panel alive.
            const bool visible = !validated_singleton_slots(lid, state, _log).empty();
            // If the sidebar already exists, its visibility is brought in line with the saved
            // state and no second one is built.
            if (ads::CDockWidget* existing = dock(lid)) {
                existing->toggleView(visible);
                continue;
            }
            ads::CDockWidget* d = _build_restored(lid, [this, &lid] { return _create_singleton(lid, lid); });
            if (d != nullptr) {
                _manager->addDockWidget(ads::LeftDockWidgetArea, d);
                d->toggleView(visible);
            }
            continue;
        }
        std::vector<ads::CDockWidget*> built;
        if (SINGLETON_FAMILIES().contains(lid)) {
            for (const Json& rec : validated_singleton_slots(lid, state, _log)) {
                const std::string slot = rec.at("id").get<std::string>();
                built.push_back(_build_restored(slot, [this, &lid, &slot] { return _create_singleton(lid, slot); }));
            }
        } else if (const PanelFamily* fam = family_by_launcher(lid)) {
            for (const Json& rec : validated_family_slots(*fam, state, _log)) {
                const std::string slot = rec.at("id").get<std::string>();
                // One branch is a temporary, so the conditional yields a copy, and the const
                // reference keeps that copy alive to the end of the loop body.
                const Json& src = rec.contains(fam->entry_key) ? rec.at(fam->entry_key) : Json(nullptr);
                // The panel type checks the source itself; anything but text is no source.
                const std::optional<std::string> source =
                    src.is_string() ? std::optional<std::string>(src.get<std::string>()) : std::nullopt;
                built.push_back(
                    _build_restored(slot, [this, fam, &slot, &source] { return _create_family_panel(*fam, slot, source); }));
            }
        }
        for (ads::CDockWidget* d : built) place(d);
    }
    if (centre != nullptr && centre->dockWidgetsCount() > 0) {
        centre->setCurrentIndex(0);
        ads::CDockWidget* sidebar = dock(ALWAYS_ALIVE);
        if (sidebar != nullptr && sidebar->dockAreaWidget() != nullptr) {
            BasePanel* sp = panel(ALWAYS_ALIVE);
            // The sidebar gets the width it asks for and the centre the rest: a width of 300 in a
            // window of 1600 gives 300 and 1300. The lower bound of 1 covers a window narrower
            // than the sidebar.
            const int w = std::max(sp->sizeHint().width(), sp->minimumSizeHint().width());
            _manager->setSplitterSizes(sidebar->dockAreaWidget(), {w, std::max(1, _window->width() - w)});
        }
    }
}

void Workspace::_schedule_save() {
    // The timer may already be gone, as the window owns it.
    if (_shutting_down || _save_timer.isNull()) return;
    // Starting a running timer begins its interval again, so a burst of layout changes ends in one
    // save after the last of them.
    _save_timer->start();
}

// Runs `build` at most twice: first with the saved settings, then, if that threw, after wiping the
// slot's settings. A second failure gives null, so one broken instance does not stop the others
// from being restored. Exceptions not derived from std::exception pass through to the caller.
ads::CDockWidget* Workspace::_build_restored(const std::string& slot, const std::function<ads::CDockWidget*()>& build) {
    try {
        return build();
    } catch (const std::exception& e) {
        _log->error("[WORKSPACE] '{}' could not be built from its saved settings - reset to factory settings ({}: {})",
                    slot, type_name_of_current(), e.what());
    }
    wipe_slot_settings(slot, {&config::UI_SETTINGS(), &config::CHART_SETTINGS()});
    try {
        return build();
    } catch (const std::exception& e) {
        _log->error("[WORKSPACE] '{}' could not be built at factory settings either - skipped ({}: {})", slot,
                    type_name_of_current(), e.what());
    }
    return nullptr;
}

ads::CDockWidget* Workspace::_create_singleton(const std::string& base, const std::string& slot) {
    return _register(SINGLETON_FAMILIES().at(base).panel_class(slot), nullptr);
}

// The entry keeps the address of `fam`, so it has to be a record from the FAMILIES() table and not
// a local copy.
ads::CDockWidget* Workspace::_create_family_panel(const PanelFamily& fam, const std::string& slot_id,
                                                  const std::optional<std::string>& source) {
    return _register(fam.panel_class(slot_id, source), &fam);
}

// Takes the panel into a dock, wires its signals and adds the entry, whose family is null for a
// singleton. Signals raised before the entry is added find no entry for the id and are ignored by
// the handlers that look it up.
ads::CDockWidget* Workspace::_register(std::unique_ptr<BasePanel> owned, const PanelFamily* family) {
    BasePanel* panel = owned.get();
    // Copied, because the handlers below capture the id by value and can run after the panel is
    // gone.
    const std::string pid = panel->PANEL_ID;
    ads::CDockWidget* dock = make_dock_widget(_manager, owned.release(), pid);
    QObject::connect(panel, &BasePanel::title_changed, dock, &ads::CDockWidget::setWindowTitle);
    // The close is handled once the framework has finished it.
    QObject::connect(dock, &ads::CDockWidget::closed, _ctx.get(),
                     [this, pid] { QTimer::singleShot(0, _ctx.get(), [this, pid] { _on_closed(pid); }); });
    QObject::connect(dock, &ads::CDockWidget::viewToggled, _ctx.get(),
                     [this, pid](bool open) { _on_view_toggled(pid, open); });
    QObject::connect(dock, &ads::CDockWidget::topLevelChanged, _ctx.get(), [this](bool) { _after_layout_change(); });

    // The signals every panel shares; a panel without a wheel chart never emits the steps.
    if (auto handler = _host.strike_range_step_handler())
        QObject::connect(panel, &BasePanel::strike_range_step, _ctx.get(), [handler, pid](int step) { handler(pid, step); });
    if (auto handler = _host.time_window_step_handler())
        QObject::connect(panel, &BasePanel::time_window_step, _ctx.get(), [handler, pid](int step) { handler(pid, step); });
    QObject::connect(panel, &BasePanel::refresh_requested, _ctx.get(), [this] { _refresh_full_display(); });
    if (auto* sidebar = qobject_cast<MetricsSidebar*>(panel)) {
        // Direct connections: both ends live on the GUI thread and the pill map is not a queued type.
        if (_top_bar != nullptr)
            QObject::connect(sidebar, &MetricsSidebar::pinned_metrics_updated, _ctx.get(),
                             [this](const PinnedPills& pills) {
                                 // The bar is read when the signal arrives, not captured when the
                                 // connection is made, so a bar that has since become null is not
                                 // called.
                                 if (_top_bar != nullptr) _top_bar->update_pinned_metrics(pills);
                             }, Qt::DirectConnection);
        if (auto handler = _host.metric_pinned_handler())
            QObject::connect(sidebar, &MetricsSidebar::metric_pinned, _ctx.get(), std::move(handler),
                             Qt::DirectConnection);
    }
    // A panel opened after the last mode switch would otherwise miss it, since set_futures_mode()
    // reaches just the panels that exist at that moment.
    panel->set_futures_mode(_futures_mode);
    _entries.emplace_back(pid, detail::Entry{dock, panel, family});
    return dock;
}

// ---- spawn and close

void Workspace::_on_launcher_clicked(const std::string& launcher_id) {
    bool opened = false;
    if (const PanelFamily* fam = family_by_launcher(launcher_id)) {
        opened = spawn_family_instance(fam->key, fam->launcher_source);
    } else if (SINGLETON_FAMILIES().contains(launcher_id)) {
        opened = spawn_singleton_instance(launcher_id);
    } else {
        return;
    }
    // A refused spawn, for instance at the instance cap, is shown by flashing the button.
    if (!opened && _top_bar != nullptr) _top_bar->flash_launcher(launcher_id);
}

// Opens one more instance of a modular family in the first free slot of slot_ids: with the first
// and third taken, the second is used again. Returns false, with nothing changed, when no instance
// may be added. The family key must exist in the table.
bool Workspace::spawn_family_instance(std::string_view family_key, const std::string& source) {
    const PanelFamily& fam = FAMILIES().at(family_key);
    std::optional<std::string> slot;
    int open = 0;
    for (const std::string& id : fam.slot_ids) {
        if (_entry(id) != nullptr) ++open;
        else if (!slot) slot = id;
    }
    // The second test matters when max_instances is larger than the list of slot ids.
    if (open >= fam.max_instances || !slot) {
        _log->info("[WORKSPACE] {} instance cap ({}) reached", fam.label, fam.max_instances);
        return false;
    }
    wipe_slot_settings(*slot, {&config::UI_SETTINGS(), &config::CHART_SETTINGS()});
    // Must follow the wipe, which removes the keys that begin with the slot id and an underscore
    // and would take this one too.
    config::UI_SETTINGS().put(*slot + "_spec", fam.spec_seed(source));
    // The JSON library reads a list of pairs that each start with a string as an object, so this
    // is a record with two fields.
    const Json entry{{"id", *slot}, {fam.entry_key, source}};
    replace_open_slot(config::UI_STATE(), fam.open_slots_key, *slot, &entry);
    ads::CDockWidget* d = _create_family_panel(fam, *slot, source);
    _float_centred(d);
    // Comes after registration, so the new panel is among those the refresh can reach.
    _refresh_full_display();
    config::save_config();
    _schedule_save();
    _log->info("[WORKSPACE] {} instance spawned: {} -> {}", fam.label, *slot, source);
    return true;
}

bool Workspace::spawn_singleton_instance(std::string_view base_view) {
    const SingletonFamily* family = SINGLETON_FAMILIES().find(base_view);
    if (family == nullptr) return false;
    const std::string base = family->base;
    // The sidebar has a single instance, so a spawn request means showing it again. If it is
    // visible already the call still succeeds, and the launcher does not flash.
    if (base == ALWAYS_ALIVE) {
        detail::Entry* e = _entry(ALWAYS_ALIVE);
        if (e == nullptr || e->dock.isNull()) return false;
        if (_maximized && !same_object(_maximized->dock.data(), e->dock.data())) _unmaximize();
        e->dock->toggleView(true);
        e->dock->setAsCurrentTab();
        mark_singleton_slot(ALWAYS_ALIVE, ALWAYS_ALIVE, config::UI_STATE(), true);
        config::save_config();
        _schedule_save();
        return true;
    }
    // Free slots are filled from the front. With base closed and base#2 open the next spawn takes
    // base; with all three open it is refused.
    std::optional<std::string> slot;
    int open = 0;
    for (const std::string& id : singleton_slot_ids(base)) {
        if (_entry(id) != nullptr) ++open;
        else if (!slot) slot = id;
    }
    if (open >= SPAWN_CAP || !slot) {
        _log->info("[WORKSPACE] {} instance cap ({}) reached", base, SPAWN_CAP);
        return false;
    }
    wipe_slot_settings(*slot, {&config::UI_SETTINGS(), &config::CHART_SETTINGS()});
    mark_singleton_slot(base, *slot, config::UI_STATE(), true);
    ads::CDockWidget* d = _create_singleton(base, *slot);
    _float_centred(d);
    _refresh_full_display();
    config::save_config();
    _schedule_save();
    _log->info("[WORKSPACE] {} instance spawned: {}", base, *slot);
    return true;
}

void Workspace::_float_centred(ads::CDockWidget* dock) {
    // Counted before the new window is made, so the first floating window is not shifted by
    // itself.
    int visible = 0;
    for (ads::CFloatingDockContainer* fw : _manager->floatingWidgets())
        if (fw != nullptr && fw->isVisible()) ++visible;
    _manager->addDockWidgetFloating(dock);
    ads::CFloatingDockContainer* window = dock->dockContainer() ? dock->dockContainer()->floatingWidget() : nullptr;
    if (window == nullptr) return;
    // A dock without a widget gives an invalid size, which the geometry function raises to the
    // minimum.
    const QSize hint = dock->widget() ? dock->widget()->sizeHint() : QSize();
    const QPoint centre = _window->frameGeometry().center();
    const QRect rect = detail::float_centred_geometry(hint, centre, visible, _available_at(centre));
    window->resize(rect.size());
    window->move(rect.topLeft());
    window->raise();
}

QRect Workspace::_available_at(QPoint point) const {
    QScreen* screen = QGuiApplication::screenAt(point);
    // screenAt() is null when the point lies on no screen, for example when the window's centre
    // has been dragged off the desktop.
    if (screen == nullptr) screen = _window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

void Workspace::_on_closed(const std::string& pid) {
    // Once the window is closing, a close the framework makes while it hides floating windows
    // must not wipe the instance: it is still open and is rebuilt at the next start.
    if (_shutting_down) return;
    detail::Entry* e = _entry(pid);
    // The call was deferred, so the dock may have been destroyed or opened again in the meantime;
    // in either case there is nothing to close.
    if (e == nullptr || e->dock.isNull() || !e->dock->isClosed()) return;
    if (_maximized && same_object(_maximized->dock.data(), e->dock.data())) _unmaximize();
    // Closing the sidebar records it as closed but keeps its entry, so update_panels() goes on
    // feeding it.
    if (pid == ALWAYS_ALIVE) {
        mark_singleton_slot(ALWAYS_ALIVE, pid, config::UI_STATE(), false);
        config::save_config();
        _schedule_save();
        _log->info("[WORKSPACE] {} hidden (kept alive for the pinned cards)", pid);
        return;
    }
    _destroy(pid);
}

void Workspace::_destroy(const std::string& pid) {
    auto it = std::find_if(_entries.begin(), _entries.end(), [&pid](const auto& kv) { return kv.first == pid; });
    if (it == _entries.end()) return;
    // Copied out, because the erase below ends the life of the stored entry while its dock and
    // family are still needed.
    detail::Entry entry = it->second;
    // The entry goes first: signals that the later steps set off for this id then find nothing and
    // cannot start a second removal.
    _entries.erase(it);
    _fed.erase(pid);
    _feed_errors.erase(pid);
    _host.forget_panel_view(pid);
    // A null record to append makes replace_open_slot() a plain removal. For a singleton the
    // family is recovered from the id, as "base#2" belongs to "base".
    if (entry.family != nullptr) replace_open_slot(config::UI_STATE(), entry.family->open_slots_key, pid, nullptr);
    else mark_singleton_slot(singleton_base(pid), pid, config::UI_STATE(), false);
    wipe_slot_settings(pid, {&config::UI_SETTINGS(), &config::CHART_SETTINGS()});
    // Last of the removal steps, after the lookups by id have been cleared.
    if (!entry.dock.isNull()) entry.dock->deleteDockWidget();
    config::save_config();
    _schedule_save();
    _log->info("[WORKSPACE] instance destroyed: {}", pid);
}

// ---- fan-out

void Workspace::update_panels(ChartParamsPtr chart_params, PanelView view) {
    // Stored before the loop, because a panel that is off screen now is fed from these copies
    // later.
    _last_chart_params = std::move(chart_params);
    _last_view = std::move(view);
    ++_frame_serial;
    // A copy of the ids: a panel's update may end up closing or registering instances.
    std::vector<std::string> ids;
    ids.reserve(_entries.size());
    for (const auto& kv : _entries) ids.push_back(kv.first);
    for (const std::string& pid : ids) {
        // Looked up again for each id, since an earlier panel's update may have removed this one.
        detail::Entry* e = _entry(pid);
        if (e == nullptr) continue;
        // The sidebar is fed even while hidden, because the pinned cards in the top bar are
        // updated from its signals.
        if (pid != ALWAYS_ALIVE && !_on_screen(e->dock.data())) {
            // Drawn when its tab comes up; its tab's words follow the frame already.
            _follow_undrawn(pid, e->panel, _last_chart_params);
            continue;
        }
        // Marked before the update runs, so a tab signal raised during the update does not feed
        // the same frame twice. A panel that throws is likewise not tried again until the next
        // frame.
        _fed[pid] = _frame_serial;
        _feed(pid, e->panel, _last_chart_params, *_last_view);
    }
}

bool Workspace::_on_screen(ads::CDockWidget* dock) const {
    if (dock == nullptr || dock->isClosed() || !dock->isCurrentTab()) return false;
    ads::CDockAreaWidget* area = dock->dockAreaWidget();
    // isHidden() is false for a widget that is invisible merely because its parent is, so such an
    // area still counts as on screen. A dock without an area counts as well.
    return area == nullptr || !area->isHidden();
}

void Workspace::_follow_undrawn(const std::string& pid, BasePanel* panel, const ChartParamsPtr& chart_params) {
    try {
        panel->follow_undrawn_frame(chart_params);
    } catch (const std::exception& e) {
        // Not told per frame: the panel's own update, once its tab comes up, reports what fails.
        _log->debug("[WORKSPACE] Panel title update error ({}): {}", pid, e.what());
    }
}

// Gives one panel its frame, using the view's own copy for that id when there is one. Any
// exception stops here, so one failing panel does not hold up the rest.
void Workspace::_feed(const std::string& pid, BasePanel* panel, const ChartParamsPtr& chart_params,
                      const PanelView& view) {
    try {
        if (std::optional<PanelView> own = view.own_copy_for(pid)) panel->update_data(chart_params, *own);
        else panel->update_data(chart_params, view);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        std::string key = _error_key(error);
        auto it = _feed_errors.find(pid);
        // The same kind of failure is logged once, not on every frame: three std::runtime_errors
        // in a row give one line, and a different type on the fourth frame gives another.
        if (it == _feed_errors.end() || it->second != key) {
            _feed_errors[pid] = std::move(key);
            _log->error("[WORKSPACE] Panel update error ({}): {}", pid, message_of(error));
        }
        return;
    }
    // The first good update after a failure clears the key, so a later failure of the same kind is
    // logged again.
    if (auto it = _feed_errors.find(pid); it != _feed_errors.end()) {
        _feed_errors.erase(it);
        _log->info("[WORKSPACE] Panel {} updates again", pid);
    }
}

std::string Workspace::_error_key(const std::exception_ptr& error) {
    // No exception type of this program records where it was thrown yet, so the place is empty;
    // the message never enters the key.
    try {
        std::rethrow_exception(error);
    } catch (...) {
        // The type name can be asked for only inside a handler, which is why the stored error is
        // thrown again. Leaving the message out keeps a text that changes with each frame from
        // looking like a new error.
        return type_name_of_current() + "@";
    }
}

void Workspace::_refresh_current(ads::CDockAreaWidget* area) {
    if (area == nullptr) return;
    if (ads::CDockWidget* current = area->currentDockWidget()) _feed_if_stale(panel_id_of_dock(current));
    _after_layout_change();
}

void Workspace::_on_view_toggled(const std::string& pid, bool is_open) {
    // Opening a dock can bring up a panel that missed frames. Closing needs no feed, but both
    // directions are saved.
    if (is_open) _feed_if_stale(pid);
    _schedule_save();
}

// Feeds the kept frame to a panel that has not had it yet. With the serial at 12, a panel last fed
// at 9 is updated and marked 12; switching back to it before frame 13 does nothing. Before the
// first frame there is nothing to feed.
void Workspace::_feed_if_stale(const std::string& pid) {
    if (_arranging) return;
    detail::Entry* e = _entry(pid);
    if (e == nullptr || !_last_chart_params || !_last_view || !_on_screen(e->dock.data())) return;
    auto it = _fed.find(pid);
    if (it != _fed.end() && it->second == _frame_serial) return;
    _fed[pid] = _frame_serial;
    _feed(pid, e->panel, _last_chart_params, *_last_view);
}

// Makes up for the feeds skipped while _arranging was set, so it has an effect only once that flag
// is cleared. The ids are copied because a feed may change the entries.
void Workspace::_catch_up_on_screen() {
    std::vector<std::string> ids;
    ids.reserve(_entries.size());
    for (const auto& kv : _entries) ids.push_back(kv.first);
    for (const std::string& pid : ids) _feed_if_stale(pid);
}

void Workspace::_refresh_full_display() {
    // Without a snapshot there is nothing to compute from.
    if (!_host.has_last_snapshot()) return;
    try {
        _host.update_chart_display();
    } catch (const std::exception& e) {
        // Errors stay here so that a caller such as a spawn still goes on to save its
        // configuration.
        _log->error("[WORKSPACE] Gated-compute refresh failed: {} ({})", e.what(), type_name_of_current());
    } catch (...) {
        _log->error("[WORKSPACE] Gated-compute refresh failed: unknown error");
    }
}

std::set<std::string> Workspace::get_open_panel_ids() const {
    std::set<std::string> out;
    for (const auto& [pid, entry] : _entries)
        if (!entry.dock.isNull() && !entry.dock->isClosed()) out.insert(pid);
    return out;
}

void Workspace::set_futures_mode(bool enabled) {
    // Remembered for panels that _register() adds later.
    _futures_mode = enabled;
    for (const auto& [pid, entry] : _entries) entry.panel->set_futures_mode(_futures_mode);
}

void Workspace::apply_theme() {
    for (const auto& [pid, entry] : _entries) entry.panel->apply_theme();
    if (_top_bar == nullptr) return;
    // A launcher without an icon file keeps the icon it has.
    for (const std::string& lid : LAUNCHER_ORDER())
        if (std::optional<QIcon> icon = _panel_icon(lid)) _top_bar->set_button_icon(lid, *icon);
}

std::optional<QIcon> Workspace::_panel_icon(const std::string& key) {
    const auto& files = PANEL_ICON_FILE();
    // A launcher without a row in the table uses its own id as the file name.
    auto named = files.find(key);
    const std::string name = named == files.end() ? key : named->second;
    const std::filesystem::path path = get_resource_path("assets/icons/panels/" + name + ".svg");
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as absent.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    double dpr = _window->devicePixelRatioF();
    if (dpr == 0.0) dpr = 1.0;
    const int px = _top_bar != nullptr ? _top_bar->toolbar_button_size() : 40;
    // The palette is part of the key, so a theme switch misses the cache and renders anew, and
    // switching back finds the earlier icon. Size and pixel ratio are included because the icon is
    // rendered for both.
    auto cache_key = std::make_tuple(icon_palette_key(), name, px, dpr);
    if (auto hit = _icon_cache.find(cache_key); hit != _icon_cache.end()) return hit->second;
    std::optional<QIcon> icon = render_themed_icon(path, px, dpr);
    // A failed render is not cached, so the next call tries again.
    if (icon) _icon_cache.emplace(std::move(cache_key), *icon);
    return icon;
}

}  // namespace pelko
