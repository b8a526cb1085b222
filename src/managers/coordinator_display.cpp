// The data coordinator's display side: which intraday series a displayed frame sees (the live
// accumulation or the open file's series, cut at the replay cursor), the day's price path, and
// the chart parameters of a live frame or a replayed snapshot.
//
// Nothing here copies a day: series go out as slices of the live logs' views or of the history
// reload's shared vectors, cut by an end index. GUI thread only, no lock.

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

#include "analytics/atm_expected_move.h"
#include "analytics/chart_strikes.h"
#include "analytics/gtbr.h"
#include "data/history_manager.h"
#include "managers/chart_params.h"
#include "managers/data_coordinator.h"
#include "core/market_clock.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

// The chosen side of a series pair, whole.
template <class T>
SeriesSlice<T> choose(const typename SeriesLog<T>::ViewPtr& live, const SharedSeries<T>& history, bool is_live_mode,
                      bool prefer_history) {
    const bool live_empty = !live || live->empty();
    if (choose_series_side(is_live_mode, prefer_history, live_empty) == SeriesSide::Live) return SeriesSlice<T>(live);
    return SeriesSlice<T>(history);
}

// The slice up to the frame's time; whole in live mode or without a timestamp.
template <class T>
SeriesSlice<T> reveal(SeriesSlice<T> series, const std::optional<UtcTime>& snapshot_timestamp, bool is_live_mode) {
    if (is_live_mode || !snapshot_timestamp || series.empty()) return series;
    return series.up_to(DataCoordinator::_resolve_epoch(*snapshot_timestamp));
}

HeatmapSeriesChoice choose_heatmap(const LiveHeatmapLog::ViewPtr& live, const SharedHeatmap& history,
                                   bool is_live_mode, bool prefer_history) {
    const bool live_empty = !live || live->empty();
    HeatmapSeriesChoice out;
    if (choose_series_side(is_live_mode, prefer_history, live_empty) == SeriesSide::Live) {
        out.live = live ? live : std::make_shared<const LiveHeatmapLog::View>();
    } else {
        out.history = history ? history : empty_series<HeatmapItem>();
    }
    return out;
}

// ---- the frame as the chart step reads it, from either input form

struct ChartInput {
    StrikeTablePtr gex_data;
    StrikeTablePtr options_data;
    std::optional<double> spot_price;
    std::optional<UtcTime> timestamp;
    // The frame's metrics; the flat keys of a replayed snapshot are the fallback (null for a
    // live frame, whose values live in its metrics only).
    const Metrics* metrics = nullptr;
    const Metrics* flat = nullptr;
    const CurveMap* provided_curves = nullptr;
    std::optional<std::string> oi_expiration;
    std::optional<std::string> unfit_reason;
    std::optional<double> recorded_zero_gamma;  // a replayed snapshot's recorded flip
    const AvailableExpiries* available_expiries = nullptr;
    const ExpiryBundleMap* expiry_bundles = nullptr;
};

// A level: the metrics' value when the metrics hold the key (a null stays null), else the flat key.
std::optional<double> level_of(const ChartInput& in, Tri<double> Metrics::*field) {
    if (in.metrics && (in.metrics->*field).present()) return (in.metrics->*field).opt();
    if (in.flat) return (in.flat->*field).opt();
    return std::nullopt;
}

// An enrichment value: the metrics' value when it is not null, else the flat key.
std::optional<double> enriched_of(const ChartInput& in, Tri<double> Metrics::*field) {
    if (in.metrics && (in.metrics->*field).has_value()) return *(in.metrics->*field);
    if (in.flat) return (in.flat->*field).opt();
    return std::nullopt;
}

template <class T>
std::optional<T> level_field(const ChartInput& in, std::optional<T> Metrics::*field) {
    if (in.metrics && (in.metrics->*field)) return in.metrics->*field;
    if (in.flat) return in.flat->*field;
    return std::nullopt;
}

// 0 stands for unknown in the two fields that carry no "none".
double zero_for_unknown(std::optional<double> v) { return v && *v != 0.0 ? *v : 0.0; }

// True when the table has the column and one of its values is not 0 (NaN counts: it is not 0).
bool populated(const StrikeTable* table, std::string_view column) {
    const std::vector<double>* values = table ? table->find(column) : nullptr;
    if (!values) return false;
    return std::any_of(values->begin(), values->end(), [](double v) { return v != 0.0; });
}

ExposureCurvePtr provided(const CurveMap* curves, CurveKey key) {
    if (!curves) return nullptr;
    auto it = curves->find(key);
    return it == curves->end() ? nullptr : it->second;
}

