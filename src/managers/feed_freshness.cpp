// The feed freshness watch (see feed_freshness.h).

#include "managers/feed_freshness.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/market_clock.h"

namespace pelko {

namespace {

Logger& log() {
    // The static is built on the first call, and later calls return the same logger by reference.
    static Logger logger = get_logger("managers.feed_freshness");
    return logger;
}

// "HH:MM:SS" of an instant in the process's local time, as the status line shows it.
std::string local_hms(UtcTime t) {
    std::time_t secs = static_cast<std::time_t>(t.unix_seconds());
    std::tm tm{};
    // localtime_r fills this function's own tm, so the result does not sit in a buffer shared with
    // other users of the C time functions.
    localtime_r(&secs, &tm);
    return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

bool expects_data(const InstrumentConfig* instrument, Moment now, const WallClock& clock) {
    SessionRef session = instrument ? SessionRef(instrument->market_session()) : SessionRef();
    // Tested before the instrument's kind, so a closed trading day gives false for futures and for
    // everything else.
    if (trading_day_closed(now, session, clock)) return false;
    if (instrument && instrument->is_standalone_futures()) return is_session_active(now, session, clock);
    return is_market_open(now, session, clock);
}

bool records_frames(const InstrumentConfig* instrument, Moment now, const WallClock& clock) {
    SessionRef session = instrument ? SessionRef(instrument->market_session()) : SessionRef();
    return !trading_day_closed(now, session, clock);
}

// An empty clock is replaced here, so the other methods call both clocks without testing them.
FeedFreshness::FeedFreshness(MonotonicClock clock, WallClock wall_clock)
    : _clock(clock ? std::move(clock) : system_monotonic_clock()),
      _wall_clock(wall_clock ? std::move(wall_clock) : system_wall_clock()) {}

double FeedFreshness::_now() const { return _clock(); }

double FeedFreshness::stale_after(double frame_interval_s) {
    // The factor takes over above a 10 s interval: 5 s gives max(30, 15) = 30 s, 20 s gives
    // max(30, 60) = 60 s.
    return std::max(FEED_STALE_AFTER_S, FEED_STALE_INTERVAL_FACTOR * frame_interval_s);
}

void FeedFreshness::start() {
    // A value here is what watching() tests, so this arms the watch. It also gives a feed that
    // never delivers a frame a start to measure its silence from.
    _last_usable = _now();
    stale_since.reset();
}

void FeedFreshness::stop() {
    // Without a value the watch is idle. _last_usable_at stays, so the feed's last update can
    // still be shown.
    _last_usable.reset();
    stale_since.reset();
}

bool FeedFreshness::usable_frame() {
    // A frame that arrives after stop() is ignored and cannot arm the watch again.
    if (!watching()) return false;
    _last_usable = _now();
    _last_usable_at = _wall_clock();
    if (!stale_since) return false;
    log()->info("[FRESHNESS] Feed recovered - usable frames again");
    stale_since.reset();
    return true;
}

std::optional<FreshnessEvent> FeedFreshness::tick(bool expecting, double frame_interval_s) {
    if (!watching()) return std::nullopt;
    const double now = _now();
    if (!expecting) {
        // Silence outside the expected hours never counts; once they begin it is measured from
        // the last tick before them.
        _last_usable = now;
        // The expected hours ended the spell, not a frame. The event goes out once, since the next
        // tick finds stale_since empty.
        if (stale_since) {
            stale_since.reset();
            return FreshnessEvent::Recovered;
        }
        return std::nullopt;
    }
    if (stale_since) return std::nullopt;  // a spell is reported once
    const double age = now - *_last_usable;
    // Reaching the threshold already counts: at a 5 s interval an age of exactly 30 s is stale.
    if (age < stale_after(frame_interval_s)) return std::nullopt;
    // Dated back to the start of the silence, not to this tick: an age of 31 s noticed at 10:00:31
    // gives 10:00:00.
    stale_since = _wall_clock() - age;
    log()->warn("[FRESHNESS] Feed stale - no usable frame for {:.0f}s (since {})", age, local_hms(*stale_since));
    return FreshnessEvent::Stale;
}

}  // namespace pelko
