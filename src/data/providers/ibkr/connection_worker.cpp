/*
 * Runs one connect to TWS on a thread of its own and then stays on as that connection's loop. The
 * sequence takes a client id, then gathers daily history, spot, open interest, option lines,
 * greeks, futures and the day's bars, each step using what earlier ones found; between steps it
 * looks for a cancel or a dropped socket. Results go into slots guarded by one mutex, and a signal
 * without data then tells the receiver to read the slot. Other threads otherwise reach the run
 * through atomic flags, which it reads between waits. Whatever ends the run, lines are cancelled
 * and the socket closed on this same thread.
 */
#include "data/providers/ibkr/connection_worker.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "contract/feed_contract.h"
#include "core/instruments.h"
#include "data/providers/ibkr/expiry_discovery.h"
#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/oi_manager.h"
#include "data/providers/ibkr/strike_window.h"
#include "data/providers/ibkr/tick_values.h"
#include "data/providers/ibkr/weekly_expirations.h"
#include "config/config_manager.h"
#include "utils/error_messages.h"
#include "core/logger.h"
#include "core/market_time.h"

namespace pelko {
namespace {

Logger worker_log() { return get_logger("data.providers.ibkr.connection_worker"); }

// TWS codes that end or retry a connect when they arrive before the hand-off.
bool fatal_connect_code(int code) { return code == 326 || code == 502 || code == 504 || code == 509; }
// The one code that makes _connect_with_retry move on to the next client id; the other fatal codes
// end the connect.
constexpr int CLIENT_ID_IN_USE = 326;
constexpr int SERVERS_LOST = 1100;  // TWS is up, its link to the broker's servers is not
// The link to the broker is back but the market data subscriptions are gone, so the lines have to
// be requested again.
constexpr int MARKET_DATA_LOST = 1101;
// No live permission for a line: 354 refuses it, 10167 offers delayed data in its place.
constexpr int NOT_SUBSCRIBED = 354;
constexpr int DELAYED_INSTEAD = 10167;
// What the user reads when the connection drops before the hand-off (the text of a reset or
// aborted connection, whatever the platform calls it).
constexpr const char* CONNECTION_LOST_MESSAGE = "Connection was interrupted. Please try again.";
// How many strikes around the spot _check_greeks_available looks at before it says that no greeks
// have come yet.
constexpr int GREEKS_NEAREST_STRIKES = 5;

// Pads to four, two and two digits, so the texts sort in calendar order.
std::string iso_date(const date::year_month_day& d) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// Rounds half to even, as the ring's ends do.
double round_half_even(double x) { return std::nearbyint(x); }

// One fetched map as the multi-expiration chain holds it.
std::map<double, ExpiryChainStrike> chain_rows(const FetchedOi& fetched) {
    // A greek that TWS did not deliver becomes NaN, which keeps "unknown" apart from a delivered
    // zero. Open interest is copied as it stands.
    std::map<double, ExpiryChainStrike> out;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [strike, e] : fetched) {
        ExpiryChainStrike row;
        row.call_oi = e.call_oi;
        row.put_oi = e.put_oi;
        row.call_iv = e.call_iv.value_or(nan);
        row.put_iv = e.put_iv.value_or(nan);
        row.call_gamma = e.call_gamma.value_or(nan);
        row.put_gamma = e.put_gamma.value_or(nan);
        out[strike] = row;
    }
    return out;
}

std::string price_text(const std::optional<double>& p) { return p ? fmt::format("{}", *p) : "None"; }

// Builds the contract of the spot line by security type: a future takes the month active on
// `today`, a stock its symbol and currency, and any other type is treated as an index. The
// contract comes back unqualified; the history request qualifies it in place.
tws::Contract index_contract(const InstrumentConfig& instrument, const IbkrContractSpec& spec,
                             const date::year_month_day& today) {
    const IndexConfig& index = instrument.index();
    if (spec.index.sec_type == "FUT") {
        return tws::Future(index.symbol(), get_active_contract_month(instrument, spec, today), spec.index.exchange,
                           index.currency(), spec.index.multiplier ? std::to_string(*spec.index.multiplier) : "");
    }
    if (spec.index.sec_type == "STK") return tws::Stock(index.symbol(), spec.index.exchange, index.currency());
    return tws::Index(index.symbol(), spec.index.exchange);
}

// True when the line's model greeks hold a delivered gamma above zero. A missing line, missing
// greeks and a gamma of exactly 0 all count as "not there yet", so the greeks wait goes on
// polling.
bool has_gamma(const std::shared_ptr<tws::Ticker>& line) {
    if (!line) return false;
    const auto greeks = line->modelGreeks();
    if (!greeks) return false;
    const auto gamma = delivered_greek(to_tick_value(greeks->gamma));
    return gamma && *gamma > 0.0;
}

}  // namespace

// ============================================================================ construction

IBKRConnectionWorker::IBKRConnectionWorker(const nlohmann::ordered_json& api_config,
                                           std::optional<InstrumentConfig> instrument, OiData preloaded_oi,
                                           std::optional<std::string> preloaded_oi_expiration,
                                           bool reuse_expiry_chain, bool prefer_delayed, WorkerOptions options,
                                           QObject* parent)
    : QThread(parent),
      _host("127.0.0.1"),
      _port(7497),
      _client_id(5),
      _instrument(std::move(instrument)),
      _instrument_loaded(_instrument.has_value()),
      _preloaded_oi(std::move(preloaded_oi)),
      _preloaded_oi_expiration(std::move(preloaded_oi_expiration)),
      _reuse_expiry_chain(reuse_expiry_chain),
      _prefer_delayed(prefer_delayed),
      _options(std::move(options)) {
    // Each setting is taken when it is present and of the expected type; otherwise the default
    // from the initializer list stays. A port given as text, for instance, leaves 7497 in place,
    // and settings that are no object leave all three defaults.
    if (api_config.is_object()) {
        if (auto it = api_config.find("host"); it != api_config.end() && it->is_string()) _host = it->get<std::string>();
        if (auto it = api_config.find("port"); it != api_config.end() && it->is_number_integer()) _port = it->get<int>();
        if (auto it = api_config.find("client_id"); it != api_config.end() && it->is_number_integer())
            _client_id = it->get<int>();
    }
    // With an instrument given, its contract spec is looked up here. Without one,
    // _connect_sequence picks the default instrument and looks up its spec then.
    if (_instrument) {
        _contract_spec = _options.contract_registry ? _options.contract_registry->get(_instrument->id())
                                                    : get_contract_registry().get(_instrument->id());
    }
}

IBKRConnectionWorker::~IBKRConnectionWorker() {
    // Never destroyed while running (the owner joins first); the lock orders run()'s writes
    // before the members go.
    std::lock_guard done(_run_mutex);
}

// The slot is filled before connected() is emitted, so a handler of that signal finds the result
// here. Before that it is whatever the member started as.
ConnectionResultPtr IBKRConnectionWorker::connection_result() const {
    std::lock_guard lock(_mailbox_mutex);
    return _result;
}

// Both lists are read under one lock, so the pair comes from the same backfill.
std::pair<BarListPtr, BarListPtr> IBKRConnectionWorker::backfill_bars() const {
    std::lock_guard lock(_mailbox_mutex);
    return {_spot_bars, _futures_bars};
}

// Holds the answer of the latest refresh; each new one replaces it before daily_references() is
// emitted.
RefreshedDailyReferencesPtr IBKRConnectionWorker::fetched_daily_references() const {
    std::lock_guard lock(_mailbox_mutex);
    return _references;
}

// Sets a flag that the command loop reads after its next pump. Several requests made before that
// look merge into one fetch. True means that the flag was set while the connection was live, not
// that an answer is certain: the loop can end before it reads the flag, so a caller needs a time
// limit of its own.
bool IBKRConnectionWorker::request_daily_references() {
    if (!_live.load()) return false;
    _references_requested.store(true);
    return true;
}

// Only sets the flag and returns without waiting. The run notices it at its next check, between
// polls or steps; a history request already under way is not told of it and runs to its answer or
// its time-out.
void IBKRConnectionWorker::cancel() {
    worker_log()->info("[CONNECTION_WORKER] Cancellation requested");
    _cancelled.store(true);
}

UtcTime IBKRConnectionWorker::_now() const { return _options.wall_clock ? _options.wall_clock() : utc_now(); }

// The calendar day at the exchange, not on this computer: late evening in New York is already
// tomorrow in Europe, and the wrong day could select another contract month. The instrument must
// be loaded before this is called.
date::year_month_day IBKRConnectionWorker::_market_today() const {
    return _to_exchange_time(Moment(_now()), _resolve_session(_instrument->market_session()).tz).date();
}

