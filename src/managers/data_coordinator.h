#pragma once
// The data coordinator's live side: the one object of a session between the live feed, the shared
// gamma calculator and the session's history store. Every live frame of either feed passes once
// through `process_live_frame`: it is put on market time, enriched into its metrics store, judged
// fit or unfit, followed across trading days, accumulated into the live series and recorded at
// the recording interval. The coordinator also runs the feed freshness watch.
//
// The implementation is split by concern: construction, state and the frame road here and in
// data_coordinator.cpp; the fitness verdict (coordinator_fitness.cpp); the trading-day follow and
// throttled recording (coordinator_recording.cpp); session start and daily references
// (coordinator_session.cpp); instrument facts, resets and futures (coordinator_instrument.cpp);
// the freshness watch's timer side (coordinator_freshness.cpp).
//
// Live and viewed state are kept apart. Everything a recorded row holds is computed from the live
// session (`_live_session()`, the live provider's instrument) and the references `initialize_vrp`
// set; what the user is viewing (a past day, an outside file, another instrument's facts) lives in
// `_instrument_info` and `_view` only, and no live computation reads either.
//
// Elapsed time (frame period, the commit cadence, the first row's open-interest wait) is measured
// on the injected monotonic clock, so a wall-clock step cannot stop or hurry recording; a frame's
// age against market time (the staleness test) is measured on the injected wall clock.
//
// Threads: GUI thread only, no lock. The freshness timer belongs to the thread that built the
// coordinator. Callbacks are plain `on_…` members, empty when unset; a failing callback is logged
// and never stops the road.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
#include "data/history_readers.h"
#include "data/provider_protocol.h"
#include "analytics/curve_bundle.h"
#include "managers/commit_rule.h"
#include "managers/curve_pipeline.h"
#include "managers/expiry_axis.h"
#include "managers/expiry_heatmap.h"
#include "managers/feed_freshness.h"
#include "managers/history_series.h"
#include "managers/live_levels.h"
#include "managers/live_series.h"
#include "managers/live_volatility.h"
#include "managers/raw_expiry_record.h"
#include "core/market_clock.h"
#include "core/logger.h"

namespace pelko {

class HistoryManager;
struct ChartParams;
struct HeatmapSeriesChoice;
template <class T>
class SeriesSlice;

// The recording interval when the configuration holds none.
inline constexpr int DEFAULT_SNAPSHOT_INTERVAL = 10;

// The facts of an instrument the charts need: the live instrument's, or those of an outside day
// file being viewed. Without a provider every fact is none except the currency symbol ("$").
struct InstrumentFacts {
    std::optional<std::string> index_symbol;
    std::optional<std::string> futures_symbol;  // only when the instrument has futures
    std::optional<double> strike_step;
    std::optional<int> strike_decimals;
    std::optional<int> contract_multiplier;
    std::optional<MarketSession> market_session;
    std::string currency_symbol = "$";

    static InstrumentFacts of(const InstrumentConfig& instrument);
    bool operator==(const InstrumentFacts&) const = default;
};

// What the display reads back from the open day file. View-only: emptied when another file is
// opened; the live series are seeded from it at a connect only when it is the live session's own.
// Shared and immutable, so a replay step hands the day out without copying it.
struct HistoryViewSeries {
    HistorySeries series;  // the per-day series and the same-day heatmaps (far expiries: the surfaces)
    // The viewed file's price path; empty means not built yet (built at the first request).
    SharedSeries<SpotPrint> full_day_spot_path = empty_series<SpotPrint>();

