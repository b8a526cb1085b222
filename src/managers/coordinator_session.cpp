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
    if (_calculator) _calculator->reset_session();
    _flip_holds.clear();  // the GUI thread's flip incumbents start afresh with the _calculator's
    start_freshness_watch();
    _last_frame_usable = false;
    // A reconnect on the same expiry keeps judging against the same peak.
    const std::optional<std::string> expiration =
        _data_provider ? _data_provider->get_oi_expiration() : std::optional<std::string>();
    if (expiration != _chain_nz_peak_expiration) {
        _chain_nz_peak = 0;
        _chain_nz_peak_expiration = expiration;
    }
    if (_data_provider && _data_provider->has_oi_data()) {
        _first_snapshot_saved = true;
        log()->info(fmt::format("[SESSION] Initialized with existing OI data ({} strikes)",
                                _data_provider->get_oi_data().size()));
        on_oi_ready();
    } else {
        _first_snapshot_saved = false;
        _session_start_time = _mono();
        log()->info("[SESSION] No OI data yet - waiting for the live window's OI");
    }
}

void DataCoordinator::initialize_vrp(const DailyReferences& references) {
    // The day's volatility references: quote, HV(20), VRP distribution, 30-day mean, previous closes.
    _volatility.initialize_vrp(references);
    _live_daily.index_daily_ohlc = share_series(_volatility.index_daily_ohlc());
    _live_daily.vrp_daily_series = share_series(_volatility.vrp_daily_series());
    _live_daily.iv_hv_daily_series = share_series(_volatility.iv_hv_daily_series());
    _anchor_bars.clear();
    for (const DailyBar& bar : _volatility.index_daily_ohlc())
        _anchor_bars.push_back(AnchorBar{bar.date, bar.open, bar.high, bar.low, bar.close});
    // The open file's per-day series, then the live series seeded from today's part of it.
    reload_history_series();
    seed_live_series();
    // The previous closes fix the day's expected move.
    _levels.rebuild_expected_move_manager(_history, _volatility.prev_index_close(), _volatility.prev_iv_close());
}

LiveSeriesHistory DataCoordinator::_recorded_live_part() const {
    const HistorySeries& h = _viewed.history.series;
    LiveSeriesHistory seed;
    seed.straddle = *h.straddle;
    seed.gamma_regime = *h.gamma_regime;
    seed.net_gamma_vol = *h.net_gamma_vol;
    seed.order_flow = *h.order_flow;
    seed.gex_heatmap = *h.heatmaps.gex;
    seed.gex_heatmap_oi = *h.heatmaps.gex_oi;
    seed.gex_heatmap_state = *h.heatmaps.gex_state;
    seed.greek_heatmaps = h.heatmaps.greek.get();
    seed.orderflow = h.orderflow.get();
    return seed;
}

void DataCoordinator::seed_live_series() {
    // Nothing of another session's file: only the live day file's price path is read for it.
    if (_history) {
        const TradingDay today = _history->get_current_trading_day();
        const double today_start = _history->trading_day_start_epoch(today);
        const bool seed_external = _history->viewing_other_session();
        const LiveSeriesHistory seed = _recorded_live_part();
        // The live trading day on the exchange clock, not the day of whatever file is open.
        _live_series_day = today;
        // The open file's path was read when it was opened; only another session's file needs the
        // live day file read as well.
        std::vector<SpotPrint> live_path =
            seed_external ? _load_live_spot_path() : *_viewed.history.full_day_spot_path;
        _series.seed(seed, today_start, seed_external, _mono(), std::move(live_path));
        _expiry_surfaces.seed_live(today_start, seed_external);
    } else {
        LiveSeriesHistory none;
        _series.seed(none, 0.0, true, _mono());
    }
}

void DataCoordinator::take_up_live_day() {
    // The live day was seeded from what the file gave while it could not be read: it takes the
    // file up now, from its first row, when the open file is the live day's own.
    if (!_history || !_live_series_day || _history->viewing_other_session()) return;
    const TradingDay today = _history->get_current_trading_day();
    if (*_live_series_day != today) return;
    const double today_start = _history->trading_day_start_epoch(today);
    _series.take_up_recorded(_recorded_live_part(), today_start, _mono(), *_viewed.history.full_day_spot_path);
    _expiry_surfaces.take_up_recorded(today_start);
}

void DataCoordinator::resume_live_road() {
    // The file left behind was shown under its own data session, with its own curve bundle and
    // projection: none of it belongs to today's live road.
    bump_data_session();
    _reset_curve_jobs();
    seed_live_series();
}

void DataCoordinator::reload_history_series() {
    if (!_history) return;
    // Every series of the open file on the recording grid (the sell-pressure series too), the
    // heatmaps in one scan; a new object per series, so views handed out before keep theirs.
    _viewed.history.series = pelko::reload_history_series(*_history, chart_series_interval(), orderflow_registry());
    // The far-expiry surfaces ride the same-day series' spots, so they come second.
    _load_history_expiry_heatmap_series();
    // What the display reads of the file besides its series, read now so that no display step
    // reads the file: its price path, its daily panel tables and the feed it recorded.
    _viewed.history.full_day_spot_path = _build_full_day_spot_path(SpotPathScope::View);
    _day_paths->reload(*_history);
    _load_view_daily_refs();
    _viewed.recorded_feed = _history->get_session_feed();
}

double DataCoordinator::_resolve_epoch(std::string_view iso_text) {
    const std::optional<UtcTime> t = parse_utc(iso_text);
    if (!t) throw std::invalid_argument("unreadable timestamp '" + std::string(iso_text) + "'");
    return t->seconds();
}

}  // namespace pelko
