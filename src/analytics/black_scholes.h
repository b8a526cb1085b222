#pragma once
// Black-Scholes greeks over arrays of (strike, volatility) at one spot and time to expiry. Per
// element d1, d2 and the normal density n(d1) are derived once and every greek asked for is taken
// from them in the same pass. The pass runs 8 lanes wide on AVX-512 or 4 lanes wide on AVX2 where
// the CPU has them (chosen once, at first use), else a portable scalar loop; the vector exp, log and
// erfc are SLEEF's. Pure functions; safe from any thread.
//
// Conventions (those of the GEX engine's gamma and of the vanna and charm exposure curves):
//   d1 = (ln(S / K) + (r - q + sigma^2 / 2) T) / (sigma sqrt(T)),  d2 = d1 - sigma sqrt(T),
//   n(d1) = exp(-d1^2 / 2) / sqrt(2 pi).
// The dividend yield q enters through the carry r - q only, so all four greeks are derivatives of
// the undiscounted call delta N(d1) (for q = 0, textbook Black-Scholes); calls and puts share
// gamma, vanna and charm.
//   gamma      n(d1) / (S sigma sqrt(T))                         per share, per index point
//   vanna      -n(d1) d2 / sigma * S * 0.01                      dollars of delta per volatility point
//   charm      n(d1) (d2 / (2T) - (r - q) / (sigma sqrt(T))) * S / 365   dollars of delta per calendar day
//   call delta N(d1);  put delta N(d1) - 1. The side in the tail, N(-|d1|), is taken straight
//   from erfc and the other as 1 minus it, so deep tails keep their digits.
//
// An element is priced when its volatility is finite, above 0 and at least `min_sigma`, and its
// strike lies in [1e-300, 1e300]; nothing is priced unless the spot and T are finite and above 0.
// An unpriced element gets NaN for d1 and d2 and 0 for every other output. n(d1) is 0 where
// d1^2 / 2 exceeds 708 (below that it is a normal number), and a greek that would not be finite
// (only at absurd T) is 0, so the greeks are never NaN or infinite.
//
// Accuracy: every path evaluates the same expression with the same roundings (no contraction into
// FMA); the paths differ only by the exp, log and erfc they call (SLEEF's, within 1.0, 1.0 and 1.5
// ulp, against the C library's). The vector paths agree with the scalar formula within 1e-12
// relative down to 1e-280 (vanna and charm, which cross zero, within 1e-12 of the size of their
// terms). ln(K / S) is one logarithm of K * (1 / S), so one ulp there moves d1 by at most about
// (|d1| + 5) ulp for T up to three years; the relative effect on n(d1) and on the tail of N(d1)
// grows like d1^2, below about 1,400 wherever n(d1) is not 0 (worst seen: 3.6e-13).
// A pass that asks for gamma alone (the exposure engine's) keeps every operation of the full pass
// but the exp, which on AVX2 is the lanes' own, inline (within about 0.51 ulp): its gamma is
// within 4 ulp of the full pass's.

#include <cstddef>
#include <span>
#include <vector>

