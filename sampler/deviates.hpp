// The deviates of the sampler's sweep, all drawn from one stream of
// standard normals.
//
// Every draw here takes its randomness from a DeviateSource and from nothing
// else: in a run, one NormalStream per chain, seeded with
// chain_seed(seed, chain) (numeric/normal_stream.hpp); in a test, a
// recorded sequence. Each function says which normals it takes and in
// which order, and takes no others (never one ahead), so a seed fixes every
// draw of a sweep to the last bit, whichever kernel path runs the products.
//
// Nothing here uses a standard-library distribution or the library's
// transcendental functions: besides + − × ÷ and √ (correctly rounded by
// IEEE 754), they use natural_log and natural_exp (numeric/normal_stream.hpp),
// whose bits are fixed by their code.
//
// The uniforms and the exponentials come from normals too, so that one
// stream of normals carries every deviate in one order:
//
//     E = (z1·z1 + z2·z2)·0.5 is a standard exponential for independent
//     standard normals z1, z2 (half a chi-square with two degrees of
//     freedom), and U = e^−E is uniform on (0, 1].
//
// A refused argument throws Failure InvalidArgument with the rule that
// names it (the host identifier's mnemonic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {

// The rules of the refusals, for the host identifiers and for the tests.
namespace deviate_rules {
inline constexpr const char* bad_shape = "badShape";                          // shape not positive and finite
inline constexpr const char* bad_scale = "badScale";                          // scale not positive and finite
inline constexpr const char* bad_degrees_of_freedom = "badDegreesOfFreedom";  // df ≤ 0, ν ≤ m − 1, or not finite
inline constexpr const char* non_finite_input = "nonFiniteInput";             // a NaN or an Inf where a value is read
inline constexpr const char* not_positive_definite = "notPositiveDefinite";  // a scale matrix without a Cholesky factor
}  // namespace deviate_rules

// One standard normal: the next deviate of the source.
double standard_normal(DeviateSource& source);

// A standard exponential: takes two normals z1, z2, returns
// (z1·z1 + z2·z2)·0.5 (each product rounded, then the sum, then the exact
// halving). Never negative; +0.0 only if both normals are zero.
double standard_exponential(DeviateSource& source);

// A uniform on (0, 1]: takes the two normals of standard_exponential and
// returns natural_exp(−E). 1.0 when E is below about 2^-54.
double uniform_deviate(DeviateSource& source);

// out[0 .. count−1] ← count uniform_deviate()s in turn (the same normals, in
// the same order and blocks, the same bits), their exponentials several at
// a time.
void uniform_deviates(DeviateSource& source, double* out, std::size_t count);

// A gamma deviate of the given shape a and scale θ (mean a·θ, variance
// a·θ²), by the method of Marsaglia and Tsang (2000), ACM Transactions on
// Mathematical Software 26(3), with the boost for a < 1.
//
// With b = a for a ≥ 1 and b = a + 1 for a < 1: d = b − 1/3,
// c = 1 / √(9·d). Each trial takes one normal x; v = 1 + c·x; when v ≤ 0
// the trial ends there (it has taken one normal). Otherwise v ← v·v·v, and
// the trial takes the two normals of a standard exponential E and accepts
// when −E < (0.5·x)·x + d·((1 − v) + natural_log(v)), the logarithmic form
// of the acceptance test with ln U = −E exactly (no squeeze). The first
// accepted trial gives g = d·v. For a < 1 two more normals give a second
// exponential E′ and g ← g·natural_exp(−E′ / a) (U^(1/a) with U = e^−E′).
// Returns g·θ.
//
// So a draw takes 3 normals per accepted or v > 0 trial, 1 per v ≤ 0
// trial, and 2 more for a < 1. For a very small shape the boost underflows
// and the draw is +0.0; for a very large a·θ it may be +∞.
//
// Refuses (Failure InvalidArgument) a shape that is not positive and
// finite (badShape), a scale that is not positive and finite (badScale).
double gamma_deviate(DeviateSource& source, double shape, double scale);

// A chi-square deviate with df degrees of freedom, df > 0 and not
// necessarily whole: gamma_deviate(source, df·0.5, 2.0), taking what that
// takes. Refuses a df that is not positive and finite (badDegreesOfFreedom).
double chi_square_deviate(DeviateSource& source, double df);

// An inverse-gamma deviate of shape a and scale b: density proportional
// to x^(−a−1)·e^(−b/x), mean b/(a − 1) for a > 1; 1/X is gamma with shape a
// and scale 1/b. Returns b / gamma_deviate(source, a, 1.0), taking what that
// takes (+∞ when the gamma draw underflowed to zero). Refuses a shape or a
// scale b that is not positive and finite (badShape, badScale).
double inverse_gamma_deviate(DeviateSource& source, double shape, double scale);

// Inverse-Wishart draws of one order m, with the working storage for them
// obtained once (a sweep draws many of one order).
//
// X ~ IW(S, ν): density proportional to |X|^(−(ν+m+1)/2)·e^(−tr(S·X⁻¹)/2),
// mean S / (ν − m − 1) for ν > m + 1; X⁻¹ is Wishart with scale S⁻¹ and ν
// degrees of freedom. Drawn by the Bartlett decomposition:
//
//   1. U ← the lower Cholesky factor of S (U·Uᵀ = S), by the first pass of
//      the core's factorisation (numeric/jittered_cholesky.hpp), which
//      reads only the upper triangle of S with its diagonal.
//   2. A ← the Bartlett factor of a Wishart(I, ν): lower triangular, +0.0
//      above the diagonal, its deviates taken column by column,
//      j = 0..m−1: first A(j, j) = √(chi_square_deviate(ν − j)), then the
//      normals A(j+1, j), …, A(m−1, j) in increasing row order.
//      A·Aᵀ ~ Wishart(I, ν).
//   3. Ainv ← A⁻¹ by the core's general inverse (numeric/inverse.hpp).
//   4. B ← U·Ainvᵀ, then X ← B·Bᵀ, both by multiply() (numeric/products.hpp:
//      sums over the inner index in increasing order from +0.0, never
//      fused). X = U·(A·Aᵀ)⁻¹·Uᵀ ~ IW(S, ν), and it is symmetric to the
//      bit: X(i, j) and X(j, i) are the same products in the same order.
//
// The deviates come to Σ_j (what chi_square_deviate(ν − j) takes) + m(m−1)/2
// normals.
class InverseWishart {
public:
    // order < 1: Failure BadOrder with the system's message.
    explicit InverseWishart(std::int32_t order);

    // X ← a draw of IW(S, ν). S and X are m × m, column-major, leading
    // dimension m; they may not overlap. Returns the reciprocal condition
    // estimate of the inversion of A (numeric/inverse.hpp), for a caller
    // that reports it.
    //
    // Refuses ν ≤ m − 1 or not finite (badDegreesOfFreedom), a NaN or an
    // Inf in the upper triangle of S (nonFiniteInput), an S whose Cholesky
    // factorisation meets a pivot that is not positive (notPositiveDefinite),
    // all before any deviate is taken. A Bartlett diagonal that underflows
    // to zero (ν − j tiny) makes A singular: Failure SingularMatrix.
    double draw(DeviateSource& source, const double* S, double nu, double* X);

    std::int32_t order() const { return order_; }

private:
    std::int32_t order_;
    JitteredCholesky cholesky_;
    GeneralInverse inverse_;
    std::vector<double> U_, A_, Ainv_, B_;
};

}  // namespace tvp
