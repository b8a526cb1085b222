/*
 * Runs one TWS API connection from settings to teardown, with the blocking work done on an
 * IBKRConnectionWorker thread. connect_with checks the settings, clears away the previous attempt
 * and starts a worker; the worker's signals come back through _wire_worker, and a successful
 * result is adopted by _take_ownership_from_worker and published by _complete_connection_sequence.
 * A periodic health check turns a dead link, an expired expiry or a thin chain into a reconnect,
 * and failed attempts climb the delay ladder in _schedule_reconnect. The handlers share the
 * current worker, its serial, reconnect_attempts and _planned_reconnect_pending. Joining a worker
 * pumps the event loop, so that state can change in the middle of a method and is tested again
 * afterwards.
 */
#include "data/providers/ibkr/connection_manager.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fmt/format.h>

#include "data/history_manager.h"
#include "data/providers/factory.h"
#include "config/config_manager.h"
#include "utils/error_messages.h"
#include "core/logger.h"
#include "core/market_time.h"

namespace pelko {
namespace {

Logger manager_log() { return get_logger("data.providers.ibkr.connection_manager"); }

constexpr const char* LOOPBACK_HOST = "127.0.0.1";
constexpr int DEFAULT_PORT = 7497;
constexpr int DEFAULT_CLIENT_ID = 5;
// Replaces a client id that is present but unusable; a missing id gets DEFAULT_CLIENT_ID instead.
constexpr int FALLBACK_CLIENT_ID = 50;
// Longest single block inside _join, so events are still handled about ten times a second while a
// worker winds down.
constexpr int JOIN_STEP_MS = 100;

// The timer used when the options supply no factory of their own. It holds a raw QTimer rather
// than a smart pointer because the destructor must hand deletion to the event loop instead of
// deleting on the spot.
class QtManagerTimer final : public ManagerTimer {
public:
    QtManagerTimer(bool single_shot, std::function<void()> on_timeout) : _timer(new QTimer()) {
        _timer->setSingleShot(single_shot);
        // The QTimer is also the context object, so the connection and the stored callback live
        // exactly as long as the timer itself.
        QObject::connect(_timer, &QTimer::timeout, _timer, [fn = std::move(on_timeout)] { fn(); });
    }
    // The timer may be dropped from inside its own timeout: its deletion waits for the loop.
    ~QtManagerTimer() override {
        _timer->stop();
        _timer->deleteLater();
    }
    void start(int ms) override { _timer->start(ms); }
    void stop() override { _timer->stop(); }
    bool is_active() const override { return _timer->isActive(); }

private:
    QTimer* _timer;
};

}  // namespace

bool detail::is_loopback_host(const std::string& host) {
    std::string lower = host;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower == "::1") return true;
    // A dotted IPv4 literal of exactly four decimal parts in 127.0.0.0/8.
    std::vector<std::string> octets;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t dot = lower.find('.', pos);
        // Empty parts are kept, so 127..0.1 yields four parts and is then turned down for the
        // empty one instead of being read as a shorter address.
        octets.push_back(lower.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    if (octets.size() != 4) return false;
    for (const std::string& octet : octets) {
        // This test has to come before std::stoi, which throws on an empty or non-numeric part and
        // on a number too large for int.
        if (octet.empty() || octet.size() > 3 || !std::all_of(octet.begin(), octet.end(), ::isdigit)) return false;
        if (std::stoi(octet) > 255) return false;
    }
    return octets[0] == "127";
}

namespace {

// The finished worker's thread ends within moments of `finished`; it is freed only after that.
void dispose_finished(IBKRConnectionWorker* worker) {
    if (!worker) return;
    // Blocks until the thread has really ended; destroying a QThread that is still running aborts
    // the process.
    worker->wait();
    worker->deleteLater();
}

// A worker no manager holds any more frees itself once it has finished.
void release_when_finished(IBKRConnectionWorker* worker) {
    if (worker->isRunning()) {
        // The application object is the context because the manager may already be gone when the
        // worker ends; the cleanup then runs on the application's thread.
        QObject::connect(worker, &QThread::finished, QCoreApplication::instance(),
                         [worker] { dispose_finished(worker); });
        // It may have finished between the test and the connect.
        if (!worker->isRunning()) dispose_finished(worker);
    } else {
        worker->deleteLater();
    }
}

// Builds a short label for messages: an expiry on 7 March becomes Mar07. The month runs from 1 to
// 12, hence the minus one for the array index.
std::string month_day(const std::string& expiration) {
    static constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const date::year_month_day d = parse_expiration(expiration);
    return fmt::format("{}{:02d}", MONTHS[static_cast<unsigned>(d.month()) - 1], static_cast<unsigned>(d.day()));
}

// Turns bars into time and close pairs. A null list gives an empty result, and skipped is added to
// rather than reset, so one counter can cover several lists.
std::vector<PriceBar> price_bars(const BarListPtr& bars, int& skipped) {
    std::vector<PriceBar> out;
    if (!bars) return out;
    for (const tws::BarData& b : *bars) {
        if (!b.time) {
            ++skipped;  // no instant: never guess a zone
            continue;
        }
        out.push_back({Moment(*b.time), b.close});
    }
    return out;
}

}  // namespace

// ============================================================================ construction

ConnectionManager::ConnectionManager(std::shared_ptr<IBKRClient> ibkr_fetcher,
                                     std::shared_ptr<FuturesDataProvider> futures_provider,
                                     ConnectionManagerOptions options, QObject* parent)
    : FeedConnectionManager(parent), _ibkr(std::move(ibkr_fetcher)), _options(std::move(options)) {
    // The other methods use _ibkr without a null test, so a manager without a provider must not
    // come into being.
    if (!_ibkr) throw std::invalid_argument("ConnectionManager needs the raw feed's provider");
    _futures_provider = std::move(futures_provider);
    if (!_options.timers) {
        _options.timers = [](bool single_shot, std::function<void()> fn) -> std::unique_ptr<ManagerTimer> {
            return std::make_unique<QtManagerTimer>(single_shot, std::move(fn));
        };
    }
    // The health timer is only created here; it starts ticking with start_connection_monitoring.
    _connection_check_timer = _options.timers(false, [this] { _check_connection_health(); });
}

ConnectionManager::~ConnectionManager() {
    // Nothing calls back into a manager that is gone; running workers free themselves later.
    std::vector<QPointer<IBKRConnectionWorker>> workers = _draining_workers;
    // The current worker joins the draining ones so that one loop lets go of them all. The entry
    // may be null, which the loop skips.
    workers.push_back(_connection_worker);
    for (const auto& w : workers) {
        if (!w) continue;
        // Cutting the signals comes before the cancel, so nothing the worker emits while stopping
        // can reach a half-destroyed manager.
        QObject::disconnect(w, nullptr, this, nullptr);
        w->cancel();
        release_when_finished(w);
    }
}

// Clock for elapsed times and deadlines, unaffected by changes to the system time; the options can
// replace it.
double ConnectionManager::_mono() const { return _options.monotonic ? _options.monotonic() : monotonic_seconds(); }

// Uses the same clock override that is handed to the worker, so both sides agree on the current
// time when judging expiries and trading days.
UtcTime ConnectionManager::_wall_now() const {
    return _options.worker.wall_clock ? _options.worker.wall_clock() : utc_now();
}

// ============================================================================ connect

void ConnectionManager::connect_with(const std::optional<Json>& api_config, bool is_reconnect) {
    auto log = manager_log();
    const Json settings = api_config && api_config->is_object() ? *api_config : get_api_config();
    Json host = settings.contains("host") ? settings["host"] : Json(LOOPBACK_HOST);
    Json port = settings.contains("port") ? settings["port"] : Json(DEFAULT_PORT);
    Json client_id = settings.contains("client_id") ? settings["client_id"] : Json(DEFAULT_CLIENT_ID);
    // The type is tested before the value is read, because get throws on a mismatched type. The
    // same order is kept for the port and the client id below.
    if (!host.is_string() || host.get<std::string>().empty()) {
        log->warn("[CONNECTION] Invalid host '{}', using 127.0.0.1", host.is_string() ? host.get<std::string>() : host.dump());
        host = LOOPBACK_HOST;
    } else if (!detail::is_loopback_host(host.get<std::string>())) {
        log->warn("[CONNECTION] Refusing host '{}': the TWS API is plaintext and unauthenticated, using 127.0.0.1",
                  host.get<std::string>());
        host = LOOPBACK_HOST;
    }
    // Compared as long long before narrowing to int, so an oversized value cannot wrap into the
    // valid range. A port of 70000 or 0, or one given as a string, becomes 7497.
    if (!port.is_number_integer() || port.get<long long>() < 1 || port.get<long long>() > 65535) {
        log->warn("[CONNECTION] Invalid port {}, using 7497", port.dump());
        port = DEFAULT_PORT;
    }
    if (!client_id.is_number_integer() || client_id.get<long long>() < 0 ||
        client_id.get<long long>() > std::numeric_limits<int>::max()) {
        log->warn("[CONNECTION] Invalid client_id {}, using 50", client_id.dump());
        client_id = FALLBACK_CLIENT_ID;
    }
    const Json validated = {{"host", host}, {"port", port}, {"client_id", client_id}};
    _ibkr->update_connection_config(host.get<std::string>(), port.get<int>(), client_id.get<int>());
    // A retry still waiting on its timer would otherwise start a second connection on top of this
    // one. When this call comes from that very timer, it is dropped here too.
    cancel_reconnect();
    if (!is_reconnect) {
        _planned_reconnect_pending = false;
        reconnect_attempts = 0;
    }
    cancel_connection();

    // Client-id wait: TWS keeps the previous connection's id for a moment after its socket closed.
    if (_released_once) {
        // Time since _release_connection last let the connection go. With a release time of 2 s
        // and 0.5 s elapsed, 1500 ms remain to be waited.
        const double elapsed = _mono() - _last_disconnect_monotonic;
        const int remaining_ms = static_cast<int>((_options.client_id_release_s - elapsed) * 1000.0);
        // The upper bound skips the wait when the clock gives a negative elapsed time, which would
        // otherwise stretch it beyond the configured release time.
        if (remaining_ms > 0 && remaining_ms <= static_cast<int>(_options.client_id_release_s * 1000.0)) {
            log->info("[CONNECTION] Waiting {}ms for TWS to release client ID", remaining_ms);
            // A nested loop keeps the application responsive during the wait. Its address is
            // published in _connect_wait_loop so that cancel_connection, called from an event
            // handled here, can end the wait early.
            QEventLoop loop;
            _connect_wait_loop = &loop;
            _connect_wait_cancelled = false;
            QTimer::singleShot(remaining_ms, &loop, &QEventLoop::quit);
            loop.exec();
            _connect_wait_loop = nullptr;
            if (_connect_wait_cancelled) {
                log->info("[CONNECTION] Connect cancelled during the client-ID wait");
                // A cancelled wait abandons the whole attempt, so the retry state goes too; left
                // in place, a later failure would be taken for a step of the old reconnect.
                reconnect_attempts = 0;
                _planned_reconnect_pending = false;
                return;
            }
        }
    }

    // Drops whatever connection the provider still holds before the worker opens a new one.
    _ibkr->disconnect();
    log->info("[CONNECTION] Starting async connection to {}:{}", host.get<std::string>(), port.get<int>());
    OiData preloaded;
    std::optional<std::string> preloaded_expiration;
    // Today's open interest from the history goes to the worker together with the expiry it
    // belongs to. Without a history both stay empty.
    if (_ibkr->history()) {
        std::tie(preloaded, preloaded_expiration) = _ibkr->history()->get_todays_oi();
        if (!preloaded.empty()) log->info("[CONNECTION] Pre-loaded OI from history: {} strikes", preloaded.size());
    }
    // The chain in memory is reused only if no refetch is owed and the owner's callback is set and
    // confirms that it holds one. A planned reconnect that asked for a refetch therefore overrides
    // the callback.
    const bool reuse_expiry_chain = !_chain_refetch_owed && weekly_gex_in_memory && weekly_gex_in_memory();
    auto* worker = new IBKRConnectionWorker(validated, _ibkr->instrument(), std::move(preloaded),
                                            std::move(preloaded_expiration), reuse_expiry_chain,
                                            _last_connect_delayed, _options.worker);
    // The serial becomes current before the signals are wired and the thread starts, so even the
    // worker's first signal is recognised as belonging to this attempt.
    _current_serial = _next_serial++;
    _connection_worker = worker;
    _wire_worker(worker, _current_serial);
    worker->start();
}

// Ends a pending client-ID wait and lets go of the current worker, waiting for it at most about
// cancel_join_s. A worker that outlasts this moves to _draining_workers and is freed when it
// finishes. With no wait and no worker, nothing happens.
void ConnectionManager::cancel_connection() {
    auto log = manager_log();
    if (_connect_wait_loop) {
        _connect_wait_cancelled = true;
        _connect_wait_loop->quit();
    }
    if (!_connection_worker) return;
    log->info("[CONNECTION] Cancelling connection attempt");
    // The member is cleared before the join, because events handled during the join must not find
    // this worker as the current one.
    QPointer<IBKRConnectionWorker> worker = std::exchange(_connection_worker, nullptr);
    // After this, no result or error of the cancelled attempt can reach the manager, even if the
    // worker was just about to succeed.
    QObject::disconnect(worker, nullptr, this, nullptr);
    worker->cancel();
    const QPointer<ConnectionManager> alive(this);
    _join(worker, _options.cancel_join_s);
    if (!alive) {
        // What the join delivered ended this manager (its session was replaced): the worker it
        // had let go of frees itself, like those its destructor hands over.
        if (worker) release_when_finished(worker);
        return;
    }
    // The QPointer turns null if the worker was deleted by an event during the join; then there is
    // nothing left to free.
    if (!worker) return;
    if (worker->isRunning()) {
        log->warn("[CONNECTION] Worker still running after timeout \u2014 will clean up asynchronously");
        _draining_workers.push_back(worker);
        IBKRConnectionWorker* raw = worker;
        QObject::connect(worker, &QThread::finished, this, [this, raw] { _on_worker_drained(raw); });
        if (!worker->isRunning()) _on_worker_drained(raw);  // finished between the test and the connect
    } else {
        worker->deleteLater();
        log->debug("[CONNECTION] Worker finished cleanly");
    }
}

// Waits for the worker while still handling events, in steps of JOIN_STEP_MS. It returns when the
// thread ends, the budget is spent, or the worker or this manager is deleted. The deadline is
// tested between steps, so a budget of 0.25 s can last about 0.3 s. Callers must look again at the
// worker and at their own state afterwards.
void ConnectionManager::_join(IBKRConnectionWorker* worker, double budget_s) {
    QPointer<IBKRConnectionWorker> w = worker;
    const QPointer<ConnectionManager> alive(this);
    const double deadline = _mono() + budget_s;
    while (w && w->isRunning() && _mono() < deadline) {
        // The worker's and the timers' events only: a click taken here could replace the session
        // that owns this manager while it waits.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!alive) return;
        if (w) w->wait(JOIN_STEP_MS);
    }
}

std::vector<QThread*> ConnectionManager::running_threads() const {
    std::vector<QThread*> out;
    if (_connection_worker && _connection_worker->isRunning()) out.push_back(_connection_worker);
    for (const auto& w : _draining_workers) {
        // The comparison with the current worker keeps a thread from being listed twice.
        if (w && w->isRunning() && w != _connection_worker) out.push_back(w);
    }
    return out;
}

// ============================================================================ worker wiring

void ConnectionManager::_drop_late(const char* handler) const {
    manager_log()->debug("[CONNECTION] Dropped a late {} from a replaced worker", handler);
}

// Connects the worker's signals with this manager as context: the handlers run on the manager's
// thread, and the connections end with the manager. Each handler carries the serial of its worker,
// since a signal already queued when a newer worker takes over is still delivered and has to be
// recognised as late.
void ConnectionManager::_wire_worker(IBKRConnectionWorker* worker, std::uint64_t serial) {
    QObject::connect(worker, &IBKRConnectionWorker::progress, this, [this, serial](int p, const QString& m) {
        if (!_is_current(serial)) return _drop_late("_on_worker_progress");
        _on_worker_progress(p, m.toStdString());
    });
    // Payloads are read from the worker (behind its lock) while it still exists.
    QPointer<IBKRConnectionWorker> from = worker;
    QObject::connect(worker, &IBKRConnectionWorker::connected, this, [this, serial, from] {
        if (from) _on_connected_from(serial, from->connection_result());
    });
    QObject::connect(worker, &IBKRConnectionWorker::error, this, [this, serial](const QString& m) {
        if (!_is_current(serial)) return _drop_late("_on_worker_error");
        _on_worker_error(m.toStdString());
    });
    // Wired without a serial test on purpose: a replaced worker must still be freed, and
    // _on_finished_from decides which part applies.
    QObject::connect(worker, &QThread::finished, this, [this, serial, worker] { _on_finished_from(serial, worker); });
    QObject::connect(worker, &IBKRConnectionWorker::backfill_complete, this, [this, serial, from] {
        // A deleted worker counts as late as well, because its payload can no longer be read.
        if (!_is_current(serial) || !from) return _drop_late("_on_backfill_complete");
        const auto [spot, futures] = from->backfill_bars();
        _on_backfill_complete(spot, futures);
    });
    QObject::connect(worker, &IBKRConnectionWorker::data_lost, this, [this, serial](int code, const QString& m) {
        if (!_is_current(serial)) return _drop_late("_on_data_lost");
        _on_data_lost(code, m.toStdString());
    });
    QObject::connect(worker, &IBKRConnectionWorker::daily_references, this, [this, serial, from] {
        if (!_is_current(serial) || !from) return _drop_late("_on_daily_references");
        _finish_refreshes(from->fetched_daily_references());
    });
}

void ConnectionManager::_on_connected_from(std::uint64_t serial, const ConnectionResultPtr& result) {
    if (!_is_current(serial)) {
        manager_log()->info("[CONNECTION] Ignoring a connection that completed after it was cancelled");
        return;
    }
    _on_worker_connected(result);
}

void ConnectionManager::_on_finished_from(std::uint64_t serial, IBKRConnectionWorker* worker) {
    if (_is_current(serial)) _on_worker_finished();
    // While _release_connection is joining this worker, that method frees it itself after reading
    // its state, so it is left alone here.
    if (worker != _joining_worker) dispose_finished(worker);
}

// Takes a finished worker off the draining list, along with entries whose worker is already
// deleted, and frees it unless _release_connection is joining it.
void ConnectionManager::_on_worker_drained(IBKRConnectionWorker* worker) {
    _draining_workers.erase(std::remove_if(_draining_workers.begin(), _draining_workers.end(),
                                           [worker](const QPointer<IBKRConnectionWorker>& w) {
                                               return !w || w.data() == worker;
                                           }),
                            _draining_workers.end());
    if (worker != _joining_worker) dispose_finished(worker);
}

void ConnectionManager::_on_worker_progress(int percent, const std::string& message) {
    _report_progress(percent, message);
}

// Adopts a finished connection. A result for another instrument than the provider's present one is
// cancelled, since its prices and chain would be filed under the wrong instrument.
void ConnectionManager::_on_worker_connected(const ConnectionResultPtr& result) {
    auto log = manager_log();
    if (result && result->instrument && result->instrument->id() != _ibkr->instrument().id()) {
        log->warn("[CONNECTION] Ignoring stale worker result (worker={}, current={})", result->instrument->id(),
                  _ibkr->instrument().id());
        cancel_connection();
        return;
    }
    log->info("[CONNECTION] Worker connected successfully");
    // The owed refetch is cleared only on success, so an attempt that fails leaves the debt for
    // the next one.
    _chain_refetch_owed = false;
    _planned_reconnect_pending = false;
    if (reconnect_attempts > 0) {
        log->info("[CONNECTION] Reconnect successful!");
        reconnect_attempts = 0;
    }
    _pending_connection_result = result;
    if (result) _take_ownership_from_worker(*result);
    _complete_connection_sequence();
}

// Splits on reconnect_attempts: at zero the failure belongs to a fresh connect and is reported
// through on_connection_failed without a retry; above zero it belongs to a reconnect and the next
// try is scheduled.
void ConnectionManager::_on_worker_error(const std::string& error_message) {
    auto log = manager_log();
    log->error("[CONNECTION] Worker error: {}", error_message);
    _is_connected = false;
    if (reconnect_attempts > 0) {
        log->warn("[CONNECTION] Reconnect attempt {} failed", reconnect_attempts);
        _schedule_reconnect();
        // A planned reconnect drops the link without announcing a loss. Its first failed attempt
        // makes up for that here, and clearing the flag keeps later failures from announcing it
        // again.
        if (_planned_reconnect_pending) {
            _planned_reconnect_pending = false;
            if (on_connection_lost) {
                try {
                    on_connection_lost();
                } catch (const std::exception& e) {
                    log->error("[CONNECTION] Connection-lost UI update failed: {}", e.what());
                }
            }
        }
        return;
    }
    if (on_connection_failed) on_connection_failed(error_message);
}

// Queues the historical bars for storage. It applies only if the provider's history is a
// HistoryManager; otherwise the bars are dropped. Errors are logged and go no further, so a
// storage problem leaves the live connection alone.
void ConnectionManager::_on_backfill_complete(const BarListPtr& spot_bars, const BarListPtr& futures_bars) {
    auto log = manager_log();
    try {
        auto* history = dynamic_cast<HistoryManager*>(_ibkr->history().get());
        if (!history) return;
        int skipped = 0;
        const auto spot = price_bars(spot_bars, skipped);
        const auto futures = price_bars(futures_bars, skipped);
        if (skipped > 0) log->warn("[BACKFILL] Skipped {} bars without a time", skipped);
        // The store's writer reports the count once the bars are in the file; nothing waits for it.
        const int queued = history->backfill_price_data(spot, futures, [](int inserted) {
            if (inserted > 0) {
                manager_log()->info("[BACKFILL] Stored {} historical price points", inserted);
            } else {
                manager_log()->debug("[BACKFILL] No new price points added (already have this data)");
            }
        });
        if (queued == 0) log->debug("[BACKFILL] No new price points added (already have this data)");
    } catch (const std::exception& e) {
        log->warn("[BACKFILL] Failed to store backfill data: {}", e.what());
    }
}

void ConnectionManager::_on_worker_finished() {
    manager_log()->debug("[CONNECTION] Worker thread finished");
    _connection_worker = nullptr;
}

// ============================================================================ completion and release

void ConnectionManager::_take_ownership_from_worker(const ConnectionResult& result) {
    auto log = manager_log();
    if (!result.ib) {
        log->error("[CONNECTION] No IB instance in worker result");
        return;
    }
    // From here on the provider holds the connection object, the spot provider and the options
    // manager that the worker created.
    _ibkr->accept_connection_result(result.ib, result.spot_provider, result.options_manager, result.using_delayed);
    _futures_provider = result.futures_provider;
    if (result.futures_provider) log->info("[CONNECTION] Futures provider transferred");
    log->info("[CONNECTION] Took ownership of IB instance and providers from worker");
}

void ConnectionManager::_complete_connection_sequence() {
    // Taking the result out of the member first means a repeated call finds nothing and returns.
    const ConnectionResultPtr result = std::exchange(_pending_connection_result, nullptr);
    if (!result) return;
    auto log = manager_log();
    try {
        const ConnectionResult& r = *result;
        const char* data_type = r.using_delayed ? "delayed" : "real-time";
        log->info("[CONNECTION] Worker results: spot={:.2f}, options={}, futures={}, OI={} strikes", r.spot_price,
                  r.options_subscribed ? "True" : "False",
                  r.futures_price ? fmt::format("{}", *r.futures_price) : std::string("None"), r.oi_data.size());
        index_daily_closes = r.index_daily_closes;
        index_daily_dates = r.index_daily_dates;
        index_daily_ohlc = r.index_daily_ohlc;
        vol_index_daily_closes = r.vol_index_daily_closes;
        vol_daily_dates = r.vol_daily_dates;
        vol_index_ticker = r.vol_index_ticker;
        _ibkr->accept_oi_from_worker(r.oi_data, r.oi_expiration);
        // Rows and expirations are replaced or cleared together, so the list of expirations never
        // describes rows from an earlier connection.
        if (!r.weekly_gex_data.empty()) {
            weekly_gex_data = r.weekly_gex_data;
            weekly_expirations = r.weekly_expirations;
            std::size_t total = 0;
            for (const auto& [exp, rows] : weekly_gex_data) total += rows.size();
            log->info("[CONNECTION] Weekly GEX data: {} expirations, {} total strikes", weekly_expirations.size(), total);
        } else {
            weekly_gex_data.clear();
            weekly_expirations.clear();
        }
        if (!r.options_subscribed) log->warn("[CONNECTION] Options subscription failed in worker");
        if (!r.greeks_available) {
            log->warn("[CONNECTION] Greeks not available - GEX bars will not display");
            if (on_greeks_unavailable) on_greeks_unavailable();
        }
        const bool standalone = _ibkr->instrument().is_standalone_futures();
        // Futures count as enabled only with a positive price and a provider;
        // _take_ownership_from_worker has already set that provider.
        const bool futures_enabled = r.futures_price && *r.futures_price > 0 && _futures_provider;
        if (futures_enabled) {
            log->info("[FUTURES] Enabled ({} mode, price: {:.2f})", r.futures_delayed.value_or(false) ? "delayed" : "real-time",
                      *r.futures_price);
        } else if (standalone) {
            log->debug("[FUTURES] Standalone futures \u2014 no conversion pair");
        } else if (!r.using_delayed) {
            log->warn("[FUTURES] No futures price from worker");
        } else {
            log->info("[FUTURES] Skipped (delayed data mode)");
        }
        // Set before the callbacks run, because get_current_spot_price returns nothing until the
        // manager counts as connected.
        _is_connected = true;
        _last_connect_delayed = r.using_delayed;
        _report_progress(100, "Connected to API");
        log->info("[CONNECTION] Connection complete ({} data, spot: {:.2f})", data_type, r.spot_price);
        if (on_connection_success) on_connection_success();
        if (!futures_enabled && !standalone && on_futures_disabled) on_futures_disabled();
    } catch (const std::exception& e) {
        // Also catches exceptions thrown by the owner's callbacks above. The connection is then
        // torn down, so on_disconnected runs before on_connection_failed.
        log->error("[CONNECTION] Post-connection failed: {}", e.what());
        _is_connected = false;
        disconnect();
        if (on_connection_failed) on_connection_failed(get_user_friendly_error(e.what()));
    }
}

// Closes the connection for disconnect and planned_reconnect. Returns false if a worker thread is
// still running after disconnect_join_s, which tells the caller not to open a new connection right
// away.
bool ConnectionManager::_release_connection() {
    QPointer<IBKRConnectionWorker> worker = _connection_worker;
    // With no current worker, the one most recently set draining is stopped instead, as it may
    // still be busy with a connection.
    if (!worker && !_draining_workers.empty()) worker = _draining_workers.back();
    bool still_running = false;
    if (worker) {
        worker->cancel();
        // Marks the worker as this method's to free: its finished signal can be delivered inside
        // the join, and those handlers would otherwise dispose of it too.
        _joining_worker = worker;
        _join(worker, _options.disconnect_join_s);
        _joining_worker = nullptr;
        still_running = worker && worker->isRunning();
        if (worker && !still_running) worker->deleteLater();
    }
    _is_connected = false;
    // Starts the client-ID wait that the next connect_with observes; _released_once keeps the very
    // first connect from waiting.
    _last_disconnect_monotonic = _mono();
    _released_once = true;
    _ibkr->disconnect();
    _futures_provider.reset();
    if (still_running) {
        manager_log()->warn("[CONNECTION] Worker still running after {:.0f}s \u2014 it closes the connection on its way out",
                            _options.disconnect_join_s);
        return false;
    }
    return true;
}

// Ends the session on request. True means the steps ran without an exception, even if a worker is
// still winding down.
bool ConnectionManager::disconnect() {
    auto log = manager_log();
    try {
        log->info("[CONNECTION] Disconnecting from API...");
        stop_connection_monitoring();
        cancel_reconnect();
        // Also the signal to a planned_reconnect that is waiting in its join: it finds the flag
        // cleared and gives up.
        _planned_reconnect_pending = false;
        if (_release_connection()) log->info("[CONNECTION] Disconnected successfully");
        if (on_disconnected) on_disconnected();
        return true;
    } catch (const std::exception& e) {
        log->error("[CONNECTION] Disconnect error: {}", e.what());
        return false;
    }
}

std::optional<double> ConnectionManager::get_current_spot_price() const {
    if (!_is_connected) return std::nullopt;
    return _ibkr->get_current_spot_price();
}

// Gathers port and client id from the options' callback if there is one, else from the
// configuration store, with defaults for missing keys. The host is fixed to loopback whatever the
// stored settings say.
ConnectionManager::Json ConnectionManager::get_api_config() const {
    Json stored;
    if (_options.stored_settings) {
        stored = _options.stored_settings();
    } else {
        try {
            stored = {{"port", config::IBKR_CONFIG().value<int>("port", DEFAULT_PORT)},
                      {"client_id", config::IBKR_CONFIG().value<int>("client_id", DEFAULT_CLIENT_ID)}};
        } catch (const std::exception&) {
            stored = Json::object();  // no configuration store: the defaults
        }
    }
    return {{"host", LOOPBACK_HOST},
            {"port", stored.contains("port") ? stored["port"] : Json(DEFAULT_PORT)},
            {"client_id", stored.contains("client_id") ? stored["client_id"] : Json(DEFAULT_CLIENT_ID)}};
}

void ConnectionManager::_report_progress(int percentage, const std::string& message) {
    if (on_progress) on_progress(percentage, message);
}

// ============================================================================ daily references

void ConnectionManager::refresh_daily_references(std::function<void()> done) {
    auto log = manager_log();
    const auto call_now = [&] {
        if (done) done();
    };
    const InstrumentConfig& instrument = _ibkr->instrument();
    std::string today;
    try {
        const date::year_month_day d = trading_day_of(Moment(_wall_now()), instrument.market_session());
        // Zero padding makes the text order match the calendar order that the staleness test
        // relies on: 03-09 sorts before 03-10, whereas an unpadded 3-9 would sort after 3-10.
        today = fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                            static_cast<unsigned>(d.day()));
    } catch (const std::exception& e) {
        log->warn("[CONNECTION] Cannot tell the trading day, keeping the daily references: {}", e.what());
        return call_now();
    }
    const bool stale = index_daily_dates.empty() || index_daily_dates.back() < today;
    if (!stale || !_is_connected || !_connection_worker || !_connection_worker->request_daily_references()) {
        return call_now();
    }
    log->info("[CONNECTION] Daily references end {} - asking the connection for the {} bars",
              index_daily_dates.empty() ? std::string("nowhere") : index_daily_dates.back(), today);
    auto pending = std::make_shared<PendingRefresh>();
    pending->done_called = std::make_shared<bool>(false);
    pending->done = std::move(done);
    // The record owns the timer and the timer owns its callback; a strong pointer in the callback
    // would close the circle and keep the record alive for good.
    std::weak_ptr<PendingRefresh> weak = pending;
    pending->bound = _options.timers(true, [this, weak] {
        auto p = weak.lock();
        if (!p || *p->done_called) return;
        manager_log()->warn("[CONNECTION] Daily references not refreshed within {:.0f}s - keeping the previous ones",
                            _options.daily_refresh_bound_s);
        *p->done_called = true;
        // The callback is moved out and the record unlisted before the call, so done may safely
        // start another refresh without meeting this one again.
        auto done_fn = std::move(p->done);
        _pending_refreshes.erase(std::remove(_pending_refreshes.begin(), _pending_refreshes.end(), p),
                                 _pending_refreshes.end());
        if (done_fn) done_fn();
    });
    pending->bound->start(static_cast<int>(_options.daily_refresh_bound_s * 1000.0));
    _pending_refreshes.push_back(std::move(pending));
}

