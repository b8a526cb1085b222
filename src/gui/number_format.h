#pragma once
// The one fixed-point formatter for every number the interface shows (spot, strikes, levels,
// read-outs, axis ticks) and the whole-number rounding the painters use. Halves go to the even
// neighbour on the exact binary value, the way std::to_chars rounds; QString::number and
// QString::asprintf round halves away from zero and are not used for shown numbers.
// Pure functions; any thread.

#include <string>

#include <QString>

namespace pelko {

// `value` with exactly `decimals` digits after the point (0: no point), a leading minus for
// negatives, no grouping separators; NaN reads "nan" and the infinities "inf" and "-inf".
std::string format_fixed(double value, int decimals);
QString format_fixed_q(double value, int decimals);

// The integer closest to `value`, a half going to the even neighbour (19.5 -> 20, 22.5 -> 22).
// Non-finite values give 0.
int nearest(double value);

}  // namespace pelko
