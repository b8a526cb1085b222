#pragma once
// The chart parameters: everything the panels draw for one displayed frame, live or replayed,
// built new by the data coordinator's `prepare_chart_data` on every call. Panels read the record
// and never write into it; the coordinator keeps nothing of it between calls.
//
// The record is grouped by concern. Every member is present on every call (none when its source
// is missing). Heavy members are shared and immutable: per-strike tables, curves and daily series
// by `shared_ptr<const …>`, intraday series as slices of the immutable views the live series and
// the history reload hand out (a view or a shared vector plus an end index), so building a record
// for a replay step never copies a day.
//
// Thread rules: built on the GUI thread; immutable once handed out, so a panel may hand any
// member to a worker thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/gtbr.h"
#include "contract/feed_contract.h"
#include "contract/futures_transform.h"
#include "core/utc_time.h"
#include "data/history_readers.h"
#include "managers/data_coordinator.h"
#include "managers/expiry_axis.h"
#include "managers/expiry_heatmap.h"
#include "managers/history_series.h"
#include "managers/live_heatmap.h"
#include "managers/series_log.h"
#include "utils/vol_quote.h"

namespace pelko {

// ---- series slices

// The epoch (seconds) of a series point: element 0 of a tuple, or its `epoch` member.
template <class P>
double series_point_epoch(const P& p) {
    if constexpr (requires { p.epoch; }) return p.epoch;
    else return std::get<0>(p);
}

// A prefix of an immutable series: the shared source (a live log's view or a history vector)
// and how many of its points are shown. Copying a slice copies two pointers.
template <class T>
class SeriesSlice final {
public:
    using LiveView = typename SeriesLog<T>::ViewPtr;
    using Shared = SharedSeries<T>;

    using const_iterator = IndexIterator<SeriesSlice, T>;

    SeriesSlice() : _source(empty_series<T>()) {}
    // The whole source.
    explicit SeriesSlice(LiveView view) : _source(view ? std::move(view) : empty_view()) { _count = source_size(); }
    explicit SeriesSlice(Shared series) : _source(series ? std::move(series) : empty_series<T>()) {
        _count = source_size();
    }

    std::size_t size() const { return _count; }
    bool empty() const { return _count == 0; }
    const T& operator[](std::size_t i) const {
        if (const auto* v = std::get_if<LiveView>(&_source)) return (**v)[i];
        return (*std::get<Shared>(_source))[i];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[_count - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, _count}; }
    // Whether the points come from a live log (else from the open file's history).
    bool from_live() const { return std::holds_alternative<LiveView>(_source); }
    // The number of points of the whole source (the shown ones and those after the cursor).
    std::size_t source_size() const {
        if (const auto* v = std::get_if<LiveView>(&_source)) return (*v)->size();
        return std::get<Shared>(_source)->size();
    }

    // The points up to `cursor` (epoch seconds): those before the first point stamped strictly
    // after it, so a point at the cursor is shown. Binary search; nothing is copied.
    SeriesSlice up_to(double cursor) const {
        SeriesSlice out = *this;
        std::size_t lo = 0, hi = _count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (series_point_epoch((*this)[mid]) > cursor) hi = mid;
            else lo = mid + 1;
        }
        out._count = lo;
        return out;
    }
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

private:
    static const LiveView& empty_view() {
        static const LiveView empty = std::make_shared<const typename SeriesLog<T>::View>();
        return empty;
    }
    std::variant<Shared, LiveView> _source;
    std::size_t _count = 0;
};

// A per-strike heatmap series from one side: the live accumulation's items (shared strike axes)
// or the open file's recorded items. Exactly one side is set; the heatmap clips at paint time, so
// the whole session is handed over.
struct HeatmapSeriesChoice {
    LiveHeatmapLog::ViewPtr live;  // null when the history side is shown
    SharedHeatmap history;         // null when the live side is shown

    bool from_live() const { return live != nullptr; }
    std::size_t size() const { return live ? live->size() : (history ? history->size() : 0); }
    bool empty() const { return size() == 0; }
};

