#include "vexsim/vexsim.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/finite_scan.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/products.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {
namespace {

// Columns taken per product by the transformations of K × columns arrays
// done in place, and periods whose observation matrices are formed at a
// time.
constexpr std::size_t chunk_columns = 64;

// x_t = B·β_t: x_t = x_(t−1) + B·u_t with cov(B·u_t) = diag(v_t), and
// y_t = (B⁻ᵀ·Z_t)ᵀ·x_t + e_t. The prediction then adds v_t to the diagonal,
// where Q_t itself would cost a K³ product per period; the observation
// matrices B⁻ᵀ·Z_t cost K²·n per period, formed for several periods in one
// product.
class DiagonalForm final : public SmootherForm {
public:
    DiagonalForm(const ModelDims& dims, ConstDoubles Z, ConstDoubles B, ConstDoubles V, InversionReports& inversions)
        : K_(static_cast<std::size_t>(dims.K)),
          n_(static_cast<std::size_t>(dims.n)),
          T_(static_cast<std::size_t>(dims.T)),
          periods_per_chunk_(std::max<std::size_t>(1, chunk_columns / n_)),
          Z_(Z),
          B_(B),
          V_(V),
          Binv_(working_storage(K_ * K_, "Binv")),
          H_(working_storage(K_ * n_ * std::min(periods_per_chunk_, T_), "H")),
          work_(working_storage(K_ * chunk_columns, "work")) {
        GeneralInverse inverse(dims.K);
        inversions.invert(inverse, B.data, Binv_.data(), MatrixSite{"B"});
    }

    void to_state(std::size_t columns, const double* X, double* out) override {
        multiply(K_, columns, K_, col_major(B_.data, ld()), col_major(X, ld()), col_major(out, ld()));
    }
    void to_coefficients(std::size_t columns, double* X) override { inverse_times(columns, X); }
    void gains_to_coefficients(std::size_t columns, double* G) override { inverse_times(columns, G); }
    void covector_to_state(const double* rho, double* r) override {
        multiply(K_, 1, K_, transposed(col_major(Binv_.data(), ld())), col_major(rho, ld()), col_major(r, ld()));
    }
    void smoothed_innovations(std::size_t t0, std::size_t count, const double* P, double* D) override {
        multiply(K_, count, K_, transposed(col_major(Binv_.data(), ld())), col_major(P, ld()), col_major(D, ld()));
        for (std::size_t j = 0; j < count; ++j)
            for (std::size_t k = 0; k < K_; ++k) D[k + j * K_] = variance(t0 + j, k) * D[k + j * K_];
    }
    // Periods first_ .. first_ + periods_per_chunk_ − 1 at a time; slice t of
    // the K × n × T array Z starts at t·K·n, and so does slice t − first_ of H_.
    const double* observation(std::size_t t) override {
        if (!(t >= first_ && t < first_ + formed_)) {
            first_ = t;
            formed_ = std::min(periods_per_chunk_, T_ - t);
            multiply(K_, n_ * formed_, K_, transposed(col_major(Binv_.data(), ld())),
                     col_major(Z_.data + t * K_ * n_, ld()), col_major(H_.data(), ld()));
        }
        return H_.data() + (t - first_) * K_ * n_;
    }
    void add_innovation_covariance(std::size_t t, std::size_t j0, std::size_t width, double* S) override {
        for (std::size_t k = j0; k < j0 + width; ++k) S[k + k * K_] = S[k + k * K_] + variance(t, k);
    }
    const double* whole_innovation_covariance(std::size_t) override { return nullptr; }
    void draw_innovations(double* Xi, double* W) override {
        for (std::size_t t = 0; t < T_; ++t)
            for (std::size_t k = 0; k < K_; ++k) W[k + t * K_] = std::sqrt(variance(t, k)) * Xi[k + t * K_];
    }

private:
    std::ptrdiff_t ld() const { return static_cast<std::ptrdiff_t>(K_); }
    // v_t(k) of period t+1: row t+2 (1-based) of the (T+1) × K array V.
    double variance(std::size_t t, std::size_t k) const { return V_[(t + 1) + k * (T_ + 1)]; }
    // X ← B⁻¹·X, chunk_columns columns at a time through work_.
    void inverse_times(std::size_t columns, double* X) {
        for (std::size_t j = 0; j < columns; j += chunk_columns) {
            const std::size_t width = std::min(chunk_columns, columns - j);
            multiply(K_, width, K_, col_major(Binv_.data(), ld()), col_major(X + j * K_, ld()),
                     col_major(work_.data(), ld()));
            for (std::size_t e = 0; e < K_ * width; ++e) X[j * K_ + e] = work_[e];
        }
    }

    std::size_t K_, n_, T_, periods_per_chunk_;
    ConstDoubles Z_, B_, V_;
    std::vector<double> Binv_, H_, work_;
    std::size_t first_ = 0, formed_ = 0;  // the periods whose observation matrices H_ holds
};

}  // namespace

void VEXSIM(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
            const SmootherOutputs& out, Diagnostics& diagnostics) {
    const ModelDims dims = filter_dims(T, n, p);
    require_elements(in.measurement.Y, dims, shapes::Y);
    require_elements(in.measurement.Z, dims, shapes::Z);
    require_elements(in.B, dims, shapes::B);
    require_elements(in.V, dims, shapes::V);
    require_smoother_arguments(dims, in.measurement, out);
    require_variances(in.V, static_cast<std::size_t>(dims.T), static_cast<std::size_t>(dims.K), "V");
    const MeasurementInputs& m = in.measurement;
    warn_first_non_finite(diagnostics, dims, in, vexsim_scan);
    warn_if_not_semidefinite("P0", m.P0.data, static_cast<std::size_t>(dims.K), "the draw uses its jittered factor.",
                             diagnostics);

    InversionReports inversions(diagnostics);
    DiagonalForm form(dims, m.Z, in.B, in.V, inversions);  // B is inverted first
    run_simulation_smoother(dims, m, form, deviates, out, diagnostics, inversions);
}

}  // namespace tvp
