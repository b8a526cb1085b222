#pragma once
// The data coordinator: the one object of a session between the live feed, the shared gamma
// calculator, the session's history store and the panels. Every live frame of either feed passes
// once through `process_live_frame`, which hands back a new frame: put on market time, enriched
// into its metrics store, judged fit or unfit, followed across trading days, accumulated into the
// live series and recorded at the recording interval. Every displayed frame, live or replayed,
// passes through `prepare_chart_data`, which asks for its curve jobs and assembles the one chart
// record the panels share. The coordinator also runs the feed freshness watch.
//
// The owner keeps the state; the work is done by its units (live_volatility, live_levels,
// live_series, expiry_axis, expiry_heatmap, curve_pipeline, chart_assembler), each handed the
// typed inputs of its stage. The implementation is split by concern: construction and the frame
// road in data_coordinator.cpp; the fitness verdict (coordinator_fitness.cpp); the trading-day
// follow and throttled recording (coordinator_recording.cpp); session start and daily references
// (coordinator_session.cpp); instrument facts, resets and futures (coordinator_instrument.cpp);
// the freshness watch's timer side (coordinator_freshness.cpp); the display's request step
// (coordinator_display.cpp); curve requests and far-expiry surfaces (coordinator_curves.cpp).
//
// Live and viewed state are kept apart. Everything a recorded row holds is computed from the live
// session (`_live_session()`, the live provider's instrument) and the references `initialize_vrp`
// set; what the user is viewing (a past day, an outside file, another instrument's facts) lives in
// `_instrument_info` and `_viewed` only, and no live computation reads either.
//
// Elapsed time (frame period, the commit cadence, the first row's open-interest wait) is measured
// on the injected monotonic clock, so a wall-clock step cannot stop or hurry recording; a frame's
// age against market time (the staleness test) is measured on the injected wall clock.
//
// Threads: GUI thread only, no lock. The freshness timer belongs to the thread that built the
// coordinator. Callbacks are plain `on_…` members, empty when unset; a failing callback is logged
// and never stops the road.
//
// The public face is what the session's other objects call; tests reach the single steps and the
// rest of the state through `CoordinatorProbe` (coordinator_probe.h).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <QTimer>

#include "analytics/gamma_calculator.h"
#include "contract/feed_contract.h"
#include "contract/futures_converter.h"
#include "core/instruments.h"
#include "core/utc_time.h"
#include "data/history_files.h"
#include "data/provider_protocol.h"
#include "analytics/curve_bundle.h"
#include "managers/chart_assembler.h"
#include "managers/chart_params.h"
#include "managers/commit_rule.h"
#include "managers/curve_pipeline.h"
#include "managers/day_level_paths.h"
#include "managers/expiry_axis.h"
#include "managers/expiry_heatmap.h"
#include "managers/feed_freshness.h"
#include "managers/history_series.h"
#include "managers/instrument_facts.h"
#include "managers/live_levels.h"
#include "managers/live_series.h"
#include "managers/live_volatility.h"
#include "managers/raw_expiry_record.h"
#include "core/market_clock.h"
#include "core/logger.h"

namespace pelko {

class HistoryManager;

// Whose day file a price path is read from: the live session's own, or the file being viewed.
enum class SpotPathScope : std::uint8_t { Live, View };

// The recording interval when the configuration holds none.
inline constexpr int DEFAULT_SNAPSHOT_INTERVAL = 10;

// The charm heatmap's projection surface as heatmap items on one shared axis of grid levels.
using ProjectionItems = std::vector<LiveHeatmapItem>;
// The display side's curve jobs: the greek-curve bundle and the charm projection.
using CoordinatorCurvePipeline = CurvePipeline<CurveBundle, ProjectionItems>;

// Frame fitness reason codes; none means fit.
namespace unfit {
inline constexpr std::string_view STALE = "stale";
inline constexpr std::string_view DAY_CLOSED = "day_closed";
inline constexpr std::string_view EXPIRED = "expired";
inline constexpr std::string_view NO_SPOT = "no_spot";
inline constexpr std::string_view IMPLAUSIBLE_SPOT = "implausible_spot";
inline constexpr std::string_view NON_FINITE = "non_finite";
inline constexpr std::string_view NO_GEX = "no_gex";
inline constexpr std::string_view NO_GREEKS = "no_greeks";
inline constexpr std::string_view NO_OI = "no_oi";
inline constexpr std::string_view FEW_GREEKS = "few_greeks";
inline constexpr std::string_view PARTIAL = "partial";
}  // namespace unfit

class DataCoordinator final {
public:
    struct Options {
        WallClock wall_clock;             // empty: the system clock
        MonotonicClock monotonic_clock;   // empty: the process's steady clock
        // The recording interval; none reads HISTORY_SETTINGS "snapshot_interval_seconds" (default 10).
        std::optional<int> snapshot_interval_s;
        // The instrument catalogue of update_instrument_info; none is the process-wide one.
        const InstrumentRegistry* registry = nullptr;
        // The pool the curve jobs run on; none is the shared heavy compute pool.
        QThreadPool* curve_pool = nullptr;
    };

