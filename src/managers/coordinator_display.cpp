// The data coordinator's display side: the request step of a displayed frame (the curve jobs it
// asks for, the expiry axis's debounce, the feed facts) and the reads of the open file that the
// display keeps (its price path and daily panel tables, read when the file is opened). The chart
// record itself comes from the pure assembler (chart_assembler.h). GUI thread only, no lock.

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "data/history_manager.h"
#include "managers/chart_assembler.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

// The feed family of the active provider; none without one.
std::optional<FeedFamily> provider_family(const MarketDataProvider* provider, bool precomputed) {
    if (!provider) return std::nullopt;
    return precomputed ? FeedFamily::Precomputed : FeedFamily::Raw;
}

}  // namespace

std::optional<std::string> DataCoordinator::_get_vol_index_symbol() const {
    if (!_data_provider) return std::nullopt;
    const auto& vix = _data_provider->instrument().volatility_index();
    if (!vix) return std::nullopt;
    return vix->symbol();
}

// ---- the request step ---------------------------------------------------------------------------

bool DataCoordinator::_prefer_history_series() const { return _history && _history->viewing_external_file(); }

ViewState DataCoordinator::_request_display(const DataPackage& frame, bool futures_enabled, bool is_live_mode,
                                            const std::optional<std::vector<std::string>>& active_panels) {
    const bool live = is_live_mode;
    const Metrics& metrics = frame.metrics_or_empty();
    ViewState v;
    v.is_live_mode = live;
    v.futures_enabled = futures_enabled;
    v.now = _wall();
    v.data_session_token = _data_session_gen;
    v.instrument = &_instrument_info;
    v.provider_family = provider_family(_data_provider.get(), _feed_precomputed);
    // A live frame's feed is the store's own; a replayed one's the open file's (it may come from
    // another feed than the one connected).
    if (_history) v.frame_feed = live ? _history->feed() : _viewed.recorded_feed;
    v.live_series = &_series;
    v.viewed = &_viewed;
    v.prefer_history = _prefer_history_series();
    v.full_day_spot_path = _full_day_spot_path_base();
    v.day_level_paths = SeriesSlice<LevelPathPoint>(_day_paths->view());
    v.live_daily = &_live_daily;
    v.volatility = LiveVolReadings::of(_volatility, live);
    v.vol_index_symbol = _get_vol_index_symbol();
    v.expiry_surfaces = _expiry_surfaces.surfaces(live, v.prefer_history);
    v.futures_symbol = _active_futures_symbol;
    if (live) {
        v.using_delayed_data = _data_provider && _data_provider->using_delayed_data();
        v.futures_allowed = can_use_futures_conversion();
        if (!v.futures_allowed.first)
            log()->debug("[DATA_COORD] Futures conversion blocked: {}", v.futures_allowed.second);
    }

    // Curve jobs: a frame with dishes asks only for the profiles and the projection, a chain for
    // everything. The results land later (one render behind), so the cache is read as it stands.
    v.frame_family = frame_feed_family(frame, live, v.frame_feed);
    v.curve_route = greek_curve_route(frame, live);
    if (v.curve_route != GreekCurveRoute::None) {
        const bool frame_precomputed = v.frame_family == FeedFamily::Precomputed;
        const StrikeTablePtr chain = frame.options_data ? frame.options_data : frame.gex_data;
        const double epoch = frame.timestamp && frame.timestamp->us != 0 ? frame.timestamp->seconds() : v.now.seconds();
        const std::optional<CurveFrame> curve_frame =
            _curve_frame(chain, metrics.spot_price.opt(), frame.timestamp, epoch, frame.oi_expiration, active_panels,
                         !frame_precomputed);
        if (curve_frame) {
            if (v.curve_route == GreekCurveRoute::Dishes) _trigger_playback_recomputes(*curve_frame);
            else _request_live_curves(*curve_frame);
        }
    }
    v.curve_cache = curve_cache();
    v.charm_projection = charm_heatmap_projection();

    // Expiry axis: the NEXT and WEEKLY views are built only when an exposure panel is open; live
    // bundle flips debounce here.
    const bool exposure_open =
        !active_panels || std::any_of(active_panels->begin(), active_panels->end(),
                                      [](const std::string& id) { return id.starts_with("exposure"); });
    v.expiry_axis = _expiry_axis.apply_expiry_axis(frame.expiry_bundles, frame.available_expiries,
                                                   metrics.spot_price.value_or(0.0), frame.timestamp, live,
                                                   exposure_open);
    return v;
}

