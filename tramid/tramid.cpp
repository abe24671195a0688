/*
 * Runs the forward filter with a state-innovation covariance that stays the same in every period.
 * Arguments are checked first, doubtful input is then reported as warnings, and the shared filter
 * does the rest.
 */
#include "tramid/tramid.hpp"

#include "numeric/finite_scan.hpp"
#include "numeric/jittered_cholesky.hpp"

namespace tvp {
namespace {

class FixedInnovation final : public StateInnovation {
public:
    explicit FixedInnovation(const double* Q) : Q_(Q) {}
    // The period is ignored: each one gets the same view of Q, so Q must outlive the run.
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
    const MeasurementInputs& m = in.measurement;
    // The element counts are checked above because the scan and the semidefinite tests read the
    // arrays.
    warn_first_non_finite(diagnostics, dims, in, tramid_scan);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    const char* goes_on = "the filter runs with it as given.";
    warn_if_not_semidefinite("Q", in.Q.data, K, goes_on, diagnostics);
    warn_if_not_semidefinite("P0", m.P0.data, K, goes_on, diagnostics);

    InversionReports inversions(diagnostics);
    FixedInnovation innovation(in.Q.data);
    run_forward_filter(dims, in.measurement, innovation, out, inversions);
}

}  // namespace tvp
