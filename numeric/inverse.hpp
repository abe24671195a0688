// The inverse of a general square matrix, with its condition estimate.
//
// Gauss–Jordan elimination with partial pivoting, on the matrix given copied
// into the array for the inverse; the matrix given is never written. Its
// bits are those of the plain elimination below, whatever the order, the
// kernel path, the thread count or the host's BLAS and LAPACK:
//
//   W ← A. Step k = 0, 1, …, n−1:
//     1. p ← the row among k..n−1 of largest |W(p, k)|, the lowest on ties
//        (W(k, k) stands unless a later row is larger; a NaN is never larger).
//     2. |W(p, k)| ≤ singular_pivot_bound: the matrix is singular, unless A
//        holds a NaN or an Inf, which never stops: its pivot is taken
//        however small (0 included, d then ±∞). Rows k and p of W exchange.
//     3. d ← 1 / W(k, k); m(i) ← W(i, k) for every row i.
//     4. Every column j ≠ k: r ← W(k, j)·d; W(i, j) ← W(i, j) − m(i)·r for
//        every row i ≠ k (the product rounded, then the difference); then
//        W(k, j) ← r.
//     5. W(i, k) ← −(m(i)·d) for i ≠ k; W(k, k) ← d.
//   Then for k = n−1 down to 0 columns k and p_k of W exchange: W = A⁻¹.
//
// Each element is changed by the steps one at a time, in increasing k; no
// sum is ever regrouped. The faster forms (numeric/inverse.cpp) apply
// several steps to a column in one pass, in the same order, so they give
// the same bits; the tests compare them with the plain loops on every path.
//
// The estimate is the reciprocal L1 condition number of the matrix with the
// inverse actually returned: 1 / (‖A‖₁·‖A⁻¹‖₁), each norm the largest
// column sum of magnitudes, summed down the column in increasing row order
// from +0.0. A NaN or ±∞ anywhere in A or in the inverse makes it 0.
//
// So a matrix with a NaN or an Inf, wherever it sits, is never refused as
// singular: its inverse is what the steps give (NaN and ±∞ where they
// spread) and its estimate is 0, which earns the ill-conditioned warning.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/diagnostics.hpp"
#include "numeric/kernel_paths.hpp"

namespace tvp {

// A pivot of at most this magnitude (zero included) means a singular matrix.
inline constexpr double singular_pivot_bound = 2.2250738585072014e-308;
// A reciprocal condition estimate of at most this value (2^-52) earns the
// ill-conditioned warning; the inverse is still returned and used.
inline constexpr double ill_conditioned_bound = 2.220446049250313e-16;

// A NaN estimate (a matrix that overflowed or held a NaN) counts too.
inline bool is_ill_conditioned(double rcond) { return !(rcond > ill_conditioned_bound); }

// Working storage for inverting matrices of one order, obtained once and
// reused for every inversion of a call.
class GeneralInverse {
public:
    // order < 1: Failure BadOrder with the system's message.
    explicit GeneralInverse(std::int32_t order);
    // The same on a given kernel path (numeric/kernel_paths.hpp); the bits
    // are the same on every path. Failure InvalidArgument for a path that
    // cannot run here. For tests and benchmarks.
    GeneralInverse(std::int32_t order, const KernelPath& path);

    // Ainv ← A⁻¹ for column-major order × order arrays (leading dimension =
    // order), which must not overlap. Returns the reciprocal L1 condition
    // estimate. Throws Failure SingularMatrix, leaving Ainv unspecified, when
    // a pivot is at most singular_pivot_bound in magnitude and every element
    // of A is finite; a matrix with a NaN or an Inf is never refused.
    double invert(const double* A, double* Ainv);

    // Of the matrix last inverted, from the pivots of its elimination (the
    // diagonal of U in the factorisation P·A = L·U that the elimination
    // implies): log|det A| (the sum of log|pivot| in step order, by natural_log()) and the
    // sign of det A (±1). Unspecified after a call that threw.
    double log_abs_determinant() const;
    int determinant_sign() const;

    std::int32_t order() const { return order_; }

private:
    std::int32_t order_;
    const KernelPath* path_;
    std::vector<std::int32_t> pivot_row_;  // p_k of step k
    std::vector<double> pivot_;            // W(k, k) of step k after the exchange
    std::vector<double> reciprocal_;       // d of step k
    std::vector<double> multipliers_;      // the columns m of the steps of one panel
    std::vector<double> scratch_;          // the pivot rows of one group of columns, and the like
    std::vector<std::int32_t> rows_;       // a permutation of the rows, the identity between uses
};

// The inversions of one routine call, reported as they happen: every
// estimate to diagnostics.inverted(), the ill-conditioned warning (the
// system's text, then the matrix it concerns: "… accurate. (F of period
// 12)") for an estimate of at most ill_conditioned_bound, and a singular
// matrix's stop with the system's text, then the matrix. A matrix that is
// not finite (a NaN or an Inf in it, or a NaN estimate) is warned of once
// per call, the first met: the later ones follow from the same NaN or
// overflow, and the estimates say which they are.
class InversionReports {
public:
    explicit InversionReports(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

    // inverse.invert(A, Ainv), reported as above. Returns the estimate.
    double invert(GeneralInverse& inverse, const double* A, double* Ainv, const MatrixSite& site);

private:
    Diagnostics& diagnostics_;
    bool non_finite_warned_ = false;
};

}  // namespace tvp
