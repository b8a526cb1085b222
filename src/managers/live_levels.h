#pragma once
// The live road's three level decisions of a frame: the day's expected move (with a once-per-spell
// notice while it cannot be formed), the gamma-theta breakeven range (an anchor held for the
// session, a book volatility refreshed at the recording cadence, a half-width that shrinks to the
// close) and which flip level the panels draw.
//
// Everything written into a live row comes from the live session only: the coordinator hands in
// the live instrument's market clock, the live day's spot path and the live daily bars on every
// call, never the facts of a file that is merely being viewed. Unknown stays unknown: a band that
// cannot be formed leaves its four keys out, and a missing move or level is none, never 0.0.
//
// Elapsed time (the book-volatility refresh) is measured on the monotonic clock the caller reads;
// market times are the frame's own UTC stamps.
//
// Thread rules: owned by the data coordinator and used on its thread (the GUI thread) only; no
// lock. The notice callback runs synchronously on that thread.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "analytics/expected_move_calculator.h"
#include "analytics/gtbr.h"
#include "contract/feed_contract.h"
#include "contract/strike_table.h"
#include "core/utc_time.h"
#include "managers/commit_rule.h"
#include "core/market_clock.h"

namespace pelko {

class ExpectedMoveManager;
class ExpectedMoveSource;
class HistoryManager;

// The expected move a live frame carries: half-width, previous close + move, previous close -
// move. All none while no move above 0 exists.
struct ExpectedMoveTriple {
    std::optional<double> expected_move;
    std::optional<double> upper;
    std::optional<double> lower;

    // Writes the three keys (present, null where none).
    void write_into(Metrics& metrics) const;
    bool operator==(const ExpectedMoveTriple&) const = default;
};

// What the band is computed from besides the frame: the live session's own references.
struct GtbrLiveRefs {
    const MarketClock& clock;                // the live instrument's session and wall clock
    std::span<const AnchorBar> daily_ohlc;    // the live daily index bars, oldest first
    CommitCadence cadence;                   // recording interval and measured frame period
};

namespace detail {

template <class P>
double gtbr_print_epoch(const P& p) {
    if constexpr (requires { p.epoch; }) return p.epoch;
    else return static_cast<double>(std::get<0>(p));
}
template <class P>
double gtbr_print_price(const P& p) {
    if constexpr (requires { p.price; }) return p.price;
    else return static_cast<double>(std::get<1>(p));
}

// The prints from `open_epoch` to ANCHOR_TOLERANCE_S after it, of a path in ascending time; the
// prints before the open are skipped by bisection, so a long day costs no scan per frame.
template <class SpotPath>
std::vector<SpotPrint> gtbr_anchor_window(const SpotPath& path, double open_epoch) {
    auto first = std::partition_point(path.begin(), path.end(),
                                      [&](const auto& p) { return gtbr_print_epoch(p) < open_epoch; });
    std::vector<SpotPrint> out;
    for (auto it = first; it != path.end(); ++it) {
        const double epoch = gtbr_print_epoch(*it);
        if (epoch - open_epoch > ANCHOR_TOLERANCE_S) break;
        out.push_back(SpotPrint{epoch, gtbr_print_price(*it)});
    }
    return out;
}

}  // namespace detail

class LiveLevels final {
public:
    // `wall_clock` is "now" for the expected-move manager's retry spacing (the system clock when
    // empty).
    explicit LiveLevels(WallClock wall_clock = {});
    ~LiveLevels();
    LiveLevels(const LiveLevels&) = delete;
    LiveLevels& operator=(const LiveLevels&) = delete;

    // ---- expected move

    // Told once per spell without an expected move (the main window shows why the band is
    // missing); empty when unset. An exception it throws is logged and counts as told.
    std::function<void()> on_expected_move_unavailable;

