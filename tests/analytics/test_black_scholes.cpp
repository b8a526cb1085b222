#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/black_scholes.h"
#include "analytics/gamma_calculator.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct Point {
    double d1, d2, pdf, gamma, vanna, charm, call_delta, put_delta;
};

// The scalar formula through the C library, in the unit's order of operations, so the vector paths
// differ from it only by their exp, log and erfc.
Point scalar_formula(const BsMarket& m, double k, double sigma) {
    const double inv_spot = 1.0 / m.spot, sqrt_t = std::sqrt(m.ttm), carry = m.r - m.q;
    const double srt = sigma * sqrt_t, isrt = 1.0 / srt;
    Point p{};
    p.d1 = ((carry + 0.5 * sigma * sigma) * m.ttm - std::log(k * inv_spot)) * isrt;
    p.d2 = p.d1 - srt;
    const double arg = (-0.5 * p.d1) * p.d1;
    p.pdf = arg >= -708.0 ? 0.398942280401432677939946059934 * std::exp(arg) : 0.0;
    p.gamma = p.pdf * isrt * inv_spot;
    p.vanna = -p.pdf * p.d2 * (sqrt_t * isrt) * (m.spot * 0.01);
    p.charm = p.pdf * (p.d2 * (1.0 / (2.0 * m.ttm)) - carry * isrt) * (m.spot / 365.0);
    const double tail = 0.5 * std::erfc(std::fabs(p.d1 * 0.707106781186547524400844362105));
    p.call_delta = p.d1 < 0.0 ? tail : 1.0 - tail;
    p.put_delta = p.d1 < 0.0 ? tail - 1.0 : -tail;
    return p;
}

struct Pass {
    std::vector<double> d1, d2, pdf, gamma, vanna, charm, call_delta, put_delta;
    explicit Pass(std::size_t n) : d1(n), d2(n), pdf(n), gamma(n), vanna(n), charm(n), call_delta(n), put_delta(n) {}
    BsOutputs outputs() {
        return {d1.data(), d2.data(), pdf.data(), gamma.data(), vanna.data(), charm.data(), call_delta.data(),
                put_delta.data()};
    }
    Point at(std::size_t i) const {
        return {d1[i], d2[i], pdf[i], gamma[i], vanna[i], charm[i], call_delta[i], put_delta[i]};
    }
};

Pass run(const BsMarket& m, const std::vector<double>& k, const std::vector<double>& s, SimdPath path) {
    Pass p(k.size());
    black_scholes_into(m, k.data(), s.data(), k.size(), p.outputs(), path);
    return p;
}

// The bound the vector paths hold against the scalar formula: 1e-12 relative. Vanna and charm cross
// zero (at d2 = 0 and where the two charm terms balance), so they are held to 1e-12 of the size of
// their terms; below 1e-280 (n(d1) or N(d1) next to underflow) the difference is absolute.
constexpr double REL = 1e-12;
constexpr double FLOOR = 1e-280;

void expect_close(double got, double want, double scale, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), REL * std::max(std::fabs(want), scale) + FLOOR)
        << what << ": got " << got << ", scalar formula " << want;
}