// Returns true after reporting the loss itself, so the caller just returns. Where a caller tests
// _check_point() first, the order matters: a run that was cancelled then ends without an error
// message. A missing client counts as lost.
bool IBKRConnectionWorker::_connection_lost(const char* during) {
    if (_ib && _ib->isConnected()) return false;
    worker_log()->error("[CONNECTION_WORKER] Connection lost during {}", during);
    _emit_error(CONNECTION_LOST_MESSAGE);
    return true;
}

// False without a contract or before the spot line exists, so an error that names no contract is
// never taken for one about the spot.
bool IBKRConnectionWorker::_is_spot_line(const tws::Contract* contract) const {
    const auto line = _spot_provider ? _spot_provider->ticker() : nullptr;
    return line && contract && tws::same_contract(line->contract(), *contract);
}

// Waits by running the client's loop for the given time, not by sleeping the thread, so ticks,
// answers and error callbacks can arrive during the wait. Code that follows a pump may therefore
// find the error members changed.
void IBKRConnectionWorker::_pump(double seconds) { _ib->sleep(seconds); }

// An explicit option wins over the stored setting; both this and the line limit below fall back to
// a fixed default when the configuration cannot be read.
bool IBKRConnectionWorker::_multi_expiration_enabled() const {
    if (_options.multi_expiration_enabled) return *_options.multi_expiration_enabled;
    try {
        return config::UI_SETTINGS().value<bool>("multi_expiration_enabled", false);
    } catch (const std::exception&) {
        return false;  // no configuration store: the default
    }
}

int IBKRConnectionWorker::_market_data_line_limit() const {
    if (_options.market_data_line_limit) return *_options.market_data_line_limit;
    try {
        return config::APP_SETTINGS().value<int>("market_data_line_limit", 100);
    } catch (const std::exception&) {
        return 100;
    }
}

// ============================================================================ reports

void IBKRConnectionWorker::_emit_progress(int percent, const std::string& message) {
    // Reports are thinned by time, except 0 and 100, which pass at any moment. The interval counts
    // from the last report that was sent: with 100 ms between them, reports at 0, 60 and 120 ms
    // send the first and the third. A dropped report is not sent later.
    const std::int64_t now_ms = _now().us / 1000;
    const bool passes = percent == 0 || percent == 100 ||
                        now_ms - _last_progress_time >= _options.timing.min_progress_interval_ms;
    if (!passes) return;
    emit progress(percent, qtext(message));
    _last_progress_time = now_ms;
    worker_log()->debug("[CONNECTION_WORKER] Progress: {}% - {}", percent, message);
}

// Every message is put into user wording and logged, but the signal goes out for the first one
// alone. An early, specific cause is thus not replaced by the follow-up errors that it brings
// about. The flag is not reset, so one worker serves one run.
void IBKRConnectionWorker::_emit_error(const std::string& message) {
    const std::string user_message = get_user_friendly_error(message);
    worker_log()->error("[CONNECTION_WORKER] Error: {}", user_message);
    if (_error_emitted) return;  // one report per run
    _error_emitted = true;
    emit error(qtext(user_message));
}

// Sorts TWS errors by phase. Before the hand-off it records them in members that the sequence
// reads after its next pump, since the connect steps themselves must decide whether to retry,
// switch to delayed data or stop. After the hand-off it passes on lost market data alone and
// ignores other codes.
void IBKRConnectionWorker::_on_connect_error(int /*reqId*/, int errorCode, const std::string& errorString,
                                             const tws::Contract* contract) {
    auto log = worker_log();
    if (_handed_off) {
        if (errorCode == MARKET_DATA_LOST) {
            log->warn("[CONNECTION_WORKER] Market data lost: {} - {}", errorCode, errorString);
            emit data_lost(errorCode, qtext(errorString));
        }
        return;
    }
    if (errorCode == MARKET_DATA_LOST) {
        log->warn("[CONNECTION_WORKER] Market data lost during the connect: {} - {} - resubscribing once live",
                  errorCode, errorString);
        // Kept and not emitted, because the receiver does not hold the connection yet; the command
        // loop reports it after its first pump.
        _data_lost_during_connect = std::make_pair(errorCode, errorString);
    } else if (errorCode == SERVERS_LOST) {
        // It ends a connect attempt that it meets (the check after the connect call reads it);
        // later in the connect TWS usually restores the link within seconds (1101 or 1102).
        _fatal_connect_error = std::make_pair(errorCode, fmt::format("TWS error {}: {}", errorCode, errorString));
        log->warn("[CONNECTION_WORKER] TWS lost its connection to the broker's servers during the connect: {} - {}",
                  errorCode, errorString);
    } else if ((errorCode == NOT_SUBSCRIBED || errorCode == DELAYED_INSTEAD) && !_using_delayed_data &&
               _is_spot_line(contract)) {
        // No live data is coming for the spot line: the spot wait need not run out first.
        log->warn("[CONNECTION_WORKER] No real-time data for the spot line ({} - {}) - delayed data next", errorCode,
                  errorString);
        _spot_live_refused = true;
    } else if (fatal_connect_code(errorCode)) {
        // _connect_with_retry acts on this right after the connect call or the short pump behind
        // it. A later code overwrites an earlier one.
        _fatal_connect_error = std::make_pair(errorCode, fmt::format("TWS error {}: {}", errorCode, errorString));
        log->error("[CONNECTION_WORKER] Fatal TWS error: {} - {}", errorCode, errorString);
    }
}

// Emptying the member while reading it makes the loss go out once, though this is called after
// every pump of the command loop.
void IBKRConnectionWorker::_report_data_lost_during_connect() {
    if (!_handed_off || !_data_lost_during_connect) return;
    const auto [code, message] = *std::exchange(_data_lost_during_connect, std::nullopt);
    emit data_lost(code, qtext(message));
}

// Wraps the volatility line for the result. No line gives a null quote, as when the instrument
// takes its volatility from option history.
std::shared_ptr<QuoteTicker> IBKRConnectionWorker::_delivered_vol_quote(const std::shared_ptr<tws::Ticker>& ticker) {
    if (!ticker) return nullptr;
    return std::make_shared<DeliveredQuote>(ticker);
}

// ============================================================================ teardown

void IBKRConnectionWorker::_teardown() {
    // Also serves between two connect attempts, so it must cope with a connection that got only
    // part of the way: whatever is missing is skipped, and without a client nothing happens.
    if (!_ib) return;
    auto log = worker_log();
    log->info("[CONNECTION_WORKER] Closing the connection...");
    try {
        if (_ib->isConnected()) {
            // The cancels need an open socket, so they go out before disconnect() and get one pump
            // to leave. If the socket is already down there is nothing to cancel and only the
            // closing below remains.
            if (_options_manager) _options_manager->unsubscribe_all();
            if (_futures_provider) _futures_provider->unsubscribe();
            if (_spot_provider) _spot_provider->unsubscribe();
            if (_vol_index_ticker && _vol_index_contract) _ib->cancelMktData(*_vol_index_contract);
            _pump(_options.timing.cancel_flush_s);
            // The pacing lets a wide window's cancels out a few dozen a second: the last of them
            // must leave before the socket closes.
            constexpr double STEP_S = 0.05;
            // Stops as soon as the queue is empty, the socket drops or the limit is used up. A
            // limit of 2 s, for example, allows about 40 turns of 0.05 s, so a stuck queue cannot
            // hold the thread for good.
            for (double waited = 0.0; _ib->isConnected() && _ib->pending_outgoing() > 0 &&
                                      waited < _options.timing.cancel_drain_limit_s;
                 waited += STEP_S) {
                _pump(STEP_S);
            }
        }
        _ib->disconnect();
        _pump(_options.timing.close_flush_s);
    } catch (const std::exception& e) {
        log->debug("[CONNECTION_WORKER] Teardown error (expected): {}", e.what());
    }
    // Drops this worker's references only. A result that was handed over has its own shared
    // pointers, and the client itself stays listed in _open_loops until _close_ib_loop.
    _ib.reset();
    _spot_provider.reset();
    _options_manager.reset();
    _futures_provider.reset();
    _vol_index_contract.reset();
    _vol_index_ticker.reset();
}

