/*
 * Checks a normal density, a cubic interpolation that stays within its data, and a threshold for
 * gaps in a series of times. The expected values are worked out by hand and compared exactly where
 * the arithmetic allows it, otherwise within a small tolerance.
 */
#include "utils/math_utils.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace pelko {
namespace {

using V = std::vector<double>;

TEST(MathUtils, NormPdfScalarAndArray) {
    EXPECT_NEAR(norm_pdf(0.0), 0.3989422804014327, 1e-15);
    EXPECT_NEAR(norm_pdf(1.0), 0.24197072451914337, 1e-15);
    EXPECT_DOUBLE_EQ(norm_pdf(-1.5), norm_pdf(1.5));
    const V xs{0.0, 1.0, -2.0};
    const V out = norm_pdf(xs);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_DOUBLE_EQ(out[i], norm_pdf(xs[i]));
    EXPECT_TRUE(norm_pdf(V{}).empty());
}

TEST(MathUtils, CubicInterpDegenerateInputs) {
    EXPECT_EQ(cubic_interp(V{1.0}, V{7.0}, V{-5.0, 1.0, 9.0}), (V{7.0, 7.0, 7.0}));
    // With no samples at all, each query still gets an answer, namely 0.
    EXPECT_EQ(cubic_interp(V{}, V{}, V{1.0, 2.0}), (V{0.0, 0.0}));
    // Two points: linear inside, held flat outside.
    EXPECT_EQ(cubic_interp(V{0.0, 2.0}, V{1.0, 5.0}, V{-1.0, 0.0, 0.5, 2.0, 3.0}), (V{1.0, 1.0, 2.0, 5.0, 5.0}));
    EXPECT_THROW(cubic_interp(V{0.0, 1.0, 2.0}, V{0.0, 1.0}, V{0.5}), std::invalid_argument);
}

TEST(MathUtils, CubicInterpHermiteValues) {
    const V x{0.0, 1.0, 2.0};
    const V y{0.0, 1.0, 4.0};
    struct Case { double u, want; };
    // The values fit a slope of 1.5 at the middle sample, the harmonic mean of the steps 1 and 3,
    // and a slope of 1 at the start: at 0.5 this gives 0.5 + 0.125 * (1 - 1.5) = 0.4375. Beyond
    // the ends the outer cubic is carried on, which is why 3.0 gives 4.0 and -1.0 gives -2.0.
    for (const Case c : {Case{0.5, 0.4375}, Case{1.5, 2.3125}, Case{3.0, 4.0}, Case{-1.0, -2.0},
                         Case{0.0, 0.0}, Case{1.0, 1.0}, Case{2.0, 4.0}}) {
        EXPECT_DOUBLE_EQ(cubic_interp(x, y, c.u), c.want) << "at " << c.u;
    }
    // A straight line is reproduced inside and beyond the ends.
    const V lx{0.0, 1.0, 2.0, 3.0};
    const V ly{0.0, 2.0, 4.0, 6.0};
    EXPECT_EQ(cubic_interp(lx, ly, V{2.5, 4.0, -1.0}), (V{5.0, 8.0, -2.0}));
}

TEST(MathUtils, CubicInterpNeverOvershootsInsideTheData) {
    // Uneven spacing, a peak, a trough and a flat run.
    const V x{0.0, 0.5, 3.0, 3.2, 6.0, 7.0, 10.0};
    const V y{0.0, 4.0, 1.0, 1.0, 9.0, -3.0, -2.0};
    // The bounds are the two samples around each interval, which is stricter than the range of the
    // whole data. On the flat run from 3.0 to 3.2 the curve must therefore stay at 1. The 1e-12
    // only allows for rounding.
    for (std::size_t k = 0; k + 1 < x.size(); ++k) {
        const double lo = std::min(y[k], y[k + 1]);
        const double hi = std::max(y[k], y[k + 1]);
        for (int i = 0; i <= 50; ++i) {
            const double u = x[k] + (x[k + 1] - x[k]) * i / 50.0;
            const double v = cubic_interp(x, y, u);
            EXPECT_GE(v, lo - 1e-12) << "u=" << u;
            EXPECT_LE(v, hi + 1e-12) << "u=" << u;
        }
    }
    // Sample positions give the samples exactly.
    EXPECT_EQ(cubic_interp(x, y, x), y);
}

TEST(MathUtils, GapThreshold) {
    auto series = [](int n, double step) {
        V v;
        for (int i = 0; i < n; ++i) v.push_back(1.7e9 + i * step);
        return v;
    };
    EXPECT_EQ(gap_threshold(V{}), 90.0);
    EXPECT_EQ(gap_threshold(V{1.7e9}), 90.0);
    EXPECT_EQ(gap_threshold(series(20, 10.0)), 90.0);
    // Three times the usual step, held between 90 and 600: steps of 10 would give 30 and are
    // raised to 90, 60 gives 180, and 300 would give 900 and is cut to 600.
    EXPECT_EQ(gap_threshold(series(20, 60.0)), 180.0);
    EXPECT_EQ(gap_threshold(series(20, 300.0)), 600.0);
    V holed = series(50, 1.0);
    // Makes a single step of 1001 among 48 steps of 1. The median stays at 1, so the hole does not
    // raise the threshold meant to detect it.
    for (std::size_t i = 25; i < holed.size(); ++i) holed[i] += 1000.0;
    EXPECT_EQ(gap_threshold(holed), 90.0);
    // Even count of steps: mean of the two middle steps (40 and 60 -> 50 -> 150).
    EXPECT_EQ(gap_threshold(V{0.0, 40.0, 100.0, 160.0, 200.0}), 150.0);
    // The NaN spoils two of the three steps. The expected answer is the upper limit of 600, not
    // NaN.
    EXPECT_EQ(gap_threshold(V{0.0, 60.0, std::numeric_limits<double>::quiet_NaN(), 180.0}), 600.0);
}

}  // namespace
}  // namespace pelko
