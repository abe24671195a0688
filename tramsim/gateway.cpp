// tramsim(Y, Z, Q, A, H, b0, P0, T, n, p [, seed])
//   -> [Bdraw, loglik, rcondF, jitterP0, jitterQ]
//
// The deviates come from one normal stream per load of the plug-in
// (load_stream()); a seed reseeds it before the call's first deviate.
#include "mex/gateway.hpp"
#include "mex/measurement.hpp"
#include "numeric/normal_stream.hpp"
#include "tramsim/tramsim.hpp"

namespace {

using namespace tvp;

enum Input { IN_Y, IN_Z, IN_Q, IN_A, IN_H, IN_B0, IN_P0, IN_T, IN_N, IN_P, IN_SEED, IN_COUNT };
enum Output { OUT_BDRAW, OUT_LOGLIK, OUT_RCONDF, OUT_JITTERP0, OUT_JITTERQ, OUT_COUNT };

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_SEED, IN_COUNT, nlhs, OUT_COUNT);
    const ModelDims dims = host::read_model_dims(prhs[IN_T], prhs[IN_N], prhs[IN_P]);

    // Inputs are read in place, in the order of their positions.
    TramidInputs in;
    in.measurement =
        host::read_measurement(prhs, {IN_Y, IN_Z, IN_A, IN_H, IN_B0, IN_P0}, dims, warnings, {{IN_Q, shapes::Q, in.Q}});
    const bool seeded = nrhs > IN_SEED;
    const std::uint64_t seed = seeded ? host::read_seed(prhs[IN_SEED], "seed") : 0;

    // Only the outputs asked for are made; the log densities, which take a
    // second mean recursion, are computed only then.
    host::Output outputs[OUT_COUNT] = {host::Output::wanted(nlhs, OUT_BDRAW, dims, shapes::Bdraw),
                                       host::Output::wanted(nlhs, OUT_LOGLIK, dims, shapes::loglik),
                                       host::Output::wanted(nlhs, OUT_RCONDF, dims, shapes::rcondF),
                                       host::Output::wanted(nlhs, OUT_JITTERP0, dims, shapes::jitterP0),
                                       host::Output::wanted(nlhs, OUT_JITTERQ, dims, shapes::jitterQ)};
    const TramsimOutputs out{{outputs[OUT_BDRAW].data(), outputs[OUT_LOGLIK].data(), outputs[OUT_RCONDF].data(),
                              outputs[OUT_JITTERP0].data()},
                             outputs[OUT_JITTERQ].data()};

    NormalStream& deviates = load_stream();
    if (seeded) deviates.reseed(seed);
    TRAMSIM(in, dims.T, dims.n, dims.p, deviates, out, warnings);
    host::deliver(nlhs, plhs, outputs, OUT_COUNT);
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("tramsim", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
