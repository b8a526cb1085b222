/*
 * Turns a grid of strikes by times into a coloured pixel image and zero-contour polylines.
 * compute_heatmap_interp resamples the grid to pixel size and blanks recording gaps,
 * apply_heatmap_blur smooths the result, lut_index_of turns values into colour-table positions,
 * and colour_of looks up the words and fades weak cells. iso_polylines traces its lines on the
 * same blurred surface. _finish_render runs the steps after resampling, so HeatmapInterpJob does
 * the whole chain while HeatmapBlurJob starts from a surface that is already resampled. Unusable
 * grids, times or tables throw, whereas an error in the contour is logged and yields no lines.
 */
#include "gui/charts/heatmap_render.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <exception>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/logger.h"
#include "utils/math_utils.h"

namespace pelko::heatmap_render {
namespace {

Logger render_log() { return get_logger("gui.panels.heatmap_render"); }

// Largest double magnitude that converts to int64 without overflow.
constexpr double INT64_SAFE = 9.0e18;

template <class T>
T clamp_keep_nan(T v, T lo, T hi) {
    // Both comparisons are false for NaN, so it falls through unchanged.
    return v < lo ? lo : (v > hi ? hi : v);
}

// Index of sample i of an axis of n samples mirrored beyond both edges including the edge
// sample (... c b a | a b c ... | c b a ...), for any i.
std::ptrdiff_t reflect(std::ptrdiff_t i, std::ptrdiff_t n) {
    // Needs n of at least 1. For n = 3 the period is 6: i = -1 gives m = 5 and index 0, and i = 3
    // gives m = 3 and index 2. The % operator keeps the sign of i, hence the correction for a
    // negative m.
    const std::ptrdiff_t period = 2 * n;
    std::ptrdiff_t m = i % period;
    if (m < 0) m += period;
    return m < n ? m : period - 1 - m;
}

// Half of a symmetric Gaussian kernel: weights[k] for k = 0..R, normalised so that the full
// kernel (-R..R) sums to 1. R = trunc(4 sigma + 0.5), capped at the axis length; an axis whose
// sigma is not positive gets R = 0 (the identity).
std::vector<float> half_kernel(double sigma, std::size_t axis_len) {
    // The negated test also catches a NaN sigma. Callers look for size() > 1 to decide whether an
    // axis needs filtering at all.
    if (!(sigma > 0.0) || axis_len == 0) return {1.0f};
    const double reach = 4.0 * sigma + 0.5;
    const double cap = static_cast<double>(axis_len);
    // An infinite reach cannot be cast to an integer, so it takes the axis length directly. On a
    // long enough axis sigma 2 gives trunc(8.5) = 8, hence nine stored weights.
    const std::size_t radius =
        std::isfinite(reach) ? static_cast<std::size_t>(std::min(std::trunc(reach), cap)) : axis_len;
    std::vector<double> w(radius + 1);
    double sum = 0.0;
    for (std::size_t k = 0; k <= radius; ++k) {
        const double kd = static_cast<double>(k);
        w[k] = std::isfinite(sigma) ? std::exp(-kd * kd / (2.0 * sigma * sigma)) : 1.0;
        // Each weight but the centre one is applied on both sides, so it counts twice. Dividing by
        // this sum leaves a constant surface unchanged.
        sum += k == 0 ? w[k] : 2.0 * w[k];
    }
    std::vector<float> out(radius + 1);
    for (std::size_t k = 0; k <= radius; ++k) out[k] = static_cast<float>(w[k] / sum);
    return out;
}

// Filters each row of `src` (rows x n) along the row into `dst`.
void filter_rows(const float* src, float* dst, std::size_t rows, std::size_t n, const std::vector<float>& kernel) {
    const std::size_t radius = kernel.size() - 1;
    const auto r = static_cast<std::ptrdiff_t>(radius);
    // One padded row is reused for every row. The mirrored samples on both sides let the inner
    // loops run without edge tests.
    std::vector<float> pad(n + 2 * radius);
    constexpr std::size_t CHUNK = 1024;  // keeps the accumulator in L1 across the taps
    for (std::size_t row = 0; row < rows; ++row) {
        const float* in = src + row * n;
        float* __restrict out = dst + row * n;
        std::copy_n(in, n, pad.data() + radius);
        // The left pad stands for indices -radius to -1 and the right pad for n to n + radius - 1.
        // With radius 2, j = 0 fills the left pad from index -2, which mirrors to sample 1.
        for (std::size_t j = 0; j < radius; ++j) {
            const auto i = static_cast<std::ptrdiff_t>(j);
            pad[j] = in[reflect(i - r, static_cast<std::ptrdiff_t>(n))];
            pad[radius + n + j] = in[reflect(static_cast<std::ptrdiff_t>(n) + i, static_cast<std::ptrdiff_t>(n))];
        }
        const float* __restrict p = pad.data() + radius;
        // Within a chunk the centre weight is written first and each further tap is added in its
        // own pass, so out[x] needs no clearing beforehand.
        for (std::size_t x0 = 0; x0 < n; x0 += CHUNK) {
            const std::size_t x1 = std::min(n, x0 + CHUNK);
            const float w0 = kernel[0];
            for (std::size_t x = x0; x < x1; ++x) out[x] = w0 * p[x];
            for (std::size_t k = 1; k <= radius; ++k) {
                const float wk = kernel[k];
                // Shifted views of the padded row: x - k reaches down to -radius and x + k up to n
                // - 1 + radius, which is exactly what pad holds.
                const float* __restrict lo = p - k;
                const float* __restrict hi = p + k;
                for (std::size_t x = x0; x < x1; ++x) out[x] += wk * (lo[x] + hi[x]);
            }
        }
    }
}

// Filters every column of `src` (rows x cols) along the column into `dst`.
void filter_columns(const float* src, float* dst, std::size_t rows, std::size_t cols, const std::vector<float>& kernel) {
    const auto radius = static_cast<std::ptrdiff_t>(kernel.size() - 1);
    const auto n = static_cast<std::ptrdiff_t>(rows);
    for (std::ptrdiff_t row = 0; row < n; ++row) {
        // dst must not overlap src, because a source row is read again for later output rows after
        // its own output has been written.
        float* __restrict out = dst + row * static_cast<std::ptrdiff_t>(cols);
        const float* __restrict mid = src + row * static_cast<std::ptrdiff_t>(cols);
        const float w0 = kernel[0];
        for (std::size_t c = 0; c < cols; ++c) out[c] = w0 * mid[c];
        for (std::ptrdiff_t k = 1; k <= radius; ++k) {
            const float wk = kernel[static_cast<std::size_t>(k)];
            // The mirror is resolved once per tap and row, so whole rows are combined in memory
            // order and no padded copy of the surface is needed.
            const float* __restrict lo = src + reflect(row - k, n) * static_cast<std::ptrdiff_t>(cols);
            const float* __restrict hi = src + reflect(row + k, n) * static_cast<std::ptrdiff_t>(cols);
            for (std::size_t c = 0; c < cols; ++c) out[c] += wk * (lo[c] + hi[c]);
        }
    }
}

void clamp_unit(std::span<float> values) {
    // NaN survives the clamp and takes the bin of 0 later, in IndexRule.
    for (float& v : values) v = clamp_keep_nan(v, -1.0f, 1.0f);
}

// Half to even, the rounding of the nearest sampling and of the contour's strike rows.
double round_half_even(double v) {
    const double f = std::floor(v);
    // 2.5 gives 2 and 3.5 gives 4. For -0.5 the floor is -1 and odd, so the result is 0. Unlike
    // std::nearbyint this does not depend on the current rounding mode.
    const double diff = v - f;
    if (diff > 0.5) return f + 1.0;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

// Corner rows or columns of fractional coordinates: c0 = clamp(trunc(d), 0, max(n - 2, 0)),
// c1 = min(c0 + 1, n - 1), frac = float(d - c0); and the nearest index (half to even).
struct Corners {
    // Parallel vectors with one entry per output pixel along the axis.
    std::vector<std::uint32_t> c0, c1, nearest;
    std::vector<float> frac, inv_frac;  // f and 1 - f
};
Corners corners_of(const std::vector<double>& coords, std::size_t n) {
    Corners out;
    const std::size_t m = coords.size();
    out.c0.resize(m);
    out.c1.resize(m);
    out.nearest.resize(m);
    out.frac.resize(m);
    out.inv_frac.resize(m);
    // n must be at least 1. With n = 1 both corners are index 0, so a single row or column blends
    // with itself.
    const double hi0 = static_cast<double>(n >= 2 ? n - 2 : 0);
    const double hin = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < m; ++i) {
        // Casting a non-finite value to an integer is undefined, so such a coordinate reads as
        // position 0.
        const double d = std::isfinite(coords[i]) ? coords[i] : 0.0;
        // The cap at n - 2 keeps c1 on the axis. For n = 5, d = 4 gives c0 = 3, c1 = 4 and frac =
        // 1, which is exactly the last sample.
        const double c0 = std::clamp(std::trunc(d), 0.0, hi0);
        out.c0[i] = static_cast<std::uint32_t>(c0);
        out.c1[i] = std::min(out.c0[i] + 1, static_cast<std::uint32_t>(n - 1));
        out.nearest[i] = static_cast<std::uint32_t>(std::clamp(round_half_even(d), 0.0, hin));
        out.frac[i] = static_cast<float>(d - c0);
        out.inv_frac[i] = 1.0f - out.frac[i];
    }
    return out;
}

// ---- colour mapping

// The table index of one value: sign(v) |v|^gamma scaled onto [0, lut_max], truncated, clamped;
// NaN takes the bin of 0.
template <class T>
struct IndexRule {
    // Must stay declared ahead of half and top, and half ahead of zero: members are initialised in
    // declaration order and the later ones are computed from the earlier ones.
    std::uint16_t lut_max;
    T half, top, g;
    std::uint16_t zero;
    bool power;
    // lut_size has to lie in 1..65536 for lut_max to fit its type; lut_index_of checks that before
    // building a rule. A gamma within 0.01 of 1 counts as linear and skips the power.
    IndexRule(double gamma, std::size_t lut_size)
        : lut_max(static_cast<std::uint16_t>(lut_size - 1)),
          half(static_cast<T>(static_cast<double>(lut_max) * 0.5)),
          top(static_cast<T>(lut_max)),
          g(static_cast<T>(gamma)),
          zero(static_cast<std::uint16_t>(half)),
          power(std::fabs(gamma - 1.0) > 0.01) {}
    // With 256 entries half is 127.5. At gamma 1 a value of 0 gives index 127, 0.5 gives
    // trunc(191.25) = 191, and 1 reaches top and gives 255.
    std::uint16_t operator()(T v) const {
        T m = v;
        // A power of a negative base is NaN for a fractional exponent, so the sign is taken off
        // and put back. A NaN value fails both tests and becomes 0 here; on the linear path it
        // reaches the isnan test below.
        if (power) m = v > 0 ? std::pow(v, g) : (v < 0 ? -std::pow(-v, g) : T(0));
        const T f = (m + T(1)) * half;
        // The range is tested before the cast, since converting NaN or an out-of-range number to a
        // 16-bit integer is undefined.
        if (f >= T(0) && f < top) return static_cast<std::uint16_t>(f);  // finite, in range
        if (f >= top) return lut_max;
        return std::isnan(f) ? zero : 0;
    }
};

// The index of single-precision values as a step function of their bit patterns, per sign: the
// rule is monotone in the magnitude, so its few hundred steps are found once per gamma and every
// pixel costs a bucket lookup instead of a power. Gives exactly what the rule gives.
class FloatIndexSteps {
public:
    // The two signs get separate tables because the truncation in the rule does not mirror around
    // 0. After this the object is only read.
    explicit FloatIndexSteps(const IndexRule<float>& rule) : _rule(rule) {
        build(_pos, false);
        build(_neg, true);
    }
    std::uint16_t operator()(float v) const {
        // With the sign bit cleared, the bit patterns of IEEE floats order as integers in the same
        // way as the numbers they encode, so magnitudes can be compared and bucketed without
        // arithmetic on floats.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        const std::uint32_t mag = bits & 0x7FFFFFFFu;
        if (mag > INF_BITS) return _rule.zero;  // NaN
        const Side& side = (bits >> 31) ? _neg : _pos;
        const std::uint32_t b = mag >> BUCKET_SHIFT;
        // Starts from the value at the bucket's first pattern and then passes the steps between
        // there and mag. The sentinel ends that walk, as mag is at most INF_BITS here.
        std::uint16_t value = side.bucket_value[b];
        const Step* step = side.steps.data() + side.bucket_step[b];
        while (step->bits <= mag) value = (step++)->value;
        return value;
    }

private:
    static constexpr std::uint32_t INF_BITS = 0x7F800000u;
    // Dropping 17 bits leaves 64 buckets for each power of two, as each spans 2^23 patterns.
    // INF_BITS >> 17 is 16320, so there are 16321 buckets and infinity falls in the last one.
    static constexpr int BUCKET_SHIFT = 17;
    static constexpr std::uint32_t BUCKETS = (INF_BITS >> BUCKET_SHIFT) + 1;
    struct Step {
        std::uint32_t bits;   // first magnitude pattern with this value
        std::uint16_t value;
    };
    struct Side {
        std::vector<Step> steps;  // ascending, ending in a sentinel no pattern reaches
        // For each bucket, the value at its first pattern and the position in steps of the first
        // change after that pattern.
        std::vector<std::uint16_t> bucket_value, bucket_step;
    };

