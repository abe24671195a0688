// The lower Cholesky factor with a growing diagonal jitter.
//
// A symmetric matrix X, given by its upper triangle with the diagonal, is
// factorised pass after pass: X, X + E0·I, X + 10·E0·I, X + 100·E0·I, …
// until a pass meets only strictly positive pivots. Both plindor (the factor
// on its own) and quorvel (the factor of every covariance it draws from) use
// this one implementation, so their factors agree to the last bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvp {

// The first jitter: the single-precision value of 1.0e-20 carried into
// double precision (bits 0x3BC79CA100000000), not the double nearest 1e-20.
inline constexpr double first_jitter = 9.999999682655225e-21;
// The factor by which the jitter grows after each failed pass.
inline constexpr double jitter_growth = 10.0;

// The largest finite jitter of the sequence E0, 10·E0, 100·E0, … (E0·10^328
// as carried by multiplication, about 1e308); the next is +∞.
double largest_finite_jitter();

// How a factorisation ended. A call that can no longer succeed ends at once,
// before or in the first pass that shows it, never after hundreds of passes.
enum class Factorisation {
    Done,               // the last pass met only positive pivots
    HopelessEntry,      // a NaN, +∞ or −∞ in the upper triangle or on the diagonal
    BeyondEveryJitter,  // a diagonal entry at most −largest_finite_jitter(): its pivot fails for every jitter
    Overflow,           // a sum of the pass overflowed to ±∞ (or became NaN) from finite entries
    JitterOverflow,     // the next jitter would be +∞
};

struct JitterOutcome {
    Factorisation status = Factorisation::Done;
    // The jitter E of the pass that succeeded (0.0 when the first pass did).
    double jitter = 0.0;
    // Passes run: 1 for a matrix that needs no jitter, 0 for order 0 or a
    // matrix refused before any pass.
    std::size_t passes = 0;

    bool done() const { return status == Factorisation::Done; }
    bool jittered() const { return jitter != 0.0; }
};

// Working storage for factorising matrices of one order, obtained once and
// reused for every factorisation of a call.
class JitteredCholesky {
public:
    explicit JitteredCholesky(std::size_t order);

    // L ← the jittered lower factor of X. X and L are order × order,
    // column-major, leading dimension = order, and must not overlap.
    //
    // Reads only X(i, j) with i ≤ j, never writes X. On success L is lower
    // triangular (finite diagonal > 0, +0.0 above it, every entry finite);
    // otherwise L is unspecified and the outcome says why.
    //
    // One pass, 0-based, pivot column i = 0..order−1, row j = i..order−1:
    //     s = X'(i, j);  for k = i−1 down to 0: s = s − L(i, k)·L(j, k)
    //     j = i: s > 0 ? d(i) = √s : (d(i) = 1.0, pass failed)
    //     j > i: L(j, i) = s / d(i)
    // with X' the matrix of the pass, kept in L's diagonal and strict upper
    // triangle; every product is rounded before its subtraction (never
    // fused) and k always runs downwards. A failed pass runs on with unit
    // pivots until an entry it writes is no longer finite (nothing it writes
    // survives the rebuild, so where it stops changes no result). Each
    // rebuild starts again from X: X'(i, j) = E·I(i, j) + X(i, j), the
    // identity's zeros multiplied too; E goes E0, 10·E0, 100·E0, …, carried
    // by multiplication.
    //
    // Before the first pass, a NaN or ±∞ read (HopelessEntry) or a diagonal
    // entry that no finite jitter can lift (BeyondEveryJitter) ends the
    // call; a pass in which, before any pivot failed, a pivot's sum or an
    // entry of the factor comes out non-finite ends it after that pass
    // (Overflow), as does a rebuild that would need an infinite jitter
    // (JitterOverflow).
    JitterOutcome factorise(const double* X, double* L);

    std::size_t order() const { return order_; }

private:
    enum class Pass { positive, failed, overflowed };
    Pass pass(double* L);

    std::size_t order_;
    std::vector<double> d_;  // the factor's diagonal, held apart during a pass
};

// What a caller says when a factorisation cannot be done; `subject` names
// the matrix ("The matrix", "The covariance of period 3").
std::string not_factorisable_message(const std::string& subject, Factorisation status);

// A jitter so large that the factor is mostly jitter: above
// large_jitter_ratio times the largest magnitude on the diagonal of the
// order × order matrix X it was added to, or added to a diagonal holding an
// entry ≤ 0 (no covariance has one). A semidefinite matrix of ordinary
// scale gets a jitter far below this.
inline constexpr double large_jitter_ratio = 1e-6;
bool is_large_jitter(const double* X, std::size_t order, double jitter);

// The first sentence of the largeJitter warning, without its full stop:
// "<subject> needed a jitter of 1.000000e+17, large against its diagonal
// (largest magnitude 1.000000e+00, an entry at most 0)".
std::string large_jitter_message(const std::string& subject, const double* X, std::size_t order, double jitter);

}  // namespace tvp
