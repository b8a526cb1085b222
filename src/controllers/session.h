#pragma once
// One instrument on one feed: the history store, the provider, the calculator, the connection
// manager, the data coordinator, the history controller, the data worker and the live controller,
// built in that order, wired to each other and to a host (the screen above), and shut down in a
// fixed order. A switch of instrument or feed ends one session and builds another; nothing of a
// session survives it but the connection managers whose threads still drain, handed to a
// `RetiredConnections` the owner keeps.
//
// The session answers what its managers report (connection events, live frames of both feeds,
// the day's references and the trading-day roll, the replay caches' warm) and tells its host what
// the screen should show. The host never reaches the managers: whatever it needs of them is a
// method here.
//
// Ownership: the factory hands out shared_ptrs, so a connection manager retired by a switch keeps
// alive the provider its draining threads use. Members are declared in build order, so they are
// destroyed consumers first.
//
// GUI thread only; nothing is locked. Every handler of a live report catches, logs and lets the
// next report flow.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include <nlohmann/json.hpp>

#include "contract/feed_contract.h"
#include "core/instruments.h"
#include "core/logger.h"
#include "core/utc_time.h"
#include "data/history_files.h"
#include "data/history_write_failure.h"
#include "data/job_mailbox.h"
#include "data/provider_protocol.h"
#include "managers/chart_params.h"

class QThread;

namespace pelko {

class DataCoordinator;
class DataWorkerThread;
class GammaCalculatorEnhanced;
class HistoryController;
class HistoryManager;
class IndexToFuturesConverter;
class LiveModeController;

struct SessionProbe;

// A live start warms the replay caches this long after it, with this many newest snapshots.
inline constexpr int SCRUB_PREWARM_DELAY_MS = 2500;
inline constexpr int SCRUB_PREWARM_SNAPSHOTS = 16;
// The configuration key of the instrument last used on a feed: this prefix and the feed's id.
inline constexpr const char* LAST_INSTRUMENT_PREFIX = "last_instrument_";
// The status line's detail while another program holds the day file `file_name` on screen.
std::string held_day_file_status(std::string_view file_name);

// What a session asks of the screen above it. Every method has a quiet default, so a host
// answers only what it shows.
class SessionHost {
public:
    virtual ~SessionHost() = default;

    // The status line: the main text, its detail and the state word.
    virtual void update_status(const std::string& main, const std::string& detail, const std::string& status) = 0;
    // Runs `fn` once after `ms` milliseconds.
    virtual void schedule(int ms, std::function<void()> fn) = 0;
    // A message the status line shows for a while, over the view's own status.
    virtual void show_passing_status(const std::string& /*main*/, const std::string& /*detail*/) {}
    // Where the writers of closed stores tell the rows they could not write: a mailbox of the
    // host's thread that outlives every session (the host closes it as it goes). None: only
    // logged by the writer.
    virtual std::shared_ptr<JobMailbox> writer_news_mailbox() { return nullptr; }

    // ---- the connection
    virtual void loading_progress(int /*value*/, const std::string& /*message*/) {}
    virtual void connect_started() {}
    virtual void disconnect_started() {}
    // A connect in progress was cancelled by the user.
    virtual void connect_cancelled() {}
    virtual void connection_succeeded() {}
    virtual void connection_failed(const std::string& /*error_msg*/) {}
    // The session is back in the history view; `has_history`: the day file holds snapshots.
    virtual void disconnected(bool /*has_history*/) {}
    virtual void connection_lost(bool /*has_history*/) {}
    // `since`: when the silence began; none once frames flow again.
    virtual void feed_stale(std::optional<UtcTime> /*since*/) {}
    virtual void futures_disabled() {}

    // ---- live mode
    // The update rate the user chose, in seconds (0 streams).
    virtual int refresh_rate_seconds() const { return 1; }
    // The timeline holds no history, or shows its newest moment: the first live frame may take
    // over the view.
    virtual bool follows_latest() const { return true; }
    virtual void live_started() {}
    // `switched_to_live`: the first frame took the view over from the history.
    virtual void first_live_data(bool /*switched_to_live*/) {}
    // A live frame of either feed, due on screen.
    virtual void show_live_frame(const DataPackagePtr& /*frame*/) {}
    virtual void live_error(const std::string& /*error_msg*/) {}
    virtual void row_recorded(UtcTime /*timestamp*/) {}
    // Times the timeline was given whose rows the writer could not write: they leave it.
    virtual void rows_not_recorded(const std::vector<UtcTime>& /*timestamps*/) {}
    // A writer told these rows lost (whichever store's): the view's timeline gives them up.
    virtual void rows_lost(const RowsNotSaved& /*rows*/) {}
    virtual void curves_ready() {}

