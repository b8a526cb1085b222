// MainWindow: the instrument and feed switch, opening stored day files, the Settings dialog's
// session wiring and the re-read after the recorded days were deleted.

#include "gui/window/main_window.h"
#include "gui/window/main_window_onboarding.h"

#include <exception>

#include <QMessageBox>
#include <QPushButton>

#include "config/config_manager.h"
#include "config/settings_manager.h"
#include "data/providers/factory.h"
#include "controllers/history_controller.h"
#include "data/history_manager.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/top_control_bar.h"
#include "gui/workspace/panel_families.h"

namespace pelko {

namespace {

// Clears a flag when the scope ends, however it ends.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;
};

}  // namespace

void MainWindow::_switch_instrument(const InstrumentConfig& new_instrument, bool reconnect) {
    if (_switching_instrument) {
        _log->info("[MAIN] Switch to {} ignored: a switch is in progress", new_instrument.id());
        return;
    }
    std::exception_ptr failure;
    {
        FlagGuard guard(_switching_instrument);
        try {
            _rebuild_for_instrument(new_instrument, reconnect);
        } catch (...) {
            failure = std::current_exception();  // fell back; told to the caller once the queue ran
        }
    }
    // A feed change that arrived during the cycle runs now, after a fallback too, so the
    // session objects always serve the configured feed.
    if (_queued_feed_change) {
        const std::string feed = std::move(*_queued_feed_change);
        _queued_feed_change.reset();
        _on_feed_setting_changed(feed);
    }
    if (failure) std::rethrow_exception(failure);
}

void MainWindow::_rebuild_for_instrument(const InstrumentConfig& new_instrument, bool reconnect) {
    // With no session (an earlier switch could open nothing) there is nothing to end or fall
    // back to.
    const std::optional<InstrumentConfig> previous =
        _session ? std::optional<InstrumentConfig>(_session->instrument()) : std::nullopt;
    const std::string previous_feed = _session ? _session->feed() : Session::configured_feed();
    _log->info("[MAIN] === SWITCHING INSTRUMENT: {} \u2192 {} ===", previous ? previous->id() : std::string("none"),
               new_instrument.id());
    Session::EndState ended;
    if (_session) ended = _session->end_for_switch(_retired_connection_mgrs);
    const bool was_connected = ended.was_connected;
    const bool was_connecting = ended.was_connecting;

    // The new session is built whole before the old one goes: a failure falls back to the
    // previous instrument, disconnected; when that fails too the window holds no session, so
    // nothing reads the closed store.
    const std::string feed = Session::configured_feed();
    const Session::Options session_options{_options.data_dir, _options.wall_clock, _options.coordinator_wall_clock,
                                            _options.coordinator_monotonic_clock, _options.store_busy_timeout_ms};
    std::unique_ptr<Session> built;
    std::exception_ptr failure;
    std::string failure_text;
    try {
        built = std::make_unique<Session>(new_instrument, feed, *_session_host, session_options);
    } catch (const std::exception& e) {
        failure = std::current_exception();
        failure_text = e.what();
    } catch (...) {
        failure = std::current_exception();
        failure_text = "unknown error";
    }
    bool nothing_open = false;
    if (failure) {
        try {
            if (!previous) throw std::runtime_error("no instrument was open before");
            built = std::make_unique<Session>(*previous, previous_feed, *_session_host, session_options);
            _log->error("[MAIN] Could not build the session for {}: rebuilding {} disconnected", new_instrument.id(),
                        previous->id());
        } catch (const std::exception& e) {
            nothing_open = true;
            _log->error("[MAIN] Could not open {} ({}), nor rebuild {} ({}): no instrument is open",
                        new_instrument.id(), failure_text, previous ? previous->id() : std::string("none"), e.what());
        }
    }
    _install_session(std::move(built));
    if (_session && !failure) _session->remember_instrument();

    if (_session) {
        const InstrumentConfig& instrument = _session->instrument();
        const std::string& index_symbol = instrument.index().symbol();
        const bool has_futures = instrument.has_futures();
        if (top_control_bar) {
            top_control_bar->set_active_symbol(index_symbol);
            _update_instrument_selector(index_symbol);
            InstrumentCard* card = top_control_bar->instrument_card();
            card->set_symbols(index_symbol, has_futures ? instrument.futures()->symbol() : index_symbol);
            card->set_has_futures(has_futures);
            card->update_drift(std::nullopt);
            top_control_bar->set_instrument_card_visible(has_futures);
            top_control_bar->set_futures_availability(FuturesAvailability{false, false});
        }
    } else {
        _sync_instrument_marks();
    }
    // The new feed decides whether the update rate has a streaming stop.
    _apply_feed_ui_state();
    if (time_slider) {
        time_slider->set_connection_status(false);
        time_slider->set_live_mode(false);
    }
    last_snapshot.reset();
    _panel_strike_overrides.clear();
    _panel_time_overrides.clear();
    if (workspace) workspace->update_panels(ChartParams::keyless(), PanelView{});

    if (nothing_open) {
        _set_connect_button("Connect", "idle");
        _set_history_mode(true, false);
        update_status("Could not open " + new_instrument.id(),
                      "Nor could " + (previous ? previous->id() : std::string("the previous instrument")) +
                          " be opened again - choose an instrument",
                      "ERROR");
        return;
    }
    _load_initial_history();

    if (failure) std::rethrow_exception(failure);
    if (reconnect && (was_connected || was_connecting)) {
        _log->info("[MAIN] Reconnecting with {}...", _session->instrument().id());
        // Made from the live view, the switch ends in it, wherever the new timeline stands.
        if (ended.was_live) _session->go_live_at_first_frame();
        connect();
    } else {
        if (was_connected || was_connecting) {
            _set_connect_button("Connect", "idle");
            update_status("Disconnected", "Historical data mode", "Disconnected");
        }
        _update_source_badge();
    }
    _log->info("[MAIN] === INSTRUMENT SWITCH COMPLETE: {} ===", _session->instrument().id());
}

