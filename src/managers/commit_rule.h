#pragma once
// The one cadence of the live road: whether a row, a series point or a book-volatility refresh is
// due, and the recording grid that live series points sit on.
//
// Elapsed time is measured on the monotonic clock, so a wall-clock step (NTP, resume) can neither
// stop nor hurry recording; points keep their market-time epochs. Header-only and Qt-free; pure.

#include <algorithm>
#include <cmath>
#include <optional>

namespace pelko {

// The recording interval and the measured frame period, in seconds.
struct CommitCadence {
    double interval_s = 10.0;
    double frame_period_s = 0.0;  // 0 until two frames have arrived: no slack then
};

// Due when `now` - `last` >= interval - 0.5 x min(frame period, interval): a frame that lands a
// little before its slot still commits, so jitter never skips a slot. `last` none (never) is
// always due. `now` and `last` are monotonic seconds.
inline bool commit_due(double now, std::optional<double> last, const CommitCadence& cadence) {
    if (!last) return true;
    const double slack = 0.5 * std::min(cadence.frame_period_s, cadence.interval_s);
    return now - *last >= cadence.interval_s - slack;
}

// The start of the interval slot an epoch falls in: floor(epoch / interval) x interval.
inline double grid_epoch(double epoch, double interval_s) {
    return std::floor(epoch / interval_s) * interval_s;
}

}  // namespace pelko
