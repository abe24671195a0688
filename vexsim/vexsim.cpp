/*
 * Checks the inputs, inverts B once, then hands the smoother a covariance form prepared from Z, B,
 * its inverse and V, so no Q_t is formed here.
 */
#include "vexsim/vexsim.hpp"

#include <vector>

#include "numeric/finite_scan.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/working_storage.hpp"
#include "smoother/diagonal_covariance_form.hpp"

namespace tvp {

void VEXSIM(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
            const SmootherOutputs& out, Diagnostics& diagnostics) {
    const ModelDims dims = filter_dims(T, n, p);
    require_elements(in.measurement.Y, dims, shapes::Y);
    require_elements(in.measurement.Z, dims, shapes::Z);
    require_elements(in.B, dims, shapes::B);
    require_elements(in.V, dims, shapes::V);
    require_smoother_arguments(dims, in.measurement, out);
    // Reads V's values, so it must follow the element checks: with T = 3, V has 4·K elements. It
    // also precedes the warnings, so a call refused here adds none.
    require_variances(in.V, static_cast<std::size_t>(dims.T), static_cast<std::size_t>(dims.K), "V");
    const MeasurementInputs& m = in.measurement;
    warn_first_non_finite(diagnostics, dims, in, vexsim_scan);
    warn_if_not_semidefinite("P0", m.P0.data, static_cast<std::size_t>(dims.K), "the draw uses its jittered factor.",
                             diagnostics);

    InversionReports inversions(diagnostics);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    std::vector<double> Binv = working_storage(K * K, "Binv");
    {
        // The scope ends the inverter's lifetime before the smoother starts; Binv is declared
        // outside because the form needs it.
        GeneralInverse inverse(dims.K);
        inversions.invert(inverse, in.B.data, Binv.data(), MatrixSite{"B"});  // B is inverted first
    }
    DiagonalCovarianceForm form(dims);
    // Binv is passed as a pointer and a size, so keep it alive and unresized until the run below
    // returns.
    form.prepare(m.Z, in.B, ConstDoubles(Binv.data(), Binv.size()), in.V);
    run_simulation_smoother(dims, m, form, deviates, out, diagnostics, inversions);
}

}  // namespace tvp