void IBKRConnectionWorker::_close_ib_loop() {
    // Our client's loop polls its own socket and queue: closing it never waits on I/O of a closed
    // socket, so nothing pending has to be discarded first.
    for (auto& client : std::exchange(_open_loops, {})) {
        // Each client has its own try, so one that fails to close does not keep the rest open. The
        // list was emptied first, which makes a second call do nothing.
        try {
            client->close_loop();
            worker_log()->debug("[CONNECTION_WORKER] Closed the IB event loop");
        } catch (const std::exception& e) {
            worker_log()->debug("[CONNECTION_WORKER] Event loop close error (expected): {}", e.what());
        }
    }
}

// The error handler is attached before anyone can call connect(), so a refusal that arrives during
// that call is seen. The handler holds `this`. Each client is also listed for _close_ib_loop,
// because a retry replaces _ib and would otherwise leave the refused client's loop unclosed.
std::shared_ptr<tws::TwsClient> IBKRConnectionWorker::_new_client() {
    auto client = std::make_shared<tws::TwsClient>(_options.client);
    client->add_error_handler([this](int reqId, int code, const std::string& text, const tws::Contract* c) {
        _on_connect_error(reqId, code, text, c);
    });
    _open_loops.push_back(client);
    return client;
}

// ============================================================================ run

void IBKRConnectionWorker::run() {
    std::lock_guard running(_run_mutex);
    // No exception may leave a thread's run(), as that would end the program; all of them become
    // one user message here. A dropped connection is caught ahead of the general case so that the
    // user reads the fixed text and not the library's. Teardown follows on every path, a cancel
    // and a normal end included.
    try {
        _connect_sequence();
    } catch (const tws::TwsConnectionError& e) {
        // A request met a connection that had dropped since the last look.
        worker_log()->error("[CONNECTION_WORKER] Connection lost: {}", e.what());
        _emit_error(CONNECTION_LOST_MESSAGE);
    } catch (const std::exception& e) {
        worker_log()->error("[CONNECTION_WORKER] Unexpected error: {}", e.what());
        _emit_error(e.what());
    } catch (...) {
        worker_log()->error("[CONNECTION_WORKER] Unexpected error: unknown failure");
        _emit_error("unknown failure");
    }
    try {
        _teardown();
    } catch (...) {
        worker_log()->debug("[CONNECTION_WORKER] Teardown error (expected): unknown failure");
    }
    _close_ib_loop();
}

// Tries the configured client id and, each time TWS says it is taken, the next higher one: from 5,
// two refusals lead to 6 and then 7. False means that the connect is over: the error has been
// emitted here, unless a cancel was the reason.
bool IBKRConnectionWorker::_connect_with_retry() {
    auto log = worker_log();
    int current_id = _client_id.load();
    for (int attempt = 0; attempt < MAX_CLIENT_ID_ATTEMPTS; ++attempt) {
        // Only TWS's code for a taken id retries, never digits inside some other text.
        const auto retry_due = [&] {
            // The last attempt is never due for a retry, so its refusal reaches the error reports
            // below. A cancel stops the retries too.
            return _fatal_connect_error && _fatal_connect_error->first == CLIENT_ID_IN_USE &&
                   attempt < MAX_CLIENT_ID_ATTEMPTS - 1 && !_cancelled.load();
        };
        // The next id: announced, the refused client dropped (`release`), a plain wait, a new client.
        const auto move_on = [&](const char* when, const std::function<void()>& release) {
            ++current_id;
            log->info("[CONNECTION_WORKER] Client ID in use{} \u2014 retrying with client {} (attempt {}/{})", when,
                      current_id, attempt + 1, MAX_CLIENT_ID_ATTEMPTS);
            // The old refusal has to go before the next attempt, or retry_due would read it again
            // as the new client's answer.
            _fatal_connect_error.reset();
            _emit_progress(10, "Client ID busy, trying another...");
            release();
            // A plain thread sleep, since there is no client to pump at this moment: `release` has
            // just dropped it.
            QThread::msleep(static_cast<unsigned long>(std::max(0.0, _options.timing.client_id_retry_wait_s) * 1000.0));
            _ib = _new_client();
        };
        // A taken id can show in two ways. Here connect() itself throws and a disconnect is
        // enough; further down connect() returned, the refusal came during the pump, and the
        // half-open connection goes through the full teardown.
        try {
            _ib->connect(_host, _port, current_id, true);
        } catch (const std::exception& e) {
            if (retry_due()) {
                move_on("", [&] {
                    try {
                        _ib->disconnect();
                    } catch (const std::exception&) {
                    }
                    _ib.reset();
                });
                continue;
            }
            if (_fatal_connect_error) {
                _emit_error(_fatal_connect_error->second);
            } else {
                _emit_error("Failed to connect: " + get_user_friendly_error(e.what()));
            }
            return false;
        }
        // Gives TWS time to send a refusal that follows a successful connect() call. Without this
        // pump a taken id would look like a working connection.
        _pump(_options.timing.post_connect_pump_s);
        if (retry_due()) {
            move_on(" (async)", [&] { _teardown(); });
            continue;
        }
        break;
    }
    // A client that is no longer connected failed for the recorded reason if there is one, or was
    // turned away without a code.
    if (!_ib->isConnected()) {
        _emit_error(_fatal_connect_error ? _fatal_connect_error->second : "Connection rejected by TWS");
        return false;
    }
    // The socket can be up while a fatal code is on record, for instance when TWS itself runs but
    // has lost the broker's servers. Such a connection would deliver nothing, so it is refused
    // here.
    if (_fatal_connect_error) {
        _emit_error(_fatal_connect_error->second);
        return false;
    }
    if (_check_point()) return false;
    // Stored once the connection stands, so a failed run leaves the configured id unchanged.
    _client_id.store(current_id);
    log->info("[CONNECTION_WORKER] Connected to TWS (client {})", current_id);
    return true;
}

