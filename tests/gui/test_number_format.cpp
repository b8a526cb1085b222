#include "gui/number_format.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gui/legend/constants.h"

namespace pelko {
namespace {

TEST(NumberFormat, FixedPointRoundsHalvesToEvenOnTheBinaryValue) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {5030.5, 0, "5030"},  {5031.5, 0, "5032"},  {0.5, 0, "0"},          {2.5, 0, "2"},
        {-2.5, 0, "-2"},      {0.125, 2, "0.12"},   {0.375, 2, "0.38"},     {2.675, 2, "2.67"},  // 2.67499999...
        {1.005, 2, "1.00"},   {29309.56, 2, "29309.56"}, {1234567.891, 1, "1234567.9"}, {5000, 2, "5000.00"},
        {-1.5, 2, "-1.50"},   {0.0, 3, "0.000"},    {7, -1, "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
    EXPECT_EQ(format_fixed_q(5030.5, 0), QStringLiteral("5030"));
    // Qt's own formatter rounds this half away from zero: the reason for ours.
    EXPECT_EQ(QString::number(0.125, 'f', 2), QStringLiteral("0.13"));
}

TEST(NumberFormat, SpotFormatHasTwoDecimalsAndNoGrouping) {
    EXPECT_EQ(format_spot(5000), "5000.00");
    EXPECT_EQ(format_spot(-1.5), "-1.50");
    EXPECT_EQ(format_spot(29309.56), "29309.56");
    EXPECT_EQ(format_spot(1234567.125), "1234567.12");
}

// No shown number reads "inf" or "nan": the bare formatter gives the common placeholder, and a
// text built around numbers falls back whole to its display's own placeholder.
TEST(NumberFormat, NonFiniteNumbersReadAsAPlaceholder) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {std::nan(""), inf, -inf}) {
        EXPECT_EQ(format_fixed(v, 2), "--") << v;
        EXPECT_EQ(format_fixed_q(v, 0), QStringLiteral("--")) << v;
        EXPECT_EQ(format_spot(v), "--") << v;
    }
    const auto money = [](double v) { return finite_or("n/a", [&] { return "+$" + format_fixed(v / 1e9, 1) + "B"; }); };
    EXPECT_EQ(money(2.5e9), "+$2.5B");
    EXPECT_EQ(money(1e308 * 10.0), "n/a");  // overflowed on the way
    EXPECT_EQ(finite_or(QStringLiteral("-"), [&] { return format_fixed_q(inf, 1) + QStringLiteral("%"); }),
              QStringLiteral("-"));
    // A text built inside another spoils the outer one; the watch ends with the outer text.
    const std::string nested = finite_or("outer", [&] {
        return format_fixed(1.0, 1) + " (" + finite_or(std::string(), [&] { return format_fixed(inf, 1); }) + ")";
    });
    EXPECT_EQ(nested, "outer");
    EXPECT_EQ(finite_or("x", [] { return format_fixed(3.0, 0); }), "3");
}

TEST(NumberFormat, NearestTakesHalvesToTheEvenNeighbour) {
    struct Case {
        double v;
        int want;
    } cases[] = {{19.5, 20}, {22.5, 22}, {32.5, 32}, {5.5, 6}, {-0.5, 0}, {-1.5, -2}, {0.49999999999999994, 0}, {7.2, 7}};
    for (const auto& c : cases) EXPECT_EQ(nearest(c.v), c.want) << c.v;
    EXPECT_EQ(nearest(std::nan("")), 0);
    EXPECT_EQ(nearest(1e300), std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace pelko
