#include "tramid/tramid.hpp"

#include "numeric/finite_scan.hpp"

namespace tvp {
namespace {

class FixedInnovation final : public StateInnovation {
public:
    explicit FixedInnovation(const double* Q) : Q_(Q) {}
    const double* covariance(std::int32_t) override { return Q_; }

private:
    const double* Q_;
};

}  // namespace

void TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
            Diagnostics& diagnostics) {
    const ModelDims dims = filter_dims(T, n, p);
    require_elements(in.Q, dims, shapes::Q);
    check_filter_arrays(dims, in.measurement, out);
    warn_first_non_finite(diagnostics, dims, in, tramid_scan);

    InversionReports inversions(diagnostics);
    FixedInnovation innovation(in.Q.data);
    run_forward_filter(dims, in.measurement, innovation, out, inversions);
}

}  // namespace tvp