TEST(BlackScholes, EveryPathMatchesTheScalarFormula) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    const auto log_uniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, u01(rng)); };
    std::size_t tails = 0, far_otm = 0;
    for (int trial = 0; trial < 40; ++trial) {
        BsMarket m;
        m.spot = log_uniform(50.0, 20000.0);
        // From seconds to three years; T near 0 in a quarter of the trials.
        m.ttm = trial % 4 == 0 ? log_uniform(1e-12, 1e-7) : log_uniform(1e-7, 3.0);
        m.r = -0.01 + 0.11 * u01(rng);
        m.q = trial % 3 == 0 ? 0.0 : 0.05 * u01(rng);
        const std::size_t n = 1003;  // not a multiple of either lane width: tails are checked too
        std::vector<double> k(n), s(n);
        for (std::size_t i = 0; i < n; ++i) {
            s[i] = log_uniform(0.02, 2.5);
            if (i % 3 == 2) {
                // Far out of (and deep in) the money: strikes 1/50 to 50 times the spot.
                k[i] = m.spot * log_uniform(0.02, 50.0);
            } else {
                // Placed by d1 across [-40, 40], so the density's tails are reached at any T.
                const double srt = s[i] * std::sqrt(m.ttm);
                const double d1 = -40.0 + 80.0 * u01(rng);
                k[i] = m.spot * std::exp((m.r - m.q + 0.5 * s[i] * s[i]) * m.ttm - d1 * srt);
            }
        }
        const double sqrt_t = std::sqrt(m.ttm);
        for (SimdPath path : supported_simd_paths()) {
            const Pass got = run(m, k, s, path);
            for (std::size_t i = 0; i < n; ++i) {
                const Point want = scalar_formula(m, k[i], s[i]);
                const Point g = got.at(i);
                const std::string what = std::string(simd_path_name(path)) + " K=" + std::to_string(k[i]) +
                                         " S=" + std::to_string(m.spot) + " sigma=" + std::to_string(s[i]) +
                                         " T=" + std::to_string(m.ttm) + " d1=" + std::to_string(want.d1);
                const double isrt = 1.0 / (s[i] * sqrt_t);
                expect_close(g.d1, want.d1, 0.0, "d1 " + what);
                expect_close(g.d2, want.d2, 0.0, "d2 " + what);
                expect_close(g.pdf, want.pdf, 0.0, "pdf " + what);
                expect_close(g.gamma, want.gamma, 0.0, "gamma " + what);
                expect_close(g.vanna, want.vanna, want.pdf * std::max(1.0, std::fabs(want.d2)) / s[i] * m.spot * 0.01,
                             "vanna " + what);
                expect_close(g.charm, want.charm,
                             want.pdf * (std::max(1.0, std::fabs(want.d2)) / (2.0 * m.ttm) + std::fabs(m.r - m.q) * isrt) *
                                 m.spot / 365.0,
                             "charm " + what);
                expect_close(g.call_delta, want.call_delta, 0.0, "call delta " + what);
                expect_close(g.put_delta, want.put_delta, 0.0, "put delta " + what);
                if (path == SimdPath::Portable) {
                    tails += std::fabs(want.d1) > 25.0 && want.pdf > 0.0;
                    far_otm += want.pdf == 0.0;
                }
            }
        }
    }
    // The fixture reaches the density's far tails and beyond them.
    EXPECT_GT(tails, 1000u);
    EXPECT_GT(far_otm, 1000u);
}

TEST(BlackScholes, GoldenValues) {
    // S = K = 100, sigma 0.2, one day, r 0.05: the exposure curves' worked example.
    const BsMarket day{.spot = 100.0, .ttm = 1.0 / 365.0, .r = 0.05, .q = 0.0};
    // One year: d1 = 0.35 exactly in real numbers.
    const BsMarket year{.spot = 100.0, .ttm = 1.0, .r = 0.05, .q = 0.0};
    const BsMarket index{.spot = 5000.0, .ttm = 1.0 / 365.0, .r = 0.05, .q = 0.0};
    for (SimdPath path : supported_simd_paths()) {
        SCOPED_TRACE(simd_path_name(path));
        const Pass a = run(day, {100.0}, {0.2}, path);
        EXPECT_NEAR(a.d1[0], 0.0183198, 5e-8);
        EXPECT_NEAR(a.d2[0], 0.0078514, 5e-8);
        EXPECT_NEAR(a.vanna[0], -0.0156586, 5e-8);
        EXPECT_NEAR(a.charm[0], -0.365367, 5e-7);
        const Pass b = run(year, {100.0}, {0.2}, path);
        EXPECT_NEAR(b.d1[0], 0.35, 1e-15);
        EXPECT_NEAR(b.gamma[0], 0.0187620, 5e-8);
        EXPECT_NEAR(b.call_delta[0], 0.6368306512, 1e-10);
        EXPECT_NEAR(b.put_delta[0], 0.6368306512 - 1.0, 1e-10);
        EXPECT_NEAR(run(index, {5000.0}, {0.15}, path).gamma[0], 0.0101601, 5e-8);
    }
}