    // The day's manager, replaced whenever the daily references are taken (a connect, a new
    // trading day, late daily history): built over the history store's live day file with the
    // previous index close (points) and previous volatility close (volatility-index points), then
    // asked for its levels once.
    void rebuild_expected_move_manager(HistoryManager* history, std::optional<double> prev_index_close,
                                       std::optional<double> prev_iv_close);
    // The same over any source of recorded rows (none: no history).
    void rebuild_expected_move_manager(std::shared_ptr<ExpectedMoveSource> source,
                                       std::optional<double> prev_index_close, std::optional<double> prev_iv_close);
    // Replaces how levels are read (tests; the manager's own reader otherwise). Empty: no levels.
    void set_expected_move_reader(std::function<ExpectedMoveLevels()> reader);

    // The frame's expected move from the manager's cache; all none (and the notice, once) while
    // there is no move above 0. Never throws.
    ExpectedMoveTriple get_expected_move();

    ExpectedMoveManager* expected_move_manager() const { return _expected_move_manager.get(); }
    bool expected_move_unavailable_notified() const { return _expected_move_unavailable_notified; }

    // ---- gamma-theta breakeven range

    // Called once for every live frame, fit or not. `frame` is the frame's per-strike table when
    // the frame passed the quality gate, else null (the book volatility is then left as it is).
    // `data_ts` is the frame's market time (none: now on the live clock); `mono_now` the monotonic
    // seconds of this frame's commit clocks. Writes gtbr_sigma, gtbr_anchor, gtbr_upper and
    // gtbr_lower into `metrics`, all four or none. Never throws: a failure is a warning.
    //
    // `spot_path` is the live day's path before this frame, ascending in time: any random-access
    // range of SpotPrint or of (epoch, price) pairs (a vector, a span, a series view).
    template <class SpotPath>
    void update_gtbr(const StrikeTable* frame, Metrics& metrics, std::optional<UtcTime> data_ts, double mono_now,
                     const SpotPath& spot_path, const GtbrLiveRefs& live) {
        _update_gtbr(frame, metrics, data_ts, mono_now, live,
                     [&spot_path](double open_epoch) { return detail::gtbr_anchor_window(spot_path, open_epoch); });
    }

    std::optional<double> gtbr_open_epoch() const { return _gtbr_open_epoch; }
    std::optional<double> gtbr_anchor() const { return _gtbr_anchor; }
    std::optional<double> gtbr_sigma() const { return _gtbr_sigma; }
    // Monotonic seconds of the last book-volatility refresh; none before the first.
    std::optional<double> gtbr_last_commit() const { return _gtbr_last_commit; }

    // ---- displayed flip

    // The flip the panels draw. A live frame of a feed that ships its exposure ready-made shows
    // only the PFlip computed from its curve (`pelko_flip`), never the feed's own spline level.
    // Otherwise: `pelko_flip` when set and not 0; else the metrics flip ("zero_gamma") when the
    // key is present, even as null; else the frame's own recorded flip (`package_zero_gamma`,
    // a replayed snapshot's `zero_gamma`; none for a live frame, whose levels live in metrics).
    static std::optional<double> displayed_flip(const Metrics& metrics, std::optional<double> package_zero_gamma,
                                                bool live, bool feed_precomputed);

private:
    using AnchorWindow = std::function<std::vector<SpotPrint>(double open_epoch)>;

    void _update_gtbr(const StrikeTable* frame, Metrics& metrics, std::optional<UtcTime> data_ts, double mono_now,
                      const GtbrLiveRefs& live, const AnchorWindow& anchor_window);
    void _adopt_manager(std::unique_ptr<ExpectedMoveManager> manager);
    void _notify_expected_move_unavailable();

    WallClock _wall_clock;
    std::unique_ptr<ExpectedMoveManager> _expected_move_manager;
    std::function<ExpectedMoveLevels()> _levels_reader;
    bool _expected_move_unavailable_notified = false;

    std::optional<double> _gtbr_open_epoch;
    std::optional<double> _gtbr_anchor;
    std::optional<double> _gtbr_sigma;
    std::optional<double> _gtbr_last_commit;
};

}  // namespace pelko
