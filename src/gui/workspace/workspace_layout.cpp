// The maximize of a panel and the saved layout.
//
// A docked panel is maximized by hiding every other area of the main window (closing would
// re-parent panels, tens of milliseconds each); a panel in a floating window maximizes that
// window. A maximize is never stored as such: a save during one stores the live layout with the
// main window's splitter sizes from before it, plus a marker the next start re-applies.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <QMetaObject>
#include <QWidget>

#include <DockAreaWidget.h>
#include <DockContainerWidget.h>
#include <DockManager.h>
#include <DockSplitter.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>

#include "config/config_manager.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/workspace/dock_widgets.h"
#include "gui/workspace/area_chrome.h"
#include "gui/workspace/layout_settling.h"
#include "gui/workspace/workspace.h"

namespace pelko {

namespace {

// The floating window holding `dock`, or null for a docked one.
ads::CFloatingDockContainer* floating_window_of(ads::CDockWidget* dock) {
    if (dock == nullptr || !dock->isInFloatingContainer()) return nullptr;
    ads::CDockContainerWidget* container = dock->dockContainer();
    return container ? container->floatingWidget() : nullptr;
}

// The framework hides the splitters emptied by a closed area only; an area hidden by toggleView
// leaves its parent splitters shown, a stray handle beside the maximized area. Walks up from
// `area` and hides (or shows again) each splitter whose visible content follows the area's.
void sync_parent_splitters(ads::CDockAreaWidget* area) {
    for (QWidget* w = area->parentWidget(); w != nullptr; w = w->parentWidget()) {
        auto* splitter = qobject_cast<ads::CDockSplitter*>(w);
        if (splitter == nullptr) break;
        const bool content = splitter->hasVisibleContent();
        if (splitter->isHidden() == content) splitter->setVisible(content);
    }
}

using Json = nlohmann::ordered_json;

std::string panel_id_of(const ads::CDockWidget* dock) {
    std::string name = dock->objectName().toStdString();
    if (name.starts_with("dock_")) name.erase(0, 5);
    return name;
}

// What a layout's main-window container holds that the size transfer needs: the (Orientation,
// Count) pair of every Splitter in document order, and the text of every Sizes element.
struct MainContainer {
    bool found = false;
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> shape;
    std::vector<QString> sizes;
};

std::optional<QString> attribute(const QXmlStreamReader& r, const char* name) {
    const QXmlStreamAttributes attrs = r.attributes();
    if (!attrs.hasAttribute(QLatin1String(name))) return std::nullopt;
    return attrs.value(QLatin1String(name)).toString();
}

bool is_main_container(const QXmlStreamReader& r) {
    return r.name() == QLatin1String("Container") && attribute(r, "Floating") == QStringLiteral("0");
}

// None when the text is not well-formed XML.
std::optional<MainContainer> read_main_container(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    MainContainer out;
    int depth = 0;
    int main_depth = -1;  // depth of the main container's element while inside it
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (main_depth < 0 && !out.found && depth == 2 && is_main_container(r)) {
                out.found = true;
                main_depth = depth;
            } else if (main_depth > 0) {
                if (r.name() == QLatin1String("Splitter")) out.shape.emplace_back(attribute(r, "Orientation"), attribute(r, "Count"));
                else if (r.name() == QLatin1String("Sizes")) out.sizes.push_back(r.readElementText());
                if (r.isEndElement()) --depth;  // readElementText consumed the end tag
            }
        } else if (r.isEndElement()) {
            if (depth == main_depth) main_depth = -1;
            --depth;
        }
    }
    if (r.hasError()) return std::nullopt;
    return out;
}

}  // namespace

