#pragma once
// ConnectionManager: the raw feed's connection lifecycle, driven by the main window. Each connect
// runs on a fresh IBKRConnectionWorker; the manager validates the settings, waits out TWS's
// release of the previous client id, preloads today's open interest, starts the worker and turns
// its queued signals into the window's callbacks, storing the day's price backfill on the way.
// A completed connect is handed to the provider facade; a release cancels the worker and joins it
// while GUI events keep flowing. A health check finds a lost connection (the reconnect ladder
// 5, 15, 30, 60, 60 ... s follows), rolls an expired expiry and retakes a thin multi-expiration
// chain by a planned reconnect, as does market data TWS dropped (1101).
//
// Threads: GUI thread only, no lock. The nested waits (the client-id wait's local event loop,
// the joins that process events between 100 ms waits) let other handlers run meanwhile; each
// operation stays correct under that: a cancel ends a waiting connect, a cancelled worker's late
// signals are dropped by its serial, the worker being joined is never deleted under the join.
// No QThread is ever destroyed while it runs: a worker that outlives its join is parked (every
// parked worker stays listed by running_threads()) and deleted once it finishes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

#include <nlohmann/json.hpp>

#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "data/providers/ibkr/client.h"
#include "data/providers/ibkr/connection_worker.h"

class QEventLoop;

namespace pelko {

// A timer the manager arms. Qt timers by default; tests hand in timers they fire by hand.
class ManagerTimer {
public:
    virtual ~ManagerTimer() = default;
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool is_active() const = 0;
};
using ManagerTimerFactory =
    std::function<std::unique_ptr<ManagerTimer>(bool single_shot, std::function<void()> on_timeout)>;

struct ConnectionManagerOptions {
    WorkerOptions worker;  // handed to every worker
    // Elapsed time of the client-id wait and the joins; empty: the system's monotonic clock.
    MonotonicClock monotonic;
    // The health check and the reconnect ladder; empty: Qt timers.
    ManagerTimerFactory timers;
    // What get_api_config reads ("port", "client_id"); empty: IBKR_CONFIG of the configuration.
    std::function<nlohmann::ordered_json()> stored_settings;
    double cancel_join_s = 6.0;
    double disconnect_join_s = 30.0;
    double client_id_release_s = 2.0;  // TWS keeps a closed connection's id taken this long
    double daily_refresh_bound_s = 60.0;
};

class ConnectionManager final : public FeedConnectionManager {
    Q_OBJECT

public:
    static constexpr double CANCEL_JOIN_S = 6.0;
    static constexpr double DISCONNECT_JOIN_S = 30.0;
    static constexpr int CONNECTION_CHECK_INTERVAL_MS = 10000;

    ConnectionManager(std::shared_ptr<IBKRClient> ibkr_fetcher, std::shared_ptr<FuturesDataProvider> futures_provider,
                      ConnectionManagerOptions options = {}, QObject* parent = nullptr);
    ~ConnectionManager() override;

    // --- FeedConnectionManager ------------------------------------------------------------
    bool is_connected() const override { return _is_connected; }
    bool auto_reconnect_enabled() const override { return _auto_reconnect_enabled; }
    bool is_connecting() const override { return _connection_worker || _connect_wait_loop; }
    bool disconnect() override;
    // Calls `done` at once when the references belong to the current trading day (or nothing is
    // connected to ask); otherwise asks the live worker for them and calls `done` on the GUI
    // thread when they arrive, or after the bound with the old ones kept (WARNING).
    void refresh_daily_references(std::function<void()> done) override;
    std::vector<QThread*> running_threads() const override;
    void cancel_connection() override;
    void cancel_reconnect() override;
    void start_connection_monitoring() override;
    void stop_connection_monitoring() override;
    Json get_api_config() const override;

    void connect_with(const std::optional<Json>& api_config, bool is_reconnect);
    std::optional<double> get_current_spot_price() const;
    const std::shared_ptr<IBKRClient>& ibkr() const { return _ibkr; }