// The unit stands in for bsm_gamma as it is today: the same priced rule and the same values
// within the bound bsm_gamma itself holds against the textbook formula.
TEST(BlackScholes, StandsInForTheEngineGamma) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> ks(2000, 8000), sig(0.02, 2.5), ts(1e-5, 3.0);
    for (int trial = 0; trial < 30; ++trial) {
        const BsMarket m{.spot = 5000.0, .ttm = ts(rng), .r = 0.05, .q = 0.0};
        std::vector<double> k(37), s(37);
        for (std::size_t i = 0; i < k.size(); ++i) {
            k[i] = ks(rng);
            s[i] = sig(rng);
        }
        // The engine's unpriced cases ride along.
        k.insert(k.end(), {5000, 5000, 5000, 0, -5, 5000, 1e301, NaN});
        s.insert(s.end(), {0.0199, 0.02, NaN, 0.2, 0.2, INF, 0.2, 0.2});
        const std::vector<double> old = bsm_gamma(m.spot, k, m.ttm, s);
        for (SimdPath path : supported_simd_paths()) {
            const Pass got = run(m, k, s, path);
            for (std::size_t i = 0; i < k.size(); ++i) {
                EXPECT_EQ(got.gamma[i] == 0.0, old[i] == 0.0) << k[i] << " " << s[i];
                EXPECT_NEAR(got.gamma[i], old[i], 1e-12 * std::max(1.0, old[i]) + std::fabs(old[i]) * 1e-13)
                    << simd_path_name(path) << " K=" << k[i] << " sigma=" << s[i] << " T=" << m.ttm;
            }
        }
    }
}

// A pass asked for gamma alone runs narrower blocks with an exp of its own lanes: the same zeros
// and within 4 ulp of the gamma the full pass gives, on every path, across the tails, unpriced
// elements, tail lengths of every lane count and times from minutes to years.
TEST(BlackScholes, GammaAloneAgreesWithTheFullPass) {
    const auto ulps = [](double a, double b) {
        const auto ordered = [](double x) {
            std::int64_t i;
            std::memcpy(&i, &x, sizeof i);
            return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
        };
        const std::int64_t d = ordered(a) - ordered(b);
        return d < 0 ? -d : d;
    };
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = 1 + rng() % 70;
        const BsMarket m{.spot = 100.0 + 6000.0 * u(rng), .ttm = std::pow(10.0, -4.0 + 4.5 * u(rng)), .r = 0.05,
                         .q = 0.0, .min_sigma = 0.02};
        std::vector<double> k(n), s(n);
        for (std::size_t i = 0; i < n; ++i) {
            k[i] = m.spot * std::exp((u(rng) - 0.5) * (trial % 3 == 0 ? 2.0 : 0.6));
            s[i] = 0.01 + u(rng) * (trial % 5 == 0 ? 3.0 : 0.8);
        }
        k.insert(k.end(), {0.0, -5.0, 1e301, NaN, m.spot});
        s.insert(s.end(), {0.2, 0.2, 0.2, 0.2, INF});
        for (SimdPath path : supported_simd_paths()) {
            const Pass full = run(m, k, s, path);
            std::vector<double> alone(k.size(), -1.0);
            BsOutputs out;
            out.gamma = alone.data();
            black_scholes_into(m, k.data(), s.data(), k.size(), out, path);
            for (std::size_t i = 0; i < k.size(); ++i) {
                const std::string what = std::string(simd_path_name(path)) + " K=" + std::to_string(k[i]) +
                                         " sigma=" + std::to_string(s[i]) + " T=" + std::to_string(m.ttm);
                ASSERT_TRUE(std::isfinite(alone[i])) << what;
                EXPECT_EQ(alone[i] == 0.0, full.gamma[i] == 0.0) << what;
                EXPECT_LE(ulps(alone[i], full.gamma[i]), 4) << what << ": " << alone[i] << " vs " << full.gamma[i];
            }
        }
    }
}

