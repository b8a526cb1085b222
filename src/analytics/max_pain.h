#pragma once
// The strike at which the option holders' total intrinsic value would be smallest.

#include <cstddef>
#include <optional>

namespace pelko {

class StrikeTable;

// Needs "strike", "call_oi", "put_oi" and at least 5 rows with some open interest; none otherwise.
// Unknown and infinite open interest count as 0 contracts. Ties go to the first row.
std::optional<double> calculate_max_pain(const StrikeTable& gex_data);

// The kernel: pain of every candidate strike (the rows' own strikes) written to `pain`.
// Inputs are prepared (finite) open interest; O(n^2), vectorised across candidates.
void max_pain_pains(const double* strike, const double* call_oi, const double* put_oi, double* pain, std::size_t n);

}  // namespace pelko
