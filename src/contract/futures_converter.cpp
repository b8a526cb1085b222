/*
 * Keeps the affine relation from index to futures prices as two transforms: a locked one that
 * calibration returns, and a raw one that follows the latest observation. The first usable
 * calibration, from prices or from feed parameters, sets both and records which source it was;
 * later ones move only the raw one. Drift is the gap between the two at the current index price.
 * Recalibration closes that gap, and a reset empties everything so that the next calibration locks
 * afresh.
 */
#include "contract/futures_converter.h"

#include <cmath>

#include <fmt/format.h>

namespace pelko {

namespace {

// A NaN fails the comparison too, so neither it nor a zero reaches the divisions below.
bool valid_price(std::optional<double> p) { return p.has_value() && *p > 0.0; }

std::string text_of(const std::optional<FuturesTransform>& t) { return t ? t->to_string() : "None"; }

}  // namespace

IndexToFuturesConverter::IndexToFuturesConverter(std::string symbol, MonotonicClock clock)
    : _symbol(std::move(symbol)),
      _clock(clock ? std::move(clock) : system_monotonic_clock()),
      _log(get_logger("data.futures_converter")) {
    _log->info("[{}_CONVERTER] Initialized (affine mode)", _symbol);
}

std::string IndexToFuturesConverter::tag() const { return "[" + _symbol + "_SCALE] "; }

FuturesTransform IndexToFuturesConverter::calibrate(std::optional<double> index_price,
                                                    std::optional<double> futures_price) {
    if (!valid_price(index_price) || !valid_price(futures_price)) return get_transform();
    // Futures at 5050 over an index at 5000 give a multiplier of 1.01 with no offset.
    _raw = FuturesTransform(*futures_price / *index_price, 0.0);
    if (!_locked) {
        _locked = _raw;
        _external = false;
        _log->info("{}Locked for session: mult={:.6f} additive={:+.2f} (futures={:.2f}, index={:.2f})", tag(),
                   _locked->mult, _locked->additive, *futures_price, *index_price);
    }
    return *_locked;
}

FuturesTransform IndexToFuturesConverter::calibrate_external(std::optional<double> mult, double additive) {
    if (!mult || *mult == 0.0) return get_transform();
    _raw = FuturesTransform(*mult, additive);
    if (!_locked) {
        _locked = _raw;
        _external = true;
        _log->info("{}Locked from feed params: mult={:.6f} additive={:+.2f}", tag(), *mult, additive);
    }
    return *_locked;
}

double IndexToFuturesConverter::drift_bps(std::optional<double> drift_points, std::optional<double> display_price) {
    // The negated comparison also catches a NaN price. Otherwise 5 points on a price of 5000 make
    // 10 bps.
    if (!display_price || !(*display_price > 0.0) || !drift_points) return 0.0;
    return std::fabs(*drift_points) / *display_price * 10000.0;
}

std::string_view IndexToFuturesConverter::drift_level(double abs_bps) {
    if (abs_bps < DRIFT_GOOD_BPS) return "good";
    if (abs_bps < DRIFT_ACCEPTABLE_BPS) return "acceptable";
    return "poor";
}

bool IndexToFuturesConverter::has_pending_params() const {
    if (!_external || !_locked || !_raw) return false;
    // Tolerances keep rounding noise from counting as a change; at an index of 5000, 1e-9 in the
    // multiplier moves a price by only 0.000005.
    return std::fabs(_raw->mult - _locked->mult) > 1e-9 || std::fabs(_raw->additive - _locked->additive) > 1e-6;
}

double IndexToFuturesConverter::get_current_drift(std::optional<double> index_price,
                                                  std::optional<double> futures_price, bool smooth) {
    if (!_locked) return 0.0;
    // After a feed lock the raw transform must stay the feed's, so observed prices don't replace
    // it here.
    if (valid_price(index_price) && valid_price(futures_price) && !_external) {
        _raw = FuturesTransform(*futures_price / *index_price, 0.0);
    }
    if (!_raw || !valid_price(index_price)) return 0.0;

    // With the index at 5000, a multiplier moving from 1.010 to 1.011 at an equal offset is a
    // drift of 5 points.
    const double raw_drift = *index_price * (_raw->mult - _locked->mult) + (_raw->additive - _locked->additive);
    const double now = _clock();
    if (!_smoothed_drift || !_last_drift_time) {
        _smoothed_drift = raw_drift;
        _last_drift_time = now;
    } else {
        const double dt = now - *_last_drift_time;
        if (dt > 0.0) {
            // The weight grows with elapsed time, so irregular calls smooth evenly: a gap of one
            // DRIFT_SMOOTHING_TAU gives the new sample about 63%.
            const double alpha = 1.0 - std::exp(-dt / DRIFT_SMOOTHING_TAU);
            _smoothed_drift = alpha * raw_drift + (1.0 - alpha) * *_smoothed_drift;
            _last_drift_time = now;
        }
    }
    // The average has advanced even when the caller asks for the raw drift.
    return smooth ? *_smoothed_drift : raw_drift;
}

FuturesTransform IndexToFuturesConverter::recalibrate(std::optional<double> index_price,
                                                      std::optional<double> futures_price) {
    const std::optional<FuturesTransform> old = _locked;
    // A feed lock ignores the prices passed in; the raw transform is always set while this flag is
    // true.
    if (_external) {
        _locked = _raw;
        _log->info("{}Recalibrated to feed params: {} -> {}", tag(), text_of(old), text_of(_locked));
    } else if (valid_price(index_price) && valid_price(futures_price)) {
        _locked = FuturesTransform(*futures_price / *index_price, 0.0);
        _raw = _locked;
        _log->info("{}Recalibrated: {} -> {}", tag(), text_of(old), text_of(_locked));
    } else if (_raw) {
        _locked = _raw;
        _log->info("{}Recalibrated to latest observed relation: {} -> {}", tag(), text_of(old), text_of(_locked));
    } else {
        _log->warn("{}Recalibration failed - invalid prices", tag());
        return get_transform();
    }
    // Smoothing restarts from zero, not empty, so the next sample is blended in rather than taken
    // whole.
    _smoothed_drift = 0.0;
    _last_drift_time = _clock();
    return get_transform();
}

void IndexToFuturesConverter::reset() {
    _log->info("{}Reset (was: {})", tag(), text_of(_locked));
    _locked.reset();
    _raw.reset();
    _external = false;
    _smoothed_drift.reset();
    _last_drift_time.reset();
}

}  // namespace pelko
