// The data coordinator's curve requests and far-expiry surfaces: the frame facts a displayed frame
// hands to the curve pipeline (the greek-curve bundle and the charm projection, computed on the
// heavy compute pool), and the heatmap panel's NEXT / WEEKLY / 90D surfaces, built from the open
// file's recorded samples and extended by every recorded row's expiry dishes.
//
// GUI thread only. A job's input is built here, whole, before it is queued: the chain by shared
// pointer, the instrument facts and the projection's left edge by value, its own calculators.

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/chart_strikes.h"
#include "data/history_manager.h"
#include "managers/data_coordinator.h"
#include "core/market_time.h"

namespace pelko {

namespace {
Logger& log() { return detail::coordinator_log(); }
}  // namespace

// ---- curve requests -------------------------------------------------------------------------------

std::optional<CurveFrame> DataCoordinator::_curve_frame(const StrikeTablePtr& options_data,
                                                        std::optional<double> spot_price,
                                                        std::optional<UtcTime> snapshot_timestamp,
                                                        double snapshot_epoch,
                                                        const std::optional<std::string>& expiration,
                                                        const std::optional<std::vector<std::string>>& active_panels,
                                                        bool charm_projectable) const {
    if (!options_data || options_data->empty() || !spot_price || *spot_price == 0.0) return std::nullopt;
    CurveFrame f;
    f.options_data = options_data;
    f.spot_price = *spot_price;
    try {
        f.ttm = time_to_expiry(expiration ? Expiration(*expiration) : Expiration(), Moment(snapshot_timestamp),
                               SessionRef(_instrument_info.market_session), _wall);
    } catch (const std::exception& e) {
        // An expiry text that is no date cannot be keyed; the frame is still shown without new curves.
        log()->warn("[DATA] Curve request skipped, unreadable expiry '{}': {}", expiration.value_or(""), e.what());
        return std::nullopt;
    }
    f.epoch = snapshot_epoch;
    f.expiration = expiration;
    f.active_panels = active_panels;
    f.charm_projectable = charm_projectable;
    f.step = projection_step(_instrument_info.strike_step, options_data.get());
    return f;
}

namespace {

// A job's own input for a frame: everything by value (the facts as they stand now, so the GUI
// thread may switch instruments while the job runs) and the chain by shared pointer.
CurveJobArgs job_args(const CurveFrame& f, const InstrumentFacts& facts, std::optional<double> start_hint,
                      const WallClock& wall) {
    CurveJobArgs a;
    a.options_data = f.options_data;
    a.spot_price = f.spot_price;
    a.ttm = f.ttm;
    a.calculators = CurveCalculators::for_multiplier(expiry_contract_multiplier(facts.contract_multiplier));
    a.projection.market_session = facts.market_session;
    a.projection.projection_step = f.step;
    a.projection.data_strike_step = detect_data_strike_step(f.options_data.get());
    a.projection.base_epoch = f.epoch;
    a.projection.start_hint = start_hint;
    a.projection.expiration = f.expiration;
    a.projection.wall_clock = wall;
    return a;
}

}  // namespace

void DataCoordinator::_request_live_curves(const CurveFrame& frame) {
    // The projection's left edge is resolved here, so a job never reads a path still being built.
    _curve_pipeline->request_live(
        frame, [&] { return job_args(frame, _instrument_info, _resolve_projection_start(), _wall); });
}

void DataCoordinator::_trigger_playback_recomputes(const CurveFrame& frame) {
    _curve_pipeline->request_playback(
        frame, [&] { return job_args(frame, _instrument_info, _resolve_projection_start(), _wall); });
}

// ---- far-expiry surfaces ----------------------------------------------------------------------------

RawExpiryRecord DataCoordinator::_build_raw_expiry_record(double spot, std::optional<UtcTime> ref,
                                                          UtcTime timestamp) {
    return _raw_expiry.build_raw_expiry_record(_expiry_axis.expiry_manager().get(), spot, ref, timestamp);
}

void DataCoordinator::_load_history_expiry_heatmap_series() {
    if (!_history) return;
    const HeatmapSeries& gex = *_viewed.history.series.heatmaps.gex;
    const HeatmapSeries& gex_oi = *_viewed.history.series.heatmaps.gex_oi;
    _expiry_surfaces.load_history(_history->get_expiry_samples(), gex, gex_oi);
}

}  // namespace pelko