    // Applies the rule itself to a bit pattern, which is why the finished table agrees with it.
    std::uint16_t at(std::uint32_t mag, bool negative) const {
        const float v = std::bit_cast<float>(mag);
        return _rule(negative ? -v : v);
    }
    // Every pattern in (a, b] where the value changes, by bisection.
    void changes(std::uint32_t a, std::uint32_t b, std::uint16_t fa, std::uint16_t fb, bool negative,
                 std::vector<Step>& out) const {
        // Equal values at both ends mean no change in between, because the rule is monotone. That
        // cuts off whole ranges at once. If the ends differ and are neighbours, the change is at
        // b.
        if (fa == fb) return;
        if (b == a + 1) {
            out.push_back({b, fb});
            return;
        }
        // The lower half is searched first, so the steps are appended in ascending order, as the
        // walks in build and operator() require.
        const std::uint32_t mid = a + (b - a) / 2;
        const std::uint16_t fm = at(mid, negative);
        changes(a, mid, fa, fm, negative, out);
        changes(mid, b, fm, fb, negative, out);
    }
    void build(Side& side, bool negative) const {
        // changes leaves out the lower end of its interval, so the value at pattern 0 is taken
        // separately and seeds the first bucket.
        const std::uint16_t first = at(0, negative);
        changes(0, INF_BITS, first, at(INF_BITS, negative), negative, side.steps);
        // The sentinel also stops the loop below, which has no other bound on next.
        side.steps.push_back({UINT32_MAX, 0});
        side.bucket_value.resize(BUCKETS);
        side.bucket_step.resize(BUCKETS);
        std::uint16_t value = first;
        std::size_t next = 0;
        for (std::uint32_t b = 0; b < BUCKETS; ++b) {
            // A step lying exactly on the bucket's start is folded into bucket_value. Neither
            // value nor next is reset between buckets, so the steps are walked once in all.
            const std::uint32_t start = b << BUCKET_SHIFT;
            while (side.steps[next].bits <= start) value = side.steps[next++].value;
            side.bucket_value[b] = value;
            side.bucket_step[b] = static_cast<std::uint16_t>(next);
        }
    }