// One reply settles all waiting refreshes. Without index bars the previous references stay, and
// without volatility bars only the volatility ones do; the done callbacks run in either case.
void ConnectionManager::_finish_refreshes(const RefreshedDailyReferencesPtr& refs) {
    auto log = manager_log();
    if (refs && !refs->index_daily_closes.empty()) {
        index_daily_closes = refs->index_daily_closes;
        index_daily_dates = refs->index_daily_dates;
        index_daily_ohlc = refs->index_daily_ohlc;
        if (!refs->vol_index_daily_closes.empty()) {
            vol_index_daily_closes = refs->vol_index_daily_closes;
            vol_daily_dates = refs->vol_daily_dates;
        }
        log->info("[CONNECTION] Daily references refreshed ({} closes, last {})", index_daily_closes.size(),
                  index_daily_dates.back());
    } else {
        log->warn("[CONNECTION] The connection returned no daily bars - keeping the previous references");
    }
    // The list is emptied before the callbacks run, so a refresh requested from inside one lands
    // in a new list instead of changing the one being walked.
    for (auto& p : std::exchange(_pending_refreshes, {})) {
        if (*p->done_called) continue;
        *p->done_called = true;
        p->bound->stop();
        if (p->done) p->done();
    }
}

// ============================================================================ health and reconnects

