// The simulation smoother's form for the state-innovation covariance
// Q_t = B⁻¹·diag(v_t)·B⁻ᵀ: VEXSIM's, and the sampler's draw of the path
// given the drifting variances of the coefficients' steps.
#pragma once

#include <cstddef>
#include <vector>

#include "numeric/array.hpp"
#include "numeric/model_dims.hpp"
#include "smoother/simulation_smoother.hpp"

namespace tvp {

// x_t = B·β_t: x_t = x_(t−1) + B·u_t with cov(B·u_t) = diag(v_t), and
// y_t = (B⁻ᵀ·Z_t)ᵀ·x_t + e_t. The prediction then adds v_t to the diagonal,
// where Q_t itself would cost a K³ product per period; the observation
// matrices B⁻ᵀ·Z_t cost K²·n per period, formed for several periods in one
// product. Holds the observation matrices of a chunk of periods and a
// K × 64 array, obtained on construction, so that a sampler keeps one form
// for a whole run.
class DiagonalCovarianceForm final : public SmootherForm {
public:
    explicit DiagonalCovarianceForm(const ModelDims& dims);

    // Views Z (K × n × T), B and B⁻¹ as the caller computed it (K × K each)
    // and V ((T+1) × K, row t+1 the v_t of period t; row 1 never read), none
    // copied: they must outlive the draws that follow. A form is used only
    // after a call of prepare().
    void prepare(ConstDoubles Z, ConstDoubles B, ConstDoubles Binv, ConstDoubles V);

    void to_state(std::size_t columns, const double* X, double* out) override;
    void to_coefficients(std::size_t columns, double* X) override { inverse_times(columns, X); }
    void gains_to_coefficients(std::size_t columns, double* G) override { inverse_times(columns, G); }
    void covector_to_state(const double* rho, double* r) override;
    void smoothed_innovations(std::size_t t0, std::size_t count, const double* P, double* D) override;
    const double* observation(std::size_t t) override;
    void add_innovation_covariance(std::size_t t, std::size_t j0, std::size_t width, double* S) override;
    const double* whole_innovation_covariance(std::size_t) override { return nullptr; }
    void draw_innovations(double* Xi, double* W) override;

private:
    std::ptrdiff_t ld() const { return static_cast<std::ptrdiff_t>(K_); }
    // v_t(k) of period t+1: row t+2 (1-based) of the (T+1) × K array V.
    double variance(std::size_t t, std::size_t k) const { return V_[(t + 1) + k * (T_ + 1)]; }
    // X ← B⁻¹·X, a chunk of columns at a time through work_.
    void inverse_times(std::size_t columns, double* X);

    std::size_t K_, n_, T_, periods_per_chunk_;
    ConstDoubles Z_, B_, Binv_, V_;
    std::vector<double> H_, work_;
    std::size_t first_ = 0, formed_ = 0;  // the periods whose observation matrices H_ holds
};

}  // namespace tvp
