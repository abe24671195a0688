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

#include "numeric/diagnostics.hpp"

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

    // Where one pass over a shifted matrix first failed (see shifted_pass).
    struct PassFailure {
        bool failed = false;
        std::size_t row = 0;  // 0-based pivot row
        double pivot = 0.0;   // its sum: ≤ 0 or NaN, or, where an entry of the
                              // factor overflowed first, that pivot's own
    };

    // One pass, no jitter, over the symmetric matrix whose upper triangle
    // with the diagonal is scale·X(i, j) + shift·I(i, j) (each entry rounded
    // once, the product then the sum), with the arithmetic of every pass of
    // factorise(): the first pivot that is not positive, or the first pivot
    // row where the pass met a value that is not finite. X and L as for
    // factorise(); L is scratch.
    PassFailure shifted_pass(const double* X, double scale, double shift, double* L);

    std::size_t order() const { return order_; }

private:
    enum class Pass { positive, failed, overflowed };
    Pass pass(double* L);

    std::size_t order_;
    std::vector<double> d_;      // the factor's diagonal, held apart during a pass
    PassFailure first_failure_;  // of the last pass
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

// Whether a covariance given by its upper triangle with the diagonal (the
// part a factorisation reads) is positive semidefinite, to rounding: the
// symmetric matrix X of that triangle is taken as semidefinite when one
// pass of the factorisation, without jitter, meets only positive pivots on
//     2^-e·X + semidefinite_shift(order)·I,
// 2^e the power of two with the largest magnitude m on X's diagonal in
// [2^(e−1), 2^e) (an exact scaling: the diagonal comes to at most 1 and no
// sum of a semidefinite matrix can overflow). The zero matrix is
// semidefinite; a matrix with m = 0 and any other entry is not.
//
// The shift, (order + 1)·2^-40 of the scaled diagonal, is what rounding can
// explain: the pass itself succeeds on every matrix whose least eigenvalue
// exceeds order·(order + 1)·2^-53 of the largest diagonal entry (the
// classical bound of the Cholesky factorisation, below the shift for
// orders up to 8192), and a covariance formed by sums of order products
// carries errors of about order·2^-53 of its scale, 2^13 times less than
// the shift. So zeros, ones(2) or a matrix whose least eigenvalue is −1e-15
// of its scale pass, and a negative eigenvalue beyond the shift (−4·I,
// [1 2; 2 1]) does not. Its cost is one pass, order³/6 multiply-adds.
double semidefinite_shift(std::size_t order);

struct SemidefiniteCheck {
    bool semidefinite = true;
    std::size_t row = 0;  // 1-based pivot row where the pass failed
    double pivot = 0.0;   // that pivot, in X's units (rounded through the shift), when ≤ 0
};

// The check above on the order × order X (column-major, leading dimension
// order), whose upper triangle with the diagonal must be finite. Obtains
// order² doubles of working storage.
SemidefiniteCheck check_semidefinite(const double* X, std::size_t order);

// The notPositiveDefinite warning for the covariance `name` (Q, P0) when
// check_semidefinite() finds it is not semidefinite; silent when its upper
// triangle with the diagonal holds a value that is not finite (the
// nonFinite warning covers it). `use` says what the routine does with the
// matrix all the same.
void warn_if_not_semidefinite(const char* name, const double* X, std::size_t order, const char* use,
                              Diagnostics& diagnostics);

}  // namespace tvp
