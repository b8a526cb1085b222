// The data coordinator's trading-day follow and throttled recording. The day is followed on the
// frames themselves and only moves forward; fit frames are recorded at the recording interval,
// whatever the frame rate, by the one commit cadence on the monotonic clock.

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "data/history_files.h"
#include "data/history_manager.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

// The first row of a session waits at most this long for open interest.
constexpr double OI_WAIT_S = 60.0;

}  // namespace

bool DataCoordinator::_commit_due(double now, std::optional<double> last) const {
    return commit_due(now, last, cadence());
}

bool DataCoordinator::_is_new_trading_day(const DataPackage& data_package) const {
    if (!_history || !data_package.timestamp || !_live_series_day) return false;
    try {
        return _history->trading_day_of(_resolve_epoch(*data_package.timestamp)) > *_live_series_day;
    } catch (const std::exception&) {
        return false;
    }
}

void DataCoordinator::_follow_trading_day(DataPackage& data_package, Metrics& metrics) {
    if (!_history || !frame_is_complete(data_package)) return;
    if (!data_package.timestamp) return;
    const TradingDay day = _history->trading_day_of(_resolve_epoch(*data_package.timestamp));
    if (_live_series_day && day <= *_live_series_day) return;  // the day never moves backwards
    const std::optional<TradingDay> previous = _live_series_day;
    _live_series_day = day;
    if (!previous) return;  // the first fit frame adopts its day silently

    log()->info("[DATA] New trading day " + history_files::iso_date(day) + " (was " + history_files::iso_date(*previous) +
                "): starting it like a fresh open");
    _reset_live_series();
    _reset_curve_jobs();
    bump_data_session();
    for (auto& [symbol, converter] : _futures_converters) converter->reset();
    enrich_with_futures(data_package, metrics, _active_futures_symbol);
    _chain_nz_peak = data_package.chain_nz.value_or(0);
    _last_frame_usable = true;
    if (on_new_trading_day) {
        _guarded_callback("[DATA] New trading day handling failed: ", [&] { on_new_trading_day(day); });
    }
}

bool DataCoordinator::_save_to_history_throttled(DataPackage& data_package, Metrics& metrics) {
    const double now = _mono();
    if (!_history) return false;
    if (!frame_is_complete(data_package)) return false;  // a frame unfit to plot is never recorded

    // The session's first row waits for open interest (not for a frame whose exposure came computed).
    if (!_first_snapshot_saved) {
        const double waited = _session_start_time ? now - *_session_start_time : 0.0;
        if (!data_package.provided_curves.empty()) {
            _first_snapshot_saved = true;
        } else if (!_data_provider || !_data_provider->has_oi_data()) {
            if (waited > OI_WAIT_S) {
                log()->warn(fmt::format("[HISTORY] OI data unavailable after {:.0f}s - starting snapshot saves "
                                        "without OI data",
                                        waited));
                _first_snapshot_saved = true;
            } else {
                log()->debug(fmt::format("[HISTORY] Skipping first snapshot - waiting for OI data ({:.0f}s / 60s "
                                         "timeout)",
                                         waited));
                return false;
            }
        } else {
            log()->info(fmt::format("[HISTORY] First snapshot ready with OI data ({} strikes)",
                                    _data_provider->get_oi_data().size()));
            _first_snapshot_saved = true;
        }
    }

    if (!_commit_due(now, _last_history_save)) return false;

    try {
        try {
            metrics.data_quality = std::string(_data_provider && _data_provider->using_delayed_data() ? "delayed"
                                                                                                  : "realtime");
        } catch (const std::exception&) {
            // the key stays unwritten
        }
        // The row: this frame with the provider's open-interest store as it stands now.
        DataPackage row = data_package;
        // Expiry dishes: a pre-computed frame ships its own; the raw feed's are built here on
        // their own cadence. The live far-expiry heatmaps take the same record as the file.
        const UtcTime save_time = row.timestamp.value_or(_wall());
        if (row.expiry_bundles.empty()) {
            RawExpiryRecord record = _build_raw_expiry_record(metrics.spot_price.value_or(0.0), save_time, save_time);
            if (record.bundles) row.expiry_bundles = std::move(*record.bundles);
            if (record.stamps) row.expiry_stamps = std::move(*record.stamps);
        }
        _expiry_surfaces.accumulate(row.expiry_bundles, row.expiry_stamps, _resolve_epoch(save_time),
                                    metrics.spot_price.value_or(0.0));
        // A provider that knows none (the pre-computed feed) leaves the frame's own.
        if (_data_provider) {
            OiData oi = _data_provider->get_oi_data();
            if (!oi.empty()) row.oi_data = std::move(oi);
            if (auto expiration = _data_provider->get_oi_expiration()) row.oi_expiration = std::move(expiration);
        }
        const bool added = _history->save_snapshot(row);
        _last_history_save = now;
        // A row taken goes into the open file, which from its first row records the store's
        // feed: the view of the file learns it here when its read of the file found none (the
        // file did not exist yet, or held no row).
        if (added && !_viewed.recorded_feed) _viewed.recorded_feed = _history->get_session_feed();
        if (added && row.timestamp && row.metrics)
            _day_paths->append_recorded(recorded_level_point(*row.timestamp, *row.metrics));
        return added;
    } catch (const std::exception& e) {
        log()->error(std::string("[DATA] History save failed: ") + e.what());
        return false;
    }
}

void DataCoordinator::set_snapshot_interval(double seconds) {
    // Takes effect at the next frame; no point moves.
    _history_save_interval = LiveSeries::clamp_snapshot_interval(seconds);
}

}  // namespace pelko
