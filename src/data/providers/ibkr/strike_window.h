#pragma once
// The option chain's strike window: the strikes between two ends at a fixed step, and how far
// from spot the streamed window may reach within the user's market-data-line budget (two lines
// per strike, a few kept for the spot, futures and volatility-index lines).
//
// Threads: pure functions without state; any thread may call them.

#include <vector>

namespace pelko {

// The strikes from `min_s` to `max_s` at `step`, ascending, each computed from its index and
// rounded to cents (ties to even); the count is the nearest whole number of steps (ties to
// even) plus one. Empty for a step of 0 or less.
std::vector<double> _strike_range(double min_s, double max_s, double step);

// Half-width in points of the streamed window: `default_range` without a limit (0 or less),
// else as many whole strikes per side as the lines left over carry, at least ten steps when that
// still fits the budget.
double calculate_subscription_range(int max_data_lines, double strike_step, int reserved_lines = 1,
                                    double default_range = 175);

namespace detail {
// Floor division of two doubles by the exact quotient of the stored values (1.0 by 0.1 is 9).
double floor_div(double a, double b);
// `value` rounded to `decimals` places on its exact binary value, an exact tie to even.
double round_to(double value, int decimals);
}  // namespace detail

}  // namespace pelko