// The order of the steps is bound by what they need. The daily closes stand in for a missing spot,
// the spot centres the strikes, the spot line's contract id leads to a future's option expiry, and
// the futures step depends on whether the spot had to go delayed. An early return without a result
// means that an error was emitted or the run was cancelled.
void IBKRConnectionWorker::_connect_sequence() {
    auto log = worker_log();
    log->info("[CONNECTION_WORKER] Starting connection sequence");

    if (!_instrument_loaded) {
        std::optional<InstrumentConfig> fallback;
        if (_options.default_instrument) {
            fallback = _options.default_instrument();
        } else {
            fallback = get_registry().get_default();
        }
        // Without an instrument there is no session, symbol or contract to ask for, so the run
        // ends before a socket is opened.
        if (!fallback) return _emit_error("Default instrument configuration not found in registry");
        _instrument = std::move(fallback);
        log->info("[CONNECTION_WORKER] Using default instrument: {}", _instrument->id());
        _instrument_loaded = true;
        _contract_spec = _options.contract_registry ? _options.contract_registry->get(_instrument->id())
                                                    : get_contract_registry().get(_instrument->id());
    }
    const InstrumentConfig& instrument = *_instrument;
    if (!_contract_spec) {
        return _emit_error("No IBKR contract spec for instrument '" + instrument.id() +
                           "' (missing from data/providers/ibkr/contracts.json)");
    }
    const IbkrContractSpec& spec = *_contract_spec;

    _emit_progress(5, "Initializing...");
    _ib = _new_client();
    if (_check_point()) {
        log->info("[CONNECTION_WORKER] Cancelled during initialization");
        return;
    }

    _emit_progress(10, "Connecting to API...");
    log->info("[CONNECTION_WORKER] Connecting to {}:{} (client {})", _host, _port, _client_id.load());
    if (!_connect_with_retry()) return;

    // False ends the account stream of each account; nothing in this sequence reads account
    // values.
    for (const std::string& account : _ib->managedAccounts()) _ib->reqAccountUpdates(false, account);
    log->debug("[CONNECTION_WORKER] Cancelled account updates subscription");
    // Type 1 asks for live data and applies to the requests that follow, so it must come before
    // the volatility line that the next step opens.
    _ib->reqMarketDataType(1);

    _emit_progress(15, "Fetching volatility data...");
    VrpData vrp = _fetch_vrp_data();
    if (_check_point() || _connection_lost("the daily history")) return;

    _emit_progress(30, "Subscribing to spot price...");
    _spot_provider = std::make_shared<SpotProvider>(_ib.get(), instrument.index(), spec.index,
                                                    [this] { return _market_today(); });
    if (!_spot_provider->subscribe()) {
        if (_connection_lost("the spot subscription")) return;
        return _emit_error("Failed to subscribe to spot price");
    }
    if (_check_point() || _connection_lost("the spot subscription")) return;

    _emit_progress(35, "Waiting for market data...");
    std::optional<double> spot = _wait_for_spot_data();
    if (!spot) {
        // An empty spot has several causes, told apart in this order: a cancel ends silently, a
        // lost connection reports itself, and mere silence falls back to the last daily close.
        // Only with no close either is it an error.
        if (_cancelled.load()) {
            log->info("[CONNECTION_WORKER] Cancelled during data wait");
            return;
        }
        if (_connection_lost("the spot wait")) return;
        if (vrp.index_closes.empty()) {
            // A spot that came but was absurd is the reason, not a silent line.
            if (_spot_provider->refused_price()) return _emit_error(std::string(IMPLAUSIBLE_SPOT_TEXT));
            return _emit_error("No market data and no historical closes available");
        }
        // The bars run from oldest to newest, so the last close is the most recent one. It is good
        // enough to centre the strikes until the line ticks.
        spot = vrp.index_closes.back();
        log->warn("[CONNECTION_WORKER] No live data \u2014 using previous close as fallback: {:.2f}", *spot);
        _emit_progress(50, fmt::format("Using previous close ({:.1f})...", *spot));
    }
    if (_check_point() || _connection_lost("the spot wait")) return;
    log->info("[CONNECTION_WORKER] Spot price received: {:.2f}", *spot);

    _emit_progress(40, "Loading open interest data...");
    const bool multi_expiration = _multi_expiration_enabled();
    const MarketSession& session = instrument.market_session();
    // May be empty when no expiry is near. The run then skips open interest but still subscribes
    // options with no expiry given.
    std::optional<std::string> expiration =
        nearest_expiration_date(instrument.options().expiration_days(), session, Moment(_now()), _options.wall_clock);
    std::string fop_trading_class, fop_exchange_found;
    int fop_con_id = 0;
    const auto spot_con_id = [&] {
        auto t = _spot_provider ? _spot_provider->ticker() : nullptr;
        return t ? t->contract().conId : 0;
    };
    // Options on a future hang on one contract month, so the calendar's expiry is looked up under
    // the spot contract first and under later months if it has none. A hit in a later month also
    // replaces the underlying's contract id, and the found expiry, class and exchange replace the
    // calendar's values. Without any hit the calendar's expiry stands.
    if (instrument.is_standalone_futures() && expiration) {
        fop_con_id = spot_con_id();
        if (fop_con_id > 0) {
            auto found = find_fop_expiration(*_ib, instrument.options().underlying_symbol(), fop_con_id, *expiration,
                                             spec.index.exchange);
            if (!found) {
                auto [con_id, next] = _try_next_fop_contract_months(*expiration);
                if (con_id != 0 && next) {
                    fop_con_id = con_id;
                    found = next;
                }
            }
            if (found) {
                expiration = found->expiration;
                fop_trading_class = found->trading_class;
                fop_exchange_found = found->exchange;
            }
        }
        if (_connection_lost("the futures-option expiry search")) return;
    }

    const int max_data_lines = _market_data_line_limit();
    // Counts the lines besides the options: one for the spot, one for futures and one for the
    // volatility index. An instrument with both reserves 3 of its limit. The futures line stays
    // reserved even if delayed data later skips that step.
    int reserved = 1;
    if (instrument.has_futures()) ++reserved;
    if (instrument.has_volatility_index() && spec.volatility_index) ++reserved;
    const bool is_fop = instrument.is_standalone_futures();
    const std::string fop_exchange =
        !fop_exchange_found.empty() ? fop_exchange_found : (is_fop ? spec.index.exchange : std::string());
    // For an option on a future this is the month that the search settled on, which may differ
    // from the month of the spot line.
    const int underlying_con_id = (is_fop && fop_con_id != 0) ? fop_con_id : spot_con_id();

    OptionsSubscriptionArgs window_args;
    window_args.max_data_lines = max_data_lines;
    window_args.reserved_lines = reserved;
    window_args.currency = instrument.index().currency();
    window_args.is_fop = is_fop;
    window_args.fop_exchange = fop_exchange;
    window_args.underlying_con_id = underlying_con_id;
    window_args.underlying_sec_type = spec.index.sec_type;
    _options_manager = std::make_shared<OptionsSubscriptionManager>(*_ib, instrument.options(), spec.options, nullptr,
                                                                    std::move(window_args));

    ConnectOi oi;
    if (expiration) {
        oi = _fetch_connect_oi(*spot, *expiration, fop_trading_class, fop_con_id, is_fop, fop_exchange,
                               multi_expiration);
    } else {
        log->warn("[CONNECTION_WORKER] No expiration within two weeks - skipping OI fetch");
    }
    if (_check_point() || _connection_lost("the open-interest fetch")) return;
    // States the delayed type once more after the open-interest fetch, so that the option lines
    // requested next are of the same kind as the spot.
    if (_using_delayed_data) _ib->reqMarketDataType(3);

    _emit_progress(50, "Subscribing to options chain...");
    const std::optional<std::string> window_class =
        fop_trading_class.empty() ? std::nullopt : std::optional<std::string>(fop_trading_class);
    // A failed subscription does not end the connect: the count below is then what decides whether
    // the result says that options are subscribed.
    if (!_options_manager->subscribe(*spot, expiration, window_class)) {
        log->warn("[CONNECTION_WORKER] Options subscription failed, continuing anyway");
        _emit_progress(60, "Options subscription failed \u2014 charts may be empty");
    }
    if (_check_point() || _connection_lost("the options subscription")) return;
    const std::size_t options_count = _options_manager->subscribed_tickers().size();
    log->info("[CONNECTION_WORKER] Options subscribed: {} strikes", options_count);

    // Missing greeks do not end the connect either; the flag goes into the result. False can also
    // mean a cancel, hence the check right after.
    const bool greeks_available = _wait_for_greeks(*spot);
    if (_check_point() || _connection_lost("the greeks wait")) return;
    if (greeks_available) {
        log->info("[CONNECTION_WORKER] Greeks available on subscribed options");
    } else {
        log->warn("[CONNECTION_WORKER] Greeks NOT available - GEX display will be empty");
        _emit_progress(65, "Greeks not available \u2014 GEX chart will be empty");
    }

    std::vector<std::string> weekly_expirations;
    // Has to be collected before weekly_gex_data is moved into the result further down.
    for (const auto& [exp, rows] : oi.weekly_gex_data) weekly_expirations.push_back(exp);
    std::optional<double> futures_price;
    std::optional<bool> futures_delayed;
    // Futures are used only beside a real-time index, as prices of different age would give a
    // false difference between the two. No provider is handed over when the instrument has no
    // futures, when the index is delayed, or when the subscription fails.
    if (!instrument.has_futures()) {
        _emit_progress(70, is_fop ? "Standalone futures \u2014 no conversion needed" : "No futures for this instrument");
        _futures_provider.reset();
        log->info("[CONNECTION_WORKER] No futures configured for {}", instrument.id());
    } else if (_using_delayed_data) {
        _emit_progress(70, "Skipping futures (delayed data mode)...");
        _futures_provider.reset();
        log->info("[CONNECTION_WORKER] Skipping futures subscription (index using delayed data)");
    } else {
        _emit_progress(70, "Subscribing to futures...");
        const IbkrContractRegistry& registry =
            _options.contract_registry ? *_options.contract_registry : get_contract_registry();
        _futures_provider = std::make_shared<FuturesProvider>(_ib.get(), instrument, registry,
                                                              [this] { return _market_today(); });
        if (!_futures_provider->subscribe()) {
            // Nothing to hand over: the provider holds no line.
            log->warn("[CONNECTION_WORKER] Futures subscription failed");
            _futures_provider.reset();
        } else {
            _pump(_options.timing.futures_settle_s);
            futures_price = _futures_provider->get_price();
            futures_delayed = _futures_provider->is_delayed();
            log->info("[CONNECTION_WORKER] Futures price: {}", price_text(futures_price));
            // The index is real-time here, so a priced futures line stays only if it says that it
            // is real-time too; "delayed" and "unknown" both drop it. A line without a price yet
            // is not judged and remains subscribed.
            if (futures_price && *futures_price > 0 &&
                (!futures_delayed || *futures_delayed != _using_delayed_data)) {
                const char* futures_type = !futures_delayed ? "unknown" : (*futures_delayed ? "delayed" : "real-time");
                log->warn("[FUTURES] Disabled (data type mismatch: index={}, futures={})",
                          _using_delayed_data ? "delayed" : "real-time", futures_type);
                _futures_provider->unsubscribe();
                _futures_provider.reset();
                futures_price.reset();
            }
        }
    }
    if (_check_point() || _connection_lost("the futures subscription")) return;

    _emit_progress(90, "Fetching price history...");
    // Runs before the result is published, so backfill_complete() is emitted ahead of connected().
    // A failure inside is logged and does not stop the connect.
    _do_price_backfill();
    if (_check_point() || _connection_lost("the price backfill")) return;

    const char* data_type = _using_delayed_data ? "delayed" : "real-time";
    _emit_progress(100, fmt::format("Connected ({})", data_type));

    // The result shares its objects with this worker, which keeps pumping the client they depend
    // on. They stay alive past the worker's teardown as long as the receiver holds them, but the
    // connection does not.
    auto result = std::make_shared<ConnectionResult>();
    result->ib = _ib;
    result->spot_provider = _spot_provider;
    result->options_manager = _options_manager;
    result->futures_provider = _futures_provider;
    result->spot_price = *spot;
    result->futures_price = futures_price;
    result->futures_delayed = futures_delayed;
    result->instrument = instrument;
    result->using_delayed = _using_delayed_data;
    result->options_subscribed = options_count > 0;
    result->greeks_available = greeks_available;
    result->oi_data = oi.oi_data;
    result->oi_expiration = expiration;
    result->weekly_gex_data = std::move(oi.weekly_gex_data);
    result->weekly_expirations = std::move(weekly_expirations);
    result->index_daily_closes = vrp.index_closes;
    for (const auto& d : vrp.index_dates) result->index_daily_dates.push_back(iso_date(d));
    for (const auto& b : vrp.index_ohlc) result->index_daily_ohlc.push_back({iso_date(b.date), b.open, b.high, b.low, b.close});
    result->vol_index_daily_closes = vrp.vol_closes;
    for (const auto& d : vrp.vol_dates) result->vol_daily_dates.push_back(iso_date(d));
    // The member comes first because a switch to delayed data replaces the line that the history
    // step opened; vrp.vol_line would then be the cancelled one.
    result->vol_index_ticker = _delivered_vol_quote(_vol_index_ticker ? _vol_index_ticker : vrp.vol_line);

    log->info("[CONNECTION_WORKER] Connection complete ({} data, {} options, {} OI strikes)", data_type,
              options_count, result->oi_data.size());

    // Done before the result is published, so the receiver never gets an options manager that has
    // no way to post to this thread's loop.
    _options_manager->set_ib_thread(_ib->poster());
    // From here the error handler stops recording and reports lost market data directly. No pump
    // runs between this line and the signal, so no callback falls between the two phases.
    _handed_off = true;
    _live.store(true);
    {
        std::lock_guard lock(_mailbox_mutex);
        _result = result;
    }
    emit connected();

    log->info("[CONNECTION_WORKER] Entering command loop");
    // Clears the flag however the loop is left, an exception included. Otherwise
    // request_daily_references would go on accepting requests that nobody serves.
    struct LiveFlag {
        std::atomic<bool>& live;
        ~LiveFlag() { live.store(false); }
    } live_flag{_live};
    // The thread must stay here as long as the connection is used, since its pumps carry the
    // connection's traffic. A cancel is noticed after at most one pump, or after a refresh that is
    // under way.
    while (!_cancelled.load() && _ib->isConnected()) {
        try {
            _pump(_options.timing.live_pump_s);
        } catch (const std::exception& e) {
            log->debug("[CONNECTION_WORKER] Command loop ib.sleep() interrupted: {}", e.what());
            break;
        }
        _report_data_lost_during_connect();
        // Waiting requests cannot run inside a loop callback: a refresh runs here, between pumps.
        if (_references_requested.exchange(false)) {
            log->info("[CONNECTION_WORKER] Fetching the daily references again");
            // False keeps the volatility line that the connect opened; a second one would use up
            // another data line.
            const VrpData fresh = _fetch_vrp_data(false);
            auto refs = std::make_shared<RefreshedDailyReferences>();
            refs->index_daily_closes = fresh.index_closes;
            for (const auto& d : fresh.index_dates) refs->index_daily_dates.push_back(iso_date(d));
            for (const auto& b : fresh.index_ohlc)
                refs->index_daily_ohlc.push_back({iso_date(b.date), b.open, b.high, b.low, b.close});
            refs->vol_index_daily_closes = fresh.vol_closes;
            for (const auto& d : fresh.vol_dates) refs->vol_daily_dates.push_back(iso_date(d));
            {
                std::lock_guard lock(_mailbox_mutex);
                _references = refs;
            }
            // Sent even when the lists came back empty, so whoever asked gets an answer and
            // decides what to keep.
            emit daily_references();
        }
    }
    log->info("[CONNECTION_WORKER] Command loop exited");
}

