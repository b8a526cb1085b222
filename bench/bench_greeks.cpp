// Greek curves and profiles at the sizes the live pipeline feeds them. The profiles' 200 x strikes
// core is also timed on its own, on the Black-Scholes unit's weighted sums and on the scalar
// std::exp loops the profiles ran before (copied below), in the same run; the charm projection
// likewise against its single-precision kernel from before the unit.

#include <algorithm>
#include <cfloat>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/black_scholes.h"
#include "analytics/charm_curve.h"
#include "analytics/charm_profile.h"
#include "analytics/charm_profile_probe.h"
#include "analytics/delta_curve.h"
#include "analytics/vanna_curve.h"
#include "analytics/vanna_profile.h"
#include "analytics/option_chain_fixture.h"

namespace {

using pelko::StrikeTable;

// A same-day chain of `n` strikes 5 points apart around 6000 with a smile, mixed call/put OI and
// the feed's deltas.
StrikeTable make_chain(int n) { return pelko::test::option_chain(n); }

void BM_StrikeCurves_VannaCharmDelta(benchmark::State& state) {
    const StrikeTable t = make_chain(static_cast<int>(state.range(0)));
    const pelko::VannaCurve vanna;
    const pelko::CharmCurve charm;
    const pelko::DeltaCurve delta;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vanna.calculate_curve_at(t, 6001.3, 0.5 / 365.0));
        benchmark::DoNotOptimize(charm.calculate_curve_at(t, 6001.3, 0.5 / 365.0));
        benchmark::DoNotOptimize(delta.calculate_curve(t, 6001.3));
    }
}
BENCHMARK(BM_StrikeCurves_VannaCharmDelta)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_VannaProfile(benchmark::State& state) {
    const StrikeTable t = make_chain(static_cast<int>(state.range(0)));
    const pelko::VannaProfile vp;
    for (auto _ : state) benchmark::DoNotOptimize(vp.calculate_curve_at(t, 6001.3, 0.5 / 365.0));
}
BENCHMARK(BM_VannaProfile)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_CharmProfile(benchmark::State& state) {
    const StrikeTable t = make_chain(static_cast<int>(state.range(0)));
    const pelko::CharmProfile cp;
    for (auto _ : state) benchmark::DoNotOptimize(cp.calculate_curve_at(&t, 6001.3, 0.5 / 365.0));
}
BENCHMARK(BM_CharmProfile)->Arg(400)->Unit(benchmark::kMicrosecond);

// The profiles' core inputs: the chain's strikes with net OI, their IVs and weights, and the 200
// scanned prices of the window the profiles use.
struct ProfileBook {
    std::vector<double> strike, sigma, weight, scan;
};

ProfileBook profile_book(int n, double spot) {
    const StrikeTable t = make_chain(n);
    ProfileBook b;
    for (int i = 0; i < n; ++i) {
        const auto r = static_cast<std::size_t>(i);
        const double net = t.column("call_oi")[r] - t.column("put_oi")[r];
        if (net == 0.0) continue;
        b.strike.push_back(t.column("strike")[r]);
        b.sigma.push_back(0.5 * (t.column("call_iv")[r] + t.column("put_iv")[r]));
        b.weight.push_back(net * 100.0);
    }
    const double lo = std::max(b.strike.front(), 0.9 * spot), hi = std::min(b.strike.back(), 1.1 * spot);
    for (int j = 0; j < 200; ++j) b.scan.push_back(lo + (hi - lo) * j / 199.0);
    return b;
}

constexpr double PROFILE_SPOT = 6001.3;
constexpr double PROFILE_TTM = 0.5 / 365.0;

// The vanna profile's loop before the unit: logs relative to the spot, scalar std::exp.
void old_vanna_sums(const ProfileBook& b, double spot, double t, double r, double q, double* out) {
    constexpr double INV_SQRT_2PI = 0.3989422804014327;
    const std::size_t m = b.strike.size();
    std::vector<double> lk(m), srt(m), isrt(m), dt(m), wos(m);
    const double sqrt_t = std::sqrt(t);
    for (std::size_t k = 0; k < m; ++k) {
        const double sigma = b.sigma[k];
        srt[k] = sigma * sqrt_t;
        lk[k] = std::log(b.strike[k] / spot);
        isrt[k] = 1.0 / srt[k];
        dt[k] = (r - q + 0.5 * sigma * sigma) * t;
        wos[k] = b.weight[k] / sigma;
    }
    for (std::size_t j = 0; j < b.scan.size(); ++j) {
        const double s = b.scan[j];
        const double log_s = std::log(s / spot);
        double acc = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            const double d1 = (log_s - lk[k] + dt[k]) * isrt[k];
            const double d2 = d1 - srt[k];
            acc += std::exp(-0.5 * d1 * d1) * d2 * wos[k];
        }
        out[j] = acc == 0.0 ? 0.0 : -INV_SQRT_2PI * acc * s * 0.01;
    }
}