void Workspace::_toggle_maximize(ads::CDockWidget* dock) {
    if (dock == nullptr) return;
    if (_maximized && (same_object(_maximized->dock.data(), dock) || !dock->isInFloatingContainer())) {
        _unmaximize();
        return;
    }
    if (ads::CFloatingDockContainer* window = floating_window_of(dock)) {
        if (window->isMaximized()) window->showNormal();
        else window->showMaximized();
        _sync_maximize_state();
        return;
    }
    ads::CDockAreaWidget* area = dock->dockAreaWidget();
    if (area == nullptr) return;
    ads::CDockContainerWidget* container = area->dockContainer();
    if (container == nullptr) return;
    std::vector<ads::CDockAreaWidget*> others;
    for (int i = 0; i < container->dockAreaCount(); ++i) {
        ads::CDockAreaWidget* a = container->dockArea(i);
        if (a != nullptr && !same_object(a, area) && !a->isHidden()) others.push_back(a);
    }
    detail::Maximized record;
    record.dock = dock;
    record.snapshot = _manager->saveState();
    for (ads::CDockAreaWidget* a : others) record.area_ptrs.emplace_back(a);
    _maximized = std::move(record);
    _set_areas_visible(others, false);
    _sync_maximize_state();
    _schedule_save();
}

void Workspace::_unmaximize() {
    std::optional<detail::Maximized> record = std::move(_maximized);
    _maximized.reset();
    if (!record) return;
    std::vector<ads::CDockAreaWidget*> areas;
    for (int i = 0; i < _manager->dockAreaCount(); ++i) {
        ads::CDockAreaWidget* a = _manager->dockArea(i);
        const bool recorded = std::any_of(record->area_ptrs.begin(), record->area_ptrs.end(),
                                          [a](const QPointer<ads::CDockAreaWidget>& p) { return same_object(p.data(), a); });
        if (recorded) areas.push_back(a);
    }
    _set_areas_visible(areas, true);
    std::vector<QPointer<ads::CDockAreaWidget>> guarded(areas.begin(), areas.end());
    for (const auto& a : guarded) _refresh_current(a.data());
    _sync_maximize_state();
    _schedule_save();
}

void Workspace::_set_areas_visible(const std::vector<ads::CDockAreaWidget*>& areas, bool visible) {
    // toggleView is a protected slot; setVisible would skip viewToggled, which the container's
    // visible-area count and the area chrome follow.
    for (ads::CDockAreaWidget* area : areas)
        QMetaObject::invokeMethod(area, "toggleView", Qt::DirectConnection, Q_ARG(bool, visible));
    // Hidden bottom-up as the areas went; shown again from the areas up, so a parent shows only
    // once a child has content.
    for (ads::CDockAreaWidget* area : areas) sync_parent_splitters(area);
    if (!settle_pending_layout(&_settle_rounds)) _log->debug("[WORKSPACE] Layout still settling after the round bound");
}

void Workspace::_after_layout_change() {
    _sync_maximize_state();
    _schedule_save();
}

void Workspace::_sync_maximize_state() {
    if (_maximized) {
        ads::CDockWidget* d = _maximized->dock.data();
        if (d == nullptr || d->isClosed() || d->isInFloatingContainer()) {
            _unmaximize();
            return;
        }
    }
    for (const auto& [pid, entry] : _entries)
        if (!entry.dock.isNull()) entry.panel->update_maximize_icon(_shown_maximized(entry.dock.data()));
}

bool Workspace::_shown_maximized(ads::CDockWidget* dock) const {
    if (dock->isInFloatingContainer()) {
        ads::CFloatingDockContainer* window = floating_window_of(dock);
        return window != nullptr && window->isMaximized();
    }
    return _maximized && same_object(_maximized->dock.data(), dock);
}

// ---- layout persistence

