#pragma once
// The chart parameters: everything the panels draw for one displayed frame, live or replayed,
// built new for every display step by the data coordinator's `prepare_chart_data` and handed to
// every open panel as one shared record (`ChartParamsPtr`). Panels read it and never write into
// it, so a panel may keep the pointer and compare it with the next one to skip work.
//
// The record is grouped by concern. Every member is present on every call (none when its source
// is missing). Heavy members are shared and immutable: per-strike tables, curves and daily series
// by `shared_ptr<const ...>`, intraday series as slices of the immutable views the live series and
// the history reload hand out, so building a record for a replay step never copies a day.
// What differs per panel (its strike window, strike count and time window) is not in here: it
// travels beside the record in the panel's own view record.
//
// Thread rules: built on the GUI thread; immutable once handed out, so a panel may hand any
// member to a worker thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "analytics/gtbr.h"
#include "contract/feed_contract.h"
#include "contract/futures_transform.h"
#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "managers/daily_live.h"
#include "managers/day_level_paths.h"
#include "managers/expiry_axis.h"
#include "managers/expiry_heatmap.h"
#include "managers/history_series.h"
#include "managers/instrument_facts.h"
#include "managers/live_heatmap.h"
#include "managers/series_slice.h"
#include "utils/vol_quote.h"

namespace pelko {

// ---- the record

struct ChartParams;
// One record shared by every panel of a display step; a panel may memoise on its identity.
using ChartParamsPtr = std::shared_ptr<const ChartParams>;

struct ChartFrame {
    StrikeTablePtr gex_data;
    StrikeTablePtr options_data;  // the frame's chain, else its gex_data
    std::optional<double> spot_price;
    std::optional<UtcTime> snapshot_timestamp;
    std::optional<std::string> oi_expiration;
    std::optional<std::string> unfit_reason;  // the quality gate's verdict; none in replay
    bool is_live_mode = false;
    // Changes when the coordinator begins a new data session (a panel drops what it holds).
    std::uint64_t data_session_token = 0;
};

// Which side of the flip the spot stands on; a spot exactly at the flip reads as negative.
enum class GammaRegime : std::uint8_t { Positive, Negative };

struct ChartLevels {
    std::optional<double> zero_gamma;  // the displayed PFlip
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> net_gamma;
    std::optional<GammaRegime> gamma_regime;  // none without a spot or a flip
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
    // Where each of the three lists above came from: the live references or the open file.
    DailyDates vrp_dates = DailyDates::Stored;
    DailyDates iv_hv_dates = DailyDates::Stored;
    DailyDates ohlc_dates = DailyDates::Stored;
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

// The classified order-flow series of the table in live_series.h, by (series key, category),
// e.g. ("delta_flow_series", "next").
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
    // The open file's recorded spot and level paths (its day level table), up to the frame.
    SeriesSlice<LevelPathPoint> day_level_paths;

    // The same-day slot of a classified order-flow series by its key; null for any other key.
    const SeriesSlice<ScalarPoint>* zero_flow(std::string_view series_key) const {
        static constexpr std::pair<std::string_view, SeriesSlice<ScalarPoint> ChartSeries::*> SLOTS[] = {
            {"delta_flow_series", &ChartSeries::delta_flow_series},
            {"gamma_flow_series", &ChartSeries::gamma_flow_series},
            {"convexity_flow_series", &ChartSeries::convexity_flow_series},
            {"vanna_flow_series", &ChartSeries::vanna_flow_series},
            {"charm_flow_series", &ChartSeries::charm_flow_series},
        };
        for (const auto& [key, member] : SLOTS)
            if (key == series_key) return &(this->*member);
        return nullptr;
    }
    SeriesSlice<ScalarPoint>* zero_flow(std::string_view series_key) {
        return const_cast<SeriesSlice<ScalarPoint>*>(std::as_const(*this).zero_flow(series_key));
    }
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
    // Exposure by strike: the frame's own dishes, else the last curve job's.
    ExposureCurvePtr vanna_curve;
    ExposureCurvePtr charm_curve;
    ExposureCurvePtr delta_curve;
    // Exposure over hypothetical spot prices, from the last curve job (one render behind its frame).
    ExposureCurvePtr vanna_profile;
    ExposureCurvePtr charm_profile;
    // The frame's cumulative gamma by strike.
    ExposureCurvePtr cum_gamma_curve;
    std::optional<double> net_vanna;
    std::optional<double> net_charm;
    std::optional<double> net_delta;
    // The curves a pre-computed frame ships (empty otherwise).
    CurveMap provided_curves;
};

// Two feed facts that may differ: a replayed file can come from another feed than the one
// connected.
struct ChartFeedFamily {
    // The family of the frame on screen, not of the connected feed: a live frame's by what it
    // carries (shipped curves or a populated "net_gex_state" column), a replayed one's by the feed
    // recorded in its file.
    FeedFamily precomputed_feed = FeedFamily::Raw;
    // The family of the connected provider, not of the frame on screen; none without a provider.
    std::optional<FeedFamily> feed_precomputed;
    bool gex_has_state = false;  // the frame's "net_gex_state" column holds a value other than 0
    ExposureUnits exposure_units = RAW_EXPOSURE_UNITS;

    bool frame_precomputed() const { return precomputed_feed == FeedFamily::Precomputed; }
    bool provider_precomputed() const { return feed_precomputed == FeedFamily::Precomputed; }
    // A pre-computed feed's straddle is implied from its levels, not quoted.
    bool straddle_is_implied() const { return frame_precomputed(); }
    // The charm projection needs a real open-interest chain.
    bool charm_projectable() const { return !frame_precomputed(); }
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

// The far-expiry views of one record (chart_expiry_views.h), each made on its first request and
// kept with the record, so every panel showing that expiry reads one view and a frame no panel
// shows it on pays nothing.
struct FarExpiryViews;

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
    // Null in a view itself and in a record the assembler did not make.
    std::shared_ptr<FarExpiryViews> far_views;

    // The frame of an instrument switch: no data at all, so every panel clears itself.
    static ChartParamsPtr keyless();
    bool is_keyless() const { return _keyless; }

private:
    bool _keyless = false;
};

}  // namespace pelko