// ============================================================================ daily history

VrpData IBKRConnectionWorker::_fetch_vrp_data(bool open_live_line) {
    // Collects six months of daily bars for the index and a matching volatility history. The
    // sources for volatility are tried in turn: the volatility index or, without one, the index's
    // own option volatility, then Yahoo. Each part catches its own failure, so the caller gets
    // whatever did arrive. Volatility is kept as a decimal: 16.5 becomes 0.165.
    VrpData out;
    if (!_ib || !_ib->isConnected()) return out;
    auto log = worker_log();
    const InstrumentConfig& instrument = *_instrument;
    const IbkrContractSpec& spec = *_contract_spec;
    const std::string& index_symbol = instrument.index().symbol();
    const auto& vol_spec = spec.volatility_index;
    // Needs both the instrument's volatility index and a contract spec for it; if either is
    // missing, the option volatility path is taken.
    const bool vol_path = instrument.has_volatility_index() && vol_spec.has_value();
    if (instrument.has_volatility_index() && !vol_spec) {
        log->info("[VRP_FETCH] No IBKR contract spec for {} \u2014 using PATH B (option IV)",
                  instrument.volatility_index()->symbol());
    }
    const double timeout = _options.timing.daily_history_timeout_s;
    // Qualifies the contract in place and asks for six months of daily TRADES bars; an empty
    // answer (none within the time-out included) is logged here.
    const auto six_months = [&](tws::Contract& contract, const std::string& symbol) {
        _ib->qualifyContracts(contract);
        log->debug("[VRP_FETCH] Requesting 6M {} daily bars...", symbol);
        // The empty end time means "up to now". Qualifying first fills in the contract the caller
        // passed, so it can be used again for a later request.
        auto bars = _ib->reqHistoricalData(contract, "", "6 M", "1 day", "TRADES", true, 1, false, timeout);
        if (bars.empty()) log->warn("[VRP_FETCH] No {} daily bars received", symbol);
        return bars;
    };
    std::optional<tws::Contract> idx_contract;
    try {
        // Assigned before the request, so the option volatility path still has its contract when
        // only the price history failed.
        idx_contract = index_contract(instrument, spec, _market_today());
        for (const tws::BarData& b : six_months(*idx_contract, index_symbol)) {
            // The three lists grow together: the same position in each belongs to the same day.
            out.index_closes.push_back(b.close);
            out.index_dates.push_back(b.day);
            out.index_ohlc.push_back({b.day, b.open, b.high, b.low, b.close});
        }
        if (!out.index_closes.empty())
            log->info("[VRP_FETCH] {} daily bars: {} closes", index_symbol, out.index_closes.size());
    } catch (const std::exception& e) {
        log->warn("[VRP_FETCH] {} historical fetch failed: {}", index_symbol, e.what());
    }
    // Returns what there is without trying further sources; the caller looks at the cancel flag
    // and the connection itself.
    if (_cancelled.load() || !_ib->isConnected()) return out;

    if (vol_path) {
        const std::string& vol_symbol = instrument.volatility_index()->symbol();
        std::optional<tws::Contract> vol_contract;
        try {
            vol_contract = tws::Index(vol_symbol, vol_spec->exchange);
            for (const tws::BarData& b : six_months(*vol_contract, vol_symbol)) {
                out.vol_closes.push_back(b.close / 100.0);
                out.vol_dates.push_back(b.day);
            }
            if (!out.vol_closes.empty())
                log->info("[VRP_FETCH] {} daily bars: {} closes (normalized to decimal)", vol_symbol,
                          out.vol_closes.size());
        } catch (const std::exception& e) {
            log->warn("[VRP_FETCH] {} historical fetch failed: {}", vol_symbol, e.what());
        }
        if (_cancelled.load() || !_ib->isConnected()) return out;
        // A refresh of the references keeps the line the connect opened.
        if (open_live_line) {
            try {
                // The contract is normally there already, even after a failed history request. It
                // is built again only if its creation failed above.
                if (!vol_contract) {
                    vol_contract = tws::Index(vol_symbol, vol_spec->exchange);
                    _ib->qualifyContracts(*vol_contract);
                }
                if (vol_contract->conId == 0) {
                    // A line for it would only draw error 200.
                    throw std::runtime_error(fmt::format("TWS does not know {} on {}", vol_symbol, vol_spec->exchange));
                }
                auto line = _ib->reqMktData(*vol_contract, "", false, false);
                // Gives the first ticks time to arrive so that the log below can name a price. A
                // silent line is kept, as it may tick later.
                _pump(_options.timing.vol_line_warmup_s);
                // These members let the teardown cancel the line and the switch to delayed data
                // subscribe it anew.
                _vol_index_contract = vol_contract;
                _vol_index_ticker = line;
                out.vol_line = line;
                auto price = delivered_price(to_tick_value(line->last()));
                if (!price) price = delivered_price(to_tick_value(line->close()));
                if (price) {
                    log->info("[VRP_FETCH] Live {} subscribed: {:.2f}", vol_symbol, *price);
                } else {
                    log->warn("[VRP_FETCH] {} subscription active but no price yet", vol_symbol);
                }
            } catch (const std::exception& e) {
                log->warn("[VRP_FETCH] {} live subscription failed: {}", vol_symbol, e.what());
            }
        }
    } else {
        try {
            if (!idx_contract) throw std::runtime_error("no index contract");
            log->debug("[VRP_FETCH] Requesting 6M {} OPTION_IMPLIED_VOLATILITY bars...", index_symbol);
            const auto bars = _ib->reqHistoricalData(*idx_contract, "", "6 M", "1 day", "OPTION_IMPLIED_VOLATILITY",
                                                     true, 1, false, timeout);
            if (!bars.empty()) {
                std::vector<double> raw;
                for (const tws::BarData& b : bars) {
                    raw.push_back(b.close);
                    out.vol_dates.push_back(b.day);
                }
                std::vector<double> sorted = raw;
                std::sort(sorted.begin(), sorted.end());
                // The bars may come as percent or as decimals, and the median decides: 14, 16 and
                // 18 have a median of 16, above 1.0, and become 0.14, 0.16 and 0.18, while 0.14,
                // 0.16 and 0.18 stay. A few odd days cannot tip a median the way they could a
                // mean. With an even count the upper of the two middle values is used.
                const double median = sorted[sorted.size() / 2];
                if (median > 1.0) {
                    log->warn("[VRP_FETCH] {} IV bars appear to be percentage (median={:.2f}), normalizing to decimal",
                              index_symbol, median);
                    for (double& v : raw) v /= 100.0;
                }
                out.vol_closes = std::move(raw);
                log->info("[VRP_FETCH] {} IV bars: {} closes, median={:.4f}", index_symbol, out.vol_closes.size(),
                          median);
            } else {
                log->warn("[VRP_FETCH] No {} IV bars received", index_symbol);
            }
        } catch (const std::exception& e) {
            log->warn("[VRP_FETCH] {} IV historical fetch failed: {}", index_symbol, e.what());
        }
    }
    // Closes and dates are replaced together, and only when the fallback found something, so the
    // two lists keep matching.
    if (out.vol_closes.empty()) {
        auto [closes, dates] = _yahoo_vol_fallback();
        if (!closes.empty()) {
            out.vol_closes = std::move(closes);
            out.vol_dates = std::move(dates);
        }
    }
    return out;
}

