/*
 * Runs the smoother directly in coefficient coordinates, so the state mappings are plain copies
 * and the observation matrices are slices of the caller's Z. prepare() must succeed first: it
 * leaves the factor that draw_innovations() applies and the covariance W_ that the recursion and
 * the smoothed innovations use.
 */
#include "smoother/fixed_covariance_form.hpp"

#include "numeric/failure.hpp"
#include "numeric/products.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {

FixedCovarianceForm::FixedCovarianceForm(const ModelDims& dims)
    : K_(static_cast<std::size_t>(dims.K)),
      n_(static_cast<std::size_t>(dims.n)),
      T_(static_cast<std::size_t>(dims.T)),
      cholesky_(K_),
      LQ_(working_storage(K_ * K_, "LQ")),
      W_(working_storage(K_ * K_, "W")) {}

JitterOutcome FixedCovarianceForm::prepare(ConstDoubles Z, const double* Q) {
    Z_ = Z;
    const JitterOutcome outcome = cholesky_.factorise(Q, LQ_.data());
    if (!outcome.done()) throw Failure(FailureKind::NotFactorisable, not_factorisable_message("Q", outcome.status));
    // W_ takes the same jitter as LQ_; without it the filter would assume a different covariance
    // from that of the draws.
    symmetric_with_jitter(Q, K_, outcome.jitter, W_.data());
    return outcome;
}

void FixedCovarianceForm::to_state(std::size_t columns, const double* X, double* out) {
    for (std::size_t i = 0; i < K_ * columns; ++i) out[i] = X[i];
}

void FixedCovarianceForm::covector_to_state(const double* rho, double* r) {
    for (std::size_t i = 0; i < K_; ++i) r[i] = rho[i];
}

void FixedCovarianceForm::smoothed_innovations(std::size_t, std::size_t count, const double* P, double* D) {
    multiply(K_, count, K_, col_major(W_.data(), ld()), col_major(P, ld()), col_major(D, ld()));
}

// Slice t of the K × n × T array Z starts at t·K·n.
const double* FixedCovarianceForm::observation(std::size_t t) { return Z_.data + t * K_ * n_; }

// Adds W_ to rows j0 to j0 + width − 1 from column j0 rightwards, matching the smoother's
// transposed covariance. With K = 5, j0 = 2 and width = 2, that is rows 2–3 of columns 2–4; j0 = 0
// with width K covers the whole square.
void FixedCovarianceForm::add_innovation_covariance(std::size_t, std::size_t j0, std::size_t width, double* S) {
    for (std::size_t j = j0; j < K_; ++j)
        for (std::size_t i = j0; i < j0 + width; ++i) S[i + j * K_] = S[i + j * K_] + W_[i + j * K_];
}

void FixedCovarianceForm::draw_innovations(double* Xi, double* W) {
    // One product serves all T periods because the factor does not change with t.
    multiply(K_, T_, K_, col_major(LQ_.data(), ld()), col_major(Xi, ld()), col_major(W, ld()));
}

}  // namespace tvp