QByteArray Workspace::_with_pre_maximize_sizes(const QByteArray& live, const QByteArray& snapshot) {
    const std::optional<MainContainer> old = read_main_container(snapshot);
    const std::optional<MainContainer> now = read_main_container(live);
    if (!old || !now || !old->found || !now->found || old->shape != now->shape) return snapshot;

    QByteArray out;
    QXmlStreamWriter w(&out);
    // restoreState reads XML only when the text starts with "<?xml": the declaration goes first.
    w.writeStartDocument();
    QXmlStreamReader r(live);
    int depth = 0;
    int main_depth = -1;
    bool main_seen = false;
    std::size_t next_sizes = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartDocument() || r.isEndDocument()) continue;
        if (r.isStartElement()) {
            ++depth;
            if (!main_seen && depth == 2 && is_main_container(r)) {
                main_seen = true;
                main_depth = depth;
            } else if (main_depth > 0 && r.name() == QLatin1String("Sizes") && next_sizes < old->sizes.size()) {
                w.writeCurrentToken(r);
                (void)r.readElementText();
                w.writeCharacters(old->sizes[next_sizes++]);
                w.writeEndElement();
                --depth;
                continue;
            }
        } else if (r.isEndElement()) {
            if (depth == main_depth) main_depth = -1;
            --depth;
        }
        w.writeCurrentToken(r);
    }
    if (r.hasError()) return snapshot;
    w.writeEndDocument();
    return out;
}

bool Workspace::save_state() {
    if (!_layout_restored) {
        _log->debug("[WORKSPACE] Layout save skipped: not restored yet this session");
        return false;
    }
    if (_shutting_down) return false;
    try {
        Section& state = config::UI_STATE();
        const bool maximized = _maximized && !_maximized->dock.isNull();
        const QByteArray layout = maximized ? _with_pre_maximize_sizes(_manager->saveState(), _maximized->snapshot)
                                            : _manager->saveState();
        if (static_cast<std::size_t>(layout.size()) > _max_state_bytes) {
            // The saved layout, its version and marker stay as they are: they still go together.
            if (!_oversize_warned)
                _log->warn("[WORKSPACE] Layout not saved: {} bytes, above the {} the settings keep - the previous "
                           "layout stays",
                           layout.size(), _max_state_bytes);
            _oversize_warned = true;
            return false;
        }
        _oversize_warned = false;
        if (maximized) state.put(MAXIMIZED_KEY, panel_id_of(_maximized->dock.data()));
        else state.erase(MAXIMIZED_KEY);
        state.put(STATE_KEY, QString::fromUtf8(layout).toStdString());
        state.put(STATE_VERSION_KEY, STATE_VERSION);
        return true;
    } catch (const std::exception& e) {
        _log->warn("[WORKSPACE] Failed to save the layout: {}", e.what());
        return false;
    }
}

void Workspace::_auto_save() {
    if (save_state()) {
        config::save_config();
        _log->debug("[WORKSPACE] Layout auto-saved");
    }
}

