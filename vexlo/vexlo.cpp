#include "vexlo/vexlo.hpp"

#include <vector>

#include "numeric/inverse.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"

namespace tvp {
namespace {

// Q_t = Binv·(Vm·Binvᵀ) with Vm = diag(v_t), every product full and dense:
// the zeros of Vm take part, so the sign of zero and 0·∞ come out as in the
// dense formula.
class RebuiltInnovation final : public StateInnovation {
public:
    RebuiltInnovation(const FilterDims& dims, ConstDoubles B, ConstDoubles V, double& rcond_B)
        : K_(static_cast<std::size_t>(dims.K)), rowsV_(static_cast<std::size_t>(dims.T) + 1), V_(V),
          Binv_(K_ * K_), Vm_(K_ * K_), VB_(K_ * K_), Q_(K_ * K_) {
        GeneralInverse inverse(dims.K);
        rcond_B = inverse.invert(B.data, Binv_.data());
    }

    const double* covariance(std::int32_t t) override {
        // Period t+1 (t 0-based) reads row t+2 (1-based) of the (T+1) × K
        // array V: v(k) = V[(t+1) + k·(T+1)].
        const std::size_t row = static_cast<std::size_t>(t) + 1;
        for (std::size_t c = 0; c < K_; ++c)
            for (std::size_t r = 0; r < K_; ++r) Vm_[r + c * K_] = r == c ? V_.data[row + c * rowsV_] : 0.0;
        const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K_);
        multiply(K_, K_, K_, col_major(Vm_.data(), ld), transposed(col_major(Binv_.data(), ld)),
                 col_major(VB_.data(), ld));
        multiply(K_, K_, K_, col_major(Binv_.data(), ld), col_major(VB_.data(), ld), col_major(Q_.data(), ld));
        return Q_.data();
    }

private:
    std::size_t K_;
    std::size_t rowsV_;
    ConstDoubles V_;
    std::vector<double> Binv_, Vm_, VB_, Q_;
};

}  // namespace

void VEXLO(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
           FilterHealth& health) {
    const FilterDims dims = filter_dims(T, n, p);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    require_elements(in.B, checked_count(K, K), "B");
    require_elements(in.V, checked_count(static_cast<std::size_t>(T) + 1, K), "V");

    health = FilterHealth{};  // nothing reached yet
    RebuiltInnovation innovation(dims, in.B, in.V, health.rcond_B);  // B is inverted first
    run_forward_filter(dims, in.measurement, innovation, out, health);
}

FilterHealth VEXLO(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p,
                   const FilterOutputs& out) {
    FilterHealth health;
    VEXLO(in, T, n, p, out, health);
    return health;
}

}  // namespace tvp