TEST(BlackScholes, UnpricedElementsAndMarkets) {
    const BsMarket m{.spot = 5000.0, .ttm = 0.01};
    const std::vector<double> k{5000, 5000, 5000, 5000, 0, -5, 1e301, NaN, INF, 5000};
    const std::vector<double> s{0.0199, NaN, INF, -0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.02};
    const auto expect_unpriced = [](const Pass& p, std::size_t i, const std::string& what) {
        EXPECT_TRUE(std::isnan(p.d1[i]) && std::isnan(p.d2[i])) << what;
        for (double v : {p.pdf[i], p.gamma[i], p.vanna[i], p.charm[i], p.call_delta[i], p.put_delta[i]})
            EXPECT_EQ(v, 0.0) << what;
    };
    for (SimdPath path : supported_simd_paths()) {
        const std::string name = simd_path_name(path);
        const Pass p = run(m, k, s, path);
        for (std::size_t i = 0; i + 1 < k.size(); ++i) expect_unpriced(p, i, name + " row " + std::to_string(i));
        EXPECT_GT(p.gamma.back(), 0.0) << name;  // sigma 0.02 itself is priced
        for (const BsMarket& bad : {BsMarket{.spot = 5000.0, .ttm = 0.0}, BsMarket{.spot = 5000.0, .ttm = -1.0},
                                    BsMarket{.spot = 0.0, .ttm = 0.01}, BsMarket{.spot = NaN, .ttm = 0.01},
                                    BsMarket{.spot = 5000.0, .ttm = INF}}) {
            const Pass q = run(bad, k, s, path);
            for (std::size_t i = 0; i < k.size(); ++i) expect_unpriced(q, i, name + " bad market");
        }
        // T at the edge of underflow and strikes far away: finite greeks, never NaN or infinity.
        for (double T : {5e-324, 1e-300, 1e-30}) {
            const Pass q = run(BsMarket{.spot = 5000.0, .ttm = T}, {5000.0, 5000.0001, 4000.0, 50.0, 1e6},
                               {0.2, 0.2, 0.02, 2.5, 0.3}, path);
            for (std::size_t i = 0; i < 5; ++i)
                for (double v : {q.pdf[i], q.gamma[i], q.vanna[i], q.charm[i], q.call_delta[i], q.put_delta[i]})
                    EXPECT_TRUE(std::isfinite(v)) << name << " T=" << T << " row " << i;
            EXPECT_EQ(q.call_delta[4], 0.0) << name;
            EXPECT_EQ(q.put_delta[4], -1.0) << name;
        }
    }
}

// The reducing entry point against the pass itself, summed in order, within its stated bound: one
// sum per spot, every greek, every path, with unpriced rows, far strikes, unusable spots and T
// near 0.
TEST(BlackScholes, WeightedSumsMatchThePassSummedPerSpot) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (const double ttm : {1e-9, 0.5 / 365.0, 0.25, 2.0}) {
        const BsMarket base{.ttm = ttm, .r = 0.04, .q = 0.01, .min_sigma = 0.02};
        const std::size_t n = 211;  // tails of every lane width
        std::vector<double> k(n), s(n), w(n);
        for (std::size_t i = 0; i < n; ++i) {
            k[i] = 6000.0 * std::exp(-1.5 + 3.0 * u01(rng));
            s[i] = 0.05 + 1.5 * u01(rng);
            w[i] = std::floor(-5000.0 + 10000.0 * u01(rng));
        }
        k[3] = NaN;
        k[4] = 0.0;
        s[5] = 0.01;  // below the floor
        s[6] = NaN;
        double max_isrt = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            if (s[i] >= 0.02) max_isrt = std::max(max_isrt, 1.0 / (s[i] * std::sqrt(ttm)));
        std::vector<double> spots{0.0, NaN, INF, -10.0};
        for (int j = 0; j < 40; ++j) spots.push_back(4800.0 + 30.0 * j);
        for (const BsGreek greek : {BsGreek::Gamma, BsGreek::Vanna, BsGreek::Charm}) {
            for (SimdPath path : supported_simd_paths()) {
                std::vector<double> got(spots.size(), -1.0);
                black_scholes_weighted_sums(base, spots.data(), spots.size(), k.data(), s.data(), w.data(), n, greek,
                                            got.data(), path);
                for (std::size_t j = 0; j < spots.size(); ++j) {
                    BsMarket m = base;
                    m.spot = spots[j];
                    const Pass p = run(m, k, s, path);
                    const std::vector<double>& g = greek == BsGreek::Gamma   ? p.gamma
                                                   : greek == BsGreek::Vanna ? p.vanna
                                                                             : p.charm;
                    double sum = 0.0, size = 0.0;
                    for (std::size_t i = 0; i < n; ++i) {
                        sum += w[i] * g[i];
                        size += std::fabs(w[i] * g[i]);
                    }
                    EXPECT_TRUE(std::isfinite(got[j]));
                    EXPECT_FALSE(std::signbit(got[j]) && got[j] == 0.0);
                    EXPECT_LE(std::fabs(got[j] - sum), (REL + 5e-14 * max_isrt) * size)
                        << simd_path_name(path) << " greek " << static_cast<int>(greek) << " T=" << ttm
                        << " spot=" << spots[j];
                }
                for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(got[j], 0.0) << "spot " << spots[j];
            }
        }
    }
    // Nothing to sum, or no time left: zeros.
    std::vector<double> out{-1.0, -1.0};
    const std::vector<double> spots{5000.0, 5100.0}, one{5000.0}, sig{0.2}, w{1.0};
    black_scholes_weighted_sums({.ttm = 0.0}, spots.data(), 2, one.data(), sig.data(), w.data(), 1, BsGreek::Gamma,
                                out.data());
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
    out = {-1.0, -1.0};
    black_scholes_weighted_sums({.ttm = 0.01}, spots.data(), 2, one.data(), sig.data(), w.data(), 0, BsGreek::Charm,
                                out.data());
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
}

