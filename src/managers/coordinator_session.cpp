// The data coordinator's session start and the orchestration of the daily references: what one
// live session resets, and in which order a connect's references reach the volatility unit, the
// viewed file's series, the live series seeding and the expected move.

#include <exception>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "data/history_manager.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

}  // namespace

void DataCoordinator::initialize_session() {
    if (calculator) calculator->reset_session();
    _flip_holds.clear();  // the GUI thread's flip incumbents start afresh with the calculator's
    start_freshness_watch();
    _last_frame_usable = false;
    // A reconnect on the same expiry keeps judging against the same peak.
    const std::optional<std::string> expiration =
        data_provider ? data_provider->get_oi_expiration() : std::optional<std::string>();
    if (expiration != _chain_nz_peak_expiration) {
        _chain_nz_peak = 0;
        _chain_nz_peak_expiration = expiration;
    }
    if (data_provider && data_provider->has_oi_data()) {
        first_snapshot_saved = true;
        log()->info(fmt::format("[SESSION] Initialized with existing OI data ({} strikes)",
                                data_provider->get_oi_data().size()));
        on_oi_ready();
    } else {
        first_snapshot_saved = false;
        session_start_time = _mono();
        log()->info("[SESSION] No OI data yet - waiting for the live window's OI");
    }
}

void DataCoordinator::initialize_vrp(const DailyReferences& references) {
    // The day's volatility references: quote, HV(20), VRP distribution, 30-day mean, previous closes.
    _volatility.initialize_vrp(references);
    _anchor_bars.clear();
    for (const DailyBar& bar : _volatility.index_daily_ohlc())
        _anchor_bars.push_back(AnchorBar{bar.date, bar.open, bar.high, bar.low, bar.close});
    // The open file's per-day series, then the live series seeded from today's part of it (nothing
    // when the open file is another session's).
    reload_history_series();
    if (history) {
        const TradingDay today = history->get_current_trading_day();
        const double today_start = history->trading_day_start_epoch(today);
        const bool seed_external = history->viewing_other_session();
        const HistoryViewSeries& h = _view.history;
        LiveSeriesHistory seed;
        seed.straddle = h.straddle;
        seed.gamma_regime = h.gamma_regime;
        seed.net_gamma_vol = h.net_gamma_vol;
        seed.order_flow = h.order_flow;
        seed.gex_heatmap = h.gex_heatmap;
        seed.gex_heatmap_oi = h.gex_heatmap_oi;
        seed.gex_heatmap_state = h.gex_heatmap_state;
        seed.greek_heatmaps = &h.greek_heatmap;
        seed.orderflow = &h.orderflow;
        // The live trading day on the exchange clock, not the day of whatever file is open.
        _live_series_day = today;
        _series.seed(seed, today_start, seed_external, _mono());
    } else {
        LiveSeriesHistory none;
        _series.seed(none, 0.0, true, _mono());
    }
    // The previous closes fix the day's expected move.
    _levels.rebuild_expected_move_manager(history, _volatility.prev_index_close(), _volatility.prev_iv_close());
}

namespace {

// A recorded series on the recording grid: each point's epoch floored to its slot, the last point
// of a slot standing for it (as the live commit rule keeps it).
template <class Point>
std::vector<Point> snapped(std::vector<Point> series, double interval_s) {
    std::vector<Point> out;
    out.reserve(series.size());
    for (Point& p : series) {
        auto& epoch = [&]() -> double& {
            if constexpr (requires { p.epoch; }) return p.epoch;
            else return std::get<0>(p);
        }();
        epoch = grid_epoch(epoch, interval_s);
        const auto epoch_of = [](const Point& q) {
            if constexpr (requires { q.epoch; }) return q.epoch;
            else return std::get<0>(q);
        };
        if (!out.empty() && epoch_of(out.back()) == epoch) {
            out.back() = std::move(p);
        } else {
            out.push_back(std::move(p));
        }
    }
    return out;
}

// The stored per-strike column of each heatmap the live road accumulates.
constexpr std::string_view GEX_VOL_COLUMN = "gex_vol";
constexpr std::string_view GEX_OI_COLUMN = "gex_oi";
constexpr std::string_view GEX_STATE_COLUMN = "gex_state";

}  // namespace

void DataCoordinator::reload_history_series() {
    if (!history) return;
    const double interval = chart_series_interval();
    HistoryViewSeries& h = _view.history;
    h.straddle = snapped(history->get_straddle_chart_series(), interval);
    h.gamma_regime = snapped(history->get_gamma_regime_series(), interval);
    h.net_gamma_vol = snapped(history->get_net_gamma_vol_series(), interval);
    h.order_flow = history->get_order_flow_series();  // as recorded
    h.orderflow = history->get_orderflow_series_bundle(orderflow_registry());
    for (auto& [key, series] : h.orderflow) series = snapped(std::move(series), interval);

    std::vector<std::string> columns = {std::string(GEX_VOL_COLUMN), std::string(GEX_OI_COLUMN),
                                        std::string(GEX_STATE_COLUMN)};
    for (const auto& [key, frame_column] : GREEK_HEATMAP_FRAME_COLS) columns.emplace_back(canonical(frame_column));
    HeatmapBundle bundle = history->get_heatmap_series_bundle(columns);
    auto take = [&](std::string_view column) {
        auto it = bundle.find(column);
        return it == bundle.end() ? HeatmapSeries{} : std::move(it->second);
    };
    h.gex_heatmap = take(GEX_VOL_COLUMN);
    h.gex_heatmap_oi = take(GEX_OI_COLUMN);
    h.gex_heatmap_state = take(GEX_STATE_COLUMN);
    h.greek_heatmap.clear();
    for (const auto& [key, frame_column] : GREEK_HEATMAP_FRAME_COLS) {
        HeatmapSeries series = take(canonical(frame_column));
        if (!series.empty()) h.greek_heatmap.emplace(std::string(key), std::move(series));
    }
    h.full_day_spot_path.clear();
    _view.panels_need_reload = true;
}

double DataCoordinator::_resolve_epoch(std::string_view iso_text) {
    const std::optional<UtcTime> t = parse_utc(iso_text);
    if (!t) throw std::invalid_argument("unreadable timestamp '" + std::string(iso_text) + "'");
    return t->seconds();
}

}  // namespace pelko
