/*
 * Settles the expected-move levels and then keeps them: a request returns the held levels if there
 * are any, otherwise it tries the newest recorded row and after that a calculation from the two
 * previous closes. The source adapter turns that row into plain optional values and answers the
 * trading-day questions, so the manager itself needs no SQL. Both routes report failure as an
 * empty optional, and only a non-empty result is stored. Failed attempts are spaced by one shared
 * time stamp, whichever caller made them.
 */
#include "data/expected_move_manager.h"

#include <exception>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "data/history_manager.h"
#include "data/sqlite_db.h"
#include "core/logger.h"

namespace pelko {
namespace {

const Logger& em_log() {
    static const Logger log = get_logger("analytics.expected_move_manager");
    return log;
}

std::string day_text(const date::year_month_day& day) { return date::format("%F", day); }

}  // namespace

// ================================================================ the store's live day file

std::optional<RecordedExpectedMove> HistoryExpectedMoveSource::latest_recorded() {
    std::optional<RecordedExpectedMove> found;
    // The callback fills `found` by reference; with an empty table it returns early and `found`
    // stays empty.
    _history.read_live_day_file([&](sql::Database& db) {
        // Newest means the greatest stored timestamp, not the last row inserted. If that row lacks
        // an expected move, no older row is tried.
        auto st = db.prepare(
            "SELECT timestamp, expected_move, expected_move_upper, expected_move_lower "
            "FROM snapshots ORDER BY timestamp DESC LIMIT 1");
        if (!st.step()) return;
        RecordedExpectedMove row;
        if (auto text = sql::as_text(st.get("timestamp"))) row.timestamp = parse_utc(*text);
        row.expected_move = sql::as_real(st.get("expected_move"));
        row.expected_move_upper = sql::as_real(st.get("expected_move_upper"));
        row.expected_move_lower = sql::as_real(st.get("expected_move_lower"));
        found = row;
    });
    return found;
}

date::year_month_day HistoryExpectedMoveSource::trading_day_of(double epoch_seconds) const {
    return _history.trading_day_of(epoch_seconds);
}

date::year_month_day HistoryExpectedMoveSource::current_trading_day() const {
    return _history.get_current_trading_day();
}

// ================================================================ manager

ExpectedMoveManager::ExpectedMoveManager(HistoryManager* history_manager, std::optional<double> prev_index_close,
                                         std::optional<double> prev_iv_close, WallClock clock)
    : history(history_manager),
      _prev_index_close(prev_index_close),
      _prev_iv_close(prev_iv_close),
      _source(history_manager ? std::make_shared<HistoryExpectedMoveSource>(*history_manager) : nullptr),
      _clock(std::move(clock)) {}

// `history` stays null here; only the other constructor sets it.
ExpectedMoveManager::ExpectedMoveManager(std::shared_ptr<ExpectedMoveSource> source,
                                         std::optional<double> prev_index_close,
                                         std::optional<double> prev_iv_close, WallClock clock)
    : _prev_index_close(prev_index_close),
      _prev_iv_close(prev_iv_close),
      _source(std::move(source)),
      _clock(std::move(clock)) {}

// Carries the method text and no levels. It is handed out but never stored in `_current_levels`,
// so a later call can still try again.
ExpectedMoveLevels ExpectedMoveManager::_default_levels() {
    ExpectedMoveLevels r;
    r.method = std::string(em_method::UNAVAILABLE);
    return r;
}

ExpectedMoveLevels ExpectedMoveManager::get_expected_move_levels() {
    if (_current_levels && _current_levels->valid()) return *_current_levels;
    try {
        const double now = now_seconds();
        // An attempt at second 1000 that yields nothing makes calls before 1060 return the
        // unavailable record; the call at 1060 tries again.
        if (now - _last_fetch_attempt < RETRY_INTERVAL_S) return _default_levels();
        // Stamped before the work, so an attempt that throws is spaced like one that finds
        // nothing.
        _last_fetch_attempt = now;
        if (auto levels = _load_from_history()) {
            _current_levels = std::move(levels);
            return *_current_levels;
        }
        // Reached only when history gave nothing, so levels already recorded today win over a new
        // calculation.
        if (auto levels = _fetch_and_calculate()) {
            _current_levels = std::move(levels);
            return *_current_levels;
        }
    } catch (const std::exception& e) {
        em_log()->error(std::string("[EM] Failed to obtain levels: ") + e.what());
    }
    return _default_levels();
}

// Goes through the same retry spacing: called within 60 seconds of a failed attempt, it returns
// false without trying.
bool ExpectedMoveManager::initialize_on_connect() {
    const ExpectedMoveLevels levels = get_expected_move_levels();
    if (levels.valid()) {
        em_log()->info("[EM] Ready (source: " + (levels.method.empty() ? std::string("unknown") : levels.method) +
                       ")");
        return true;
    }
    em_log()->warn("[EM] Initialization failed (will retry)");
    return false;
}

// Catches its own exceptions so that a failed read still lets the caller go on to the calculation
// in the same attempt; the caller's catch would skip it.
std::optional<ExpectedMoveLevels> ExpectedMoveManager::_load_from_history() {
    if (!_source) return std::nullopt;
    try {
        const auto row = _source->latest_recorded();
        if (!row) return std::nullopt;
        // Without a time the row cannot be placed in a trading day, so it is not used.
        if (!row->timestamp) return std::nullopt;
        const auto row_day = _source->trading_day_of(row->timestamp->seconds());
        // Both days come from the same source, so the row and the present moment are judged by one
        // calendar.
        if (row_day != _source->current_trading_day()) {
            em_log()->debug("[EM] History is from trading day " + day_text(row_day) + ", not today");
            return std::nullopt;
        }
        // A NaN read back is no expected move either.
        if (!row->expected_move || !(*row->expected_move > 0.0)) return std::nullopt;
        // One missing bound rejects the whole row, even with a good expected move; the levels are
        // then calculated from the closes.
        if (!row->expected_move_upper || !row->expected_move_lower) {
            em_log()->debug("[EM] History row has no upper/lower levels - recomputing");
            return std::nullopt;
        }
        ExpectedMoveLevels levels;
        // The bounds are taken as recorded, not derived again from the expected move.
        levels.upper_level = row->expected_move_upper;
        levels.lower_level = row->expected_move_lower;
        levels.expected_move = row->expected_move;
        levels.method = std::string(em_method::FROM_HISTORY);
        em_log()->info(fmt::format("[EM] Loaded from history: \u00b1{:.2f} (Upper={:.2f}, Lower={:.2f})",
                                   *levels.expected_move, *levels.upper_level, *levels.lower_level));
        return levels;
    } catch (const std::exception& e) {
        em_log()->debug(std::string("[EM] Could not load from history: ") + e.what());
        return std::nullopt;
    }
}

std::optional<ExpectedMoveLevels> ExpectedMoveManager::_fetch_and_calculate() {
    const auto [close, vol_close] = _fetch_previous_close_data();
    if (!close || !vol_close) {
        em_log()->warn("[EM] Could not fetch previous close data");
        return std::nullopt;
    }
    ExpectedMoveLevels levels = calculator.get_expected_move_levels(*close, *vol_close);
    // An invalid result is dropped here, so it is never held and a later attempt can replace it.
    if (levels.valid()) {
        em_log()->info(fmt::format("[EM] Calculated: \u00b1{:.2f} (Upper={:.2f}, Lower={:.2f})", *levels.expected_move,
                                   levels.upper_level.value_or(0.0), levels.lower_level.value_or(0.0)));
        return levels;
    }
    em_log()->warn("[EM] Calculation returned invalid values");
    return std::nullopt;
}

std::pair<std::optional<double>, std::optional<double>> ExpectedMoveManager::_fetch_previous_close_data() {
    // Both values are needed and zero counts as missing: a close of 5000 with an IV of 0 gives an
    // empty pair.
    if (_prev_index_close && _prev_iv_close && *_prev_index_close != 0.0 && *_prev_iv_close != 0.0) {
        em_log()->info(fmt::format("[EM] Using historical bar data: prev_close={:.2f}, IV={:.2f}%", *_prev_index_close,
                                   *_prev_iv_close));
        return {_prev_index_close, _prev_iv_close};
    }
    em_log()->debug("[EM] No pre-computed previous close data available");
    return {std::nullopt, std::nullopt};
}

}  // namespace pelko