// Asks Yahoo for the volatility history that TWS did not give. An instrument without a volatility
// index, a missing symbol, an empty answer and an exception all yield empty lists. The history
// call takes both symbols, so both must be known, though only the volatility half is used.
std::pair<std::vector<double>, std::vector<date::year_month_day>> IBKRConnectionWorker::_yahoo_vol_fallback() {
    auto log = worker_log();
    try {
        const InstrumentConfig& instrument = *_instrument;
        if (!instrument.has_volatility_index()) return {};
        const auto& vol_yahoo = instrument.volatility_index()->yahoo_symbol();
        const auto& index_yahoo = instrument.index().yahoo_symbol();
        if (!vol_yahoo || vol_yahoo->empty() || !index_yahoo || index_yahoo->empty()) return {};
        log->info("[VRP_FETCH] IBKR vol history empty \u2014 Yahoo fallback ({})", *vol_yahoo);
        const std::string& tz = instrument.market_session().timezone();
        const DailyHistory history = _options.fetch_daily_history
                                         ? _options.fetch_daily_history(*index_yahoo, *vol_yahoo, tz)
                                         : fetch_daily_history(*index_yahoo, *vol_yahoo, DEFAULT_HISTORY_PERIOD, tz);
        if (history.vol_index_daily_closes.empty()) return {};
        log->info("[VRP_FETCH] Yahoo fallback: {} {} closes (decimal)", history.vol_index_daily_closes.size(),
                  *vol_yahoo);
        return {history.vol_index_daily_closes, history.vol_daily_dates};
    } catch (const std::exception& e) {
        log->warn("[VRP_FETCH] Yahoo vol fallback failed: {}", e.what());
        return {};
    }
}

// ============================================================================ spot and greeks waits

std::optional<double> IBKRConnectionWorker::_wait_for_spot_data() {
    // Waits for a positive spot price, first live and then, if the line stays silent, delayed. An
    // empty return stands for a cancel, a lost connection or silence, which the caller has to tell
    // apart. Once the switch to delayed has been made it stays for the rest of the run, even if no
    // delayed price comes.
    auto log = worker_log();
    const WorkerTiming& t = _options.timing;
    // The quotient is cut to a whole number of polls: 10 s at 0.5 s each would give 20.
    const int max_attempts = static_cast<int>(t.spot_wait_timeout / t.spot_poll_interval);
    log->info("[CONNECTION_WORKER] Waiting for real-time data...");
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        if (_cancelled.load()) return std::nullopt;
        if (!_ib->isConnected()) {
            log->error("[CONNECTION_WORKER] Connection lost during data wait");
            return std::nullopt;
        }
        if (auto spot = _spot_provider->get_price(); spot && *spot > 0) {
            log->info("[CONNECTION_WORKER] Real-time spot: {:.2f} (after {:.1f}s)", *spot,
                      (attempt + 1) * t.spot_poll_interval);
            return spot;
        }
        // The error handler has seen TWS refuse live data for this line, so more polls would be
        // wasted time.
        if (_spot_live_refused) break;
        // Moves from 30 up to 48 and stays there: poll 25 still shows 48, leaving the numbers
        // above to the delayed round.
        _emit_progress(30 + std::min(attempt, 18),
                       fmt::format("{}... ({}/{})", _spot_wait_text("Waiting for real-time data"), attempt + 1,
                                   max_attempts));
        _pump(t.spot_poll_interval);
    }

    const bool session_active = is_session_active(Moment(_now()), _instrument->market_session(), _options.wall_clock);
    // Silence outside the session says nothing about permissions, so the lines stay live and the
    // caller uses the previous close. The exception is a worker told to prefer delayed data, which
    // would otherwise wait at the open for live ticks that do not come.
    if (!session_active && !_prefer_delayed) {
        log->info("[CONNECTION_WORKER] Session not active \u2014 staying in real-time mode (data will flow when "
                  "session opens)");
        _emit_progress(48, "Session not active \u2014 using previous close");
        return std::nullopt;
    }
    if (!session_active) {
        log->info("[CONNECTION_WORKER] Session not active \u2014 the previous connection streamed delayed data: "
                  "subscribing delayed for the open");
    }

    log->warn("[CONNECTION_WORKER] No real-time data, switching to delayed...");
    _emit_progress(48, "Switching to delayed data...");
    // The new data type applies to later requests alone, so it is set before the spot line is
    // closed and opened again. The flag goes up before the new request, so that the error handler
    // does not read TWS's notice about delayed data as another refusal of the live line.
    _ib->reqMarketDataType(3);
    _using_delayed_data = true;
    _spot_provider->unsubscribe();
    _spot_provider->set_using_delayed_data(true);
    if (!_spot_provider->subscribe()) {
        log->error("[CONNECTION_WORKER] Failed to re-subscribe with delayed data");
        return std::nullopt;
    }
    // The volatility line was opened as live data and has to be requested again to become delayed.
    // A failure here is logged and the wait for the spot goes on.
    if (_vol_index_contract) {
        try {
            if (_vol_index_ticker) _ib->cancelMktData(*_vol_index_contract);
            _vol_index_ticker = _ib->reqMktData(*_vol_index_contract, "", false, false);
            log->info("[CONNECTION_WORKER] Re-subscribed vol index under delayed data type");
        } catch (const std::exception& e) {
            log->warn("[CONNECTION_WORKER] Vol index delayed re-subscription failed: {}", e.what());
        }
    }
    for (int attempt = 0; attempt < t.delayed_spot_polls; ++attempt) {
        if (_cancelled.load()) return std::nullopt;
        if (!_ib->isConnected()) {
            log->error("[CONNECTION_WORKER] Connection lost during delayed data wait");
            return std::nullopt;
        }
        if (auto spot = _spot_provider->get_price(); spot && *spot > 0) {
            log->info("[CONNECTION_WORKER] Delayed spot: {:.2f}", *spot);
            return spot;
        }
        _emit_progress(48 + attempt, fmt::format("{}... ({}/{})", _spot_wait_text("Waiting for delayed data"),
                                                 attempt + 1, t.delayed_spot_polls));
        _pump(t.spot_poll_interval);
    }
    // Both branches return nothing; they differ in whether silence is a failure or to be expected
    // at this hour.
    if (session_active) {
        log->error("[CONNECTION_WORKER] No data after delayed fallback");
    } else {
        log->info("[CONNECTION_WORKER] No delayed tick outside the session \u2014 using previous close until the open");
        _emit_progress(58, "Session not active \u2014 using previous close");
    }
    return std::nullopt;
}