    bool empty() const;
};

// The daily panel references read lazily from the open day file, for what the live references
// (initialize_vrp) do not show: a replay without a connect, or an outside file being viewed. Never
// read by the live enrichment, so viewing a file cannot change a live row.
struct ViewDailyRefs {
    SharedSeries<DailyBar> index_daily_ohlc = empty_series<DailyBar>();
    SharedSeries<std::pair<std::string, double>> vrp_daily_series = empty_series<std::pair<std::string, double>>();
    std::optional<std::pair<double, double>> vrp_distribution;  // (mean, std)
    SharedSeries<std::tuple<std::string, double, double>> iv_hv_daily_series =
        empty_series<std::tuple<std::string, double, double>>();
    SharedSeries<double> vol_index_daily_closes = empty_series<double>();
    std::optional<double> vol_index_30d_mean;
};

// The live daily series as shared copies, taken once per initialize_vrp, so the display hands
// them out per frame without copying.
struct LiveDailySeries {
    SharedSeries<DailyBar> index_daily_ohlc = empty_series<DailyBar>();
    SharedSeries<std::pair<std::string, double>> vrp_daily_series = empty_series<std::pair<std::string, double>>();
    SharedSeries<std::tuple<std::string, double, double>> iv_hv_daily_series =
        empty_series<std::tuple<std::string, double, double>>();
};

// The view-only state of the coordinator: the viewed file's series and daily panel tables.
// Nothing in here reaches a recorded row.
struct ViewState {
    HistoryViewSeries history;
    ViewDailyRefs daily;
    // The daily panels are read again from the open file at the next display (the live daily
    // references stay as initialize_vrp set them).
    bool panels_need_reload = true;
};

// The charm heatmap's projection surface as heatmap items on one shared axis of grid levels.
using ProjectionItems = std::vector<LiveHeatmapItem>;
// The display side's curve jobs: the greek-curve bundle and the charm projection.
using CoordinatorCurvePipeline = CurvePipeline<CurveBundle, ProjectionItems>;

// Frame fitness reason codes; none means fit.
namespace unfit {
inline constexpr std::string_view STALE = "stale";
inline constexpr std::string_view DAY_CLOSED = "day_closed";
inline constexpr std::string_view EXPIRED = "expired";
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

    // ---- members other subsystems read or write
    std::shared_ptr<MarketDataProvider> data_provider;
    std::shared_ptr<GammaCalculatorEnhanced> calculator;
    HistoryManager* history = nullptr;
    std::shared_ptr<FuturesDataProvider> futures_provider;  // set by the main window on connect
    std::optional<std::string> active_futures_symbol;

    // ---- callbacks (empty when unset)
    std::function<void(TradingDay)> on_new_trading_day;
    std::function<void(UtcTime)> on_row_recorded;
    std::function<void(std::optional<UtcTime>)> on_feed_stale;  // none: recovered
    std::function<void()> on_expected_move_unavailable;
    std::function<void()> on_curves_ready;
    void clear_callbacks();

    // ---- the live frame road
    // Enriches the caller's frame in place; true only when it became a new row of the day file.
    // Exceptions of a step reach the caller (which logs, marks the frame unsaved and shows it).
    bool process_live_frame(DataPackage& data_package);

    // ---- fitness verdict (cached on the frame; the first asker computes it)
    bool frame_is_complete(DataPackage& data_package);
    std::optional<std::string_view> _closed_reason(const DataPackage& data_package) const;
    bool _greeks_too_thin(const StrikeTable* frame) const;
    static std::string_view _empty_frame_reason(const StrikeTable* frame);
    static constexpr double STALE_FRAME_MAX_AGE_S = 120.0;

    // ---- trading day and recording
    bool _is_new_trading_day(const DataPackage& data_package) const;
    void _follow_trading_day(DataPackage& data_package);
    bool _save_to_history_throttled(DataPackage& data_package);
    // The one cadence test (rows, series, book volatility); `now`, `last` monotonic seconds.
    bool _commit_due(double now, std::optional<double> last) const;
    CommitCadence cadence() const { return {chart_series_interval(), _frame_period}; }
    double chart_series_interval() const { return static_cast<double>(history_save_interval); }
    void set_snapshot_interval(double seconds);
    int history_save_interval = DEFAULT_SNAPSHOT_INTERVAL;
    // Monotonic seconds of the last row handed to the store; none = never.
    std::optional<double> last_history_save;
    bool first_snapshot_saved = false;
    std::optional<double> session_start_time;  // monotonic: when the open-interest wait began
    std::optional<TradingDay> _live_series_day;

