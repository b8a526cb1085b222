// The data coordinator's frame fitness verdict: one verdict per live frame, computed by the first
// step that asks and cached on the frame, shared by the ATM IV, the trading-day follow, the live
// series and the recording. An unfit frame is never recorded. Each change of quality is logged
// and written into the day file as an event, so a degraded stretch is visible in the file.

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "analytics/oi_prep.h"
#include "contract/finite_exposure.h"
#include "data/history_manager.h"
#include "managers/data_coordinator.h"
#include "core/market_time.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

// Rows whose net exposure is not 0 (an unknown value counts as not 0).
long long populated_rows(const StrikeTable* frame) {
    if (!frame || frame->empty()) return 0;
    const std::vector<double>* net = frame->find("net_gex");
    if (!net) return 0;
    long long n = 0;
    for (double v : *net) n += (v != 0.0) ? 1 : 0;  // NaN != 0 holds
    return n;
}

// "no_spot" for a spot that is absent, not a number or not positive; "implausible_spot" for a
// positive one at or above the plausible bound (infinity included); none for a usable spot.
std::optional<std::string_view> spot_reason(const DataPackage& data_package) {
    const std::optional<double> spot = data_package.metrics_or_empty().spot_price.opt();
    if (!spot || std::isnan(*spot) || *spot <= 0.0) return unfit::NO_SPOT;
    if (!plausible_spot(*spot)) return unfit::IMPLAUSIBLE_SPOT;
    return std::nullopt;
}

// Both feeds build the chain around the spot: a chain none of whose strikes lies within this
// share of the spot belongs to another price, so the spot is the broken reading.
constexpr double SPOT_CHAIN_REACH = 0.10;

// True when the table has strikes and not one lies within SPOT_CHAIN_REACH of the spot.
bool spot_off_chain(const StrikeTable* frame, double spot) {
    const std::vector<double>* strikes = frame ? frame->find("strike") : nullptr;
    if (!strikes) return false;
    const double reach = SPOT_CHAIN_REACH * spot;
    bool any = false;
    for (double k : *strikes) {
        if (!std::isfinite(k)) continue;
        if (std::abs(k - spot) <= reach) return false;
        any = true;
    }
    return any;
}

// The frame's aggregates as computed or shipped: net exposure, walls, flips, their per-strike
// sources and the shipped curves, of the front expiry and of every expiry bundle.
bool aggregates_finite(const DataPackage& data_package) {
    const Metrics& m = data_package.metrics_or_empty();
    for (const Tri<double>* v : {&m.net_gamma, &m.net_gamma_vol, &m.gex_by_oi, &m.gex_by_volume, &m.gex_abs_oi,
                                 &m.gex_abs_volume, &m.call_wall, &m.put_wall, &m.call_wall_vol, &m.put_wall_vol,
                                 &m.pflip, &m.feed_zero_gamma, &m.pelko_flip}) {
        if (!finite_value(*v)) return false;
    }
    if (!finite_levels(m.state_levels)) return false;
    if (!finite_exposure_columns(data_package.gex_data.get()) || !finite_curves(data_package.provided_curves))
        return false;
    return std::ranges::all_of(data_package.expiry_bundles,
                               [](const auto& entry) { return !entry.second || finite_expiry_bundle(*entry.second); });
}

}  // namespace