    // ---- the history view
    virtual void history_frame(const DataPackagePtr& /*snapshot*/) {}
    // No frame reads at the position the history view stands at (its row is not written yet, or
    // the file is `held` with nothing kept of it): no frame of another row stays on screen.
    virtual void history_frame_unavailable(bool /*held*/) {}
    // The row at the position the history view stands at is in the file but did not read.
    virtual void history_row_unreadable() {}
    virtual void history_mode_changed(bool /*is_live*/) {}
    // A new timeline; `standing`: the open file's timeline read again, the history view standing
    // at that position of it (HistoryController::timestamps_changed).
    virtual void timestamps_changed(const std::vector<UtcTime>& /*timestamps*/,
                                    std::optional<std::int64_t> /*standing*/) {}
    // The history view stands at `index` of the timeline it entered.
    virtual void history_position(std::int64_t /*index*/) {}
    // Another program holds the day file on screen (`file_name`): the status line says so.
    virtual void held_day_file(const std::string& /*file_name*/) {}
    // The day file on screen, which another program held, reads whole now: `view_stood`, the
    // session has read it again and the history view stands at its time in it; else a history
    // view with no position yet (a start under the hold) opens the day as at the start, which
    // reads it (the live view's day the session has read).
    virtual void held_day_file_readable(bool /*view_stood*/) {}
};

// Connection managers a switch replaced while their worker threads still ran: kept until the
// threads end, so no worker is destroyed while it runs.
class RetiredConnections {
public:
    // Drops the managers whose threads have all ended, then keeps `mgr` when its threads run.
    void retire(std::shared_ptr<FeedConnectionManager> mgr);
    // The retired managers' running threads, in retirement order.
    std::vector<QThread*> running_threads() const;
    std::size_t size() const { return _managers.size(); }
    bool empty() const { return _managers.empty(); }

private:
    std::vector<std::shared_ptr<FeedConnectionManager>> _managers;
};

// The recorded day's inputs to the live status line, read from the feed's objects.
struct LiveStatusInputs {
    bool delayed = false;
    bool has_futures_quote = false;
    std::optional<std::string> futures_local_symbol;
    std::optional<std::string> futures_contract_month;
    std::optional<std::string> active_contract_symbol;
    std::optional<std::string> oi_expiration;
    // Why recording stopped ("day file full", "disk full", ...); none while it goes on.
    std::optional<std::string> recording_stopped_reason;
    // The store's notes that outlast their fault (a day file replaced by a new one).
    std::vector<std::string> recording_notes;
    // Rows the store's writer committed in this session.
    std::int64_t rows_committed = 0;
    // The day file live rows go into (today's of the session's feed): what the reason and the
    // commits are about.
    std::filesystem::path recording_file;
    // Rows of that file wait for another program's lock, kept and written once it lets go (in
    // any writer of the process); the reason then tells no refusal of that lock.
    bool recording_rows_waiting = false;
    // A try of a write of that file is still running past its busy time-out: the file does not
    // answer (a disk or folder that stopped answering), and its rows wait.
    bool recording_file_not_answering = false;
};

class Session final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The history store's folder; none: the per-user "historical_data".
        std::optional<std::filesystem::path> data_dir;
        // The history store's "now"; empty: the system clock.
        WallClock wall_clock;
        // The data coordinator's clocks (a simulated day); empty: the system's.
        WallClock coordinator_wall_clock{};
        MonotonicClock coordinator_monotonic_clock{};
        // How long the history store waits for another program's lock on a day file; empty: the
        // store's own.
        std::optional<int> store_busy_timeout_ms{};
    };

    // Builds every object of the session for `instrument` on `feed` and wires them; idle (no
    // worker thread, no refresh loop) and not connected. A failing build throws and leaves
    // nothing behind.
    Session(const InstrumentConfig& instrument, const std::string& feed, SessionHost& host, Options options);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- the instrument to open on
    // The configured feed when this build serves it, else "ibkr" (logged).
    static std::string configured_feed();
    // The instrument last used on `feed`: always one the feed lists, unless it lists none.
    static InstrumentConfig instrument_for_feed(std::string_view feed);
    static InstrumentConfig startup_instrument();
    // Remembers this session's instrument as the last used on its feed.
    void remember_instrument() const;

    const InstrumentConfig& instrument() const { return _instrument; }
    // The feed the session serves (what its recordings are stamped with).
    const std::string& feed() const { return _feed; }

    // ---- the feed
    void toggle_connection();
    void connect();
    void disconnect();
    bool is_connected() const;
    bool is_connecting() const;
    bool precomputed() const;
    bool using_delayed_data() const;
    // The connection settings the manager was built with (a change drops the connection).
    nlohmann::ordered_json api_config() const;
    // The live connection's futures quote; none when the manager holds none.
    std::shared_ptr<FuturesDataProvider> futures_provider() const;
    // The current manager's running connection threads.
    std::vector<QThread*> running_threads() const;
    // A new update rate while connected: the feed's own poll or the raw feed's loop.
    void apply_refresh_rate(int value_seconds);
    void set_snapshot_interval(int seconds);

    // ---- mode
    bool is_live_mode() const { return _is_live_mode; }
    void set_live_mode(bool live) { _is_live_mode = live; }
    bool has_received_live_data() const { return _has_received_live_data; }
    // The first live frame takes the view over wherever the timeline stands: a switch made from
    // the live view ends in it, whatever rows another program's lock left queued past the file's
    // last written row (the history view opens on that row). A connection that ends before
    // that frame (a disconnect, a loss) forgets it.
    void go_live_at_first_frame() { _auto_live_pending = true; }

    // ---- the display step's inputs
    ChartParamsPtr prepare_chart_data(const DataPackage& frame, bool futures_enabled, bool effective_live,
                                      const std::optional<std::vector<std::string>>& active_panels) const;
    IndexToFuturesConverter* converter(const std::optional<std::string>& symbol = std::nullopt) const;
    std::optional<std::string> active_futures_symbol() const;
    // The index symbol of what is on screen (a viewed file of another instrument included).
    std::string viewed_index_symbol() const;
    // The day file the store has open (the one on screen in the history view, today's live).
    const std::filesystem::path& viewed_file() const;
    LiveStatusInputs live_status_inputs() const;
    // Recalibrates the futures offset at `spot` against the live quote; false when there is
    // nothing to recalibrate.
    bool resync_offset(std::optional<double> spot);

    // ---- the store
    HistoryManager& store() const { return *history; }
    HistoryController& history_controller() const { return *history_ctrl; }
    // The snapshots the history controller holds for the timeline.
    std::int64_t snapshot_count() const;
    // The snapshots of the day file the store has open.
    std::int64_t snapshot_count_in_store() const;
    DataPackagePtr latest_snapshot() const;
    bool has_any_history_files() const;
    // The name of the day file on screen while another program holds it (its set-up waits for
    // that program's lock, or it reads busy); none while it reads. The store tells when a hold
    // begins (the host hears held_day_file) and when it ends (held_day_file_readable).
    std::optional<std::string> held_day_file() const;
    std::int64_t max_strike_count() const;
    std::optional<std::string> recorded_feed() const;
    TradingDay current_trading_day() const;
    // The day file live frames are recorded into; none while not connected or before the
    // connection's daily references were taken.
    std::optional<std::filesystem::path> recording_file() const;
    std::vector<std::filesystem::path> files_in_use() const;
    // The live day's series read anew (after the recorded days were deleted).
    void reload_history_series();
    // Back from a replay to the live day: the store, the coordinator's series and instrument and
    // the timeline; a day that began while replaying is opened now.
    void return_to_live();
    // Warms the replay caches with the day's paths and its newest snapshots, one per step.
    void prewarm_scrub_caches();
    void stop_prewarm() { _prewarm_indices.clear(); }

    // ---- the end
    // The close: the live loop stops, every callback on the managers is cut, the worker stops,
    // the feed ends and the store is flushed to disk.
    void shut_down();
    // The switch's end of this session: the feed ends (a connected one disconnected), the store
    // closes without waiting for its writer (which writes its queue on its own), and the manager
    // goes to `retired` when its threads still run. Answers whether the
    // feed was connected or connecting, and whether the view was live.
    struct EndState {
        bool was_connected = false;
        bool was_connecting = false;
        // The live view was on screen, or was to take it at the first frame.
        bool was_live = false;
    };
    EndState end_for_switch(RetiredConnections& retired);

