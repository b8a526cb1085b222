// Greek curves and profiles at the sizes the live pipeline feeds them. The profiles' 200 x strikes
// core is also timed on its own, on the Black-Scholes unit's weighted sums and on the scalar
// std::exp loops the profiles ran before (copied below), in the same run.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/black_scholes.h"
#include "analytics/charm_curve.h"
#include "analytics/charm_profile.h"
#include "analytics/delta_curve.h"
#include "analytics/vanna_curve.h"
#include "analytics/vanna_profile.h"

namespace {

using pelko::StrikeTable;

// A same-day chain of `n` strikes 5 points apart around 6000 with a smile, mixed call/put OI and
// the feed's deltas.
StrikeTable make_chain(int n) {
    std::vector<double> strike, call_oi, put_oi, call_iv, put_iv, call_delta, put_delta;
    const double spot = 6000.0;
    for (int i = 0; i < n; ++i) {
        const double k = spot - 2.5 * n + 5.0 * i;
        const double m = (k - spot) / spot;
        strike.push_back(k);
        call_oi.push_back(200.0 + std::fmod(i * 37.0, 900.0));
        put_oi.push_back(150.0 + std::fmod(i * 53.0, 1100.0));
        call_iv.push_back(0.14 + 0.8 * m * m - 0.1 * m);
        put_iv.push_back(0.15 + 0.8 * m * m - 0.12 * m);
        const double d = 0.5 - 10.0 * m;
        call_delta.push_back(std::clamp(d, 0.0, 1.0));
        put_delta.push_back(std::clamp(d, 0.0, 1.0) - 1.0);
    }
    StrikeTable t = StrikeTable::from_strikes(strike);
    t.set_column("call_oi", call_oi);
    t.set_column("put_oi", put_oi);
    t.set_column("call_iv", call_iv);
    t.set_column("put_iv", put_iv);
    t.set_column("call_delta", call_delta);
    t.set_column("put_delta", put_delta);
    return t;
}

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

// Args: number of 5-minute columns, number of strikes (200 scanned prices are fixed).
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