void ConnectionManager::start_connection_monitoring() {
    // Starting a running timer again would begin its interval anew, so repeated calls could push
    // the next check back.
    if (_connection_check_timer->is_active()) return;
    _connection_check_timer->start(connection_check_interval);
    manager_log()->info("[CONNECTION] Started connection health monitoring");
}

void ConnectionManager::stop_connection_monitoring() {
    if (!_connection_check_timer->is_active()) return;
    _connection_check_timer->stop();
    manager_log()->info("[CONNECTION] Stopped connection health monitoring");
}

// Checks in order of urgency: first the link itself, then an expired expiry, and only then a thin
// chain, so one tick starts at most one reconnect. An exception while testing the link counts as a
// loss; one in the later steps is only logged.
void ConnectionManager::_check_connection_health() {
    auto log = manager_log();
    if (!_is_connected) return;
    try {
        if (!_ibkr->is_connected()) {
            log->warn("[CONNECTION] API connection lost!");
            return _handle_connection_lost();
        }
    } catch (const std::exception& e) {
        log->error("[CONNECTION] Health check error: {}", e.what());
        return _handle_connection_lost();
    }
    try {
        if (const auto expired = expired_expiry()) {
            planned_reconnect(month_day(*expired) + " options expired - switching to the next expiry", true);
        } else {
            _retake_thin_chain();
        }
    } catch (const std::exception& e) {
        log->error("[CONNECTION] Health check step failed: {}", e.what());
    }
}