    // ---- session start and daily references
    void initialize_session();
    void initialize_vrp(const DailyReferences& references);
    // Re-reads the open file's per-day series and heatmaps into the view-only caches (every scalar
    // series, the sell-pressure one included, snapped to the recording grid) and forgets the
    // viewed file's price path.
    void reload_history_series();
    // Start-up: when the open day file holds snapshots, pre-loads today's open interest into the
    // provider and reloads the replay series; true then. Any failure is logged and answers false.
    bool load_initial_history();
    static double _resolve_epoch(UtcTime timestamp) { return timestamp.seconds(); }
    // ISO-8601 text (offset honoured; none reads as UTC); throws std::invalid_argument when malformed.
    static double _resolve_epoch(std::string_view iso_text);
    static double _resolve_epoch(double epoch_seconds) { return epoch_seconds; }

    // ---- instrument facts, resets, futures, open interest
    const InstrumentFacts& instrument_info() const { return _instrument_info; }
    const InstrumentFacts& original_instrument_info() const { return _original_instrument_info; }
    void update_instrument_info(std::optional<std::string> instrument_id = std::nullopt,
                                std::optional<double> strike_step_override = std::nullopt);
    void restore_instrument_info();
    void bump_data_session();
    std::uint64_t data_session_token() const { return _data_session_gen; }
    void clear_panel_cache();
    void _reset_curve_jobs();
    void _reset_live_series();
    void enrich_with_futures(DataPackage& data_package, std::optional<std::string> symbol = std::nullopt);
    std::pair<bool, std::string> can_use_futures_conversion() const;
    void on_oi_ready();
    IndexToFuturesConverter* get_converter(std::optional<std::string> symbol = std::nullopt);
    const std::map<std::string, std::unique_ptr<IndexToFuturesConverter>>& futures_converters() const {
        return _futures_converters;
    }
    // Decimals of a strike step as its shortest general form writes them (2.5 -> 1, 5.0 -> 0).
    static int strike_decimals_of(double step);

    // ---- freshness watch
    void start_freshness_watch();
    void stop_freshness_watch();
    void _check_freshness();
    void _notify_feed_stale(std::optional<UtcTime> since);
    // The live feed's instrument session; null without a provider. Never the viewed facts.
    const MarketSession* _live_session() const;
    bool freshness_timer_active() const { return _freshness_timer.isActive(); }
    const FeedFreshness& freshness() const { return _freshness; }

    // ---- state read by the display side and by tests
    bool feed_precomputed() const { return _feed_precomputed; }
    bool frame_complete_state() const { return _frame_complete_state; }
    bool last_frame_usable() const { return _last_frame_usable; }
    long long chain_nz_peak() const { return _chain_nz_peak; }
    const std::optional<std::string>& chain_nz_peak_expiration() const { return _chain_nz_peak_expiration; }
    double frame_period() const { return _frame_period; }
    const ViewState& view() const { return _view; }
    // The units the live road delegates to (the display side reads their views and references).
    const LiveVolatility& volatility() const { return _volatility; }
    const LiveLevels& levels() const { return _levels; }
    const LiveSeries& series() const { return _series; }
    const LiveDailySeries& live_daily_series() const { return _live_daily; }
    // The flip the panels draw for a frame (live: a pre-computed feed shows only its computed PFlip).
    std::optional<double> _displayed_flip(const DataPackage& package, const Metrics& metrics, bool live) const;
    const CoordinatorCurvePipeline& curve_pipeline() const { return *_curve_pipeline; }