    // Kept by value for the NaN bin and for the calls to at during the build.
    IndexRule<float> _rule;
    Side _pos, _neg;
};

template <class T>
void focus_curve(const T* in, float* a, std::size_t n, double amp_power);

template <class T>
HeatmapLutIndex lut_index_of(const Grid2D<T>& interp, double gamma, std::size_t lut_size) {
    if (lut_size == 0) throw HeatmapRenderError("heatmap colour table is empty");
    // Positions are stored in 16 bits, whose largest value 65535 is the last position of a table
    // with 65536 entries.
    if (lut_size > 65'536) throw HeatmapRenderError("heatmap colour table has more than 65536 entries");
    const IndexRule<T> rule(gamma, lut_size);
    HeatmapLutIndex out;
    out.indices = Grid2D<std::uint16_t>::uninitialized(interp.rows(), interp.cols());
    // The gamma and table size travel with the image, so that serves can later tell whether it
    // still fits a request.
    out.gamma = gamma;
    out.lut_size = lut_size;
    const T* in = interp.data();
    std::uint16_t* ix = out.indices.mutable_data();
    const std::size_t n = interp.size();
    if constexpr (std::is_same_v<T, float>) {
        // Below a few thousand values the powers are cheaper than the step search.
        if (rule.power && n > 4096) {
            const FloatIndexSteps steps(rule);
            for (std::size_t i = 0; i < n; ++i) ix[i] = steps(in[i]);
            return out;
        }
    }
    // Takes double surfaces, linear gammas and small images, where each value goes through the
    // rule directly.
    for (std::size_t i = 0; i < n; ++i) ix[i] = rule(in[i]);
    return out;
}



// The Focus curve of each value: min(|v| / 0.7, 1) ^ amp_power in single precision, a NaN
// counting as 0. It depends only on the values, so the index image carries it.
template <class T>
void focus_curve(const T* in, float* a, std::size_t n, double amp_power) {
    const float full = static_cast<float>(AMP_FULL_LEVEL);
    // c * c * sqrt(c) is c to the power 2.5, so the short form may stand in for std::pow only when
    // the caller passes exactly AMP_POWER. Any other power takes the scalar loop. If AMP_POWER is
    // changed, both short forms below have to change with it.
    const bool default_power = amp_power == AMP_POWER;
    const float p = static_cast<float>(amp_power);
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>) {
        if (default_power) {
            const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            const __m128 vfull = _mm_set1_ps(full);
            const __m128 one = _mm_set1_ps(1.0f);
            for (; i + 4 <= n; i += 4) {
                __m128 c = _mm_div_ps(_mm_and_ps(_mm_loadu_ps(in + i), abs_mask), vfull);
                const __m128 ordered = _mm_cmpord_ps(c, c);
                // _mm_min_ps returns its second operand when either one is NaN, so a NaN first
                // becomes 1. The ordered mask, taken before the minimum, then turns it into 0.
                c = _mm_and_ps(_mm_min_ps(c, one), ordered);  // NaN -> 0
                _mm_storeu_ps(a + i, _mm_mul_ps(_mm_mul_ps(c, c), _mm_sqrt_ps(c)));
            }
        }
    }
#endif
    // Finishes the up to three values the vector loop leaves over, or does the whole array where
    // that loop did not run.
    for (; i < n; ++i) {
        float c = std::fabs(static_cast<float>(in[i])) / full;
        // A NaN fails both comparisons and ends as 0, as in the vector loop.
        c = c < 1.0f ? c : (c >= 1.0f ? 1.0f : 0.0f);
        const float v = default_power ? c * c * std::sqrt(c) : std::pow(c, p);
        // Keeps the curve within 0..1 whatever power the caller gives; for instance a negative
        // power makes std::pow infinite at c = 0, which ends as 1.
        a[i] = v < 1.0f ? (v > 0.0f ? v : 0.0f) : 1.0f;
    }
}

// Opacity 1 - amp (1 - 0.1) (1 - a) of each curve value, k = amp x 0.9; in place allowed.
void opacity_of_curve(const float* a, float* op, std::size_t n, float k) {
    // With k = 0.9 a curve value of 0 gives an opacity of about 0.1 and a value of 1 gives exactly
    // 1. Each output uses only its own input, so colour_of can pass one buffer for both.
    for (std::size_t i = 0; i < n; ++i) op[i] = 1.0f - k * (1.0f - a[i]);
}

// Every byte of `word` times `op` (in [0, 1]), truncated: op = m 2^-s exactly, so the product
// byte x m >> s equals the truncated double product without a conversion per byte.
// `op` lies in [0.1, 1], so its exponent is normal and shift is 23..27.
inline std::uint32_t scale_word(std::uint32_t word, float op) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(op);
    // Puts back the leading mantissa bit that a normal float leaves out of its pattern. For op =
    // 0.5 the exponent field is 126, so m = 2^23 and shift = 24, and a byte of 200 becomes 200 x
    // 2^23 >> 24 = 100.
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int shift = 150 - static_cast<int>(bits >> 23);  // op = m x 2^-shift
    const auto byte = [&](int at) {
        return static_cast<std::uint32_t>(((word >> at & 0xFFu) * m) >> shift) << at;
    };
    // One factor is applied to all four bytes, so a word with premultiplied alpha stays
    // premultiplied.
    return byte(24) | byte(16) | byte(8) | byte(0);
}

#if defined(__SSE2__)
// scale_word for four pixels: with op = m 2^-s and s <= 27, op x 2^27 is the exact integer
// m 2^(27 - s), so byte x op truncated is (byte x op 2^27) >> 27 in 64-bit lanes.
inline __m128i scale_words4(__m128i words, __m128 op) {
    // The factor is 2^27. As op is at most 1 the product is at most 2^27 and fits a signed 32-bit
    // lane.
    const __m128i m = _mm_cvttps_epi32(_mm_mul_ps(op, _mm_set1_ps(134217728.0f)));
    // _mm_mul_epu32 multiplies only lanes 0 and 2, so lanes 1 and 3 are shifted into those places
    // and get a second multiply.
    const __m128i m_odd = _mm_srli_epi64(m, 32);
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    // Scales the lowest byte of each of the four words. A product can reach 255 x 2^27, which
    // needs 35 bits and so a 64-bit lane.
    const auto plane = [&](__m128i shifted) {
        const __m128i b = _mm_and_si128(shifted, low_byte);
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(b, m), 27);
        const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(b, 32), m_odd), 27);
        return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    };
    const __m128i b0 = plane(words);
    // Each further byte is moved to the low position, scaled and moved back. A scaled byte is at
    // most 255, so the final OR mixes no bytes.
    const __m128i b1 = _mm_slli_epi32(plane(_mm_srli_epi32(words, 8)), 8);
    const __m128i b2 = _mm_slli_epi32(plane(_mm_srli_epi32(words, 16)), 16);
    const __m128i b3 = _mm_slli_epi32(plane(_mm_srli_epi32(words, 24)), 24);
    return _mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3));
}
#endif

