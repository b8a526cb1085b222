/*
 * Hands one tick's option chain at a time to a background thread, which computes a frame and puts
 * it in a result box for the owning thread to drain. A job goes through queue_work, run_loop,
 * _do_process and _deliver, and the signal after that only says that the box has something. One
 * mutex guards the pending slot, the busy flag and the box; the stop flag is raised under it too.
 * The owner refuses work and results once it has stopped a running thread. A thread still running
 * when its owner goes is kept in a list with its worker and deleted by a later sweep.
 */
#include "workers/data_worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "core/logger.h"

namespace pelko {

namespace {

// The static is built on first use, and the language makes that initialization thread-safe, which
// matters because both the GUI thread and the worker thread log through it.
const Logger& worker_log() {
    static const Logger log = get_logger("workers.data_worker");
    return log;
}

// A curve's value by strike. NaN strikes are left out: they would break the map's ordering, and
// no row matches them anyway.
std::map<double, double> curve_by_strike(const ExposureCurve& curve) {
    std::map<double, double> out;
    // Lists of unequal length are cut to the shorter one: 5 strikes with 3 values give at most 3
    // entries. A strike that occurs twice keeps its later value.
    const std::size_t n = std::min(curve.strikes.size(), curve.values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double k = curve.strikes[i];
        if (!std::isnan(k)) out[k] = curve.values[i];
    }
    return out;
}

// One value per row of `strikes`: the curve's at that exact strike, else 0.0.
std::vector<double> aligned(const std::vector<double>& strikes, const std::map<double, double>& by_strike) {
    // With rows 5990, 5995, 6000 and a curve holding only 5995 -> 2.5, the column is 0.0, 2.5,
    // 0.0. A zero can therefore mean "no value here", which _cook_net_charm has to allow for.
    std::vector<double> column(strikes.size(), 0.0);
    if (by_strike.empty()) return column;
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        // Every comparison with NaN is false, so the map would take a NaN key as equivalent to one
        // of its own and return that entry's value.
        if (std::isnan(strikes[i])) continue;
        const auto it = by_strike.find(strikes[i]);
        if (it != by_strike.end()) column[i] = it->second;
    }
    return column;
}

// Clears the busy flag however the job ends.
template <class F>
class OnExit {
public:
    explicit OnExit(F f) : _f(std::move(f)) {}
    ~OnExit() { _f(); }
    // A copy would run the action a second time when it is destroyed.
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F _f;
};

// The worker's thread: the worker's run loop, without an event loop.
class DataWorkerLoop final : public QThread {
public:
    explicit DataWorkerLoop(DataWorker* worker) : _worker(worker) {}

protected:
    void run() override { _worker->run_loop(); }

private:
    DataWorker* _worker;
};

// A thread and its worker whose owner let go while the thread still ran. GUI thread only.
struct ReleasedWorker {
    QThread* thread;
    DataWorker* worker;
};
std::vector<ReleasedWorker>& released_workers() {
    static std::vector<ReleasedWorker> released;
    return released;
}

// Deletes the objects of an ended thread.
void end_worker(const ReleasedWorker& r) {
    r.thread->wait();  // returns at once: the thread has ended or never ran
    r.worker->sync_thread_end();
    // What the thread left in Qt's bookkeeping is dropped inside Qt's posted-event handling.
    QCoreApplication::removePostedEvents(r.thread);
    // The thread object holds just a raw pointer to the worker and its run is over, so the worker
    // can go first.
    delete r.worker;
    delete r.thread;
}

// Ends the released workers whose threads have ended since.
void reap_released_workers() {
    // The predicate itself deletes the pair before it returns true. erase_if applies it exactly
    // once per element, so no pair is deleted twice.
    std::erase_if(released_workers(), [](const ReleasedWorker& r) {
        if (r.thread->isRunning()) return false;
        end_worker(r);
        return true;
    });
}

}  // namespace

// ============================================================================================
// DataWorker
// ============================================================================================

DataWorker::DataWorker(std::shared_ptr<GammaCalculator> calculator_, int contract_multiplier,
                       std::optional<MarketSession> market_session, WallClock wall_clock)
    : calculator(std::move(calculator_)),
      _market_session(std::move(market_session)),
      _wall_clock(wall_clock ? std::move(wall_clock) : system_wall_clock()),
      _vanna_calc(0.05, 0.0, 1.0 / 365.0, contract_multiplier),
      _delta_calc(contract_multiplier),
      _charm_calc(0.05, 0.0, 1.0 / 365.0, contract_multiplier),
      _cum_gamma_calc(contract_multiplier) {
    // The check can wait until the body because none of the member initializers uses the
    // calculator.
    if (!calculator) throw std::invalid_argument("DataWorker needs a gamma calculator");
}