    // `history` is not owned and may be null (no recording, no trading-day follow).
    DataCoordinator(std::shared_ptr<MarketDataProvider> data_provider,
                    std::shared_ptr<GammaCalculatorEnhanced> calculator, HistoryManager* history,
                    std::shared_ptr<FuturesDataProvider> futures_provider, Options options);
    DataCoordinator(std::shared_ptr<MarketDataProvider> data_provider,
                    std::shared_ptr<GammaCalculatorEnhanced> calculator, HistoryManager* history,
                    std::shared_ptr<FuturesDataProvider> futures_provider = nullptr);
    ~DataCoordinator();
    DataCoordinator(const DataCoordinator&) = delete;
    DataCoordinator& operator=(const DataCoordinator&) = delete;

    // ---- callbacks (empty when unset)
    std::function<void(TradingDay)> on_new_trading_day;
    std::function<void(UtcTime)> on_row_recorded;
    std::function<void(std::optional<UtcTime>)> on_feed_stale;  // none: recovered
    std::function<void()> on_expected_move_unavailable;
    std::function<void()> on_curves_ready;
    void clear_callbacks();

    // ---- the live frame road
    // The frame enriched, as a new frame (the one passed in is never changed); its
    // `snapshot_saved` tells whether it became a new row of the day file. Exceptions of a step
    // reach the caller (which logs, marks the frame unsaved and shows it). A null frame throws.
    DataPackagePtr process_live_frame(const DataPackagePtr& data_package);

    // ---- the display: the chart record of a displayed frame
    // A live frame (after process_live_frame) or a replayed one. `active_panels` none counts as
    // every panel open. The request step runs first (curve jobs, the expiry axis), then the
    // assembler. Missing data is never an error; an unreadable input raises to the caller.
    ChartParamsPtr prepare_chart_data(const DataPackage& data_package, bool futures_enabled, bool is_live_mode,
                                      const std::optional<std::vector<std::string>>& active_panels = std::nullopt);
    // The expiry axis of the displayed frames (the window's connect steps build its manager).
    ExpiryAxis& expiry_axis() { return _expiry_axis; }
    const ExpiryAxis& expiry_axis() const { return _expiry_axis; }

    // ---- session steps
    void initialize_session();
    void initialize_vrp(const DailyReferences& references);
    // The live series and the live far-expiry surfaces started from today's part of the open file
    // (its price path from the live day file whatever is open), as a connect starts them.
    void seed_live_series();
    // Back from another file to today's (opened and read already): a new data session, the curve
    // jobs of the file left behind dropped, and the live series seeded again as at a connect.
    void resume_live_road();
    // Re-reads the open file's per-day series and heatmaps into the view-only caches (every scalar
    // series, the sell-pressure one included, snapped to the recording grid), with its price
    // path, its daily panel tables and its recorded feed.
    void reload_history_series();
    // The open file reads again after another program's hold, its series read anew: the live
    // day, when it is that file's, takes up its rows from the first (the live points after them
    // stay), as a connect on the readable file would have seeded it.
    void take_up_live_day();
    // Start-up: when the open day file holds snapshots, pre-loads today's open interest into the
    // provider and reloads the replay series; true then. Any failure is logged and answers false.
    bool load_initial_history();
    void clear_panel_cache();
    void update_instrument_info(std::optional<std::string> instrument_id = std::nullopt,
                                std::optional<double> strike_step_override = std::nullopt);
    void restore_instrument_info();
    void bump_data_session();
    void set_snapshot_interval(double seconds);
    // The provider's open interest became known: the calculator's baseline takes it.
    void on_oi_ready();
    void start_freshness_watch();
    void stop_freshness_watch();
    // When the live instrument's latest usable frame arrived; none while it has had none.
    std::optional<UtcTime> last_usable_frame_at() const { return _freshness.last_usable_at(); }
    // When the current stale spell's silence began; none while the feed is not stale.
    std::optional<UtcTime> feed_stale_since() const { return _freshness.stale_since; }
    // The futures side the window hands over at a connect (null: none).
    void set_futures_provider(std::shared_ptr<FuturesDataProvider> provider) { _futures_provider = std::move(provider); }

