/*
 * Runs one live connection to the pre-computed feed. Connecting checks the key, starts a poll
 * worker thread, requests daily reference bars under a time budget and polls a volatility-index
 * quote on a timer; the connect completes with the bars or when the budget runs out. Results that
 * come back late are sorted out by three marks: a generation number for history requests, a serial
 * for worker signals and the identity of the quote object for quote readings. Fetch callbacks hold
 * a shared link instead of the manager, so they can outlive it. A stopped worker that is still
 * busy is parked in a draining list, and the provider is closed only when that list is empty and
 * no worker is live.
 */
#include "data/providers/gexbot/connection_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <QCryptographicHash>
#include <QThread>
#include <fmt/format.h>

#include "data/providers/factory.h"
#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/rest_client.h"
#include "config/config_manager.h"
#include "utils/error_messages.h"
#include "utils/outside_text.h"
#include "utils/text.h"

namespace pelko {

namespace {

constexpr std::string_view TAG = "[GEXBOT_CONN]";

Logger conn_log() { return get_logger("data.providers.gexbot.connection_manager"); }

// A store that throws looks the same as an unset key, so start_connect reports the missing-key
// message instead of passing the exception on.
std::string stored_key() {
    try {
        return config::get_gexbot_key();
    } catch (const std::exception&) {
        return {};  // no store: no key
    }
}

// Zero-padded, so 5 March 2024 gives 2024-03-05 and text order equals date order for four-digit
// years.
std::string date_text(const date::year_month_day& d) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

// The instrument's Yahoo symbols; empty when it has none.
std::string index_symbol(const InstrumentConfig& inst) { return inst.index().yahoo_symbol().value_or(""); }
// Empty both when there is no volatility index and when the index has no symbol;
// _start_vol_quote_poll then starts nothing.
std::string vol_symbol(const InstrumentConfig& inst) {
    return inst.has_volatility_index() ? inst.volatility_index()->yahoo_symbol().value_or("") : std::string();
}
std::string market_zone(const InstrumentConfig& inst) {
    const std::string& tz = inst.market_session().timezone();
    return tz.empty() ? std::string(DEFAULT_MARKET_TZ) : tz;
}

// Fills only the services left unset, so a caller can replace one and keep the defaults for the
// rest. The default history call also supplies the period, which the service signature does not
// carry.
GexBotManagerServices with_defaults(GexBotManagerServices s) {
    if (!s.read_key) s.read_key = &stored_key;
    if (!s.fetch_daily_history)
        s.fetch_daily_history = [](std::string index, std::string vol, DailyHistoryCallback cb, std::string tz) {
            return fetch_daily_history_async(std::move(index), std::move(vol), std::move(cb),
                                             std::string(DEFAULT_HISTORY_PERIOD), std::move(tz));
        };
    if (!s.fetch_vol_quote)
        s.fetch_vol_quote = [](std::string vol, VolReadingCallback cb) {
            return fetch_vol_quote_async(std::move(vol), std::move(cb));
        };
    return s;
}

}  // namespace

// The link carries raw pointers to this manager and its mailbox. They are valid only while the
// destructor has not cleared them, so code on a fetch callback must read them under the link's
// mutex.
GexBotConnectionManager::GexBotConnectionManager(std::shared_ptr<GexBotClient> provider,
                                                 std::shared_ptr<FuturesDataProvider> futures_provider,
                                                 GexBotManagerServices services)
    : FeedConnectionManager(nullptr),
      _provider(std::move(provider)),
      _services(with_defaults(std::move(services))),
      _log(conn_log()),
      _link(std::make_shared<detail::GexBotFetchLink>()) {
    _futures_provider = std::move(futures_provider);
    _link->owner = this;
    _link->mailbox = _mailbox.get();
}

GexBotConnectionManager::~GexBotConnectionManager() {
    {
        // Taking the mutex waits for a callback that is just posting to the mailbox; one that
        // comes later finds no owner and leaves.
        std::lock_guard lock(_link->mutex);
        _link->owner = nullptr;
        _link->mailbox = nullptr;
        _link->quote.reset();
    }
    _link->generation.fetch_add(1);
    // Copies the draining workers and adds the live one, which is only asked to stop. The
    // destructor does not wait for a thread to end.
    std::vector<GexBotPollWorker*> workers = _draining_workers;
    if (_worker.worker) {
        for (const auto& c : _worker.connections) QObject::disconnect(c);
        _worker.worker->request_stop();
        workers.push_back(_worker.worker);
    }
    for (GexBotPollWorker* w : workers) {
        if (!w->isRunning()) {
            delete w;
            continue;
        }
        // A running thread object is never destroyed: it deletes itself once its thread ends.
        QObject::connect(w, &QThread::finished, w, &QObject::deleteLater);
        // The thread may have ended between the isRunning() test and the connect above, and then
        // finished was emitted too early to be heard. Asking twice does no harm, since Qt deletes
        // the object once.
        if (w->isFinished()) w->deleteLater();
    }
}

// ---- connect

void GexBotConnectionManager::start_connect(const std::optional<Json>& /*api_config*/) {
    if (_is_connected) return;
    // The key is read again at every connect, so one edited in the settings takes effect now.
    const std::string key = _services.read_key();
    // Blanks are trimmed for this test only; the provider gets the key as it was read.
    if (trim_blanks(key).empty()) {
        _log->warn("{} No API key set - not connecting", TAG);
        _fail(std::string(GEXBOT_NO_KEY_MESSAGE));
        return;
    }
    _progress(10, "Connecting to GexBot...");
    // This also clears what the provider has learned about optional endpoints, so the first cycle
    // of each connect asks for all of them again.
    if (!_provider->set_api_key(key)) {
        _log->warn("{} API key refused before sending - not connecting", TAG);
        _fail(std::string(GEXBOT_KEY_INVALID_MESSAGE));
        return;
    }

    _provider->set_poll_interval(_poll_interval_s);
    auto* worker = new GexBotPollWorker(_provider, _poll_interval_s, _services.worker);
    // Cutting a connection does not withdraw a signal already queued to this thread. The handlers
    // compare the serial they captured with the current one, so a late signal from worker 1 cannot
    // take down worker 2.
    const std::uint64_t serial = ++_worker_serial;
    _worker.worker = worker;
    _worker.serial = serial;
    // Receivers with this manager as context: the worker's thread emits, the GUI thread runs them.
    _worker.connections = {
        QObject::connect(worker, &GexBotPollWorker::data_ready, this, &FeedConnectionManager::data_ready),
        QObject::connect(worker, &GexBotPollWorker::error, this,
                         [this](const QString& message) { _on_worker_error(message.toStdString()); }),
        QObject::connect(worker, &GexBotPollWorker::key_rejected, this,
                         [this, serial](const QString& status) { _on_key_rejected(serial, status.toStdString()); }),
        QObject::connect(worker, &GexBotPollWorker::not_found, this,
                         [this, serial](const QString& message) { _on_no_frame(serial, false, message.toStdString()); }),
        QObject::connect(worker, &GexBotPollWorker::unanswered, this,
                         [this, serial](const QString& message) { _on_no_frame(serial, true, message.toStdString()); }),
    };
    // Connected before any stop, so a thread that ends right after a timed-out stop is not missed.
    QObject::connect(worker, &QThread::finished, this, [this, worker] { _on_drained_worker_finished(worker); });
    // Started only after the receivers are in place, so no early signal is lost. The finished
    // connection is not in _worker.connections, because disconnect() cuts those and a draining
    // worker must still be able to report its end.
    worker->start();

    // Must be set before the enrichment call: without an index symbol that call completes the
    // connect at once, and _complete_connection does nothing while this is false.
    _is_connected = true;
    _log->info("{} Connected (poll worker started)", TAG);
    _start_vol_quote_poll(false);
    _progress(50, "Fetching daily reference data...");
    _fetch_daily_enrichment();
    // Checked again because the connect may already have completed inside the call above, and a
    // success callback that throws makes _complete_connection disconnect and drop the quote
    // arguments.
    if (_is_connected && _vol_quote_args) _poll_vol_quote(_vol_quote_args->first, _vol_quote_args->second);
}

void GexBotConnectionManager::_progress(int percent, const std::string& text) {
    if (on_progress) on_progress(percent, text);
}

void GexBotConnectionManager::_fail(const std::string& message) {
    if (on_connection_failed) on_connection_failed(message);
}

// ---- daily references

void GexBotConnectionManager::_fetch_daily_enrichment() {
    _connection_completed = false;
    // fetch_add returns the old value, so with 4 stored the counter becomes 5 and this request
    // carries 5. A result from request 4 no longer matches and is dropped.
    const std::uint64_t generation = _link->generation.fetch_add(1) + 1;
    index_daily_closes.clear();
    index_daily_dates.clear();
    index_daily_ohlc.clear();
    vol_index_daily_closes.clear();
    vol_daily_dates.clear();

    const InstrumentConfig& inst = _provider->instrument();
    const std::string index = index_symbol(inst);
    // Without a symbol there is nothing to wait for, so the connect succeeds right here, with
    // empty lists and no budget timer.
    if (index.empty()) {
        _log->info("{} No Yahoo symbol \u2014 skipping daily enrichment", TAG);
        _complete_connection(nullptr);
        return;
    }
    _drop_budget_timer();
    _enrichment_timeout = new QTimer(this);
    _enrichment_timeout->setSingleShot(true);
    QObject::connect(_enrichment_timeout, &QTimer::timeout, this, [this] { _on_enrichment_timeout(); });
    // The result and this timer race to complete the connect; whichever comes second finds
    // _connection_completed set.
    _enrichment_timeout->start(_services.references_budget_ms);
    _request_history(index, vol_symbol(inst), market_zone(inst), generation);
}

FetchFuture<DailyHistory> GexBotConnectionManager::_request_history(const std::string& index, const std::string& vol,
                                                                    const std::string& tz, std::uint64_t generation) {
    // The callback captures the link and the generation but not this, so it stays valid if the
    // manager is destroyed while the fetch runs.
    auto link = _link;
    try {
        return _services.fetch_daily_history(
            index, vol, [link, generation](const DailyHistory& h) { _on_daily_history_fetched(link, generation, h); },
            tz);
    } catch (const std::exception& e) {
        // Nothing arrives: the connect completes at its budget, a refresh keeps its lists.
        _log->error("{} Daily history request failed: {}", TAG, outside_text(e.what()));
    }
    return {};
}

// Static and limited to the link, because it may run on the fetch's thread, where the manager's
// own fields must not be touched.
void GexBotConnectionManager::_on_daily_history_fetched(const std::shared_ptr<detail::GexBotFetchLink>& link,
                                                        std::uint64_t generation, const DailyHistory& history) {
    const std::uint64_t current = link->generation.load();
    if (generation != current) {
        conn_log()->info("{} Dropping stale daily-history result (gen {} != {})", TAG, generation, current);
        return;
    }
    // The queued call runs after this callback has returned, so it needs its own copy of the
    // history. It is made before the lock to keep the locked stretch short.
    auto result = std::make_shared<const DailyHistory>(history);
    // Held across the post as well: the destructor needs the same mutex to clear the owner, so the
    // manager cannot go away between the test and the post.
    std::lock_guard lock(link->mutex);
    GexBotConnectionManager* owner = link->owner;
    if (!owner) return;
    // Queued to the manager's thread; a manager destroyed first takes the posted call with it.
    link->mailbox->post([owner, generation, result] { owner->_on_daily_history_ready(generation, *result); });
}

void GexBotConnectionManager::_on_daily_history_ready(std::uint64_t generation, const DailyHistory& history) {
    // The first check ran before the call was queued. A disconnect or a newer request may have
    // raised the generation since, so it is checked again on this thread.
    if (generation != _link->generation.load()) {
        _log->debug("{} Dropping a daily-history result delivered after its fetch was superseded (gen {})", TAG,
                    generation);
        return;
    }
    // A stored callback marks the result as belonging to refresh_daily_references. It is taken out
    // before it runs, so done() may start another refresh without its new callback being
    // overwritten.
    if (auto done = std::exchange(_on_references_done, nullptr)) {
        if (!_is_connected) return;
        try {
            _apply_daily_history(&history);
        } catch (const std::exception& e) {
            _log->error("{} Daily references refresh failed: {}", TAG, outside_text(e.what()));
        }
        // Tried separately, so the caller is told the refresh is over even when applying the
        // history threw.
        try {
            done();
        } catch (const std::exception& e) {
            _log->error("{} Daily references refresh failed: {}", TAG, outside_text(e.what()));
        }
        return;
    }
    // The budget ran out first and the connect went live without bars. A late result is applied
    // and announced through its own callback, because on_connection_success has already had its
    // turn.
    if (_connection_completed) {
        if (!_is_connected || history.index_daily_closes.empty()) return;
        _log->info("{} Daily enrichment arrived after the connect's 5 s budget \u2014 applying it now", TAG);
        try {
            _apply_daily_history(&history);
            if (on_daily_references_late) on_daily_references_late();
        } catch (const std::exception& e) {
            _log->error("{} Late daily enrichment failed: {}", TAG, outside_text(e.what()));
        }
        return;
    }
    _complete_connection(&history);
}

void GexBotConnectionManager::_apply_daily_history(const DailyHistory* history) {
    // A missing or empty history changes nothing, so a failed refresh leaves the previous lists in
    // place, while a connect keeps the ones it has just cleared.
    if (!history || history->index_daily_closes.empty()) return;
    index_daily_closes = history->index_daily_closes;
    index_daily_dates.clear();
    for (const auto& d : history->index_daily_dates) index_daily_dates.push_back(date_text(d));
    index_daily_ohlc.clear();
    for (const auto& bar : history->index_daily_ohlc)
        index_daily_ohlc.push_back(DailyBar{date_text(bar.date), bar.open, bar.high, bar.low, bar.close});
    vol_index_daily_closes = history->vol_index_daily_closes;
    vol_daily_dates.clear();
    for (const auto& d : history->vol_daily_dates) vol_daily_dates.push_back(date_text(d));
    // A previous close of zero counts as missing and does not overwrite the value the provider
    // holds.
    if (history->previous_close && *history->previous_close != 0.0) _provider->set_previous_close(*history->previous_close);
    _log->info("{} Daily enrichment loaded: {} index bars, {} vol bars", TAG, index_daily_closes.size(),
               vol_index_daily_closes.size());
}

void GexBotConnectionManager::_complete_connection(const DailyHistory* history) {
    // Reached from the result, the timer or the no-symbol path; the flag lets only the first of
    // them through, and a connection already taken down is not completed.
    if (_connection_completed || !_is_connected) return;
    _connection_completed = true;
    _drop_budget_timer();
    _apply_daily_history(history);
    _progress(100, "Connected to GexBot");
    if (!on_connection_success) return;
    try {
        on_connection_success();
    } catch (const std::exception& e) {
        // The text is copied first because it is used again after disconnect(). The failure is
        // reported last, so its receiver sees the manager already disconnected.
        const std::string text = e.what();
        _log->error("{} Post-connection failed: {}", TAG, outside_text(text));
        disconnect();
        _fail(get_user_friendly_error(text));
    }
}

void GexBotConnectionManager::_on_enrichment_timeout() {
    _log->info("{} Daily enrichment not in after 5 s \u2014 going live without it for now", TAG);
    // The generation stays as it is, so a result that arrives later is still accepted and takes
    // the late branch of _on_daily_history_ready.
    _complete_connection(nullptr);
}

void GexBotConnectionManager::_drop_budget_timer() {
    if (!_enrichment_timeout) return;
    _enrichment_timeout->stop();
    _enrichment_timeout->deleteLater();  // may be inside its own timeout
    _enrichment_timeout = nullptr;
}

void GexBotConnectionManager::refresh_daily_references(std::function<void()> done) {
    const InstrumentConfig& inst = _provider->instrument();
    const std::string index = index_symbol(inst);
    if (index.empty()) {
        if (done) done();
        return;
    }
    // Supersedes any history request still under way. If that was the connect's own, the connect
    // completes when its budget runs out.
    const std::uint64_t generation = _link->generation.fetch_add(1) + 1;
    // A caller without a callback gets one that does nothing, because _on_daily_history_ready
    // recognises a refresh by this function being set. It has to be stored before the request goes
    // out.
    _on_references_done = done ? std::move(done) : std::function<void()>([] {});
    _request_history(index, vol_symbol(inst), market_zone(inst), generation);
}

// ---- volatility-index quote

void GexBotConnectionManager::_start_vol_quote_poll(bool poll_now) {
    const std::string symbol = vol_symbol(_provider->instrument());
    if (symbol.empty()) return;
    auto ticker = std::make_shared<VolQuoteTicker>();
    vol_index_ticker = ticker;
    {
        std::lock_guard lock(_link->mutex);
        // Makes this ticker's quote the current one; a reading fetched for any other quote object
        // is ignored.
        _link->quote = ticker->quote();
        _link->quote_logged = false;
    }
    _vol_quote_timer = new QTimer(this);
    _vol_quote_args = std::make_pair(symbol, ticker);
    QObject::connect(_vol_quote_timer, &QTimer::timeout, this, [this] { _on_vol_quote_tick(); });
    _vol_quote_timer->start(_services.vol_quote_poll_ms);
    if (poll_now) _poll_vol_quote(symbol, ticker);
}

void GexBotConnectionManager::_on_vol_quote_tick() {
    if (!_vol_quote_args) return;
    // Called from a timer, and an exception must not escape into Qt's event loop.
    try {
        _poll_vol_quote(_vol_quote_args->first, _vol_quote_args->second);
    } catch (const std::exception& e) {
        _log->error("{} Vol quote poll failed: {}", TAG, outside_text(e.what()));
    }
}

void GexBotConnectionManager::_poll_vol_quote(const std::string& vol_yahoo,
                                              const std::shared_ptr<VolQuoteTicker>& ticker) {
    // One fetch in flight at most: on a dead network one fetch can outlast the tick.
    if (_vol_quote_future && _vol_quote_future->valid() && !_vol_quote_future->done()) {
        _log->debug("{} Vol quote poll skipped: {} still in flight", TAG, outside_text(vol_yahoo));
        return;
    }
    auto apply = [link = _link, quote = ticker->quote(), symbol = vol_yahoo](const VolReading& reading) {
        std::lock_guard lock(link->mutex);
        // Compares the object, not the symbol, so a reading asked for before a reconnect to the
        // same index is dropped too.
        if (link->quote != quote) return;  // a disconnect or a reconnect came in between
        if (!reading.last || !std::isfinite(*reading.last)) return;
        const double held = quote->as_of();
        // With a held time of 100, a reading stamped 90 is dropped and one stamped 100 is
        // published. If either side has no usable time, the age test is skipped and the reading is
        // taken.
        if (reading.as_of && std::isfinite(held) && *reading.as_of < held) return;  // an older print
        quote->publish(*reading.last, reading.as_of.value_or(std::numeric_limits<double>::quiet_NaN()));
        if (!link->quote_logged) {
            link->quote_logged = true;
            conn_log()->info("{} Live vol quote active: {} {:.2f}", TAG, outside_text(symbol), *reading.last);
        }
    };
    _vol_quote_future = _services.fetch_vol_quote(vol_yahoo, std::move(apply));
}

void GexBotConnectionManager::_stop_vol_quote_poll() {
    vol_index_ticker.reset();
    {
        // Clearing the quote comes before the cancel, because cancelling does not reach a fetch
        // already running; its reading then fails the identity test and is not published.
        std::lock_guard lock(_link->mutex);
        _link->quote.reset();
        _link->quote_logged = false;
    }
    if (_vol_quote_future) {
        if (_vol_quote_future->valid()) _vol_quote_future->cancel();  // only a fetch not yet started
        _vol_quote_future.reset();
    }
    if (_vol_quote_timer) {
        _vol_quote_timer->stop();
        _vol_quote_timer->deleteLater();
        _vol_quote_timer = nullptr;
    }
    _vol_quote_args.reset();
}

// ---- small members

void GexBotConnectionManager::set_refresh_rate(double seconds) {
    // 0.2 becomes 1.0 and 5 stays 5. The finite test matters for infinity, which the max alone
    // would let through.
    _poll_interval_s = std::isfinite(seconds) ? std::max(1.0, seconds) : 1.0;
    _provider->set_poll_interval(_poll_interval_s);
    // A running worker takes the new interval without a reconnect; otherwise the next
    // start_connect passes the stored value on.
    if (_worker.worker) _worker.worker->set_interval(_poll_interval_s);
}

// The result holds the first 12 hex digits of the key's SHA-256 and not the key, which is enough
// to notice that the key changed. An empty key gives an empty fingerprint.
FeedConnectionManager::Json GexBotConnectionManager::get_api_config() const {
    const std::string key = _services.read_key();
    std::string fingerprint;
    if (!key.empty()) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256).toHex();
        fingerprint = digest.left(12).toStdString();
    }
    return Json{{"api_key_fingerprint", fingerprint}};
}