bool DataWorker::queue_work(WorkData work_data) {
    {
        // The tests and the hand-over share one lock, so two callers cannot both find the worker
        // idle and overwrite each other's job.
        std::lock_guard lock(_mutex);
        if (stop_requested()) {
            worker_log()->debug("[WORKER] Stopped - tick dropped");
            return false;
        }
        if (_is_processing) {
            worker_log()->debug("[WORKER] Skipping - already processing");
            return false;
        }
        // Set on acceptance, not when the job starts, so a job still waiting in the slot also
        // makes the next tick bounce.
        _is_processing = true;
        _pending = std::move(work_data);
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    _wake.notify_one();
    return true;
}

void DataWorker::request_stop() {
    {
        std::lock_guard lock(_mutex);  // so the run loop cannot miss the wake-up
        _stop_requested.store(true, std::memory_order_relaxed);
    }
    _wake.notify_all();
}

void DataWorker::run_loop() {
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            // The condition is tested before the first sleep and after each wake-up, so a job
            // queued before the loop began is found and a spurious wake-up does nothing.
            _wake.wait(lock, [this] { return _pending.has_value() || stop_requested(); });
            // Stop is tested before the job is taken, so it wins when both are set and the pending
            // job stays unrun.
            if (stop_requested()) break;
        }
        _run_pending();
    }
    worker_log()->info("[WORKER] Worker thread ended");
}

bool DataWorker::is_processing() const {
    std::lock_guard lock(_mutex);
    return _is_processing;
}

std::vector<WorkerResult> DataWorker::take_results() {
    // Everything leaves in one locked step. If two jobs end before the first drain, that drain
    // takes both results and the call for the second signal gets an empty vector.
    std::lock_guard lock(_mutex);
    std::vector<WorkerResult> out(std::make_move_iterator(_results.begin()), std::make_move_iterator(_results.end()));
    _results.clear();
    return out;
}

void DataWorker::sync_thread_end() {
    std::lock_guard lock(_mutex);
}

bool DataWorker::_run_pending() {
    std::optional<WorkData> work;
    {
        std::lock_guard lock(_mutex);
        // Empties the slot while the busy flag stays set, so queue_work keeps refusing until the
        // job has ended.
        work.swap(_pending);
    }
    if (!work) return false;
    _do_process(*work);
    return true;
}

void DataWorker::_deliver(WorkerResult result) {
    {
        std::lock_guard lock(_mutex);
        _results.push_back(std::move(result));
    }
    // Emitted after the unlock: a directly connected receiver that calls take_results would
    // otherwise deadlock on this non-recursive mutex.
    emit results_ready();
}

void DataWorker::_finish_processing() {
    std::lock_guard lock(_mutex);
    _is_processing = false;
}

void DataWorker::_do_process(const WorkData& work) {
    // Declared first and so destroyed last: the busy flag falls only after any result is in the
    // box, on early returns and after a caught exception alike.
    const OnExit done([this] { _finish_processing(); });
    try {
        // A tick without a spot or a chain ends silently, with neither a frame nor an error.
        if (!work.spot_price || !work.options_df || work.options_df->empty()) return;
        const double spot = *work.spot_price;
        if (_abandoned()) return;

        StrikeTable gex_data = calculator->calculate_gex(*work.options_df, work.spot_price);
        if (_abandoned()) return;
        Metrics metrics = calculator->calculate_all_metrics(gex_data, spot);
        metrics.futures_price = Tri<double>::from_optional(work.futures_price);

        // The frame keeps the data's own time; only the expiry clock is moved back by the delay.
        UtcTime timestamp;
        switch (work.data_time.kind()) {
            case Moment::Kind::Instant: timestamp = UtcTime{work.data_time.micros()}; break;
            case Moment::Kind::Wall:
                // A wall reading has no zone of its own, so it is resolved in the exchange's zone,
                // or New York's when none was given.
                timestamp = localize(work.exchange_tz ? work.exchange_tz : us_eastern(),
                                     LocalMicros{std::chrono::microseconds{work.data_time.micros()}});
                break;
            case Moment::Kind::Now: timestamp = _wall_clock(); break;
        }
        // A zero or negative delay counts as none, so the expiry clock never moves forward. A
        // delay of 15 minutes sets it back by 60.0 * 15 = 900 seconds.
        const int delay = work.data_delay_minutes > 0 ? work.data_delay_minutes : 0;
        const UtcTime market_time = timestamp - 60.0 * delay;
        const double ttm = time_to_expiry(Expiration(work.oi_expiration), Moment(market_time),
                                          SessionRef(_market_session), _wall_clock);
        if (_abandoned()) return;

        _cook_exposure_curves(gex_data, *work.options_df, spot, ttm);
        // Has to follow the curve step, which writes the net_charm column that is summed here.
        _cook_net_charm(metrics, &gex_data);

        // The text is the name used in the error message; the first pair reports the field pflip
        // as "zero_gamma".
        for (const auto& [name, level] : {std::pair<const char*, const Tri<double>*>{"zero_gamma", &metrics.pflip},
                                          {"call_wall", &metrics.call_wall},
                                          {"put_wall", &metrics.put_wall},
                                          {"net_gamma", &metrics.net_gamma}}) {
            // Caught below like a calculator failure, so the tick yields an error result instead
            // of a frame.
            if (level->absent()) throw DataWorkerError(std::string("Metrics lack the level '") + name + "'");
        }
        auto package = std::make_shared<DataPackage>();
        package->origin = FrameOrigin::Live;
        package->timestamp = timestamp;
        package->gex_data = share(std::move(gex_data));
        package->options_data = work.options_df;
        package->metrics = std::make_shared<const Metrics>(std::move(metrics));
        package->oi_data = work.oi_data;
        package->oi_expiration = work.oi_expiration;
        // Last check on this thread. A stop that comes later is handled by _drain_results, which
        // discards what it takes once _accepting is false.
        if (_abandoned()) return;
        _deliver({DataPackagePtr(std::move(package)), {}});
    } catch (const std::exception& e) {
        worker_log()->error("[WORKER] Processing failed: {}", e.what());
        if (!_abandoned()) _deliver({nullptr, e.what()});
    }
}

