// The data coordinator: construction, callbacks and the live frame road (see data_coordinator.h).

#include "managers/data_coordinator.h"

#include <cmath>
#include <exception>

#include "analytics/atm_expected_move.h"
#include "data/history_manager.h"
#include "managers/config_manager.h"

namespace pelko {

namespace detail {
Logger& coordinator_log() {
    static Logger logger = get_logger("managers.data_coordinator");
    return logger;
}
}  // namespace detail

namespace {

Logger& log() { return detail::coordinator_log(); }

int configured_snapshot_interval(const std::optional<int>& given) {
    if (given) return *given;
    if (!has_config_manager()) return DEFAULT_SNAPSHOT_INTERVAL;
    return config::HISTORY_SETTINGS().value<int>("snapshot_interval_seconds", DEFAULT_SNAPSHOT_INTERVAL);
}

}  // namespace

InstrumentFacts InstrumentFacts::of(const InstrumentConfig& instrument) {
    InstrumentFacts f;
    f.index_symbol = instrument.index().symbol();
    if (instrument.has_futures()) f.futures_symbol = instrument.futures()->symbol();
    f.strike_step = instrument.options().strike_step();
    f.strike_decimals = instrument.options().strike_decimals();
    f.contract_multiplier = instrument.options().multiplier();
    f.market_session = instrument.market_session();
    f.currency_symbol = instrument.currency_symbol();
    return f;
}

bool HistoryViewSeries::empty() const {
    return straddle.empty() && gamma_regime.empty() && order_flow.empty() && net_gamma_vol.empty() &&
           orderflow.empty() && gex_heatmap.empty() && gex_heatmap_oi.empty() && gex_heatmap_state.empty() &&
           greek_heatmap.empty() && expiry_heatmap.empty() && full_day_spot_path.empty();
}

DataCoordinator::DataCoordinator(std::shared_ptr<MarketDataProvider> data_provider_,
                                 std::shared_ptr<GammaCalculatorEnhanced> calculator_, HistoryManager* history_,
                                 std::shared_ptr<FuturesDataProvider> futures_provider_)
    : DataCoordinator(std::move(data_provider_), std::move(calculator_), history_, std::move(futures_provider_),
                      Options{}) {}

DataCoordinator::DataCoordinator(std::shared_ptr<MarketDataProvider> data_provider_,
                                 std::shared_ptr<GammaCalculatorEnhanced> calculator_, HistoryManager* history_,
                                 std::shared_ptr<FuturesDataProvider> futures_provider_, Options options)
    : data_provider(std::move(data_provider_)),
      calculator(std::move(calculator_)),
      history(history_),
      futures_provider(std::move(futures_provider_)),
      _wall(options.wall_clock ? std::move(options.wall_clock) : system_wall_clock()),
      _mono(options.monotonic_clock ? std::move(options.monotonic_clock) : system_monotonic_clock()),
      _registry(options.registry),
      _freshness(_mono, _wall) {
    // Futures: one converter for the live instrument's futures symbol.
    if (data_provider && data_provider->instrument().has_futures()) {
        active_futures_symbol = data_provider->instrument().futures()->symbol();
        _futures_converters.emplace(*active_futures_symbol,
                                    std::make_unique<IndexToFuturesConverter>(*active_futures_symbol, _mono));
    }
    // Instrument facts: the live instrument's, kept for the return to live.
    if (data_provider) _instrument_info = InstrumentFacts::of(data_provider->instrument());
    _original_instrument_info = _instrument_info;
    // Feed family: only the capability query is guarded.
    if (data_provider) {
        try {
            _feed_precomputed = data_provider->get_capabilities().has(Capability::PrecomputedGex);
        } catch (const std::exception& e) {
            log()->warn(std::string("[COORD] get_capabilities failed: ") + e.what());
            _feed_precomputed = false;
        }
    }
    history_save_interval = configured_snapshot_interval(options.snapshot_interval_s);
    _freshness_timer.setInterval(5000);
    QObject::connect(&_freshness_timer, &QTimer::timeout, &_freshness_timer, [this] { _check_freshness(); });
}

DataCoordinator::~DataCoordinator() { _freshness_timer.stop(); }

void DataCoordinator::clear_callbacks() {
    on_new_trading_day = nullptr;
    on_row_recorded = nullptr;
    on_feed_stale = nullptr;
    on_expected_move_unavailable = nullptr;
    on_curves_ready = nullptr;
}

void DataCoordinator::_guarded_callback(const char* failure_prefix, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log()->error(std::string(failure_prefix) + e.what());
    } catch (...) {
        log()->error(std::string(failure_prefix) + "unknown error");
    }
}

Metrics& DataCoordinator::writable_metrics(DataPackage& data_package) {
    if (_writable_metrics && data_package.metrics.get() == _writable_metrics.get()) return *_writable_metrics;
    _writable_metrics = std::make_shared<Metrics>(data_package.metrics_or_empty());
    data_package.metrics = _writable_metrics;
    return *_writable_metrics;
}