// The source choice of a displayed frame's series: live mode shows the live accumulation (also
// when empty: an empty one means nothing recorded yet today, and a previous day's file must not
// show as live); a preferred history (an outside, past-day or other feed's file is open) shows
// the file's series; otherwise (the live session's own file being scrubbed) the live
// accumulation when it holds a point, else the file's series.
enum class SeriesSide : std::uint8_t { Live, History };
constexpr SeriesSide choose_series_side(bool is_live_mode, bool prefer_history, bool live_empty) {
    if (is_live_mode) return SeriesSide::Live;
    if (prefer_history) return SeriesSide::History;
    return live_empty ? SeriesSide::History : SeriesSide::Live;
}

// ---- the record

struct ChartFrame {
    StrikeTablePtr gex_data;
    StrikeTablePtr options_data;                  // the frame's chain, else its gex_data
    std::optional<double> spot_price;
    std::optional<UtcTime> snapshot_timestamp;
    std::optional<std::string> oi_expiration;
    std::optional<std::string> unfit_reason;  // the quality gate's verdict; none in replay
    bool is_live_mode = false;
    int visual_strike_count = 0;
    // Changes when the coordinator begins a new data session (a panel drops what it holds).
    std::uint64_t data_session_token = 0;
};

struct ChartLevels {
    std::optional<double> zero_gamma;  // the displayed PFlip
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> net_gamma;
    std::optional<std::string> gamma_regime;  // "positive", "negative" or none
    std::optional<double> max_pain;
    // 0 means unknown for these two (a real ATM IV or expected move is never 0).
    double atm_iv = 0.0;
    double expected_move = 0.0;
    std::optional<double> expected_move_upper;
    std::optional<double> expected_move_lower;
    std::optional<double> vpr;
    std::optional<double> vrp_global;
    std::optional<double> vrp_zscore;
    std::optional<double> daily_change_pct;
    // The frame's own enrichment values (the live endpoint values are in ChartDailyRefs).
    std::optional<double> vol_index_price;
    std::optional<double> hv20;
    std::optional<double> session_rv;
    std::optional<double> atm_straddle;
    std::optional<StateLevels> state_levels;        // pre-computed feed only
    std::optional<NumberFields> state_greek_levels;  // pre-computed feed only
};

struct ChartGtbr {
    std::optional<double> sigma;
    std::optional<double> anchor;
    std::optional<double> upper;
    std::optional<double> lower;
    // (epoch, upper, lower); empty unless both upper and lower are known.
    std::vector<ConePoint> forward;
    // The close of the frame's trading day (UTC seconds); none when the session cannot tell.
    std::optional<double> session_close_epoch;
};

struct ChartDailyRefs {
    SharedSeries<std::pair<std::string, double>> vrp_daily_series = empty_series<std::pair<std::string, double>>();
    SharedSeries<std::tuple<std::string, double, double>> iv_hv_daily_series =
        empty_series<std::tuple<std::string, double, double>>();
    SharedSeries<DailyBar> index_daily_ohlc = empty_series<DailyBar>();
    double vrp_dist_mean = 0.0;  // 0 while no distribution is held
    double vrp_dist_std = 0.0;
    std::optional<double> iv_rank;
    std::optional<double> iv_percentile;
    std::optional<std::string> vol_index_symbol;
    std::optional<VolQuoteStatus> vol_index_quote;  // live only
    std::optional<double> live_vol_index_decimal;
    std::optional<double> live_hv20;
    std::optional<double> session_rv_reference;
    std::optional<double> vol_index_30d_mean;
    std::optional<double> vol_index_prev_close;
};

// Orderflow series key -> (series key, category), e.g. ("delta_flow_series", "next").
using OrderflowSeriesKey = std::pair<std::string, std::string>;

