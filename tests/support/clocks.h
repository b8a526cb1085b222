#pragma once
// Clocks the tests step by hand, and instants written as dates. Header-only and Qt-free, so
// every test executable can use them.

#include <memory>

#include "core/utc_time.h"

namespace pelko::test {

// The instant of a UTC calendar reading.
inline UtcTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return UtcTime::from_unix(days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}

// The instant of a stored text ("2026-01-09T15:00:00+00:00").
inline UtcTime at(const char* iso) { return *parse_utc(iso); }

inline WallClock fixed_clock(UtcTime t) {
    return [t] { return t; };
}
inline WallClock fixed_clock(const char* iso) { return fixed_clock(at(iso)); }

// A wall clock the test moves by hand. Every WallClock it hands out follows it, also after the
// ManualClock itself is gone.
class ManualClock {
public:
    explicit ManualClock(UtcTime start = UtcTime::from_unix(1'766'000'000)) : _now(std::make_shared<UtcTime>(start)) {}

    UtcTime now() const { return *_now; }
    WallClock fn() const {
        auto p = _now;
        return [p] { return *p; };
    }
    void advance(double seconds) { *_now = *_now + seconds; }
    void set(UtcTime t) { *_now = t; }

private:
    std::shared_ptr<UtcTime> _now;
};

}  // namespace pelko::test
