#pragma once
// The raw feed's refresh loop. A timer asks the provider for spot and chain, checks the chain is
// worth computing and hands it to the background data worker; each frame that comes back is
// copied into a frame of our own (the tables stay shared), passed through the coordinator's live
// step (enrichment, fitness, series, recording) and offered for display no faster than the
// user's display rate. The timer runs at the shorter of the display and the recording interval,
// so the day file keeps its cadence whatever the display rate; streaming polls every 50 ms and
// dispatches at most twice a second. Timing and the chain gates live in `LiveRefreshCadence`.
//
// Threads: GUI thread only, no lock. The worker's `data_ready` / `error_occurred` are emitted on
// the GUI thread already (see the data worker), so they reach the slots directly. The controller's
// own signals reach the owner directly: its display step runs inside `snapshot_ready`.
//
// Failures never leave the loop: a failed tick is caught and classified (a lost connection is a
// quiet DEBUG line, the owner learns of it from its connection manager), a failed enrichment
// still shows the frame, marked unsaved. Every job handed over ends in exactly one answer of the
// worker, which clears the pending flag.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "contract/feed_contract.h"
#include "controllers/live_refresh_cadence.h"
#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "workers/data_worker.h"

namespace date {
class time_zone;
}

namespace pelko {

namespace detail {
struct LiveModeControllerProbe;
}

class DataCoordinator;

class LiveModeController final : public QObject {
    Q_OBJECT

public:
    static constexpr int MIN_STRIKES_REQUIRED = LiveRefreshCadence::MIN_STRIKES_REQUIRED;
    static constexpr int MIN_VALID_PRICES = LiveRefreshCadence::MIN_VALID_PRICES;

    struct Options {
        MonotonicClock monotonic_clock;  // empty: the process's steady clock
    };

    // Neither the coordinator nor the worker is owned; both must outlive the controller (the
    // worker is watched all the same: once it is gone, ticks hand nothing over). The worker
    // thread need not be started yet.
    LiveModeController(std::shared_ptr<MarketDataProvider> data_provider, DataCoordinator& data_coordinator,
                       DataWorkerThread& data_worker, Options options);
    LiveModeController(std::shared_ptr<MarketDataProvider> data_provider, DataCoordinator& data_coordinator,
                       DataWorkerThread& data_worker);
    ~LiveModeController() override;
    LiveModeController(const LiveModeController&) = delete;
    LiveModeController& operator=(const LiveModeController&) = delete;

    // Starts (or restarts) the loop: 0 streams, otherwise the display interval in milliseconds.
    void start(int refresh_interval_ms = 1000);
    // Stops the loop; harmless when stopped. A job in flight still ends: its frame is dropped.
    void stop();
    // A new update rate in seconds (0 or less streams); restarts the loop only when running.
    void set_refresh_rate(double interval_seconds);
    // Re-arms first_data_received for a new connection.
    void reset_first_data_flag() { _has_received_data = false; }
    // A package the pre-computed feed delivered, computed already: the same step as a worker
    // frame (first-data signal, the coordinator's live step, a failed enrichment shown unsaved),
    // but every package is offered for display, whether or not the loop runs.
    void process_precomputed(const DataPackagePtr& data_package);


    bool is_running() const { return _is_running; }
    bool is_streaming() const { return _cadence.is_streaming(); }
    bool worker_pending() const { return _worker_pending; }
    bool has_received_data() const { return _has_received_data; }
    const date::time_zone* exchange_tz() const { return _exchange_tz; }
    const QTimer& refresh_timer() const { return _refresh_timer; }


signals:
    // A processed frame (its `snapshot_saved` set) is due on screen.
    void snapshot_ready(pelko::DataPackagePtr data_package);
    void first_data_received();
    // A wait warning, a refresh failure that is no lost connection, a frame-path or worker failure.
    void error_occurred(const QString& message);

private:
    friend struct detail::LiveModeControllerProbe;

    // The recording interval in whole milliseconds, read anew from the coordinator.
    int _series_interval_ms() const;
    // The timer's tick; tests call it through the probe instead of waiting for the timer.
    void _on_refresh_timer();
    // The worker's answers.
    void _on_worker_data_ready(pelko::DataPackagePtr data_package);
    void _on_worker_error(const QString& error_msg);
    void _warn_no_data(const std::string& message);
    void _on_tick_failure(const std::exception& error);
    // Runs the coordinator's live step on the frame and records its answer in the frame; `tag`
    // opens the failure's log line.
    DataPackagePtr _enrich(const DataPackagePtr& frame, const char* tag);
    void _note_first_data();

    std::shared_ptr<MarketDataProvider> _provider;
    DataCoordinator* _coordinator;
    QPointer<DataWorkerThread> _worker;
    const date::time_zone* _exchange_tz = nullptr;
    bool _is_running = false;
    bool _worker_pending = false;
    bool _has_received_data = false;
    LiveRefreshCadence _cadence;
    QTimer _refresh_timer;
};

}  // namespace pelko