// A replayed snapshot's flat keys as a metrics store (what a frame without metrics stands on).
Metrics flat_metrics_of(const ReplayedSnapshot& s) {
    Metrics m;
    const auto put = [](Tri<double>& field, const std::optional<double>& v) { field = Tri<double>::from_optional(v); };
    put(m.spot_price, s.spot_price);
    put(m.net_gamma, s.net_gamma);
    put(m.pflip, s.zero_gamma);
    put(m.call_wall, s.call_wall);
    put(m.put_wall, s.put_wall);
    put(m.futures_price, s.futures_price);
    put(m.futures_mult, s.futures_mult);
    put(m.futures_additive, s.futures_additive);
    put(m.futures_drift, s.futures_drift);
    // 0 is the snapshot's own "unknown" for these two.
    put(m.atm_iv, s.atm_iv != 0.0 ? std::optional<double>(s.atm_iv) : std::nullopt);
    put(m.expected_move, s.expected_move != 0.0 ? std::optional<double>(s.expected_move) : std::nullopt);
    // `vpr` stays out: the snapshot's number cannot tell an unknown reading from a real 0 (its
    // metrics store, when it has one, can).
    put(m.vrp_global, s.vrp_global);
    put(m.vrp_zscore, s.vrp_zscore);
    put(m.atm_straddle, s.atm_straddle);
    put(m.daily_change_pct, s.daily_change_pct);
    put(m.max_pain, s.max_pain);
    put(m.expected_move_upper, s.expected_move_upper);
    put(m.expected_move_lower, s.expected_move_lower);
    put(m.gtbr_sigma, s.gtbr_sigma);
    put(m.gtbr_anchor, s.gtbr_anchor);
    put(m.gtbr_upper, s.gtbr_upper);
    put(m.gtbr_lower, s.gtbr_lower);
    put(m.vol_index_price, s.vol_index_price);
    put(m.hv20, s.hv20);
    put(m.session_rv, s.session_rv);
    put(m.charm_total, s.charm_total);
    m.state_levels = s.state_levels;
    if (s.state_greek_levels) {
        NumberFields fields;
        if (s.state_greek_levels->z_mlgamma) fields.emplace_back("z_mlgamma", *s.state_greek_levels->z_mlgamma);
        if (s.state_greek_levels->z_msgamma) fields.emplace_back("z_msgamma", *s.state_greek_levels->z_msgamma);
        m.state_greek_levels = std::move(fields);
    }
    return m;
}

const CurveMap& empty_curves() {
    static const CurveMap empty;
    return empty;
}

// The futures display keys of a frame. Live and replayed frames keep the transform recorded with
// them; only a live frame's data is tested against the current feed.
ChartFutures futures_conversion_data(const DataCoordinator& c, const ChartInput& in, bool futures_enabled,
                                     std::optional<std::string> symbol, bool live) {
    ChartFutures out;
    if (!symbol) symbol = c.active_futures_symbol;
    if (!symbol) {
        out.conversion_blocked_reason = "No futures configured";
        return out;
    }
    out.futures_symbol = symbol;
    const std::optional<double> price = enriched_of(in, &Metrics::futures_price);
    const std::optional<double> mult = enriched_of(in, &Metrics::futures_mult);
    const std::optional<double> additive = enriched_of(in, &Metrics::futures_additive);
    std::optional<FuturesTransform> transform;
    if (mult && *mult != 0.0) transform = FuturesTransform(*mult, additive && *additive != 0.0 ? *additive : 0.0);
    const std::optional<double> drift = enriched_of(in, &Metrics::futures_drift);
    const bool price_valid = price && *price > 0.0;
    if (!price_valid) {
        const bool delayed = live && c.data_provider && c.data_provider->using_delayed_data();
        out.conversion_blocked_reason =
            delayed ? "Using delayed data feed (futures conversion disabled)" : "No futures data available";
        return out;
    }
    out.futures_price = price;
    if (live) {
        auto [allowed, reason] = c.can_use_futures_conversion();
        if (!allowed) {
            log()->debug("[DATA_COORD] Futures conversion blocked: {}", reason);
            out.conversion_blocked_reason = std::move(reason);
            return out;
        }
    }
    if (futures_enabled) out.futures_transform = transform;
    out.futures_drift = drift;
    out.futures_still_enabled = true;
    return out;
}

