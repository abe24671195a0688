/*
 * Works in coordinates x = B·β, where the innovation covariance is diagonal, so that prediction
 * and the innovation draw cost one pass over K variances per period. prepare() stores the views;
 * the smoother then maps states in with B, covectors and observation matrices with B⁻ᵀ, and the
 * finished path back with B⁻¹. Observation matrices are formed lazily, a chunk of periods at a
 * time, and kept in H_.
 */
#include "smoother/diagonal_covariance_form.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/products.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {
namespace {

// Columns taken per product by the transformations of K × columns arrays
// done in place, and periods whose observation matrices are formed at a
// time.
constexpr std::size_t chunk_columns = 64;

}  // namespace

// A chunk covers about 64 columns of H_ but at least one period: n = 3 gives 21 periods, n = 100
// gives 1. H_ is cut to T periods when T is smaller.
DiagonalCovarianceForm::DiagonalCovarianceForm(const ModelDims& dims)
    : K_(static_cast<std::size_t>(dims.K)),
      n_(static_cast<std::size_t>(dims.n)),
      T_(static_cast<std::size_t>(dims.T)),
      periods_per_chunk_(std::max<std::size_t>(1, chunk_columns / n_)),
      H_(working_storage(K_ * n_ * std::min(periods_per_chunk_, T_), "H")),
      work_(working_storage(K_ * chunk_columns, "work")) {}

void DiagonalCovarianceForm::prepare(ConstDoubles Z, ConstDoubles B, ConstDoubles Binv, ConstDoubles V) {
    Z_ = Z;
    B_ = B;
    Binv_ = Binv;
    V_ = V;
    // Empties the chunk, since matrices formed from an earlier Z or Binv would otherwise be
    // returned.
    first_ = formed_ = 0;
}

void DiagonalCovarianceForm::to_state(std::size_t columns, const double* X, double* out) {
    multiply(K_, columns, K_, col_major(B_.data, ld()), col_major(X, ld()), col_major(out, ld()));
}

// B⁻ᵀ rather than B keeps inner products unchanged: (B⁻ᵀ·ρ)ᵀ·(B·β) = ρᵀ·β.
void DiagonalCovarianceForm::covector_to_state(const double* rho, double* r) {
    multiply(K_, 1, K_, transposed(col_major(Binv_.data, ld())), col_major(rho, ld()), col_major(r, ld()));
}

void DiagonalCovarianceForm::smoothed_innovations(std::size_t t0, std::size_t count, const double* P, double* D) {
    multiply(K_, count, K_, transposed(col_major(Binv_.data, ld())), col_major(P, ld()), col_major(D, ld()));
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t k = 0; k < K_; ++k) D[k + j * K_] = variance(t0 + j, k) * D[k + j * K_];
}

// Periods first_ .. first_ + periods_per_chunk_ − 1 at a time; slice t of
// the K × n × T array Z starts at t·K·n, and so does slice t − first_ of H_.
const double* DiagonalCovarianceForm::observation(std::size_t t) {
    // A miss starts the new chunk at t itself and overwrites H_, so a pointer returned earlier may
    // then show other periods. With 21 periods per chunk and T = 50, ascending calls form 21, 21
    // and 8.
    if (!(t >= first_ && t < first_ + formed_)) {
        first_ = t;
        formed_ = std::min(periods_per_chunk_, T_ - t);
        multiply(K_, n_ * formed_, K_, transposed(col_major(Binv_.data, ld())), col_major(Z_.data + t * K_ * n_, ld()),
                 col_major(H_.data(), ld()));
    }
    return H_.data() + (t - first_) * K_ * n_;
}

void DiagonalCovarianceForm::add_innovation_covariance(std::size_t t, std::size_t j0, std::size_t width, double* S) {
    // Touches only the block's own diagonal, so a sweep over disjoint blocks adds each variance
    // once.
    for (std::size_t k = j0; k < j0 + width; ++k) S[k + k * K_] = S[k + k * K_] + variance(t, k);
}

void DiagonalCovarianceForm::draw_innovations(double* Xi, double* W) {
    for (std::size_t t = 0; t < T_; ++t)
        for (std::size_t k = 0; k < K_; ++k) W[k + t * K_] = std::sqrt(variance(t, k)) * Xi[k + t * K_];
}

void DiagonalCovarianceForm::inverse_times(std::size_t columns, double* X) {
    for (std::size_t j = 0; j < columns; j += chunk_columns) {
        const std::size_t width = std::min(chunk_columns, columns - j);
        // The product goes to work_ first because X is both its input and its destination.
        multiply(K_, width, K_, col_major(Binv_.data, ld()), col_major(X + j * K_, ld()),
                 col_major(work_.data(), ld()));
        for (std::size_t e = 0; e < K_ * width; ++e) X[j * K_ + e] = work_[e];
    }
}

}  // namespace tvp
