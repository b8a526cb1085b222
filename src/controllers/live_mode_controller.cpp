#include "controllers/live_mode_controller.h"

#include <stdexcept>
#include <utility>

#include <date/tz.h>
#include <fmt/format.h>

#include "managers/data_coordinator.h"
#include "core/logger.h"

namespace pelko {

namespace {

const Logger& log() {
    static const Logger logger = get_logger("controllers.live_mode_controller");
    return logger;
}

// The exchange's zone of the feed's instrument; none when the name is unknown (the worker then
// uses its own fallback).
const date::time_zone* exchange_zone(const MarketDataProvider* provider) {
    if (provider == nullptr) return nullptr;
    try {
        return date::locate_zone(provider->instrument().market_session().timezone());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

LiveModeController::LiveModeController(std::shared_ptr<MarketDataProvider> data_provider,
                                       DataCoordinator& data_coordinator, DataWorkerThread& data_worker)
    : LiveModeController(std::move(data_provider), data_coordinator, data_worker, Options{}) {}

LiveModeController::LiveModeController(std::shared_ptr<MarketDataProvider> data_provider,
                                       DataCoordinator& data_coordinator, DataWorkerThread& data_worker,
                                       Options options)
    : _provider(std::move(data_provider)),
      _coordinator(&data_coordinator),
      _worker(&data_worker),
      _exchange_tz(exchange_zone(_provider.get())),
      _cadence(std::move(options.monotonic_clock)) {
    _refresh_timer.setSingleShot(false);
    connect(&_refresh_timer, &QTimer::timeout, this, &LiveModeController::_on_refresh_timer);
    connect(&data_worker, &DataWorkerThread::data_ready, this, &LiveModeController::_on_worker_data_ready);
    connect(&data_worker, &DataWorkerThread::error_occurred, this, &LiveModeController::_on_worker_error);
}

LiveModeController::~LiveModeController() { _refresh_timer.stop(); }

int LiveModeController::_series_interval_ms() const {
    return static_cast<int>(_coordinator->chart_series_interval() * 1000.0);
}

void LiveModeController::start(int refresh_interval_ms) {
    const int timer_ms = _cadence.start(refresh_interval_ms, _series_interval_ms());
    _is_running = true;
    _refresh_timer.start(timer_ms);
    if (_cadence.is_streaming()) {
        log()->info("[LIVE] Started in streaming mode");
    } else {
        log()->info(fmt::format("[LIVE] Started with {}ms display interval (timer: {}ms)", refresh_interval_ms, timer_ms));
    }
}

void LiveModeController::stop() {
    _refresh_timer.stop();
    if (!_is_running) return;
    _is_running = false;
    log()->info("[LIVE] Stopped");
}

void LiveModeController::set_refresh_rate(double interval_seconds) {
    const int interval_ms = LiveRefreshCadence::interval_ms_from_seconds(interval_seconds);
    if (!_is_running) return;  // the next start takes its interval from its own argument
    stop();
    start(interval_ms);
}

void LiveModeController::_on_refresh_timer() {
    try {
        // The gate's slot is taken before the busy test: a tick that then finds the worker busy
        // or the data short still uses it up.
        if (!_cadence.pass_streaming_gate()) return;
        if (_worker_pending) return;

        const std::optional<double> spot_price = _provider->get_current_spot_price();
        StrikeTablePtr options_df = _provider->get_current_options_data();
        // The worker ends a job without spot or rows silently; such a job would leave the
        // pending flag set for good, so it is never handed over.
        if (std::optional<std::string> wait = LiveRefreshCadence::chain_wait_message(spot_price, options_df.get())) {
            // A spot the feed did send, refused as absurd, is told as such: waiting will not mend it.
            if (!spot_price && _provider->refused_spot_price()) wait = std::string(IMPLAUSIBLE_SPOT_TEXT);
            _warn_no_data(*wait);
            return;
        }

        std::optional<double> futures_price;
        if (const auto& futures = _coordinator->futures_provider(); futures && futures->is_available())
            futures_price = futures->get_price();
        const std::optional<UtcTime> data_time = _provider->get_data_time();
        OiData oi_data = _provider->get_oi_data();
        std::optional<std::string> oi_expiration = _provider->get_oi_expiration();
        const int data_delay_minutes = _provider->get_data_delay_minutes();

        if (_worker.isNull()) return;
        // A refusal (still busy with an earlier job) drops the tick; the next one tries again.
        if (_worker->queue_work(spot_price, std::move(options_df), std::move(oi_data), std::move(oi_expiration),
                                futures_price, Moment(data_time), _exchange_tz, data_delay_minutes))
            _worker_pending = true;
    } catch (const std::exception& e) {
        _on_tick_failure(e);
    } catch (...) {
        _on_tick_failure(std::runtime_error("unknown error"));
    }
}

void LiveModeController::_on_tick_failure(const std::exception& error) {
    _worker_pending = false;
    switch (classify_refresh_failure(error)) {
        case RefreshFailure::ConnectionLost:
            log()->debug("[LIVE] Connection lost during refresh");
            return;
        case RefreshFailure::ConnectionInterrupted:
            log()->debug(fmt::format("[LIVE] Connection interrupted: {}", error.what()));
            return;
        case RefreshFailure::Other:
            log()->error(fmt::format("[LIVE] Refresh error: {}", error.what()));
            emit error_occurred(QString::fromStdString(error.what()));
            return;
    }
}

void LiveModeController::_warn_no_data(const std::string& message) {
    if (!_cadence.wait_warning_due()) return;
    log()->warn("[LIVE] " + message);
    emit error_occurred(QString::fromStdString(message));
}

DataPackagePtr LiveModeController::_enrich(const DataPackagePtr& frame, const char* tag) {
    // A failed enrichment still shows the frame, marked unsaved; the worker's frame stays as it was.
    const auto unsaved = [&] { return with_changes(*frame, [](DataPackage& f, Metrics&) { f.snapshot_saved = false; }); };
    try {
        return _coordinator->process_live_frame(frame);
    } catch (const std::exception& e) {
        log()->error(fmt::format("{} Live frame enrichment failed: {}", tag, e.what()));
    } catch (...) {
        log()->error(fmt::format("{} Live frame enrichment failed: unknown error", tag));
    }
    return unsaved();
}

void LiveModeController::_on_worker_data_ready(DataPackagePtr data_package) {
    _worker_pending = false;
    if (!_is_running) {
        log()->debug("[LIVE] Dropping a frame delivered after stop");
        return;
    }
    const auto report = [this](const char* what) {
        log()->error(fmt::format("[LIVE] Worker callback error: {}", what));
        emit error_occurred(QString::fromUtf8(what));
    };
    try {
        _note_first_data();
        if (!data_package) throw std::invalid_argument("empty frame");
        // The worker's frame is shared read-only; the live step hands back a new one whose tables
        // stay shared with it.
        DataPackagePtr frame = _enrich(data_package, "[LIVE]");
        // Frames that are not shown were still enriched and offered for recording above.
        if (_cadence.display_due()) emit snapshot_ready(std::move(frame));
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown error");
    }
}

void LiveModeController::_note_first_data() {
    if (_has_received_data) return;
    // Before the enrichment: the owner's switch to the live view runs before the first frame is
    // processed and shown.
    _has_received_data = true;
    emit first_data_received();
    log()->info("[LIVE] First data received");
}

void LiveModeController::process_precomputed(const DataPackagePtr& data_package) {
    const auto report = [](const char* what) {
        log()->error(fmt::format("[PRECOMPUTED] snapshot handling failed: {}", what));
    };
    try {
        _note_first_data();
        if (!data_package) throw std::invalid_argument("empty frame");
        emit snapshot_ready(_enrich(data_package, "[PRECOMPUTED]"));
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown error");
    }
}

void LiveModeController::_on_worker_error(const QString& error_msg) {
    // Reported whether running or not: a failure of a job in flight at stop still counts.
    _worker_pending = false;
    log()->error("[LIVE] Worker error: " + error_msg.toStdString());
    emit error_occurred(error_msg);
}

}  // namespace pelko