TEST(BlackScholes, CharmSurfaceMatchesThePassPerCell) {
    // Every cell against the scalar formula's pass at that spot and time, summed in element order
    // over the cells within the |d1| cutoff; cells near the cutoff may fall either side of it by
    // rounding, so their size is allowed on top of the bound.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    const std::size_t n = 157;  // tails of every lane width
    std::vector<double> k(n), s(n), w(n);
    for (std::size_t i = 0; i < n; ++i) {
        k[i] = 6000.0 * std::exp(-1.5 + 3.0 * u01(rng));
        s[i] = 0.05 + 1.5 * u01(rng);
        w[i] = std::floor(-5000.0 + 10000.0 * u01(rng));
    }
    k[1] = 6000.0 * std::exp(-6.0);  // far out of the money on either side
    k[2] = 6000.0 * std::exp(5.0);
    k[3] = NaN;
    k[4] = 0.0;
    s[5] = 0.01;  // below the floor
    s[6] = NaN;
    for (std::size_t i = 7; i < 40; ++i) k[i] = 5990.0 + 0.7 * static_cast<double>(i);  // a cluster by the spot
    const std::vector<double> ttms{1e-9, 2.73972602739726e-07, 0.5 / 365.0, 0.0, 0.25, NaN, 2.0, -1.0};
    std::vector<double> sorted_spots;
    for (int j = 0; j < 203; ++j) sorted_spots.push_back(5400.0 + 6.0 * j);
    std::vector<double> mixed_spots{6100.0, 0.0, 5990.5, NaN, 6000.0, INF, 5000.0, -3.0};
    for (int j = 0; j < 29; ++j) mixed_spots.push_back(6500.0 - 35.0 * j);
    const BsMarket base{.r = 0.04, .q = 0.01, .min_sigma = 0.02};
    for (const std::vector<double>* spots : {&sorted_spots, &mixed_spots}) {
        const std::size_t ns = spots->size();
        for (SimdPath path : supported_simd_paths()) {
            std::vector<double> got(ttms.size() * ns, -1.0);
            black_scholes_charm_surface(base, ttms.data(), ttms.size(), spots->data(), ns, k.data(), s.data(),
                                        w.data(), n, got.data(), path);
            for (std::size_t t = 0; t < ttms.size(); ++t) {
                double max_isrt = 0.0;
                for (std::size_t i = 0; i < n && ttms[t] > 0.0 && std::isfinite(ttms[t]); ++i)
                    if (s[i] >= 0.02) max_isrt = std::max(max_isrt, 1.0 / (s[i] * std::sqrt(ttms[t])));
                for (std::size_t j = 0; j < ns; ++j) {
                    const double cell = got[t * ns + j];
                    const std::string where = std::string(simd_path_name(path)) + " T=" + std::to_string(ttms[t] * 365.0) + " days" +
                                              " spot=" + std::to_string((*spots)[j]);
                    EXPECT_TRUE(std::isfinite(cell)) << where;
                    EXPECT_FALSE(std::signbit(cell) && cell == 0.0) << where;
                    BsMarket m = base;
                    m.spot = (*spots)[j];
                    m.ttm = ttms[t];
                    const Pass p = run(m, k, s, SimdPath::Portable);
                    double sum = 0.0, size = 0.0, edge = 0.0;
                    for (std::size_t i = 0; i < n; ++i) {
                        const double term = w[i] * p.charm[i];
                        size += std::fabs(term);
                        if (std::fabs(p.d1[i]) <= 13.5) sum += term;
                        if (std::fabs(std::fabs(p.d1[i]) - 13.5) < 0.01) edge += std::fabs(term);
                    }
                    EXPECT_LE(std::fabs(cell - sum), (REL + 5e-14 * max_isrt) * size + edge) << where;
                    if (!(m.spot > 0.0 && std::isfinite(m.spot) && m.ttm > 0.0 && std::isfinite(m.ttm))) {
                        EXPECT_EQ(cell, 0.0) << where;
                    }
                }
            }
        }
    }
    // A cell beyond the cutoff is dropped although the formula still gives it a (tiny) value; the
    // strike's own spot is kept.
    const std::vector<double> one_k{6000.0 * std::exp(20.0 * 0.2e-3)}, one_s{0.2}, one_w{1.0}, t{1e-6};
    const std::vector<double> spots{6000.0, one_k[0]};
    BsMarket far = base;
    far.spot = 6000.0;
    far.ttm = t[0];
    ASSERT_NE(run(far, one_k, one_s, SimdPath::Portable).charm[0], 0.0);
    std::vector<double> out{-1.0, -1.0};
    black_scholes_charm_surface(base, t.data(), 1, spots.data(), 2, one_k.data(), one_s.data(), one_w.data(), 1,
                                out.data());
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NE(out[1], 0.0);
    // No strikes, or no usable spot: zeros.
    out = {-1.0, -1.0};
    black_scholes_charm_surface(base, t.data(), 1, spots.data(), 2, one_k.data(), one_s.data(), one_w.data(), 0,
                                out.data());
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
    const std::vector<double> bad{NaN, 0.0};
    out = {-1.0, -1.0};
    black_scholes_charm_surface(base, t.data(), 1, bad.data(), 2, one_k.data(), one_s.data(), one_w.data(), 1,
                                out.data());
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
}

