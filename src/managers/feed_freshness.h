#pragma once
// The feed freshness watch: one staleness rule for every feed. A live feed is stale when no
// usable frame (one the quality gate accepted) has arrived for max(FEED_STALE_AFTER_S,
// 3 x the frame interval) while frames of the instrument are recorded. The watch only reports;
// nothing reconnects.
//
// Qt-free. Silence is measured on the injected monotonic clock, so a wall-clock step cannot
// change an age; only `stale_since` is read from the wall clock, once per spell, for display.
// Not thread-safe: the owner (the coordinator, on the GUI thread) drives it from one thread.

#include <optional>
#include <string_view>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "core/market_time.h"

namespace pelko {

// The shortest silence that counts as stale, in seconds.
inline constexpr double FEED_STALE_AFTER_S = 30.0;
// The frame-interval factor of the stale threshold.
inline constexpr double FEED_STALE_INTERVAL_FACTOR = 3.0;

// Whether `instrument` should be delivering data at `now` (none = the clock's now). A standalone
// future is expected over its electronic session, anything else over its regular session; never
// while its trading day is closed. No instrument uses the market clock's default session.
bool expects_data(const InstrumentConfig* instrument, Moment now = {}, const WallClock& clock = {});
// Whether the live road records frames of `instrument` at `now`: whenever its trading day is open,
// the sessions around the regular hours included. Silence counts over these hours, so a feed that
// goes quiet overnight is not shown as live.
bool records_frames(const InstrumentConfig* instrument, Moment now = {}, const WallClock& clock = {});

enum class FreshnessEvent { Stale, Recovered };

class FeedFreshness final {
public:
    // Empty clocks are the process's monotonic clock and the system wall clock.
    explicit FeedFreshness(MonotonicClock clock = {}, WallClock wall_clock = {});

    bool watching() const { return _last_usable.has_value(); }

    // A live session starts: silence is measured from now; a spell in progress ends silently.
    void start();
    // The session ends or pauses: the watch goes idle without an event.
    void stop();
    // A usable frame arrived. True when it ends a stale spell.
    bool usable_frame();
    // The periodic check: an event when a spell starts, or when the expected hours end one.
    std::optional<FreshnessEvent> tick(bool expecting, double frame_interval_s);

    // The threshold for a frame interval: max(FEED_STALE_AFTER_S, 3 x interval).
    static double stale_after(double frame_interval_s);

    // When the current spell's silence began (wall clock); none when not stale.
    std::optional<UtcTime> stale_since;
    // When the latest usable frame arrived (wall clock), across restarts of the watch: the feed's
    // own last update, none while it has delivered none.
    std::optional<UtcTime> last_usable_at() const { return _last_usable_at; }

private:
    double _now() const;

    MonotonicClock _clock;
    WallClock _wall_clock;
    std::optional<double> _last_usable;
    std::optional<UtcTime> _last_usable_at;
};

}  // namespace pelko