    // ---- read-only state other units read
    const std::shared_ptr<MarketDataProvider>& data_provider() const { return _data_provider; }
    const std::shared_ptr<GammaCalculatorEnhanced>& calculator() const { return _calculator; }
    HistoryManager* history() const { return _history; }
    const std::shared_ptr<FuturesDataProvider>& futures_provider() const { return _futures_provider; }
    const std::optional<std::string>& active_futures_symbol() const { return _active_futures_symbol; }
    const InstrumentFacts& instrument_info() const { return _instrument_info; }
    int history_save_interval() const { return _history_save_interval; }
    double chart_series_interval() const { return static_cast<double>(_history_save_interval); }
    std::optional<TradingDay> live_series_day() const { return _live_series_day; }
    bool last_frame_usable() const { return _last_frame_usable; }
    const ViewedFile& viewed_file() const { return _viewed; }
    const LiveVolatility& volatility() const { return _volatility; }
    bool freshness_timer_active() const { return _freshness_timer.isActive(); }
    IndexToFuturesConverter* get_converter(std::optional<std::string> symbol = std::nullopt);

    static constexpr double STALE_FRAME_MAX_AGE_S = 120.0;
    static constexpr double SPOT_PLAUSIBLE_MAX = pelko::SPOT_PLAUSIBLE_MAX;

private:
    friend struct CoordinatorProbe;

    CommitCadence cadence() const { return {chart_series_interval(), _frame_period}; }
    // The last stored bundle and projection (null until a job has landed).
    const CurveBundlePtr& curve_cache() const { return _curve_pipeline->bundle(); }
    const std::shared_ptr<const ProjectionItems>& charm_heatmap_projection() const {
        return _curve_pipeline->projection();
    }
    std::pair<bool, std::string> can_use_futures_conversion() const;
    // Decimals of a strike step as its shortest general form writes them (2.5 -> 1, 5.0 -> 0).
    static int strike_decimals_of(double step);

    // ---- the live road's steps (the frame is this call's own copy)
    bool frame_is_complete(DataPackage& data_package);
    std::optional<std::string_view> _closed_reason(const DataPackage& data_package) const;
    bool _greeks_too_thin(const StrikeTable* frame) const;
    static std::string_view _empty_frame_reason(const StrikeTable* frame);
    void _log_quality_transition(bool ok, std::optional<std::string_view> reason, long long nz,
                                 std::optional<double> age);
    void _enrich(DataPackage& data_package, Metrics& metrics);
    void enrich_with_futures(DataPackage& data_package, Metrics& metrics,
                             std::optional<std::string> symbol = std::nullopt);
    bool _is_new_trading_day(const DataPackage& data_package) const;
    void _follow_trading_day(DataPackage& data_package, Metrics& metrics);
    void accumulate_live_series(DataPackage& data_package, Metrics& metrics, double mono);
    void _update_gtbr(const StrikeTable* frame, Metrics& metrics, std::optional<UtcTime> data_ts, double mono);
    bool _save_to_history_throttled(DataPackage& data_package, Metrics& metrics);
    // The one cadence test (rows, series, book volatility); `now`, `last` monotonic seconds.
    bool _commit_due(double now, std::optional<double> last) const;
    std::vector<SpotPrint> _load_live_spot_path() const;
    LiveVolatility::Inputs _volatility_inputs();
    static double _resolve_epoch(UtcTime timestamp) { return timestamp.seconds(); }
    // ISO-8601 text (offset honoured; none reads as UTC); throws std::invalid_argument when malformed.
    static double _resolve_epoch(std::string_view iso_text);

    // ---- resets
    void _reset_curve_jobs();
    void _reset_live_series();
    // Today's part of the open file's series, as the live series are seeded from it.
    LiveSeriesHistory _recorded_live_part() const;

    // ---- freshness watch
    void _check_freshness();
    void _notify_feed_stale(std::optional<UtcTime> since);
    // The live feed's instrument session; null without a provider. Never the viewed facts.
    const MarketSession* _live_session() const;

    // ---- the display's request step: what the assembler reads, with the curve jobs asked for
    ViewState _request_display(const DataPackage& data_package, bool futures_enabled, bool is_live_mode,
                               const std::optional<std::vector<std::string>>& active_panels);
    // The frame facts the two requesters key on, for a displayed frame. `snapshot_epoch` is the
    // frame's time (now when it has none); none when the frame cannot ask (no chain, no spot) or
    // its expiry text is unreadable (logged).
    std::optional<CurveFrame> _curve_frame(const StrikeTablePtr& options_data, std::optional<double> spot_price,
                                           std::optional<UtcTime> snapshot_timestamp, double snapshot_epoch,
                                           const std::optional<std::string>& expiration,
                                           const std::optional<std::vector<std::string>>& active_panels,
                                           bool charm_projectable) const;
    // A frame whose greek curves are recomputed from its chain.
    void _request_live_curves(const CurveFrame& frame);
    // A frame whose bars come from stored or shipped dishes: only the profiles and the projection.
    void _trigger_playback_recomputes(const CurveFrame& frame);
    // Whether the open file's series win over the live accumulation: an outside file, a past
    // day's or another feed's file is open. False without a history store.
    bool _prefer_history_series() const;
    // The day's price path of the current view, whole.
    SeriesSlice<SpotPrint> _full_day_spot_path_base() const;
    // The epoch of the current view's first price; none while its path is empty.
    std::optional<double> _resolve_projection_start() const;
    // The day's price path (prices above 0, ascending) of the live session's own day file or of
    // the file being viewed; empty without a store, data or on a read error.
    SharedSeries<SpotPrint> _build_full_day_spot_path(SpotPathScope scope) const;
    // The open file's daily panel tables, read into the view-only references.
    void _load_view_daily_refs();
    // The shown instrument's volatility index symbol; none without a provider or index.
    std::optional<std::string> _get_vol_index_symbol() const;