    // ---- display side (coordinator_display.cpp): the chart parameters of a displayed frame
    // A live frame (after process_live_frame) or a replayed snapshot; `visual_range` is the
    // number of strikes the strike window shows; `active_panels` none counts as every panel
    // open. Missing data is never an error; an unreadable input raises to the caller.
    ChartParams prepare_chart_data(const DataPackage& data_package, bool futures_enabled, int visual_range,
                                   bool is_live_mode,
                                   const std::optional<std::vector<std::string>>& active_panels = std::nullopt);
    ChartParams prepare_chart_data(const ReplayedSnapshot& snapshot, bool futures_enabled, int visual_range,
                                   bool is_live_mode = false,
                                   const std::optional<std::vector<std::string>>& active_panels = std::nullopt);
    // The expiry axis of the displayed frames (the window's connect steps build its manager).
    ExpiryAxis& expiry_axis() { return _expiry_axis; }
    const ExpiryAxis& expiry_axis() const { return _expiry_axis; }

    // ---- curve jobs (the greek-curve step of prepare_chart_data)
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
    // The last stored bundle and projection (null until a job has landed).
    const CurveBundlePtr& curve_cache() const { return _curve_pipeline->bundle(); }
    const std::shared_ptr<const ProjectionItems>& charm_heatmap_projection() const {
        return _curve_pipeline->projection();
    }

    // ---- far-expiry heatmap surfaces
    // The raw feed's expiry dishes due at a recording (nothing without a multi-expiry manager).
    RawExpiryRecord _build_raw_expiry_record(double spot, std::optional<UtcTime> ref, UtcTime timestamp);
    // The live surfaces take one recorded row's bundles (one item per new fetch stamp).
    void _accumulate_expiry_heatmap(const ExpiryBundleMap& bundles, const ExpiryStampMap& stamps, double epoch,
                                    double spot);
    // The history surfaces from the open file's recorded samples (after the same-day series).
    void _load_history_expiry_heatmap_series();
    ExpirySurfaceViews _get_expiry_heatmap_series(bool is_live_mode) const;
    const ExpiryHeatmapSurfaces& expiry_surfaces() const { return _expiry_surfaces; }
    const RawExpiryRecorder& raw_expiry_recorder() const { return _raw_expiry; }
    // The shown instrument's volatility index symbol; none without a provider or index.
    std::optional<std::string> _get_vol_index_symbol() const;
    // Loads the daily references the display lacks from the open file (each once, while missing).
    void _load_view_daily_refs();
    // Whether the open file's series win over the live accumulation: an outside file, a past
    // day's or another feed's file is open. False without a history store.
    bool _prefer_history_series() const;
    // The series shown with a frame: the chosen side, cut at the frame's time in replay.
    SeriesSlice<StraddlePoint> _get_straddle_series_for_snapshot(std::optional<UtcTime> snapshot_timestamp,
                                                                 bool is_live_mode = false) const;
    SeriesSlice<GammaRegimePoint> _get_gamma_regime_series_for_snapshot(std::optional<UtcTime> snapshot_timestamp,
                                                                        bool is_live_mode = false) const;
    SeriesSlice<OrderFlowPoint> _get_order_flow_series_for_snapshot(std::optional<UtcTime> snapshot_timestamp,
                                                                    bool is_live_mode = false) const;
    SeriesSlice<NetGammaVolPoint> _get_net_gamma_vol_series_for_snapshot(std::optional<UtcTime> snapshot_timestamp,
                                                                         bool is_live_mode = false) const;
    SeriesSlice<ScalarPoint> _get_orderflow_series_for_snapshot(std::string_view series_key, std::string_view category,
                                                                std::optional<UtcTime> snapshot_timestamp,
                                                                bool is_live_mode = false) const;
    // Same-day heatmaps: the same source choice, uncut (the heatmap clips when it paints).
    HeatmapSeriesChoice _get_gex_heatmap_series(bool is_live_mode) const;
    HeatmapSeriesChoice _get_gex_heatmap_series_oi(bool is_live_mode) const;
    HeatmapSeriesChoice _get_gex_heatmap_series_state(bool is_live_mode) const;
    HeatmapSeriesChoice _get_greek_heatmap_series(std::string_view key, bool is_live_mode) const;
    // The day's price path (prices above 0, ascending) of "live" (the live session's own day
    // file) or "view" (the file being viewed); empty without a store, data or on a read error.
    SharedSeries<SpotPrint> _build_full_day_spot_path(std::string_view scope) const;
    // The whole path of the current view, built from its file when not built yet.
    SeriesSlice<SpotPrint> _full_day_spot_path_base();
    // The epoch of the current view's first price; none while its path is empty.
    std::optional<double> _resolve_projection_start();
    SeriesSlice<SpotPrint> _get_spot_path_for_snapshot(std::optional<UtcTime> snapshot_timestamp,
                                                       bool is_live_mode = false);

