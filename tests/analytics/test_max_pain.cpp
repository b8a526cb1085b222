#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/max_pain.h"
#include "analytics/option_chain_fixture.h"
#include "contract/strike_table.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

using test::oi_chain;

TEST(MaxPain, WorkedExample) {
    const std::vector<double> k{100, 105, 110, 115, 120}, c{5, 10, 20, 5, 0}, p{0, 5, 10, 30, 10};
    std::vector<double> pain(5);
    max_pain_pains(k.data(), c.data(), p.data(), pain.data(), 5);
    EXPECT_EQ(pain, (std::vector<double>{775, 525, 350, 325, 475}));
    EXPECT_EQ(calculate_max_pain(oi_chain(k, c, p)), 115.0);
}

TEST(MaxPain, InsufficientData) {
    EXPECT_FALSE(calculate_max_pain(oi_chain({1, 2, 3, 4}, {1, 1, 1, 1}, {1, 1, 1, 1})));
    EXPECT_TRUE(calculate_max_pain(oi_chain({1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1})));
    EXPECT_FALSE(calculate_max_pain(oi_chain({1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {NaN, NaN, NaN, NaN, NaN})));
    EXPECT_FALSE(calculate_max_pain(StrikeTable{}));
    test::LogCapture logs;
    StrikeTable no_put = StrikeTable::from_strikes({1, 2, 3, 4, 5});
    no_put.set_column("call_oi", 1.0);
    EXPECT_FALSE(calculate_max_pain(no_put));
    EXPECT_TRUE(logs.contains("[MAX_PAIN] Missing columns: ['put_oi']", "WARNING"));
}

TEST(MaxPain, ConcentrationTiesAndUnknowns) {
    EXPECT_EQ(calculate_max_pain(oi_chain({100, 105, 110, 115, 120}, {0, 0, 50, 0, 0}, {0, 0, 70, 0, 0})), 110.0);
    // Equal pain everywhere: the first row wins.
    EXPECT_EQ(calculate_max_pain(oi_chain({100, 105, 110, 115, 120}, {10, 0, 0, 0, 0}, {0, 0, 0, 0, 10})), 100.0);
    // Unknown and infinite OI count as 0 contracts.
    EXPECT_EQ(calculate_max_pain(oi_chain({100, 105, 110, 115, 120}, {NaN, INF, 50, 0, 0}, {0, -INF, 70, NaN, 0})),
              110.0);
}

// A strike that is not a number used to price at 0 against every row and win, returning NaN; an
// infinite one poisoned every other candidate. Such rows take no part now.
TEST(MaxPain, RowsWithoutAFiniteStrikeAreLeftOut) {
    const std::vector<double> k{100, 105, 110, 115, 120}, c{5, 10, 20, 5, 0}, p{0, 5, 10, 30, 10};
    for (double bad : {NaN, INF, -INF}) {
        for (std::size_t at : {0u, 3u, 5u}) {
            std::vector<double> kk = k, cc = c, pp = p;
            kk.insert(kk.begin() + static_cast<long>(at), bad);
            cc.insert(cc.begin() + static_cast<long>(at), 40.0);
            pp.insert(pp.begin() + static_cast<long>(at), 40.0);
            EXPECT_EQ(calculate_max_pain(oi_chain(kk, cc, pp)), 115.0) << bad << " at row " << at;
        }
    }
    // Five rows of which one has no strike are too few.
    EXPECT_FALSE(calculate_max_pain(oi_chain({100, NaN, 110, 115, 120}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1})));
}

