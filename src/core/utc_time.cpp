/*
 * Reads the computer's clocks and converts instants, held as microseconds since 1970, to and from
 * ISO text. Both text directions go through a day number: parse_utc builds one with
 * days_from_civil, and format_utc takes one apart with civil_from_days. The only shared state is
 * an atomic offset that start_wall_clock_at sets and utc_now adds to each system clock reading.
 * Text that parse_utc cannot read gives none instead of throwing.
 */
#include "core/utc_time.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace pelko {

namespace {

// Microseconds added to the computer's clock; 0 unless a development run moved it.
std::atomic<std::int64_t> wall_offset_us{0};

std::int64_t system_now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

UtcTime utc_now() { return UtcTime{system_now_us() + wall_offset_us.load(std::memory_order_relaxed)}; }

void start_wall_clock_at(std::optional<UtcTime> start) {
    // Measured against the raw system clock, not utc_now, so a second call replaces the earlier
    // shift instead of adding to it.
    wall_offset_us.store(start ? start->us - system_now_us() : 0, std::memory_order_relaxed);
}

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Years are counted from March, which puts the leap day last, and grouped in 400-year eras of
// 146097 days. 1970-01-01 becomes year 1969, era 4, day 135080 of the era: 584388 + 135080 -
// 719468 = 0.
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years too, so the year of the era stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On an era's last day, 146096, this gives
    // 145999 / 365 = 399; without the final term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next civil year.
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

std::string format_utc(UtcTime t) {
    // Rounds down, not toward zero, so the microseconds are never negative: -1 gives second -1 and
    // 999999 microseconds, printed as 23:59:59.999999 on 1969-12-31.
    std::int64_t secs = t.us >= 0 ? t.us / 1'000'000 : -((-t.us + 999'999) / 1'000'000);
    std::int64_t micros = t.us - secs * 1'000'000;
    std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    std::int64_t sod = secs - days * 86400;
    int y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", y, m, d, static_cast<int>(sod / 3600),
                          static_cast<int>(sod % 3600 / 60), static_cast<int>(sod % 60));
    std::string out(buf, static_cast<size_t>(n));
    if (micros != 0) {
        std::snprintf(buf, sizeof buf, ".%06d", static_cast<int>(micros));
        out += buf;
    }
    return out + "+00:00";
}

namespace {

// Takes exactly n digits, with no sign or space, and checks the length itself; `out` is untouched
// on failure.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

std::optional<UtcTime> parse_utc(std::string_view s) {
    while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ')) s.remove_suffix(1);
    int y, mo, d;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    int hh = 0, mm = 0, ss = 0;
    std::int64_t micros = 0;
    size_t pos = 10;
    if (pos < s.size()) {
        if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
        ++pos;
        if (!digits(s, pos, 2, hh) || pos + 2 >= s.size() || s[pos + 2] != ':' || !digits(s, pos + 3, 2, mm))
            return std::nullopt;
        pos += 5;
        // Seconds may be left out: "10:30" is read as 10:30:00.
        if (pos < s.size() && s[pos] == ':') {
            if (!digits(s, pos + 1, 2, ss)) return std::nullopt;
            pos += 3;
        }
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            size_t start = pos;
            std::int64_t scale = 100000;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // The scale reaches 0 after six digits, so further ones are consumed but dropped,
                // not rounded. ".5" gives 500000.
                if (scale > 0) micros += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start) return std::nullopt;
        }
    }
    // Second 60 is let through for leap seconds and lands on the next minute.
    if (hh > 23 || mm > 59 || ss > 60) return std::nullopt;
    std::int64_t offset = 0;
    if (pos < s.size()) {
        char c = s[pos];
        if ((c == 'Z' || c == 'z') && pos + 1 == s.size()) {
            pos++;
        } else if (c == '+' || c == '-') {
            int oh, om = 0;
            if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
            size_t p = pos + 3;
            // The colon is optional and so are the minutes: "+05:30", "+0530" and "+05" are all
            // read.
            if (p < s.size() && s[p] == ':') ++p;
            if (p < s.size()) {
                if (!digits(s, p, 2, om)) return std::nullopt;
                p += 2;
            }
            if (p != s.size() || oh > 23 || om > 59) return std::nullopt;
            offset = (oh * 3600 + om * 60) * (c == '+' ? 1 : -1);
        } else {
            return std::nullopt;
        }
    }
    // The offset is subtracted because local time ahead of UTC is a larger reading: 10:00+02:00 is
    // 08:00 UTC.
    std::int64_t secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                        hh * 3600 + mm * 60 + ss - offset;
    return UtcTime{secs * 1'000'000 + micros};
}

}  // namespace pelko
