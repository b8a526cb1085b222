#pragma once
// The chart assembler: one displayed frame and what the display reads beside it turned into the
// chart record every panel draws. `assemble` is pure: it reads no file, starts no job and changes
// nothing, so the same frame and view give the same record, and a test can build one from a
// hand-made view. The data coordinator's request step (curve jobs, the expiry axis's debounce,
// the feed facts) fills the view first; `prepare_chart_data` is the two in order.
//
// Thread rules: GUI thread; the view's pointers are valid for the call only.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "analytics/curve_bundle.h"
#include "contract/feed_contract.h"
#include "core/utc_time.h"
#include "managers/chart_params.h"
#include "managers/expiry_axis.h"
#include "managers/expiry_heatmap.h"
#include "managers/history_series.h"
#include "managers/instrument_facts.h"
#include "managers/live_heatmap.h"
#include "managers/live_series.h"
#include "managers/live_volatility.h"

namespace pelko {

// What the display reads back from the open day file. View-only: emptied when another file is
// opened; the live series are seeded from it at a connect only when it is the live session's own.
// Shared and immutable, so a replay step hands the day out without copying it.
struct HistoryViewSeries {
    HistorySeries series;  // the per-day series and the same-day heatmaps
    // The open file's price path, read when the file is opened.
    SharedSeries<SpotPrint> full_day_spot_path = empty_series<SpotPrint>();

    bool empty() const;
};

// The daily panel references read from the open day file when it is opened, for what the live
// references (initialize_vrp) do not show: a replay without a connect, or an outside file being
// viewed. Never read by the live enrichment, so viewing a file cannot change a live row.
struct ViewDailyRefs {
    SharedSeries<DailyBar> index_daily_ohlc = empty_series<DailyBar>();
    SharedSeries<std::pair<std::string, double>> vrp_daily_series = empty_series<std::pair<std::string, double>>();
    std::optional<std::pair<double, double>> vrp_distribution;  // (mean, std)
    SharedSeries<std::tuple<std::string, double, double>> iv_hv_daily_series =
        empty_series<std::tuple<std::string, double, double>>();
    SharedSeries<double> vol_index_daily_closes = empty_series<double>();
    std::optional<double> vol_index_30d_mean;
    std::optional<double> vol_index_prev_close;  // points, from the closes above
};

// The live daily series as shared copies, taken once per initialize_vrp, so the display hands
// them out per frame without copying.
struct LiveDailySeries {
    SharedSeries<DailyBar> index_daily_ohlc = empty_series<DailyBar>();
    SharedSeries<std::pair<std::string, double>> vrp_daily_series = empty_series<std::pair<std::string, double>>();
    SharedSeries<std::tuple<std::string, double, double>> iv_hv_daily_series =
        empty_series<std::tuple<std::string, double, double>>();
};

// The coordinator's view-only state of the open file: its series, its daily panel tables and the
// feed it recorded. Nothing in here reaches a recorded row.
struct ViewedFile {
    HistoryViewSeries history;
    ViewDailyRefs daily;
    // The feed the open file records (HistoryManager::get_session_feed), read with the file and,
    // where that found none, at the row the coordinator records into it; none before either.
    std::optional<std::string> recorded_feed;
};

// The live volatility unit's readings as the display shows them.
struct LiveVolReadings {
    std::optional<double> vol_index_price;
    std::optional<double> hv20;
    std::optional<VrpDistribution> vrp_distribution;
    std::optional<double> vol_index_30d_mean;
    std::optional<double> vol_index_prev_close;
    std::optional<VolQuoteStatus> vol_index_quote;  // read for live frames only

    static LiveVolReadings of(const LiveVolatility& volatility, bool live);
};

// How a frame's greek curves come: its own stored or shipped dishes (the curve jobs add only the
// profiles and the projection), its chain (the jobs compute everything), or not at all.
enum class GreekCurveRoute : std::uint8_t { Dishes, Chain, None };

// Everything the assembler reads beside the frame, for one call.
struct ViewState {
    // The display request.
    bool is_live_mode = false;
    bool futures_enabled = false;
    UtcTime now;  // places a frame without a timestamp
    std::uint64_t data_session_token = 0;

    // The shown instrument (the live one, or an outside file's).
    const InstrumentFacts* instrument = nullptr;
    // The frame's recorded or current feed: live, the store's; replayed, the open file's.
    std::optional<std::string> frame_feed;
    // The active provider's family; none without a provider.
    std::optional<FeedFamily> provider_family;
    // Decided once per frame by the request step (frame_feed_family, greek_curve_route), so the
    // curve jobs asked for and the curves shown follow the same verdict.
    FeedFamily frame_family = FeedFamily::Raw;
    GreekCurveRoute curve_route = GreekCurveRoute::None;

    // The intraday series: the live accumulation, the open file's, and which one wins.
    const LiveSeries* live_series = nullptr;
    const ViewedFile* viewed = nullptr;
    bool prefer_history = false;
    // The day's price path, whole (the assembler cuts it at the frame's time).
    SeriesSlice<SpotPrint> full_day_spot_path;
    // The open file's recorded spot and level paths, whole (cut like the price path).
    SeriesSlice<LevelPathPoint> day_level_paths;

    // Daily references: the live ones a connect set and the readings of the live volatility unit.
    const LiveDailySeries* live_daily = nullptr;
    LiveVolReadings volatility;
    std::optional<std::string> vol_index_symbol;

    // What the curve jobs and the expiry axis hold for this frame.
    CurveBundlePtr curve_cache;
    std::shared_ptr<const std::vector<LiveHeatmapItem>> charm_projection;
    ExpiryAxisParams expiry_axis;
    ExpirySurfaceViews expiry_surfaces;

    // Futures: the active symbol, and for live frames whether the current feed allows the
    // conversion (the reason when not) and whether it delivers delayed data.
    std::optional<std::string> futures_symbol;
    std::pair<bool, std::string> futures_allowed{true, {}};
    bool using_delayed_data = false;
};

// The chart record of one displayed frame (live or replayed).
ChartParams assemble(const DataPackage& frame, const ViewState& view);

GreekCurveRoute greek_curve_route(const DataPackage& frame, bool is_live_mode);

// The shown frame's feed family: a live frame by what it carries (shipped curves or a populated
// "net_gex_state" column), a replayed one by the feed recorded in its file.
FeedFamily frame_feed_family(const DataPackage& frame, bool is_live_mode, const std::optional<std::string>& frame_feed);

}  // namespace pelko