private:
    friend struct SessionProbe;

    static std::string _last_instrument_key(std::string_view feed);
    static InstrumentConfig _remembered_instrument(std::string_view feed);
    static InstrumentConfig _startup_instrument();
    static std::string _session_feed_from_config();

    void _connect_live_ctrl_signals();
    void _setup_manager_callbacks();
    static void _release_coordinator(DataCoordinator& coordinator);
    void _cut_manager_callbacks();
    bool _release_feed();

    // ---- connection events
    void _on_connection_success();
    void _on_connection_failed(const std::string& error_msg);
    void _on_disconnected();
    void _on_connection_lost();
    void _on_planned_reconnect(const std::string& reason);
    void _on_futures_disabled();
    void _on_greeks_unavailable();
    bool _weekly_gex_in_memory();
    bool _expiry_chain_retake_due();
    void _on_feed_stale(std::optional<UtcTime> since);
    void _on_feed_notice(const std::string& message);
    void _on_feed_unanswered(const std::string& message);
    void _show_stale_note();
    void _on_expected_move_unavailable();

    // ---- live mode
    void _start_full_live_mode();
    void _on_live_snapshot_ready(const DataPackagePtr& data_package);
    // After the store replaced the open day file with a fresh one: the timeline reads it again.
    void _follow_replaced_day_file();
    void _drop_unwritten_rows();
    void _on_first_live_data();
    void _on_live_error(const std::string& error_msg);
    // `from`: the manager whose signal delivered the package; null for a direct call.
    void _on_precomputed_snapshot(const DataPackagePtr& data_package, const FeedConnectionManager* from);
    void _unwire_precomputed();
    void _on_row_recorded(std::optional<UtcTime> timestamp);
    void _on_curves_ready();

    // ---- daily references and the trading-day roll
    void _initialize_daily_references();
    void _save_panel_reference_data();
    void _on_daily_references_late();
    void _on_new_trading_day(TradingDay day);
    void _finish_day_open();
    void _references_ready();

    void _prewarm_next_snapshot();
    // The store's word that a hold of the day file on screen began or ended.
    void _on_held_spell(const std::string& file_name, bool held);
    // The open file reads again after a hold: its series, feed, timeline and the live day read
    // anew, once: by the history view standing at its time in it (its row drawn once the live
    // day took the file up), by the host's opening of the day when no view stood, or here for the
    // live view.
    void _read_held_file_again();
    // A replayed snapshot the history controller loaded, on its way to the screen.
    void _on_history_snapshot_loaded(const DataPackagePtr& snapshot);

    SessionHost& _host;
    Options _options;
    Logger _log;
    std::string _feed;
    InstrumentConfig _instrument;
    std::shared_ptr<HistoryManager> history;
    // The active feed's provider, raw broker or pre-computed alike.
    std::shared_ptr<MarketDataProvider> ibkr;
    std::shared_ptr<GammaCalculatorEnhanced> calculator;
    std::shared_ptr<FeedConnectionManager> connection_mgr;
    std::unique_ptr<DataCoordinator> data_coordinator;
    std::unique_ptr<HistoryController> history_ctrl;
    std::unique_ptr<DataWorkerThread> data_worker;
    std::unique_ptr<LiveModeController> live_ctrl;

    bool _expiry_fetched_live = false;
    bool _day_open_pending = false;
    bool _is_live_mode = false;
    bool _has_received_live_data = false;
    // Why the connected feed delivers nothing for the instrument, as the service said it; none
    // once a usable frame came.
    std::optional<std::string> _feed_notice;
    // The first live frame takes the view over: asked by the switch, or by the live start when
    // the timeline stands at its newest moment; taken by that frame, dropped with the connection.
    bool _auto_live_pending = false;
    bool _precomputed_wired = false;
    bool _shut_down = false;
    std::vector<std::int64_t> _prewarm_indices;
};

}  // namespace pelko
