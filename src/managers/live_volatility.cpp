/*
 * Turns daily closes, a volatility index quote and the live option chain into the volatility
 * figures written to each frame's metrics. initialize_vrp loads the daily references: HV20, the
 * VRP distribution and the previous closes. enrich_frame then runs per frame, reading the straddle
 * quote, deriving ATM IV, choosing a straddle value and comparing IV with the session's realized
 * volatility. Slower figures are recomputed at intervals on the monotonic clock and served from a
 * cache in between, so the per-frame path depends on state left by earlier frames and by the last
 * daily refresh. Daily index volatilities are held as fractions, while the index level and its
 * previous close are handed out in percentage points.
 */
#include "managers/live_volatility.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "analytics/atm_expected_move.h"
#include "core/literal.h"
#include "core/logger.h"
#include "core/market_holidays.h"

namespace pelko {

namespace {

const Logger& vol_log() {
    // Created on the first call and kept for the whole run, so no logger is needed during static
    // initialization.
    static const Logger log = get_logger("managers.data_coordinator");
    return log;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Upper bound on the daily entries the rank looks back over.
constexpr std::size_t RANK_DAYS = 252;
// With fewer usable values than this, neither rank nor percentile is given.
constexpr std::size_t RANK_MIN_VALUES = 20;
// Used when no displayed session is known or its hours are unusable.
constexpr double DEFAULT_TRADING_HOURS = 6.5;

// A quote or feed reading that counts: a number above 0 (NaN and non-positive are absent).
std::optional<double> positive(double v) {
    // The finite test also rejects infinity, which the comparison alone would let through.
    if (std::isfinite(v) && v > 0.0) return v;
    return std::nullopt;
}
std::optional<double> positive(const Tri<double>& v) { return v.has_value() ? positive(*v) : std::nullopt; }

// Limits debug logging to real changes. The first value counts as moved because there is nothing
// to compare it with.
bool moved(const std::optional<double>& last, double now) {
    return !last || std::fabs(now - *last) > LiveVolatility::LOG_MOVE_THRESHOLD;
}

// The calendar date of ISO text ("2026-12-24", or a date-time); none when it does not parse.
std::optional<date::year_month_day> iso_date(const std::string& text) {
    const std::optional<UtcTime> t = parse_utc(text);
    if (!t) return std::nullopt;
    std::int64_t days = t->unix_seconds() / 86400;
    // Integer division truncates toward zero, so times before 1970 need one day less: -1 second
    // divides to day 0 with remainder -1 and becomes day -1.
    if (t->unix_seconds() % 86400 < 0) --days;
    return date_from_day_number(static_cast<std::int32_t>(days));
}

// The close at a negative position from the end.
double close_at(const std::vector<double>& closes, int idx) {
    // idx must be negative and reach no further back than the list is long; nothing is checked
    // here. With 5 closes, -1 reads element 4 and -2 reads element 3.
    return closes[closes.size() - static_cast<std::size_t>(-idx)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The quote object

double VolIndexQuote::last() const {
    // A delayed quote takes precedence over a realtime one. NaN stands for no quote, which
    // positive() later turns into an absent value.
    if (_delayed) return _delayed->last();
    if (_realtime) return _realtime->last();
    return NaN;
}

double VolIndexQuote::close() const {
    if (_delayed) return _delayed->close();
    if (_realtime) return _realtime->close();
    return NaN;
}

std::optional<VolQuoteStatus> VolIndexQuote::status(const WallClock& clock) const {
    // Only a delayed quote carries a status; a realtime or missing one gives none.
    if (!delayed()) return std::nullopt;
    // One read of the published value, so the price and its print time belong together.
    const std::shared_ptr<const VolQuoteValue> value = _delayed->value();
    // Without a usable price there is nothing whose age or state could be described.
    if (!positive(value->last)) return std::nullopt;
    return VolQuote::status_of(*value, std::nullopt, clock);
}

// Closes and dates are matched by position later on, so each pair has to be taken from the manager
// together.
DailyReferences DailyReferences::of(const FeedConnectionManager& manager) {
    DailyReferences refs;
    refs.index_daily_closes = manager.index_daily_closes;
    refs.vol_index_daily_closes = manager.vol_index_daily_closes;
    refs.vol_index_ticker = VolIndexQuote(std::shared_ptr<const QuoteTicker>(manager.vol_index_ticker));
    refs.vol_daily_dates = manager.vol_daily_dates;
    refs.index_daily_ohlc = manager.index_daily_ohlc;
    refs.index_daily_dates = manager.index_daily_dates;
    return refs;
}

// ---------------------------------------------------------------------------------------------
// Construction and wiring

LiveVolatility::LiveVolatility() : LiveVolatility(Inputs{}) {}

// Members are initialized in the order the class declares them, whatever the order of this list.
// _live_clock reads _live_session and copies inputs.wall_clock, so it must come after the first
// and before the second is moved into _wall_clock; vol_analytics in turn needs _wall_clock ready.
LiveVolatility::LiveVolatility(Inputs inputs)
    : _provider(inputs.provider),
      _live_session(std::move(inputs.live_session)),
      _live_clock(_live_session, inputs.wall_clock),
      _recent_spot(std::move(inputs.recent_spot)),
      _wall_clock(std::move(inputs.wall_clock)),
      vol_analytics(_wall_clock) {}

// ---------------------------------------------------------------------------------------------
// Daily references

void LiveVolatility::initialize_vrp(const DailyReferences& refs) {
    // The same session reference serves every date test of this refresh.
    const SessionRef live(_live_session);

    _vol_index_ticker = refs.vol_index_ticker;
    _vol_index_daily_closes = refs.vol_index_daily_closes;

    // The size check also keeps the iterator arithmetic below inside the vector.
    if (_vol_index_daily_closes.size() >= VOL_MEAN_DAYS) {
        double sum = 0.0;
        for (auto it = _vol_index_daily_closes.end() - VOL_MEAN_DAYS; it != _vol_index_daily_closes.end(); ++it)
            sum += *it;
        _vol_index_30d_mean = sum / static_cast<double>(VOL_MEAN_DAYS);
        vol_log()->info("[VRP] Vol index 30d mean: {:.2f}%", *_vol_index_30d_mean * 100.0);
    } else {
        // Cleared so that a mean from an earlier refresh does not outlive the data it came from.
        _vol_index_30d_mean.reset();
    }

    _index_daily_ohlc = refs.index_daily_ohlc;
    _vol_daily_dates = refs.vol_daily_dates;
    // Must be stored before the completed-closes test below, which reads this member.
    _index_daily_dates = refs.index_daily_dates;

    // Completed closes: today's own bar (or a list whose dates cannot tell) is still moving.
    std::vector<double> completed = refs.index_daily_closes;
    // -2 means the last bar is today's or cannot be dated, so it is dropped. A list of one close
    // gives none and stays whole, which is harmless because HV20 needs far more.
    if (!completed.empty() && _prev_close_index(_index_daily_dates, completed, live, _wall_clock) == -2)
        completed.pop_back();
    // Each refresh decides HV20 afresh: an earlier day's figure would feed today's VRP, its
    // z-score and the session RV reference as if it were current.
    _hv20 = 0.0;
    // Twenty daily returns take 21 closes. With 21 closes of which the last is today's, 20 remain
    // and HV20 stays unknown.
    if (completed.size() >= 21) {
        const double hv = vol_analytics.calculate_hv20(completed);
        // calculate_hv20 answers 0.0 when it cannot form a value: HV20 is then unknown.
        if (std::isfinite(hv) && hv > 0.0) {
            _hv20 = hv;
            vol_log()->info("[VRP] HV(20): {:.4f} ({:.2f}%)", hv, hv * 100.0);
        }
    } else {
        vol_log()->warn("[VRP] Insufficient index data for HV(20): {} completed closes", completed.size());
    }

    if (!refs.index_daily_closes.empty() && !refs.vol_index_daily_closes.empty()) {
        // The full close list goes in, not the trimmed one, so that it still lines up with its
        // dates.
        VrpDistribution dist = vol_analytics.build_vrp_distribution(
            refs.index_daily_closes, refs.vol_index_daily_closes, refs.vol_daily_dates, refs.index_daily_dates, live);
        vol_log()->info("[VRP] Distribution: mean={:.3f}, std={:.3f}, {} samples", dist.mean, dist.std,
                        dist.vrp_series.size());
        _vrp_daily_series = dist.vrp_dated_series;
        if (!_vrp_daily_series.empty())
            vol_log()->info("[VRP] Daily series: {} dated bars", _vrp_daily_series.size());
        _iv_hv_daily_series = dist.iv_hv_dated_series;
        if (!_iv_hv_daily_series.empty())
            vol_log()->info("[VRP] IV/HV daily series: {} points", _iv_hv_daily_series.size());
        // Moved last, because the log lines and the two series copies above still read from dist.
        _vrp_distribution = std::move(dist);
    } else {
        vol_log()->warn("[VRP] Insufficient data for VRP distribution");
    }

    const std::optional<int> idx_prev =
        _prev_close_index(refs.index_daily_dates, refs.index_daily_closes, live, _wall_clock);
    const std::optional<int> vol_prev =
        _prev_close_index(refs.vol_daily_dates, refs.vol_index_daily_closes, live, _wall_clock);
    // The index close keeps its own unit; the volatility close below is scaled from a fraction to
    // percentage points.
    _prev_index_close = idx_prev ? std::optional(close_at(refs.index_daily_closes, *idx_prev)) : std::nullopt;
    _prev_iv_close =
        vol_prev ? std::optional(close_at(refs.vol_index_daily_closes, *vol_prev) * 100.0) : std::nullopt;
}

// Finds the last completed close as a position from the end: -1 when the newest bar belongs to an
// earlier day, -2 when it is today's. Dates that are missing, unreadable or of another count than
// the closes also give -2, treating the newest bar as unfinished.
std::optional<int> LiveVolatility::_prev_close_index(const std::vector<std::string>& dates,
                                                     const std::vector<double>& closes, SessionRef session,
                                                     const WallClock& clock) {
    // Two closes are the least for which both -1 and -2 are valid positions, so callers may index
    // with the result unchecked.
    if (closes.size() < 2) return std::nullopt;
    if (dates.empty() || dates.size() != closes.size()) return -2;
    const std::optional<date::year_month_day> last = iso_date(dates.back());
    if (!last) return -2;  // a date that does not read cannot tell either
    const date::year_month_day today = trading_day_of(Moment{}, session, clock);
    return *last == today ? -2 : -1;
}

// Tries the sources in order: the held ticker's last price, its close, the newest daily close,
// then the provider's implied volatility. The result is in percentage points; the ticker is used
// as it stands, while the other two are fractions, so 0.18 becomes 18.
std::optional<double> LiveVolatility::vol_index_price() const {
    if (_vol_index_ticker.held()) {
        if (auto last = positive(_vol_index_ticker.last())) return last;
        if (auto close = positive(_vol_index_ticker.close())) return close;
    }
    // A daily close that is not a positive number is no level: fall through to the provider.
    if (!_vol_index_daily_closes.empty()) {
        if (auto close = positive(_vol_index_daily_closes.back())) return *close * 100.0;
    }
    if (_provider != nullptr) {
        const std::optional<double> iv = _provider->get_implied_volatility();
        if (iv && positive(*iv)) return *iv * 100.0;
    }
    return std::nullopt;
}

std::optional<VolQuoteStatus> LiveVolatility::_vol_quote_status() const {
    return _vol_index_ticker.status(_wall_clock);
}

std::optional<double> LiveVolatility::_get_vol_prev_close() const {
    return vol_prev_close_of(_vol_daily_dates, _vol_index_daily_closes, SessionRef(_live_session), _wall_clock);
}

std::optional<double> LiveVolatility::vol_prev_close_of(const std::vector<std::string>& dates,
                                                        const std::vector<double>& closes, SessionRef session,
                                                        const WallClock& clock) {
    const std::optional<int> i = _prev_close_index(dates, closes, session, clock);
    if (!i) return std::nullopt;
    // Scaled to percentage points, the unit vol_index_price uses.
    return close_at(closes, *i) * 100.0;
}

// The 0.0 that initialize_vrp stores for an unknown HV20 is turned into none here.
std::optional<double> LiveVolatility::hv20() const { return positive(_hv20); }

std::optional<double> LiveVolatility::session_rv_reference(std::optional<double> hv20, SessionRef displayed_session) {
    // The negated comparison also turns away NaN, which a plain "<= 0" test would let pass.
    if (!hv20 || !(*hv20 > 0.0)) return std::nullopt;
    double hours = DEFAULT_TRADING_HOURS;
    if (const MarketSession* s = displayed_session.get(); s != nullptr && std::isfinite(s->trading_hours()) &&
                                                         s->trading_hours() > 0.0)
        hours = s->trading_hours();
    return *hv20 * VolatilityAnalytics::session_clock_factor(hours);
}

// ---------------------------------------------------------------------------------------------
// Per frame

void LiveVolatility::enrich_frame(DataPackage& frame, Metrics& metrics, bool chain_ok, double mono_now) {
    // Comes first because the straddle choice below depends on how old the last quote is at
    // mono_now.
    _read_straddle_quote(mono_now);
    const std::optional<double> atm_iv = package_atm_iv(frame, chain_ok);
    // Needs the ATM IV just derived, from which a substitute is computed when no fresh quote
    // exists.
    const StraddleReading straddle = _resolve_live_straddle(frame, atm_iv, mono_now);
    metrics.atm_iv = Tri<double>::from_optional(atm_iv);
    metrics.atm_straddle = Tri<double>::from_optional(straddle.value);
    metrics.atm_theta = Tri<double>::from_optional(straddle.theta);
    // Against the session RV of the previous refresh, before the slow step may renew it.
    metrics.vpr = Tri<double>::from_optional(_vrp_intraday(atm_iv));
    const SlowVolMetrics slow = _slow_vol_metrics(mono_now);
    metrics.vrp_global = Tri<double>::from_optional(slow.vrp_global);
    metrics.vrp_zscore = Tri<double>::from_optional(slow.vrp_zscore);
    // Read anew on every frame, unlike the slow figures above, which may come from the cache.
    metrics.vol_index_price = Tri<double>::from_optional(vol_index_price());
    metrics.hv20 = Tri<double>::from_optional(hv20());
    metrics.session_rv = Tri<double>::from_optional(session_rv());
}

std::optional<double> LiveVolatility::package_atm_iv(DataPackage& frame, bool chain_ok) {
    // A value already on the frame wins, and chain_ok is then not consulted.
    if (frame.cached_atm_iv.present()) return frame.cached_atm_iv.opt();
    std::optional<double> iv;
    const StrikeTable* table = frame.gex_data.get();
    if (table != nullptr && !table->empty() && chain_ok) {
        try {
            iv = weighted_atm_iv(table, frame.metrics_or_empty().spot_price.opt());
        } catch (const std::exception& e) {
            // A failed calculation only costs this frame its ATM IV; the other figures are still
            // filled.
            vol_log()->debug("[VOL] ATM IV unavailable: {}", e.what());
            iv.reset();
        }
    }
    // The outcome is stored on the frame even when it is none.
    frame.cached_atm_iv = Tri<double>::from_optional(iv);
    return iv;
}

void LiveVolatility::_read_straddle_quote(double mono_now) {
    if (_provider == nullptr || !_provider->has_subscribed_options()) return;
    const Metrics quote = _provider->get_market_metrics();
    // A missing or non-positive quote leaves the previous one and its time untouched, so it stays
    // usable until it is too old.
    if (auto straddle = positive(quote.atm_straddle)) {
        _last_atm_straddle = straddle;
        _last_atm_straddle_at = mono_now;
    }
    // Any finite theta is accepted, whatever its sign. It has no time of its own and is handed out
    // only alongside a fresh straddle quote.
    if (quote.atm_theta.has_value() && std::isfinite(*quote.atm_theta)) _last_atm_theta = *quote.atm_theta;
}

bool LiveVolatility::_quote_is_fresh(double mono_now) const {
    // The limit is inclusive: a quote exactly STRADDLE_MAX_AGE_S old still counts.
    return _last_atm_straddle && *_last_atm_straddle > 0.0 && _last_atm_straddle_at &&
           mono_now - *_last_atm_straddle_at <= STRADDLE_MAX_AGE_S;
}

StraddleReading LiveVolatility::_resolve_live_straddle(const DataPackage& frame, std::optional<double> atm_iv,
                                                       double mono_now) {
    // A recent market quote beats any computed value.
    if (_quote_is_fresh(mono_now)) return {_last_atm_straddle, _last_atm_theta};

    const std::optional<double> spot = frame.metrics_or_empty().spot_price.opt();
    // Zero IV or spot is treated like a missing one, since no expected move can be formed from it.
    if (atm_iv && *atm_iv != 0.0 && spot && *spot != 0.0) {
        try {
            // The frame's own (market) time, measured against the live instrument's close.
            const UtcTime moment = frame.timestamp ? *frame.timestamp : _live_clock.now();
            const double secs = seconds_to_session_close(_live_clock, moment);
            const std::optional<double> value = straddle_equivalent(expected_move(spot, atm_iv, secs));
            if (value && *value > 0.0) {
                // Kept with its time so that later frames lacking IV or spot can fall back on it.
                _last_substitute = value;
                _last_substitute_theta = synthetic_theta(value, secs);
                _last_substitute_at = mono_now;
                return {value, _last_substitute_theta};
            }
        } catch (const std::exception& e) {
            vol_log()->debug("[VOL] ATM straddle substitute failed: {}", e.what());
        }
    }

    // The last substitute obeys the same age limit as a quote. Beyond it the reading is empty
    // rather than stale.
    if (_last_substitute && *_last_substitute > 0.0 && _last_substitute_at &&
        mono_now - *_last_substitute_at <= STRADDLE_MAX_AGE_S)
        return {_last_substitute, _last_substitute_theta};
    return {};
}

std::optional<double> LiveVolatility::_vrp_intraday(std::optional<double> atm_iv) {
    if (!atm_iv || !(*atm_iv > 0.0)) {
        // Warns only on the change into the invalid state, so a run of bad frames gives one line.
        if (_last_atm_iv_valid != false) {
            vol_log()->warn("[VOL] ATM IV is not positive ({}), skipping VRP Intraday",
                            atm_iv ? literal(*atm_iv) : std::string("None"));
            _last_atm_iv_valid = false;
        }
        return std::nullopt;
    }
    const double iv = *atm_iv;
    if (_last_atm_iv_valid != true) {
        vol_log()->info("[VOL] ATM IV now valid, resuming VRP Intraday calculation");
        _last_atm_iv_valid = true;
    }
    if (moved(_last_atm_iv, iv)) {
        vol_log()->debug("[VOL] ATM IV: {:.4f} ({:.2f}%)", iv, iv * 100.0);
        _last_atm_iv = iv;
    }
    // Until the slow step has produced a non-zero realized volatility there is nothing to compare
    // IV with.
    if (!_cached_session_rv || *_cached_session_rv == 0.0) return std::nullopt;
    const double rv = *_cached_session_rv;
    const std::optional<double> vrp = VolatilityAnalytics::calculate_vrp(iv, rv);
    if (vrp && moved(_last_vpr, *vrp)) {
        vol_log()->debug("[VOL] VRP Intraday: {:+.1f}% (IV={:.2f}% - RV={:.2f}%)", *vrp * 100.0, iv * 100.0,
                         rv * 100.0);
        _last_vpr = vrp;
    }
    return vrp;
}

SlowVolMetrics LiveVolatility::_slow_vol_metrics(double mono_now) {
    // With no earlier calculation the step runs at once; otherwise the cached result is returned
    // until the interval has passed.
    if (_last_vol_calc_time && mono_now - *_last_vol_calc_time < VOL_CALC_INTERVAL_S) return _cached_slow_vol;

    // Starts empty, so a figure that cannot be formed now is reported as absent instead of keeping
    // its former value.
    SlowVolMetrics out;
    try {
        if (_hv20 > 0.0) {
            if (const std::optional<double> level = vol_index_price(); level && *level > 0.0) {
                // The level is in percentage points and HV20 a fraction: 18 against 0.15 gives
                // 0.18 - 0.15 = 0.03.
                out.vrp_global = *level / 100.0 - _hv20;
                if (_vrp_distribution)
                    out.vrp_zscore = VolatilityAnalytics::calculate_vrp_zscore(out.vrp_global, *_vrp_distribution);
            }
        }
        // Realized volatility has its own interval, but it is tested only when this slow step
        // runs, so it can never refresh more often than the step.
        if (_recent_spot && (!_last_rv_calc_time || mono_now - *_last_rv_calc_time >= RV_CALC_INTERVAL_S)) {
            const DayFramePtr path = _recent_spot(RV_PATH_MINUTES);
            // A path with too few rows leaves the previous value in place, whereas a calculation
            // that yields none clears it.
            if (path && path->rows() >= MIN_BARS_FOR_RV) _cached_session_rv = _session_rv_from(*path);
            // Also set after a short path, so the next attempt waits a full interval. An exception
            // skips this line and the next slow step tries again.
            _last_rv_calc_time = mono_now;
        }
    } catch (const std::exception& e) {
        vol_log()->error("[VOL] Volatility calculation error: {}", e.what());
    }
    // Outside the try block, so a failed calculation waits out the interval too instead of
    // repeating its error on every frame.
    _cached_slow_vol = out;
    _last_vol_calc_time = mono_now;
    return out;
}

std::optional<double> LiveVolatility::_session_rv_from(const DayFrame& path) {
    const std::vector<double>* prices = path.column("price");
    std::vector<SpotPoint> points;
    points.reserve(path.rows());
    // Without a price column each row still gets a point, with NaN as its price.
    for (std::size_t i = 0; i < path.rows(); ++i)
        points.push_back(SpotPoint{path.index[i], prices != nullptr ? (*prices)[i] : NaN});
    const std::optional<double> rv = vol_analytics.calculate_realized_volatility(points, RV_WINDOW_MINUTES);
    if (rv && moved(_last_rv, *rv)) {
        vol_log()->debug("[VOL] Session RV: {:.4f} ({:.2f}%)", *rv, *rv * 100.0);
        _last_rv = rv;
    }
    return rv;
}

VolIndexRank LiveVolatility::_vol_index_rank(std::optional<double> vol_index_now) const {
    return rank_vol_index(_iv_hv_daily_series, vol_index_now);
}

// Places the current level within its recent history. It is compared with the stored values
// unscaled, so both must be in the same unit.
VolIndexRank LiveVolatility::rank_vol_index(std::span<const std::tuple<std::string, double, double>> iv_hv_daily,
                                            std::optional<double> vol_index_now) {
    if (!vol_index_now || !(*vol_index_now > 0.0) || iv_hv_daily.empty()) return {};
    // The window is cut before unusable values are dropped, so gaps shorten the history instead of
    // reaching further back. With 300 entries it starts at 48.
    const std::size_t from = iv_hv_daily.size() > RANK_DAYS ? iv_hv_daily.size() - RANK_DAYS : 0;
    std::vector<double> history;
    history.reserve(iv_hv_daily.size() - from);
    for (std::size_t i = from; i < iv_hv_daily.size(); ++i) {
        if (auto iv = positive(std::get<1>(iv_hv_daily[i]))) history.push_back(*iv);
    }
    // Also guarantees a non-empty history for the dereferences and the division below.
    if (history.size() < RANK_MIN_VALUES) return {};
    const auto [lo, hi] = std::minmax_element(history.begin(), history.end());
    const double now = *vol_index_now;
    VolIndexRank out;
    // A flat history has no range to divide by and leaves the rank unset. With a low of 12 and a
    // high of 32, a level of 17 gives 5 / 20 = 0.25; a level of 40 lies outside the history and is
    // clamped to 1.
    if (*hi > *lo) out.iv_rank = std::clamp((now - *lo) / (*hi - *lo), 0.0, 1.0);
    // Values equal to the current level count as well: 15 of 20 at or below it give 0.75.
    const auto at_or_below = std::count_if(history.begin(), history.end(), [now](double v) { return v <= now; });
    out.iv_percentile = static_cast<double>(at_or_below) / static_cast<double>(history.size());
    return out;
}

}  // namespace pelko