// The running-sum choice against the all-pairs one on generated chains: realistic ladders, shuffled
// rows, repeated strikes, fractional strikes and open interest, books whose pain is flat over long
// runs (exact ties the first row must win) and books flat but for rounding.
TEST(MaxPain, RunningSumsChooseTheAllPairsRow) {
    enum class Shape { Ladder, Shuffled, Repeats, Fractional, Flat, Balanced, Sparse };
    struct Case {
        Shape shape;
        std::size_t n;
    };
    const std::vector<Case> cases{
        {Shape::Ladder, 50},     {Shape::Ladder, 401},     {Shape::Ladder, 2000},    {Shape::Ladder, 4000},
        {Shape::Shuffled, 50},   {Shape::Shuffled, 999},   {Shape::Shuffled, 4000},  {Shape::Repeats, 64},
        {Shape::Repeats, 1500},  {Shape::Fractional, 77},  {Shape::Fractional, 2000}, {Shape::Flat, 50},
        {Shape::Flat, 1200},     {Shape::Flat, 4000},      {Shape::Balanced, 50},    {Shape::Balanced, 400},
        {Shape::Balanced, 1200}, {Shape::Balanced, 4000},  {Shape::Sparse, 300},     {Shape::Sparse, 3000},
    };
    std::mt19937_64 rng(24);
    for (const Case& tc : cases) {
        for (int trial = 0; trial < 3; ++trial) {
            detail::MaxPainRows rows;
            const std::size_t n = tc.n;
            std::uniform_int_distribution<int> lots(0, 5000);
            std::uniform_real_distribution<double> frac(0.0, 3000.0);
            std::vector<double> mirror(n / 10);
            for (double& lot : mirror) lot = frac(rng);
            for (std::size_t i = 0; i < n; ++i) {
                double strike = 4000.0 + 5.0 * static_cast<double>(i);
                double call = lots(rng), put = lots(rng);
                switch (tc.shape) {
                    case Shape::Repeats: strike = 4000.0 + 5.0 * static_cast<double>(i / 3); break;
                    case Shape::Fractional:
                        strike = 4000.0 + 0.1 * static_cast<double>(i) + 1e-7 * static_cast<double>(i % 7);
                        call = frac(rng);
                        put = frac(rng);
                        break;
                    case Shape::Flat:
                        // The same lots at the two ends: the pain is the same at every strike, and
                        // whole numbers tie exactly (the first row wins).
                        call = (i == 0) ? 700.0 : 0.0;
                        put = (i == n - 1) ? 700.0 : 0.0;
                        if (trial == 1 && i == n / 2) call = put = 1.0;  // one kink, flat beside it
                        break;
                    case Shape::Balanced:
                        // Fractional call lots on the lowest tenth mirrored by put lots on the highest:
                        // flat in real numbers over the middle, so only rounding separates those
                        // candidates, and the running sums round differently from the direct sums.
                        strike = 4000.0 + 0.37 * static_cast<double>(i) + 1e-9 * static_cast<double>(i % 11);
                        call = i < n / 10 ? mirror[i] : 0.0;
                        put = n - 1 - i < n / 10 ? mirror[n - 1 - i] : 0.0;
                        break;
                    case Shape::Sparse:
                        if (lots(rng) % 10 != 0) call = 0.0;
                        if (lots(rng) % 10 != 0) put = 0.0;
                        break;
                    default: break;
                }
                rows.strike.push_back(strike);
                rows.call_oi.push_back(call);
                rows.put_oi.push_back(put);
            }
            if (tc.shape == Shape::Shuffled || (tc.shape != Shape::Ladder && trial == 2)) {
                std::vector<std::size_t> order(n);
                std::iota(order.begin(), order.end(), 0);
                std::shuffle(order.begin(), order.end(), rng);
                detail::MaxPainRows shuffled;
                for (std::size_t i : order) {
                    shuffled.strike.push_back(rows.strike[i]);
                    shuffled.call_oi.push_back(rows.call_oi[i]);
                    shuffled.put_oi.push_back(rows.put_oi[i]);
                }
                rows = std::move(shuffled);
            }
            const std::string label = "shape " + std::to_string(static_cast<int>(tc.shape)) + ", " +
                                      std::to_string(n) + " strikes, trial " + std::to_string(trial);
            const std::size_t expected = detail::max_pain_row_all_pairs(rows);
            ASSERT_LT(expected, n) << label;
            EXPECT_EQ(detail::max_pain_row(rows), expected) << label;
            if (tc.shape == Shape::Flat && trial == 0) {
                EXPECT_EQ(expected, 0u) << label;
            }
        }
    }
}

}  // namespace
}  // namespace pelko