// Returns the current expiry once its time has run out, or nothing if none is set.
std::optional<std::string> ConnectionManager::expired_expiry(std::optional<UtcTime> now) const {
    const auto& options = _ibkr->options();
    const std::optional<std::string> expiration = options ? options->current_expiration() : std::nullopt;
    if (!expiration || expiration->empty()) return std::nullopt;
    // Delayed data is judged by its own clock. With a 15-minute delay and an expiry at 16:00, the
    // switch comes at 16:15, when the feed has shown the last prices. A time passed in by the
    // caller is used as it is.
    const UtcTime at = now ? *now : _wall_now() - 60.0 * _ibkr->get_data_delay_minutes();
    if (seconds_to_expiry(*expiration, Moment(at), _ibkr->instrument().market_session()) <= 0) return expiration;
    return std::nullopt;
}

// Reconnects to fetch the further expiries again when the owner's callback reports it due.
void ConnectionManager::_retake_thin_chain() {
    if (!expiry_chain_retake_due) return;
    const auto& options = _ibkr->options();
    std::pair<std::string, std::optional<std::string>> key{_ibkr->instrument().id(),
                                                           options ? options->current_expiration() : std::nullopt};
    // Allows one retake per instrument and expiry; without it, a chain that stays thin would cause
    // a reconnect at every health check.
    if (_chain_retaken_for == key) return;
    bool due = false;
    try {
        due = expiry_chain_retake_due();
    } catch (const std::exception& e) {
        manager_log()->error("[CONNECTION] Chain retake check failed: {}", e.what());
        return;
    }
    if (!due) return;
    _chain_retaken_for = key;
    planned_reconnect("Next expiries were fetched without implied volatility - fetching them again", true);
}