// The greek dishes a frame's per-strike columns carry, in the order vanna, charm, delta: each a
// curve by strike ascending, made only when its column is populated.
struct Dishes {
    ExposureCurvePtr vanna, charm, delta;
    bool any() const { return vanna || charm || delta; }
};

Dishes dishes_of(const StrikeTable* gex, std::optional<double> spot) {
    Dishes out;
    if (!gex || gex->empty()) return out;
    const std::pair<ExposureCurvePtr Dishes::*, std::string_view> pairs[] = {
        {&Dishes::vanna, "net_vanna"}, {&Dishes::charm, "net_charm"}, {&Dishes::delta, "net_delta"}};
    std::vector<std::size_t> order;
    for (const auto& [member, column] : pairs) {
        if (!populated(gex, column)) continue;
        const std::vector<double>& strikes = gex->column("strike");  // a table without strikes fails here
        const std::vector<double>& values = gex->column(column);
        if (order.empty()) {
            order.resize(strikes.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return strikes[a] < strikes[b]; });
        }
        auto dish = std::make_shared<ExposureCurve>();
        dish->strikes.reserve(order.size());
        dish->values.reserve(order.size());
        for (std::size_t i : order) {
            dish->strikes.push_back(strikes[i]);
            dish->values.push_back(values[i]);
        }
        dish->level = 0.0;
        dish->spot_price = spot && *spot != 0.0 ? *spot : 0.0;
        out.*member = std::move(dish);
    }
    return out;
}

std::optional<double> net_of(const ExposureCurvePtr& curve) {
    if (!curve || curve->empty()) return std::nullopt;
    double sum = 0.0;
    for (double v : curve->values) sum += v;
    return sum;
}

// The profiles the curve cache holds as the frame is prepared (none until a job has landed).
void take_profiles(ChartCurves& cv, const CurveBundlePtr& cache) {
    if (!cache) return;
    cv.vanna_profile = cache->vanna_profile;
    cv.charm_profile = cache->charm_profile;
}

// The dishes, nets and curves of a frame: shipped or stored dishes first, else the chain's own
// columns. The profiles come from the curve jobs: this frame's requests land later, so a profile
// trails its frame by one render. `frame` is none when the frame cannot ask for curves.
void select_greek_curves(DataCoordinator& c, ChartCurves& cv, const ChartInput& in, bool live,
                         const std::optional<CurveFrame>& frame) {
    const StrikeTable* gex = in.gex_data.get();
    const bool shipped = in.provided_curves && !in.provided_curves->empty();
    Dishes stored;
    if (shipped) {
        stored.vanna = provided(in.provided_curves, CurveKey::Vanna);
        stored.charm = provided(in.provided_curves, CurveKey::Charm);
        stored.delta = provided(in.provided_curves, CurveKey::Delta);
    } else if (!live) {
        stored = dishes_of(gex, in.spot_price);
    }
    if (shipped || stored.any()) {
        cv.vanna_curve = stored.vanna;
        cv.charm_curve = stored.charm;
        cv.delta_curve = stored.delta;
        cv.net_vanna = net_of(stored.vanna);
        cv.net_charm = net_of(stored.charm);
        cv.net_delta = net_of(stored.delta);
        if (!cv.net_charm) cv.net_charm = in.flat ? in.flat->charm_total.opt() : std::nullopt;
        if (frame) c._trigger_playback_recomputes(*frame);
        take_profiles(cv, c.curve_cache());
        return;
    }
    const StrikeTable* chain = in.options_data.get();
    if (!chain || chain->empty() || !in.spot_price || *in.spot_price == 0.0) return;
    if (frame) c._request_live_curves(*frame);
    const CurveBundlePtr& cache = c.curve_cache();
    take_profiles(cv, cache);
    const Dishes own = dishes_of(gex, in.spot_price);
    // A curve taken from the cache gives no net: its sum belongs to another frame.
    cv.vanna_curve = own.vanna ? own.vanna : (cache ? cache->vanna : nullptr);
    cv.charm_curve = own.charm;
    cv.delta_curve = own.delta ? own.delta : (cache ? cache->delta : nullptr);
    cv.net_vanna = net_of(own.vanna);
    cv.net_charm = net_of(own.charm);
    cv.net_delta = net_of(own.delta);
}

// The volatility index level as a decimal (18.5 gives 0.185): live, the current quote first.
std::optional<double> resolve_vol_index_decimal(const DataCoordinator& c, const ChartInput& in, bool live) {
    std::optional<double> level = enriched_of(in, &Metrics::vol_index_price);
    if (live) {
        const std::optional<double> current = c.volatility().vol_index_price();
        if (current && *current != 0.0) level = current;
    }
    if (!level || *level == 0.0) return std::nullopt;
    return *level / 100.0;
}