// ---- disconnect, draining, key rejection

bool GexBotConnectionManager::disconnect() {
    // A repeated call ends here, so on_disconnected does not fire twice for one connection.
    if (!_is_connected && !_worker.worker) return true;
    _is_connected = false;
    _stop_vol_quote_poll();
    _drop_budget_timer();
    _connection_completed = false;
    // From here on, a history result still under way no longer matches and is dropped.
    _link->generation.fetch_add(1);
    // A new-day refresh interrupted here is dropped: its result could no longer be applied.
    _on_references_done = nullptr;
    // The provider stops reporting the feed connected; a cycle still draining cannot revive it.
    _provider->disconnect();

    if (_worker.worker) {
        // The slot is emptied before the stop, so serial checks and running_threads() no longer
        // see this worker as the live one.
        LiveWorker live = std::exchange(_worker, LiveWorker{});
        for (const auto& c : live.connections) QObject::disconnect(c);
        if (!live.worker->stop()) {
            _log->warn("{} poll worker still draining \u2014 deferred cleanup via finished", TAG);
            _draining_workers.push_back(live.worker);
        } else {
            // Deleted from the event loop and not at once, because disconnect() can be running
            // inside the handling of this worker's own signal, as after a rejected key.
            live.worker->deleteLater();
        }
    }
    // The provider may be closed only when no cycle runs. With a worker still draining,
    // _on_drained_worker_finished does it later.
    if (_draining_workers.empty()) _close_provider();
    _log->info("{} Disconnected", TAG);
    if (on_disconnected) on_disconnected();
    return true;
}