// Replaces a working connection on purpose. It does nothing when not connected or when another
// planned reconnect is under way, so several triggers in a row lead to a single reconnect.
void ConnectionManager::planned_reconnect(const std::string& reason, bool refetch_chain) {
    auto log = manager_log();
    if (!_is_connected || _planned_reconnect_pending) return;
    log->info("[CONNECTION] Planned reconnect: {}", reason);
    if (refetch_chain) _chain_refetch_owed = true;
    _planned_reconnect_pending = true;
    // The join below handles timer events, and a health check firing in the middle of it would
    // judge a connection that is being closed.
    stop_connection_monitoring();
    if (on_planned_reconnect) {
        try {
            on_planned_reconnect(reason);
        } catch (const std::exception& e) {
            log->error("[CONNECTION] Planned-reconnect UI update failed: {}", e.what());
        }
    }
    const bool released = _release_connection();
    if (!_planned_reconnect_pending) {
        log->info("[CONNECTION] Planned reconnect abandoned: disconnected meanwhile");
        return;
    }
    // Counting this as attempt one sends a failure in _on_worker_error to the retry ladder instead
    // of to the message for a failed first connect.
    reconnect_attempts = 1;
    if (!released) {
        log->warn("[CONNECTION] Old worker still running - reconnect deferred to the ladder");
        return _schedule_reconnect();
    }
    connect_with(std::nullopt, true);
}