ChartParamsPtr DataCoordinator::prepare_chart_data(const DataPackage& data_package, bool futures_enabled,
                                                   bool is_live_mode,
                                                   const std::optional<std::vector<std::string>>& active_panels) {
    const ViewState view = _request_display(data_package, futures_enabled, is_live_mode, active_panels);
    return std::make_shared<const ChartParams>(assemble(data_package, view));
}

// ---- what the display keeps of the open file --------------------------------------------------------

void DataCoordinator::_load_view_daily_refs() {
    if (!_history) return;
    // Read whole at each file open; the display chooses between them and the live references.
    ViewDailyRefs d;
    {
        std::vector<DailyBar> bars;
        for (const HistoryManager::PanelOhlcBar& b : _history->get_panel_daily_ohlc())
            bars.push_back(DailyBar{b.date, b.open, b.high, b.low, b.close});
        if (!bars.empty()) log()->info("[DATA] Loaded {} OHLC bars from history DB", bars.size());
        d.index_daily_ohlc = share_series(std::move(bars));
    }
    {
        HistoryManager::PanelVrp vrp = _history->get_panel_daily_vrp();
        if (!vrp.series.empty()) {
            log()->info("[DATA] Loaded {} VRP bars from history DB", vrp.series.size());
            d.vrp_distribution = std::pair(vrp.mean, vrp.std);
            d.vrp_daily_series = share_series(std::move(vrp.series));
        }
    }
    {
        std::vector<std::tuple<std::string, double, double>> rows;
        for (const HistoryManager::PanelIvHv& r : _history->get_panel_daily_iv_hv()) rows.emplace_back(r.date, r.iv, r.hv);
        if (!rows.empty()) log()->info("[DATA] Loaded {} IV/HV bars from history DB", rows.size());
        d.iv_hv_daily_series = share_series(std::move(rows));
    }
    {
        std::vector<double> closes = _history->get_panel_vol_index_daily();
        constexpr std::size_t MEAN_DAYS = 30;
        if (closes.size() >= MEAN_DAYS) {
            double sum = 0.0;
            for (std::size_t i = closes.size() - MEAN_DAYS; i < closes.size(); ++i) sum += closes[i];
            const double mean = sum / static_cast<double>(MEAN_DAYS);
            log()->info("[DATA] Loaded {} vol index closes from history DB (30d mean: {:.2f}%)", closes.size(),
                        mean * 100.0);
            d.vol_index_30d_mean = mean;
            d.vol_index_prev_close = LiveVolatility::vol_prev_close_of({}, closes, SessionRef(_live_session()));
            d.vol_index_daily_closes = share_series(std::move(closes));
        }
    }
    _viewed.daily = std::move(d);
}

SharedSeries<SpotPrint> DataCoordinator::_build_full_day_spot_path(SpotPathScope scope) const {
    if (!_history) return empty_series<SpotPrint>();
    try {
        const DayFramePtr frame = _history->get_full_day_spot_data(scope == SpotPathScope::Live ? "live" : "view");
        const std::vector<double>* price = frame ? frame->column("price") : nullptr;
        if (!price || frame->empty()) return empty_series<SpotPrint>();
        std::vector<SpotPrint> path;
        path.reserve(frame->rows());
        for (std::size_t i = 0; i < frame->rows(); ++i) {
            const double p = (*price)[i];
            // Zero, negative and missing prices are no price. Whole seconds, as the series grid.
            if (p > 0.0) path.push_back(SpotPrint{std::floor(frame->index[i].seconds()), p});
        }
        if (!path.empty()) {
            log()->info("[DATA] Full-day spot path: {} points ({:.0f} → {:.0f})", path.size(), path.front().epoch,
                        path.back().epoch);
        }
        return share_series(std::move(path));
    } catch (const std::exception& e) {
        log()->debug("[DATA] Spot path build error: {}", e.what());
        return empty_series<SpotPrint>();
    }
}

SeriesSlice<SpotPrint> DataCoordinator::_full_day_spot_path_base() const {
    // An outside, past or other feed's file shows its own path; the live session's own file shows
    // the live series' log (seeded from that file, extended by live frames), and the file's path
    // as read at its opening while the log is empty.
    if (!_prefer_history_series()) {
        const LiveSeries::SpotPathLog::ViewPtr live = _series.spot_path();
        if (live && !live->empty()) return SeriesSlice<SpotPrint>(live);
    }
    return SeriesSlice<SpotPrint>(_viewed.history.full_day_spot_path);
}

std::optional<double> DataCoordinator::_resolve_projection_start() const {
    const SeriesSlice<SpotPrint> base = _full_day_spot_path_base();
    if (base.empty()) return std::nullopt;
    return base.front().epoch;
}

}  // namespace pelko