    // ---- far-expiry heatmap surfaces
    // The raw feed's expiry dishes due at a recording (nothing without a multi-expiry manager).
    RawExpiryRecord _build_raw_expiry_record(double spot, std::optional<UtcTime> ref, UtcTime timestamp);
    // The history surfaces from the open file's recorded samples (after the same-day series).
    void _load_history_expiry_heatmap_series();

    // Runs a callback; an exception it raises is logged at error level after `failure_prefix`.
    static void _guarded_callback(const char* failure_prefix, const std::function<void()>& fn);

    std::shared_ptr<MarketDataProvider> _data_provider;
    std::shared_ptr<GammaCalculatorEnhanced> _calculator;
    HistoryManager* _history = nullptr;
    std::shared_ptr<FuturesDataProvider> _futures_provider;
    std::optional<std::string> _active_futures_symbol;

    WallClock _wall;
    MonotonicClock _mono;
    const InstrumentRegistry* _registry = nullptr;

    std::map<std::string, std::unique_ptr<IndexToFuturesConverter>> _futures_converters;
    InstrumentFacts _instrument_info;
    InstrumentFacts _original_instrument_info;
    bool _feed_precomputed = false;

    // Recording.
    int _history_save_interval = DEFAULT_SNAPSHOT_INTERVAL;
    std::optional<double> _last_history_save;
    bool _first_snapshot_saved = false;
    std::optional<double> _session_start_time;  // monotonic: when the open-interest wait began
    std::optional<TradingDay> _live_series_day;

    // Frame timing (monotonic).
    double _frame_period = 0.0;
    std::optional<double> _last_frame_at;

    // Fitness.
    bool _frame_complete_state = true;
    bool _last_frame_usable = false;
    long long _chain_nz_peak = 0;
    std::optional<std::string> _chain_nz_peak_expiration;

    FeedFreshness _freshness;
    QTimer _freshness_timer;

    // The live instrument's clock (session and wall clock): the GTBR's session, never a viewed file's.
    MarketClock _live_clock;
    // The GUI thread's flip incumbents (the data worker keeps its own in the calculator).
    FlipHolds _flip_holds;
    // The pre-computed feed's PFlip from its summed curve, held in that store.
    struct HeldCurveFlip final : CurveFlip {
        HeldCurveFlip(std::shared_ptr<GammaCalculatorEnhanced> c, FlipHolds& h) : calculator(std::move(c)), holds(h) {}
        std::optional<double> flip_of(std::span<const double> strikes, std::span<const double> curve) override {
            return calculator ? calculator->flip_from_curve(holds, strikes, curve) : std::nullopt;
        }
        std::shared_ptr<GammaCalculatorEnhanced> calculator;
        FlipHolds& holds;
    };
    HeldCurveFlip _curve_flip{_calculator, _flip_holds};
    // The exposure panel's expiry axis and the heatmap panel's far-expiry surfaces; their live
    // bundle flips debounce in the GUI thread's flip store, so both views of a bundle hold the
    // same flip; a replayed bundle's flip is derived without an incumbent.
    ExpiryAxis _expiry_axis;
    ExpiryHeatmapSurfaces _expiry_surfaces;
    RawExpiryRecorder _raw_expiry;
    LiveVolatility _volatility;
    // The live daily index bars as the GTBR anchor reads them, converted once per initialize_vrp.
    std::vector<AnchorBar> _anchor_bars;
    LiveLevels _levels;
    LiveSeries _series;
    LiveDailySeries _live_daily;

    ViewedFile _viewed;
    // The open file's recorded paths; the store's back-fill listener holds them weakly, so a
    // listener left behind by a gone coordinator does nothing.
    std::shared_ptr<DayLevelPaths> _day_paths = std::make_shared<DayLevelPaths>();
    std::unique_ptr<CoordinatorCurvePipeline> _curve_pipeline;
    std::uint64_t _data_session_gen = 0;
};

namespace detail {
Logger& coordinator_log();
}

}  // namespace pelko