// The chain need not be fetched again here, since only the market data subscriptions were dropped.
void ConnectionManager::_on_data_lost(int error_code, const std::string& /*message*/) {
    planned_reconnect(fmt::format("IBKR dropped the market data ({}) - resubscribing", error_code), false);
}

void ConnectionManager::_handle_connection_lost() {
    auto log = manager_log();
    // Recovery starts once per loss: the flag is cleared just below, so a second report finds it
    // false.
    if (!_is_connected) return;
    log->warn("[CONNECTION] Connection lost - initiating recovery");
    _is_connected = false;
    stop_connection_monitoring();
    if (_auto_reconnect_enabled) _schedule_reconnect();
    if (on_connection_lost) {
        try {
            on_connection_lost();
        } catch (const std::exception& e) {
            log->error("[CONNECTION] Connection-lost UI update failed: {}", e.what());
        }
    }
}

// Arms a one-shot timer for the next attempt, unless one is already pending.
void ConnectionManager::_schedule_reconnect() {
    auto log = manager_log();
    if (_pending_reconnect) return;
    // The counter picks the delay and stays on the last entry once past the end. With delays of 5,
    // 10 and 30 s, zero attempts wait 5 s, one waits 10 s, and two or more wait 30 s.
    const int index = std::min<int>(reconnect_attempts, static_cast<int>(reconnect_delays.size()) - 1);
    const int delay = reconnect_delays.at(static_cast<std::size_t>(std::max(0, index)));
    log->info("[CONNECTION] Scheduling reconnect attempt {} in {}s", reconnect_attempts + 1, delay);
    if (_reconnect_timer) _reconnect_timer->stop();
    _pending_reconnect = true;
    _reconnect_timer = _options.timers(true, [this] { _attempt_reconnect(); });
    _reconnect_timer->start(delay * 1000);
    // The message speaks of a failed attempt, so it is left out for the first try after a loss.
    if (reconnect_attempts > 0 && on_progress) {
        try {
            on_progress(0, fmt::format("Reconnect attempt {} failed - retrying in {}s. Click the connect button to use "
                                       "new settings.",
                                       reconnect_attempts, delay));
        } catch (const std::exception& e) {
            log->debug("[CONNECTION] Reconnect status update failed: {}", e.what());
        }
    }
}

