// The data coordinator: construction, callbacks and the live frame road (see data_coordinator.h).

#include "managers/data_coordinator.h"

#include <cmath>
#include <exception>
#include <span>
#include <utility>

#include "data/history_manager.h"
#include "managers/charm_projection_items.h"
#include "config/config_manager.h"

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

// The feed family; only the capability query is guarded (a failure leaves a raw-feed coordinator).
bool ships_computed_exposure(const MarketDataProvider* provider) {
    if (!provider) return false;
    try {
        return provider->get_capabilities().has(Capability::PrecomputedGex);
    } catch (const std::exception& e) {
        log()->warn(std::string("[COORD] get_capabilities failed: ") + e.what());
        return false;
    }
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
    const HistorySeries& s = series;
    return s.straddle->empty() && s.gamma_regime->empty() && s.order_flow->empty() && s.net_gamma_vol->empty() &&
           s.orderflow->empty() && s.heatmaps.gex->empty() && s.heatmaps.gex_oi->empty() &&
           s.heatmaps.gex_state->empty() && s.heatmaps.greek->empty() &&
           full_day_spot_path->empty();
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
      _feed_precomputed(ships_computed_exposure(data_provider.get())),
      _freshness(_mono, _wall),
      _live_clock(data_provider ? std::optional<MarketSession>(data_provider->instrument().market_session())
                                : std::optional<MarketSession>(),
                  _wall),
      _raw_expiry(_mono),
      _volatility(_volatility_inputs()),
      _levels(_wall),
      _series(_series_deps()) {
    // Futures: one converter for the live instrument's futures symbol.
    if (data_provider && data_provider->instrument().has_futures()) {
        active_futures_symbol = data_provider->instrument().futures()->symbol();
        _futures_converters.emplace(*active_futures_symbol,
                                    std::make_unique<IndexToFuturesConverter>(*active_futures_symbol, _mono));
    }
    // Instrument facts: the live instrument's, kept for the return to live.
    if (data_provider) _instrument_info = InstrumentFacts::of(data_provider->instrument());
    _original_instrument_info = _instrument_info;
    history_save_interval = configured_snapshot_interval(options.snapshot_interval_s);
    // The curve jobs: each job computes on its own input, the chain shared and never changed, and
    // converts the projection to heatmap items on the pool thread, so the GUI thread only stores.
    _curve_pipeline = std::make_unique<CoordinatorCurvePipeline>(
        [](CurveJobArgs& args, bool compute_bundle, bool compute_proj) {
            args.compute_bundle = compute_bundle;
            args.compute_proj = compute_proj;
            CurvePayload out = compute_curves_blocking(args);
            CoordinatorCurvePipeline::Payload payload;
            payload.bundle = std::move(out.bundle);
            if (out.projection)
                payload.projection = std::make_shared<const ProjectionItems>(charm_projection_items(*out.projection));
            return payload;
        },
        options.curve_pool);
    _curve_pipeline->on_curves_ready = [this] {
        if (on_curves_ready) _guarded_callback("[DATA] curves-ready callback failed: ", on_curves_ready);
    };
    _levels.on_expected_move_unavailable = [this] {
        if (on_expected_move_unavailable) on_expected_move_unavailable();
    };
    _freshness_timer.setInterval(5000);
    QObject::connect(&_freshness_timer, &QTimer::timeout, &_freshness_timer, [this] { _check_freshness(); });
}

DataCoordinator::~DataCoordinator() { _freshness_timer.stop(); }

std::optional<double> DataCoordinator::_bundle_flip(std::span<const double> strikes, std::span<const double> values,
                                                    const FlipKey& key) {
    return calculator ? calculator->flip_from_curve(_flip_holds, strikes, values, key) : std::nullopt;
}

std::optional<double> DataCoordinator::_replay_bundle_flip(std::span<const double> strikes,
                                                           std::span<const double> values, const FlipKey& key) const {
    if (!calculator) return std::nullopt;
    FlipHolds none;  // no incumbent: the curve's own minimum
    return calculator->flip_from_curve(none, strikes, values, key);
}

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
    // Within one frame's road the copy is made once and reused; a step called on its own copies.
    if (_in_frame && _writable_metrics && data_package.metrics.get() == _writable_metrics.get())
        return *_writable_metrics;
    auto copy = std::make_shared<Metrics>(data_package.metrics_or_empty());
    Metrics& m = *copy;
    if (_in_frame) _writable_metrics = copy;
    data_package.metrics = std::move(copy);
    return m;
}

