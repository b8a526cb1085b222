#include "workers/data_worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

#include <QDeadlineTimer>
#include <QThread>

#include "utils/logger.h"

namespace pelko {

namespace {

const Logger& worker_log() {
    static const Logger log = get_logger("workers.data_worker");
    return log;
}

// A curve's value by strike. NaN strikes are left out: they would break the map's ordering, and
// no row matches them anyway.
std::map<double, double> curve_by_strike(const ExposureCurve& curve) {
    std::map<double, double> out;
    const std::size_t n = std::min(curve.strikes.size(), curve.values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double k = curve.strikes[i];
        if (!std::isnan(k)) out[k] = curve.values[i];
    }
    return out;
}

// One value per row of `strikes`: the curve's at that exact strike, else 0.0.
std::vector<double> aligned(const std::vector<double>& strikes, const std::map<double, double>& by_strike) {
    std::vector<double> column(strikes.size(), 0.0);
    if (by_strike.empty()) return column;
    for (std::size_t i = 0; i < strikes.size(); ++i) {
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
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F _f;
};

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
    if (!calculator) throw std::invalid_argument("DataWorker needs a gamma calculator");
    // Queued even while the worker still lives on the caller's thread: a job never runs inside
    // queue_work.
    connect(this, &DataWorker::_process_requested, this, &DataWorker::_run_pending, Qt::QueuedConnection);
}

bool DataWorker::queue_work(WorkData work_data) {
    {
        std::lock_guard lock(_mutex);
        if (stop_requested()) {
            worker_log()->debug("[WORKER] Stopped - tick dropped");
            return false;
        }
        if (_is_processing) {
            worker_log()->debug("[WORKER] Skipping - already processing");
            return false;
        }
        _is_processing = true;
        _pending = std::move(work_data);
    }
    emit _process_requested();
    return true;
}

bool DataWorker::is_processing() const {
    std::lock_guard lock(_mutex);
    return _is_processing;
}

std::vector<WorkerResult> DataWorker::take_results() {
    std::lock_guard lock(_mutex);
    std::vector<WorkerResult> out(std::make_move_iterator(_results.begin()), std::make_move_iterator(_results.end()));
    _results.clear();
    return out;
}

void DataWorker::_sync_thread_end() {
    std::lock_guard lock(_mutex);
}

void DataWorker::_run_pending() {
    std::optional<WorkData> work;
    {
        std::lock_guard lock(_mutex);
        work.swap(_pending);
    }
    if (work) _do_process(*work);
}

void DataWorker::_deliver(WorkerResult result) {
    {
        std::lock_guard lock(_mutex);
        _results.push_back(std::move(result));
    }
    emit results_ready();
}

void DataWorker::_finish_processing() {
    std::lock_guard lock(_mutex);
    _is_processing = false;
}

void DataWorker::_do_process(const WorkData& work) {
    const OnExit done([this] { _finish_processing(); });
    try {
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
                timestamp = localize(work.exchange_tz ? work.exchange_tz : us_eastern(),
                                     LocalMicros{std::chrono::microseconds{work.data_time.micros()}});
                break;
            case Moment::Kind::Now: timestamp = _wall_clock(); break;
        }
        const int delay = work.data_delay_minutes > 0 ? work.data_delay_minutes : 0;
        const UtcTime market_time = timestamp - 60.0 * delay;
        const double ttm = time_to_expiry(Expiration(work.oi_expiration), Moment(market_time),
                                          SessionRef(_market_session), _wall_clock);
        if (_abandoned()) return;

        _cook_exposure_curves(gex_data, *work.options_df, spot, ttm);
        _cook_net_charm(metrics, &gex_data);

        for (const auto& [name, level] : {std::pair<const char*, const Tri<double>*>{"zero_gamma", &metrics.pflip},
                                          {"call_wall", &metrics.call_wall},
                                          {"put_wall", &metrics.put_wall},
                                          {"net_gamma", &metrics.net_gamma}}) {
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
        _vanna_calc.ttm = ttm;
        _charm_calc.ttm = ttm;
        const std::vector<double> strikes = gex_data.column("strike");
        gex_data.set_column("net_vanna", aligned(strikes, curve_by_strike(_vanna_calc.calculate_curve(options_df, spot_price))));
        gex_data.set_column("net_charm", aligned(strikes, curve_by_strike(_charm_calc.calculate_curve(options_df, spot_price))));
        gex_data.set_column("net_delta", aligned(strikes, curve_by_strike(_delta_calc.calculate_curve(options_df, spot_price))));
        // The cumulative curve is built from the GEX table, with the open interest the
        // calculator put there; an empty curve leaves the column out.
        const std::map<double, double> cum = curve_by_strike(_cum_gamma_calc.calculate_curve(gex_data, spot_price));
        if (!cum.empty()) gex_data.set_column("cum_gamma", aligned(strikes, cum));
    } catch (const std::exception& e) {
        worker_log()->debug("[WORKER] Exposure-curve cook skipped: {}", e.what());
    }
}

void DataWorker::_cook_net_charm(Metrics& metrics, const StrikeTable* gex_data) {
    try {
        if (gex_data == nullptr) throw DataWorkerError("no per-strike table");
        const std::vector<double>& charm = gex_data->column("net_charm");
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
    auto worker = std::make_unique<DataWorker>(std::move(calculator), contract_multiplier, std::move(market_session),
                                               std::move(options.wall_clock));
    _thread = new QThread();
    _thread->setObjectName(QStringLiteral("DataWorker"));
    _worker = worker.release();
    _worker->moveToThread(_thread);

    // Results come over to this thread, where stop() can still refuse them.
    connect(_worker, &DataWorker::results_ready, this, &DataWorkerThread::_drain_results);
    // The thread's last act orders everything it wrote before whoever takes its objects over.
    connect(_thread, &QThread::finished, _worker, [worker = _worker] { worker->_sync_thread_end(); },
            Qt::DirectConnection);
    connect(_thread, &QThread::finished, this, [this] {
        if (_parked) worker_log()->info("[WORKER] Parked worker thread has ended");
    });
    // Once the owner has let go of a thread that was still running, its end cleans up after it.
    // The context is the thread object itself (on the GUI thread), which outlives this object.
    connect(_thread, &QThread::finished, _thread, [detached = _detached, thread = _thread, worker = _worker] {
        if (!*detached) return;
        thread->wait();
        worker->_sync_thread_end();
        delete worker;
        thread->deleteLater();
    });
}

DataWorkerThread::~DataWorkerThread() {
    if (_thread->isRunning() && !_stopped) stop();
    if (_thread->isRunning()) {
        *_detached = true;
        worker_log()->warn("[WORKER] Released while its thread still runs; it is deleted once it has ended");
        return;
    }
    _thread->wait();  // returns at once: the thread has ended or never ran
    _worker->_sync_thread_end();
    delete _worker;
    delete _thread;
}

void DataWorkerThread::start() {
    if (_stopped) {
        worker_log()->warn("[WORKER] A stopped worker is not started again");
        return;
    }
    if (_thread->isRunning()) return;
    _thread->start();
    worker_log()->info("[WORKER] Background data worker started");
}

void DataWorkerThread::stop(std::optional<int> wait_ms) {
    if (!_thread->isRunning()) return;
    const int wait = wait_ms ? std::max(*wait_ms, 0) : _stop_wait_ms;
    _accepting = false;
    _stopped = true;
    if (!disconnect(this, &DataWorkerThread::data_ready, nullptr, nullptr))
        worker_log()->debug("[WORKER] data_ready signal already disconnected");
    if (!disconnect(this, &DataWorkerThread::error_occurred, nullptr, nullptr))
        worker_log()->debug("[WORKER] error_occurred signal already disconnected");
    _worker->request_stop();
    _thread->quit();
    if (!_thread->wait(QDeadlineTimer(wait))) {
        _parked = true;
        worker_log()->warn("[WORKER] Thread didn't stop within {} ms; parked until it ends", wait);
        return;
    }
    _worker->_sync_thread_end();
    worker_log()->info("[WORKER] Background data worker stopped");
}

bool DataWorkerThread::queue_work(std::optional<double> spot_price, StrikeTablePtr options_df, OiData oi_data,
                                  std::optional<std::string> oi_expiration, std::optional<double> futures_price,
                                  Moment data_time, const date::time_zone* exchange_tz, int data_delay_minutes) {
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

void DataWorkerThread::_drain_results() {
    for (WorkerResult& result : _worker->take_results()) {
        if (!_accepting) continue;
        if (result.frame) emit data_ready(std::move(result.frame));
        else emit error_occurred(QString::fromStdString(result.error));
    }
}

}  // namespace pelko
