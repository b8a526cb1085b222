#include "core/utc_time.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelko
