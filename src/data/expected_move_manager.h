#pragma once
// Where the day's expected-move levels come from, in this order: the levels already held; the
// expected move recorded in today's newest snapshot row of the live day file (which is how a
// restart on the same trading day gets its levels back, since every recorded row carries them);
// a fresh calculation from the previous closes given at construction. The manager keeps no file
// of its own. Once it holds levels they never change; a new connect or trading day brings a new
// manager. Used on one thread (the GUI thread); the history store takes its own lock.

#include <memory>
#include <optional>
#include <utility>

#include <date/date.h>

#include "analytics/expected_move_calculator.h"
#include "core/utc_time.h"

namespace pelko {

class HistoryManager;

// The expected move of the newest recorded snapshot row; each field none where unknown.
struct RecordedExpectedMove {
    std::optional<UtcTime> timestamp;  // none when the stored time is missing or not a time
    std::optional<double> expected_move;
    std::optional<double> expected_move_upper;
    std::optional<double> expected_move_lower;
};

// What the manager needs of the history store. `latest_recorded` may throw; the manager treats a
// throw as "nothing recorded" and logs it.
class ExpectedMoveSource {
public:
    virtual ~ExpectedMoveSource() = default;
    // The newest snapshot row of the live session's own day file, none when there is no row.
    virtual std::optional<RecordedExpectedMove> latest_recorded() = 0;
    virtual date::year_month_day trading_day_of(double epoch_seconds) const = 0;
    virtual date::year_month_day current_trading_day() const = 0;
};

// Reads the history store's live day file: today's file of the store's own instrument and feed,
// never a file that is merely being viewed (a past day, another feed's file, an outside file).
class HistoryExpectedMoveSource final : public ExpectedMoveSource {
public:
    explicit HistoryExpectedMoveSource(HistoryManager& history) : _history(history) {}
    std::optional<RecordedExpectedMove> latest_recorded() override;
    date::year_month_day trading_day_of(double epoch_seconds) const override;
    date::year_month_day current_trading_day() const override;

private:
    HistoryManager& _history;
};

class ExpectedMoveManager {
public:
    // `history_manager` is not owned and must outlive the manager. `clock` says what "now" is
    // for the retry spacing (the system clock when empty).
    explicit ExpectedMoveManager(HistoryManager* history_manager = nullptr,
                                 std::optional<double> prev_index_close = std::nullopt,
                                 std::optional<double> prev_iv_close = std::nullopt, WallClock clock = {});
    // The same over any source of recorded rows (none: no history).
    ExpectedMoveManager(std::shared_ptr<ExpectedMoveSource> source, std::optional<double> prev_index_close,
                        std::optional<double> prev_iv_close, WallClock clock = {});

    // Seconds between two attempts to obtain levels while none are held.
    static constexpr double RETRY_INTERVAL_S = 60.0;

    // The day's levels; an "unavailable" record while none can be had. Never throws.
    ExpectedMoveLevels get_expected_move_levels();
    // Obtains the levels once; true when there are valid ones. Informational: later calls keep
    // trying every RETRY_INTERVAL_S.
    bool initialize_on_connect();

    HistoryManager* history = nullptr;
    ExpectedMoveCalculator calculator;

private:
    friend struct ExpectedMoveManagerProbe;

    std::optional<ExpectedMoveLevels> _load_from_history();
    std::optional<ExpectedMoveLevels> _fetch_and_calculate();
    std::pair<std::optional<double>, std::optional<double>> _fetch_previous_close_data();
    static ExpectedMoveLevels _default_levels();

    std::optional<double> _prev_index_close;
    std::optional<double> _prev_iv_close;
    std::optional<ExpectedMoveLevels> _current_levels;
    double _last_fetch_attempt = 0.0;
    double now_seconds() const { return (_clock ? _clock() : utc_now()).seconds(); }

    std::shared_ptr<ExpectedMoveSource> _source;
    WallClock _clock;
};

}  // namespace pelko