TEST(BlackScholes, VectorFormAndWantedOutputs) {
    const BsMarket m{.spot = 100.0, .ttm = 0.5, .r = 0.03, .q = 0.01};
    const std::vector<double> k{80, 90, 100, 110, 120, 130, 140, 150, 160};
    const std::vector<double> s{0.3, 0.25, 0.2, 0.22, 0.25, 0.3, 0.35, 0.4, 0.45};
    const BsGreeks all = black_scholes(m, k, s);
    const Pass ref = run(m, k, s, best_simd_path());
    EXPECT_EQ(all.gamma, ref.gamma);
    EXPECT_EQ(all.charm, ref.charm);
    EXPECT_EQ(all.put_delta, ref.put_delta);
    const BsGreeks gamma_only = black_scholes(m, k, s, BsWanted{.gamma = true, .vanna = false, .charm = false, .delta = false});
    EXPECT_EQ(gamma_only.gamma, ref.gamma);
    EXPECT_EQ(gamma_only.d1, ref.d1);
    EXPECT_TRUE(gamma_only.vanna.empty() && gamma_only.charm.empty() && gamma_only.call_delta.empty());
    EXPECT_THROW(black_scholes(m, k, std::vector<double>{0.2}), std::invalid_argument);
    EXPECT_TRUE(black_scholes(m, {}, {}).gamma.empty());
}

}  // namespace
}  // namespace pelko