template <class T>
Grid2D<std::uint32_t> colour_of(const Grid2D<T>& interp, const HeatmapLutIndex& index,
                                std::span<const std::uint32_t> lut, Grid2D<std::uint32_t> out, double amp_strength,
                                double amp_power) {
    // The positions in the index image reach up to its own table size minus 1, so a smaller table
    // would be read past its end.
    if (lut.size() != index.lut_size) throw HeatmapRenderError("heatmap index image is for another table size");
    if (index.indices.rows() != interp.rows() || index.indices.cols() != interp.cols())
        throw HeatmapRenderError("heatmap index image has another shape than the surface");
    // A buffer of the right shape is written into as it is; one of another shape, such as an empty
    // one, is replaced.
    if (out.rows() != interp.rows() || out.cols() != interp.cols())
        out = Grid2D<std::uint32_t>::uninitialized(interp.rows(), interp.cols());
    if (interp.empty()) return out;
    std::uint32_t* o = out.mutable_data();
    const std::uint16_t* ix = index.indices.data();
    const std::uint32_t* table = lut.data();
    const std::size_t n = interp.size();
    // Written as a negation so that a NaN strength also means no fading.
    if (!(amp_strength > 0.01)) {
        for (std::size_t i = 0; i < n; ++i) o[i] = table[ix[i]];
        return out;
    }
    // Capping the strength at 1 keeps the opacity from falling below AMP_MIN_OPACITY. scale_word
    // and scale_words4 are exact only in that range.
    const double amp = std::min(amp_strength, 1.0);
    const auto k = static_cast<float>(amp * (1.0 - AMP_MIN_OPACITY));
    constexpr std::size_t CHUNK = 2048;
    float op[CHUNK];
    const T* in = interp.data();
    // A stored curve counts only if its power and shape match. Otherwise the same curve is worked
    // out from the values block by block, which gives the same picture at a higher cost.
    const bool cached = index.curve_power == amp_power && index.focus_curve.rows() == interp.rows() &&
                        index.focus_curve.cols() == interp.cols();
    // Working in blocks lets the opacities fit a small stack array instead of a second image of
    // full size.
    for (std::size_t i0 = 0; i0 < n; i0 += CHUNK) {
        const std::size_t len = std::min(CHUNK, n - i0);
        if (cached) {
            opacity_of_curve(index.focus_curve.data() + i0, op, len, k);
        } else {
            focus_curve(in + i0, op, len, amp_power);
            opacity_of_curve(op, op, len, k);
        }
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= len; i += 4) {
            const std::uint16_t* at = ix + i0 + i;
            // _mm_set_epi32 takes the highest lane first, so at[0] is written last to land in lane
            // 0, the first pixel in memory.
            const __m128i words = _mm_set_epi32(static_cast<int>(table[at[3]]), static_cast<int>(table[at[2]]),
                                                static_cast<int>(table[at[1]]), static_cast<int>(table[at[0]]));
            const __m128 opacity = _mm_loadu_ps(op + i);
            // Strong cells keep their words: skip the scaling where all four are fully opaque.
            const bool opaque = _mm_movemask_ps(_mm_cmpge_ps(opacity, _mm_set1_ps(1.0f))) == 0xF;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i0 + i), opaque ? words : scale_words4(words, opacity));
        }
#endif
        // Handles the pixels left over from the groups of four, or all of them without SSE2. An
        // opacity of 1 gives m = 2^23 and shift 23, which returns the word unchanged.
        for (; i < len; ++i) o[i0 + i] = scale_word(table[ix[i0 + i]], op[i]);
    }
    return out;
}

template <class T>
Grid2D<std::uint32_t> map_of(const Grid2D<T>& interp, double gamma, std::span<const std::uint32_t> lut,
                             Grid2D<std::uint32_t> out_buf, double amp_strength, double amp_power) {
    // lut_index_of sets no focus curve, so colour_of computes the curve itself when the strength
    // asks for fading.
    const HeatmapLutIndex index = lut_index_of(interp, gamma, lut.size());
    return colour_of(interp, index, lut, std::move(out_buf), amp_strength, amp_power);
}

// ---- contour

// Edge pairs of each marching-squares case, in the order segments are emitted.
struct CaseEdges {
    // One bit for each corner above the level: 8 top left, 4 top right, 2 bottom right, 1 bottom
    // left. In the pairs, edge 0 is the top of the cell, 1 the bottom, 2 the left side and 3 the
    // right side.
    int code;
    int count;
    // Only the first count pairs are read; the second slot of a single-segment case is filler.
    std::array<std::pair<int, int>, 2> pairs;
};
// Codes 0 and 15 are absent because no edge is crossed. In code 1 only the bottom left corner is
// above, so the line joins the bottom edge 1 and the left edge 2, and code 14 has the same line
// with the sides swapped. Codes 5 and 10 have two opposite corners above the level; their two
// segments cut off the low corners and leave the high ones connected.
constexpr std::array<CaseEdges, 14> CASE_EDGES = {{
    {1, 1, {{{1, 2}, {0, 0}}}},
    {14, 1, {{{1, 2}, {0, 0}}}},
    {2, 1, {{{3, 1}, {0, 0}}}},
    {13, 1, {{{3, 1}, {0, 0}}}},
    {3, 1, {{{3, 2}, {0, 0}}}},
    {12, 1, {{{3, 2}, {0, 0}}}},
    {4, 1, {{{0, 3}, {0, 0}}}},
    {11, 1, {{{0, 3}, {0, 0}}}},
    {5, 2, {{{0, 2}, {3, 1}}}},
    {6, 1, {{{0, 1}, {0, 0}}}},
    {9, 1, {{{0, 1}, {0, 0}}}},
    {7, 1, {{{0, 2}, {0, 0}}}},
    {8, 1, {{{0, 2}, {0, 0}}}},
    {10, 2, {{{0, 3}, {1, 2}}}},
}};

double crossing(double first, double second) {
    // The fraction of the way from first to second at which a straight line passes 0: 3 and -1
    // give 3 / 4 = 0.75. Nearly equal values take the midpoint to avoid dividing by almost
    // nothing.
    return std::fabs(first - second) < 1e-18 ? 0.5 : first / (first - second);
}

using PointKey = std::pair<std::int64_t, std::int64_t>;
struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const {
        // The multiplier on one part makes the order count, so (1, 2) and (2, 1) are not bound to
        // hash alike.
        return std::hash<std::int64_t>{}(k.first) * 0x9E3779B97F4A7C15ull ^ std::hash<std::int64_t>{}(k.second);
    }
};

std::int64_t truncated(double v) {
    // A cast from outside the int64 range is undefined, so such an endpoint throws. When
    // iso_polylines is the caller, that ends in an empty result.
    if (!std::isfinite(v) || std::fabs(v) >= INT64_SAFE)
        throw HeatmapRenderError(fmt::format("contour endpoint {} is not a finite position", v));
    return static_cast<std::int64_t>(v);
}

PointKey key_of(const ContourPoint& p) { return {truncated(p.t * 1000000.0), truncated(p.s * 100.0)}; }

}  // namespace

// Any text other than nearest means smooth, so an unknown setting is not an error.
Sampling sampling_of(std::string_view text) { return text == "nearest" ? Sampling::nearest : Sampling::smooth; }

bool HeatmapLutIndex::serves(double gamma_, std::size_t size) const {
    if (size != lut_size) return false;
    // Gammas within 0.01 of 1 take the linear path in IndexRule and give the same positions. An
    // image made at 1.0 therefore serves 1.005, while one made at 0.8 serves only exactly 0.8.
    const bool mine = std::fabs(gamma - 1.0) > 0.01;
    const bool theirs = std::fabs(gamma_ - 1.0) > 0.01;
    return mine == theirs && (!mine || gamma == gamma_);
}

// The focus curve stays unset here; add_focus_curve supplies it where recolouring should not
// recompute it.
HeatmapLutIndex heatmap_lut_index(const Grid2D<float>& interp, double gamma, std::size_t lut_size) {
    return lut_index_of(interp, gamma, lut_size);
}
HeatmapLutIndex heatmap_lut_index(const Grid2D<double>& interp, double gamma, std::size_t lut_size) {
    return lut_index_of(interp, gamma, lut_size);
}

