/*
 * Draws one coefficient path with a fixed Q. After the checks and warnings, the form factorises Q,
 * and the simulation smoother then draws the path from that prepared form and the caller's
 * deviates.
 */
#include "tramsim/tramsim.hpp"

#include "numeric/failure.hpp"
#include "numeric/finite_scan.hpp"
#include "smoother/fixed_covariance_form.hpp"

namespace tvp {

void TRAMSIM(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const TramsimOutputs& out, Diagnostics& diagnostics) {
    const ModelDims dims = filter_dims(T, n, p);
    // Y, Z and Q get their own checks here, before the scan reads them and form.prepare takes Z
    // and Q.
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
    FixedCovarianceForm form(dims);
    const JitterOutcome outcome = form.prepare(m.Z, in.Q.data);  // Q is factorised first
    // The jitter is stored and judged before the smoother starts, so both are done even if the
    // smoother throws.
    if (out.jitterQ.size != 0) out.jitterQ[0] = outcome.jitter;
    warn_if_large_jitter("Q", in.Q.data, static_cast<std::size_t>(dims.K), outcome.jitter, diagnostics);
    run_simulation_smoother(dims, m, form, deviates, out.draw, diagnostics, inversions);
}

}  // namespace tvp
