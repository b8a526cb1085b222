/*
 * Tests the colour arithmetic from hex text up to perceived difference. Hex goes through _linear
 * to linear RGB, _lab turns that into Lab rows, _de2000 compares two sets of such rows, and _views
 * gives Lab rows for normal and colour-deficient sight. Luminance, contrast, ink choice and
 * blending work on hex text directly. Exact comparisons are used where the result must be exact,
 * and tolerances where rounded constants or published digits limit it.
 */
#include "gui/theme/color_math.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(ColorMath, LuminanceContrastAndInk) {
    EXPECT_DOUBLE_EQ(relative_luminance("#ffffff"), 1.0);
    EXPECT_DOUBLE_EQ(relative_luminance("#000000"), 0.0);
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, with the lighter colour on top whichever argument
    // it is, so swapping them changes nothing.
    EXPECT_DOUBLE_EQ(contrast_ratio("#000000", "#ffffff"), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio("#ffffff", "#000000"), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio("#3a7bd5", "#3a7bd5"), 1.0);
    // Leading '#'s and letter case are tolerated; the short form is not a colour.
    for (const char* form : {"3a7bd5", "##3a7bd5", "#3A7BD5", "#3a7bd5ff"})
        EXPECT_DOUBLE_EQ(relative_luminance(form), relative_luminance("#3a7bd5")) << form;
    // Too few digits, empty text and a non-hex digit all throw, while the eight-digit form above
    // is accepted with its last two digits ignored.
    for (const char* bad : {"#fff", "", "#12345g"}) EXPECT_THROW(relative_luminance(bad), ColorError) << bad;
    EXPECT_THROW(on_color("#fff"), ColorError);

    // The two greys sit on either side of the switch. White on 117 has contrast 4.61 against
    // black's 4.56; on 118 black leads with 4.62 against 4.54.
    EXPECT_EQ(on_color("#757575"), "#ffffff");  // 117
    EXPECT_EQ(on_color("#767676"), "#000000");  // 118
}

TEST(ColorMath, BlendRoundsHalvesToEven) {
    struct Case {
        const char* base;
        const char* target;
        double t;
        const char* expected;
    } cases[] = {
        {"#000000", "#ffffff", 0.5, "#808080"},  // 127.5 -> 128
        {"#ffffff", "#000000", 0.5, "#808080"},
        {"#000000", "#050505", 0.5, "#020202"},  // 2.5 -> 2
        {"#000000", "#030303", 0.5, "#020202"},  // 1.5 -> 2
        {"#ABCDEF", "#000000", 0.0, "#abcdef"},
        {"#000000", "#ABCDEF", 1.0, "#abcdef"},
        {"#00ffb7", "#ffffff", 0.15, "#26ffc2"},  // the default theme's accent hover
        {"#ffffff", "#181818", 0.64, "#6b6b6b"},
    };
    // Each channel is base + (target - base) * t, then rounded. For the accent hover, red is 255 *
    // 0.15 = 38.25, so 26 in hex, and blue is 183 + 72 * 0.15 = 193.8, so c2. At t = 0 and t = 1
    // the input comes back, but in lower case.
    for (const auto& c : cases) EXPECT_EQ(blend_toward(c.base, c.target, c.t), c.expected) << c.base << " " << c.t;
}

TEST(ColorMath, HexAndLinearRoundTripAndClip) {
    for (int v = 0; v < 256; ++v) {
        char buf[8];
        // Seven characters and the closing zero fill the buffer exactly. Since 7 is odd, v * 7 %
        // 256 also takes each byte value once, so all three channels are tested over their full
        // range in differing combinations.
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v, 255 - v, (v * 7) % 256);
        EXPECT_EQ(_hex(_linear({buf}))[0], buf);
    }
    // Out-of-range linear values are clipped before conversion: -0.5 becomes 00 and 1.5 becomes
    // ff.
    EXPECT_EQ(_hex({{-0.5, 1.5, 0.0}})[0], "#00ff00");
}

TEST(ColorMath, LabOfWhiteAndBlack) {
    // The input rows are linear RGB, not hex bytes. White's a and b come out slightly off zero, so
    // the small residue is pinned with a tolerance, while black must be exactly zero.
    auto lab = _lab({{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}});
    EXPECT_NEAR(lab[0][0], 100.0, 1e-9);
    EXPECT_NEAR(lab[0][1], 0.005, 0.001);
    EXPECT_NEAR(lab[0][2], -0.010, 0.001);
    EXPECT_DOUBLE_EQ(lab[1][0], 0.0);
    EXPECT_DOUBLE_EQ(lab[1][1], 0.0);
    EXPECT_DOUBLE_EQ(lab[1][2], 0.0);
}

// The published CIEDE2000 test pairs (Sharma, Wu and Dalal, 2005): L1 a1 b1, L2 a2 b2, difference.
struct De2000Pair {
    double c1[3];
    double c2[3];
    double de;
};
// Several rows sit on the formula's jumps. In pairs 9 to 12 b2 moves by 0.0001 a step, yet the
// difference leaps from 7.1792 to 7.2195 between 0.0010 and 0.0011, where the hues pass opposite
// each other. Pairs 7 and 8 include a grey, which has no hue. Keep all four decimals.
const De2000Pair SHARMA_PAIRS[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

TEST(ColorMath, De2000ReproducesThePublishedPairs) {
    ColorRows a, b;
    for (const auto& p : SHARMA_PAIRS) {
        a.push_back({p.c1[0], p.c1[1], p.c1[2]});
        b.push_back({p.c2[0], p.c2[1], p.c2[2]});
    }
    // Compares every row of a with every row of b; the published values lie on the diagonal.
    DiffMatrix m = _de2000(a, b);
    ASSERT_EQ(m.rows, a.size());
    ASSERT_EQ(m.cols, b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Half a unit of the fourth decimal, the most that a correctly rounded published value can
        // be off.
        EXPECT_NEAR(m.at(i, i), SHARMA_PAIRS[i].de, 5e-5) << "pair " << i + 1;
        // The formula is symmetric in its two colours.
        EXPECT_NEAR(_de2000({b[i]}, {a[i]}).at(0, 0), SHARMA_PAIRS[i].de, 5e-5) << "pair " << i + 1;
    }
    // Index 24 is pair 25, a strongly coloured sample; compared with itself it must give exactly
    // zero.
    EXPECT_DOUBLE_EQ(_de2000({a[24]}, {a[24]}).at(0, 0), 0.0);
    // Neutral colours differ by lightness alone.
    EXPECT_DOUBLE_EQ(_de2000({{40, 0, 0}}, {{60, 0, 0}}).at(0, 0), _de2000({{60, 0, 0}}, {{40, 0, 0}}).at(0, 0));
}

TEST(ColorMath, ColourDeficientViews) {
    // White has to stay white in both deficient views, so neutral greys are not tinted.
    LabViews white = _views({{1.0, 1.0, 1.0}});
    for (const ColorRows* v : {&white.deutan, &white.protan})
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*v)[0][k], white.normal[0][k], 0.001);
    LabViews red = _views({{1.0, 0.0, 0.0}});
    // The simulated red is written in linear RGB and passed through _lab, so this pins the
    // simulation step and its place before the Lab conversion.
    auto expected = _lab({{0.367322, 0.280085, 0.0}});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(red.deutan[0][k], expected[0][k], 1e-12);
}

}  // namespace
}  // namespace pelko
