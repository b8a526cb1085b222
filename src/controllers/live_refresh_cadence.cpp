/*
 * Holds the timing and data checks of a refresh loop: how often its timer fires, whether a tick
 * may go on, whether a frame is shown, whether a wait warning is repeated, and how a failure is
 * classed. `start` sets the display interval and streaming flag the gates read, but leaves their
 * last times alone, so a restart does not reopen a gate early. Each gate keeps its own time and
 * moves it only when it answers true, so refused calls do not push the next opening back.
 */
#include "controllers/live_refresh_cadence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "data/providers/ibkr/tws/tws_client.h"
#include "utils/text.h"

namespace pelko {

LiveRefreshCadence::LiveRefreshCadence(MonotonicClock clock)
    : _clock(clock ? std::move(clock) : system_monotonic_clock()) {}

int LiveRefreshCadence::start(int refresh_interval_ms, int series_interval_ms) {
    // A negative rate would give a negative timer interval; it is taken as streaming.
    const int ms = std::max(refresh_interval_ms, 0);
    _display_interval_sec = ms > 0 ? ms / 1000.0 : 0.0;
    _is_streaming = ms == 0;
    if (_is_streaming) return STREAMING_TIMER_MS;
    // The shorter interval wins: a 5000 ms display with 1000 ms recording ticks every 1000 ms. A
    // recording interval of 0 or less is ignored.
    return std::max(1, std::min(ms, series_interval_ms > 0 ? series_interval_ms : ms));
}

int LiveRefreshCadence::interval_ms_from_seconds(double interval_seconds) {
    if (!(interval_seconds > 0.0)) return 0;  // NaN as well
    // Capped at the largest int, since casting a larger double is undefined. The fraction is cut:
    // 0.25 s gives 250, while 0.0004 s gives 0, which `start` takes as streaming.
    return static_cast<int>(std::min(interval_seconds * 1000.0, 2147483647.0));
}

// An empty `since` counts as elapsed, so a gate's first call passes.
bool LiveRefreshCadence::elapsed(const std::optional<double>& since, double now, double seconds) {
    return !since || now - *since >= seconds;
}

bool LiveRefreshCadence::pass_streaming_gate() {
    if (!_is_streaming) return true;
    const double now = _clock();
    if (!elapsed(_last_chart_update, now, CHART_UPDATE_MIN_INTERVAL_S)) return false;
    _last_chart_update = now;
    return true;
}

bool LiveRefreshCadence::display_due() {
    const double now = _clock();
    if (_display_interval_sec <= 0.0 || elapsed(_last_ui_update, now, _display_interval_sec * DISPLAY_TOLERANCE)) {
        _last_ui_update = now;
        return true;
    }
    return false;
}

bool LiveRefreshCadence::wait_warning_due() {
    const double now = _clock();
    if (!elapsed(_no_data_warn_time, now, WAIT_WARNING_COOLDOWN_S)) return false;
    _no_data_warn_time = now;
    return true;
}

std::optional<std::string> LiveRefreshCadence::chain_wait_message(std::optional<double> spot_price,
                                                                  const StrikeTable* options_data) {
    if (!spot_price || options_data == nullptr || options_data->empty())
        return std::string("No options data received \u2014 waiting for market data");
    const std::size_t rows = options_data->row_count();
    if (rows < static_cast<std::size_t>(MIN_STRIKES_REQUIRED))
        return fmt::format("Insufficient strikes ({}/{}) \u2014 waiting for options chain", rows, MIN_STRIKES_REQUIRED);
    const std::vector<double>* call_bid = options_data->find("call_bid");
    const std::vector<double>* put_bid = options_data->find("put_bid");
    // Bids are counted only when both columns exist; otherwise the row count alone decides.
    if (call_bid != nullptr && put_bid != nullptr) {
        const auto present = [](const std::vector<double>& bids) {
            return std::count_if(bids.begin(), bids.end(), [](double b) { return !std::isnan(b); });
        };
        const auto calls = present(*call_bid);
        const auto puts = present(*put_bid);
        // Each side must reach the minimum by itself; a zero bid counts, NaN does not.
        if (calls < MIN_VALID_PRICES || puts < MIN_VALID_PRICES)
            return fmt::format("Waiting for price data (calls={}, puts={})", calls, puts);
    }
    return std::nullopt;
}

RefreshFailure classify_refresh_failure(const std::exception& error) {
    // Types are tested before the text, or a lost connection whose message says "connection" would
    // be classed as interrupted.
    if (dynamic_cast<const tws::TwsConnectionError*>(&error) != nullptr) return RefreshFailure::ConnectionLost;
    if (const auto* sys = dynamic_cast<const std::system_error*>(&error)) {
        // Maps a platform's own error code to the portable condition compared below.
        const std::error_condition c = sys->code().default_error_condition();
        for (std::errc lost : {std::errc::connection_refused, std::errc::connection_reset,
                               std::errc::connection_aborted, std::errc::broken_pipe}) {
            if (c == std::make_error_condition(lost)) return RefreshFailure::ConnectionLost;
        }
    }
    const std::string text = ascii_lower(error.what());
    // Both words are needed: "disconnected" does not contain "connection".
    if (text.find("disconnect") != std::string::npos || text.find("connection") != std::string::npos)
        return RefreshFailure::ConnectionInterrupted;
    return RefreshFailure::Other;
}

}  // namespace pelko
