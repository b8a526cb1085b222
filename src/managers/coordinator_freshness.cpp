// The data coordinator's side of the feed freshness watch: a 5 s timer that drives the Qt-free
// FeedFreshness with the hours the live instrument's frames are recorded and forwards its events to the window.

#include <exception>

#include "managers/data_coordinator.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

}  // namespace

const MarketSession* DataCoordinator::_live_session() const {
    return _data_provider ? &_data_provider->instrument().market_session() : nullptr;
}

void DataCoordinator::start_freshness_watch() {
    _freshness.start();
    _freshness_timer.start();
}

void DataCoordinator::stop_freshness_watch() {
    _freshness_timer.stop();
    _freshness.stop();
}

void DataCoordinator::_check_freshness() {
    std::optional<FreshnessEvent> event;
    try {
        // The live feed's instrument, never the facts of a viewed file.
        const InstrumentConfig* instrument = _data_provider ? &_data_provider->instrument() : nullptr;
        event = _freshness.tick(records_frames(instrument, {}, _wall), chart_series_interval());
    } catch (const std::exception& e) {
        log()->error(std::string("[DATA] Freshness check failed: ") + e.what());
        return;
    }
    if (event == FreshnessEvent::Stale) {
        _notify_feed_stale(_freshness.stale_since);
    } else if (event == FreshnessEvent::Recovered) {
        _notify_feed_stale(std::nullopt);
    }
}

void DataCoordinator::_notify_feed_stale(std::optional<UtcTime> since) {
    if (!on_feed_stale) return;
    _guarded_callback("[DATA] Feed-stale UI update failed: ", [&] { on_feed_stale(since); });
}

}  // namespace pelko
