#pragma once
// Per-tick column passes are plain element loops; -O2's vectoriser only takes loops whose trip
// count it knows, so these few functions ask for -O3's. No fast-math: values and NaN rules stay IEEE.

#if defined(__GNUC__) && !defined(__clang__)
#define PELKO_VECTOR_LOOP __attribute__((optimize("O3")))
#else
#define PELKO_VECTOR_LOOP
#endif
