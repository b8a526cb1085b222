// The chart assembler (see chart_assembler.h). Nothing here copies a day: series go out as slices
// of the live logs' views or of the history reload's shared vectors, cut by an end index.

#include "managers/chart_assembler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/atm_expected_move.h"
#include "analytics/chart_strikes.h"
#include "analytics/gtbr.h"
#include "core/market_clock.h"
#include "managers/chart_expiry_views.h"
#include "managers/live_levels.h"
#include "managers/series_choice.h"

namespace pelko {

bool HistoryViewSeries::empty() const {
    const HistorySeries& s = series;
    return s.straddle->empty() && s.gamma_regime->empty() && s.order_flow->empty() && s.net_gamma_vol->empty() &&
           s.orderflow->empty() && s.heatmaps.gex->empty() && s.heatmaps.gex_oi->empty() &&
           s.heatmaps.gex_state->empty() && s.heatmaps.greek->empty() && full_day_spot_path->empty();
}

LiveVolReadings LiveVolReadings::of(const LiveVolatility& volatility, bool live) {
    LiveVolReadings r;
    r.vol_index_price = volatility.vol_index_price();
    r.hv20 = volatility.hv20();
    r.vrp_distribution = volatility.vrp_distribution();
    r.vol_index_30d_mean = volatility.vol_index_30d_mean();
    r.vol_index_prev_close = volatility.vol_prev_close();
    if (live) r.vol_index_quote = volatility.vol_quote_status();
    return r;
}

ChartParamsPtr ChartParams::keyless() {
    auto p = std::make_shared<ChartParams>();
    p->_keyless = true;
    return p;
}

namespace {

// 0 stands for unknown in the two fields that carry no "none".
double zero_for_unknown(std::optional<double> v) { return v && *v != 0.0 ? *v : 0.0; }

// True when the table has the column and one of its values is not 0 (NaN counts: it is not 0).
bool populated(const StrikeTable* table, std::string_view column) {
    const std::vector<double>* values = table ? table->find(column) : nullptr;
    if (!values) return false;
    return std::any_of(values->begin(), values->end(), [](double v) { return v != 0.0; });
}

constexpr std::string_view DISH_COLUMNS[] = {"net_vanna", "net_charm", "net_delta"};

bool has_dishes(const StrikeTable* gex) {
    if (!gex || gex->empty()) return false;
    return std::any_of(std::begin(DISH_COLUMNS), std::end(DISH_COLUMNS),
                       [gex](std::string_view column) { return populated(gex, column); });
}

ExposureCurvePtr provided(const CurveMap& curves, CurveKey key) {
    auto it = curves.find(key);
    return it == curves.end() ? nullptr : it->second;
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
    ExposureCurvePtr Dishes::*const members[] = {&Dishes::vanna, &Dishes::charm, &Dishes::delta};
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < std::size(DISH_COLUMNS); ++k) {
        const std::string_view column = DISH_COLUMNS[k];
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
        out.*members[k] = std::move(dish);
    }
    return out;
}

std::optional<double> net_of(const ExposureCurvePtr& curve) {
    if (!curve || curve->empty()) return std::nullopt;
    double sum = 0.0;
    for (double v : curve->values) sum += v;
    return sum;
}

// The profiles the curve cache holds as the frame is assembled (none until a job has landed).
void take_profiles(ChartCurves& cv, const CurveBundlePtr& cache) {
    if (!cache) return;
    cv.vanna_profile = cache->vanna_profile;
    cv.charm_profile = cache->charm_profile;
}

// The dishes, nets and curves of a frame: shipped or stored dishes first, else the chain's own
// columns and the curve jobs' bars. A profile trails its frame by one render: this frame's
// requests land later.
void select_greek_curves(ChartCurves& cv, const DataPackage& frame, const Metrics& metrics, GreekCurveRoute route,
                         const CurveBundlePtr& cache) {
    if (route == GreekCurveRoute::None) return;
    const StrikeTable* gex = frame.gex_data.get();
    const std::optional<double> spot = metrics.spot_price.opt();
    take_profiles(cv, cache);
    if (route == GreekCurveRoute::Dishes) {
        Dishes stored;
        if (!frame.provided_curves.empty()) {
            stored.vanna = provided(frame.provided_curves, CurveKey::Vanna);
            stored.charm = provided(frame.provided_curves, CurveKey::Charm);
            stored.delta = provided(frame.provided_curves, CurveKey::Delta);
        } else {
            stored = dishes_of(gex, spot);
        }
        cv.vanna_curve = stored.vanna;
        cv.charm_curve = stored.charm;
        cv.delta_curve = stored.delta;
        cv.net_vanna = net_of(stored.vanna);
        cv.net_charm = net_of(stored.charm);
        cv.net_delta = net_of(stored.delta);
        // A recorded tick keeps its charm total beside its dishes.
        if (!cv.net_charm && frame.origin == FrameOrigin::Replay) cv.net_charm = metrics.charm_total.opt();
        return;
    }
    const Dishes own = dishes_of(gex, spot);
    // A curve taken from the cache gives no net: its sum belongs to another frame.
    cv.vanna_curve = own.vanna ? own.vanna : (cache ? cache->vanna : nullptr);
    cv.charm_curve = own.charm;
    cv.delta_curve = own.delta ? own.delta : (cache ? cache->delta : nullptr);
    cv.net_vanna = net_of(own.vanna);
    cv.net_charm = net_of(own.charm);
    cv.net_delta = net_of(own.delta);
}

// The futures display keys of a frame. Live and replayed frames keep the transform recorded with
// them; only a live frame's data is tested against the current feed.
ChartFutures futures_conversion_data(const Metrics& m, const ViewState& v) {
    ChartFutures out;
    const bool live = v.is_live_mode;
    if (!v.futures_symbol) {
        out.conversion_blocked_reason = "No futures configured";
        return out;
    }
    out.futures_symbol = v.futures_symbol;
    const std::optional<double> price = m.futures_price.opt();
    const std::optional<double> mult = m.futures_mult.opt();
    const std::optional<double> additive = m.futures_additive.opt();
    std::optional<FuturesTransform> transform;
    if (mult && *mult != 0.0) transform = FuturesTransform(*mult, additive && *additive != 0.0 ? *additive : 0.0);
    const bool price_valid = price && *price > 0.0;
    if (!price_valid) {
        const bool delayed = live && v.using_delayed_data;
        out.conversion_blocked_reason =
            delayed ? "Using delayed data feed (futures conversion disabled)" : "No futures data available";
        return out;
    }
    out.futures_price = price;
    if (live && !v.futures_allowed.first) {
        out.conversion_blocked_reason = v.futures_allowed.second;
        return out;
    }
    if (v.futures_enabled) out.futures_transform = transform;
    out.futures_drift = m.futures_drift.opt();
    out.futures_still_enabled = true;
    return out;
}

// The volatility index level as a decimal (18.5 gives 0.185): live, the current quote first.
std::optional<double> resolve_vol_index_decimal(const Metrics& m, const ViewState& v) {
    std::optional<double> level = m.vol_index_price.opt();
    if (v.is_live_mode) {
        const std::optional<double> current = v.volatility.vol_index_price;
        if (current && *current != 0.0) level = current;
    }
    if (!level || *level == 0.0) return std::nullopt;
    return *level / 100.0;
}

// HV20: live, the session's value first; replayed, the frame's (so it moves with the slider).
std::optional<double> resolve_hv20(const Metrics& m, const ViewState& v) {
    std::optional<double> frame = m.hv20.opt();
    if (frame && *frame == 0.0) frame.reset();
    std::optional<double> session = v.volatility.hv20;
    if (session && !(*session > 0.0)) session.reset();
    return v.is_live_mode ? (session ? session : frame) : (frame ? frame : session);
}

void fill_series(ChartSeries& s, const std::optional<UtcTime>& ts, const ViewState& v) {
    const bool live = v.is_live_mode;
    const LiveSeries& ls = *v.live_series;
    const HistorySeries& hs = v.viewed->history.series;
    const bool pref = v.prefer_history;
    const auto pick = [&](const auto& live_view, const auto& history) {
        using T = typename std::decay_t<decltype(*history)>::value_type;
        return reveal_series(choose_series<T>(live_view, history, live, pref), ts, live);
    };
    s.straddle_chart_series = pick(ls.straddle_series(), hs.straddle);
    s.gamma_regime_series = pick(ls.gamma_regime_series(), hs.gamma_regime);
    s.net_gamma_vol_series = pick(ls.net_gamma_vol_series(), hs.net_gamma_vol);
    s.order_flow_series = pick(ls.order_flow_series(), hs.order_flow);
    for (const OrderflowSeriesSpec& spec : ORDERFLOW_SERIES) {
        SeriesSlice<ScalarPoint> series = pick(ls.orderflow_series(spec.series_key, spec.category),
                                               hs.orderflow_series(spec.series_key, spec.category));
        SeriesSlice<ScalarPoint>* zero = spec.category == "zero" ? s.zero_flow(spec.series_key) : nullptr;
        if (zero) {
            *zero = std::move(series);
        } else if (spec.category != "zero") {
            s.orderflow_expiry_series.emplace(
                OrderflowSeriesKey(std::string(spec.series_key), std::string(spec.category)), std::move(series));
        }
    }
    s.full_day_spot_path = reveal_series(v.full_day_spot_path, ts, live);
    s.day_level_paths = reveal_series(v.day_level_paths, ts, live);
}

void fill_heatmaps(ChartHeatmaps& h, const ViewState& v) {
    const bool live = v.is_live_mode;
    const LiveSeries& ls = *v.live_series;
    const HistoryHeatmaps& hh = v.viewed->history.series.heatmaps;
    const bool pref = v.prefer_history;
    h.gex_heatmap_series = choose_heatmap(ls.gex_heatmap(), hh.gex, live, pref);
    h.gex_heatmap_series_oi = choose_heatmap(ls.gex_heatmap_oi(), hh.gex_oi, live, pref);
    h.gex_heatmap_series_state = choose_heatmap(ls.gex_heatmap_state(), hh.gex_state, live, pref);
    h.vanna_heatmap_series = choose_heatmap(ls.greek_heatmap("vanna"), hh.greek_series("vanna"), live, pref);
    h.delta_heatmap_series = choose_heatmap(ls.greek_heatmap("delta"), hh.greek_series("delta"), live, pref);
    h.gamma_state_heatmap_series =
        choose_heatmap(ls.greek_heatmap("gamma_state"), hh.greek_series("gamma_state"), live, pref);
    h.charm_hist_heatmap_series =
        choose_heatmap(ls.greek_heatmap("charm_hist"), hh.greek_series("charm_hist"), live, pref);
    h.expiry_heatmap_series = v.expiry_surfaces;
    if (v.charm_projection) h.charm_heatmap_series = v.charm_projection;
}

// Daily references: the live ones (set at a connect) while the live session's own file is
// shown, else those read from the open file into the view's own references.
void fill_daily(ChartDailyRefs& d, const Metrics& m, const ViewState& v, const InstrumentFacts& facts) {
    const ViewDailyRefs& vd = v.viewed->daily;
    const LiveDailySeries& ld = *v.live_daily;
    const LiveVolReadings& vol = v.volatility;
    const bool viewing = v.prefer_history;
    const auto live_wins = [viewing](bool live_empty) { return !viewing && !live_empty; };
    const auto dates = [](bool live) { return live ? DailyDates::Live : DailyDates::Stored; };
    const bool live_ohlc = live_wins(ld.index_daily_ohlc->empty());
    d.index_daily_ohlc = live_ohlc ? ld.index_daily_ohlc : vd.index_daily_ohlc;
    d.ohlc_dates = dates(live_ohlc);
    const bool live_iv_hv = live_wins(ld.iv_hv_daily_series->empty());
    d.iv_hv_daily_series = live_iv_hv ? ld.iv_hv_daily_series : vd.iv_hv_daily_series;
    d.iv_hv_dates = dates(live_iv_hv);
    if (live_wins(ld.vrp_daily_series->empty())) {
        d.vrp_daily_series = ld.vrp_daily_series;
        d.vrp_dates = DailyDates::Live;
        if (vol.vrp_distribution) {
            d.vrp_dist_mean = vol.vrp_distribution->mean;
            d.vrp_dist_std = vol.vrp_distribution->std;
        }
    } else {
        d.vrp_daily_series = vd.vrp_daily_series;
        if (vd.vrp_distribution) std::tie(d.vrp_dist_mean, d.vrp_dist_std) = *vd.vrp_distribution;
    }
    // A file without volatility-index closes keeps the mean held before (it is not one file's).
    d.vol_index_30d_mean =
        live_wins(!vol.vol_index_30d_mean) || !vd.vol_index_30d_mean ? vol.vol_index_30d_mean : vd.vol_index_30d_mean;
    // The previous close follows the same choice: a replay without a connect compares the file's
    // level with the file's own closes.
    d.vol_index_prev_close = live_wins(!vol.vol_index_prev_close) || !vd.vol_index_prev_close
                                 ? vol.vol_index_prev_close
                                 : vd.vol_index_prev_close;
    if (v.is_live_mode) d.vol_index_quote = vol.vol_index_quote;
    d.vol_index_symbol = v.vol_index_symbol;
    d.live_vol_index_decimal = resolve_vol_index_decimal(m, v);
    d.live_hv20 = resolve_hv20(m, v);
    d.session_rv_reference = LiveVolatility::session_rv_reference(d.live_hv20, SessionRef(facts.market_session));
    const VolIndexRank rank = LiveVolatility::rank_vol_index(*d.iv_hv_daily_series, d.live_vol_index_decimal);
    d.iv_rank = rank.iv_rank;
    d.iv_percentile = rank.iv_percentile;
}

}  // namespace