bool DataCoordinator::process_live_frame(DataPackage& data_package) {
    // 1. One writable metrics store for every step of this frame, let go when the call ends (the
    // caller then shares the frame read-only).
    struct Release {
        std::shared_ptr<Metrics>& held;
        ~Release() { held.reset(); }
    } release{_writable_metrics};
    Metrics& metrics = writable_metrics(data_package);

    // 2. Market time: the feed's delay comes off the stamp before any step reads it.
    const int delay = data_provider ? data_provider->get_data_delay_minutes() : 0;
    if (data_package.timestamp && delay > 0) data_package.timestamp = *data_package.timestamp - delay * 60.0;

    // 3. Frame period, monotonic (the half-frame slack of the commit test).
    const double mono = _mono();
    if (_last_frame_at) _frame_period = mono - *_last_frame_at;
    _last_frame_at = mono;

    // 4-7. Straddle quote, ATM IV (forms the verdict on the market-time stamp), straddle.
    _read_straddle_quote(mono);
    const std::optional<double> atm_iv = package_atm_iv(data_package);
    const auto [straddle, theta] = _resolve_live_straddle(data_package, atm_iv, mono);
    metrics.atm_iv = Tri<double>::from_optional(atm_iv);
    metrics.atm_straddle = Tri<double>::from_optional(straddle);
    metrics.atm_theta = Tri<double>::from_optional(theta);

    // 8-10. Volatility.
    metrics.vpr = Tri<double>::from_optional(_vrp_intraday(atm_iv));
    const auto [vrp_global, vrp_zscore] = _slow_vol_metrics();
    metrics.vrp_global = Tri<double>::from_optional(vrp_global);
    metrics.vrp_zscore = Tri<double>::from_optional(vrp_zscore);
    metrics.vol_index_price = Tri<double>::from_optional(vol_index_price());
    metrics.hv20 = Tri<double>::from_optional(hv20());
    metrics.session_rv = Tri<double>::from_optional(session_rv());

    // 11. Expected move of the day.
    const ExpectedMoveLevels em = _get_expected_move();
    metrics.expected_move = Tri<double>::from_optional(em.expected_move);
    metrics.expected_move_upper = Tri<double>::from_optional(em.upper);
    metrics.expected_move_lower = Tri<double>::from_optional(em.lower);

    // 12. Daily change against the previous close.
    const double spot = metrics.spot_price.value_or(0.0);
    const double prev = data_provider ? data_provider->get_previous_close().value_or(0.0) : 0.0;
    if (spot != 0.0 && std::isfinite(spot) && prev > 0.0 && std::isfinite(prev)) {
        metrics.daily_change_pct = (spot - prev) / prev * 100.0;
    } else {
        metrics.daily_change_pct = std::nullopt;
    }

    // 13-16. Futures, trading day, live series, recording.
    enrich_with_futures(data_package, active_futures_symbol);
    _follow_trading_day(data_package);
    accumulate_live_series(data_package);
    const bool saved = _save_to_history_throttled(data_package);

    // 17. Tell the window a row was added.
    if (saved && on_row_recorded && data_package.timestamp) {
        const UtcTime ts = *data_package.timestamp;
        _guarded_callback("[DATA] Row-recorded handling failed: ", [&] { on_row_recorded(ts); });
    }
    return saved;
}

// ============================================================================================
// Steps whose bodies the volatility, levels and series units supply. Until they are wired these
// stand in with the least that keeps the road and its verdict order intact.
// ============================================================================================

void DataCoordinator::_read_straddle_quote(double /*mono*/) {}

std::optional<double> DataCoordinator::package_atm_iv(DataPackage& data_package) {
    if (data_package.cached_atm_iv.present()) return data_package.cached_atm_iv.opt();
    std::optional<double> iv;
    const StrikeTable* table = data_package.gex_data.get();
    if (table && !table->empty() && frame_is_complete(data_package)) {
        try {
            iv = weighted_atm_iv(table, data_package.metrics_or_empty().spot_price.opt());
        } catch (const std::exception& e) {
            log()->debug(std::string("[VOL] ATM IV unavailable: ") + e.what());
        }
    }
    data_package.cached_atm_iv = Tri<double>::from_optional(iv);
    return iv;
}

std::pair<std::optional<double>, std::optional<double>> DataCoordinator::_resolve_live_straddle(
    DataPackage& /*data_package*/, std::optional<double> /*atm_iv*/, double /*mono*/) {
    return {std::nullopt, std::nullopt};
}

std::optional<double> DataCoordinator::_vrp_intraday(std::optional<double> /*atm_iv*/) { return std::nullopt; }

std::pair<std::optional<double>, std::optional<double>> DataCoordinator::_slow_vol_metrics() {
    return {std::nullopt, std::nullopt};
}

std::optional<double> DataCoordinator::vol_index_price() const { return std::nullopt; }
std::optional<double> DataCoordinator::hv20() const { return std::nullopt; }
std::optional<double> DataCoordinator::session_rv() const { return std::nullopt; }

DataCoordinator::ExpectedMoveLevels DataCoordinator::_get_expected_move() { return {}; }

void DataCoordinator::accumulate_live_series(DataPackage& data_package) {
    const bool chain_ok = frame_is_complete(data_package);
    Metrics& metrics = writable_metrics(data_package);
    _update_gtbr(chain_ok ? data_package.gex_data.get() : nullptr, metrics, data_package.timestamp, _mono());
}

void DataCoordinator::_update_gtbr(const StrikeTable* /*frame*/, Metrics& /*metrics*/,
                                   std::optional<UtcTime> /*data_ts*/, double /*mono*/) {}

std::optional<double> DataCoordinator::_displayed_flip(const DataPackage& /*package*/, const Metrics& metrics,
                                                       bool /*live*/) const {
    return metrics.pflip.opt();
}

void DataCoordinator::_reset_series_logs() {}

void DataCoordinator::_initialize_daily_references(const DailyReferences& /*references*/) {}

void DataCoordinator::_seed_live_series() {}

void DataCoordinator::_start_expected_move(const DailyReferences& /*references*/) {}

}  // namespace pelko
