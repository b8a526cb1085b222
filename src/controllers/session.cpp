// Session: assembly and wiring, the feed's actions and events, both feeds' live roads, the day's
// references and the trading-day roll, the replay caches' warm, the close and the switch's end.

#include "controllers/session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QDateTime>
#include <QPointer>

#include <fmt/format.h>

#include "analytics/gamma_calculator.h"
#include "config/config_manager.h"
#include "contract/futures_converter.h"
#include "controllers/history_controller.h"
#include "controllers/live_mode_controller.h"
#include "data/history_manager.h"
#include "data/providers/factory.h"
#include "managers/data_coordinator.h"
#include "managers/live_volatility.h"
#include "workers/data_worker.h"

namespace pelko {

namespace {

// Gap between two warmed snapshots, so the GUI thread handles its events in between.
constexpr int PREWARM_STEP_MS = 30;

bool feed_supported(std::string_view feed) {
    return std::find(SUPPORTED_FEEDS.begin(), SUPPORTED_FEEDS.end(), feed) != SUPPORTED_FEEDS.end();
}

// "%H:%M:%S" of an instant on the computer's clock.
std::string local_hms(UtcTime at) {
    const auto ms = static_cast<qint64>(at.seconds() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

}  // namespace

// ============================================================================================
// Retired connection managers
// ============================================================================================

void RetiredConnections::retire(std::shared_ptr<FeedConnectionManager> mgr) {
    // Rebuilds the list instead of adding to it, so managers whose threads have ended since the
    // last call are let go here. A null mgr just prunes. Holding the shared pointer matters
    // because Qt aborts the program when a QThread is destroyed while it runs.
    std::vector<std::shared_ptr<FeedConnectionManager>> kept;
    for (auto& m : _managers)
        if (!m->running_threads().empty()) kept.push_back(std::move(m));
    if (mgr && !mgr->running_threads().empty()) kept.push_back(std::move(mgr));
    _managers = std::move(kept);
}

// The pointers belong to the managers held here, so a later retire() can make them invalid; use
// them at once.
std::vector<QThread*> RetiredConnections::running_threads() const {
    std::vector<QThread*> out;
    for (const auto& mgr : _managers) {
        const auto more = mgr->running_threads();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// ============================================================================================
// The instrument to open on
// ============================================================================================

std::string Session::_last_instrument_key(std::string_view feed) {
    // One key for each feed, so a change of feed brings back the instrument last used there.
    return std::string(LAST_INSTRUMENT_PREFIX) + std::string(feed);
}

// Tries the saved instrument, then the registry's default if this feed offers it, then the feed's
// first. With an empty list it still returns the registry's default, so the caller gets a usable
// config in each case.
InstrumentConfig Session::_remembered_instrument(std::string_view feed) {
    const std::vector<InstrumentConfig> available = list_instruments_for_feed(feed);
    const auto saved_json = config::UI_SETTINGS().get(_last_instrument_key(feed));
    // A missing or non-text setting counts as nothing saved. An empty text matches nothing as
    // well, and is passed over without the log line.
    const std::optional<std::string> saved =
        saved_json.is_string() ? std::optional<std::string>(saved_json.get<std::string>()) : std::nullopt;
    if (saved) {
        for (const InstrumentConfig& inst : available)
            if (inst.id() == *saved) return inst;
        if (!saved->empty())
            get_logger("gui.main_window")
                ->info("[MAIN] '{}' is no longer available on {} — opening this feed's default instead", *saved, feed);
    }
    const InstrumentConfig& fallback = get_registry().get_default();
    for (const InstrumentConfig& inst : available)
        if (inst.id() == fallback.id()) return inst;
    if (!available.empty()) return available.front();
    return fallback;
}

// Replaces an unknown name for this run and logs it; the configuration itself is not rewritten.
std::string Session::_session_feed_from_config() {
    std::string feed = get_active_feed();
    if (!feed_supported(feed)) {
        get_logger("gui.main_window")
            ->warn("[MAIN] Unknown data feed '{}' in the configuration — using '{}'", feed, FEED_IBKR);
        feed = std::string(FEED_IBKR);
    }
    return feed;
}

InstrumentConfig Session::_startup_instrument() { return _remembered_instrument(_session_feed_from_config()); }

std::string Session::configured_feed() { return _session_feed_from_config(); }
InstrumentConfig Session::instrument_for_feed(std::string_view feed) { return _remembered_instrument(feed); }
InstrumentConfig Session::startup_instrument() { return _startup_instrument(); }

// Saved under the session's own feed, not the configured one, which may already name the feed of
// the next session.
void Session::remember_instrument() const {
    config::UI_SETTINGS().put(_last_instrument_key(_feed), _instrument.id());
    config::save_config();
}

namespace {

std::string day_text(TradingDay day) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

}  // namespace

// ============================================================================================
// Assembly and wiring
// ============================================================================================

Session::Session(const InstrumentConfig& instrument, const std::string& feed, SessionHost& host, Options options)
    : _host(host),
      _options(std::move(options)),
      _log(get_logger("gui.main_window")),
      _feed(feed),
      _instrument(instrument) {
    // The store comes first because the provider, the coordinator and the history controller below
    // are all built on it.
    history = std::make_shared<HistoryManager>(_options.data_dir, instrument.id(), instrument.market_session(), feed,
                                               _options.wall_clock,
                                               _options.store_busy_timeout_ms.value_or(DEFAULT_BUSY_TIMEOUT_MS));
    // Told on the host's thread, whichever session is open by then: once, as a passing message
    // and in the log.
    if (std::shared_ptr<JobMailbox> mailbox = _host.writer_news_mailbox()) {
        // Captures the host and the logger but not the session, since rows can be reported lost
        // after this session has been replaced. The host therefore has to outlive the store's
        // writer.
        history->set_writer_news(std::make_shared<const WriterNews>(
            WriterNews{std::move(mailbox), [host = &_host, log = _log](const RowsNotSaved& rows) {
                           // The log names every row by its time; the window's message stays short.
                           log->warn("[HISTORY] Rows not saved - {}", rows_not_saved_log_text(rows));
                           host->show_passing_status("Rows not saved", rows_not_saved_status(rows));
                           host->rows_lost(rows);
                       }}));
    }
    ibkr = create_provider(instrument, history, feed);
    // The one calculator is shared by the coordinator and the worker thread, so both work with the
    // same multiplier and strike step.
    calculator = std::make_shared<GammaCalculatorEnhanced>(instrument.options().multiplier(),
                                                           instrument.options().strike_step());
    connection_mgr = create_connection_manager(ibkr, nullptr, feed);
    DataCoordinator::Options coordinator_options;
    coordinator_options.wall_clock = _options.coordinator_wall_clock;
    coordinator_options.monotonic_clock = _options.coordinator_monotonic_clock;
    // The coordinator and the history controller get plain pointers to the store, so `history`
    // must not be replaced while they exist.
    data_coordinator = std::make_unique<DataCoordinator>(ibkr, calculator, history.get(), nullptr, coordinator_options);
    history_ctrl = std::make_unique<HistoryController>(history.get(), data_coordinator.get());
    // `this` is passed as the context object of these connections, so Qt removes them when the
    // session is destroyed.
    QObject::connect(history_ctrl.get(), &HistoryController::snapshot_loaded, this,
                     [this](const DataPackagePtr& s) { _on_history_snapshot_loaded(s); });
    QObject::connect(history_ctrl.get(), &HistoryController::snapshot_unavailable, this,
                     [this](std::int64_t, bool held) { _host.history_frame_unavailable(held); });
    QObject::connect(history_ctrl.get(), &HistoryController::snapshot_unreadable, this,
                     [this](std::int64_t) { _host.history_row_unreadable(); });
    QObject::connect(history_ctrl.get(), &HistoryController::mode_changed, this,
                     [this](bool live) { _host.history_mode_changed(live); });
    QObject::connect(history_ctrl.get(), &HistoryController::timestamps_changed, this,
                     [this](const std::vector<UtcTime>& ts, std::optional<std::int64_t> standing) {
                         _host.timestamps_changed(ts, standing);
                     });
    QObject::connect(history_ctrl.get(), &HistoryController::timestamp_appended, this,
                     [this](UtcTime ts) { _host.row_recorded(ts); });
    QObject::connect(history_ctrl.get(), &HistoryController::position_kept, this,
                     [this](std::int64_t index) { _host.history_position(index); });
    QObject::connect(history_ctrl.get(), &HistoryController::rows_not_recorded, this,
                     [this](const std::vector<UtcTime>& ts) { _host.rows_not_recorded(ts); });
    data_worker = std::make_unique<DataWorkerThread>(calculator, instrument.options().multiplier(),
                                                     instrument.market_session());
    // Holds references to the coordinator and the worker, not shares of them: both must outlive
    // the live controller.
    live_ctrl = std::make_unique<LiveModeController>(ibkr, *data_coordinator, *data_worker);
    _connect_live_ctrl_signals();
    _setup_manager_callbacks();
    // Set last, because the handler uses the coordinator and the history controller, which must
    // exist by then.
    history->set_on_held_spell([this](const std::string& file_name, bool held) { _on_held_spell(file_name, held); });
}

// Both orderly ends, shut_down() and end_for_switch(), set _shut_down and have already stopped the
// live loop, so after either of them the store's hook is what remains to be cleared.
Session::~Session() {
    // A session dropped without its close or switch end still leaves no callback on objects that
    // outlive it (a retired manager, queued frames of the coordinator).
    if (!_shut_down) {
        live_ctrl->stop();
        _cut_manager_callbacks();
    }
    // The store may outlive the session (a provider holds it too).
    history->set_on_held_spell(nullptr);
}

void Session::_connect_live_ctrl_signals() {
    QObject::connect(live_ctrl.get(), &LiveModeController::snapshot_ready, this,
                     [this](const DataPackagePtr& p) { _on_live_snapshot_ready(p); });
    QObject::connect(live_ctrl.get(), &LiveModeController::first_data_received, this,
                     [this] { _on_first_live_data(); });
    QObject::connect(live_ctrl.get(), &LiveModeController::error_occurred, this,
                     [this](const QString& m) { _on_live_error(m.toStdString()); });
}

// These are plain function objects holding a raw `this`, so unlike the Qt connections nothing
// removes them when the session goes. A hook added here also needs clearing on the way out.
void Session::_setup_manager_callbacks() {
    FeedConnectionManager& mgr = *connection_mgr;
    DataCoordinator& coord = *data_coordinator;
    mgr.on_progress = [this](int value, const std::string& message) { _host.loading_progress(value, message); };
    mgr.on_connection_success = [this] { _on_connection_success(); };
    mgr.on_connection_failed = [this](const std::string& m) { _on_connection_failed(m); };
    mgr.on_disconnected = [this] { _on_disconnected(); };
    mgr.on_connection_lost = [this] { _on_connection_lost(); };
    mgr.on_planned_reconnect = [this](const std::string& r) { _on_planned_reconnect(r); };
    mgr.on_feed_notice = [this](const std::string& m) { _on_feed_notice(m); };
    mgr.on_feed_unanswered = [this](const std::string& m) { _on_feed_unanswered(m); };
    mgr.on_futures_disabled = [this] { _on_futures_disabled(); };
    mgr.on_daily_references_late = [this] { _on_daily_references_late(); };
    // The provider calls the coordinator directly; the hook stays with the coordinator it names.
    ibkr->set_oi_ready_callback([c = &coord] { c->on_oi_ready(); });
    coord.on_expected_move_unavailable = [this] { _on_expected_move_unavailable(); };
    coord.on_feed_stale = [this](std::optional<UtcTime> since) { _on_feed_stale(since); };
    coord.on_new_trading_day = [this](TradingDay day) { _on_new_trading_day(day); };
    coord.on_row_recorded = [this](UtcTime ts) { _on_row_recorded(ts); };
    coord.on_curves_ready = [this] { _on_curves_ready(); };
    mgr.on_greeks_unavailable = [this] { _on_greeks_unavailable(); };
    // This hook and the next are questions, not events: the manager asks them and acts on the
    // answer, so they must answer from the session's present state.
    mgr.weekly_gex_in_memory = [this] { return _weekly_gex_in_memory(); };
    mgr.expiry_chain_retake_due = [this] { return _expiry_chain_retake_due(); };
}

// Shared by both ends of a session. The watch is stopped before its hook is cleared, and the
// coordinator itself stays usable for reading.
void Session::_release_coordinator(DataCoordinator& coordinator) {
    coordinator.stop_freshness_watch();
    coordinator.on_feed_stale = nullptr;
    coordinator.on_new_trading_day = nullptr;
    coordinator.on_row_recorded = nullptr;
    coordinator.on_expected_move_unavailable = nullptr;
    coordinator.on_curves_ready = nullptr;
}

void Session::_cut_manager_callbacks() {
    FeedConnectionManager& mgr = *connection_mgr;
    mgr.on_progress = nullptr;
    mgr.on_connection_success = nullptr;
    mgr.on_connection_failed = nullptr;
    mgr.on_disconnected = nullptr;
    mgr.on_connection_lost = nullptr;
    _release_coordinator(*data_coordinator);
    mgr.on_planned_reconnect = nullptr;
    mgr.on_feed_notice = nullptr;
    mgr.on_feed_unanswered = nullptr;
    mgr.expiry_chain_retake_due = nullptr;
    mgr.on_futures_disabled = nullptr;
    mgr.on_daily_references_late = nullptr;
}

std::vector<QThread*> Session::running_threads() const { return connection_mgr->running_threads(); }

std::shared_ptr<FuturesDataProvider> Session::futures_provider() const { return connection_mgr->futures_provider(); }

// ============================================================================================
// The end
// ============================================================================================

void Session::shut_down() {
    // Set before anything is stopped: the cache warm, the held-file handler and the answer to a
    // references request test it and do nothing from here on.
    _shut_down = true;
    live_ctrl->stop();
    // Emptying the list is what ends the warm, as a step that is already scheduled finds nothing
    // to do and schedules no other.
    _prewarm_indices.clear();
    _cut_manager_callbacks();
    data_worker->stop();
    _release_feed();
    // The store is saved last, once the live loop, the worker and the feed that supply its rows
    // have been stopped.
    history->save_to_disk();
}

// Whether the feed was connected is read before anything is cancelled. Monitoring and a pending
// retry stop first, so that neither can start a connection again while this one is being closed.
bool Session::_release_feed() {
    FeedConnectionManager& mgr = *connection_mgr;
    const bool was_connected = mgr.is_connected();
    mgr.stop_connection_monitoring();
    mgr.cancel_reconnect();
    mgr.cancel_connection();
    if (was_connected) mgr.disconnect();
    return was_connected;
}

// Ends the session without waiting for its threads or its writer, so the next one can open at
// once. Threads that still run are kept alive through `retired`.
Session::EndState Session::end_for_switch(RetiredConnections& retired) {
    _shut_down = true;
    FeedConnectionManager& outgoing = *connection_mgr;
    // Taken before the teardown, which changes these answers. The last value is also true for a
    // session that was still waiting for its first frame to go live.
    const EndState state{outgoing.is_connected(), outgoing.is_connecting(), _is_live_mode || _auto_live_pending};
    outgoing.stop_connection_monitoring();
    outgoing.cancel_reconnect();
    outgoing.cancel_connection();
    live_ctrl->stop();
    data_worker->stop();
    _release_coordinator(*data_coordinator);
    if (state.was_connected) outgoing.disconnect();
    // The old writer writes its queue on its own thread: the window never waits for it, even
    // while another program holds the old file.
    history->close_for_switch();
    _prewarm_indices.clear();
    // Done while connection_mgr still points at the outgoing manager, because the connection to
    // remove is found through it.
    _unwire_precomputed();
    // The hooks are cleared before the manager is handed over: it may live on until its threads
    // end, and must not call into this session then.
    outgoing.clear_callbacks();
    retired.retire(connection_mgr);
    return state;
}

// ============================================================================================
// Connection actions
// ============================================================================================

bool Session::is_connected() const { return connection_mgr->is_connected(); }
bool Session::is_connecting() const { return connection_mgr->is_connecting(); }
// Asks the provider's capabilities, so a feed that delivers finished GEX packages takes that road
// whatever its name.
bool Session::precomputed() const { return ibkr->get_capabilities().has(Capability::PrecomputedGex); }
bool Session::using_delayed_data() const { return ibkr->using_delayed_data(); }
nlohmann::ordered_json Session::api_config() const { return connection_mgr->get_api_config(); }

// One button, three states: connected disconnects, connecting cancels, and idle or waiting for a
// retry starts a new connection.
void Session::toggle_connection() {
    FeedConnectionManager& mgr = *connection_mgr;
    if (mgr.is_connected()) {
        disconnect();
    } else if (mgr.is_connecting()) {
        mgr.cancel_connection();
        _host.connect_cancelled();
        // A cancelled attempt is put through the disconnect handler, so the session's state is
        // reset the same way as after a real connection.
        _on_disconnected();
    } else {
        // A click on "Reconnecting..." drops the pending retry and connects with today's settings.
        mgr.cancel_reconnect();
        connect();
    }
}

void Session::connect() {
    _host.connect_started();
    connection_mgr->connect();
}

// The event is logged and the live loop stopped before the manager is told, so no tick runs
// against a closing feed. The rest of the reset is in _on_disconnected(), reached through the
// manager's hook.
void Session::disconnect() {
    history->log_event("session_end", "user disconnect");
    live_ctrl->stop();
    _host.disconnect_started();
    connection_mgr->disconnect();
}

void Session::apply_refresh_rate(int value_seconds) {
    // Stored already; the next live start reads the host's rate.
    if (!connection_mgr->is_connected()) return;
    // The feed's capability decides, never its name: the pre-computed feed polls through its
    // manager (at least 1 s, its own floor), the raw feed's live loop retunes its timer.
    if (precomputed()) {
        if (connection_mgr->supports_refresh_rate()) connection_mgr->set_refresh_rate(value_seconds);
    } else {
        live_ctrl->set_refresh_rate(value_seconds);
    }
}

void Session::set_snapshot_interval(int seconds) {
    data_coordinator->set_snapshot_interval(static_cast<double>(seconds));
}

// ============================================================================================
// Connection events
// ============================================================================================

void Session::_on_connection_success() {
    // The session's own feed: the configuration may already name another one (a feed change
    // waiting for the current switch to end).
    history->set_session_feed(_feed);
    _host.connection_succeeded();
    // Cleared before the live start, so after a reconnect the next usable frame again counts as
    // the first.
    _has_received_live_data = false;
    _start_full_live_mode();
}

void Session::_on_connection_failed(const std::string& error_msg) { _host.connection_failed(error_msg); }

// Resets what belonged to the ended connection: the futures offset and provider, the expiry chain,
// the live flags and the service's message. Recorded rows stay, and the host is told whether there
// are some to look at.
void Session::_on_disconnected() {
    live_ctrl->stop();
    data_coordinator->stop_freshness_watch();
    _is_live_mode = false;
    _has_received_live_data = false;
    _auto_live_pending = false;
    _feed_notice.reset();  // what the service said belongs to the connection that ended
    // There may be no converter yet, for instance when an attempt is cancelled before futures data
    // arrived.
    if (IndexToFuturesConverter* conv = data_coordinator->get_converter()) conv->reset();
    data_coordinator->set_futures_provider(nullptr);
    data_coordinator->expiry_axis().reset_expiry_state();
    _expiry_fetched_live = false;
    _host.disconnected(history->get_count() > 0);
}

// Milder than a disconnect: the futures provider, the expiry axis and _expiry_fetched_live are
// kept, so a reconnect can go on with the chain in memory. The futures offset is reset all the
// same.
void Session::_on_connection_lost() {
    _log->warn("[UI] API connection lost detected");
    data_coordinator->stop_freshness_watch();
    history->log_event("connection_lost");
    if (IndexToFuturesConverter* conv = data_coordinator->get_converter()) conv->reset();
    _is_live_mode = false;
    _has_received_live_data = false;
    _auto_live_pending = false;  // the reconnect's live start asks the timeline again
    live_ctrl->stop();
    _host.connection_lost(history->get_count() > 0);
}

// _is_live_mode is left alone, so a live view stays live over the gap. The first frame afterwards
// then finds the session live and reports no switch to the host.
void Session::_on_planned_reconnect(const std::string& reason) {
    _log->info("[UI] Planned reconnect: {}", reason);
    history->log_event("planned_reconnect", reason);
    data_coordinator->stop_freshness_watch();
    live_ctrl->stop();
    _has_received_live_data = false;
    _host.update_status("Reconnecting", reason, "LIVE");
}

// Serves both edges: a value means the feed went silent, none means it serves again. The recovery
// clears the notice, so a later silence does not show an old reason.
void Session::_on_feed_stale(std::optional<UtcTime> since) {
    if (since) {
        _log->warn("[UI] Data feed stale");
        _host.feed_stale(since);
        _show_stale_note();
        return;
    }
    _feed_notice.reset();
    _log->info("[UI] Data feed recovered");
    _host.feed_stale(std::nullopt);
    _host.update_status("Data feed recovered", "Live updates resumed", "");
}

void Session::_show_stale_note() {
    // The time is the instrument's own last update, never the start of the watch or another
    // instrument's frame; a service that said why it sends nothing, or requests that get no
    // answer, say it here too.
    const std::optional<UtcTime> last = data_coordinator->last_usable_frame_at();
    // With a frame at 14:32:05 and no notice, the text reads "No update since 14:32:05 - waiting
    // for the feed". With no usable frame so far it names the instrument instead of a time.
    const std::string when =
        last ? "No update since " + local_hms(*last) : "No update for " + _instrument.id() + " yet";
    _host.update_status("Data feed stale", when + " - " + _feed_notice.value_or("waiting for the feed"), "WARNING");
}

// Shown at once and also kept, so that if the feed then goes stale the note gives this reason in
// place of "waiting for the feed".
void Session::_on_feed_notice(const std::string& message) {
    _log->warn("[UI] Feed notice: {}", message);
    _feed_notice = message;
    _host.update_status("Instrument not served", message, "WARNING");
}

void Session::_on_feed_unanswered(const std::string& message) {
    // Kept for the stale note, not shown at once: a cycle or two without an answer is not yet a
    // silent feed. A reason that changes while the feed is stale replaces the note's.
    _feed_notice = message;
    if (data_coordinator->feed_stale_since()) _show_stale_note();
}

void Session::_on_futures_disabled() {
    _log->info("[UI] Futures disabled due to index/futures data type mismatch");
    _host.futures_disabled();
}

void Session::_on_expected_move_unavailable() {
    _log->info("[UI] Expected move unavailable - notifying user via status bar");
    _host.update_status("Expected Move Unavailable", "Volatility data not yet available", "");
}

void Session::_on_greeks_unavailable() {
    _log->warn("[UI] Greeks unavailable - GEX bars will not display");
    _host.update_status("Greeks Unavailable", "GEX requires model greeks from IBKR", "");
}

// True tells the manager that the chain in memory will do. A chain that was never fetched live, or
// one with too little IV, gives false, and it is fetched again.
bool Session::_weekly_gex_in_memory() {
    if (!_expiry_fetched_live) return false;
    if (data_coordinator->expiry_axis().expiry_chain_is_thin()) {
        _log->info("[UI] Multi-expiration chain holds too little IV - refetching it");
        return false;
    }
    return true;
}

// Without a chain fetched live there is nothing to retake. Otherwise the expiry axis decides, and
// it is told whether the last frame was usable.
bool Session::_expiry_chain_retake_due() {
    if (!_expiry_fetched_live) return false;
    return data_coordinator->expiry_axis().expiry_chain_retake_due(data_coordinator->last_frame_usable(),
                                                                    &ibkr->instrument());
}

// ============================================================================================
// Live mode
// ============================================================================================

void Session::_start_full_live_mode() {
    // Runs on each successful connection, reconnects included, so each step has to bear being
    // repeated. The order counts: session, then references, then the tables saved from them, and
    // the feed's timer or loop last.
    history->log_event("session_start", "feed=" + _feed + " instrument=" + _instrument.id());
    data_coordinator->set_futures_provider(futures_provider());
    data_coordinator->initialize_session();
    // Comes before _save_panel_reference_data(), which writes the series computed here.
    _initialize_daily_references();
    // With no weekly data the chain and flag of an earlier connection stay as they are. A spot
    // that is not known yet is passed as 0.
    if (!connection_mgr->weekly_gex_data.empty()) {
        const double spot = ibkr->get_current_spot_price().value_or(0.0);
        _expiry_fetched_live = data_coordinator->expiry_axis().build_expiry_manager(
            connection_mgr->weekly_gex_data, spot, _instrument.options().multiplier(), _instrument.market_session());
    }
    _save_panel_reference_data();
    connection_mgr->start_connection_monitoring();
    const int rate = _host.refresh_rate_seconds();
    // Reset before either road starts, so that first_data_received is sent again for this
    // connection.
    live_ctrl->reset_first_data_flag();
    if (precomputed()) {
        // The connection outlives a reconnect on the same manager; without this flag a second one
        // would be added and each package handled twice.
        if (!_precomputed_wired) {
            // The manager is captured guarded: a package it queued is recognised as another
            // manager's when this session no longer holds it.
            QPointer<FeedConnectionManager> from(connection_mgr.get());
            QObject::connect(connection_mgr.get(), &FeedConnectionManager::data_ready, this,
                             [this, from](const DataPackagePtr& p) { _on_precomputed_snapshot(p, from.data()); });
            _precomputed_wired = true;
        }
        // The streaming setting 0 becomes 1 s here, as this feed is polled.
        if (connection_mgr->supports_refresh_rate())
            connection_mgr->set_refresh_rate(std::max(1.0, static_cast<double>(rate)));
    } else {
        data_worker->start();
        // The host's rate is in seconds and start() takes milliseconds: 5 becomes 5000, while 0
        // stays 0 and means streaming.
        live_ctrl->start(rate == 0 ? 0 : rate * 1000);
    }
    // A wish to go live that is already pending is kept; otherwise the host's timeline decides.
    // _on_first_live_data() uses it up.
    _auto_live_pending = _auto_live_pending || _host.follows_latest();
    _host.live_started();
    // The guarded pointer turns the delayed call into nothing if the session is gone by the time
    // it fires.
    _host.schedule(SCRUB_PREWARM_DELAY_MS, [self = QPointer<Session>(this)] {
        if (self) self->prewarm_scrub_caches();
    });
}

void Session::_on_precomputed_snapshot(const DataPackagePtr& data_package, const FeedConnectionManager* from) {
    if (from != nullptr && from != connection_mgr.get()) {
        _log->debug("[PRECOMPUTED] Dropping snapshot — from a replaced connection");
        return;
    }
    // A package queued just before the connection ended can still arrive afterwards; it must not
    // be taken for live data.
    if (!connection_mgr->is_connected()) {
        _log->debug("[PRECOMPUTED] Dropping snapshot — not connected");
        return;
    }
    // The controller's own step: first-data signal, enrichment (its failure shown unsaved) and
    // the display offer, every package.
    live_ctrl->process_precomputed(data_package);
}

// Removes just the data_ready connection to this session, and clears the flag with it so that the
// two stay in step.
void Session::_unwire_precomputed() {
    if (!_precomputed_wired) return;
    QObject::disconnect(connection_mgr.get(), &FeedConnectionManager::data_ready, this, nullptr);
    _precomputed_wired = false;
}

void Session::_on_live_snapshot_ready(const DataPackagePtr& data_package) {
    // The file and timeline upkeep comes before the test of the view, so it also happens for
    // frames that arrive while the user looks at history.
    _follow_replaced_day_file();
    _drop_unwritten_rows();
    // A package that does not state chain_ok counts as not good, so the service's notice stays
    // until a chain is confirmed.
    if (data_package && data_package->chain_ok.value_or(false)) _feed_notice.reset();  // the feed serves again
    if (!_is_live_mode || !data_package) return;
    // A display error is logged and ends here, so one bad frame does not stop the later ones and
    // no exception passes through Qt's event loop.
    try {
        _host.show_live_frame(data_package);
    } catch (const std::exception& e) {
        _log->error("[UI] Live snapshot display failed: {}", e.what());
    }
}

void Session::_follow_replaced_day_file() {
    try {
        // The live file and the open file are asked about separately, since the view may stand on
        // another day. A replaced live file needs its session event and panels again; a replaced
        // open file needs its series and timeline read again.
        if (history->take_live_file_replaced()) {
            // The live day goes on in a new file: it starts like a new day's file, so a replay of
            // it has its session event and its daily panels.
            history->log_event("session_start", "feed=" + _feed + " instrument=" + _instrument.id() + " new day file");
            _save_panel_reference_data();
        }
        if (!history->take_open_file_replaced()) return;
        // The rows before are gone with the old file: the day's series and the timeline start
        // again from the new one.
        data_coordinator->reload_history_series();
        history_ctrl->refresh_timestamps();
    } catch (const std::exception& e) {
        _log->error("[UI] Reading the new day file failed: {}", e.what());
    }
}

void Session::_drop_unwritten_rows() {
    // Each frame, in either view: the rows queued before it that the writer could not write
    // leave the timeline, and the store's list of failures stays short.
    try {
        history_ctrl->drop_unwritten_rows();
    } catch (const std::exception& e) {
        _log->error("[UI] Taking unwritten rows off the timeline failed: {}", e.what());
    }
}

void Session::_on_first_live_data() {
    try {
        _has_received_live_data = true;
        bool switched = false;
        // The pending wish is used up whether or not it leads to a switch, so a later first frame
        // cannot move a user who has since gone to history.
        if (std::exchange(_auto_live_pending, false) && !_is_live_mode) {
            _log->info("[UI] Auto-switching to live mode (first data received)");
            // Set before the host is told, so whatever the host asks or draws in that call already
            // finds the session live.
            _is_live_mode = true;
            switched = true;
        } else {
            _log->info("[UI] First live data received - Go Live button enabled");
        }
        _host.first_live_data(switched);
    } catch (const std::exception& e) {
        _log->error("[UI] First live data handling failed: {}", e.what());
    }
}

void Session::_on_live_error(const std::string& error_msg) {
    _log->warn("[LIVE] {}", error_msg);
    _host.live_error(error_msg);
}

void Session::_on_row_recorded(std::optional<UtcTime> timestamp) {
    // The controller's timeline and the view's grow together.
    if (_is_live_mode && timestamp) history_ctrl->append_recorded_row(*timestamp);
}

void Session::_on_curves_ready() { _host.curves_ready(); }

void Session::_on_history_snapshot_loaded(const DataPackagePtr& snapshot) {
    if (snapshot) _host.history_frame(snapshot);
}

// ============================================================================================
// Daily references and the trading-day roll
// ============================================================================================

void Session::_initialize_daily_references() {
    data_coordinator->initialize_vrp(DailyReferences::of(*connection_mgr));
}

void Session::_save_panel_reference_data() {
    const FeedConnectionManager& mgr = *connection_mgr;
    // Each table is written only when there is something to put in it, so a reference that has not
    // arrived leaves the file's table as it was.
    if (!mgr.index_daily_ohlc.empty()) {
        std::vector<HistoryManager::PanelOhlcBar> bars;
        bars.reserve(mgr.index_daily_ohlc.size());
        for (const DailyBar& b : mgr.index_daily_ohlc) bars.push_back({b.date, b.open, b.high, b.low, b.close});
        history->save_panel_daily_ohlc(bars);
    }
    const LiveVolatility& vol = data_coordinator->volatility();
    if (!vol.vrp_daily_series().empty()) {
        const auto& dist = vol.vrp_distribution();
        // Without a distribution the mean and deviation are saved as 0, so the dated series is
        // still kept.
        history->save_panel_daily_vrp(vol.vrp_daily_series(), dist ? dist->mean : 0.0, dist ? dist->std : 0.0);
    }
    if (!vol.iv_hv_daily_series().empty()) {
        std::vector<HistoryManager::PanelIvHv> rows;
        rows.reserve(vol.iv_hv_daily_series().size());
        for (const auto& [date, iv, hv] : vol.iv_hv_daily_series()) rows.push_back({date, iv, hv});
        history->save_panel_daily_iv_hv(rows);
    }
    if (!mgr.vol_index_daily_closes.empty())
        history->save_panel_vol_index_daily(mgr.vol_index_daily_closes, mgr.vol_daily_dates);
}

// For references that arrive after the live start: both steps are repeated, since the first save
// ran without them. An error is logged and the live session goes on.
void Session::_on_daily_references_late() {
    try {
        _initialize_daily_references();
        _save_panel_reference_data();
    } catch (const std::exception& e) {
        _log->error("[UI] Late daily references failed: {}", e.what());
    }
}

// The answer to the request made in _finish_day_open(). It runs from the manager's callback, so an
// exception is caught here and not passed back into it.
void Session::_references_ready() {
    try {
        _initialize_daily_references();
        _save_panel_reference_data();
    } catch (const std::exception& e) {
        _log->error("[UI] New day references failed: {}", e.what());
    }
}

void Session::_on_new_trading_day(TradingDay day) {
    // A user looking at history is not pulled away: the viewed day is held and the opening is
    // noted as pending. return_to_live() then completes it.
    if (!_is_live_mode) {
        history->keep_viewing_past_day();
        _day_open_pending = true;
        return;
    }
    // The store turns to the new day first; the series, the timeline and the session event that
    // follow then all refer to the new file.
    history->start_trading_day(day);
    data_coordinator->reload_history_series();
    history_ctrl->refresh_timestamps();
    _finish_day_open();
    _log->info("[UI] New trading day {}: opened like a fresh start", day_text(day));
}

void Session::_finish_day_open() {
    // Cleared first, so that this day is opened once, whether from the roll itself or from a later
    // return to live.
    _day_open_pending = false;
    history->log_event("session_start", "feed=" + _feed + " instrument=" + _instrument.id() + " new trading day");
    // The done-callback may outlive the session (the pre-computed feed answers later): it acts
    // only while the session and its manager are still there.
    QPointer<Session> self(this);
    // A weak pointer, so a waiting request does not keep a replaced manager alive.
    std::weak_ptr<FeedConnectionManager> asked = connection_mgr;
    connection_mgr->refresh_daily_references([self, asked] {
        if (!self) return;
        auto mgr = asked.lock();
        // The answer is dropped if its manager is gone, if the session now has another one, or if
        // the session has ended; its references would otherwise be written into the wrong state.
        if (!mgr || mgr != self->connection_mgr || self->_shut_down) return;
        self->_references_ready();
    });
}

// ============================================================================================
// The store and the display step's inputs
// ============================================================================================

std::int64_t Session::snapshot_count() const { return history_ctrl->snapshot_count(); }
// Counts in the store itself, while snapshot_count() gives the length of the history controller's
// timeline.
std::int64_t Session::snapshot_count_in_store() const { return history->get_count(); }
DataPackagePtr Session::latest_snapshot() const { return history->get_latest_snapshot(); }
bool Session::has_any_history_files() const { return history->has_any_history_files(); }

std::string held_day_file_status(std::string_view file_name) {
    return "Another program holds the day file " + std::string(file_name) + " - it is shown as soon as it can be read";
}

std::optional<std::string> Session::held_day_file() const {
    if (!history || !history->open_file_held()) return std::nullopt;
    return history->current_file().filename().string();
}

// Called at both edges of a spell in which another program keeps the file from being read. The
// session may be closing at that time, hence the first test.
void Session::_on_held_spell(const std::string& file_name, bool held) {
    if (_shut_down) return;
    try {
        if (held) {
            _log->info("[HISTORY] Another program holds {}: it is shown as soon as it can be read", file_name);
            _host.held_day_file(file_name);
        } else {
            _log->info("[HISTORY] {} reads whole: it is shown now", file_name);
            _read_held_file_again();
        }
    } catch (const std::exception& e) {
        _log->error("[UI] Reading the held day file again failed: {}", e.what());
    }
}

void Session::_read_held_file_again() {
    // Whatever the view: what was read of the file while it was held (its series, recorded feed,
    // price path, timeline) was what a held file gives, and the live day was seeded from it. The
    // file is read once, the live day takes it up from that read, and only then is anything drawn
    // of it: today's file draws its day-long series from the live day.
    if (_is_live_mode) {
        data_coordinator->reload_history_series();
        history_ctrl->refresh_timestamps();
        data_coordinator->take_up_live_day();
        // False says that no history row was redrawn here, as opposed to the branch below, which
        // puts its own row back on screen first.
        _host.held_day_file_readable(false);
        return;
    }
    // A history view standing in the file stands at its time in it as it is now, read with it,
    // and its row is drawn once.
    if (history_ctrl->read_again_at_same_time()) {
        // Must come before go_to_index(): drawing a row of today's file uses the live day, which
        // until now held what was read during the spell.
        data_coordinator->take_up_live_day();
        history_ctrl->go_to_index(history_ctrl->current_index());
        _host.held_day_file_readable(true);
        return;
    }
    // One that stood nowhere yet opens the day as at the start: the host's load reads it.
    _host.held_day_file_readable(false);
    data_coordinator->take_up_live_day();
}

std::int64_t Session::max_strike_count() const { return history->get_max_strike_count(); }
std::optional<std::string> Session::recorded_feed() const { return history->get_session_feed(); }
TradingDay Session::current_trading_day() const { return history->current_trading_day(); }
std::vector<std::filesystem::path> Session::files_in_use() const { return history->files_in_use(); }
void Session::reload_history_series() { data_coordinator->reload_history_series(); }

// Gives a file only while connected and once the live series has a day. It is that day's file,
// whichever file is being viewed.
std::optional<std::filesystem::path> Session::recording_file() const {
    if (!connection_mgr->is_connected()) return std::nullopt;
    const std::optional<TradingDay> day = data_coordinator->live_series_day();
    if (!day) return std::nullopt;
    return history->file_for_day(*day);
}

void Session::return_to_live() {
    // Both values are taken before the store goes back to live. The path is copied, because
    // current_file() may name another file afterwards.
    const bool was_external = history->viewing_external_file();
    const std::filesystem::path viewed_file = history->current_file();
    history->return_to_live();
    // The series are read again only if the file really changed; coming back from an earlier row
    // of today's file keeps them.
    if (history->current_file() != viewed_file) data_coordinator->reload_history_series();
    // Opening that file emptied the live series and left its own curves behind: today's live
    // road starts again from today's file, as a connect starts it.
    if (was_external) data_coordinator->resume_live_road();
    // The trading day turned while history was on screen: its session event and references were
    // put off until now, when the store is back on the live day.
    if (_day_open_pending) _finish_day_open();
    data_coordinator->restore_instrument_info();
}

ChartParamsPtr Session::prepare_chart_data(const DataPackage& frame, bool futures_enabled, bool effective_live,
                                           const std::optional<std::vector<std::string>>& active_panels) const {
    return data_coordinator->prepare_chart_data(frame, futures_enabled, effective_live, active_panels);
}

// Without a symbol the coordinator picks the converter. The result may be null, so callers have to
// test it.
IndexToFuturesConverter* Session::converter(const std::optional<std::string>& symbol) const {
    return symbol ? data_coordinator->get_converter(symbol) : data_coordinator->get_converter();
}

std::optional<std::string> Session::active_futures_symbol() const { return data_coordinator->active_futures_symbol(); }

const std::filesystem::path& Session::viewed_file() const { return history->current_file(); }

// Names what is on screen, which can differ from the session's instrument when another file is
// open. A missing or empty symbol falls back to the session's own.
std::string Session::viewed_index_symbol() const {
    const std::optional<std::string>& viewed = data_coordinator->instrument_info().index_symbol;
    return viewed && !viewed->empty() ? *viewed : _instrument.index().symbol();
}

// Collects the values in one go, so the status is built from a single moment. Without a futures
// provider the three futures fields keep their defaults.
LiveStatusInputs Session::live_status_inputs() const {
    LiveStatusInputs in;
    in.delayed = ibkr->using_delayed_data();
    if (const auto fp = futures_provider()) {
        in.has_futures_quote = true;
        in.futures_local_symbol = fp->get_contract_symbol();
        in.futures_contract_month = fp->get_contract_month();
    }
    in.active_contract_symbol = ibkr->get_active_contract_symbol();
    in.oi_expiration = ibkr->get_oi_expiration();
    in.recording_stopped_reason = history->recording_stopped_reason();
    in.recording_notes = history->recording_notes();
    in.rows_committed = history->rows_committed();
    // The file being recorded, derived from the current trading day, so it stays right while
    // another day is viewed.
    in.recording_file = history->file_for_day(history->get_current_trading_day());
    in.recording_rows_waiting = history->recording_rows_waiting();
    in.recording_file_not_answering = history->recording_file_not_answering();
    return in;
}

bool Session::resync_offset(std::optional<double> spot) {
    const std::optional<std::string> symbol = data_coordinator->active_futures_symbol();
    IndexToFuturesConverter* conv = data_coordinator->get_converter(symbol);
    // Without a converter or a usable spot nothing is changed, and a spot of 0 counts as missing.
    // A missing futures price does not stop the resync; it is passed on as none.
    if (!conv || !spot || *spot == 0.0) return false;
    const auto fp = futures_provider();
    const std::optional<double> futures_price = fp ? fp->get_price() : std::nullopt;
    const FuturesTransform transform = conv->recalibrate(spot, futures_price);
    _log->info("[RESYNC] {} offset resynced to {}", symbol.value_or(""), transform.to_string());
    return true;
}

// ============================================================================================
// The replay cache warm
// ============================================================================================

void Session::prewarm_scrub_caches() {
    // A list that is not empty means a warm is under way, so a second call, for example after a
    // quick reconnect, does not start another chain of steps.
    if (!_prewarm_indices.empty() || _shut_down) return;
    std::int64_t count = 0;
    try {
        count = history->get_count();
        if (count <= 0) return;
        // The results are dropped on purpose: these reads are made so that the store has the day's
        // series ready when the user starts to scrub.
        history->get_full_day_level_data();
        history->get_full_day_spot_data();
    } catch (const std::exception& e) {
        _log->debug("[PREWARM] Scrub-cache warm skipped: {}", e.what());
        return;
    }
    // Takes the newest rows. If the day has fewer than SCRUB_PREWARM_SNAPSHOTS, the start is held
    // at 0 and the whole day is taken.
    for (std::int64_t i = std::max<std::int64_t>(0, count - SCRUB_PREWARM_SNAPSHOTS); i < count; ++i)
        _prewarm_indices.push_back(i);
    _prewarm_next_snapshot();
}

void Session::_prewarm_next_snapshot() {
    if (_prewarm_indices.empty()) return;
    // Taken from the back, so the newest snapshot is warmed first and an early stop costs the
    // oldest ones.
    const std::int64_t index = _prewarm_indices.back();
    _prewarm_indices.pop_back();
    try {
        history->get_snapshot_at_index(index);
    } catch (const std::exception& e) {
        _log->debug("[PREWARM] Snapshot warm stopped: {}", e.what());
        // One failed read gives up the whole warm instead of trying each row that is left. The
        // empty list also lets a later call start afresh.
        _prewarm_indices.clear();
        return;
    }
    // Each step schedules the next one itself, so there is at most one waiting, and the chain ends
    // by itself once the list is empty.
    if (!_prewarm_indices.empty())
        _host.schedule(PREWARM_STEP_MS, [self = QPointer<Session>(this)] {
            if (self) self->_prewarm_next_snapshot();
        });
}

}  // namespace pelko