bool DataCoordinator::frame_is_complete(DataPackage& data_package) {
    // 1. Cached: nothing else happens.
    if (data_package.chain_ok) return *data_package.chain_ok;

    // 2. Populated rows.
    const StrikeTable* frame = data_package.gex_data.get();
    const long long nz = populated_rows(frame);

    // 3. Age beyond the feed's known delay, wall clock against market time.
    std::optional<double> age;
    if (data_package.timestamp) {
        try {
            const double delay_s = 60.0 * (_data_provider ? _data_provider->get_data_delay_minutes() : 0);
            age = _wall().seconds() - _resolve_epoch(*data_package.timestamp) - delay_s;
        } catch (const std::exception&) {
            age.reset();
        }
    }

    // 4. The first reason that applies.
    std::optional<std::string_view> reason;
    if (age && *age > STALE_FRAME_MAX_AGE_S) {
        reason = unfit::STALE;
    } else if (auto closed = _closed_reason(data_package)) {
        reason = closed;
    } else if (auto spot = spot_reason(data_package)) {
        // The row's price is required: such a frame could only fail in the writer, or put an
        // absurd price into the day's path.
        reason = spot;
    } else if (!aggregates_finite(data_package)) {
        // An exposure that overflowed would set every chart's range and the day's series.
        reason = unfit::NON_FINITE;
    } else if (nz == 0) {
        reason = _empty_frame_reason(frame);
    } else if (_greeks_too_thin(frame)) {
        reason = unfit::FEW_GREEKS;
    } else if (_chain_nz_peak > 0 && static_cast<double>(nz) < 0.6 * static_cast<double>(_chain_nz_peak) &&
               !_is_new_trading_day(data_package)) {
        // A new day's chain is not measured against the finished day's peak.
        reason = unfit::PARTIAL;
    } else if (spot_off_chain(frame, data_package.metrics_or_empty().spot_price.opt().value_or(0.0))) {
        // A spot that jumped away from its own chain is a broken reading, not a move.
        reason = unfit::IMPLAUSIBLE_SPOT;
    }

    // 5-8. Verdict, peak ratchet, freshness, cache.
    const bool ok = !reason.has_value();
    _last_frame_usable = ok;
    if (ok && nz > _chain_nz_peak) _chain_nz_peak = nz;
    if (ok && _freshness.usable_frame()) _notify_feed_stale(std::nullopt);
    data_package.chain_ok = ok;
    data_package.chain_nz = nz;
    if (reason) {
        data_package.unfit_reason = std::string(*reason);
    } else {
        data_package.unfit_reason.reset();
    }

    // 9. Quality transition.
    if (ok != _frame_complete_state) _log_quality_transition(ok, reason, nz, age);
    return ok;
}

void DataCoordinator::_log_quality_transition(bool ok, std::optional<std::string_view> reason, long long nz,
                                              std::optional<double> age) {
    _frame_complete_state = ok;
    std::string detail;
    if (reason == unfit::STALE) {
        detail = fmt::format("stale frame: age={:.0f}s", age.value_or(0.0));
    } else {
        detail = fmt::format("{}: strikes={} peak={}", reason.value_or(""), nz, _chain_nz_peak);
    }
    if (_history) {
        try {
            if (ok) {
                _history->log_event("data_resumed", fmt::format("strikes={}", nz));
            } else {
                _history->log_event("data_gap", detail);
            }
        } catch (const std::exception& e) {
            log()->debug(std::string("[DATA] frame-state event not logged: ") + e.what());
        }
    }
    if (reason == unfit::DAY_CLOSED) {
        log()->info("[DATA] Day closed at the options close - nothing recorded until the next session opens");
    } else if (ok) {
        log()->info(fmt::format("[DATA] Frame quality {} ({})", "RECOVERED",
                                fmt::format("strikes={}, session peak={}", nz, _chain_nz_peak)));
    } else {
        log()->info(fmt::format("[DATA] Frame quality {} ({})", "DEGRADED \u2014 series+recording paused", detail));
    }
}

std::optional<std::string_view> DataCoordinator::_closed_reason(const DataPackage& data_package) const {
    if (!data_package.timestamp) return std::nullopt;
    const UtcTime ts = *data_package.timestamp;
    // The live feed's own session, never the facts of a viewed file.
    const SessionRef session(_live_session());
    try {
        if (trading_day_closed(ts, session, _wall)) return unfit::DAY_CLOSED;
        if (data_package.oi_expiration && seconds_to_expiry(*data_package.oi_expiration, ts, session, _wall) <= 0.0)
            return unfit::EXPIRED;
    } catch (const std::exception& e) {
        log()->debug(std::string("[DATA] Session check unavailable: ") + e.what());
    }
    return std::nullopt;
}

bool DataCoordinator::_greeks_too_thin(const StrikeTable* frame) const {
    try {
        if (!_data_provider) throw std::runtime_error("no data provider");
        const std::optional<double> coverage =
            GammaCalculatorEnhanced::greek_coverage(frame, _data_provider->get_streamed_strikes());
        return coverage && *coverage < MIN_GREEK_COVERAGE;
    } catch (const std::exception& e) {
        log()->debug(std::string("[DATA] Greek coverage unavailable: ") + e.what());
        return false;
    }
}

std::string_view DataCoordinator::_empty_frame_reason(const StrikeTable* frame) {
    if (!frame || frame->empty()) return unfit::NO_GEX;
    if (!frame->has_number("call_gamma") && !frame->has_number("put_gamma")) return unfit::NO_GEX;
    if (!GammaCalculatorEnhanced::has_greeks(frame)) return unfit::NO_GREEKS;
    if (has_known_oi(*frame)) return unfit::NO_GEX;
    return unfit::NO_OI;
}

}  // namespace pelko
