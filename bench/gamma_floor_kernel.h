#pragma once
// The textbook gamma loop built the fastest way the compiler knows (gamma_floor_kernel.cpp):
// the floor the engine's gamma is measured against. Needs AVX2; callers check the CPU first.

#include <cstddef>

namespace pelko::bench {

void gamma_floor(double spot, const double* strike, const double* sigma, std::size_t n, double T, double r,
                 double* out);

}  // namespace pelko::bench