void DataWorker::_cook_exposure_curves(StrikeTable& gex_data, const StrikeTable& options_df, double spot_price,
                                       double ttm) {
    if (gex_data.empty()) return;
    try {
        // These two calculators keep the time to expiry as state, so it must be set before their
        // curves are computed.
        _vanna_calc.ttm = ttm;
        _charm_calc.ttm = ttm;
        // A copy, so the strikes do not depend on the table while columns are being added to it.
        const std::vector<double> strikes = gex_data.column("strike");
        // An empty curve still gives a column, all zeros. The columns are written one by one, so
        // if the charm curve throws, net_vanna stays while net_charm and the later ones are not
        // written by this call.
        gex_data.set_column("net_vanna", aligned(strikes, curve_by_strike(_vanna_calc.calculate_curve(options_df, spot_price))));
        gex_data.set_column("net_charm", aligned(strikes, curve_by_strike(_charm_calc.calculate_curve(options_df, spot_price))));
        gex_data.set_column("net_delta", aligned(strikes, curve_by_strike(_delta_calc.calculate_curve(options_df, spot_price))));
        // The cumulative curve is built from the GEX table, with the open interest the
        // calculator put there; an empty curve leaves the column out.
        const std::map<double, double> cum = curve_by_strike(_cum_gamma_calc.calculate_curve(gex_data, spot_price));
        if (!cum.empty()) gex_data.set_column("cum_gamma", aligned(strikes, cum));
    } catch (const std::exception& e) {
        // The failure stops here, so the frame can still go out without the missing columns.
        worker_log()->debug("[WORKER] Exposure-curve cook skipped: {}", e.what());
    }
}

void DataWorker::_cook_net_charm(Metrics& metrics, const StrikeTable* gex_data) {
    try {
        if (gex_data == nullptr) throw DataWorkerError("no per-strike table");
        const std::vector<double>& charm = gex_data->column("net_charm");
        // Tells a real zero sum from a column with no values: 2, -2, 0 gives a total of 0, while
        // 0, 0, 0 gives null. NaN also counts as nonzero, but it makes the total NaN and the
        // finite test turns that into null.
        bool has_dish = false;
        double total = 0.0;
        for (double v : charm) {
            if (v != 0.0) has_dish = true;
            total += v;
        }
        // An unknown total is never reported as 0 (nor as NaN).
        if (has_dish && std::isfinite(total)) metrics.charm_total = total;
        else metrics.charm_total = std::nullopt;
    } catch (const std::exception& e) {
        metrics.charm_total = std::nullopt;
        worker_log()->debug("[WORKER] Net charm cook skipped: {}", e.what());
    }
}

// ============================================================================================
// DataWorkerThread
// ============================================================================================

