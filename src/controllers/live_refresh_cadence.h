#pragma once
// The raw feed's refresh loop apart from its timer and its Qt wiring: which timer interval a
// display rate gives, the streaming dispatch gate, the display throttle, the shared cooldown of
// the wait warnings, the chain gates a tick must pass before it is computed, and how a failed
// tick is told apart (a lost connection is quiet). The live refresh controller owns one and
// asks it on every tick and frame.
//
// Elapsed time is measured on the injected monotonic clock. Nothing is reset by a stop or a
// start: the gate, display and warning times only move forward, so a quick reconnect keeps the
// display rate. GUI thread only (no lock; it belongs to its controller).

#include <exception>
#include <optional>
#include <string>

#include "contract/strike_table.h"
#include "core/utc_time.h"

namespace pelko {

class LiveRefreshCadence final {
public:
    static constexpr int MIN_STRIKES_REQUIRED = 20;    // rows the chain needs before a frame is computed
    static constexpr int MIN_VALID_PRICES = 10;        // present bids each side needs (both bid columns there)
    static constexpr int STREAMING_TIMER_MS = 50;
    static constexpr double CHART_UPDATE_MIN_INTERVAL_S = 0.5;  // streaming: least time between dispatches
    static constexpr double WAIT_WARNING_COOLDOWN_S = 30.0;     // shared by the three wait messages
    static constexpr double DISPLAY_TOLERANCE = 0.9;            // share of the display interval that must pass

    explicit LiveRefreshCadence(MonotonicClock clock = {});

    // A display rate of `refresh_interval_ms` (0 = streaming; below 0 counts as 0) against the
    // recording interval: sets the display interval and the mode, and returns the timer interval
    // (50 ms when streaming, else the smaller of the two, at least 1 ms).
    int start(int refresh_interval_ms, int series_interval_ms);
    // Seconds of an update-rate setting as whole milliseconds, 0 (streaming) for 0 or less.
    static int interval_ms_from_seconds(double interval_seconds);

    bool is_streaming() const { return _is_streaming; }
    double display_interval_sec() const { return _display_interval_sec; }

    // Streaming mode only: true at most once per 0.5 s, and taking that slot (a tick that then
    // finds the worker busy or the data short still uses it up). Always true when not streaming.
    bool pass_streaming_gate();
    // A processed frame is due on screen: always when streaming, else once 0.9 of the display
    // interval has passed since the last one shown (the first is always shown). Takes the slot.
    bool display_due();
    // A wait warning may be issued now (at most one per 30 s, the first at once). Takes the slot.
    bool wait_warning_due();

    // The wait message of a tick whose data is not worth computing yet, none when it may be
    // handed to the worker: no spot or no rows, fewer than 20 strikes, or (with both bid
    // columns) fewer than 10 present bids on either side (a bid of 0 is present, NaN is not).
    static std::optional<std::string> chain_wait_message(std::optional<double> spot_price,
                                                         const StrikeTable* options_data);

private:
    static bool elapsed(const std::optional<double>& since, double now, double seconds);

    MonotonicClock _clock;
    bool _is_streaming = false;
    double _display_interval_sec = 1.0;
    std::optional<double> _last_chart_update;  // none: never
    std::optional<double> _last_ui_update;
    std::optional<double> _no_data_warn_time;
};

// How a failed refresh tick is reported.
enum class RefreshFailure {
    ConnectionLost,         // the connection-error kind: logged at DEBUG only
    ConnectionInterrupted,  // a text naming a disconnect or connection: DEBUG only
    Other,                  // logged with context and shown
};
RefreshFailure classify_refresh_failure(const std::exception& error);

}  // namespace pelko