// index must have been made from this same interp. A curve of matching power and shape is kept
// without comparing values, so after the surface changes a new index is needed.
void add_focus_curve(HeatmapLutIndex& index, const Grid2D<float>& interp) {
    if (index.curve_power == AMP_POWER && index.focus_curve.rows() == interp.rows() &&
        index.focus_curve.cols() == interp.cols())
        return;
    index.focus_curve = Grid2D<float>::uninitialized(interp.rows(), interp.cols());
    index.curve_power = AMP_POWER;
    focus_curve(interp.data(), index.focus_curve.mutable_data(), interp.size(), AMP_POWER);
}

Grid2D<std::uint32_t> colour_heatmap(const Grid2D<float>& interp, const HeatmapLutIndex& index,
                                     std::span<const std::uint32_t> lut, Grid2D<std::uint32_t> out_buf,
                                     double amp_strength, double amp_power) {
    return colour_of(interp, index, lut, std::move(out_buf), amp_strength, amp_power);
}
Grid2D<std::uint32_t> colour_heatmap(const Grid2D<double>& interp, const HeatmapLutIndex& index,
                                     std::span<const std::uint32_t> lut, Grid2D<std::uint32_t> out_buf,
                                     double amp_strength, double amp_power) {
    return colour_of(interp, index, lut, std::move(out_buf), amp_strength, amp_power);
}

// Builds the index image, uses it once and drops it. A caller that recolours one surface
// repeatedly can keep the result of heatmap_lut_index and call colour_heatmap instead.
Grid2D<std::uint32_t> map_heatmap_lut(const Grid2D<float>& interp, double gamma, std::span<const std::uint32_t> lut,
                                      Grid2D<std::uint32_t> out_buf, double amp_strength, double amp_power) {
    return map_of(interp, gamma, lut, std::move(out_buf), amp_strength, amp_power);
}
Grid2D<std::uint32_t> map_heatmap_lut(const Grid2D<double>& interp, double gamma, std::span<const std::uint32_t> lut,
                                      Grid2D<std::uint32_t> out_buf, double amp_strength, double amp_power) {
    return map_of(interp, gamma, lut, std::move(out_buf), amp_strength, amp_power);
}

double bounded_hue_drift(double pos_hue_deg, double neg_hue_deg, double requested_deg, double min_separation_deg) {
    // Any input that is not finite gives no drift, which also keeps NaN out of the fmod and min
    // below.
    if (!std::isfinite(pos_hue_deg) || !std::isfinite(neg_hue_deg) || !std::isfinite(requested_deg) ||
        !std::isfinite(min_separation_deg))
        return 0.0;
    const double requested = std::max(0.0, requested_deg);
    // fmod keeps the sign of the difference, so negative results are wrapped into one turn. Hues
    // 30 and 200 give -170 and then a room of 190. With a separation of 90 the cap is (190 - 90) /
    // 2 = 50.
    double room = std::fmod(pos_hue_deg - neg_hue_deg, 360.0);
    if (room < 0.0) room += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which is the same angle as 0.
    if (room >= 360.0) room = 0.0;
    // The spare room is halved because both hues may move. Less room than the separation gives a
    // cap of 0.
    const double cap = std::max(0.0, (room - min_separation_deg) / 2.0);
    return std::min(requested, cap);
}

// ---------------------------------------------------------------- size, upsample, blur

RenderSize heatmap_render_size(int n_rows, int n_cols, int width, int height, int render_w_floor, int render_h_floor,
                               int min_px_per_col, int max_render_px) {
    // The counts are widened to 64 bits first, since cells times pixels per cell can exceed an
    // int. Negative counts become 0.
    const std::int64_t rows = std::max(n_rows, 0);
    const std::int64_t cols = std::max(n_cols, 0);
    const std::int64_t per_cell = std::max(min_px_per_col, 0);
    // On each axis the largest of the need of the cells, the requested size and the floor wins.
    std::int64_t w = std::max<std::int64_t>(cols * per_cell, std::max(width, render_w_floor));
    std::int64_t h = std::max<std::int64_t>(rows * per_cell, std::max(height, render_h_floor));
    w = std::max<std::int64_t>(w, 1);
    h = std::max<std::int64_t>(h, 1);
    const std::int64_t budget = std::max(max_render_px, 0);
    if (w * h > budget) {
        // One factor for both sides keeps the proportions. 4000 x 2000 with a budget of 2,000,000
        // gives sqrt(0.25) = 0.5 and so 2000 x 1000. The maximum with cols and rows then restores
        // one pixel per cell, which can go over the budget again.
        const double scale = std::sqrt(static_cast<double>(budget) / (static_cast<double>(w) * static_cast<double>(h)));
        w = std::max(static_cast<std::int64_t>(std::trunc(static_cast<double>(w) * scale)), cols);
        h = std::max(static_cast<std::int64_t>(std::trunc(static_cast<double>(h) * scale)), rows);
    }
    // One pixel per cell may exceed the budget; an outside file with very many cells may not
    // exceed it by more than the overshoot.
    const std::int64_t cap = MAX_RENDER_OVERSHOOT * std::max<std::int64_t>(budget, 1);
    if (w * h > cap) {
        // At this point the one pixel per cell is given up, so neighbouring cells may share a
        // pixel; only the floor of 1 remains.
        const double scale = std::sqrt(static_cast<double>(cap) / (static_cast<double>(w) * static_cast<double>(h)));
        w = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(static_cast<double>(w) * scale)), 1);
        h = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(static_cast<double>(h) * scale)), 1);
        // If h was just raised to 1, w can still be too long for the cap, so it is cut to what
        // fits beside h.
        w = std::max<std::int64_t>(std::min(w, cap / h), 1);
    }
    return {static_cast<int>(std::min<std::int64_t>(w, INT_MAX)), static_cast<int>(std::min<std::int64_t>(h, INT_MAX))};
}

std::vector<double> _row_coords(int n_rows, int render_h) {
    if (render_h <= 0) return {};
    const double top = static_cast<double>(std::max(n_rows - 1, 0));
    // One pixel row would make the step below divide by zero; it reads row 0.
    if (render_h == 1) return {0.0};
    // The coordinates run from half a row before the first centre to half a row past the last, and
    // the overhang is clamped to the edge row. For 4 rows and 9 pixels the step is 0.5: pixel 0
    // gives -0.5, clamped to 0, and pixel 8 gives 3.5, clamped to 3.
    const double step = static_cast<double>(n_rows) / static_cast<double>(render_h - 1);
    std::vector<double> dy(static_cast<std::size_t>(render_h));
    for (int r = 0; r < render_h; ++r) dy[static_cast<std::size_t>(r)] = std::clamp(-0.5 + r * step, 0.0, top);
    return dy;
}

double _sigma_y(double blur_sigma, double blur_aspect, double px_per_row) {
    // Growing with the pixel height of a row, the vertical blur covers the same share of a strike
    // row at any render height. At twice REF_PX_PER_ROW the sigma doubles.
    return blur_sigma * blur_aspect * (px_per_row / REF_PX_PER_ROW);
}

