#include "tramsim/tramsim.hpp"

#include <vector>

#include "numeric/failure.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/products.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {
namespace {

// The state is β itself; W is the symmetric matrix of Q's upper triangle
// plus the jitter its factor L_Q needed, the covariance (to rounding) of
// the drawn innovations L_Q·ξ, so that the recursion and the draws
// describe one model.
class FixedForm final : public SmootherForm {
public:
    FixedForm(const ModelDims& dims, ConstDoubles Z, ConstDoubles Q, const TramsimOutputs& out,
              Diagnostics& diagnostics)
        : K_(static_cast<std::size_t>(dims.K)),
          n_(static_cast<std::size_t>(dims.n)),
          T_(static_cast<std::size_t>(dims.T)),
          Z_(Z),
          LQ_(working_storage(K_ * K_, "LQ")),
          W_(working_storage(K_ * K_, "W")) {
        JitteredCholesky cholesky(K_);
        const JitterOutcome outcome = cholesky.factorise(Q.data, LQ_.data());
        if (!outcome.done()) throw Failure(FailureKind::NotFactorisable, not_factorisable_message("Q", outcome.status));
        if (out.jitterQ.size != 0) out.jitterQ[0] = outcome.jitter;
        warn_if_large_jitter("Q", Q.data, K_, outcome.jitter, diagnostics);
        symmetric_with_jitter(Q.data, K_, outcome.jitter, W_.data());
    }

    void to_state(std::size_t columns, const double* X, double* out) override {
        for (std::size_t i = 0; i < K_ * columns; ++i) out[i] = X[i];
    }
    void to_coefficients(std::size_t, double*) override {}
    void gains_to_coefficients(std::size_t, double*) override {}
    void covector_to_state(const double* rho, double* r) override {
        for (std::size_t i = 0; i < K_; ++i) r[i] = rho[i];
    }
    void smoothed_innovations(std::size_t, std::size_t count, const double* P, double* D) override {
        multiply(K_, count, K_, col_major(W_.data(), ld()), col_major(P, ld()), col_major(D, ld()));
    }
    // Slice t of the K × n × T array Z starts at t·K·n.
    const double* observation(std::size_t t) override { return Z_.data + t * K_ * n_; }
    void add_innovation_covariance(std::size_t, std::size_t j0, std::size_t width, double* S) override {
        for (std::size_t j = j0; j < j0 + width; ++j)
            for (std::size_t i = j0; i < K_; ++i) S[i + j * K_] = S[i + j * K_] + W_[i + j * K_];
    }
    const double* whole_innovation_covariance(std::size_t) override { return W_.data(); }
    void draw_innovations(double* Xi, double* W) override {
        multiply(K_, T_, K_, col_major(LQ_.data(), ld()), col_major(Xi, ld()), col_major(W, ld()));
    }

private:
    std::ptrdiff_t ld() const { return static_cast<std::ptrdiff_t>(K_); }

    std::size_t K_, n_, T_;
    ConstDoubles Z_;
    std::vector<double> LQ_, W_;
};

}  // namespace

void TRAMSIM(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const TramsimOutputs& out, Diagnostics& diagnostics) {
    const ModelDims dims = filter_dims(T, n, p);
    require_elements(in.measurement.Y, dims, shapes::Y);
    require_elements(in.measurement.Z, dims, shapes::Z);
    require_elements(in.Q, dims, shapes::Q);
    require_smoother_arguments(dims, in.measurement, out.draw);
    if (out.jitterQ.size != 0) require_elements(out.jitterQ, dims, shapes::jitterQ);

    const MeasurementInputs& m = in.measurement;
    warn_first_non_finite(diagnostics, dims, in, tramsim_scan);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    const char* goes_on = "the draw uses its jittered factor.";
    warn_if_not_semidefinite("Q", in.Q.data, K, goes_on, diagnostics);
    warn_if_not_semidefinite("P0", m.P0.data, K, goes_on, diagnostics);

    InversionReports inversions(diagnostics);
    FixedForm form(dims, m.Z, in.Q, out, diagnostics);  // Q is factorised first
    run_simulation_smoother(dims, m, form, deviates, out.draw, diagnostics, inversions);
}

}  // namespace tvp