void GexBotConnectionManager::_close_provider() {
    try {
        _provider->close();
    } catch (const std::exception& e) {
        _log->debug("{} provider close skipped: {}", TAG, outside_text(e.what()));
    }
}

void GexBotConnectionManager::_on_drained_worker_finished(GexBotPollWorker* worker) {
    const auto it = std::find(_draining_workers.begin(), _draining_workers.end(), worker);
    // Every worker's end arrives here. One that stopped in time was never put in the list, and
    // disconnect() has already arranged its deletion.
    if (it == _draining_workers.end()) return;
    _draining_workers.erase(it);
    worker->deleteLater();
    // After a reconnect during the draining, the new worker uses the same provider, so closing is
    // left to the next disconnect.
    if (!_worker.worker && _draining_workers.empty()) _close_provider();
}

// A poll error is only logged; the worker and the connection stay up.
void GexBotConnectionManager::_on_worker_error(const std::string& message) {
    _log->warn("{} poll error: {}", TAG, outside_text(message));
}

void GexBotConnectionManager::_on_key_rejected(std::uint64_t serial, const std::string& status) {
    // Skips a signal from an earlier worker, or a repeated one that arrives after the first has
    // disconnected.
    if (!_is_connected || serial != _worker.serial || !_worker.worker) return;
    _log->warn("{} API key rejected ({}) - disconnecting", TAG, outside_text(status));
    disconnect();
    try {
        _fail(std::string(GEXBOT_KEY_REJECTED_MESSAGE));
    } catch (const std::exception& e) {
        _log->error("{} Key-rejected handling failed: {}", TAG, outside_text(e.what()));
    }
}