// The charm profile's loop before the unit.
void old_charm_sums(const ProfileBook& b, double spot, double t, double r, double q, double* out) {
    constexpr double INV_SQRT_2PI = 0.3989422804014327;
    const std::size_t m = b.strike.size();
    std::vector<double> lk(m), srt(m), isrt(m), dt(m);
    const double sqrt_t = std::sqrt(t), drift = r - q, inv_2t = 1.0 / (2.0 * t);
    for (std::size_t k = 0; k < m; ++k) {
        const double sigma = b.sigma[k];
        srt[k] = sigma * sqrt_t;
        lk[k] = std::log(b.strike[k] / spot);
        isrt[k] = 1.0 / srt[k];
        dt[k] = (drift + 0.5 * sigma * sigma) * t;
    }
    for (std::size_t j = 0; j < b.scan.size(); ++j) {
        const double s = b.scan[j];
        const double log_s = std::log(s / spot);
        const double scale = INV_SQRT_2PI * s / 365.0;
        double acc = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            const double d1 = (log_s - lk[k] + dt[k]) * isrt[k];
            const double d2 = d1 - srt[k];
            double cell = std::exp(-0.5 * d1 * d1) * (d2 * inv_2t - drift * isrt[k]) * scale;
            cell = std::fabs(cell) <= DBL_MAX ? cell : 0.0;
            acc += cell * b.weight[k];
        }
        out[j] = acc;
    }
}