    // --- health, roll and reconnects ------------------------------------------------------
    std::optional<std::string> expired_expiry(std::optional<UtcTime> now = std::nullopt) const;
    void planned_reconnect(const std::string& reason, bool refetch_chain = false);
    bool pending_reconnect() const { return _pending_reconnect; }
    bool monitoring() const { return _connection_check_timer && _connection_check_timer->is_active(); }
    std::vector<int> reconnect_delays{5, 15, 30, 60};
    int connection_check_interval = CONNECTION_CHECK_INTERVAL_MS;

protected:
    void start_connect(const std::optional<Json>& api_config) override { connect_with(api_config, false); }

private:
    // Timer slots of the health check and the reconnect cycle.
    void _check_connection_health();
    void _on_data_lost(int error_code, const std::string& message);
    void _schedule_reconnect();
    void _attempt_reconnect();

    struct Tracked {
        std::uint64_t serial = 0;
        QPointer<IBKRConnectionWorker> worker;
    };

    void _wire_worker(IBKRConnectionWorker* worker, std::uint64_t serial);
    bool _is_current(std::uint64_t serial) const { return _connection_worker && _current_serial == serial; }
    void _drop_late(const char* handler) const;
    void _on_connected_from(std::uint64_t serial, const ConnectionResultPtr& result);
    void _on_finished_from(std::uint64_t serial, IBKRConnectionWorker* worker);
    void _on_worker_drained(IBKRConnectionWorker* worker);
    void _on_worker_progress(int percent, const std::string& message);
    void _on_worker_connected(const ConnectionResultPtr& result);
    void _on_worker_error(const std::string& error_message);
    void _on_backfill_complete(const BarListPtr& spot_bars, const BarListPtr& futures_bars);
    void _on_worker_finished();
    void _take_ownership_from_worker(const ConnectionResult& result);
    void _complete_connection_sequence();
    bool _release_connection();
    void _handle_connection_lost();
    void _retake_thin_chain();
    void _report_progress(int percentage, const std::string& message);
    // Waits up to `budget_s` for the worker to end, delivering all but user input meanwhile;
    // returns at once when those events ended this manager.
    void _join(IBKRConnectionWorker* worker, double budget_s);
    double _mono() const;
    UtcTime _wall_now() const;

    std::shared_ptr<IBKRClient> _ibkr;
    ConnectionManagerOptions _options;
    bool _is_connected = false;
    QPointer<IBKRConnectionWorker> _connection_worker;
    std::uint64_t _current_serial = 0;
    std::uint64_t _next_serial = 1;
    std::vector<QPointer<IBKRConnectionWorker>> _draining_workers;  // every parked worker
    bool _last_connect_delayed = false;
    IBKRConnectionWorker* _joining_worker = nullptr;
    std::optional<std::pair<std::string, std::optional<std::string>>> _chain_retaken_for;
    bool _chain_refetch_owed = false;
    bool _planned_reconnect_pending = false;
    QEventLoop* _connect_wait_loop = nullptr;
    bool _connect_wait_cancelled = false;
    bool _auto_reconnect_enabled = true;
    std::unique_ptr<ManagerTimer> _reconnect_timer;
    bool _pending_reconnect = false;
    double _last_disconnect_monotonic = 0.0;
    bool _released_once = false;
    std::unique_ptr<ManagerTimer> _connection_check_timer;
    ConnectionResultPtr _pending_connection_result;
    // The daily-reference refreshes waiting for their answer.
    struct PendingRefresh {
        std::shared_ptr<bool> done_called;
        std::function<void()> done;
        std::unique_ptr<ManagerTimer> bound;
    };
    std::vector<std::shared_ptr<PendingRefresh>> _pending_refreshes;
    void _finish_refreshes(const RefreshedDailyReferencesPtr& refs);
};

namespace detail {
// A TWS host on this computer (127.0.0.0/8 as four decimal parts, ::1, localhost): the API is
// plaintext and unauthenticated, so no other host is ever used.
bool is_loopback_host(const std::string& host);
}  // namespace detail

// Registers the raw feed with the provider factory: create_provider builds an IBKRClient and
// create_connection_manager a ConnectionManager around it. main() calls it at start-up.
void register_ibkr_feed();

}  // namespace pelko
