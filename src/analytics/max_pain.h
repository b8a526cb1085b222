#pragma once
// The strike at which the option holders' total intrinsic value would be smallest. Pure
// functions over their arguments; safe from any thread.

#include <cstddef>
#include <optional>
#include <vector>

namespace pelko {

class StrikeTable;

// Needs "strike", "call_oi", "put_oi" and at least 5 rows with a finite strike and some open
// interest; none otherwise. Rows whose strike is not a finite number take no part; unknown and
// infinite open interest count as 0 contracts. Ties go to the first row.
std::optional<double> calculate_max_pain(const StrikeTable& gex_data);

// The all-pairs reference: the pain of every candidate strike (the rows' own strikes) written to
// `pain`, each summed directly over the rows in row order (calls and puts apart, then added).
// Inputs are prepared rows (finite strikes and open interest); O(n^2), vectorised across candidates.
void max_pain_pains(const double* strike, const double* call_oi, const double* put_oi, double* pain, std::size_t n);

namespace detail {

// The rows calculate_max_pain chooses among, in row order: finite strikes, open interest cleaned.
struct MaxPainRows {
    std::vector<double> strike;
    std::vector<double> call_oi;
    std::vector<double> put_oi;
};

// The rows of `gex_data`, or none when the table cannot give a max pain (missing columns are
// logged; too few rows, no open interest).
std::optional<MaxPainRows> max_pain_rows(const StrikeTable& gex_data);

// Index of the winning row: the least direct pain, first row on ties. Every candidate's pain comes
// from sorted running sums of open interest and open interest x strike in O(n log n) (O(n) when
// the rows arrive sorted); the candidates within the sums' rounding bound of the least are settled
// by their direct sums, so the choice is the all-pairs one. n when n is 0.
std::size_t max_pain_row(const MaxPainRows& rows);

// The all-pairs choice, for comparison: max_pain_pains, then the first least pain.
std::size_t max_pain_row_all_pairs(const MaxPainRows& rows);

}  // namespace detail

}  // namespace pelko