HeatmapInterp compute_heatmap_interp(const Grid2D<double>& grid, std::span<const double> epochs, int width, int height,
                                     int render_w_floor, int render_h_floor, int min_px_per_col, int max_render_px,
                                     Sampling sampling) {
    const std::size_t n_rows = grid.rows();
    const std::size_t n_cols = grid.cols();
    if (n_rows == 0 || n_cols == 0) throw HeatmapRenderError("heatmap grid is empty");
    if (epochs.size() != n_cols)
        throw HeatmapRenderError(
            fmt::format("heatmap epochs hold {} times for a grid of {} columns", epochs.size(), n_cols));
    if (n_rows > INT_MAX || n_cols > INT_MAX) throw HeatmapRenderError("heatmap grid is too large");
    // A time that is not finite would spread through the span into every column position, so it is
    // refused before any of that is computed.
    for (const double e : epochs)
        if (!std::isfinite(e)) throw HeatmapRenderError("heatmap epochs hold a time that is not finite");

    const RenderSize size = heatmap_render_size(static_cast<int>(n_rows), static_cast<int>(n_cols), width, height,
                                                render_w_floor, render_h_floor, min_px_per_col, max_render_px);
    const auto render_w = static_cast<std::size_t>(size.w);
    const auto render_h = static_cast<std::size_t>(size.h);
    const std::vector<double> dy = _row_coords(static_cast<int>(n_rows), size.h);

    // Time-proportional columns: column j sits at t_norm[j] of the width.
    const double t_span = std::max(epochs.back() - epochs.front(), 1.0);
    std::vector<double> t_norm(n_cols);
    for (std::size_t j = 0; j < n_cols; ++j) t_norm[j] = (epochs[j] - epochs.front()) / t_span;
    std::vector<double> render_t(render_w);
    const double inv = render_w > 1 ? 1.0 / static_cast<double>(render_w - 1) : 0.0;
    for (std::size_t x = 0; x < render_w; ++x) render_t[x] = static_cast<double>(x) * inv;
    // The product can miss 1 by a rounding error at the last pixel, so it is set exactly and the
    // right edge compares cleanly with the last column.
    if (render_w > 1) render_t.back() = 1.0;

    // dx: the column index interpolated piecewise-linearly over (t_norm[j], j), held at both ends.
    std::vector<double> dx(render_w, 0.0);
    if (n_cols > 1) {
        const double last_col = static_cast<double>(n_cols - 1);
        // j is kept from pixel to pixel because render_t ascends, so the columns are walked once.
        // Times 0, 10 and 40 sit at 0, 0.25 and 1. A pixel at 0.625 stops at j = 1 and gets 1 +
        // 0.375 / 0.75 = 1.5.
        std::size_t j = 0;
        for (std::size_t x = 0; x < render_w; ++x) {
            const double rt = render_t[x];
            if (rt <= t_norm.front()) {
                dx[x] = 0.0;
            } else if (rt >= t_norm.back()) {
                dx[x] = last_col;
            } else {
                while (j + 2 < n_cols && t_norm[j + 1] <= rt) ++j;
                if (rt == t_norm[j]) {
                    dx[x] = static_cast<double>(j);
                } else {
                    // The walk has passed any columns with equal times, so t_norm[j + 1] lies
                    // beyond rt and the divisor is positive.
                    const double slope = 1.0 / (t_norm[j + 1] - t_norm[j]);
                    dx[x] = std::clamp(slope * (rt - t_norm[j]) + static_cast<double>(j), 0.0, last_col);
                }
            }
        }
    }

    const Corners ry = corners_of(dy, n_rows);
    const Corners cx = corners_of(dx, n_cols);
    // Cells are read as float32 where they are sampled; the grid itself is never converted whole.
    const double* g = grid.data();
    const auto cell = [](const double* line, std::uint32_t c) { return static_cast<float>(line[c]); };

    HeatmapInterp out{Grid2D<float>::uninitialized(render_h, render_w), {}, 0.0};
    float* dst = out.interp.mutable_data();
    if (sampling == Sampling::nearest) {
        for (std::size_t r = 0; r < render_h; ++r) {
            const double* src = g + ry.nearest[r] * n_cols;
            float* __restrict line = dst + r * render_w;
            for (std::size_t x = 0; x < render_w; ++x) line[x] = cell(src, cx.nearest[x]);
        }
    } else {
        for (std::size_t r = 0; r < render_h; ++r) {
            const double* g0 = g + ry.c0[r] * n_cols;
            const double* g1 = g + ry.c1[r] * n_cols;
            const float fy = ry.frac[r];
            const float ify = ry.inv_frac[r];
            float* __restrict line = dst + r * render_w;
            for (std::size_t x = 0; x < render_w; ++x) {
                const std::uint32_t c0 = cx.c0[x];
                const std::uint32_t c1 = cx.c1[x];
                const float fx = cx.frac[x];
                const float ifx = cx.inv_frac[x];
                // The four weights add up to 1 apart from rounding, so the blend stays between its
                // corner values. A NaN corner makes the pixel NaN even where its weight is 0.
                line[x] = cell(g0, c0) * ifx * ify + cell(g0, c1) * fx * ify + cell(g1, c0) * ifx * fy +
                          cell(g1, c1) * fx * fy;
            }
        }
    }

    // Recording gaps: pixel columns strictly between the two snapshots of a gap become 0.
    if (n_cols >= 2) {
        const double gap_thr = gap_threshold(epochs);
        for (std::size_t j = 0; j + 1 < n_cols; ++j) {
            // Only a distance strictly above the threshold is a gap; snapshots exactly that far
            // apart stay joined by interpolation.
            if (!(epochs[j + 1] - epochs[j] > gap_thr)) continue;
            const double gap_start = t_norm[j];
            const double gap_end = t_norm[j + 1];
            // upper_bound passes a pixel exactly at the gap's start and lower_bound stops before
            // one exactly at its end, so both edge snapshots keep their pixels.
            const auto first = std::upper_bound(render_t.begin(), render_t.end(), gap_start);
            const auto last = std::lower_bound(first, render_t.end(), gap_end);
            const auto x0 = static_cast<std::size_t>(first - render_t.begin());
            const auto x1 = static_cast<std::size_t>(last - render_t.begin());
            // The zeros are written before the blur runs, so a blur can still carry some of the
            // neighbouring values into the edges of the gap.
            if (x0 < x1)
                for (std::size_t r = 0; r < render_h; ++r) std::fill(dst + r * render_w + x0, dst + r * render_w + x1, 0.0f);
            // Recorded even when no pixel falls inside, as fractions of the width from 0 to 1.
            out.gaps.push_back({gap_start, gap_end});
        }
    }
    out.px_per_row = static_cast<double>(render_h) / static_cast<double>(std::max<std::size_t>(n_rows, 1));
    return out;
}

Grid2D<float> apply_heatmap_blur(const Grid2D<float>& preblur, double blur_sigma, double blur_aspect,
                                 double px_per_row) {
    // So small a sigma means no blur and returns a plain copy, without the clamp to -1..1 that
    // ends the other paths.
    if (blur_sigma <= 0.05 || preblur.empty()) return preblur.clone();
    const std::size_t rows = preblur.rows();
    const std::size_t cols = preblur.cols();
    // The vertical sigma follows the row height while the horizontal one is used as given, so
    // either axis can end up with the identity kernel alone.
    const std::vector<float> ky = half_kernel(_sigma_y(blur_sigma, blur_aspect, px_per_row), rows);
    const std::vector<float> kx = half_kernel(blur_sigma, cols);

    Grid2D<float> out = Grid2D<float>::uninitialized(rows, cols);
    const bool vertical = ky.size() > 1;
    const bool horizontal = kx.size() > 1;
    // A Gaussian over both axes splits into one pass per axis, so the cost grows with the sum of
    // the two radii instead of their product. An axis with a single weight is skipped.
    if (vertical && horizontal) {
        // The column pass needs a separate target, and the row pass then reads from it.
        std::vector<float> tmp(preblur.size());
        filter_columns(preblur.data(), tmp.data(), rows, cols, ky);
        filter_rows(tmp.data(), out.mutable_data(), rows, cols, kx);
    } else if (vertical) {
        filter_columns(preblur.data(), out.mutable_data(), rows, cols, ky);
    } else if (horizontal) {
        filter_rows(preblur.data(), out.mutable_data(), rows, cols, kx);
    } else {
        std::copy_n(preblur.data(), preblur.size(), out.mutable_data());
    }
    // Rounding in the weighted sums can carry a value slightly past 1, so the result is brought
    // back into range.
    clamp_unit(out.mutable_values());
    return out;
}