GreekCurveRoute greek_curve_route(const DataPackage& frame, bool is_live_mode) {
    if (!frame.provided_curves.empty()) return GreekCurveRoute::Dishes;
    if (!is_live_mode && has_dishes(frame.gex_data.get())) return GreekCurveRoute::Dishes;
    const StrikeTable* chain = frame.options_data ? frame.options_data.get() : frame.gex_data.get();
    const std::optional<double> spot = frame.metrics_or_empty().spot_price.opt();
    if (!chain || chain->empty() || !spot || *spot == 0.0) return GreekCurveRoute::None;
    return GreekCurveRoute::Chain;
}

FeedFamily frame_feed_family(const DataPackage& frame, bool is_live_mode, const std::optional<std::string>& frame_feed) {
    if (!is_live_mode) return feed_family(frame_feed);
    const bool carries = !frame.provided_curves.empty() || populated(frame.gex_data.get(), "net_gex_state");
    return carries ? FeedFamily::Precomputed : FeedFamily::Raw;
}

ChartParams assemble(const DataPackage& frame, const ViewState& v) {
    ChartParams p;
    const Metrics& m = frame.metrics_or_empty();
    const StrikeTable* gex = frame.gex_data.get();
    const bool live = v.is_live_mode;
    static const InstrumentFacts no_facts;
    const InstrumentFacts& facts = v.instrument ? *v.instrument : no_facts;
    const std::optional<double> spot = m.spot_price.opt();

    // Frame.
    ChartFrame& f = p.frame;
    f.gex_data = frame.gex_data;
    f.options_data = frame.options_data ? frame.options_data : frame.gex_data;
    f.spot_price = spot;
    f.snapshot_timestamp = frame.timestamp;
    f.oi_expiration = frame.oi_expiration;
    f.unfit_reason = live ? frame.unfit_reason : std::nullopt;
    f.is_live_mode = live;
    f.data_session_token = v.data_session_token;
    const double snapshot_epoch =
        frame.timestamp && frame.timestamp->us != 0 ? frame.timestamp->seconds() : v.now.seconds();

    // Levels and enrichment.
    const std::optional<double> zero_gamma =
        LiveLevels::displayed_flip(m, std::nullopt, live, v.provider_family == FeedFamily::Precomputed);
    ChartLevels& l = p.levels;
    l.zero_gamma = zero_gamma;
    l.call_wall = m.call_wall.opt();
    l.put_wall = m.put_wall.opt();
    l.net_gamma = m.net_gamma.opt();
    l.max_pain = m.max_pain.opt();
    l.atm_iv = zero_for_unknown(m.atm_iv.opt());
    l.expected_move = zero_for_unknown(m.expected_move.opt());
    l.expected_move_upper = m.expected_move_upper.opt();
    l.expected_move_lower = m.expected_move_lower.opt();
    l.vpr = m.vpr.opt();
    l.vrp_global = m.vrp_global.opt();
    l.vrp_zscore = m.vrp_zscore.opt();
    l.daily_change_pct = m.daily_change_pct.opt();
    l.vol_index_price = m.vol_index_price.opt();
    l.hv20 = m.hv20.opt();
    l.session_rv = m.session_rv.opt();
    l.atm_straddle = m.atm_straddle.opt();
    l.state_levels = m.state_levels;
    l.state_greek_levels = m.state_greek_levels;
    if (spot && *spot != 0.0 && zero_gamma && *zero_gamma != 0.0) {
        l.gamma_regime = *spot > *zero_gamma ? GammaRegime::Positive : GammaRegime::Negative;
    }

    // Session close and the GTBR cone.
    const MarketClock clock(facts.market_session, [now = v.now] { return now; });
    ChartGtbr& g = p.gtbr;
    g.session_close_epoch = session_close_epoch(clock, Moment(frame.timestamp));
    g.sigma = m.gtbr_sigma.opt();
    g.anchor = m.gtbr_anchor.opt();
    g.upper = m.gtbr_upper.opt();
    g.lower = m.gtbr_lower.opt();
    if (g.upper && g.lower) g.forward = forward_cone(g.anchor, g.sigma, snapshot_epoch, g.session_close_epoch);

    // Feed family: a live frame by what it carries, a replayed one by its file's recorded feed.
    ChartFeedFamily& fam = p.feed;
    fam.gex_has_state = populated(gex, "net_gex_state");
    fam.precomputed_feed = v.frame_family;
    fam.feed_precomputed = v.provider_family;
    fam.exposure_units = feed_exposure_units(v.frame_feed);

    // Greek curves: the cumulative gamma curve of the frame, the curves a pre-computed frame ships,
    // the profiles and the charm projection from the curve jobs.
    ChartCurves& cv = p.curves;
    if (auto cum = build_cum_gamma_curve(gex, spot)) cv.cum_gamma_curve = std::make_shared<const ExposureCurve>(std::move(*cum));
    cv.provided_curves = frame.provided_curves;
    select_greek_curves(cv, frame, m, v.curve_route, v.curve_cache);

    // Intraday series, heatmaps and the price path.
    fill_series(p.series, frame.timestamp, v);
    fill_heatmaps(p.heatmaps, v);

    p.futures = futures_conversion_data(m, v);
    fill_daily(p.daily, m, v, facts);

    // The shown instrument, the strike step found in the frame winning over the profile's.
    p.instrument = facts;
    if (const std::optional<double> step = detect_data_strike_step(gex)) p.instrument.strike_step = step;

    p.expiry.available_expiries = v.expiry_axis.available_expiries;
    p.expiry.expiry_bundles = v.expiry_axis.expiry_bundles;
    p.expiry.expiry_manager = v.expiry_axis.expiry_manager;
    // Last: the far-expiry views are copies of the finished record, made when a panel asks.
    attach_expiry_views(p);
    return p;
}

}  // namespace pelko