bool DataCoordinator::process_live_frame(DataPackage& data_package) {
    // 1. One writable metrics store for every step of this frame, let go when the call ends (the
    // caller then shares the frame read-only).
    struct Release {
        DataCoordinator& c;
        ~Release() {
            c._writable_metrics.reset();
            c._in_frame = false;
        }
    } release{*this};
    _in_frame = true;
    Metrics& metrics = writable_metrics(data_package);

    // 2. Market time: the feed's delay comes off the stamp before any step reads it.
    const int delay = data_provider ? data_provider->get_data_delay_minutes() : 0;
    if (data_package.timestamp && delay > 0) data_package.timestamp = *data_package.timestamp - delay * 60.0;

    // 3. Frame period, monotonic (the half-frame slack of the commit test).
    const double mono = _mono();
    if (_last_frame_at) _frame_period = mono - *_last_frame_at;
    _last_frame_at = mono;

    // 4-10. Straddle quote, ATM IV (it forms the verdict on the market-time stamp), straddle,
    // intraday VRP, the slow pair and the day's references, against the live session only.
    _volatility.enrich_frame(data_package, metrics, [this](DataPackage& p) { return frame_is_complete(p); }, mono);

    // 11. Expected move of the day (the notice goes out once per spell, only while it is heard).
    if (on_expected_move_unavailable) {
        _levels.get_expected_move().write_into(metrics);
    } else {
        auto notice = std::exchange(_levels.on_expected_move_unavailable, nullptr);
        _levels.get_expected_move().write_into(metrics);
        _levels.on_expected_move_unavailable = std::move(notice);
    }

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
    accumulate_live_series(data_package, mono);
    const bool saved = _save_to_history_throttled(data_package);

    // 17. Tell the window a row was added.
    if (saved && on_row_recorded && data_package.timestamp) {
        const UtcTime ts = *data_package.timestamp;
        _guarded_callback("[DATA] Row-recorded handling failed: ", [&] { on_row_recorded(ts); });
    }
    return saved;
}

// ============================================================================================
// The units' wiring
// ============================================================================================

LiveVolatility::Inputs DataCoordinator::_volatility_inputs() {
    LiveVolatility::Inputs in;
    in.provider = data_provider.get();
    if (data_provider) in.live_session = data_provider->instrument().market_session();
    if (history) {
        // The live day file's recent path, whatever file is open.
        in.recent_spot = [this](double minutes) {
            return history ? history->get_recent_spot_data(minutes, "live") : empty_day_frame();
        };
    }
    in.wall_clock = _wall;
    return in;
}

LiveSeriesDeps DataCoordinator::_series_deps() {
    LiveSeriesDeps deps;
    deps.displayed_flip = [this](const DataPackage& p, const Metrics& m, bool live) {
        return _displayed_flip(p, m, live);
    };
    deps.update_gtbr = [this](const StrikeTablePtr& table, Metrics& m, std::optional<UtcTime> ts, double mono) {
        _update_gtbr(table.get(), m, ts, mono);
    };
    deps.load_spot_path = [this] { return _load_live_spot_path(); };
    if (calculator) {
        deps.flip_from_curve = [this](std::span<const double> strikes, std::span<const double> values) {
            return calculator ? calculator->flip_from_curve(_flip_holds, strikes, values) : std::nullopt;
        };
    }
    deps.feed_precomputed = _feed_precomputed;
    return deps;
}

std::vector<SpotPrint> DataCoordinator::_load_live_spot_path() const {
    // The live session's own day file, never the file being viewed.
    return *_build_full_day_spot_path("live");
}

void DataCoordinator::accumulate_live_series(DataPackage& data_package, double mono) {
    const bool chain_ok = frame_is_complete(data_package);
    Metrics& metrics = writable_metrics(data_package);
    _series.accumulate(data_package, metrics, chain_ok, data_package.chain_nz.value_or(0), cadence(), mono,
                       _wall().seconds());
}

void DataCoordinator::_update_gtbr(const StrikeTable* frame, Metrics& metrics, std::optional<UtcTime> data_ts,
                                   double mono) {
    // The live day's path before this frame, the live daily bars and the live session's clock.
    const auto path = _series.spot_path();
    _levels.update_gtbr(frame, metrics, data_ts, mono, *path,
                        GtbrLiveRefs{_live_clock, _anchor_bars, cadence()});
}

std::optional<double> DataCoordinator::_displayed_flip(const DataPackage& /*package*/, const Metrics& metrics,
                                                       bool live) const {
    // A live frame's levels live in its metrics; the frame carries no flip of its own.
    return LiveLevels::displayed_flip(metrics, std::nullopt, live, _feed_precomputed);
}

}  // namespace pelko