    UtcTime wall_now() const { return _wall(); }
    double mono_now() const { return _mono(); }

private:
    friend struct CoordinatorProbe;

    // Per-frame steps delegated to the units.
    void accumulate_live_series(DataPackage& data_package, double mono);
    void _update_gtbr(const StrikeTable* frame, Metrics& metrics, std::optional<UtcTime> data_ts, double mono);
    std::vector<SpotPrint> _load_live_spot_path() const;
    LiveSeriesDeps _series_deps();
    LiveVolatility::Inputs _volatility_inputs();

    // The frame's metrics as a store this call may write: copied at the first write of a frame
    // (the store the frame arrived with may be shared with the thread that built it), then the
    // same copy for every later step of that frame's road.
    Metrics& writable_metrics(DataPackage& data_package);
    std::shared_ptr<Metrics> _writable_metrics;
    bool _in_frame = false;
    void _log_quality_transition(bool ok, std::optional<std::string_view> reason, long long nz,
                                 std::optional<double> age);
    // Runs a callback; an exception it raises is logged at error level after `failure_prefix`.
    static void _guarded_callback(const char* failure_prefix, const std::function<void()>& fn);

    WallClock _wall;
    MonotonicClock _mono;
    const InstrumentRegistry* _registry = nullptr;

    std::map<std::string, std::unique_ptr<IndexToFuturesConverter>> _futures_converters;
    InstrumentFacts _instrument_info;
    InstrumentFacts _original_instrument_info;
    bool _feed_precomputed = false;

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
    // A bundle's flip debounced in the GUI thread's store; in replay without any incumbent, so
    // the flip shown for a replayed tick never depends on which ticks were viewed before.
    std::optional<double> _bundle_flip(std::span<const double> strikes, std::span<const double> values,
                                       const FlipKey& key);
    std::optional<double> _replay_bundle_flip(std::span<const double> strikes, std::span<const double> values,
                                              const FlipKey& key) const;
    // The exposure panel's expiry axis.
    ExpiryAxis _expiry_axis{[this](std::span<const double> s, std::span<const double> v,
                                   const FlipKey& k) { return _bundle_flip(s, v, k); },
                            [this] { return _wall(); },
                            [this](std::span<const double> s, std::span<const double> v,
                                   const FlipKey& k) { return _replay_bundle_flip(s, v, k); }};
    // The heatmap panel's far-expiry surfaces: their live items debounce in the same streams as
    // the expiry axis, so both views of a bundle hold the same flip.
    ExpiryHeatmapSurfaces _expiry_surfaces{
        [this](std::span<const double> s, std::span<const double> v, const FlipKey& k) { return _bundle_flip(s, v, k); }};
    RawExpiryRecorder _raw_expiry;
    LiveVolatility _volatility;
    // The live daily index bars as the GTBR anchor reads them, converted once per initialize_vrp.
    std::vector<AnchorBar> _anchor_bars;
    LiveLevels _levels;
    LiveSeries _series;
    LiveDailySeries _live_daily;

    ViewState _view;
    std::unique_ptr<CoordinatorCurvePipeline> _curve_pipeline;
    std::uint64_t _data_session_gen = 0;
};

namespace detail {
Logger& coordinator_log();
}

}  // namespace pelko
