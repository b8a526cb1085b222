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

namespace pelko::test {

// A monotonic clock the test moves by hand; every MonotonicClock it hands out follows it.
class ManualMonotonic {
public:
    explicit ManualMonotonic(double start = 1000.0) : _now(std::make_shared<double>(start)) {}
    double now() const { return *_now; }
    MonotonicClock fn() const {
        auto p = _now;
        return [p] { return *p; };
    }
    void advance(double seconds) { *_now += seconds; }

private:
    std::shared_ptr<double> _now;
};

// Wall and monotonic time moved together (`advance`), or apart (`step_wall`: an NTP step or a
// resume moves the wall clock only).
class FakeClocks {
public:
    explicit FakeClocks(UtcTime wall_start = UtcTime::from_unix(1'766'000'000), double mono_start = 1000.0)
        : wall(wall_start), mono(mono_start) {}
    void advance(double seconds) {
        wall.advance(seconds);
        mono.advance(seconds);
    }
    void step_wall(double seconds) { wall.advance(seconds); }
    WallClock wall_fn() const { return wall.fn(); }
    MonotonicClock mono_fn() const { return mono.fn(); }

    ManualClock wall;
    ManualMonotonic mono;
};

}  // namespace pelko::test
