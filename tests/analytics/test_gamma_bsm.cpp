/*
 * Checks the Black-Scholes gamma in its single-value and vector forms. Two known values and a
 * random comparison with the textbook formula cover the priced range. The remaining tests cover
 * elements that must come back as 0 and the rules for matching vector lengths.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The textbook formula through the C library, for comparison.
double reference_gamma(double S, double K, double T, double sigma, double r) {
    // Divides by sigma and the root of T and takes a logarithm, so it needs positive inputs. The
    // random ranges below keep to that.
    const double d1 = (std::log(S / K) + (r + sigma * sigma / 2.0) * T) / (sigma * std::sqrt(T));
    return std::exp(-d1 * d1 / 2.0) / std::sqrt(2.0 * M_PI) / (S * sigma * std::sqrt(T));
}

TEST(BsmGamma, GoldenValues) {
    // With the default rate of 0.05, d1 is (0.05 + 0.02) / 0.2 = 0.35. The normal density there,
    // about 0.37524, divided by 100 * 0.2 gives 0.018762.
    EXPECT_NEAR(bsm_gamma(100, 100, 1.0, 0.2), 0.0187620, 5e-8);
    EXPECT_NEAR(bsm_gamma(5000, 5000, 1.0 / 365.0, 0.15), 0.0101601, 5e-8);
}

TEST(BsmGamma, MatchesTheLibraryFormulaAcrossAChain) {
    // The fixed seed repeats the same chains on every run with a given library.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> ks(2000, 8000), sig(0.02, 2.5), ts(1e-5, 3.0);
    for (int trial = 0; trial < 50; ++trial) {
        const double T = ts(rng);
        std::vector<double> k(37), s(37);  // not a multiple of the lane width: the tail is checked too
        for (std::size_t i = 0; i < k.size(); ++i) {
            k[i] = ks(rng);
            s[i] = sig(rng);
        }
        const std::vector<double> g = bsm_gamma(5000.0, k, T, s);
        for (std::size_t i = 0; i < k.size(); ++i) {
            const double ref = reference_gamma(5000.0, k[i], T, s[i], 0.05);
            // The tolerance has an absolute part because gamma far from the spot is close to 0,
            // where a purely relative bound would be too strict.
            EXPECT_NEAR(g[i], ref, 1e-12 * std::max(1.0, ref) + std::fabs(ref) * 1e-13) << k[i] << " " << s[i] << " " << T;
        }
    }
}

TEST(BsmGamma, UnpricedElementsAndDegenerateInputs) {
    const std::vector<double> k{5000, 5000, 5000, 0, -5, 5000};
    // The volatility floor is inclusive: 0.0199 gives 0 and 0.02 is priced. NaN or infinite
    // volatility and strikes of 0 or below give 0 in their own slot without disturbing the others.
    const std::vector<double> s{0.0199, 0.02, NaN, 0.2, 0.2, std::numeric_limits<double>::infinity()};
    const std::vector<double> g = bsm_gamma(5000, k, 0.01, s);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_GT(g[1], 0.0);
    EXPECT_EQ(g[2], 0.0);
    EXPECT_EQ(g[3], 0.0);
    EXPECT_EQ(g[4], 0.0);
    EXPECT_EQ(g[5], 0.0);

    // Expired or zero-spot input keeps its shape: six strikes still return six zeros.
    for (double T : {0.0, -1.0}) EXPECT_EQ(bsm_gamma(5000, k, T, 0.2), std::vector<double>(6, 0.0));
    EXPECT_EQ(bsm_gamma(0.0, k, 1.0, 0.2), std::vector<double>(6, 0.0));
    EXPECT_EQ(bsm_gamma(100, 100, 0.0, 0.2), 0.0);
    // Far out of the money the density underflows to 0, never NaN.
    EXPECT_EQ(bsm_gamma(5000, 50, 1e-6, 0.05), 0.0);
}

TEST(BsmGamma, Broadcasting) {
    const std::vector<double> k{4900, 5000, 5100};
    const std::vector<double> one_sigma{0.2};
    EXPECT_EQ(bsm_gamma(5000, k, 0.1, one_sigma), bsm_gamma(5000, k, 0.1, 0.2));
    const std::vector<double> one_k{5000};
    const std::vector<double> sigmas{0.1, 0.2, 0.3};
    // A vector of length one is repeated to match the other, on either side.
    const std::vector<double> g = bsm_gamma(5000, one_k, 0.1, sigmas);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1], bsm_gamma(5000, 5000, 0.1, 0.2));
    // Three strikes against two volatilities cannot be paired, and neither has length one to
    // repeat.
    EXPECT_THROW(bsm_gamma(5000, k, 0.1, std::vector<double>{0.1, 0.2}), std::invalid_argument);
}

}  // namespace
}  // namespace pelko
