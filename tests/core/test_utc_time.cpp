#include "core/utc_time.h"

#include <gtest/gtest.h>

#include "core/instruments.h"
#include "core/market_time.h"

namespace pelko {
namespace {

TEST(UtcTime, FormatsAndParsesStoredText) {
    struct Case { const char* text; std::int64_t us; const char* back; };
    const Case cases[] = {
        {"2026-03-09T14:30:00+00:00", 1773066600000000, "2026-03-09T14:30:00+00:00"},
        {"2026-03-09T14:30:00.250000+00:00", 1773066600250000, "2026-03-09T14:30:00.250000+00:00"},
        {"2026-03-09 14:30:00", 1773066600000000, "2026-03-09T14:30:00+00:00"},  // no offset: UTC
        {"2026-03-09T10:30:00-04:00", 1773066600000000, "2026-03-09T14:30:00+00:00"},
        {"2026-03-09T14:30:00Z", 1773066600000000, "2026-03-09T14:30:00+00:00"},
        {"1969-12-31T23:59:59.500000+00:00", -500000, "1969-12-31T23:59:59.500000+00:00"},
        {"2026-03-09", 1773014400000000, "2026-03-09T00:00:00+00:00"},
    };
    for (const auto& c : cases) {
        auto t = parse_utc(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->us, c.us) << c.text;
        EXPECT_EQ(format_utc(*t), c.back) << c.text;
    }
    for (const char* bad : {"", "2026-13-01", "yesterday", "2026-03-09T14:30:00+0x:00", "2026-03-09X"})
        EXPECT_FALSE(parse_utc(bad)) << bad;
}

// A development run's fixed instant moves every reading of the wall clock, the market's hours
// included, and the clock advances from there; none gives the computer's clock back.
TEST(UtcTime, TheWallClockStartsWhereADevelopmentRunPutsIt) {
    const MarketSession new_york("America/New_York");
    struct Case {
        const char* start;
        bool market_open;
    } cases[] = {
        {"2025-03-11T15:00:00Z", true},   // a Tuesday, 11:00 in New York
        {"2025-03-09T15:00:00Z", false},  // the Sunday before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const UtcTime start = *parse_utc(c.start);
        start_wall_clock_at(start);
        const UtcTime first = utc_now();
        const UtcTime second = system_wall_clock()();
        const bool open = is_market_open(Moment(), SessionRef(new_york));
        start_wall_clock_at(std::nullopt);
        EXPECT_GE(first, start);
        EXPECT_LT(first, start + 3600.0);
        EXPECT_GE(second, first);
        EXPECT_EQ(open, c.market_open);
    }
    // The computer's clock again: months past either start.
    EXPECT_GT(utc_now(), *parse_utc("2025-06-01T00:00:00Z"));
}

}  // namespace
}  // namespace pelko