void MainWindow::_on_feed_setting_changed(const std::string& new_feed) {
    if (_switching_instrument) {
        _log->info("[MAIN] Data feed changed -> {} during a switch; rebuilding once it ends", new_feed);
        _queued_feed_change = new_feed;
        return;
    }
    _log->info("[MAIN] Data feed changed -> {}; rebuilding provider stack live", new_feed);
    _build_instrument_menu();
    const InstrumentConfig target = Session::instrument_for_feed(new_feed);
    if (!_session || target.id() != _session->instrument().id())
        _log->info("[MAIN] {}: opening {} (last used on this feed)", new_feed, target.id());
    try {
        _switch_instrument(target, true);
    } catch (const std::exception& e) {
        _log->error("[MAIN] Feed switch failed: {}", e.what());
    }
}

// ============================================================================================
// Stored day files
// ============================================================================================

void MainWindow::load_history_file(const std::filesystem::path& file_path) {
    if (file_path.empty()) return;
    const std::optional<std::string> target = HistoryManager::instrument_id_of_file(file_path);
    const std::string current = _session ? _session->instrument().id() : std::string();
    if (target && *target != current) {
        bool served = false;
        const std::string feed = _session ? _session->feed() : Session::configured_feed();
        for (const InstrumentConfig& inst : list_instruments_for_feed(feed)) served = served || inst.id() == *target;
        if (served && get_registry().contains(*target)) {
            if (_session && (_session->is_connected() || _session->is_connecting())) {
                const std::string text = "That session was recorded on " + *target + ", but you are connected to " +
                                         current + ".\n\nOpening it switches the app to " + *target +
                                         " and stops the live feed, so you can read the session undisturbed.\n\n"
                                         "Use Connect when you want live data again.";
                const bool ok = _options.confirm ? _options.confirm("Switch instrument?", text)
                                                 : QMessageBox::question(this, QStringLiteral("Switch instrument?"),
                                                                         QString::fromStdString(text),
                                                                         QMessageBox::Ok | QMessageBox::Cancel) ==
                                                       QMessageBox::Ok;
                if (!ok) return;
            }
            _log->info("[MAIN] Loading a {} file — switching instrument from {}", *target, current);
            try {
                _switch_instrument(get_registry().get(*target), false);
            } catch (const std::exception& e) {
                _log->error("[MAIN] Instrument switch failed: {}", e.what());
            }
        } else {
            _log->info("[MAIN] {} is not served by the active feed — opening the file for viewing without switching",
                       *target);
        }
    }
    if (!_session || !_session->history_controller().load_external_file(file_path)) {
        if (_options.warn) _options.warn("Load Failed", "Failed to load history file.");
        else QMessageBox::warning(this, QStringLiteral("Load Failed"), QStringLiteral("Failed to load history file."));
        return;
    }
    const auto count = _session->snapshot_count();
    // A day is on screen: the welcome card (a fresh data folder's) has done its part.
    _onboarding->_hide_empty_state();
    _session->set_live_mode(false);
    if (time_slider) time_slider->set_live_mode(false);
    _set_history_mode(true, true);
    _update_source_badge(false);
    _show_viewed_instrument();
    _apply_history_strike_ceiling();
    update_status("History loaded", std::to_string(count) + " snapshots — use the slider to navigate");
}

