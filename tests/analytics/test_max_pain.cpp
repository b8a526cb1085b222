#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/max_pain.h"
#include "contract/strike_table.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

StrikeTable oi_table(std::vector<double> strikes, std::vector<double> call, std::vector<double> put) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("call_oi", std::move(call));
    t.set_column("put_oi", std::move(put));
    return t;
}

TEST(MaxPain, WorkedExample) {
    const std::vector<double> k{100, 105, 110, 115, 120}, c{5, 10, 20, 5, 0}, p{0, 5, 10, 30, 10};
    std::vector<double> pain(5);
    max_pain_pains(k.data(), c.data(), p.data(), pain.data(), 5);
    EXPECT_EQ(pain, (std::vector<double>{775, 525, 350, 325, 475}));
    EXPECT_EQ(calculate_max_pain(oi_table(k, c, p)), 115.0);
}

TEST(MaxPain, InsufficientData) {
    EXPECT_FALSE(calculate_max_pain(oi_table({1, 2, 3, 4}, {1, 1, 1, 1}, {1, 1, 1, 1})));
    EXPECT_TRUE(calculate_max_pain(oi_table({1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1})));
    EXPECT_FALSE(calculate_max_pain(oi_table({1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {NaN, NaN, NaN, NaN, NaN})));
    EXPECT_FALSE(calculate_max_pain(StrikeTable{}));
    test::LogCapture logs;
    StrikeTable no_put = StrikeTable::from_strikes({1, 2, 3, 4, 5});
    no_put.set_column("call_oi", 1.0);
    EXPECT_FALSE(calculate_max_pain(no_put));
    EXPECT_TRUE(logs.contains("[MAX_PAIN] Missing columns: ['put_oi']", "WARNING"));
}

TEST(MaxPain, ConcentrationTiesAndUnknowns) {
    EXPECT_EQ(calculate_max_pain(oi_table({100, 105, 110, 115, 120}, {0, 0, 50, 0, 0}, {0, 0, 70, 0, 0})), 110.0);
    // Equal pain everywhere: the first row wins.
    EXPECT_EQ(calculate_max_pain(oi_table({100, 105, 110, 115, 120}, {10, 0, 0, 0, 0}, {0, 0, 0, 0, 10})), 100.0);
    // Unknown and infinite OI count as 0 contracts.
    EXPECT_EQ(calculate_max_pain(oi_table({100, 105, 110, 115, 120}, {NaN, INF, 50, 0, 0}, {0, -INF, 70, NaN, 0})),
              110.0);
}

}  // namespace
}  // namespace pelko