// HV20: live, the session's value first; replayed, the frame's (so it moves with the slider).
std::optional<double> resolve_hv20(const DataCoordinator& c, const ChartInput& in, bool live) {
    std::optional<double> frame = enriched_of(in, &Metrics::hv20);
    if (frame && *frame == 0.0) frame.reset();
    std::optional<double> session = c.volatility().hv20();
    if (session && !(*session > 0.0)) session.reset();
    return live ? (session ? session : frame) : (frame ? frame : session);
}

}  // namespace

std::optional<std::string> DataCoordinator::_get_vol_index_symbol() const {
    if (!data_provider) return std::nullopt;
    const auto& vix = data_provider->instrument().volatility_index();
    if (!vix) return std::nullopt;
    return vix->symbol();
}

// ---- daily references of the view -----------------------------------------------------------------

void DataCoordinator::_load_view_daily_refs() {
    if (!history) return;
    ViewDailyRefs& d = _view.daily;
    // Only what the display would take from the file: an outside file's own, or what no connect set.
    const bool viewing = _prefer_history_series();
    if (d.index_daily_ohlc->empty() && (viewing || _volatility.index_daily_ohlc().empty())) {
        std::vector<DailyBar> bars;
        for (const HistoryManager::PanelOhlcBar& b : history->get_panel_daily_ohlc())
            bars.push_back(DailyBar{b.date, b.open, b.high, b.low, b.close});
        if (!bars.empty()) log()->info("[DATA] Loaded {} OHLC bars from history DB", bars.size());
        d.index_daily_ohlc = share_series(std::move(bars));
    }
    if (d.vrp_daily_series->empty() && (viewing || _volatility.vrp_daily_series().empty())) {
        HistoryManager::PanelVrp vrp = history->get_panel_daily_vrp();
        if (!vrp.series.empty()) {
            log()->info("[DATA] Loaded {} VRP bars from history DB", vrp.series.size());
            d.vrp_distribution = std::pair(vrp.mean, vrp.std);
            d.vrp_daily_series = share_series(std::move(vrp.series));
        }
    }
    if (d.iv_hv_daily_series->empty() && (viewing || _volatility.iv_hv_daily_series().empty())) {
        std::vector<std::tuple<std::string, double, double>> rows;
        for (const HistoryManager::PanelIvHv& r : history->get_panel_daily_iv_hv()) rows.emplace_back(r.date, r.iv, r.hv);
        if (!rows.empty()) log()->info("[DATA] Loaded {} IV/HV bars from history DB", rows.size());
        d.iv_hv_daily_series = share_series(std::move(rows));
    }
    if (!d.vol_index_30d_mean && (viewing || !_volatility.vol_index_30d_mean())) {
        std::vector<double> closes = history->get_panel_vol_index_daily();
        constexpr std::size_t MEAN_DAYS = 30;
        if (closes.size() >= MEAN_DAYS) {
            double sum = 0.0;
            for (std::size_t i = closes.size() - MEAN_DAYS; i < closes.size(); ++i) sum += closes[i];
            const double mean = sum / static_cast<double>(MEAN_DAYS);
            log()->info("[DATA] Loaded {} vol index closes from history DB (30d mean: {:.2f}%)", closes.size(),
                        mean * 100.0);
            d.vol_index_30d_mean = mean;
            d.vol_index_daily_closes = share_series(std::move(closes));
        }
    }
}

// ---- series choice ------------------------------------------------------------------------------

bool DataCoordinator::_prefer_history_series() const { return history && history->viewing_external_file(); }

SeriesSlice<StraddlePoint> DataCoordinator::_get_straddle_series_for_snapshot(std::optional<UtcTime> ts,
                                                                              bool is_live_mode) const {
    return reveal(choose<StraddlePoint>(_series.straddle_series(), _view.history.series.straddle, is_live_mode,
                                        _prefer_history_series()),
                  ts, is_live_mode);
}

SeriesSlice<GammaRegimePoint> DataCoordinator::_get_gamma_regime_series_for_snapshot(std::optional<UtcTime> ts,
                                                                                     bool is_live_mode) const {
    return reveal(choose<GammaRegimePoint>(_series.gamma_regime_series(), _view.history.series.gamma_regime,
                                           is_live_mode, _prefer_history_series()),
                  ts, is_live_mode);
}

SeriesSlice<OrderFlowPoint> DataCoordinator::_get_order_flow_series_for_snapshot(std::optional<UtcTime> ts,
                                                                                 bool is_live_mode) const {
    return reveal(choose<OrderFlowPoint>(_series.order_flow_series(), _view.history.series.order_flow, is_live_mode,
                                         _prefer_history_series()),
                  ts, is_live_mode);
}

SeriesSlice<NetGammaVolPoint> DataCoordinator::_get_net_gamma_vol_series_for_snapshot(std::optional<UtcTime> ts,
                                                                                      bool is_live_mode) const {
    return reveal(choose<NetGammaVolPoint>(_series.net_gamma_vol_series(), _view.history.series.net_gamma_vol,
                                           is_live_mode, _prefer_history_series()),
                  ts, is_live_mode);
}

SeriesSlice<ScalarPoint> DataCoordinator::_get_orderflow_series_for_snapshot(std::string_view series_key,
                                                                             std::string_view category,
                                                                             std::optional<UtcTime> ts,
                                                                             bool is_live_mode) const {
    return reveal(choose<ScalarPoint>(_series.orderflow_series(series_key, category),
                                      _view.history.series.orderflow_series(series_key, category), is_live_mode,
                                      _prefer_history_series()),
                  ts, is_live_mode);
}

HeatmapSeriesChoice DataCoordinator::_get_gex_heatmap_series(bool is_live_mode) const {
    return choose_heatmap(_series.gex_heatmap(), _view.history.series.heatmaps.gex, is_live_mode,
                          _prefer_history_series());
}

HeatmapSeriesChoice DataCoordinator::_get_gex_heatmap_series_oi(bool is_live_mode) const {
    return choose_heatmap(_series.gex_heatmap_oi(), _view.history.series.heatmaps.gex_oi, is_live_mode,
                          _prefer_history_series());
}

HeatmapSeriesChoice DataCoordinator::_get_gex_heatmap_series_state(bool is_live_mode) const {
    return choose_heatmap(_series.gex_heatmap_state(), _view.history.series.heatmaps.gex_state, is_live_mode,
                          _prefer_history_series());
}

HeatmapSeriesChoice DataCoordinator::_get_greek_heatmap_series(std::string_view key, bool is_live_mode) const {
    return choose_heatmap(_series.greek_heatmap(key), _view.history.series.heatmaps.greek_series(key),
                          is_live_mode, _prefer_history_series());
}

// ---- the day's price path -------------------------------------------------------------------------

