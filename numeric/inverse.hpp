// The inverse of a general square matrix, with its condition estimate.
//
// LU with partial pivoting (LAPACK dgetrf), the reciprocal L1 condition
// estimate (dgecon, from the L1 norm of the matrix before factorising), then
// the inverse from the factors (dgetri). The matrix given is never written;
// the inverse goes to a separate array.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/diagnostics.hpp"
#include "numeric/lapack.hpp"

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

    // Ainv ← A⁻¹ for column-major order × order arrays (leading dimension =
    // order). Returns the reciprocal L1 condition estimate.
    // Throws Failure SingularMatrix, leaving Ainv unspecified, when a pivot of
    // the LU factors is at most singular_pivot_bound in magnitude.
    double invert(const double* A, double* Ainv);

    // Of the matrix last inverted, from its LU factors: log|det A| (the sum
    // of log|u_ii| over the pivots, in order, with natural_log() so that the
    // bits are the same everywhere) and the sign of det A (±1).
    // Unspecified after a call that threw.
    double log_abs_determinant() const { return log_abs_det_; }
    int determinant_sign() const { return det_sign_; }

    std::int32_t order() const { return order_; }

private:
    std::int32_t order_;
    double log_abs_det_ = 0.0;
    int det_sign_ = 1;
    std::vector<lapack_int> ipiv_;
    std::vector<lapack_int> iwork_;
    std::vector<double> work_;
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
