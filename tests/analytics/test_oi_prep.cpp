/*
 * Checks how open interest readings are classed as known or unknown and turned into contract
 * counts for calculation. Being known and having a count are separate questions: an unknown
 * reading counts as 0 contracts, yet text such as "5" counts as 5 without being known. The table
 * helpers apply the same substitution to whole columns.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "analytics/oi_prep.h"
#include "contract/strike_table.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
using Reading = std::variant<std::monostate, double, long long, bool, std::string>;

TEST(OiPrep, ReadingKindsAndSubstitution) {
    struct Case {
        Reading value;
        bool known;
        bool positive;
        double contracts;
    };
    // A negative reading is known but not positive, and keeps its sign as a count. NaN, the
    // infinities and an empty reading are unknown and count 0.
    const Case cases[] = {
        {0.0, true, false, 0.0},          {5.0, true, true, 5.0},
        {3LL, true, true, 3.0},           {-1.0, true, false, -1.0},
        {NaN, false, false, 0.0},         {INF, false, false, 0.0},
        {-INF, false, false, 0.0},        {std::monostate{}, false, false, 0.0},
        {true, false, false, 1.0},        {std::string("5"), false, false, 5.0},
        {std::string("12"), false, false, 12.0}, {std::string("abc"), false, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.index());
        EXPECT_EQ(oi_is_known(c.value), c.known);
        EXPECT_EQ(oi_known_positive(c.value), c.positive);
        if (!std::holds_alternative<bool>(c.value)) {
            EXPECT_EQ(oi_contracts(c.value), c.contracts);
        }
    }
    EXPECT_EQ(oi_contracts(7), 7.0);
    EXPECT_EQ(oi_contracts(std::optional<double>{}), 0.0);
    EXPECT_FALSE(oi_is_known("5"));
    // NaN equals nothing, itself included, so code must test for this marker with isnan or
    // oi_is_known, not with ==.
    EXPECT_TRUE(std::isnan(UNKNOWN_OI));
}

TEST(OiPrep, SidesOfATable) {
    StrikeTable t = StrikeTable::from_strikes({100, 105, 110});
    // A missing column reads as one zero per row, so the result still lines up with the strikes.
    EXPECT_EQ(oi_side(t, "call_oi"), (std::vector<double>{0, 0, 0}));
    t.set_column("call_oi", std::vector<double>{120, NaN, -3});
    t.set_column("put_oi", NaN);
    const auto [c, p] = per_strike_oi(t);
    EXPECT_EQ(c, (std::vector<double>{120, 0, -3}));  // the known side keeps its weight
    EXPECT_EQ(p, (std::vector<double>{0, 0, 0}));
}

TEST(OiPrep, HasKnownOi) {
    StrikeTable t = StrikeTable::from_strikes({100, 105});
    EXPECT_FALSE(has_known_oi(t));  // no OI columns
    t.set_column("call_oi", NaN);
    t.set_column("put_oi", NaN);
    EXPECT_FALSE(has_known_oi(t));  // every side unknown
    t.set_column("call_oi", 0.0);
    t.set_column("put_oi", 0.0);
    EXPECT_FALSE(has_known_oi(t));  // every side 0
    // A single positive reading on either side is enough; the zeros beside it do not matter.
    t.set_column("put_oi", std::vector<double>{0, 1});
    EXPECT_TRUE(has_known_oi(t));
    EXPECT_FALSE(has_known_oi(StrikeTable{}));
}

}  // namespace
}  // namespace pelko
