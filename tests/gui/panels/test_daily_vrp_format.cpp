// The Daily VRP header metrics: the table, the four formatters with their colours, the data pair
// and the undervalued-to-overvalued gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gui/panels/daily_vrp_format.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

using namespace pelko::daily_vrp;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// pos() and neg() look the colours up at each call, so the expected values follow a setting
// changed in the middle of a test.
struct FormatBench {
    ThemeSandbox theme;
    ChartParams params;
    std::string pos() { return chart_color("data_positive_color"); }
    std::string neg() { return chart_color("data_negative_color"); }
};

TEST(DailyVRPFormat, TableInHeaderOrder) {
    ASSERT_EQ(METRICS.size(), 4u);
    EXPECT_EQ(METRICS[0].key, "dvp_vrp_daily");
    EXPECT_EQ(METRICS[1].header_label, "3M PERCENTILE");
    EXPECT_EQ(METRICS[2].compact_label, "vs Mean");
    // Compared by address: the table has to hold this very function, not one that gives the same
    // text.
    EXPECT_EQ(METRICS[3].format, &fmt_mean);
    EXPECT_EQ(METRICS[3].tooltip, "Average VRP over the displayed bar window.\nThis is the baseline the bars grow from.");
    for (const MetricSpec& m : METRICS) EXPECT_FALSE(m.tooltip.ends_with('\n'));
}

TEST(DailyVRPFormat, MissingValuesReadDashesInGray) {
    FormatBench b;
    // "gray" marks a missing value, apart from the "neutral" of a percentile between the bounds.
    for (auto* f : {&fmt_vrp, &fmt_pct, &fmt_regime, &fmt_mean}) {
        const FormattedValue v = f(NaN, "k", b.params);
        EXPECT_EQ(v.text, "--");
        EXPECT_EQ(v.color, "gray");
    }
}

TEST(DailyVRPFormat, FormattersTextAndColour) {
    FormatBench b;
    struct Case {
        decltype(&fmt_vrp) f;
        double value;
        const char* text;
        int colour;  // 1 positive, -1 negative, 0 neutral
    };
    // The colour follows the raw value, not the rounded text. VRP values are fractions, so -0.0004
    // reads "-0.0%" and is negative, while zero counts as positive. Percentiles are already in
    // percent, and their bounds 80 and 20 are inclusive: 79.99 reads "80.0%" but stays neutral.
    const Case cases[] = {
        {&fmt_vrp, 0.052, "+5.2%", 1},      {&fmt_vrp, -0.013, "-1.3%", -1},      {&fmt_vrp, 0.0, "+0.0%", 1},
        {&fmt_vrp, -0.0004, "-0.0%", -1},   {&fmt_vrp, 0.00049, "+0.0%", 1},      {&fmt_mean, -0.013, "-1.3%", -1},
        {&fmt_pct, 87.3016, "87.3%", 1},    {&fmt_pct, 100.0, "100.0%", 1},       {&fmt_pct, 80.0, "80.0%", 1},
        {&fmt_pct, 79.99, "80.0%", 0},      {&fmt_pct, 20.0, "20.0%", -1},        {&fmt_pct, 20.01, "20.0%", 0},
        {&fmt_pct, 0.0, "0.0%", -1},        {&fmt_regime, 0.0, "OVERVALUED", 1},  {&fmt_regime, -0.0001, "UNDERVALUED", -1},
    };
    for (const Case& c : cases) {
        const FormattedValue v = c.f(c.value, "k", b.params);
        EXPECT_EQ(v.text, c.text) << c.value;
        EXPECT_EQ(v.color, c.colour > 0 ? b.pos() : c.colour < 0 ? b.neg() : "neutral") << c.value;
    }
    // A changed Appearance colour shows at the next call.
    b.theme.chart().put("data_positive_color", "#010203");
    // The same params object is passed as before, so the formatter has to read the colour afresh
    // and not keep an earlier one.
    EXPECT_EQ(fmt_vrp(0.01, "k", b.params).color, "#010203");
    EXPECT_EQ(data_color(true), "#010203");
}

TEST(DailyVRPFormat, GradientTruncatesAndClamps) {
    ThemeSandbox theme;
    const QColor red("#ff0000"), green("#00ff00");
    struct Case {
        double vrp, lo, hi;
        const char* hex;
    };
    // The position within lo..hi is clamped to 0..1 and each channel is cut, not rounded: halfway
    // is 127.5, so 7f. A range of 0.0005, or one with hi below lo, gives the overvalued colour
    // whatever the value, even for -5.0; a range of 0.001 is still blended.
    const Case cases[] = {
        {0.5, 0.0, 1.0, "#7f7f00"}, {2.0, 0.0, 1.0, "#00ff00"},    {-1.0, 0.0, 1.0, "#ff0000"},
        {0.0, 0.0, 0.0005, "#00ff00"}, {-5.0, 0.0, 0.0005, "#00ff00"}, {0.0, 0.0, 0.001, "#ff0000"},
        {0.0005, 0.0, 0.001, "#7f7f00"}, {0.5, 1.0, 0.0, "#00ff00"},
    };
    for (const Case& c : cases) EXPECT_EQ(vrp_gradient_hex(c.vrp, c.lo, c.hi, red, green), c.hex) << c.vrp;
    // The settings' colours, alpha ignored.
    theme.chart().put("vrp_bar_undervalued_color", "#80ff0000");
    // The leading 80 is the alpha in Qt's #AARRGGBB form. The result matches the first case above,
    // so it plays no part in the blend.
    theme.chart().put("vrp_bar_overvalued_color", "#8000ff00");
    EXPECT_EQ(vrp_gradient_hex(0.5, 0.0, 1.0), "#7f7f00");
}

}  // namespace
}  // namespace pelko::test
