// The simulation smoother's form for one fixed state-innovation covariance
// Q: TRAMSIM's, and the sampler's draw of the path given its Q.
#pragma once

#include <cstddef>
#include <vector>

#include "numeric/array.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/model_dims.hpp"
#include "smoother/simulation_smoother.hpp"

namespace tvp {

// The state is β itself (C = I); W is the symmetric matrix of Q's upper
// triangle plus the jitter its factor L_Q needed, the covariance (to
// rounding) of the drawn innovations L_Q·ξ, so that the recursion and the
// draws describe one model. Holds two K × K arrays, obtained on
// construction, so that a sampler keeps one form for a whole run.
class FixedCovarianceForm final : public SmootherForm {
public:
    explicit FixedCovarianceForm(const ModelDims& dims);

    // Views the regressors Z (K × n × T, not copied: they must outlive the
    // draws that follow), factorises Q (K × K, read by its upper triangle
    // with the diagonal) with the jitter and keeps L_Q and W for those
    // draws; the outcome says which jitter it took. Failure NotFactorisable
    // ("Q") when no jitter helps. A form is used only after a call that
    // succeeded.
    JitterOutcome prepare(ConstDoubles Z, const double* Q);

    void to_state(std::size_t columns, const double* X, double* out) override;
    void to_coefficients(std::size_t, double*) override {}
    void gains_to_coefficients(std::size_t, double*) override {}
    void covector_to_state(const double* rho, double* r) override;
    void smoothed_innovations(std::size_t t0, std::size_t count, const double* P, double* D) override;
    const double* observation(std::size_t t) override;
    void add_innovation_covariance(std::size_t t, std::size_t j0, std::size_t width, double* S) override;
    const double* whole_innovation_covariance(std::size_t) override { return W_.data(); }
    void draw_innovations(double* Xi, double* W) override;

private:
    std::ptrdiff_t ld() const { return static_cast<std::ptrdiff_t>(K_); }

    std::size_t K_, n_, T_;
    ConstDoubles Z_;
    JitteredCholesky cholesky_;
    std::vector<double> LQ_, W_;
};

}  // namespace tvp