struct ChartSeries {
    SeriesSlice<StraddlePoint> straddle_chart_series;
    SeriesSlice<GammaRegimePoint> gamma_regime_series;
    SeriesSlice<NetGammaVolPoint> net_gamma_vol_series;
    SeriesSlice<OrderFlowPoint> order_flow_series;
    // The same-day ("zero") category of each classified order-flow series.
    SeriesSlice<ScalarPoint> delta_flow_series;
    SeriesSlice<ScalarPoint> gamma_flow_series;
    SeriesSlice<ScalarPoint> convexity_flow_series;
    SeriesSlice<ScalarPoint> vanna_flow_series;
    SeriesSlice<ScalarPoint> charm_flow_series;
    // Every other category, keyed (series key, category).
    std::map<OrderflowSeriesKey, SeriesSlice<ScalarPoint>> orderflow_expiry_series;
    SeriesSlice<SpotPrint> full_day_spot_path;
};

struct ChartHeatmaps {
    HeatmapSeriesChoice gex_heatmap_series;
    HeatmapSeriesChoice gex_heatmap_series_oi;
    HeatmapSeriesChoice gex_heatmap_series_state;
    HeatmapSeriesChoice vanna_heatmap_series;
    HeatmapSeriesChoice delta_heatmap_series;
    HeatmapSeriesChoice gamma_state_heatmap_series;
    HeatmapSeriesChoice charm_hist_heatmap_series;
    ExpirySurfaceViews expiry_heatmap_series;
    // The charm projection surface: one item per 5-minute column, on one shared axis of grid
    // levels; empty until a projection lands.
    std::shared_ptr<const std::vector<LiveHeatmapItem>> charm_heatmap_series = empty_series<LiveHeatmapItem>();
};

struct ChartCurves {
    ExposureCurvePtr vanna_curve;    // "_cached_vanna_curve"
    ExposureCurvePtr vanna_profile;  // "_cached_vanna_profile"
    ExposureCurvePtr charm_profile;  // "_cached_charm_profile"
    ExposureCurvePtr charm_curve;    // "_cached_charm_curve"
    ExposureCurvePtr delta_curve;    // "_cached_delta_curve"
    ExposureCurvePtr cum_gamma_curve;  // "_cached_cum_gamma_curve"
    std::optional<double> net_vanna;
    std::optional<double> net_charm;
    std::optional<double> net_delta;
    // The curves a pre-computed frame ships (empty otherwise).
    CurveMap provided_curves;
};

struct ChartFeedFamily {
    bool precomputed_feed = false;     // the shown frame's family
    bool straddle_is_implied = false;  // equal to precomputed_feed
    bool charm_projectable = true;     // needs a real open-interest chain: not precomputed_feed
    bool gex_has_state = false;        // the frame's "net_gex_state" column is populated
    bool feed_precomputed = false;     // the live provider's capability, whatever frame is shown
    ExposureUnits exposure_units = RAW_EXPOSURE_UNITS;
};

struct ChartFutures {
    std::optional<FuturesTransform> futures_transform;
    std::optional<double> futures_price;
    std::optional<double> futures_drift;
    std::optional<std::string> futures_symbol;
    bool futures_still_enabled = false;
    std::optional<std::string> conversion_blocked_reason;
};

struct ChartExpiryAxis {
    OfferedExpiries available_expiries;
    // Present only when the expiry axis provides them.
    std::optional<ExpiryBundleMap> expiry_bundles;
    std::shared_ptr<const MultiExpiryManager> expiry_manager;  // read only; null when absent
};

struct ChartParams {
    ChartFrame frame;
    ChartLevels levels;
    ChartGtbr gtbr;
    ChartDailyRefs daily;
    ChartSeries series;
    ChartHeatmaps heatmaps;
    ChartCurves curves;
    ChartFeedFamily feed;
    ChartFutures futures;
    // The shown instrument's facts, with the strike step detected in the frame's gex_data
    // winning over the instrument's own.
    InstrumentFacts instrument;
    ChartExpiryAxis expiry;
};

// One record shared by every panel of a display step; a panel may memoise on its identity.
using ChartParamsPtr = std::shared_ptr<const ChartParams>;

}  // namespace pelko