void ConnectionManager::_attempt_reconnect() {
    // Cleared first, or _schedule_reconnect would take this attempt for one still waiting and
    // refuse to arm the next.
    _pending_reconnect = false;
    ++reconnect_attempts;
    manager_log()->info("[CONNECTION] Reconnect attempt {}", reconnect_attempts);
    // The settings are read afresh for each attempt, so a changed port or client id takes effect
    // at the next retry.
    connect_with(get_api_config(), true);
}

void ConnectionManager::cancel_reconnect() {
    // The timer object remains after it has fired, so this clears away a spent timer as well as a
    // waiting one.
    if (!_reconnect_timer) return;
    _reconnect_timer->stop();
    _reconnect_timer.reset();
    _pending_reconnect = false;
    manager_log()->info("[CONNECTION] Cancelled pending reconnect");
}

// ============================================================================ registration

void register_ibkr_feed() {
    register_raw_feed(build_ibkr_provider,
                      [](std::shared_ptr<MarketDataProvider> provider,
                         std::shared_ptr<FuturesDataProvider> futures) -> std::shared_ptr<FeedConnectionManager> {
                          auto ibkr = std::dynamic_pointer_cast<IBKRClient>(provider);
                          // The cast gives null for a missing provider as well as for another
                          // feed's provider, so both end in this error.
                          if (!ibkr) throw FactoryError("The raw feed's connection manager needs its own provider");
                          return std::make_shared<ConnectionManager>(std::move(ibkr), std::move(futures));
                      });
}

}  // namespace pelko
