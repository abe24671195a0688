#include "vexlo/vexlo.hpp"

#include <vector>

#include "numeric/finite_scan.hpp"
#include "numeric/inverse.hpp"
#include "numeric/products.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {
namespace {

// Q_t = Binv·(Vm·Binvᵀ) with Vm = diag(v_t), every product with the bits of
// the full dense one: the zeros of Vm take part, so the sign of zero and
// 0·∞ come out as in the dense formula. Vm·Binvᵀ is formed by
// multiply_diagonal() straight from row t+1 of V (K² work where the dense
// product is K³, same bits); Vm itself is never stored.
class RebuiltInnovation final : public StateInnovation {
public:
    RebuiltInnovation(const ModelDims& dims, ConstDoubles B, ConstDoubles V, InversionReports& inversions)
        : K_(static_cast<std::size_t>(dims.K)),
          rowsV_(static_cast<std::size_t>(dims.T) + 1),
          V_(V),
          Binv_(working_storage(K_ * K_, "Binv")),
          VB_(working_storage(K_ * K_, "VB")),
          Q_(working_storage(K_ * K_, "Q")) {
        GeneralInverse inverse(dims.K);
        inversions.invert(inverse, B.data, Binv_.data(), MatrixSite{"B"});
    }

    const double* covariance(std::int32_t t) override {
        // Period t+1 (t 0-based) reads row t+2 (1-based) of the (T+1) × K
        // array V: v(k) = V[(t+1) + k·(T+1)].
        const std::size_t row = static_cast<std::size_t>(t) + 1;
        const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K_);
        multiply_diagonal(K_, K_, V_.data + row, static_cast<std::ptrdiff_t>(rowsV_),
                          transposed(col_major(Binv_.data(), ld)), col_major(VB_.data(), ld));
        multiply(K_, K_, K_, col_major(Binv_.data(), ld), col_major(VB_.data(), ld), col_major(Q_.data(), ld));
        return Q_.data();
    }

private:
    std::size_t K_;
    std::size_t rowsV_;
    ConstDoubles V_;
    std::vector<double> Binv_, VB_, Q_;
};

}  // namespace

void VEXLO(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
           Diagnostics& diagnostics) {
    const ModelDims dims = filter_dims(T, n, p);
    require_elements(in.B, dims, shapes::B);
    require_elements(in.V, dims, shapes::V);
    check_filter_arrays(dims, in.measurement, out);
    const MeasurementInputs& m = in.measurement;
    warn_first_non_finite(diagnostics, dims,
                          {{m.Y, shapes::Y},
                           {m.Z, shapes::Z},
                           {in.B, shapes::B},
                           {in.V, shapes::V},
                           {m.A, shapes::A},
                           {m.H, shapes::H},
                           {m.b0, shapes::b0},
                           {m.P0, shapes::P0}});

    InversionReports inversions(diagnostics);
    RebuiltInnovation innovation(dims, in.B, in.V, inversions);  // B is inverted first
    run_forward_filter(dims, in.measurement, innovation, out, inversions);
}

}  // namespace tvp
