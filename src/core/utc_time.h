#pragma once
// An instant in UTC and the injected clocks every time-dependent unit takes.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// Microseconds since the Unix epoch, UTC.
struct UtcTime {
    std::int64_t us = 0;

    static constexpr UtcTime from_seconds(double s) { return UtcTime{static_cast<std::int64_t>(s * 1e6 + (s >= 0 ? 0.5 : -0.5))}; }
    static constexpr UtcTime from_unix(std::int64_t s) { return UtcTime{s * 1'000'000}; }
    constexpr double seconds() const { return static_cast<double>(us) / 1e6; }
    constexpr std::int64_t unix_seconds() const { return us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000); }

    constexpr UtcTime operator+(double s) const { return UtcTime{us + static_cast<std::int64_t>(s * 1e6)}; }
    constexpr UtcTime operator-(double s) const { return UtcTime{us - static_cast<std::int64_t>(s * 1e6)}; }
    // Seconds between two instants.
    constexpr double operator-(UtcTime other) const { return static_cast<double>(us - other.us) / 1e6; }
    constexpr auto operator<=>(const UtcTime&) const = default;
};

// "Now" as the wall clock tells it; tests pass a fixed or stepping function instead.
using WallClock = std::function<UtcTime()>;
// Seconds on a steady clock (only differences mean anything).
using MonotonicClock = std::function<double()>;

// The wall clock: the computer's, unless start_wall_clock_at moved it.
UtcTime utc_now();
double monotonic_seconds();
// From this call on, utc_now() reads `start` and advances in real time; none gives the computer's
// clock back. For a development run that must see market hours whatever the hour (every wall
// clock of the program reads utc_now); the monotonic clock is never moved.
void start_wall_clock_at(std::optional<UtcTime> start);
inline WallClock system_wall_clock() { return &utc_now; }
inline MonotonicClock system_monotonic_clock() { return &monotonic_seconds; }

// "YYYY-MM-DDTHH:MM:SS+00:00", with ".ffffff" before the offset when the microseconds are not 0.
std::string format_utc(UtcTime t);

// Reads ISO-8601 text: date, 'T' or ' ', time with optional fraction (up to 6 digits kept), then an
// optional "Z" or "+HH:MM"/"-HH:MM" offset. Text without an offset is read as UTC. A date alone is
// midnight UTC. Anything else gives none.
std::optional<UtcTime> parse_utc(std::string_view text);

// Days since 1970-01-01 for a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d);
void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d);

}  // namespace pelko