// Puts the reason in front of the waiting text when the provider has turned down an implausible
// price, so the user does not read it as a silent line. It is called on every poll, but the
// refusal is logged once per run.
std::string IBKRConnectionWorker::_spot_wait_text(std::string_view waiting) {
    const std::optional<double> refused = _spot_provider ? _spot_provider->refused_price() : std::nullopt;
    if (!refused) return std::string(waiting);
    if (!_spot_refusal_logged) {
        _spot_refusal_logged = true;
        worker_log()->warn("[CONNECTION_WORKER] {}: {} refused", IMPLAUSIBLE_SPOT_TEXT, *refused);
    }
    return fmt::format("{} - {}", IMPLAUSIBLE_SPOT_TEXT, waiting);
}

// Looks for a usable gamma near the spot, since strikes far away may have none for a long time.
// One line of a strike's pair is enough. An exception counts as "not yet", so the wait simply
// polls again.
bool IBKRConnectionWorker::_check_greeks_available(double spot_price) const {
    if (!_options_manager) return false;
    const auto table = _options_manager->subscribed_tickers();
    if (table.empty()) return false;
    auto log = worker_log();
    try {
        std::size_t atm = 0;
        for (std::size_t i = 1; i < table.size(); ++i) {
            // With the spot at 5003 and strikes 5000 and 5005, the distances are 3 and 2 and 5005
            // is taken. On a tie the strike that comes first in the table stays.
            if (std::abs(table[i].first - spot_price) < std::abs(table[atm].first - spot_price)) atm = i;
        }
        if (has_gamma(table[atm].second.first) || has_gamma(table[atm].second.second)) {
            log->debug("[CONNECTION_WORKER] Greeks found @ {}", table[atm].first);
            return true;
        }
        // Sorts positions and not the table itself, so the nearest strikes can be visited without
        // moving the line pairs. The count is capped by the table's size for short chains.
        std::vector<std::size_t> order(table.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::abs(table[a].first - spot_price) < std::abs(table[b].first - spot_price);
        });
        const std::size_t n = std::min<std::size_t>(GREEKS_NEAREST_STRIKES, order.size());
        for (std::size_t k = 0; k < n; ++k) {
            const auto& [strike, lines] = table[order[k]];
            if (has_gamma(lines.first) || has_gamma(lines.second)) {
                log->debug("[CONNECTION_WORKER] Greeks found @ {}", strike);
                return true;
            }
        }
        log->debug("[CONNECTION_WORKER] No valid Greeks found on checked strikes (yet)");
    } catch (const std::exception& e) {
        log->debug("[CONNECTION_WORKER] Error checking Greeks: {}", e.what());
    }
    return false;
}

// Polls until one gamma shows up or the polls run out; delayed data has its own number of polls.
// False covers a cancel as well as a time-out.
bool IBKRConnectionWorker::_wait_for_greeks(double spot_price) {
    auto log = worker_log();
    const WorkerTiming& t = _options.timing;
    const int max_attempts = _using_delayed_data ? t.greeks_polls_delayed : t.greeks_polls_live;
    const char* label = _using_delayed_data ? "Waiting for delayed Greeks" : "Waiting for Greeks";
    const double limit = max_attempts * t.greeks_poll_interval;
    log->info("[CONNECTION_WORKER] {} (max {:.1f}s)...", label, limit);
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        if (_cancelled.load()) return false;
        if (_check_greeks_available(spot_price)) {
            log->info("[CONNECTION_WORKER] Greeks received after {:.1f}s", (attempt + 1) * t.greeks_poll_interval);
            return true;
        }
        if (attempt % 2 == 0) {
            // Climbs from 55 towards 65 without reaching it: at poll 10 of 20 it shows 55 + 5 =
            // 60.
            _emit_progress(55 + static_cast<int>(static_cast<double>(attempt) / max_attempts * 10),
                           fmt::format("{}... ({}/{})", label, attempt + 1, max_attempts));
        }
        _pump(t.greeks_poll_interval);
    }
    log->warn("[CONNECTION_WORKER] Greeks not received after {:.1f}s", limit);
    return false;
}

// ============================================================================ expiries and open interest

std::pair<int, std::optional<FopExpiration>> IBKRConnectionWorker::_try_next_fop_contract_months(
    const std::string& earliest) {
    // The caller treats a contract id of 0 or an empty expiry as "no later month has it".
    return try_next_fop_contract_months(*_ib, *_instrument, *_contract_spec, earliest, _market_today());
}

