#pragma once
// Three small numeric rules shared by distant components: the standard normal density, a
// monotone-friendly cubic interpolation through sampled points, and the gap rule of time series.
// All are pure functions over plain arrays (std::span in, std::vector out).

#include <span>
#include <vector>

namespace pelko {

// Standard normal density 1/sqrt(2*pi) * exp(-x*x/2), for one value or element by element.
double norm_pdf(double x);
std::vector<double> norm_pdf(std::span<const double> x);

// Piecewise cubic Hermite curve through (x, y), evaluated at x_new (result has x_new's length).
// - fewer than 2 positions: every value is y[0], or 0.0 when y is empty;
// - exactly 2: linear interpolation, held flat at the end values outside [x0, x1];
// - 3 or more: slopes are the equal-weight harmonic mean of the neighbouring secants at inner
//   points (0 at a turning point or next to a flat secant) and the end secants at the ends; the
//   end cubics are extended beyond the data.
// `x` must be strictly ascending (equal neighbours give non-finite values, nothing worse). A `y`
// whose length differs from `x` (with 2 or more positions) is refused with std::invalid_argument
// rather than read past its end.
std::vector<double> cubic_interp(std::span<const double> x, std::span<const double> y,
                                 std::span<const double> x_new);
double cubic_interp(std::span<const double> x, std::span<const double> y, double x_new);

// Seconds beyond which the step between two samples of a series counts as a gap: three times
// the median step between consecutive samples (in arrival order, a step back is negative),
// clamped into [90, 600]. Fewer than two samples give 90; a median that is not a number gives 600.
double gap_threshold(std::span<const double> epochs);

}  // namespace pelko
