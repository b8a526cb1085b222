// The data coordinator: construction, callbacks and the live frame road (see data_coordinator.h).

#include "managers/data_coordinator.h"

#include <cmath>
#include <exception>
#include <stdexcept>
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

// A bundle's flip in the GUI thread's flip store (live), or without any incumbent (replay), so
// the flip shown for a replayed tick never depends on which ticks were viewed before.
BundleFlipFn held_bundle_flip(const std::shared_ptr<GammaCalculatorEnhanced>& _calculator, FlipHolds& holds) {
    return [_calculator, &holds](std::span<const double> s, std::span<const double> v, const FlipKey& k) {
        return _calculator ? _calculator->flip_from_curve(holds, s, v, k) : std::nullopt;
    };
}

BundleFlipFn fresh_bundle_flip(const std::shared_ptr<GammaCalculatorEnhanced>& _calculator) {
    return [_calculator](std::span<const double> s, std::span<const double> v, const FlipKey& k) {
        if (!_calculator) return std::optional<double>();
        FlipHolds none;
        return _calculator->flip_from_curve(none, s, v, k);
    };
}

}  // namespace

DataCoordinator::DataCoordinator(std::shared_ptr<MarketDataProvider> data_provider_,
                                 std::shared_ptr<GammaCalculatorEnhanced> calculator_, HistoryManager* history_,
                                 std::shared_ptr<FuturesDataProvider> futures_provider_)
    : DataCoordinator(std::move(data_provider_), std::move(calculator_), history_, std::move(futures_provider_),
                      Options{}) {}