Grid2D<std::uint32_t> render_latest_tick(std::span<const double> column, int render_h, Sampling sampling,
                                         double blur_sigma, double blur_aspect, double gamma,
                                         std::span<const std::uint32_t> lut, double amp_strength) {
    const std::size_t n_rows = column.size();
    if (n_rows == 0) throw HeatmapRenderError("latest tick column is empty");
    if (render_h < 1) throw HeatmapRenderError("latest tick band has no rows");
    const auto h = static_cast<std::size_t>(render_h);
    // Row coordinates and corners come from the same helpers as in compute_heatmap_interp, so a
    // band of the same height reads the same strike rows as the full image.
    const Corners ry = corners_of(_row_coords(static_cast<int>(std::min<std::size_t>(n_rows, INT_MAX)), render_h),
                                  n_rows);
    Grid2D<float> vals = Grid2D<float>::uninitialized(h, 1);
    float* v = vals.mutable_data();
    for (std::size_t r = 0; r < h; ++r) {
        if (sampling == Sampling::nearest) {
            v[r] = static_cast<float>(column[ry.nearest[r]]);
        } else {
            // Blends between two strike rows only; there is no second column to mix in.
            v[r] = static_cast<float>(column[ry.c0[r]]) * ry.inv_frac[r] + static_cast<float>(column[ry.c1[r]]) * ry.frac[r];
        }
    }
    if (blur_sigma > 0.05) {
        const double px_per_row = static_cast<double>(h) / static_cast<double>(n_rows);
        // Just the vertical sigma is used, since the band is one pixel wide. It is scaled as in
        // apply_heatmap_blur.
        const std::vector<float> k = half_kernel(_sigma_y(blur_sigma, blur_aspect, px_per_row), h);
        if (k.size() > 1) {
            Grid2D<float> blurred = Grid2D<float>::uninitialized(h, 1);
            // One column of h values is one row in memory.
            filter_rows(vals.data(), blurred.mutable_data(), 1, h, k);
            vals = std::move(blurred);
        }
        clamp_unit(vals.mutable_values());
    }
    return map_heatmap_lut(vals, gamma, lut, {}, amp_strength);
}

// ---------------------------------------------------------------- zero contour

std::vector<Polyline> chain_segments(std::span<const ContourSegment> segments) {
    const std::size_t n = segments.size();
    std::vector<PointKey> start_key(n), end_key(n);
    std::unordered_map<PointKey, std::vector<std::uint32_t>, PointKeyHash> adjacency;
    adjacency.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        start_key[i] = key_of(segments[i].start);
        end_key[i] = key_of(segments[i].end);
        // Each segment is listed under both of its endpoint keys, so a chain can enter it from
        // either side.
        adjacency[start_key[i]].push_back(static_cast<std::uint32_t>(i));
        adjacency[end_key[i]].push_back(static_cast<std::uint32_t>(i));
    }
    // Per key, the first list position that may still hold an unused segment: use only grows,
    // so each list is walked once in all.
    std::unordered_map<PointKey, std::size_t, PointKeyHash> cursor;
    std::vector<char> used(n, 0);
    const auto next_unused = [&](const PointKey& key) -> std::optional<std::uint32_t> {
        const auto it = adjacency.find(key);
        if (it == adjacency.end()) return std::nullopt;
        // A key seen for the first time starts at position 0, the value a new map entry gets.
        std::size_t& at = cursor[key];
        while (at < it->second.size() && used[it->second[at]]) ++at;
        if (at == it->second.size()) return std::nullopt;
        return it->second[at];
    };
    // Takes the segment after `cur`, returning its far point and key.
    const auto step = [&](PointKey& cur) -> std::optional<ContourPoint> {
        // Where several unused segments meet at one point, the one with the lowest index is taken,
        // because the lists were filled in index order.
        const std::optional<std::uint32_t> next = next_unused(cur);
        if (!next) return std::nullopt;
        used[*next] = 1;
        // Neighbouring segments need not point the same way. If the start matches, the walk leaves
        // by the end, otherwise by the start.
        const bool forward = start_key[*next] == cur;
        cur = forward ? end_key[*next] : start_key[*next];
        return forward ? segments[*next].end : segments[*next].start;
    };

    std::vector<Polyline> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        // Marked before walking, so the chain cannot take its own first segment again. A closed
        // loop ends by itself when it comes back and finds nothing unused.
        used[i] = 1;
        Polyline tail{segments[i].start, segments[i].end};
        PointKey cur = end_key[i];
        while (const std::optional<ContourPoint> p = step(cur)) tail.push_back(*p);
        Polyline head;
        // The second walk goes outward from the first segment's start, so its points come in
        // reverse and are turned round before being put in front. From A-B, B-C and Z-A the tail
        // is A, B, C and the head is Z, which gives Z, A, B, C.
        cur = start_key[i];
        while (const std::optional<ContourPoint> p = step(cur)) head.push_back(*p);
        if (!head.empty()) {
            std::reverse(head.begin(), head.end());
            head.insert(head.end(), tail.begin(), tail.end());
            tail = std::move(head);
        }
        out.push_back(std::move(tail));
    }
    return out;
}

