#include "host/filter_io.hpp"

#include "numeric/inverse.hpp"
#include "numeric/sizes.hpp"

namespace tvp::host {

FilterCall read_filter_dims(const mxArray* T, const mxArray* n, const mxArray* p) {
    FilterCall c;
    c.T = read_dimension(T, "T", 1);
    c.n = read_dimension(n, "n", 1);
    c.p = read_dimension(p, "p", 0);
    c.K = static_cast<std::size_t>(coefficient_count(c.n, c.p));
    checked_count(c.K, c.K, static_cast<std::size_t>(c.T));  // the 3-D outputs must be representable
    return c;
}

MeasurementInputs read_measurement(const FilterCall& c, const mxArray* Y, const mxArray* Z, const mxArray* A,
                                   const mxArray* H, const mxArray* b0, const mxArray* P0) {
    const std::size_t T = static_cast<std::size_t>(c.T), n = static_cast<std::size_t>(c.n), K = c.K;
    MeasurementInputs in;
    in.Y = read_doubles(Y, "Y", checked_count(n, T), "n*T");
    in.Z = read_doubles(Z, "Z", checked_count(K, n, T), "K*n*T");
    in.A = read_doubles(A, "A", checked_count(n, n), "n*n");
    in.H = read_doubles(H, "H", checked_count(T + 1, n), "(T+1)*n");
    in.b0 = read_doubles(b0, "b0", K, "K");
    in.P0 = read_doubles(P0, "P0", checked_count(K, K), "K*K");
    return in;
}

FilterOutputSet::FilterOutputSet(const FilterCall& c) {
    const std::size_t T = static_cast<std::size_t>(c.T);
    arrays_[0] = Output::matrix(c.K, T);
    arrays_[1] = Output::array3(c.K, c.K, T);
    arrays_[2] = Output::array3(c.K, c.K, T);
    arrays_[3] = Output::matrix(T, 1);
}

FilterOutputs FilterOutputSet::views() const { return {arrays_[0].data(), arrays_[1].data(), arrays_[2].data()}; }

void queue_warnings(const FilterHealth& health, Warnings& warnings) {
    if (is_ill_conditioned(health.rcond_B)) warnings.ill_conditioned(health.rcond_B);
    if (is_ill_conditioned(health.rcond_A)) warnings.ill_conditioned(health.rcond_A);
    for (const double rcond : health.rcond_F)
        if (is_ill_conditioned(rcond)) warnings.ill_conditioned(rcond);
}

void FilterOutputSet::finish(const FilterHealth& health, Warnings& warnings, int nlhs, mxArray* plhs[]) {
    queue_warnings(health, warnings);
    const Doubles rcond = arrays_[3].data();
    for (std::size_t t = 0; t < health.rcond_F.size(); ++t) rcond[t] = health.rcond_F[t];
    deliver(nlhs, plhs, arrays_, 4);
}

}  // namespace tvp::host
