// The data coordinator's session start and the orchestration of the daily references: what one
// live session resets, and in which order a connect's references reach the volatility unit, the
// viewed file's series, the live series seeding and the expected move.

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "data/history_manager.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

}  // namespace

void DataCoordinator::initialize_session() {
    if (calculator) calculator->reset_session();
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
    // The day's volatility references (HV(20), VRP distribution, 30-day mean).
    _initialize_daily_references(references);
    // The viewed file's per-day series, then the live series seeded from the live day's part.
    reload_history_series();
    // The live trading day on the exchange clock, not the day of whatever file is open.
    if (history) _live_series_day = history->get_current_trading_day();
    _seed_live_series();
    // The previous closes feed the day's expected move.
    _start_expected_move(references);
}

void DataCoordinator::reload_history_series() {
    if (!history) return;
    HistoryViewSeries& h = _view.history;
    h.straddle = history->get_straddle_chart_series();
    h.gamma_regime = history->get_gamma_regime_series();
    h.order_flow = history->get_order_flow_series();
    h.net_gamma_vol = history->get_net_gamma_vol_series();
    h.full_day_spot_path.clear();
    _view.panels_need_reload = true;
}

double DataCoordinator::_resolve_epoch(std::string_view iso_text) {
    const std::optional<UtcTime> t = parse_utc(iso_text);
    if (!t) throw std::invalid_argument("unreadable timestamp '" + std::string(iso_text) + "'");
    return t->seconds();
}

}  // namespace pelko
