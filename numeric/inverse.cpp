#include "numeric/inverse.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {

GeneralInverse::GeneralInverse(std::int32_t order) : order_(order) {
    if (order < 1) throw Failure(FailureKind::BadOrder, messages::bad_order(order));
    const lapack_int n = order;
    ipiv_.resize(static_cast<std::size_t>(order));
    iwork_.resize(static_cast<std::size_t>(order));

    // dgetri's preferred block workspace, asked once; dgecon needs 4·n.
    double query = 0.0;
    lapack_int lwork = -1;
    lapack_int info = 0;
    TVP_FORTRAN(dgetri)(&n, nullptr, &n, nullptr, &query, &lwork, &info);
    std::size_t getri_size = static_cast<std::size_t>(query);
    if (getri_size < static_cast<std::size_t>(order)) getri_size = static_cast<std::size_t>(order);
    const std::size_t gecon_size = 4 * static_cast<std::size_t>(order);
    work_.resize(getri_size > gecon_size ? getri_size : gecon_size);
}

double GeneralInverse::invert(const double* A, double* Ainv) {
    const lapack_int n = order_;
    const std::size_t count = static_cast<std::size_t>(order_) * static_cast<std::size_t>(order_);

    // L1 norm of the matrix as given: the largest column sum of magnitudes.
    // A NaN anywhere makes the norm NaN, as LAPACK's own norm would.
    double anorm = 0.0;
    for (std::int32_t j = 0; j < order_; ++j) {
        double column = 0.0;
        for (std::int32_t i = 0; i < order_; ++i) column += std::fabs(A[i + std::size_t(j) * order_]);
        if (column > anorm || std::isnan(column)) anorm = column;
    }

    std::memcpy(Ainv, A, count * sizeof(double));
    lapack_int info = 0;
    TVP_FORTRAN(dgetrf)(&n, &n, Ainv, &n, ipiv_.data(), &info);
    for (std::int32_t i = 0; i < order_; ++i) {
        if (std::fabs(Ainv[i + std::size_t(i) * order_]) <= singular_pivot_bound)
            throw Failure(FailureKind::SingularMatrix, messages::singular);
    }
    // det A = (−1)^(row interchanges) · Π u_ii; ipiv is 1-based.
    log_abs_det_ = 0.0;
    det_sign_ = 1;
    for (std::int32_t i = 0; i < order_; ++i) {
        const double u = Ainv[i + std::size_t(i) * order_];
        log_abs_det_ = log_abs_det_ + natural_log(std::fabs(u));  // the system's own log: same bits everywhere
        if (u < 0.0) det_sign_ = -det_sign_;
        if (ipiv_[static_cast<std::size_t>(i)] != i + 1) det_sign_ = -det_sign_;
    }

    double rcond = 0.0;
    TVP_FORTRAN(dgecon)("1", &n, Ainv, &n, &anorm, &rcond, work_.data(), iwork_.data(), &info, 1);

    const lapack_int lwork = static_cast<lapack_int>(work_.size());
    TVP_FORTRAN(dgetri)(&n, Ainv, &n, ipiv_.data(), work_.data(), &lwork, &info);
    return rcond;
}

double InversionReports::invert(GeneralInverse& inverse, const double* A, double* Ainv, const MatrixSite& site) {
    double rcond = 0.0;
    try {
        rcond = inverse.invert(A, Ainv);
    } catch (const Failure& f) {
        if (f.kind() != FailureKind::SingularMatrix) throw;
        throw Failure(FailureKind::SingularMatrix, std::string(f.what()) + " (" + describe(site) + ")");
    }
    diagnostics_.inverted(site, rcond);
    if (is_ill_conditioned(rcond)) {
        // A matrix with a NaN or an Inf (or whose estimate overflowed to
        // NaN) follows from one cause, which the later ones share.
        const std::size_t count = static_cast<std::size_t>(inverse.order()) * static_cast<std::size_t>(inverse.order());
        bool non_finite = std::isnan(rcond);
        for (std::size_t i = 0; i < count && !non_finite; ++i) non_finite = !std::isfinite(A[i]);
        if (!non_finite || !non_finite_warned_) {
            std::string text = messages::ill_conditioned(rcond) + " (" + describe(site);
            if (non_finite) text += ", not finite; later such matrices of this call are not warned of";
            diagnostics_.warn(WarningKind::IllConditioned, text + ")");
        }
        non_finite_warned_ = non_finite_warned_ || non_finite;
    }
    return rcond;
}

}  // namespace tvp