DataCoordinator::DataCoordinator(std::shared_ptr<MarketDataProvider> data_provider_,
                                 std::shared_ptr<GammaCalculatorEnhanced> calculator_, HistoryManager* history_,
                                 std::shared_ptr<FuturesDataProvider> futures_provider_, Options options)
    : _data_provider(std::move(data_provider_)),
      _calculator(std::move(calculator_)),
      _history(history_),
      _futures_provider(std::move(futures_provider_)),
      _wall(options.wall_clock ? std::move(options.wall_clock) : system_wall_clock()),
      _mono(options.monotonic_clock ? std::move(options.monotonic_clock) : system_monotonic_clock()),
      _registry(options.registry),
      _feed_precomputed(ships_computed_exposure(_data_provider.get())),
      _freshness(_mono, _wall),
      _live_clock(_data_provider ? std::optional<MarketSession>(_data_provider->instrument().market_session())
                                 : std::optional<MarketSession>(),
                  _wall),
      _expiry_axis(held_bundle_flip(_calculator, _flip_holds), _wall, fresh_bundle_flip(_calculator)),
      _expiry_surfaces(held_bundle_flip(_calculator, _flip_holds)),
      _raw_expiry(_mono),
      _volatility(_volatility_inputs()),
      _levels(_wall) {
    // Futures: one converter for the live instrument's futures symbol.
    if (_data_provider && _data_provider->instrument().has_futures()) {
        _active_futures_symbol = _data_provider->instrument().futures()->symbol();
        _futures_converters.emplace(*_active_futures_symbol,
                                    std::make_unique<IndexToFuturesConverter>(*_active_futures_symbol, _mono));
    }
    // Instrument facts: the live instrument's, kept for the return to live.
    if (_data_provider) _instrument_info = InstrumentFacts::of(_data_provider->instrument());
    _original_instrument_info = _instrument_info;
    _history_save_interval = configured_snapshot_interval(options.snapshot_interval_s);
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
    // A back-fill replaces bars anywhere in the day: the paths are read again. The store tells
    // it once the writer is past the back-fill, so every row handed to it before is in the file.
    if (_history) {
        _history->set_on_price_backfill([paths = std::weak_ptr<DayLevelPaths>(_day_paths), history = _history] {
            const std::shared_ptr<DayLevelPaths> p = paths.lock();
            if (!p) return;
            p->reload(*history);
        });
    }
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

DataPackagePtr DataCoordinator::process_live_frame(const DataPackagePtr& data_package) {
    if (!data_package) throw std::invalid_argument("empty frame");
    // One new frame per call: the one shared with the thread that built it stays as it was.
    return with_changes(*data_package, [this](DataPackage& frame, Metrics& metrics) { _enrich(frame, metrics); });
}

void DataCoordinator::_enrich(DataPackage& data_package, Metrics& metrics) {
    // 1. Market time: the feed's delay comes off the stamp before any step reads it.
    const int delay = _data_provider ? _data_provider->get_data_delay_minutes() : 0;
    if (data_package.timestamp && delay > 0) data_package.timestamp = *data_package.timestamp - delay * 60.0;

    // 2. Frame period, monotonic (the half-frame slack of the commit test).
    const double mono = _mono();
    if (_last_frame_at) _frame_period = mono - *_last_frame_at;
    _last_frame_at = mono;

    // 3. The fitness verdict on the market-time stamp (cached on the frame for every later step).
    const bool chain_ok = frame_is_complete(data_package);

    // 4-10. Straddle quote, ATM IV, straddle, intraday VRP, the slow pair and the day's
    // references, against the live session only.
    _volatility.enrich_frame(data_package, metrics, chain_ok, mono);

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
    const double prev = _data_provider ? _data_provider->get_previous_close().value_or(0.0) : 0.0;
    if (spot != 0.0 && std::isfinite(spot) && prev > 0.0 && std::isfinite(prev)) {
        metrics.daily_change_pct = (spot - prev) / prev * 100.0;
    } else {
        metrics.daily_change_pct = std::nullopt;
    }

    // 13-16. Futures, trading day, live series, recording.
    enrich_with_futures(data_package, metrics, _active_futures_symbol);
    _follow_trading_day(data_package, metrics);
    accumulate_live_series(data_package, metrics, mono);
    data_package.snapshot_saved = _save_to_history_throttled(data_package, metrics);

    // 17. Tell the window a row was added.
    if (data_package.snapshot_saved && on_row_recorded && data_package.timestamp) {
        const UtcTime ts = *data_package.timestamp;
        _guarded_callback("[DATA] Row-recorded handling failed: ", [&] { on_row_recorded(ts); });
    }
}

// ============================================================================================
// The units' wiring
// ============================================================================================

LiveVolatility::Inputs DataCoordinator::_volatility_inputs() {
    LiveVolatility::Inputs in;
    in.provider = _data_provider.get();
    if (_data_provider) in.live_session = _data_provider->instrument().market_session();
    if (HistoryManager* store = _history) {
        // The live day file's recent path, whatever file is open.
        in.recent_spot = [store](double minutes) { return store->get_recent_spot_data(minutes, "live"); };
    }
    in.wall_clock = _wall;
    return in;
}

std::vector<SpotPrint> DataCoordinator::_load_live_spot_path() const {
    // The live session's own day file, never the file being viewed.
    return *_build_full_day_spot_path(SpotPathScope::Live);
}

void DataCoordinator::accumulate_live_series(DataPackage& data_package, Metrics& metrics, double mono) {
    const bool chain_ok = frame_is_complete(data_package);
    // Every frame, fit or not; an unfit frame passes no table, so the book volatility stays. It
    // runs before the series' spot step, so it sees the path as it stood before this frame.
    _update_gtbr(chain_ok ? data_package.gex_data.get() : nullptr, metrics, data_package.timestamp, mono);
    // The price path starts from the live day file when the series has none yet, at the first
    // frame that would add a price to it.
    const double spot = metrics.spot_price.value_or(0.0);
    if (chain_ok && spot > 0.0 && _series.spot_path_empty()) _series.seed_spot_path(_load_live_spot_path());
    LiveSeries::FrameInputs in;
    in.chain_ok = chain_ok;
    in.chain_nz = data_package.chain_nz.value_or(0);
    in.cadence = cadence();
    in.mono_now = mono;
    in.wall_epoch = _wall().seconds();
    in.feed_precomputed = _feed_precomputed;
    if (_calculator) in.flip = &_curve_flip;
    _series.accumulate(data_package, metrics, in);
}

void DataCoordinator::_update_gtbr(const StrikeTable* frame, Metrics& metrics, std::optional<UtcTime> data_ts,
                                   double mono) {
    // The live day's path before this frame, the live daily bars and the live session's clock.
    const auto path = _series.spot_path();
    _levels.update_gtbr(frame, metrics, data_ts, mono, *path,
                        GtbrLiveRefs{_live_clock, _anchor_bars, cadence()});
}

}  // namespace pelko
