#pragma once
// Keeps, for one futures symbol, the index-to-futures transform locked for the session and
// measures how far the live relation has drifted from it. The raw feed locks the price ratio
// (futures ÷ index, additive 0); the pre-computed feed locks the parameters its service
// publishes, exactly as published. The lock never moves by itself: the user re-locks (resync).
// Used on the GUI thread only; holds no lock.

#include <optional>
#include <string>
#include <string_view>

#include "core/utc_time.h"
#include "contract/futures_transform.h"
#include "core/logger.h"

namespace pelko {

class IndexToFuturesConverter final {
public:
    static constexpr double DRIFT_SMOOTHING_TAU = 7.0;   // seconds
    static constexpr double DRIFT_GOOD_BPS = 2.0;        // below: "good"
    static constexpr double DRIFT_ACCEPTABLE_BPS = 5.0;  // below: "acceptable", else "poor"
    static constexpr double DRIFT_MAX_BPS = 12.5;        // full scale of the drift gauge

    explicit IndexToFuturesConverter(std::string symbol, MonotonicClock clock = system_monotonic_clock());

    const std::string& symbol() const { return _symbol; }

    // Raw-feed calibration: the first valid pair locks futures ÷ index; every valid pair
    // updates the latest observed relation. Invalid prices change nothing.
    FuturesTransform calibrate(std::optional<double> index_price, std::optional<double> futures_price);
    // Pre-computed-feed calibration from the published parameters (the caller passes 0.0 for
    // an additive the feed does not publish). A missing or zero multiplier changes nothing.
    FuturesTransform calibrate_external(std::optional<double> mult, double additive);

    // |drift| ÷ display price in basis points; 0.0 without a drift or a display price above 0.
    static double drift_bps(std::optional<double> drift_points, std::optional<double> display_price);
    // "good", "acceptable" or "poor" (both thresholds exclusive; NaN is "poor").
    static std::string_view drift_level(double abs_bps);

    // The pre-computed feed has published parameters newer than the lock.
    bool has_pending_params() const;

    // The lock, none before calibration.
    const std::optional<FuturesTransform>& transform() const { return _locked; }
    // The lock, or the identity before calibration.
    FuturesTransform get_transform() const { return _locked.value_or(FuturesTransform{}); }
    bool is_external() const { return _external; }

    // The drift of the live relation against the lock at this index level, in futures points,
    // smoothed (time constant DRIFT_SMOOTHING_TAU) unless `smooth` is false; the smoothing
    // advances either way. 0.0 before a lock or without a valid index price.
    double get_current_drift(std::optional<double> index_price = std::nullopt,
                             std::optional<double> futures_price = std::nullopt, bool smooth = true);

    // The manual resync; keeps the kind of lock.
    FuturesTransform recalibrate(std::optional<double> index_price,
                                 std::optional<double> futures_price = std::nullopt);

    // Back to unlocked.
    void reset();

private:
    std::string tag() const;

    std::string _symbol;
    MonotonicClock _clock;
    Logger _log;
    std::optional<FuturesTransform> _locked;
    std::optional<FuturesTransform> _raw;
    bool _external = false;
    std::optional<double> _smoothed_drift;
    std::optional<double> _last_drift_time;
};

}  // namespace pelko