namespace pelko {

// The vector width a pass runs at.
enum class SimdPath { Portable, Avx2, Avx512 };

// "portable", "avx2", "avx512".
const char* simd_path_name(SimdPath path);
// True when this CPU (and its operating system) can run `path`; Portable always.
bool simd_path_supported(SimdPath path);
// The widest supported path: what the passes use unless told otherwise.
SimdPath best_simd_path();
// Every supported path, narrowest first.
std::vector<SimdPath> supported_simd_paths();

// The market every element of a pass shares.
struct BsMarket {
    double spot = 0.0;
    double ttm = 0.0;  // years
    double r = 0.05;
    double q = 0.0;
    double min_sigma = 0.02;  // the least priced volatility (the GEX engine's and the IV preparation's)
};

// Where a pass writes; a null pointer is an output not wanted (an erfc is only taken for delta).
// Each non-null array holds as many elements as the pass.
struct BsOutputs {
    double* d1 = nullptr;
    double* d2 = nullptr;
    double* pdf = nullptr;  // n(d1)
    double* gamma = nullptr;
    double* vanna = nullptr;
    double* charm = nullptr;
    double* call_delta = nullptr;
    double* put_delta = nullptr;
};

// The pass over n elements on the best path.
void black_scholes_into(const BsMarket& market, const double* strike, const double* sigma, std::size_t n,
                        const BsOutputs& out);
// The same on a path chosen by the caller (tests, benchmarks); std::invalid_argument when the CPU
// cannot run it.
void black_scholes_into(const BsMarket& market, const double* strike, const double* sigma, std::size_t n,
                        const BsOutputs& out, SimdPath path);

// The greek a weighted sum takes.
enum class BsGreek { Gamma, Vanna, Charm };

// A book's net exposure at many spots: out[j] = sum over the n elements of weight[i] times the
// greek of element i priced at spot spots[j] (the market's own spot is not used). Per element the
// logarithm, sigma sqrt(T) and its inverse are taken once; per spot d1 comes from ln(K / S) as
// ln(K / ref) - ln(S / ref), ref the first usable spot, and the rest of the pass's formula follows
// in the lanes, reduced without storing the greeks. Unpriced elements (and every element at a
// spot that is not finite and above 0) add 0; a sum that comes out 0 is +0.
// Accuracy: against the pass summed in order, within (1e-12 + 5e-14 / min(sigma sqrt(T))) of the
// sum of |weight * greek|. The split logarithm is not the pass's ln(K * (1 / S)): each side's
// ratio rounds by half an ulp of 1, which moves d1 by about 1e-16 / (sigma sqrt(T)), and the
// relative effect on n(d1) is that times |d1| (at most 38.6 where n(d1) is not 0); the lanes also
// sum in their own order. For a same-day book (sigma sqrt(T) of 0.005) that is 1e-11 of the size.
void black_scholes_weighted_sums(const BsMarket& market, const double* spots, std::size_t n_spots,
                                 const double* strike, const double* sigma, const double* weight, std::size_t n,
                                 BsGreek greek, double* out);
void black_scholes_weighted_sums(const BsMarket& market, const double* spots, std::size_t n_spots,
                                 const double* strike, const double* sigma, const double* weight, std::size_t n,
                                 BsGreek greek, double* out, SimdPath path);

// A book's net charm over times x spots without building the times x spots x strikes tensor:
// out[t * n_spots + j] = sum over the n elements of weight[i] times the charm of element i priced
// at spot spots[j] with ttms[t] years left (the market's own spot and T are not used), cells with
// |d1| above 13.5 dropped. Per (element, time) the shift, sigma sqrt(T) and its inverse are taken
// once and d1 = (shift + ln(S / ref)) / (sigma sqrt(T)) as in the weighted sums; the lanes run
// along the spots. When the spots are all usable and ascending, each (element, time) visits only
// the lane blocks around its lobe, where |d1| is within the cutoff. Each lane block sums its
// elements in element order in a register, their exponentials called in batches of 8; n(d1) is
// 2^(-d1^2 log2(e) / 2) (SLEEF's exp2, within 1.0 ulp; the portable path the C library's).
// Unpriced elements, times that are not finite and above 0 and spots that are not add 0; a sum
// that comes out 0 is +0. Needs only O(n_spots + n) scratch.
// Accuracy: against the pass summed in element order, within the weighted sums' bound,
// (1e-12 + 5e-14 / min(sigma sqrt(T))) of the sum of |weight * charm|, plus the dropped cells, each
// below 1e-40 of |weight| (|d2| / (2T) + |r - q| / (sigma sqrt(T))) S / 365 (n(13.5) is 9.8e-41).
// The base-2 argument rounds twice where the pass's rounds once, which moves n(d1) by at most
// about 2e-14 of itself (|d1| up to 13.5), well inside that bound.
void black_scholes_charm_surface(const BsMarket& market, const double* ttms, std::size_t n_ttm, const double* spots,
                                 std::size_t n_spots, const double* strike, const double* sigma,
                                 const double* weight, std::size_t n, double* out);
void black_scholes_charm_surface(const BsMarket& market, const double* ttms, std::size_t n_ttm, const double* spots,
                                 std::size_t n_spots, const double* strike, const double* sigma,
                                 const double* weight, std::size_t n, double* out, SimdPath path);

// Which greeks the vector form computes.
struct BsWanted {
    bool gamma = true;
    bool vanna = true;
    bool charm = true;
    bool delta = true;  // call and put
};

// The vector form: every output of the pass (d1, d2 and n(d1) always), empty where not wanted.
struct BsGreeks {
    std::vector<double> d1;
    std::vector<double> d2;
    std::vector<double> pdf;
    std::vector<double> gamma;
    std::vector<double> vanna;
    std::vector<double> charm;
    std::vector<double> call_delta;
    std::vector<double> put_delta;
};

// std::invalid_argument when the spans differ in length.
BsGreeks black_scholes(const BsMarket& market, std::span<const double> strike, std::span<const double> sigma,
                       BsWanted wanted = {});

}  // namespace pelko
