#pragma once
// The raw feed's background data worker: turns one tick's option chain into a live frame (GEX by
// strike, the levels and metrics, the vanna, charm, delta and cumulative gamma dishes, Net Charm)
// on a thread of its own, one job at a time.
//
// Threads:
// - `DataWorkerThread` lives on the GUI thread: it is built, started, stopped, fed (`queue_work`)
//   and destroyed there, and its `data_ready` / `error_occurred` are emitted there, in the order
//   the jobs ended. They are the only outputs: the relay is what drops a result that arrives
//   after `stop()`.
// - The worker's `QThread` runs `DataWorker::run_loop`: it waits for a job, runs `_do_process`
//   and the cooks, and waits again; it has no event loop. What crosses is immutable and shared:
//   the chain (`StrikeTablePtr`, never copied) in, the frame (`DataPackagePtr`) out. Both cross
//   through the worker's own std::mutex (the pending job with its wake-up, the result box, the
//   busy flag), never as arguments of a queued Qt call: the one queued signal (`results_ready`)
//   only wakes the GUI side, so every hand-over is ordered where the thread sanitizer can see it.
//   The mutex is never held while computing or emitting.
// - The `GammaCalculator` is shared with the data coordinator on the GUI thread (see its own
//   thread rules); the worker holds it by shared ownership, so a thread that outlives its owner
//   still computes on a live object.
// - Stopping never terminates a thread: `stop()` raises the worker's stop flag (checked between
//   the stages of a job), wakes the run loop so it returns, and waits a bounded time. A thread
//   still running after that is parked: listed by `running_threads()` until it ends. The owner keeps a parked
//   `DataWorkerThread` alive; one dropped all the same leaves its thread and worker in a released
//   list (`released_threads()`), deleted by the first construction, destruction or list read
//   after the thread has ended. Nothing is connected to the thread's own signals.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>


#include "analytics/charm_curve.h"
#include "analytics/delta_curve.h"
#include "analytics/gamma_calculator.h"
#include "analytics/gamma_cumulative_curve.h"
#include "analytics/vanna_curve.h"
#include "contract/feed_contract.h"
#include "contract/strike_table.h"
#include "core/instruments.h"
#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "core/market_time.h"

class QThread;

namespace pelko {

// One tick's inputs (`work_data`).
struct WorkData {
    std::optional<double> spot_price;   // index points, passed through unchanged
    StrikeTablePtr options_df;          // the tick's chain, shared, never copied
    std::optional<OiData> oi_data;      // a copy of the provider's map; none when it was empty
    std::optional<std::string> oi_expiration;  // "YYYYMMDD"; none = the live expiry
    std::optional<double> futures_price;
    // The market time of the data: an instant, a naive wall reading of the exchange, or Now
    // (no data time: the frame takes the current time).
    Moment data_time;
    const date::time_zone* exchange_tz = nullptr;  // none = New York
    int data_delay_minutes = 0;
};

// A job step that cannot go on (a level the metrics lack).
class DataWorkerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One ended job as the GUI thread receives it: a frame, or the failure's text.
struct WorkerResult {
    DataPackagePtr frame;
    std::string error;  // set exactly when frame is null
};

class DataWorker final : public QObject {
    Q_OBJECT

public:
    // `wall_clock` answers "now" for a frame without a data time and for the expiry clock.
    explicit DataWorker(std::shared_ptr<GammaCalculator> calculator, int contract_multiplier = 100,
                        std::optional<MarketSession> market_session = std::nullopt, WallClock wall_clock = {});

    // Any thread. True when the job was accepted; false while one is queued or running (the tick
    // is dropped, never queued behind it) and after stop was requested.
    bool queue_work(WorkData work_data);
    // Any thread: a job is queued or running.
    bool is_processing() const;
    // Any thread: the results of the jobs ended since the last call, oldest first.
    std::vector<WorkerResult> take_results();

    // Any thread: later jobs are refused, a job not yet started never runs, a running one is
    // abandoned at its next stage, and the run loop returns.
    void request_stop();
    bool stop_requested() const { return _stop_requested.load(std::memory_order_relaxed); }

