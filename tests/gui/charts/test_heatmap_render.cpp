// The heatmap's render core: render size, row mapping, the time-proportional upsample with gap
// blanking, the Gaussian diffusion, the colour mapping with Focus, the hue bound, the zero
// contour, the read-out's whole units and the two render jobs.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/charts/heatmap_render.h"
#include "support/log_capture.h"

namespace pelko::heatmap_render {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A table whose entry k is 0xFF000000 | k, so a pixel names the entry it came from.
SharedLut index_table() {
    // LUT_SIZE entries exceed one byte: bins run up to 511, so the index takes 9 bits, and checks
    // on a pixel mask its low 16 bits or compare the whole word. The top byte stays 0xFF, so with
    // Focus off an entry reaches the pixel unchanged.
    auto lut = std::make_shared<HeatmapLut>();
    for (std::size_t k = 0; k < LUT_SIZE; ++k) (*lut)[k] = 0xFF000000u | static_cast<std::uint32_t>(k);
    return lut;
}

Grid2D<float> row_of(std::vector<float> values) {
    // The grid starts with unset cells, so the copy must fill the whole row; it does because the
    // column count is the vector's own size.
    Grid2D<float> g = Grid2D<float>::uninitialized(1, values.size());
    std::copy(values.begin(), values.end(), g.mutable_data());
    return g;
}

template <class T>
bool same_bits(const Grid2D<T>& a, const Grid2D<T>& b) {
    // The shape test comes first and short-circuits, so memcmp can't read past the smaller grid.
    // Comparing bytes instead of floats makes equal NaN patterns match and tells 0.0 from -0.0,
    // which == would do the other way round.
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// ---------------------------------------------------------------- size and rows

TEST(HeatmapRenderSize, RowsOfTheTable) {
    struct Case {
        int n_rows, n_cols, width, height;
        RenderSize expected;
    };
    // Shared settings are a 600 x 400 floor, 3 pixels per cell and a budget of 800,000 pixels. In
    // the second case 390 * 3 = 1170 beats the width of 900. In the third 3000 x 800 is 2.4 M
    // pixels, three times the budget, so both sides shrink by 0.577 to 1732 x 461, truncated. In
    // the last, scaling would leave fewer pixels than cells, so the size returns to 12960 x 204,
    // about 2.6 M and still under four budgets.
    const Case cases[] = {
        {60, 100, 800, 500, {800, 500}},     // the widget sets the size
        {120, 390, 900, 600, {1170, 600}},   // the columns set the width
        {200, 1000, 1200, 800, {1732, 461}}, // scaled by sqrt(1/3)
        {500, 2000, 1200, 800, {2000, 500}}, // one pixel per cell already exceeds the budget
        {40, 50, 0, 0, {600, 400}},          // the floors
        {204, 12960, 1600, 600, {12960, 204}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heatmap_render_size(c.n_rows, c.n_cols, c.width, c.height, 600, 400, 3, 800'000), c.expected)
            << c.n_rows << " x " << c.n_cols;
}

TEST(HeatmapRenderSize, StaysWithinFourBudgetsForHugeSurfaces) {
    // 16 M cells from an outside file: below one pixel per cell, never above 4 x the budget.
    const RenderSize s = heatmap_render_size(1000, 16'000, 800, 600, 600, 400, 3, 800'000);
    // The product is formed in 64 bits. The pair of bounds places the result between 2.4 M and 3.2
    // M pixels, so the cap must be nearly used up and not merely respected.
    EXPECT_LE(static_cast<long long>(s.w) * s.h, 4LL * 800'000);
    EXPECT_GT(static_cast<long long>(s.w) * s.h, 3LL * 800'000);
    // The cap shrinks both sides by the same factor, so the 16,000 : 1000 shape of the grid
    // survives.
    EXPECT_NEAR(static_cast<double>(s.w) / s.h, 16.0, 0.1);
    // One row against 100 million columns: shrinking both sides evenly would truncate the height
    // to 0, so it has to be held at 1 while the width alone absorbs the cut.
    const RenderSize thin = heatmap_render_size(1, 100'000'000, 0, 0, 600, 400, 3, 800'000);
    EXPECT_LE(static_cast<long long>(thin.w) * thin.h, 4LL * 800'000);
    EXPECT_GE(thin.h, 1);
}

TEST(HeatmapRenderRows, RowCoordinates) {
    // The expected list is -0.5 + 0.5 * i for i = 0 to 6, clamped to 0..2. The outer half cells
    // therefore repeat the edge row instead of extrapolating beyond it.
    EXPECT_EQ(_row_coords(3, 7), (std::vector<double>{0, 0, 0.5, 1, 1.5, 2, 2}));
    EXPECT_EQ(_row_coords(1, 4), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(_row_coords(5, 1), (std::vector<double>{0}));
    EXPECT_DOUBLE_EQ(_sigma_y(2.0, 1.2, 5.0), 1.2);
}

// ---------------------------------------------------------------- upsample and gaps

// A grid of rows x cols whose cell (r, c) is (r + 1) * 0.1 + c * 0.01.
Grid2D<double> ramp(std::size_t rows, std::size_t cols) {
    // With fewer than ten columns the cells all differ, so a pixel sampled from the wrong row or
    // column shows up as a wrong value.
    Grid2D<double> g(rows, cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) g.mutable_row(r)[c] = (r + 1) * 0.1 + c * 0.01;
    return g;
}

TEST(HeatmapRenderUpsample, GapExampleAndThresholdStep) {
    const Grid2D<double> grid = Grid2D<double>::from_rows({{0.5, 0.6, 0.7, 0.8}});
    // Over the 600 s span the snapshots sit at 0, 0.1, 0.2 and 1.0, while the nine pixel columns
    // sit at multiples of 0.125. The last step of 480 s is the one long enough to be a gap.
    const std::vector<double> epochs{0, 60, 120, 600};
    // A floor of 9 x 1 renders 9 pixel columns.
    const HeatmapInterp out = compute_heatmap_interp(grid, epochs, 0, 0, 9, 1, 1, 800'000, Sampling::smooth);
    ASSERT_EQ(out.interp.cols(), 9u);
    ASSERT_EQ(out.interp.rows(), 1u);
    ASSERT_EQ(out.gaps.size(), 1u);
    EXPECT_EQ(out.gaps[0], (GapSpan{0.2, 1.0}));
    // Columns 2 to 7 lie at 0.25 to 0.875, inside the gap from 0.2 to 1.0, and are blanked to
    // exactly 0 instead of being blended from 0.7 towards 0.8. Column 8 falls on the last
    // snapshot, at the gap's edge, and keeps its value.
    for (std::size_t x = 2; x <= 7; ++x) EXPECT_EQ(out.interp(0, x), 0.0f) << x;
    EXPECT_FLOAT_EQ(out.interp(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(out.interp(0, 1), 0.625f);  // t 0.125 between 0.1 and 0.2
    EXPECT_FLOAT_EQ(out.interp(0, 8), 0.8f);
    EXPECT_DOUBLE_EQ(out.px_per_row, 1.0);

    // Steps of 60 s give a threshold of 180 s: a step of exactly 180 s is no gap, 181 s is.
    const std::vector<double> at{0, 60, 120, 300};
    EXPECT_TRUE(compute_heatmap_interp(grid, at, 0, 0, 9, 1, 1, 800'000).gaps.empty());
    const std::vector<double> over{0, 60, 120, 301};
    EXPECT_EQ(compute_heatmap_interp(grid, over, 0, 0, 9, 1, 1, 800'000).gaps.size(), 1u);
}

// Three pixel columns over two snapshots have the coordinates 0, 0.5 and 1. The middle one rounds
// to even, that is to 0; rounding halves up would pick 0.75.
TEST(HeatmapRenderUpsample, NearestTieGoesToTheEvenColumn) {
    const Grid2D<double> grid = Grid2D<double>::from_rows({{0.25, 0.75}});
    const std::vector<double> epochs{0, 60};
    const HeatmapInterp out = compute_heatmap_interp(grid, epochs, 0, 0, 3, 1, 1, 800'000, Sampling::nearest);
    ASSERT_EQ(out.interp.cols(), 3u);
    EXPECT_EQ(out.interp(0, 0), 0.25f);
    EXPECT_EQ(out.interp(0, 1), 0.25f);  // exactly on the midpoint
    EXPECT_EQ(out.interp(0, 2), 0.75f);
    // Bilinear blends there instead.
    EXPECT_EQ(compute_heatmap_interp(grid, epochs, 0, 0, 3, 1, 1, 800'000).interp(0, 1), 0.5f);
}

TEST(HeatmapRenderUpsample, SingleColumnRowsAndUnchangedInput) {
    const Grid2D<double> grid = ramp(4, 1);
    // The clone has cells of its own, so a write into the input during the upsample would show in
    // the comparison at the end.
    const Grid2D<double> before = grid.clone();
    const std::vector<double> epochs{1000};
    // With a single snapshot the time span is zero and there is nothing to interpolate along: all
    // 10 columns must repeat that snapshot, and no step exists that could count as a gap. The 8
    // pixel rows over 4 strikes give 2 pixels per row.
    const HeatmapInterp out = compute_heatmap_interp(grid, epochs, 10, 8, 1, 1, 1, 800'000, Sampling::nearest);
    ASSERT_EQ(out.interp.rows(), 8u);
    ASSERT_EQ(out.interp.cols(), 10u);
    EXPECT_TRUE(out.gaps.empty());
    EXPECT_DOUBLE_EQ(out.px_per_row, 2.0);
    // Row coordinates of 8 rows over 4: nearest rows 0 0 1 1 2 2 3 3 (ties to even).
    const std::vector<double> dy = _row_coords(4, 8);
    for (std::size_t r = 0; r < 8; ++r) {
        const auto cell = static_cast<std::size_t>(std::nearbyint(dy[r]));
        for (std::size_t x = 0; x < 10; ++x) EXPECT_EQ(out.interp(r, x), static_cast<float>(grid(cell, 0)));
    }
    EXPECT_TRUE(same_bits(grid, before));
}

TEST(HeatmapRenderUpsample, NanCellsSpreadAsSampled) {
    Grid2D<double> grid = ramp(3, 3);
    // The one NaN sits in the centre of a 3 x 3 grid, which makes it a corner of each 2 x 2 block
    // of neighbouring cells.
    grid.mutable_row(1)[1] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> epochs{0, 10, 20};
    const HeatmapInterp nearest = compute_heatmap_interp(grid, epochs, 0, 0, 9, 9, 1, 800'000, Sampling::nearest);
    const HeatmapInterp smooth = compute_heatmap_interp(grid, epochs, 0, 0, 9, 9, 1, 800'000, Sampling::smooth);
    const std::vector<double> dy = _row_coords(3, 9);
    for (std::size_t r = 0; r < 9; ++r) {
        for (std::size_t x = 0; x < 9; ++x) {
            const double dx = x * 0.25;  // 9 columns over 3 evenly spaced snapshots
            // Nearest sampling shows the NaN just where both rounded coordinates hit the centre
            // cell. Across time that is columns 3 to 5: at column 2 the coordinate 0.5 rounds to
            // 0, at column 6 the coordinate 1.5 rounds to 2, both ties going to even.
            const bool near_cell = std::nearbyint(dy[r]) == 1.0 && std::nearbyint(dx) == 1.0;
            EXPECT_EQ(std::isnan(nearest.interp(r, x)), near_cell) << r << "," << x;
            // The lower corner is held at 1 so that its partner, one further on, stays inside the
            // three cells even at coordinate 2.
            const double r0 = std::min(std::trunc(dy[r]), 1.0), c0 = std::min(std::trunc(dx), 1.0);
            // A bilinear pixel is NaN as soon as one of its four corners is, even a corner of
            // weight 0, because 0 * NaN is NaN. Here the lower corner is 0 or 1 on both axes, so
            // the block includes the centre each time and the whole smooth image is expected to be
            // NaN.
            const bool corner = (r0 == 1.0 || r0 + 1 == 1.0) && (c0 == 1.0 || c0 + 1 == 1.0);
            EXPECT_EQ(std::isnan(smooth.interp(r, x)), corner) << r << "," << x;
        }
    }
}

TEST(HeatmapRenderUpsample, RefusesWhatItCannotRender) {
    const Grid2D<double> grid = ramp(2, 3);
    const std::vector<double> two{0, 1};
    EXPECT_THROW(compute_heatmap_interp(grid, two, 100, 100, 600, 400, 3, 800'000), HeatmapRenderError);
    EXPECT_THROW(compute_heatmap_interp(Grid2D<double>(), {}, 100, 100, 600, 400, 3, 800'000), HeatmapRenderError);
    // The count matches the three columns, so the NaN time alone has to cause the refusal.
    const std::vector<double> bad{0, std::numeric_limits<double>::quiet_NaN(), 2};
    EXPECT_THROW(compute_heatmap_interp(grid, bad, 100, 100, 600, 400, 3, 800'000), HeatmapRenderError);
}

// ---------------------------------------------------------------- diffusion

// Brute-force reference: separable Gaussian in double, strikes first, mirrored edges.
Grid2D<float> reference_blur(const Grid2D<float>& in, double sigma_x, double sigma_y) {
    // Blurs along one axis and returns a new array, so a sum never reads cells this pass has
    // already written. The same code serves both axes; only the length, the moving index and the
    // address change.
    const auto pass = [](const std::vector<double>& src, std::size_t rows, std::size_t cols, double sigma,
                         bool vertical) {
        const std::size_t n = vertical ? rows : cols;
        // Written as a negation so that a NaN sigma also skips the pass, as 0 and negative values
        // do.
        if (!(sigma > 0)) return src;
        // The window reaches trunc(4 * sigma + 0.5) cells to each side, for example 5 at sigma 1.2
        // (5.3 truncated), and no further than the length of the axis.
        const auto radius = static_cast<long>(std::min(std::trunc(4 * sigma + 0.5), static_cast<double>(n)));
        std::vector<double> w;
        double sum = 0;
        // emplace_back returns the weight just stored, so one expression both fills the kernel and
        // sums it. Dividing by that sum below makes the weights add up to 1.
        for (long k = -radius; k <= radius; ++k) sum += w.emplace_back(std::exp(-k * k / (2 * sigma * sigma)));
        // Reflects an index with the edge cell repeated. For n = 6 the period is 12: -1 becomes 11
        // and then 12 - 1 - 11 = 0, while 6 becomes 12 - 1 - 6 = 5. Reading mirrored cells keeps
        // the full kernel in use at the borders, so no weight is lost there.
        const auto mirror = [&](long i) {
            const long p = 2 * static_cast<long>(n);
            // In C++ the remainder of a negative number is negative, hence the added period and
            // the second remainder.
            long m = ((i % p) + p) % p;
            return m < static_cast<long>(n) ? m : p - 1 - m;
        };
        std::vector<double> out(src.size());
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) {
                double acc = 0;
                for (long k = -radius; k <= radius; ++k) {
                    const long i = mirror((vertical ? static_cast<long>(r) : static_cast<long>(c)) + k);
                    acc += w[k + radius] / sum * src[vertical ? i * cols + c : r * cols + i];
                }
                out[r * cols + c] = acc;
            }
        return out;
    };
    std::vector<double> v(in.values().begin(), in.values().end());
    // The inner call runs first, so strikes are blurred before time. Both passes stay in double.
    v = pass(pass(v, in.rows(), in.cols(), sigma_y, true), in.rows(), in.cols(), sigma_x, false);
    Grid2D<float> out(in.rows(), in.cols());
    // Clamping and rounding to float happen once, after both passes; the blur under test clamps
    // its filtered result to -1..1 as well.
    for (std::size_t i = 0; i < v.size(); ++i) out.mutable_data()[i] = static_cast<float>(std::clamp(v[i], -1.0, 1.0));
    return out;
}

TEST(HeatmapRenderBlur, RadiusAndMirroredEdges) {
    // An impulse reaches exactly R = trunc(4 sigma + 0.5) pixels: 8 at sigma 2.0, 5 at 1.2.
    for (const auto& [sigma, radius] : {std::pair{2.0, 8}, std::pair{1.2, 5}}) {
        Grid2D<float> line(1, 41);
        // All cells but one are zero, so a pixel outside the window sums zeros and stays exactly
        // 0, which lets the check read the reach from the sign alone. The impulse in the middle of
        // 41 cells leaves 20 on each side, more than the largest radius of 8, so no reflection
        // interferes.
        line.mutable_data()[20] = 1.0f;
        const Grid2D<float> out = apply_heatmap_blur(line, sigma, 1.0, 0.0);  // no vertical pass
        for (int x = 0; x < 41; ++x) EXPECT_EQ(out(0, x) > 0.0f, std::abs(x - 20) <= radius) << sigma << " " << x;
    }
    // Against the reference on a small image with both passes, including a radius beyond the
    // axis (capped) on the short vertical axis.
    Grid2D<float> img(6, 23);
    // The amplitude of 0.9 keeps the image inside -1..1, so the comparison measures the filter and
    // not the clamp.
    for (std::size_t i = 0; i < img.size(); ++i) img.mutable_data()[i] = static_cast<float>(std::sin(i * 0.7) * 0.9);
    // At sigma 9.6 the radius across time would be 38 and is capped at the 23 columns.
    for (const auto& [sigma, px_per_row] : {std::pair{1.5, 10.0}, std::pair{3.0, 40.0}, std::pair{9.6, 100.0}}) {
        const Grid2D<float> out = apply_heatmap_blur(img, sigma, 1.2, px_per_row);
        // The strike sigma comes from the same helper the renderer offers, so this comparison
        // covers kernel, edges and pass order, not the formula for that sigma.
        const Grid2D<float> want = reference_blur(img, sigma, _sigma_y(sigma, 1.2, px_per_row));
        for (std::size_t i = 0; i < img.size(); ++i) ASSERT_NEAR(out.data()[i], want.data()[i], 2e-6) << sigma << " " << i;
    }
    // Weights sum to 1: a flat image stays flat, even with the radius capped.
    const Grid2D<float> flat(5, 7, 0.3f);
    // Sigma 1e6 asks for a radius of 4,000,000 on a 7-column image. The cap keeps the kernel
    // short, and since the weights are normalised after capping the level of 0.3 must hold.
    const Grid2D<float> spread = apply_heatmap_blur(flat, 1e6, 1.2, 10.0);
    for (const float v : spread.values()) EXPECT_NEAR(v, 0.3f, 1e-6);
}

TEST(HeatmapRenderBlur, ThresholdClampNanAndFreshArrays) {
    // The first two values lie outside -1..1 and serve as a marker: they survive if the filter is
    // bypassed and turn into 1 and -1 if it runs.
    const Grid2D<float> wide = row_of({1.5f, -2.0f, 0.25f, 0.0f, 0.5f});
    const Grid2D<float> copy = apply_heatmap_blur(wide, 0.05, 1.2, 10.0);
    EXPECT_TRUE(same_bits(copy, wide));  // unfiltered, unclamped
    EXPECT_FALSE(copy.shares_storage_with(wide));
    // Just above the threshold the filter runs, but trunc(4 * 0.06 + 0.5) is 0, so the kernel is a
    // single weight of 1. The clamp is then the one visible effect.
    const Grid2D<float> clamped = apply_heatmap_blur(wide, 0.06, 1.2, 10.0);
    EXPECT_FALSE(clamped.shares_storage_with(wide));
    EXPECT_EQ(std::vector<float>(clamped.values().begin(), clamped.values().end()),
              (std::vector<float>{1.0f, -1.0f, 0.25f, 0.0f, 0.5f}));
    EXPECT_EQ(wide(0, 0), 1.5f);

    // A NaN spreads by the radius in each pass (sigma 1.0: R 4 across time; no strike pass).
    Grid2D<float> line(1, 20, 0.1f);
    line.mutable_data()[10] = NaN;
    const Grid2D<float> out = apply_heatmap_blur(line, 1.0, 1.2, 1.0);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(std::isnan(out(0, x)), std::abs(x - 10) <= 4) << x;
}

// ---------------------------------------------------------------- colour mapping

TEST(HeatmapRenderLut, BinTable) {
    const SharedLut lut = index_table();
    // The bin is (v + 1) * 255.5, truncated and held to 0..511. So 0.001 gives 255.76 and bin 255,
    // 0.002 gives 256.01 and bin 256, and 0.9999 gives 510.97 and bin 510; bin 511 needs a value
    // of 1 or more.
    const std::vector<std::pair<float, std::uint32_t>> bins = {
        {0.0f, 255},  {0.001f, 255}, {0.002f, 256}, {-0.002f, 254}, {1.0f, 511},
        {0.9999f, 510}, {-1.0f, 0},  {1.7f, 511},   {-3.0f, 0},
    };
    std::vector<float> values;
    for (const auto& b : bins) values.push_back(b.first);
    // Gamma 1.005 has to act as 1. If the power were applied, 0.002 would become about 0.00194 and
    // fall into bin 255 instead of the expected 256.
    for (const double gamma : {1.0, 1.005}) {
        const Grid2D<std::uint32_t> px = map_heatmap_lut(row_of(values), gamma, *lut);
        for (std::size_t i = 0; i < bins.size(); ++i)
            EXPECT_EQ(px(0, i), 0xFF000000u | bins[i].second) << bins[i].first << " at gamma " << gamma;
    }
    // The power keeps the sign: at gamma 2, 0.5 -> 0.25 and -0.5 -> -0.25.
    const Grid2D<std::uint32_t> sq = map_heatmap_lut(row_of({0.5f, -0.5f}), 2.0, *lut);
    EXPECT_EQ(sq(0, 0) & 0xFFFF, static_cast<std::uint32_t>(1.25f * 255.5f));
    EXPECT_EQ(sq(0, 1) & 0xFFFF, static_cast<std::uint32_t>(0.75f * 255.5f));
    // Values that are not numbers stay inside the table: NaN the zero colour, infinities the ends.
    const float inf = std::numeric_limits<float>::infinity();
    // Focus 0.8 is on here, so the read-back also covers the opacity of such values: a NaN fades
    // like a zero cell, while the infinities count as full magnitude and stay opaque.
    const Grid2D<std::uint32_t> odd = map_heatmap_lut(row_of({NaN, inf, -inf}), 0.34, *lut, {}, 0.8);
    EXPECT_EQ(odd(0, 0) & 0xFFFF, 255u * 28 / 100);  // zero colour at the zero cell's opacity 0.28
    EXPECT_EQ(odd(0, 1), 0xFF0001FFu);
    EXPECT_EQ(odd(0, 2), 0xFF000000u);
    // With no entries there is no valid bin to read, so an empty table is refused.
    EXPECT_THROW(map_heatmap_lut(row_of({0.0f}), 1.0, std::span<const std::uint32_t>()), HeatmapRenderError);
}

TEST(HeatmapRenderLut, LargeSurfacesIndexExactlyAsEachValueWould) {
    // Big surfaces look the power up by steps of the value's bit pattern; every value must land
    // in the bin its own power gives, the bin edges included.
    std::vector<float> values;
    // Steps of 0.00001 from -1.2 to 1.2 give 240,001 values, enough for a large surface, and run
    // past both ends so the clamp is exercised too.
    for (int i = -120'000; i <= 120'000; ++i) values.push_back(static_cast<float>(i) / 100'000.0f);
    // Growing by a factor of 1.37 spreads samples over many float exponents close to zero, where a
    // power below 1 is steepest and an even spacing would place few values.
    for (float v = 1e-30f; v < 1e-2f; v *= 1.37f) values.insert(values.end(), {v, -v});
    values.insert(values.end(), {0.0f, -0.0f, NaN, std::numeric_limits<float>::infinity()});
    const Grid2D<float> img = row_of(values);
    for (const double gamma : {std::pow(3.0, -0.98), 0.7, 1.5, 3.0}) {
        const HeatmapLutIndex index = heatmap_lut_index(img, gamma, LUT_SIZE);
        const auto g = static_cast<float>(gamma);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float v = values[i];
            // The power is taken of the magnitude and the sign put back, since std::pow of a
            // negative base with a fractional exponent is NaN.
            const float m = v > 0 ? std::pow(v, g) : (v < 0 ? -std::pow(-v, g) : 0.0f);
            const float f = (m + 1.0f) * 255.5f;
            // NaN is sorted out before the cast, because converting a NaN to int is undefined. It
            // gets bin 255, the same as 0.
            const int want = std::isnan(v) ? 255 : static_cast<int>(std::clamp(f, 0.0f, 511.0f));
            ASSERT_EQ(index.indices(0, i), want) << v << " at gamma " << gamma;
        }
    }
}

TEST(HeatmapRenderLut, FocusOpacities) {
    // One word in every entry, so a pixel shows only the opacity.
    std::vector<std::uint32_t> lut(LUT_SIZE, 0xFFFFFFFFu);
    // The opacity is 1 - 0.9 * amp * (1 - c^2.5) with c = |v| / 0.7, at most 1. For v = 0.35 at
    // Focus 0.8, c is 0.5 and c^2.5 about 0.177, so the opacity is 1 - 0.72 * 0.823 = 0.407, and
    // 255 times that truncates to 103.
    const auto alpha = [&](float v, double amp) {
        return map_heatmap_lut(row_of({v}), 1.0, lut, {}, amp)(0, 0) >> 24;
    };
    // If Focus were already on at 0.01, a zero cell would have opacity 0.991 and read 252.
    EXPECT_EQ(alpha(0.0f, 0.01), 255u);   // Focus off at 0.01
    EXPECT_EQ(alpha(0.0f, 0.02), 250u);   // 0.982
    EXPECT_EQ(alpha(0.0f, 0.8), 71u);     // 0.28
    EXPECT_EQ(alpha(0.35f, 0.8), 103u);   // about 0.407
    EXPECT_EQ(alpha(0.7f, 0.8), 255u);
    EXPECT_EQ(alpha(-0.9f, 0.8), 255u);
    EXPECT_EQ(alpha(0.0f, 1.0), 25u);     // 0.1
    EXPECT_EQ(alpha(0.0f, 7.0), 25u);     // strength beyond full counts as full
    // Every byte scales and truncates: 0xFF336699 at 0.5 (a zero cell at Focus 5/9).
    const std::vector<std::uint32_t> one(LUT_SIZE, 0xFF336699u);
    // The colour bytes shrink along with alpha, as premultiplied pixels need: 0xFF becomes 127,
    // 0x33 (51) becomes 25, 0x66 (102) becomes 51 and 0x99 (153) becomes 76, fractions cut off.
    EXPECT_EQ(map_heatmap_lut(row_of({0.0f}), 1.0, one, {}, 0.5 / 0.9)(0, 0), 0x7F19334Cu);
}

TEST(HeatmapRenderLut, FocusScalesEveryByteOfEveryPixel) {
    // Many pixels of mixed words and magnitudes (the four-pixel path and its tail) against the
    // byte rule: each byte times the opacity in double precision, truncated.
    std::vector<std::uint32_t> lut(LUT_SIZE);
    for (std::size_t k = 0; k < LUT_SIZE; ++k) lut[k] = static_cast<std::uint32_t>(k * 2654435761u) | 0xFF000000u;
    std::vector<float> values;
    for (int i = 0; i < 1003; ++i) values.push_back(std::sin(i * 0.37f) * (i % 7 == 0 ? 1.0f : 0.6f));
    // Position 500 is a multiple of four, so the 16 cells fill four whole groups of opaque pixels.
    // The total becomes 1019, which leaves a tail of three pixels after the last full group.
    values.insert(values.begin() + 500, 16, -0.95f);  // a run of fully opaque cells
    const Grid2D<float> img = row_of(values);
    for (const double amp : {0.02, 0.5, 0.8, 1.0}) {
        const Grid2D<std::uint32_t> px = map_heatmap_lut(img, 1.0, lut, {}, amp);
        const auto k = static_cast<float>(amp * 0.9);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Float and double are mixed on purpose: the curve and strength are computed in float
            // and widened just for the byte product. Truncation makes the comparison exact, so
            // another precision here could move a byte by one.
            float c = std::fabs(values[i]) / 0.7f;
            c = std::min(c, 1.0f);
            const double op = 1.0f - k * (1.0f - c * c * std::sqrt(c));
            // The table can be indexed without a clamp: gamma is 1 and the values stay within
            // -1..1.
            const std::uint32_t word = lut[static_cast<std::size_t>((values[i] + 1.0f) * 255.5f)];
            std::uint32_t want = 0;
            for (const int at : {24, 16, 8, 0})
                want |= static_cast<std::uint32_t>(static_cast<double>(word >> at & 0xFFu) * op) << at;
            ASSERT_EQ(px(0, i), want) << i << " at Focus " << amp;
        }
    }
}

TEST(HeatmapRenderLut, OutBufferAndCachedIndex) {
    const SharedLut lut = index_table();
    Grid2D<float> img(3, 4);
    // Twelve values from -1 up to 0.83, with an exact 0 at the seventh cell, cover both signs and
    // the zero colour.
    for (std::size_t i = 0; i < img.size(); ++i) img.mutable_data()[i] = static_cast<float>(i) / 6.0f - 1.0f;
    const Grid2D<std::uint32_t> fresh = map_heatmap_lut(img, 0.34, *lut, {}, 0.8);

    Grid2D<std::uint32_t> buf(3, 4);
    const std::uint32_t* storage = buf.data();
    // Moving the buffer in hands over its storage. With the right shape it is filled in place, so
    // a caller can recolour repeatedly without a new allocation.
    Grid2D<std::uint32_t> same = map_heatmap_lut(img, 0.34, *lut, std::move(buf), 0.8);
    EXPECT_EQ(same.data(), storage);  // rewritten in place
    EXPECT_TRUE(same_bits(same, fresh));

    // A buffer of the wrong shape, still held elsewhere as well, can't be reused: the result gets
    // storage of its own and the old cells keep their 7.
    Grid2D<std::uint32_t> other(2, 4, 7u);
    const Grid2D<std::uint32_t> kept = other;
    const Grid2D<std::uint32_t> made = map_heatmap_lut(img, 0.34, *lut, other, 0.8);
    EXPECT_FALSE(made.shares_storage_with(kept));
    EXPECT_EQ(kept(0, 0), 7u);

    // A colour-only change through the cached index image equals the full mapping bit for bit.
    const HeatmapLutIndex index = heatmap_lut_index(img, 0.34, LUT_SIZE);
    // A cached index image depends on gamma and table size but not on the table's colours. A
    // palette or Focus change can reuse it, while a gamma change needs a new one.
    EXPECT_TRUE(index.serves(0.34, LUT_SIZE));
    EXPECT_FALSE(index.serves(0.35, LUT_SIZE));
    // Both exponents count as 1 and skip the power, so the bins are the same.
    EXPECT_TRUE(heatmap_lut_index(img, 1.0, LUT_SIZE).serves(1.004, LUT_SIZE));
    std::vector<std::uint32_t> warm(LUT_SIZE);
    for (std::size_t k = 0; k < LUT_SIZE; ++k) warm[k] = 0xFF000000u | static_cast<std::uint32_t>(k * 977 % 0xFFFFFF);
    // The copy lets both variants be compared: index makes colour_heatmap work out the Focus curve
    // from the image, with_curve supplies it ready made. Both have to match the direct mapping bit
    // for bit, also at strength 0, where Focus has no effect.
    HeatmapLutIndex with_curve = index;
    add_focus_curve(with_curve, img);
    ASSERT_EQ(with_curve.focus_curve.rows(), img.rows());
    for (const double amp : {0.0, 0.3, 1.0}) {
        const Grid2D<std::uint32_t> want = map_heatmap_lut(img, 0.34, warm, {}, amp);
        EXPECT_TRUE(same_bits(colour_heatmap(img, index, warm, {}, amp), want)) << amp;
        EXPECT_TRUE(same_bits(colour_heatmap(img, with_curve, warm, {}, amp), want)) << amp;
    }

    // The colour bar maps in double precision through the same bins.
    const Grid2D<double> bar = Grid2D<double>::from_rows({{-1.0, 0.0, 0.002, 1.0}});
    const Grid2D<std::uint32_t> bar_px = map_heatmap_lut(bar, 1.0, *lut);
    EXPECT_EQ(bar_px(0, 0), 0xFF000000u);
    EXPECT_EQ(bar_px(0, 1), 0xFF0000FFu);
    EXPECT_EQ(bar_px(0, 2), 0xFF000100u);
    EXPECT_EQ(bar_px(0, 3), 0xFF0001FFu);
}

TEST(HeatmapRenderLut, BoundedHueDrift) {
    // The results fit half the arc minus 25, with the arc measured downwards from the first hue to
    // the second and wrapped at 360. From 120 to 2 the arc is 118, so the cap is 59 - 25 = 34.
    // From 165 to 270 it is 255 and the cap of 102.5 leaves the requested 100 alone.
    EXPECT_DOUBLE_EQ(bounded_hue_drift(120, 2, 100), 34.0);
    EXPECT_DOUBLE_EQ(bounded_hue_drift(165, 270, 100), 100.0);  // cap 102.5
    EXPECT_DOUBLE_EQ(bounded_hue_drift(2, 120, 100), 96.0);     // arc 242
    EXPECT_DOUBLE_EQ(bounded_hue_drift(200, 200, 100), 0.0);
    EXPECT_DOUBLE_EQ(bounded_hue_drift(50, 0, 100), 0.0);
    // Here the cap would be 20 - 25 = -5; it is held at 0 so that a short arc can't reverse the
    // drift. Negative requests and NaN hues also give 0.
    EXPECT_DOUBLE_EQ(bounded_hue_drift(40, 0, 100), 0.0);
    EXPECT_DOUBLE_EQ(bounded_hue_drift(120, 2, -5), 0.0);
    EXPECT_DOUBLE_EQ(bounded_hue_drift(std::nan(""), 2, 100), 0.0);
}

TEST(HeatmapRenderLatestTick, MatchesTheSurfaceColumn) {
    // A one-column grid renders every surface column as the band does.
    const Grid2D<double> grid = ramp(5, 1);
    const std::vector<double> column{grid(0, 0), grid(1, 0), grid(2, 0), grid(3, 0), grid(4, 0)};
    const SharedLut lut = index_table();
    for (const Sampling sampling : {Sampling::smooth, Sampling::nearest}) {
        const HeatmapInterp surface = compute_heatmap_interp(grid, std::vector<double>{0}, 0, 0, 1, 23, 1, 800'000,
                                                             sampling);
        // Sigma 0 makes the blur step a plain copy, so this chain is the full surface path reduced
        // to one column: upsample, blur, colour. The band must follow the same steps or it would
        // show a seam next to the surface.
        const Grid2D<float> blurred = apply_heatmap_blur(surface.interp, 0.0, 1.2, surface.px_per_row);
        const Grid2D<std::uint32_t> want = map_heatmap_lut(blurred, 0.5, *lut, {}, 0.8);
        const Grid2D<std::uint32_t> band = render_latest_tick(column, 23, sampling, 0.0, 1.2, 0.5, *lut, 0.8);
        ASSERT_EQ(band.rows(), 23u);
        ASSERT_EQ(band.cols(), 1u);
        EXPECT_TRUE(same_bits(band, want));
    }
    // With a blur only the strike axis diffuses.
    const Grid2D<std::uint32_t> soft = render_latest_tick(column, 40, Sampling::nearest, 30.0, 1.2, 1.0, *lut);
    // Sigma 30 is wide against 40 pixels, yet the two ends must still differ: the band is softened
    // along strikes, not averaged to one colour.
    EXPECT_NE(soft(0, 0), soft(39, 0));
    EXPECT_THROW(render_latest_tick({}, 10, Sampling::smooth, 0, 1.2, 1, *lut), HeatmapRenderError);
}

// ---------------------------------------------------------------- zero contour

using Points = std::vector<ContourPoint>;

TEST(HeatmapRenderContour, CellCasesAndSaddles) {
    struct Case {
        const char* name;
        Grid2D<float> img;
        double s_lo, s_hi;
        std::vector<Points> expected;
    };
    // The first coordinate of a point is the fraction of the width, so a crossing halfway between
    // two columns is 0.5. A closed outline repeats its first point at the end. In the saddles the
    // signs alternate around the cell, so all four edges are crossed and the cell gives two
    // separate segments. A cell equal to the level is not above it, which is why an image of zeros
    // and negatives has no contour.
    const std::vector<Case> cases = {
        {"vertical", Grid2D<float>::from_rows({{-1, 1}, {-1, 1}}), 4990, 5010, {{{0.5, 5005.0}, {0.5, 5000.0}}}},
        {"closed",
         Grid2D<float>::from_rows({{-1, -1, -1}, {-1, 1, -1}, {-1, -1, -1}}),
         4985,
         5015,
         {{{0.75, 5005.0}, {0.5, 5010.0}, {0.25, 5005.0}, {0.5, 5000.0}, {0.75, 5005.0}}}},
        {"saddle 10",
         Grid2D<float>::from_rows({{1, -1}, {-1, 1}}),
         4990,
         5010,
         {{{0.5, 5005.0}, {1.0, 5005.0}}, {{0.5, 5000.0}, {0.0, 5005.0}}}},
        {"saddle 5",
         Grid2D<float>::from_rows({{-1, 1}, {1, -1}}),
         4990,
         5010,
         {{{0.5, 5005.0}, {0.0, 5005.0}}, {{1.0, 5005.0}, {0.5, 5000.0}}}},
        {"all above", Grid2D<float>::from_rows({{1, 1}, {1, 1}}), 4990, 5010, {}},
        {"at or below", Grid2D<float>::from_rows({{0, -1}, {0, 0}}), 4990, 5010, {}},
        {"one strike row", Grid2D<float>::from_rows({{-1, 1}, {-1, 1}}), 0, 14, {}},
        {"span of one step", Grid2D<float>::from_rows({{-1, 1}, {-1, 1}}), 0, 10, {}},
        {"too small", Grid2D<float>::from_rows({{-1, 1}}), 4990, 5010, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(iso_polylines(c.img, 0.0, c.s_lo, c.s_hi, 10.0), c.expected) << c.name;

    // A step of 0 or below is 5; absent inputs give nothing.
    const Grid2D<float> v = Grid2D<float>::from_rows({{-1, 1}, {-1, 1}});
    EXPECT_EQ(iso_polylines(v, 0.0, 4995, 5005, 0.0), iso_polylines(v, 0.0, 4995, 5005, 5.0));
    EXPECT_EQ(iso_polylines(v, 0.0, 4995, 5005, -3.0).size(), 1u);
    EXPECT_TRUE(iso_polylines(v, 0.0, std::nullopt, 5010, 10.0).empty());
    EXPECT_TRUE(iso_polylines(Grid2D<float>(), 0.0, 4990, 5010, 10.0).empty());
    // A level other than 0 shifts the crossing.
    EXPECT_EQ(iso_polylines(v, 0.5, 4990, 5010, 10.0), (std::vector<Points>{{{0.75, 5005.0}, {0.75, 5000.0}}}));
}

TEST(HeatmapRenderContour, SamplingStrideAndLongLines) {
    // 4 x 1000: sampled every 3 pixels (columns 0, 3 ... 999), the crossing between 498 and 501.
    Grid2D<float> img(4, 1000);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t x = 0; x < 1000; ++x) img.mutable_row(r)[x] = x < 500 ? -1.0f : 1.0f;
    const std::vector<Polyline> lines = iso_polylines(img, 0.0, 4990, 5030, 10.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 4u);  // one chained line through three cells
    // Columns 498 and 501 hold -1 and 1, so the crossing lies at 499.5. Dividing by the last
    // column, 999, and not by the count maps the image edges to 0 and 1.
    for (const ContourPoint& p : lines[0]) EXPECT_DOUBLE_EQ(p.t, (498 + 0.5 * 3) / 999.0);
    // 599 columns are sampled at every pixel.
    Grid2D<float> narrow(2, 599, -1.0f);
    // A ridge one pixel wide is crossed on both sides, at 299.5 and 300.5, which gives two lines.
    // Sampling every second or third column could miss it or move its crossings.
    narrow.mutable_row(0)[300] = narrow.mutable_row(1)[300] = 1.0f;
    const std::vector<Polyline> two = iso_polylines(narrow, 0.0, 4990, 5010, 10.0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0][0].t, 299.5 / 598.0);
}

TEST(HeatmapRenderContour, NanEndpointLogsAndGivesNothing) {
    test::LogCapture log;
    // The NaN corner makes an interpolated crossing NaN as well. The failure stays inside
    // iso_polylines: it is logged at debug level and the whole contour is dropped, so a bad cell
    // doesn't reach the caller as an exception.
    const Grid2D<float> img = Grid2D<float>::from_rows({{NaN, 1}, {-1, 1}});
    EXPECT_TRUE(iso_polylines(img, 0.0, 4990, 5010, 10.0).empty());
    EXPECT_TRUE(log.contains("[HEATMAP] Iso contour error: ", "DEBUG")) << log.dump();
    // Emptied so that the last check can't be satisfied by the message of the first call.
    log.clear();
    EXPECT_TRUE(iso_polylines(img, 0.0, std::nullopt, std::nullopt, 10.0).empty());
    EXPECT_TRUE(iso_polylines(Grid2D<float>::from_rows({{-1, 1}, {-1, 1}}), 0.0,
                              std::numeric_limits<double>::quiet_NaN(), 5010, 10.0)
                    .empty());
    EXPECT_TRUE(log.contains("[HEATMAP] Iso contour error: "));
}

TEST(HeatmapRenderContour, ChainingOrderAndBranches) {
    // The strike is fixed at 1, so segments join purely by their time coordinate.
    const auto seg = [](double t0, double t1) { return ContourSegment{{t0, 1.0}, {t1, 1.0}}; };
    // Given out of order: 0-1, 2-3, 1-2 chain into one line in the first segment's direction.
    const std::vector<ContourSegment> line{seg(0, 0.1), seg(0.2, 0.3), seg(0.1, 0.2)};
    EXPECT_EQ(chain_segments(line), (std::vector<Polyline>{{{0, 1}, {0.1, 1}, {0.2, 1}, {0.3, 1}}}));
    // Growth at the head puts points in front.
    const std::vector<ContourSegment> head{seg(0.1, 0.2), seg(0.0, 0.1)};
    EXPECT_EQ(chain_segments(head), (std::vector<Polyline>{{{0, 1}, {0.1, 1}, {0.2, 1}}}));
    // Three segments meeting in one point: the lowest unused index continues, the last starts
    // its own polyline.
    const std::vector<ContourSegment> fork{seg(0, 0.5), seg(0.5, 0.6), seg(0.5, 0.7)};
    EXPECT_EQ(chain_segments(fork), (std::vector<Polyline>{{{0, 1}, {0.5, 1}, {0.6, 1}}, {{0.5, 1}, {0.7, 1}}}));
    // A NaN end can't be matched with a neighbour, so chaining refuses it with an exception;
    // iso_polylines, by contrast, returns an empty result.
    const std::vector<ContourSegment> bad{ContourSegment{{NaN, 1.0}, {0.0, 1.0}}};
    EXPECT_THROW(chain_segments(bad), HeatmapRenderError);
}

// ---------------------------------------------------------------- read-out

TEST(HeatmapRenderReadout, SignedWhole) {
    // Halves round to even, so 2.5 and 1.5 both give +2 and -0.5 gives 0. The sign follows the
    // rounded number, which keeps a small negative value from reading as -0, and the grouping does
    // too: -999.6 becomes -1,000.
    const std::pair<double, const char*> cases[] = {
        {0.49, "0"},     {-0.49, "0"},        {0.4, "0"},           {-0.5, "0"},   {1.5, "+2"},
        {2.5, "+2"},     {1000, "+1,000"},    {-999.6, "-1,000"},   {1234.6, "+1,235"},
        {-1234567, "-1,234,567"}, {999, "+999"}, {123456789012.0, "+123,456,789,012"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(signed_whole(value), text) << value;
    EXPECT_THROW(signed_whole(std::nan("")), HeatmapRenderError);
    EXPECT_THROW(signed_whole(std::numeric_limits<double>::infinity()), HeatmapRenderError);
    // Finite, but far too large to be written as a whole number of units, so it is refused like
    // NaN and infinity.
    EXPECT_THROW(signed_whole(1e300), HeatmapRenderError);
}

// ---------------------------------------------------------------- render jobs

HeatmapInterpJob sample_job() {
    HeatmapInterpJob job;
    job.gen = 7;
    Grid2D<double> grid(6, 40);
    // The sine changes sign along time and the factor flips between the third and fourth row, so
    // the zero contour has crossings in both directions.
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t c = 0; c < 40; ++c) grid.mutable_row(r)[c] = std::sin(0.3 * c) * (r < 3 ? 1.0 : -1.0) * 0.8;
    job.args.grid = grid;
    auto epochs = std::make_shared<std::vector<double>>();
    // Snapshots are 10 s apart except between columns 29 and 30, where the step is 3010 s; this
    // yields the one gap the job has to report.
    for (int c = 0; c < 40; ++c) epochs->push_back(1000.0 + 10.0 * c + (c >= 30 ? 3000.0 : 0.0));  // one gap
    job.args.epochs = epochs;
    // The widget size lies below the render floor, so the result is expected at 600 x 400 and not
    // at 300 x 120.
    job.args.width = 300;
    job.args.height = 120;
    job.tail.blur_sigma = 1.6;
    // The span of 30 over six rows makes 5 per row, the strike step the contour check uses.
    job.tail.strike_lo = 4972.5;
    job.tail.strike_hi = 5002.5;
    job.tail.gamma = 0.34;
    job.tail.lut_arr = index_table();
    job.tail.amp_strength = 0.8;
    job.tail.lut_gen = 3;
    job.tail.zero_contour = true;
    return job;
}

TEST(HeatmapRenderJob, FullRenderEchoesAndFillsThePayload) {
    const HeatmapInterpJob job = sample_job();
    const Grid2D<double> grid_before = job.args.grid.clone();
    const HeatmapRenderResult out = job.run();
    EXPECT_EQ(out.gen, 7);
    EXPECT_EQ(out.lut_gen, 3);
    EXPECT_EQ(out.blur_sigma, 1.6);
    EXPECT_EQ(out.s_lo, 4972.5);
    EXPECT_EQ(out.s_hi, 5002.5);
    EXPECT_EQ(out.interp.cols(), 600u);
    EXPECT_EQ(out.interp.rows(), 400u);
    ASSERT_EQ(out.gap_positions.size(), 1u);
    ASSERT_TRUE(out.payload.preblur);
    EXPECT_DOUBLE_EQ(out.payload.px_per_row, 400.0 / 6.0);
    // The payload keeps the surface from before the blur. Blurring it again with the same settings
    // must give interp exactly, which is what lets a later job change sigma without repeating the
    // upsample.
    EXPECT_TRUE(same_bits(out.interp, apply_heatmap_blur(*out.payload.preblur, 1.6, 1.2, out.payload.px_per_row)));
    ASSERT_TRUE(out.payload.colored);
    EXPECT_TRUE(same_bits(*out.payload.colored, map_heatmap_lut(out.interp, 0.34, *job.tail.lut_arr, {}, 0.8)));
    ASSERT_TRUE(out.payload.lut_index);
    EXPECT_TRUE(out.payload.lut_index->serves(0.34, LUT_SIZE));
    EXPECT_FALSE(out.payload.zero_contours.empty());
    // The contour is traced on the blurred surface, so it follows what is drawn and not the raw
    // cells.
    EXPECT_EQ(out.payload.zero_contours, iso_polylines(out.interp, 0.0, 4972.5, 5002.5, 5.0));
    EXPECT_TRUE(same_bits(job.args.grid, grid_before));

    HeatmapInterpJob bare = sample_job();
    // Without a table the colour stage is skipped along with its cached index, while the surface
    // itself must come out the same.
    bare.tail.lut_arr = nullptr;
    bare.tail.zero_contour = false;
    const HeatmapRenderResult plain = bare.run();
    EXPECT_FALSE(plain.payload.colored);
    EXPECT_FALSE(plain.payload.lut_index);
    EXPECT_TRUE(plain.payload.zero_contours.empty());
    EXPECT_TRUE(same_bits(plain.interp, out.interp));

    HeatmapInterpJob broken = sample_job();
    // One time too few for the 40 columns. The try block is used instead of EXPECT_THROW because
    // the message, with both counts, is checked as well.
    broken.args.epochs = std::make_shared<std::vector<double>>(39, 0.0);
    try {
        (void)broken.run();
        ADD_FAILURE() << "a grid of 40 columns with 39 epochs rendered";
    } catch (const HeatmapRenderError& e) {
        EXPECT_STREQ(e.what(), "heatmap epochs hold 39 times for a grid of 40 columns");
    }
}

TEST(HeatmapRenderJob, BlurOnlyReusesThePreblurSurface) {
    const HeatmapRenderResult full = sample_job().run();
    HeatmapBlurJob blur;
    blur.gen = 8;
    blur.preblur = *full.payload.preblur;
    blur.gaps = full.gap_positions;
    blur.px_per_row = full.payload.px_per_row;
    blur.tail = sample_job().tail;
    // Gaps and pixels per row travel with the job, because a blur-only run has no epochs or source
    // grid to derive them from.
    blur.tail.blur_sigma = 6.0;
    const Grid2D<float> preblur_before = blur.preblur.clone();

    // The job runs several times with different sigmas. Each run has to start from the untouched
    // preblur surface; if a run blurred it in place, the effects would add up.
    const HeatmapRenderResult a = blur.run();
    blur.tail.blur_sigma = 2.0;
    const HeatmapRenderResult b = blur.run();
    EXPECT_EQ(a.gen, 8);
    // The caller already holds the unblurred surface, so the result leaves it out.
    EXPECT_FALSE(a.payload.preblur);
    EXPECT_EQ(a.payload.px_per_row, full.payload.px_per_row);
    EXPECT_EQ(a.gap_positions, full.gap_positions);
    EXPECT_EQ(b.gap_positions, full.gap_positions);
    EXPECT_EQ(a.blur_sigma, 6.0);
    EXPECT_FALSE(same_bits(a.interp, b.interp));
    EXPECT_TRUE(same_bits(blur.preblur, preblur_before));
    // The same sigma as the full render gives its surface again.
    blur.tail.blur_sigma = 1.6;
    EXPECT_TRUE(same_bits(blur.run().interp, full.interp));
}

}  // namespace
}  // namespace pelko::heatmap_render