std::vector<Polyline> iso_polylines(const Grid2D<float>& interp, double level, std::optional<double> s_lo,
                                    std::optional<double> s_hi, double strike_step) {
    // A step that is zero, negative or NaN becomes 5.
    const double step = strike_step > 0.0 ? strike_step : 5.0;
    if (!s_lo || !s_hi || interp.empty()) return {};
    try {
        const std::size_t render_h = interp.rows();
        const std::size_t render_w = interp.cols();
        if (render_h < 2 || render_w < 2) return {};
        const double half_step = step * 0.5;
        // The bounds are the outer edges, and the centres of the outermost strike rows lie half a
        // step inside them. Bounds 95 and 115 with step 5 give centres from 97.5 to 112.5, a span
        // of 15 and, further down, 15 / 5 + 1 = 4 rows.
        const double s_low = *s_lo + half_step;
        const double s_high = *s_hi - half_step;
        const double s_span = s_high - s_low;
        if (s_span <= 0.0) return {};
        const double raw_rows = s_span / step;
        // Thrown inside the try block, so it ends as a debug line and an empty result.
        if (!std::isfinite(raw_rows) || raw_rows >= INT64_SAFE)
            throw HeatmapRenderError(fmt::format("strike span {} holds no countable strike rows", s_span));
        const double n_rows = round_half_even(raw_rows) + 1.0;
        if (n_rows < 2.0) return {};
        const double dy_scale = n_rows / static_cast<double>(render_h);
        const double strike_per_raw = s_span / std::max(n_rows - 1.0, 1.0);
        // Maps a pixel row to a strike, with row 0 at the top and the highest strike there. With
        // the 4 rows above on 40 pixels, dy_scale is 0.1: pixel 5 gives offset 0 and strike 112.5,
        // and pixel 15 gives offset 1 and strike 107.5.
        const auto strike = [&](double p) {
            return s_high - std::clamp(p * dy_scale - 0.5, 0.0, n_rows - 1.0) * strike_per_raw;
        };

        constexpr std::size_t MAX_DIM = 300;
        // Large surfaces are traced on every skip-th pixel. 1000 rows give a stride of 3 and 334
        // samples, and with this rounding an axis never has more than 599.
        const std::size_t skip_r = std::max<std::size_t>(1, render_h / MAX_DIM);
        const std::size_t skip_c = std::max<std::size_t>(1, render_w / MAX_DIM);
        const std::size_t ni = (render_h + skip_r - 1) / skip_r;
        const std::size_t nj = (render_w + skip_c - 1) / skip_c;
        std::vector<double> g(ni * nj);
        for (std::size_t i = 0; i < ni; ++i) {
            const float* src = interp.row(i * skip_r);
            // Subtracting the level makes the line the place where g is 0, so the sign tests and
            // crossing need not know the level.
            for (std::size_t j = 0; j < nj; ++j) g[i * nj + j] = static_cast<double>(src[j * skip_c]) - level;
        }
        // Cells by case, each list in row-major order.
        std::array<std::vector<std::uint32_t>, 16> cells;
        // A row of nj samples holds nj - 1 cells. Cell numbers are packed with this width, and
        // point must unpack them with the same one.
        const std::size_t cells_per_row = nj - 1;
        for (std::size_t i = 0; i + 1 < ni; ++i) {
            for (std::size_t j = 0; j + 1 < nj; ++j) {
                // The test is strict, so a corner exactly on the level counts as below it.
                const int code = (g[i * nj + j] > 0.0 ? 8 : 0) | (g[i * nj + j + 1] > 0.0 ? 4 : 0) |
                                 (g[(i + 1) * nj + j + 1] > 0.0 ? 2 : 0) | (g[(i + 1) * nj + j] > 0.0 ? 1 : 0);
                if (code != 0 && code != 15) cells[code].push_back(static_cast<std::uint32_t>(i * cells_per_row + j));
            }
        }
        // Turns a pixel column into a fraction of the width, the scale compute_heatmap_interp uses
        // for its pixel times.
        const double rw_inv = 1.0 / static_cast<double>(std::max<std::size_t>(render_w - 1, 1));
        const auto sr = static_cast<double>(skip_r);
        const auto sc = static_cast<double>(skip_c);
        const auto point = [&](std::uint32_t cell, int edge) -> ContourPoint {
            const std::size_t i = cell / cells_per_row;
            const std::size_t j = cell % cells_per_row;
            const double tl = g[i * nj + j], tr = g[i * nj + j + 1];
            const double br = g[(i + 1) * nj + j + 1], bl = g[(i + 1) * nj + j];
            // Sample positions are multiplied back to pixels of the full surface, so the stride
            // does not move the line.
            const double row_i = static_cast<double>(i * skip_r);
            const double col_j = static_cast<double>(j * skip_c);
            switch (edge) {
                // An edge shared by two cells is worked out from the same corners and positions in
                // both, so both give the same point and chain_segments can join them there.
                case 0: return {(col_j + crossing(tl, tr) * sc) * rw_inv, strike(row_i)};
                case 1: return {(col_j + crossing(bl, br) * sc) * rw_inv, strike(static_cast<double>((i + 1) * skip_r))};
                case 2: return {col_j * rw_inv, strike(row_i + crossing(tl, bl) * sr)};
                default:
                    return {static_cast<double>((j + 1) * skip_c) * rw_inv, strike(row_i + crossing(tr, br) * sr)};
            }
        };
        std::vector<ContourSegment> segments;
        // Segments are collected by case and not by place, so neighbours may be far apart in the
        // list. The order decides which segment each line starts from.
        for (const CaseEdges& c : CASE_EDGES) {
            const std::vector<std::uint32_t>& list = cells[static_cast<std::size_t>(c.code)];
            for (int p = 0; p < c.count; ++p) {
                const auto [ea, eb] = c.pairs[static_cast<std::size_t>(p)];
                for (const std::uint32_t cell : list) segments.push_back({point(cell, ea), point(cell, eb)});
            }
        }
        return chain_segments(segments);
    } catch (const std::exception& e) {
        // A failed contour costs only the lines; the caller still gets its image.
        render_log()->debug("[HEATMAP] Iso contour error: {}", e.what());
        return {};
    }
}

// ---------------------------------------------------------------- read-out

std::string signed_whole(double value) {
    if (!std::isfinite(value)) throw HeatmapRenderError(fmt::format("cell value {} has no whole-unit form", value));
    // The sign is taken after rounding, so -0.4 shows as 0 without a minus, and 2.5 shows as +2.
    const double shown = round_half_even(value);
    if (std::fabs(shown) >= INT64_SAFE)
        throw HeatmapRenderError(fmt::format("cell value {} has no whole-unit form", value));
    const auto whole = static_cast<std::int64_t>(shown);
    if (whole == 0) return "0";
    // The magnitude is below INT64_SAFE, so the negation cannot overflow.
    const std::string digits = std::to_string(whole < 0 ? -whole : whole);
    std::string out(1, whole < 0 ? '-' : '+');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits left is a multiple of three. 1234567 gets one
        // before positions 1 and 4, giving +1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// ---------------------------------------------------------------- render jobs

HeatmapRenderResult _finish_render(int gen, const Grid2D<float>& preblur, std::vector<GapSpan> gaps, double px_per_row,
                                   const HeatmapTail& tail, bool include_preblur) {
    HeatmapRenderResult out;
    out.gen = gen;
    // Colours and contours below read this blurred surface, while preblur itself stays as it was.
    out.interp = apply_heatmap_blur(preblur, tail.blur_sigma, tail.blur_aspect, px_per_row);
    // Without a colour table no image or index is made, but the contours still are.
    if (tail.lut_arr) {
        HeatmapLutIndex index = heatmap_lut_index(out.interp, tail.gamma, tail.lut_arr->size());
        out.payload.colored = colour_heatmap(out.interp, index, *tail.lut_arr, {}, tail.amp_strength);
        // Moved only after colouring has read it. It goes along with the image so that a later
        // change of table can reuse the positions.
        out.payload.lut_index = std::move(index);
    }
    if (tail.zero_contour)
        out.payload.zero_contours = iso_polylines(out.interp, 0.0, tail.strike_lo, tail.strike_hi, tail.strike_step);
    // Set by the job that resampled. A blur job was given this surface to begin with and has no
    // need to return it.
    if (include_preblur) out.payload.preblur = preblur;
    out.payload.px_per_row = px_per_row;
    out.gap_positions = std::move(gaps);
    // The settings behind the picture go back with it, so a result can be matched to the request
    // it came from.
    out.blur_sigma = tail.blur_sigma;
    out.s_lo = tail.strike_lo;
    out.s_hi = tail.strike_hi;
    out.lut_gen = tail.lut_gen;
    return out;
}

HeatmapRenderResult HeatmapInterpJob::run() const {
    // The epochs are held through a pointer, which is checked here because the next call
    // dereferences it.
    if (!args.epochs) throw HeatmapRenderError("heatmap render has no epochs");
    HeatmapInterp up = compute_heatmap_interp(args.grid, *args.epochs, args.width, args.height, args.render_w_floor,
                                              args.render_h_floor, args.min_px_per_col, args.max_render_px,
                                              args.sampling);
    // Returning the unblurred surface lets a later change of blur, gamma or table go through
    // HeatmapBlurJob without resampling the grid.
    return _finish_render(gen, up.interp, std::move(up.gaps), up.px_per_row, tail, true);
}

HeatmapRenderResult HeatmapBlurJob::run() const {
    // A new grid, size or sampling needs HeatmapInterpJob, as nothing is resampled here. The gaps
    // are copied and not moved, so the job still holds them after a run.
    return _finish_render(gen, preblur, gaps, px_per_row, tail, false);
}

}  // namespace pelko::heatmap_render
