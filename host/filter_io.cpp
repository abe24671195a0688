/*
 * Connects host arrays to the filter: inputs are read as views one after another from Y to P0, and
 * results are written straight into arrays the host can take. FilterOutputSet creates its arrays
 * on construction, views() lends them to the routine, and finish() gives them away, so it must
 * come last.
 */
#include "host/filter_io.hpp"

#include "numeric/inverse.hpp"

namespace tvp::host {

MeasurementInputs read_measurement(const ModelDims& dims, const mxArray* Y, const mxArray* Z, const mxArray* A,
                                   const mxArray* H, const mxArray* b0, const mxArray* P0) {
    MeasurementInputs in;
    in.Y = read_array(Y, dims, shapes::Y);
    in.Z = read_array(Z, dims, shapes::Z);
    in.A = read_array(A, dims, shapes::A);
    in.H = read_array(H, dims, shapes::H);
    in.b0 = read_array(b0, dims, shapes::b0);
    in.P0 = read_array(P0, dims, shapes::P0);
    return in;
}

FilterOutputSet::FilterOutputSet(const ModelDims& dims) {
    arrays_[0] = Output::of(dims, shapes::Btt);
    arrays_[1] = Output::of(dims, shapes::Ptt);
    arrays_[2] = Output::of(dims, shapes::Ptt1);
    arrays_[3] = Output::of(dims, shapes::rcondF);
}
// The fourth array is not lent: rcondF and loglik stay empty views, and finish() fills the fourth
// from health.
FilterOutputs FilterOutputSet::views() const { return {arrays_[0].data(), arrays_[1].data(), arrays_[2].data()}; }

void queue_warnings(const FilterHealth& health, Warnings& warnings) {
    if (is_ill_conditioned(health.rcond_B)) warnings.ill_conditioned(health.rcond_B);
    if (is_ill_conditioned(health.rcond_A)) warnings.ill_conditioned(health.rcond_A);
    for (const double rcond : health.rcond_F)
        if (is_ill_conditioned(rcond)) warnings.ill_conditioned(rcond);
}

void FilterOutputSet::finish(const FilterHealth& health, Warnings& warnings, int nlhs, mxArray* plhs[]) {
    // Queued before deliver(), since queuing allocates and may throw while plhs is still
    // untouched.
    queue_warnings(health, warnings);
    const Doubles rcond = arrays_[3].data();
    for (std::size_t t = 0; t < health.rcond_F.size(); ++t) rcond[t] = health.rcond_F[t];
    deliver(nlhs, plhs, arrays_, 4);
}

}  // namespace tvp::host