// Gets the open interest for the nearest expiry and, if asked, the chain of further expiries. Each
// stage catches its own failure, so a failed chain does not cost the nearest expiry's data. A
// cancel can leave the chain partly filled.
ConnectOi IBKRConnectionWorker::_fetch_connect_oi(double spot, const std::string& expiration,
                                                  const std::string& fop_trading_class, int fop_con_id, bool is_fop,
                                                  const std::string& fop_exchange, bool multi_expiration) {
    auto log = worker_log();
    const InstrumentConfig& instrument = *_instrument;
    const IbkrContractSpec& spec = *_contract_spec;
    ConnectOi out;
    // The preloaded map is used only if the verdict accepts it for this expiry and spot. Otherwise
    // the output starts empty, so that figures for another expiry are never mixed with fetched
    // ones.
    const OiReuseVerdict verdict = day_file_oi_reusable(_preloaded_oi, _preloaded_oi_expiration, expiration, spot);
    if (verdict.reusable) {
        out.oi_data = _preloaded_oi;
        log->info("[CONNECTION_WORKER] OI from history: {}", verdict.reason);
    } else if (!_preloaded_oi.empty()) {
        log->info("[CONNECTION_WORKER] OI history not reused ({}) - fetching the full ring", verdict.reason);
    }
    // The class found by the futures-option search takes precedence over the one in the contract
    // spec.
    const std::string oi_tc = fop_trading_class.empty() ? spec.options.trading_class : fop_trading_class;
    const double step = instrument.options().strike_step();
    const double range = spec.options.oi_range;
    // Puts both ends of the ring on the strike grid. With spot 5003, a range of 50 and a step of
    // 5: 4953 / 5 = 990.6 gives 991 and 4955, and 5053 / 5 = 1010.6 gives 1011 and 5055. Strikes
    // off the grid would be asked for in vain.
    const double lowest = round_half_even((spot - range) / step) * step;
    const double highest = round_half_even((spot + range) / step) * step;
    const std::vector<double> oi_strikes = _strike_range(lowest, highest, step);
    log->info("[CONNECTION_WORKER] OI ring: {} strikes", oi_strikes.size());

    OiFetchArgs args;
    // Passed as a function so that the fetch can look at the flag while it runs, not just before
    // it starts.
    args.is_cancelled = [this] { return _cancelled.load(); };
    args.currency = instrument.index().currency();
    args.is_fop = is_fop;
    args.fop_exchange = fop_exchange;
    args.opt_exchange = spec.options.exchange;
    args.timing = _options.timing.oi;
    const std::string& symbol = instrument.options().underlying_symbol();
    const int multiplier = instrument.options().multiplier();

    if (verdict.reusable) {
        _emit_progress(38, "Checking OI from today's session...");
        try {
            // The reused map is completed for the strikes of this ring. The call works on a copy,
            // so if it throws, the data from the day file stays in the output.
            auto held = std::make_shared<const OiData>(out.oi_data);
            out.oi_data = *complete_oi(*_ib, held, oi_strikes, expiration, symbol, multiplier, oi_tc, args);
        } catch (const std::exception& e) {
            log->warn("[CONNECTION_WORKER] OI completion failed: {}", e.what());
        }
    } else if (!oi_strikes.empty()) {
        _emit_progress(38, "Fetching 0DTE OI from TWS...");
        try {
            OiFetchArgs fresh = args;
            // Greeks are needed only for the multi-expiration chain; without it the fetch asks for
            // open interest alone.
            fresh.extract_greeks = multi_expiration;
            // The fetch's own percentage is squeezed into the ten points from 38 to 48: 50 becomes
            // 43.
            const FetchedOi fetched = fetch_oi_with_retry(
                *_ib, oi_strikes, expiration, symbol, multiplier, oi_tc, fresh,
                [this](int p, const std::string& message) { _emit_progress(38 + static_cast<int>(p * 0.1), message); });
            out.oi_data = fetched.to_oi_data();
            log->info("[CONNECTION_WORKER] 0DTE OI fetched: {} strikes{}", out.oi_data.size(),
                      multi_expiration ? " (with greeks)" : "");
            // One fetch serves both uses, so the nearest expiry is not requested a second time for
            // the chain.
            if (multi_expiration && !fetched.empty()) out.weekly_gex_data[expiration] = chain_rows(fetched);
        } catch (const std::exception& e) {
            log->warn("[CONNECTION_WORKER] 0DTE OI fetch failed: {}", e.what());
        }
    }

    if (multi_expiration && _reuse_expiry_chain) {
        // Drops the nearest expiry stored just above. A chain of one expiry would otherwise be
        // handed over although the full chain is still held in memory.
        out.weekly_gex_data.clear();
        log->info("[CONNECTION_WORKER] Multi-expiration: chain still in memory, skipping re-fetch");
    } else if (multi_expiration && !_cancelled.load()) {
        try {
            _emit_progress(48, "Fetching multi-expiration OI+IV...");
            const ExpirationClasses pairs = discover_weekly_expirations(*_ib, instrument, spec, expiration, fop_con_id,
                                                                        WEEKLY_EXPIRATION_COUNT, oi_tc);
            ExpirationClasses remaining;
            for (const auto& p : pairs) {
                // Leaves out expiries already fetched. When the day file was reused nothing was
                // stored above, so the nearest expiry is fetched here with its greeks if the
                // discovery lists it.
                if (!out.weekly_gex_data.count(p.first)) remaining.push_back(p);
            }
            log->info("[CONNECTION_WORKER] Weekly GEX: {} remaining expirations: {}", remaining.size(),
                      expiration_pairs_text(remaining));
            const int n = static_cast<int>(remaining.size());
            for (int i = 0; i < n; ++i) {
                // A cancel between two expiries keeps those already fetched.
                if (_cancelled.load()) break;
                const auto& [exp, tc] = remaining[i];
                // Spreads the expiries over 49 to 65: the first of four shows 49 + 4 = 53, the
                // last 65.
                _emit_progress(49 + static_cast<int>(static_cast<double>(i + 1) / n * 16),
                               fmt::format("Fetching OI+IV {}/{} (exp {} tc={}, {} strikes)...", i + 1, n, exp, tc,
                                           oi_strikes.size()));
                OiFetchArgs with_greeks = args;
                with_greeks.extract_greeks = true;
                const FetchedOi data = fetch_oi_with_retry(*_ib, oi_strikes, exp, symbol, multiplier, tc, with_greeks);
                // An expiry without data gets no entry at all, so it does not appear in the list
                // of expirations either.
                if (!data.empty()) {
                    out.weekly_gex_data[exp] = chain_rows(data);
                    log->info("[CONNECTION_WORKER] Weekly OI+IV: exp={}, tc={}, {} strikes", exp, tc, data.size());
                }
            }
            std::size_t total = 0;
            for (const auto& [exp, rows] : out.weekly_gex_data) total += rows.size();
            log->info("[CONNECTION_WORKER] Weekly GEX complete: {} expirations, {} total strikes",
                      out.weekly_gex_data.size(), total);
        } catch (const std::exception& e) {
            log->warn("[CONNECTION_WORKER] Weekly GEX fetch failed: {}", e.what());
        }
    }
    return out;
}

// ============================================================================ intraday backfill

void IBKRConnectionWorker::_do_price_backfill() {
    // Fetches today's one-minute bars so that the chart does not begin at the moment of
    // connecting. It is an extra: when the hour is wrong, the contract unknown or the request
    // fails, it logs and returns, and the connect goes on.
    auto log = worker_log();
    try {
        const InstrumentConfig& instrument = *_instrument;
        const IbkrContractSpec& spec = *_contract_spec;
        const MarketSession& session = instrument.market_session();
        const ResolvedSession rs = _resolve_session(session);
        const ExchangeTime now = _to_exchange_time(Moment(_now()), rs.tz);
        // Seconds since midnight at the exchange, the unit in which the session limits below are
        // compared.
        const int now_s = now.hour() * 3600 + now.minute() * 60 + now.second();
        const bool futures_instrument = spec.index.sec_type == "FUT";
        if (futures_instrument) {
            const HourMinute close = close_on(now.date(), session);
            const int close_s = close.hour * 3600 + close.minute * 60;
            const int start_s = rs.ss_h * 3600 + rs.ss_m * 60;
            // A future trades around the clock except between the day's close and the next start.
            // With 17:00 and 18:00 the window runs from 61200 to 64799, so 17:13:20, or 62000, is
            // skipped and 18:00:00 is not.
            if (close_s <= now_s && now_s < start_s) {
                log->debug("[BACKFILL] In daily halt window, skipping");
                return;
            }
        } else if (now_s < rs.open_h * 3600 + rs.open_m * 60) {
            log->debug("[BACKFILL] Before market open, skipping");
            return;
        }
        const auto spot_line = _spot_provider ? _spot_provider->ticker() : nullptr;
        // Uses the contract that the spot provider already holds, so the bars belong to the same
        // contract as the live line. An id of 0 means that it was not qualified.
        if (!spot_line || spot_line->contract().conId == 0) {
            log->warn("[BACKFILL] No qualified spot contract from provider, skipping");
            return;
        }
        // Futures take midpoints over all hours, other instruments trades in regular hours.
        const std::string what = futures_instrument ? "MIDPOINT" : "TRADES";
        const bool rth = !futures_instrument;
        log->info("[BACKFILL] Requesting historical {} bars ({}, RTH={})...", instrument.index().symbol(), what,
                  rth ? "True" : "False");
        // Epoch seconds: each bar's instant, whatever zone the TWS login runs in.
        const double timeout = _options.timing.backfill_timeout_s;
        auto spot_bars = std::make_shared<BarList>(
            _ib->reqHistoricalData(spot_line->contract(), "", "1 D", "1 min", what, rth, 2, false, timeout));
        auto futures_bars = std::make_shared<BarList>();
        // The futures bars have a try of their own: if they fail, the list stays empty and the
        // spot bars are still delivered. No provider, as with delayed data, means that no futures
        // bars are requested.
        if (instrument.has_futures() && _futures_provider && spec.futures) {
            try {
                tws::Contract fut = tws::Future(instrument.futures()->symbol(),
                                                get_active_contract_month(instrument, spec, _market_today()),
                                                spec.futures->exchange,
                                                spec.futures->currency, std::to_string(spec.futures->multiplier));
                _ib->qualifyContracts(fut);
                if (fut.conId > 0) {
                    *futures_bars = _ib->reqHistoricalData(fut, "", "1 D", "1 min", "MIDPOINT", false, 2, false, timeout);
                }
            } catch (const std::exception& e) {
                log->debug("[BACKFILL] Futures bars failed: {}", e.what());
            }
        }
        log->info("[BACKFILL] Received {} index bars, {} futures bars", spot_bars->size(), futures_bars->size());
        // Without spot bars nothing is published, even if futures bars came. Otherwise both lists
        // are stored under the lock before the signal, so a handler reads a complete pair.
        if (!spot_bars->empty()) {
            {
                std::lock_guard lock(_mailbox_mutex);
                _spot_bars = spot_bars;
                _futures_bars = futures_bars;
            }
            emit backfill_complete();
        }
    } catch (const std::exception& e) {
        log->warn("[BACKFILL] Failed: {}", e.what());
    }
}

}  // namespace pelko