    // The worker thread's body: runs each handed-over job until stop is requested.
    void run_loop();
    // Called by whoever takes the worker over after its thread has ended: orders everything the
    // thread wrote (its last act is an unlock of the same mutex) before what the taker does next.
    void sync_thread_end();
    // Runs one job on the calling thread, where no thread is involved (a recorder that drives
    // the worker itself); its result goes to the result box.
    void process(const WorkData& work_data) { _do_process(work_data); }

    std::shared_ptr<GammaCalculator> calculator;

signals:
    // Emitted on the worker's thread after a result was put in the box.
    void results_ready();

private:
    friend struct DataWorkerProbe;

    // Runs the pending job, if any, on the calling thread; true when one ran.
    bool _run_pending();
    // The job; runs on the worker's thread. Its result goes to the result box.
    void _do_process(const WorkData& work_data);
    // Writes the dish columns into `gex_data`; a failure keeps what was written and is logged.
    void _cook_exposure_curves(StrikeTable& gex_data, const StrikeTable& options_df, double spot_price, double ttm);
    // Writes `charm_total`: the sum of the `net_charm` dish, null when it has none.
    static void _cook_net_charm(Metrics& metrics, const StrikeTable* gex_data);

    void _deliver(WorkerResult result);
    void _finish_processing();
    bool _abandoned() const { return stop_requested(); }

    std::optional<MarketSession> _market_session;
    WallClock _wall_clock;
    VannaCurve _vanna_calc;
    DeltaCurve _delta_calc;
    CharmCurve _charm_calc;
    GammaCumulativeCurve _cum_gamma_calc;
    mutable std::mutex _mutex;
    bool _is_processing = false;          // guarded by _mutex
    std::optional<WorkData> _pending;     // guarded by _mutex
    std::deque<WorkerResult> _results;    // guarded by _mutex
    std::condition_variable _wake;        // a pending job or a stop request
    std::atomic<bool> _stop_requested{false};
};

struct DataWorkerThreadOptions {
    WallClock wall_clock;          // empty = the system clock
    int stop_wait_ms = 5000;       // how long stop() waits before it parks the thread
};

class DataWorkerThread final : public QObject {
    Q_OBJECT

public:
    explicit DataWorkerThread(std::shared_ptr<GammaCalculator> calculator, int contract_multiplier = 100,
                              std::optional<MarketSession> market_session = std::nullopt,
                              DataWorkerThreadOptions options = {});
    // A thread still running here is never destroyed: it is stopped (or left parked) and its
    // objects delete themselves once it has ended.
    ~DataWorkerThread() override;
    DataWorkerThread(const DataWorkerThread&) = delete;
    DataWorkerThread& operator=(const DataWorkerThread&) = delete;

    // Starts the worker's thread; nothing when it runs already or after stop().
    void start();
    // Drops every later frame and failure, disconnects the receivers, stops the worker and waits
    // up to `wait_ms` (none: stop_wait_ms; the exit path passes its share of the exit budget); a
    // thread still running then is parked. Nothing for a thread not running.
    void stop(std::optional<int> wait_ms = std::nullopt);
    // Builds the job from the tick's inputs; true when the worker accepted it. An empty open-
    // interest map travels as none.
    bool queue_work(std::optional<double> spot_price, StrikeTablePtr options_df, OiData oi_data = {},
                    std::optional<std::string> oi_expiration = std::nullopt,
                    std::optional<double> futures_price = std::nullopt, Moment data_time = {},
                    const date::time_zone* exchange_tz = nullptr, int data_delay_minutes = 0);

    // The worker thread while it runs (parked after a stop that timed out included), for the
    // exit path's wait.
    std::vector<QThread*> running_threads() const;
    bool is_running() const;
    bool is_parked() const { return _parked && is_running(); }

    // Threads of dropped DataWorkerThreads that still run (the ended ones are deleted first).
    static std::vector<QThread*> released_threads();

    QThread* worker_thread() const { return _thread; }
    DataWorker* worker() const { return _worker; }

signals:
    // Emitted on the GUI thread, in the order the frames were computed.
    void data_ready(pelko::DataPackagePtr package);
    void error_occurred(const QString& message);

private:
    void _drain_results();

    int _stop_wait_ms;
    QThread* _thread = nullptr;   // owned; handed to the released list when dropped while running
    DataWorker* _worker = nullptr;
    bool _accepting = true;       // GUI thread only: false from stop() on
    bool _stopped = false;
    bool _parked = false;
};

}  // namespace pelko