void MainWindow::_on_settings_load_session(const std::string& path) {
    if (_settings_dialog) _settings_dialog->reject();
    // After the modal dialog has unwound, never inside its teardown.
    QTimer::singleShot(0, this, [this, path] { load_history_file(std::filesystem::path(path)); });
}

void MainWindow::_prebuild_settings_dialog() {
    if (_settings_dialog) return;
    // The Local Database page reads the store of whichever session is open when it shows.
    SettingsDialogOptions options;
    options.history = [self = QPointer<MainWindow>(this)]() -> HistoryManager* {
        return self && self->_session ? &self->_session->store() : nullptr;
    };
    options.recording_file = [self = QPointer<MainWindow>(this)]() -> std::optional<std::filesystem::path> {
        return self && self->_session ? self->_session->recording_file() : std::nullopt;
    };
    _settings_dialog = new SettingsDialog(this, std::move(options));
    SettingsManager* s = settings_ctrl.get();
    QObject::connect(_settings_dialog.data(), &SettingsDialog::grid_changed, this, [s](double a) { s->update_grid(a); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::theme_changed, this,
                     [s](const QString& t) { s->preview_theme(t.toStdString()); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::bar_style_changed, this,
                     [s](bool r) { s->set_bar_style(r); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::line_thickness_changed, this,
                     [s](double px) { s->set_line_thickness(px); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::bar_fill_changed, this,
                     [s](int pct) { s->set_bar_fill(pct); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::feed_changed, this,
                     [this](const QString& f) { _on_feed_setting_changed(f.toStdString()); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::load_session_requested, this,
                     [this](const QString& p) { _on_settings_load_session(p.toStdString()); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::sessions_deleted, this, [this] { _on_sessions_deleted(); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::settings_saved, this,
                     [this](const SavedSettings& saved) { _on_settings_saved(saved); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::factory_reset_done, this,
                     [this] { _on_factory_reset_done(); });
    QObject::connect(_settings_dialog.data(), &SettingsDialog::data_coloring_changed, this,
                     [this] { _on_data_coloring_changed(); });
}

void MainWindow::_on_sessions_deleted() {
    if (!_session) return;
    try {
        if (_session->is_connected()) {
            if (!is_live_mode() && time_slider) time_slider->set_live_mode(true);
            return;
        }
        _session->reload_history_series();
        // Drawn once from no frame and none kept: a later redraw (a panel's own request, a new
        // time window) has nothing to draw over the status the start-up load leaves.
        update_chart_display(nullptr);
        // Panels keep their daily series and the sidebar its window statistics through frames
        // that lack them; the deleted day is gone, so every panel starts empty.
        if (workspace) workspace->update_panels(ChartParams::keyless(), PanelView{});
        // Then the start-up load shows what is left and has the last word in the status line.
        // With no day file left at all the window is where a first start without data is: the
        // welcome card is offered again.
        _empty_state_offered = false;
        _load_initial_history();
    } catch (const std::exception& e) {
        _log->error("[UI] Refresh after Delete all failed: {}", e.what());
    }
}

}  // namespace pelko
