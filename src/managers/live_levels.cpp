// The live road's expected move, breakeven range and displayed flip (see live_levels.h).

#include "managers/live_levels.h"

#include <cmath>
#include <exception>
#include <string>

#include "data/expected_move_manager.h"
#include "core/logger.h"

namespace pelko {

namespace {

// These lines belong to the coordinator's log: the coordinator is what the user knows.
const Logger& log() {
    static const Logger logger = get_logger("managers.data_coordinator");
    return logger;
}

}  // namespace

void ExpectedMoveTriple::write_into(Metrics& metrics) const {
    metrics.expected_move = Tri<double>::from_optional(expected_move);
    metrics.expected_move_upper = Tri<double>::from_optional(upper);
    metrics.expected_move_lower = Tri<double>::from_optional(lower);
}

LiveLevels::LiveLevels(WallClock wall_clock) : _wall_clock(std::move(wall_clock)) {}

LiveLevels::~LiveLevels() = default;

// ---------------------------------------------------------------- expected move

void LiveLevels::rebuild_expected_move_manager(HistoryManager* history, std::optional<double> prev_index_close,
                                               std::optional<double> prev_iv_close) {
    _adopt_manager(std::make_unique<ExpectedMoveManager>(history, prev_index_close, prev_iv_close, _wall_clock));
}

void LiveLevels::rebuild_expected_move_manager(std::shared_ptr<ExpectedMoveSource> source,
                                               std::optional<double> prev_index_close,
                                               std::optional<double> prev_iv_close) {
    _adopt_manager(
        std::make_unique<ExpectedMoveManager>(std::move(source), prev_index_close, prev_iv_close, _wall_clock));
}

void LiveLevels::_adopt_manager(std::unique_ptr<ExpectedMoveManager> manager) {
    _expected_move_manager = std::move(manager);
    ExpectedMoveManager* held = _expected_move_manager.get();
    _levels_reader = [held] { return held->get_expected_move_levels(); };
    held->initialize_on_connect();
}

void LiveLevels::set_expected_move_reader(std::function<ExpectedMoveLevels()> reader) {
    _levels_reader = std::move(reader);
}

ExpectedMoveTriple LiveLevels::get_expected_move() {
    ExpectedMoveTriple triple;
    try {
        if (_levels_reader) {
            const ExpectedMoveLevels levels = _levels_reader();
            // A move of 0, below 0 or NaN is no move: its levels would be a band of width 0
            // recorded as if measured, so the frame carries none of the three.
            if (levels.valid()) {
                triple = {levels.expected_move, levels.upper_level, levels.lower_level};
            }
        }
        if (triple.expected_move) {
            _expected_move_unavailable_notified = false;
        } else {
            _notify_expected_move_unavailable();
        }
    } catch (const std::exception& e) {
        log()->error(std::string("[DATA] Expected move calculation error: ") + e.what());
        triple = {};
        _notify_expected_move_unavailable();
    }
    return triple;
}

void LiveLevels::_notify_expected_move_unavailable() {
    if (_expected_move_unavailable_notified || !on_expected_move_unavailable) return;
    // Told is told: a handler that throws is not called again on every frame of the spell.
    _expected_move_unavailable_notified = true;
    try {
        on_expected_move_unavailable();
    } catch (const std::exception& e) {
        log()->error(std::string("[DATA] Expected move calculation error: ") + e.what());
    }
}

// ---------------------------------------------------------------- breakeven range

void LiveLevels::_update_gtbr(const StrikeTable* frame, Metrics& metrics, std::optional<UtcTime> data_ts,
                              double mono_now, const GtbrLiveRefs& live, const AnchorWindow& anchor_window) {
    try {
        const Moment ref(data_ts);  // none: now on the live clock
        const std::optional<double> open_epoch = session_open_epoch(live.clock, ref);
        if (open_epoch != _gtbr_open_epoch) {
            // A new session (or a clock that stopped or started telling): nothing carries over.
            _gtbr_open_epoch = open_epoch;
            _gtbr_anchor.reset();
            _gtbr_sigma.reset();
        }

        // Held once found: a band that re-centred during the day would be another model. Until
        // then every frame looks again, so a pre-market connect anchors on the open print.
        if (!_gtbr_anchor && open_epoch) {
            const std::vector<SpotPrint> window = anchor_window(*open_epoch);
            _gtbr_anchor = resolve_anchor(window, live.daily_ohlc, live.clock, ref);
        }

        // A weighted pass over the chain at the recording cadence, never from an unfit frame.
        if (!_gtbr_sigma || commit_due(mono_now, _gtbr_last_commit, live.cadence)) {
            const std::optional<double> sigma = book_implied_vol(frame);
            if (sigma && *sigma != 0.0 && std::isfinite(*sigma)) {
                _gtbr_sigma = sigma;
                _gtbr_last_commit = mono_now;
            }
        }

        // Recomputed on every frame: the clock moves while anchor and volatility are held. A
        // clock that cannot tell the time left gives no band, never one closed on the anchor.
        const std::optional<double> half = breakeven_half_width_at(_gtbr_anchor, _gtbr_sigma, live.clock, ref);
        if (!half) return;
        metrics.gtbr_sigma = *_gtbr_sigma;
        metrics.gtbr_anchor = *_gtbr_anchor;
        metrics.gtbr_upper = *_gtbr_anchor + *half;
        metrics.gtbr_lower = *_gtbr_anchor - *half;
    } catch (const std::exception& e) {
        log()->warn(std::string("[GTBR] update failed: ") + e.what());
    }
}

// ---------------------------------------------------------------- displayed flip

std::optional<double> LiveLevels::displayed_flip(const Metrics& metrics, std::optional<double> package_zero_gamma,
                                                 bool live, bool feed_precomputed) {
    if (live && feed_precomputed) return metrics.pelko_flip.opt();
    if (metrics.pelko_flip.has_value() && metrics.pelko_flip.value() != 0.0) return metrics.pelko_flip.opt();
    if (metrics.pflip.present()) return metrics.pflip.opt();
    return package_zero_gamma;
}

}  // namespace pelko