bool Workspace::_apply(const Json& xml, const Json& version, const char* origin) {
    if (xml.is_null() || (xml.is_string() && xml.get_ref<const std::string&>().empty())) {
        _log->info("[WORKSPACE] No {} layout", origin);
        return false;
    }
    if (!xml.is_string()) {
        _log->warn("[WORKSPACE] The {} layout is not text ({}) - ignored", origin, xml.type_name());
        return false;
    }
    if (!version.is_number_integer() || version.get<long long>() != STATE_VERSION) {
        _log->info("[WORKSPACE] The {} layout is version {}, this workspace reads {}", origin,
                   version.is_null() ? std::string("none") : version.dump(), STATE_VERSION);
        return false;
    }
    const QString text = QString::fromStdString(xml.get<std::string>());
    if (!holds_a_container(text)) {
        _log->warn("[WORKSPACE] The {} layout is damaged (no container) - ignored", origin);
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // The framework's own check passes layouts its restore then builds into a broken tree.
    if (!restores_whole(bytes) || !_manager->restoreState(bytes)) {
        _log->warn("[WORKSPACE] The framework rejected the {} layout", origin);
        return false;
    }
    _log->debug("[WORKSPACE] The {} layout is restored", origin);
    return true;
}

bool Workspace::_apply_default() {
    Json file;
    try {
        std::ifstream in(config::get_default_config_path(), std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + config::get_default_config_path().string());
        std::stringstream text;
        text << in.rdbuf();
        file = Json::parse(text.str());
    } catch (const std::exception& e) {
        _log->warn("[WORKSPACE] Default layout unreadable: {}", e.what());
        return false;
    }
    // A top level that is no object throws here, and the caller reports it.
    const Json ui = file.value("UI_STATE", Json::object());
    const Json xml = ui.is_object() && ui.contains(STATE_KEY) ? ui.at(STATE_KEY) : Json(nullptr);
    const Json version = ui.is_object() && ui.contains(STATE_VERSION_KEY) ? ui.at(STATE_VERSION_KEY) : Json(nullptr);
    return _apply(xml, version, "default");
}

void Workspace::restore_state() {
    {
        // Cleared however the restore ends, so a failure never leaves the panels unfed.
        struct Arranging {
            bool& flag;
            explicit Arranging(bool& f) : flag(f) { flag = true; }
            ~Arranging() { flag = false; }
        } arranging(_arranging);
        _restore_arrangement();
    }
    _catch_up_on_screen();
}

void Workspace::_restore_arrangement() {
    bool restored = false;
    try {
        Section& state = config::UI_STATE();
        restored = _apply(state.get(STATE_KEY), state.get(STATE_VERSION_KEY), "saved");
        if (!restored) (void)_apply_default();
    } catch (const std::exception& e) {
        _log->error("[WORKSPACE] Failed to restore the layout: {}", e.what());
    }
    try {
        _place_orphans();
    } catch (const std::exception& e) {
        _log->error("[WORKSPACE] Failed to place the unplaced panels: {}", e.what());
    }
    _clamp_floating();
    _layout_restored = true;
    if (restored) _restore_maximized();
    else config::UI_STATE().erase(MAXIMIZED_KEY);
    // The first arrangement shown is the dressed one: every header in its title bar and laid
    // out, so the window's minimum counts them before the window system first asks for it.
    _chrome->settle();
    if (!settle_pending_layout(&_settle_rounds)) _log->debug("[WORKSPACE] Layout still settling after the round bound");
}

ads::CDockAreaWidget* Workspace::_largest_area(const std::set<const ads::CDockWidget*>& exclude) const {
    ads::CDockAreaWidget* best = nullptr;
    double best_size = -1.0;
    const QString sidebar_name = QStringLiteral("dock_") + QString::fromUtf8(ALWAYS_ALIVE.data(), ALWAYS_ALIVE.size());
    for (int i = 0; i < _manager->dockAreaCount(); ++i) {
        ads::CDockAreaWidget* area = _manager->dockArea(i);
        if (area == nullptr || !area->isVisible()) continue;
        const QList<ads::CDockWidget*> docks = area->dockWidgets();
        const bool all_excluded = std::all_of(docks.begin(), docks.end(),
                                              [&exclude](const ads::CDockWidget* d) { return exclude.contains(d); });
        if (docks.isEmpty() || all_excluded) continue;
        const bool holds_sidebar = std::any_of(docks.begin(), docks.end(), [&sidebar_name](const ads::CDockWidget* d) {
            return d->objectName() == sidebar_name;
        });
        const double size = holds_sidebar ? -0.5 : static_cast<double>(area->width()) * area->height();
        if (size > best_size) {
            best = area;
            best_size = size;
        }
    }
    return best;
}

void Workspace::_place_orphans() {
    std::vector<std::pair<std::string, ads::CDockWidget*>> orphans;
    for (const auto& [pid, entry] : _entries)
        if (!entry.dock.isNull() && entry.dock->dockAreaWidget() == nullptr && !entry.dock->isFloating())
            orphans.emplace_back(pid, entry.dock.data());
    if (orphans.empty()) return;
    std::set<const ads::CDockWidget*> exclude;
    for (const auto& o : orphans) exclude.insert(o.second);
    ads::CDockAreaWidget* host = _largest_area(exclude);
    QPointer<ads::CDockWidget> current = host ? host->currentDockWidget() : nullptr;
    for (const auto& [pid, d] : orphans) {
        if (host == nullptr) host = _manager->addDockWidget(ads::RightDockWidgetArea, d);
        else _manager->addDockWidgetTabToArea(d, host);
        d->toggleView(true);
        _log->info("[WORKSPACE] '{}' was not in the layout: added as a tab", panel(pid)->PANEL_ID);
    }
    if (current) current->setAsCurrentTab();
}

void Workspace::_clamp_floating() {
    for (ads::CFloatingDockContainer* fw : _manager->floatingWidgets()) {
        if (fw == nullptr) continue;
        // The frame's position with the window's own size, as a spawned window is placed.
        const QRect now(fw->frameGeometry().topLeft(), fw->size());
        const QRect rect = detail::clamped_into(now, _available_at(fw->frameGeometry().center()));
        if (rect == now) continue;
        fw->resize(rect.size());
        fw->move(rect.topLeft());
        _log->info("[WORKSPACE] A floating window lay off the screen: moved to {},{} ({} x {})", rect.x(), rect.y(),
                   rect.width(), rect.height());
    }
}

void Workspace::_restore_maximized() {
    Section& state = config::UI_STATE();
    const Json marker = state.get(MAXIMIZED_KEY);
    if (!marker.is_string() || marker.get_ref<const std::string&>().empty()) return;
    const std::string pid = marker.get<std::string>();
    ads::CDockWidget* d = dock(pid);
    if (d == nullptr || d->isClosed() || d->isInFloatingContainer()) {
        _log->info("[WORKSPACE] Maximized-panel marker '{}' no longer applies", pid);
        state.erase(MAXIMIZED_KEY);
        return;
    }
    _toggle_maximize(d);
    _log->info("[WORKSPACE] Restored '{}' to its maximized state", pid);
}

void Workspace::shut_down() {
    _shutting_down = true;
    if (_save_timer) _save_timer->stop();
    // Hiding a floating window from code makes the library close its panels; _on_closed ignores
    // those closes once _shutting_down is set, so the instances stay named for the next start.
    for (ads::CFloatingDockContainer* fw : _manager->floatingWidgets())
        if (fw != nullptr) fw->hide();
}

void Workspace::reset_to_default() {
    _unmaximize();
    config::UI_STATE().erase(MAXIMIZED_KEY);
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->first == ALWAYS_ALIVE) {
            ++it;
            continue;
        }
        QPointer<ads::CDockWidget> d = it->second.dock;
        it = _entries.erase(it);
        // Out of the manager (its name freed), then deleted at once: the new instances reuse the
        // names, and flushing every deferred deletion here would also run those queued by others
        // inside the dialog's loop that called us.
        if (d) {
            _manager->removeDockWidget(d);
            delete d.data();
        }
    }
    // A floating window the reset emptied goes too, before the new layout is saved.
    for (ads::CFloatingDockContainer* fw : _manager->floatingWidgets())
        if (fw != nullptr && fw->dockContainer()->dockAreaCount() == 0) delete fw;
    _fed.clear();
    _feed_errors.clear();
    // The sidebar outlives the reset: it re-reads its pins and sections, so its old pins are not
    // written back by the next click.
    if (auto* sidebar = qobject_cast<MetricsSidebar*>(panel(ALWAYS_ALIVE))) sidebar->reload_from_config();
    if (_top_bar != nullptr) _top_bar->reload_pinned_from_config();
    _create_instances();
    if (!_apply_default())
        _log->warn("[WORKSPACE] Reset: the default layout could not be applied; the first-run arrangement stands");
    _place_orphans();
    _layout_restored = true;
    _refresh_full_display();
    if (save_state()) config::save_config();
    _log->info("[WORKSPACE] Workspace reset to the default arrangement");
}

}  // namespace pelko