template <class Fn>
void run_profile_core(benchmark::State& state, Fn fn) {
    const ProfileBook b = profile_book(static_cast<int>(state.range(0)), PROFILE_SPOT);
    std::vector<double> out(b.scan.size());
    for (auto _ : state) {
        fn(b, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void unit_sums(const ProfileBook& b, pelko::BsGreek greek, double* out) {
    pelko::black_scholes_weighted_sums({.ttm = PROFILE_TTM, .r = 0.05, .q = 0.0}, b.scan.data(), b.scan.size(),
                                       b.strike.data(), b.sigma.data(), b.weight.data(), b.strike.size(), greek,
                                       out);
}

void BM_VannaProfileCoreOld(benchmark::State& state) {
    run_profile_core(state, [](const ProfileBook& b, double* out) {
        old_vanna_sums(b, PROFILE_SPOT, PROFILE_TTM, 0.05, 0.0, out);
    });
}
BENCHMARK(BM_VannaProfileCoreOld)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_VannaProfileCore(benchmark::State& state) {
    run_profile_core(state, [](const ProfileBook& b, double* out) { unit_sums(b, pelko::BsGreek::Vanna, out); });
}
BENCHMARK(BM_VannaProfileCore)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_CharmProfileCoreOld(benchmark::State& state) {
    run_profile_core(state, [](const ProfileBook& b, double* out) {
        old_charm_sums(b, PROFILE_SPOT, PROFILE_TTM, 0.05, 0.0, out);
    });
}
BENCHMARK(BM_CharmProfileCoreOld)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_CharmProfileCore(benchmark::State& state) {
    run_profile_core(state, [](const ProfileBook& b, double* out) { unit_sums(b, pelko::BsGreek::Charm, out); });
}
BENCHMARK(BM_CharmProfileCore)->Arg(400)->Unit(benchmark::kMicrosecond);

// The projection before the unit, copied as it was for a same-run reference: single precision,
// four lanes, its own float exp, the same preparation and interpolation.
namespace old_projection {

constexpr double INV_SQRT_2PI = 0.3989422804014327;

// Four floats at a time with GCC's generic vectors: SSE2 on x86-64, NEON on ARM, no flags needed.
typedef float v4f __attribute__((vector_size(16)));
typedef std::int32_t v4i __attribute__((vector_size(16)));

inline v4f splat(float v) { return v4f{v, v, v, v}; }

// exp(-0.5 d1^2) is below e^-87 (where exp_nonpositive gives 0) for every |d1| above 13.2.
constexpr float D1_CUTOFF = 13.5f;

// exp(x) for x <= 0, to about one float ulp; NaN stays NaN, and an argument below -87 (where the
// float result is subnormal) gives 0. Range reduction x = n ln2 + r, |r| <= ln2 / 2, then a
// degree-6 polynomial and n added to the exponent bits.
inline v4f exp_nonpositive(v4f x) {
    const v4i under = x < splat(-87.0f);
    x = under ? splat(-87.0f) : x;
    const v4f magic = splat(12582912.0f);  // 1.5 x 2^23: adding it rounds to an integer
    const v4f t = x * splat(1.44269504088896341f) + magic;
    const v4f n = t - magic;
    const v4i ni = std::bit_cast<v4i>(t) - std::bit_cast<v4i>(magic);
    const v4f r = (x - n * splat(0.693359375f)) - n * splat(-2.12194440e-4f);
    v4f p = splat(1.9875691500e-4f);
    p = p * r + splat(1.3981999507e-3f);
    p = p * r + splat(8.3334519073e-3f);
    p = p * r + splat(4.1665795894e-2f);
    p = p * r + splat(1.6666665459e-1f);
    p = p * r + splat(5.0000001201e-1f);
    p = p * r * r + r + splat(1.0f);
    const v4i bits = (ni + 127) << 23;
    const v4f scaled = p * std::bit_cast<v4f>(bits);
    return under ? splat(0.0f) : scaled;
}

void charm_projection_rows(const float* __restrict x, const float* __restrict s_over_365,
                           const float* __restrict y, const float* __restrict sigma,
                           const float* __restrict weight, std::size_t nk, std::span<const double> ttm_list,
                           float drift, float* __restrict net) {
    constexpr std::size_t NP = static_cast<std::size_t>(pelko::CharmProfile::N_POINTS);
    constexpr std::size_t NV = NP / 4;
    static_assert(NP % 4 == 0);
    v4f xv[NV], sv[NV], acc[NV];
    std::memcpy(xv, x, sizeof xv);
    std::memcpy(sv, s_over_365, sizeof sv);
    const v4f inv_sqrt_2pi = splat(static_cast<float>(INV_SQRT_2PI));
    for (std::size_t j = 0; j < NV; ++j) sv[j] *= inv_sqrt_2pi;
    const v4i abs_mask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const v4f flt_max = splat(FLT_MAX);

    for (std::size_t t = 0; t < ttm_list.size(); ++t) {
        const double t_years = ttm_list[t];
        // A time of 0 or below (or not a number) has only non-finite cells: a row of zeros.
        if (!(t_years > 0.0) || !std::isfinite(t_years)) continue;
        const float tf = static_cast<float>(t_years);
        const float sqrt_t = static_cast<float>(std::sqrt(t_years));
        const v4f inv_2t = splat(1.0f / (2.0f * tf));
        for (std::size_t j = 0; j < NV; ++j) acc[j] = splat(0.0f);
        for (std::size_t k = 0; k < nk; ++k) {
            const float sig = sigma[k];
            const float srt_s = sig * sqrt_t;
            const v4f srt = splat(srt_s);
            const v4f inv_srt = splat(1.0f / srt_s);
            const v4f shift = splat((drift + 0.5f * sig * sig) * tf - y[k]);
            const v4f drift_term = splat(drift / srt_s);
            const v4f wk = splat(weight[k]);
            // Cells with |d1| beyond D1_CUTOFF are exactly 0 here (the exponential underflows),
            // and d1 rises with the scanned price: only the vectors around the lobe are evaluated.
            const float centre = -(drift + 0.5f * sig * sig) * tf + y[k];
            const float reach = D1_CUTOFF * srt_s;
            const std::size_t j_lo = static_cast<std::size_t>(std::lower_bound(x, x + NP, centre - reach) - x) / 4;
            const std::size_t j_hi = (static_cast<std::size_t>(std::upper_bound(x, x + NP, centre + reach) - x) + 3) / 4;
            for (std::size_t j = j_lo; j < j_hi; ++j) {
                const v4f d1 = (xv[j] + shift) * inv_srt;
                const v4f d2 = d1 - srt;
                const v4f cell = exp_nonpositive(splat(-0.5f) * d1 * d1) * (d2 * inv_2t - drift_term) * sv[j];
                const v4i mag = std::bit_cast<v4i>(cell) & abs_mask;
                const v4i finite = std::bit_cast<v4f>(mag) <= flt_max;
                acc[j] += (finite ? cell : splat(0.0f)) * wk;
            }
        }
        std::memcpy(net + t * NP, acc, sizeof acc);
    }
}


double interp_zero_outside(double x, const std::vector<double>& xs, const float* ys) {
    const std::size_t n = xs.size();
    if (n == 0 || !(x >= xs[0]) || !(x <= xs[n - 1])) return 0.0;
    if (x == xs[n - 1]) return static_cast<double>(ys[n - 1]);
    const auto it = std::upper_bound(xs.begin(), xs.end(), x);
    const std::size_t hi = static_cast<std::size_t>(it - xs.begin());
    const std::size_t lo = hi - 1;
    const double span = xs[hi] - xs[lo];
    const double ylo = static_cast<double>(ys[lo]);
    if (span == 0.0) return ylo;
    return ylo + (static_cast<double>(ys[hi]) - ylo) * (x - xs[lo]) / span;
}

std::vector<double> matrix(const StrikeTable& t, double spot_price, const std::vector<double>& ttm_list,
                           const std::vector<double>& grid, double r, double q, int contract_multiplier) {
    const auto arrays = pelko::CharmProfileProbe::extract_arrays(&t);
    const auto [glo, ghi] = std::minmax_element(grid.begin(), grid.end());
    const auto window = pelko::_scan_bounds(spot_price, arrays->strikes, pelko::PriceRange{*glo, *ghi});
    const std::vector<double> s_hyp = pelko::detail::linspace(window->first, window->second, 200);
    constexpr std::size_t NP = 200;
    alignas(16) float x[NP];
    alignas(16) float s_over_365[NP];
    for (std::size_t j = 0; j < NP; ++j) {
        x[j] = static_cast<float>(std::log(s_hyp[j] / spot_price));
        s_over_365[j] = static_cast<float>(s_hyp[j]) / 365.0f;
    }
    std::vector<float> y, sigma, weight;
    const double mult = static_cast<double>(contract_multiplier);
    for (std::size_t i = 0; i < arrays->strikes.size(); ++i) {
        const double k = arrays->strikes[i], oi = arrays->net_oi[i];
        if (!(k > 0.0 && std::isfinite(k) && oi != 0.0 && std::isfinite(oi))) continue;
        y.push_back(static_cast<float>(std::log(k / spot_price)));
        sigma.push_back(static_cast<float>(arrays->iv[i]));
        weight.push_back(static_cast<float>(oi * mult));
    }
    std::vector<float> net(ttm_list.size() * NP, 0.0f);
    charm_projection_rows(x, s_over_365, y.data(), sigma.data(), weight.data(), y.size(), ttm_list,
                          static_cast<float>(r - q), net.data());
    std::vector<double> out(ttm_list.size() * grid.size(), 0.0);
    for (std::size_t row = 0; row < ttm_list.size(); ++row)
        for (std::size_t g = 0; g < grid.size(); ++g)
            out[row * grid.size() + g] = interp_zero_outside(grid[g], s_hyp, net.data() + row * NP);
    return out;
}

}  // namespace old_projection

// Args: number of 5-minute columns, number of strikes (200 scanned prices are fixed).
void BM_CharmProjectionOld(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const StrikeTable t = make_chain(static_cast<int>(state.range(1)));
    std::vector<double> times, grid;
    for (int i = 0; i < m; ++i) times.push_back(std::max(300.0 * (m - i), 8.64) / 31'536'000.0);
    for (double k : t.column("strike")) grid.push_back(k);
    for (auto _ : state) benchmark::DoNotOptimize(old_projection::matrix(t, 6000.0, times, grid, 0.05, 0.0, 100));
}
BENCHMARK(BM_CharmProjectionOld)->Args({78, 150})->Args({288, 400})->Unit(benchmark::kMillisecond);

void BM_CharmProjection(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const StrikeTable t = make_chain(static_cast<int>(state.range(1)));
    std::vector<double> times, grid;
    for (int i = 0; i < m; ++i) times.push_back(std::max(300.0 * (m - i), 8.64) / 31'536'000.0);
    for (double k : t.column("strike")) grid.push_back(k);
    const pelko::CharmProfile cp;
    for (auto _ : state) benchmark::DoNotOptimize(cp.calculate_projection_matrix(t, 6000.0, times, grid));
}
BENCHMARK(BM_CharmProjection)->Args({78, 150})->Args({288, 400})->Unit(benchmark::kMillisecond);

}  // namespace