DataWorkerThread::DataWorkerThread(std::shared_ptr<GammaCalculator> calculator, int contract_multiplier,
                                   std::optional<MarketSession> market_session, DataWorkerThreadOptions options)
    : _stop_wait_ms(options.stop_wait_ms > 0 ? options.stop_wait_ms : 0) {
    _worker = new DataWorker(std::move(calculator), contract_multiplier, std::move(market_session),
                             std::move(options.wall_clock));
    _thread = new DataWorkerLoop(_worker);
    _thread->setObjectName(QStringLiteral("DataWorker"));

    // Results come over to this thread, where stop() can still refuse them.
    connect(_worker, &DataWorker::results_ready, this, &DataWorkerThread::_drain_results);
    reap_released_workers();
}

DataWorkerThread::~DataWorkerThread() {
    // A thread that was already stopped and parked is not waited for a second time.
    if (_thread->isRunning() && !_stopped) stop();
    // Asked again because stop() may have run out of time.
    if (_thread->isRunning()) {
        // Never destroyed while it runs: kept in the released list until it has ended.
        released_workers().push_back({_thread, _worker});
        worker_log()->warn("[WORKER] Released while its thread still runs; it is deleted once it has ended");
    } else {
        end_worker({_thread, _worker});
    }
    QCoreApplication::removePostedEvents(this);
    reap_released_workers();
}

// A returned pointer holds only until a later sweep finds that thread ended and deletes it.
std::vector<QThread*> DataWorkerThread::released_threads() {
    reap_released_workers();
    std::vector<QThread*> out;
    for (const ReleasedWorker& r : released_workers()) out.push_back(r.thread);
    return out;
}

void DataWorkerThread::start() {
    if (_stopped) {
        worker_log()->warn("[WORKER] A stopped worker is not started again");
        return;
    }
    if (_thread->isRunning()) return;
    _thread->start();  // runs the worker's loop, not an event loop
    worker_log()->info("[WORKER] Background data worker started");
}

void DataWorkerThread::stop(std::optional<int> wait_ms) {
    // Returning before any flag changes means that a stop() ahead of the first start() does not
    // prevent that start.
    if (!_thread->isRunning()) return;
    // Negative waits become 0, since QDeadlineTimer reads -1 as no deadline at all.
    const int wait = wait_ms ? std::max(*wait_ms, 0) : _stop_wait_ms;
    // Cleared before the wait, so results whose signal is already queued to this thread are
    // discarded when they are drained.
    _accepting = false;
    _stopped = true;
    // disconnect returns false when nothing was connected, which is normal here and merely logged.
    if (!disconnect(this, &DataWorkerThread::data_ready, nullptr, nullptr))
        worker_log()->debug("[WORKER] data_ready signal already disconnected");
    if (!disconnect(this, &DataWorkerThread::error_occurred, nullptr, nullptr))
        worker_log()->debug("[WORKER] error_occurred signal already disconnected");
    _worker->request_stop();
    if (!_thread->wait(QDeadlineTimer(wait))) {
        _parked = true;
        worker_log()->warn("[WORKER] Thread didn't stop within {} ms; parked until it ends", wait);
        return;
    }
    _worker->sync_thread_end();
    worker_log()->info("[WORKER] Background data worker stopped");
}

bool DataWorkerThread::queue_work(std::optional<double> spot_price, StrikeTablePtr options_df, OiData oi_data,
                                  std::optional<std::string> oi_expiration, std::optional<double> futures_price,
                                  Moment data_time, const date::time_zone* exchange_tz, int data_delay_minutes) {
    // Whether the thread runs is not asked: a job queued before start() waits in the slot, and
    // further ticks are refused until it has run.
    if (!_accepting) return false;
    WorkData work;
    work.spot_price = spot_price;
    work.options_df = std::move(options_df);
    if (!oi_data.empty()) work.oi_data = std::move(oi_data);
    work.oi_expiration = std::move(oi_expiration);
    work.futures_price = futures_price;
    work.data_time = data_time;
    work.exchange_tz = exchange_tz;
    work.data_delay_minutes = data_delay_minutes;
    return _worker->queue_work(std::move(work));
}

std::vector<QThread*> DataWorkerThread::running_threads() const {
    if (_thread->isRunning()) return {_thread};
    return {};
}

bool DataWorkerThread::is_running() const { return _thread->isRunning(); }

// Runs on this object's thread, because Qt's default connection queues a signal that is emitted
// from another one.
void DataWorkerThread::_drain_results() {
    for (WorkerResult& result : _worker->take_results()) {
        // Tested for each result, because a receiver of the previous one may have called stop()
        // during this loop.
        if (!_accepting) continue;
        if (result.frame) emit data_ready(std::move(result.frame));
        else emit error_occurred(QString::fromStdString(result.error));
    }
}

}  // namespace pelko