SharedSeries<SpotPrint> DataCoordinator::_build_full_day_spot_path(std::string_view scope) const {
    if (!history) return empty_series<SpotPrint>();
    try {
        const DayFramePtr frame = history->get_full_day_spot_data(scope);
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

SeriesSlice<SpotPrint> DataCoordinator::_full_day_spot_path_base() {
    if (_prefer_history_series()) {
        if (_view.history.full_day_spot_path->empty()) _view.history.full_day_spot_path = _build_full_day_spot_path("view");
        return SeriesSlice<SpotPrint>(_view.history.full_day_spot_path);
    }
    // The live path is the live series' own log (seeded from the live day file, extended by
    // live frames); while it is empty the live day file is read again at each request.
    const LiveSeries::SpotPathLog::ViewPtr live = _series.spot_path();
    if (live && !live->empty()) return SeriesSlice<SpotPrint>(live);
    return SeriesSlice<SpotPrint>(_build_full_day_spot_path("live"));
}

std::optional<double> DataCoordinator::_resolve_projection_start() {
    const SeriesSlice<SpotPrint> base = _full_day_spot_path_base();
    if (base.empty()) return std::nullopt;
    return base.front().epoch;
}

SeriesSlice<SpotPrint> DataCoordinator::_get_spot_path_for_snapshot(std::optional<UtcTime> ts, bool is_live_mode) {
    return reveal(_full_day_spot_path_base(), ts, is_live_mode);
}

// ---- chart parameters ---------------------------------------------------------------------------

namespace {

void fill_series(DataCoordinator& c, ChartSeries& s, const std::optional<UtcTime>& ts, bool live) {
    s.straddle_chart_series = c._get_straddle_series_for_snapshot(ts, live);
    s.gamma_regime_series = c._get_gamma_regime_series_for_snapshot(ts, live);
    s.net_gamma_vol_series = c._get_net_gamma_vol_series_for_snapshot(ts, live);
    s.order_flow_series = c._get_order_flow_series_for_snapshot(ts, live);
    for (const OrderflowSeriesSpec& spec : ORDERFLOW_SERIES) {
        if (spec.category != "zero") continue;
        SeriesSlice<ScalarPoint> series = c._get_orderflow_series_for_snapshot(spec.series_key, "zero", ts, live);
        if (spec.series_key == "delta_flow_series") s.delta_flow_series = std::move(series);
        else if (spec.series_key == "gamma_flow_series") s.gamma_flow_series = std::move(series);
        else if (spec.series_key == "convexity_flow_series") s.convexity_flow_series = std::move(series);
        else if (spec.series_key == "vanna_flow_series") s.vanna_flow_series = std::move(series);
        else if (spec.series_key == "charm_flow_series") s.charm_flow_series = std::move(series);
    }
    for (const OrderflowSeriesSpec& spec : ORDERFLOW_SERIES) {
        if (spec.category == "zero") continue;
        s.orderflow_expiry_series.emplace(
            OrderflowSeriesKey(std::string(spec.series_key), std::string(spec.category)),
            c._get_orderflow_series_for_snapshot(spec.series_key, spec.category, ts, live));
    }
}

void fill_heatmaps(const DataCoordinator& c, ChartHeatmaps& h, bool live) {
    h.gex_heatmap_series = c._get_gex_heatmap_series(live);
    h.gex_heatmap_series_oi = c._get_gex_heatmap_series_oi(live);
    h.gex_heatmap_series_state = c._get_gex_heatmap_series_state(live);
    h.vanna_heatmap_series = c._get_greek_heatmap_series("vanna", live);
    h.delta_heatmap_series = c._get_greek_heatmap_series("delta", live);
    h.gamma_state_heatmap_series = c._get_greek_heatmap_series("gamma_state", live);
    h.charm_hist_heatmap_series = c._get_greek_heatmap_series("charm_hist", live);
    h.expiry_heatmap_series = c._get_expiry_heatmap_series(live);
}

// The record of one displayed frame. `zero_gamma` is the flip the panels draw (its rule differs
// between the two input forms); everything else follows the frame and the coordinator's state.
ChartParams build_chart_params(DataCoordinator& c, const ChartInput& in, std::optional<double> zero_gamma,
                               bool futures_enabled, int visual_range, bool live,
                               const std::optional<std::vector<std::string>>& active_panels) {
    ChartParams p;
    const StrikeTable* gex = in.gex_data.get();

    // Frame and view.
    ChartFrame& f = p.frame;
    f.gex_data = in.gex_data;
    f.options_data = in.options_data;
    f.spot_price = in.spot_price;
    f.snapshot_timestamp = in.timestamp;
    f.oi_expiration = in.oi_expiration;
    f.unfit_reason = live ? in.unfit_reason : std::nullopt;
    f.is_live_mode = live;
    f.visual_strike_count = visual_range;
    f.data_session_token = c.data_session_token();
    const double snapshot_epoch = in.timestamp && in.timestamp->us != 0 ? DataCoordinator::_resolve_epoch(*in.timestamp)
                                                                         : c.wall_now().seconds();

    // Levels and enrichment.
    ChartLevels& l = p.levels;
    l.zero_gamma = zero_gamma;
    l.call_wall = level_of(in, &Metrics::call_wall);
    l.put_wall = level_of(in, &Metrics::put_wall);
    l.net_gamma = level_of(in, &Metrics::net_gamma);
    l.max_pain = enriched_of(in, &Metrics::max_pain);
    l.atm_iv = zero_for_unknown(enriched_of(in, &Metrics::atm_iv));
    l.expected_move = zero_for_unknown(enriched_of(in, &Metrics::expected_move));
    l.expected_move_upper = enriched_of(in, &Metrics::expected_move_upper);
    l.expected_move_lower = enriched_of(in, &Metrics::expected_move_lower);
    l.vpr = enriched_of(in, &Metrics::vpr);
    l.vrp_global = enriched_of(in, &Metrics::vrp_global);
    l.vrp_zscore = enriched_of(in, &Metrics::vrp_zscore);
    l.daily_change_pct = enriched_of(in, &Metrics::daily_change_pct);
    l.vol_index_price = enriched_of(in, &Metrics::vol_index_price);
    l.hv20 = enriched_of(in, &Metrics::hv20);
    l.session_rv = enriched_of(in, &Metrics::session_rv);
    l.atm_straddle = enriched_of(in, &Metrics::atm_straddle);
    l.state_levels = level_field(in, &Metrics::state_levels);
    l.state_greek_levels = level_field(in, &Metrics::state_greek_levels);
    // A spot exactly at the flip reads as negative gamma.
    if (in.spot_price && *in.spot_price != 0.0 && zero_gamma && *zero_gamma != 0.0) {
        l.gamma_regime = *in.spot_price > *zero_gamma ? "positive" : "negative";
    }

    // Session close and the GTBR cone.
    const InstrumentFacts& facts = c.instrument_info();
    const MarketClock clock(facts.market_session, [&c] { return c.wall_now(); });
    ChartGtbr& g = p.gtbr;
    g.session_close_epoch = session_close_epoch(clock, Moment(in.timestamp));
    g.sigma = level_of(in, &Metrics::gtbr_sigma);
    g.anchor = level_of(in, &Metrics::gtbr_anchor);
    g.upper = level_of(in, &Metrics::gtbr_upper);
    g.lower = level_of(in, &Metrics::gtbr_lower);
    if (g.upper && g.lower) g.forward = forward_cone(g.anchor, g.sigma, snapshot_epoch, g.session_close_epoch);

    // Feed family: a live frame by what it carries, a replayed one by its file's recorded feed
    // (a replayed file may come from another feed than the one connected).
    ChartFeedFamily& fam = p.feed;
    fam.gex_has_state = populated(gex, "net_gex_state");
    std::optional<std::string> frame_feed;
    if (live) {
        fam.precomputed_feed = (in.provided_curves && !in.provided_curves->empty()) || fam.gex_has_state;
        if (c.history) frame_feed = c.history->feed();
    } else {
        if (c.history) frame_feed = c.history->get_session_feed();
        fam.precomputed_feed = feed_is_precomputed(frame_feed);
    }
    fam.straddle_is_implied = fam.precomputed_feed;
    fam.charm_projectable = !fam.precomputed_feed;
    fam.feed_precomputed = c.feed_precomputed();
    fam.exposure_units = feed_exposure_units(frame_feed);

    // Greek curves: the cumulative gamma curve of the frame, the curves a pre-computed frame ships,
    // the profiles and the charm projection from the curve jobs.
    ChartCurves& cv = p.curves;
    if (auto cum = build_cum_gamma_curve(gex, in.spot_price)) {
        cv.cum_gamma_curve = std::make_shared<const ExposureCurve>(std::move(*cum));
    }
    if (in.provided_curves) cv.provided_curves = *in.provided_curves;
    const std::optional<CurveFrame> curve_frame =
        c._curve_frame(in.options_data, in.spot_price, in.timestamp, snapshot_epoch, in.oi_expiration, active_panels,
                       fam.charm_projectable);
    select_greek_curves(c, cv, in, live, curve_frame);

    // Intraday series, heatmaps and the price path.
    fill_series(c, p.series, in.timestamp, live);
    fill_heatmaps(c, p.heatmaps, live);
    if (const auto& projection = c.charm_heatmap_projection()) p.heatmaps.charm_heatmap_series = projection;
    p.series.full_day_spot_path = c._get_spot_path_for_snapshot(in.timestamp, live);

    p.futures = futures_conversion_data(c, in, futures_enabled, std::nullopt, live);

    // Daily references: the live ones (set at a connect) while the live session's own file is
    // shown, else those read from the open file into the view's own references.
    c._load_view_daily_refs();
    const LiveVolatility& vol = c.volatility();
    const ViewDailyRefs& vd = c.view().daily;
    const bool viewing = c._prefer_history_series();
    const auto live_wins = [viewing](bool live_empty) { return !viewing && !live_empty; };
    ChartDailyRefs& d = p.daily;
    const LiveDailySeries& ld = c.live_daily_series();
    d.index_daily_ohlc = live_wins(ld.index_daily_ohlc->empty()) ? ld.index_daily_ohlc : vd.index_daily_ohlc;
    d.iv_hv_daily_series = live_wins(ld.iv_hv_daily_series->empty()) ? ld.iv_hv_daily_series : vd.iv_hv_daily_series;
    if (live_wins(ld.vrp_daily_series->empty())) {
        d.vrp_daily_series = ld.vrp_daily_series;
        if (const auto& dist = vol.vrp_distribution()) {
            d.vrp_dist_mean = dist->mean;
            d.vrp_dist_std = dist->std;
        }
    } else {
        d.vrp_daily_series = vd.vrp_daily_series;
        if (vd.vrp_distribution) std::tie(d.vrp_dist_mean, d.vrp_dist_std) = *vd.vrp_distribution;
    }
    // A file without volatility-index closes keeps the mean held before (it is not one file's).
    d.vol_index_30d_mean = live_wins(!vol.vol_index_30d_mean()) || !vd.vol_index_30d_mean ? vol.vol_index_30d_mean()
                                                                                          : vd.vol_index_30d_mean;
    d.vol_index_prev_close = vol._get_vol_prev_close();
    if (live) d.vol_index_quote = vol._vol_quote_status();
    d.vol_index_symbol = c._get_vol_index_symbol();
    d.live_vol_index_decimal = resolve_vol_index_decimal(c, in, live);
    d.live_hv20 = resolve_hv20(c, in, live);
    d.session_rv_reference = LiveVolatility::session_rv_reference(d.live_hv20, SessionRef(facts.market_session));
    const VolIndexRank rank = LiveVolatility::rank_vol_index(*d.iv_hv_daily_series, d.live_vol_index_decimal);
    d.iv_rank = rank.iv_rank;
    d.iv_percentile = rank.iv_percentile;

    // The shown instrument, the strike step found in the frame winning over the profile's.
    p.instrument = facts;
    if (const std::optional<double> step = detect_data_strike_step(gex)) p.instrument.strike_step = step;

    // Expiry axis: the NEXT and WEEKLY views are built only when an exposure panel is open.
    const bool exposure_open =
        !active_panels || std::any_of(active_panels->begin(), active_panels->end(),
                                      [](const std::string& id) { return id.starts_with("exposure"); });
    static const ExpiryBundleMap no_bundles;
    static const OfferedExpiries none_offered;
    ExpiryAxisParams axis = c.expiry_axis().apply_expiry_axis(
        in.expiry_bundles ? *in.expiry_bundles : no_bundles,
        in.available_expiries ? *in.available_expiries : none_offered, in.spot_price.value_or(0.0), in.timestamp, live,
        exposure_open);
    p.expiry.available_expiries = std::move(axis.available_expiries);
    p.expiry.expiry_bundles = std::move(axis.expiry_bundles);
    p.expiry.expiry_manager = std::move(axis.expiry_manager);
    return p;
}

}  // namespace

ChartParams DataCoordinator::prepare_chart_data(const DataPackage& data_package, bool futures_enabled,
                                                int visual_range, bool is_live_mode,
                                                const std::optional<std::vector<std::string>>& active_panels) {
    const Metrics& metrics = data_package.metrics_or_empty();
    ChartInput in;
    in.gex_data = data_package.gex_data;
    in.options_data = data_package.options_data ? data_package.options_data : data_package.gex_data;
    in.spot_price = metrics.spot_price.opt();
    in.timestamp = data_package.timestamp;
    in.metrics = &metrics;
    in.provided_curves = &data_package.provided_curves;
    in.oi_expiration = data_package.oi_expiration;
    in.unfit_reason = is_live_mode ? data_package.unfit_reason : std::nullopt;
    in.available_expiries = &data_package.available_expiries;
    in.expiry_bundles = &data_package.expiry_bundles;
    return build_chart_params(*this, in, _displayed_flip(data_package, metrics, is_live_mode), futures_enabled,
                              visual_range, is_live_mode, active_panels);
}

ChartParams DataCoordinator::prepare_chart_data(const ReplayedSnapshot& snapshot, bool futures_enabled,
                                                int visual_range, bool is_live_mode,
                                                const std::optional<std::vector<std::string>>& active_panels) {
    const Metrics flat = flat_metrics_of(snapshot);
    ChartInput in;
    in.gex_data = snapshot.gex_data;
    in.options_data = snapshot.options_data ? snapshot.options_data : snapshot.gex_data;
    in.spot_price = snapshot.spot_price;
    if (snapshot.timestamp.us != 0) in.timestamp = snapshot.timestamp;  // 0: the snapshot has no time
    in.metrics = snapshot.metrics ? snapshot.metrics.get() : &flat;
    in.flat = &flat;
    in.provided_curves = &empty_curves();
    in.oi_expiration = snapshot.oi_expiration;
    in.recorded_zero_gamma = snapshot.zero_gamma;
    if (snapshot.available_expiries) in.available_expiries = &*snapshot.available_expiries;
    if (snapshot.expiry_bundles) in.expiry_bundles = &*snapshot.expiry_bundles;
    // The computed flip when the tick carries one, else its recorded level.
    const std::optional<double> flip =
        LiveLevels::displayed_flip(*in.metrics, snapshot.zero_gamma, is_live_mode, _feed_precomputed);
    return build_chart_params(*this, in, flip, futures_enabled, visual_range, is_live_mode, active_panels);
}

}  // namespace pelko