void GexBotConnectionManager::_on_no_frame(std::uint64_t serial, bool unanswered, const std::string& message) {
    if (!_is_connected || serial != _worker.serial || !_worker.worker) return;
    // Both cases leave the connection up; they differ only in which callback gets the message.
    const auto& tell = unanswered ? on_feed_unanswered : on_feed_notice;
    if (tell) tell(message);
}

// Includes draining workers, so a caller can see threads that outlive a disconnect. The pointers
// stay the manager's to delete.
std::vector<QThread*> GexBotConnectionManager::running_threads() const {
    std::vector<QThread*> out;
    if (_worker.worker && _worker.worker->isRunning()) out.push_back(_worker.worker);
    for (GexBotPollWorker* w : _draining_workers)
        if (w->isRunning()) out.push_back(w);
    return out;
}

// ---- factory registration

void register_gexbot_feed() {
    // Registers two factories that work as a pair: the first builds the provider on a REST source,
    // the second wraps that provider in a manager.
    register_precomputed_feed(
        [](const PrecomputedFeedArgs& args) -> std::shared_ptr<MarketDataProvider> {
            if (!args.instrument) throw FactoryError("The GexBot provider needs an instrument");
            auto rest = std::make_shared<GexBotRest>(args.api_key, 10.0, gexbot_service_options());
            return std::make_shared<GexBotClient>(make_rest_source(std::move(rest)), *args.instrument, args.ticker);
        },
        [](std::shared_ptr<MarketDataProvider> provider,
           std::shared_ptr<FuturesDataProvider> futures) -> std::shared_ptr<FeedConnectionManager> {
            // The provider comes back through its base type, so the cast confirms it is this
            // feed's own; any other type, or null, ends in a FactoryError.
            auto client = std::dynamic_pointer_cast<GexBotClient>(provider);
            if (!client) throw FactoryError("The GexBot connection manager needs the GexBot provider");
            return std::make_shared<GexBotConnectionManager>(std::move(client), std::move(futures));
        });
}

}  // namespace pelko
