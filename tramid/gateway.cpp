// tramid(Y, Z, Q, A, H, b0, P0, T, n, p) -> [Btt, Ptt, Ptt1, rcondF, loglik]
#include "mex/gateway.hpp"
#include "mex/measurement.hpp"
#include "tramid/tramid.hpp"

namespace {

using namespace tvp;

enum Input { IN_Y, IN_Z, IN_Q, IN_A, IN_H, IN_B0, IN_P0, IN_T, IN_N, IN_P, IN_COUNT };
enum Output { OUT_BTT, OUT_PTT, OUT_PTT1, OUT_RCONDF, OUT_LOGLIK, OUT_COUNT };

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_COUNT, IN_COUNT, nlhs, OUT_COUNT);
    const ModelDims dims = host::read_model_dims(prhs[IN_T], prhs[IN_N], prhs[IN_P]);

    // Inputs are read in place, in the order of their positions.
    TramidInputs in;
    in.measurement =
        host::read_measurement(prhs, {IN_Y, IN_Z, IN_A, IN_H, IN_B0, IN_P0}, dims, warnings, {{IN_Q, shapes::Q, in.Q}});

    // Only the outputs asked for are made: without Ptt and Ptt1 the filter
    // keeps one period's covariances, not T.
    host::Output outputs[OUT_COUNT] = {host::Output::wanted(nlhs, OUT_BTT, dims, shapes::Btt),
                                       host::Output::wanted(nlhs, OUT_PTT, dims, shapes::Ptt),
                                       host::Output::wanted(nlhs, OUT_PTT1, dims, shapes::Ptt1),
                                       host::Output::wanted(nlhs, OUT_RCONDF, dims, shapes::rcondF),
                                       host::Output::wanted(nlhs, OUT_LOGLIK, dims, shapes::loglik)};
    const FilterOutputs out{outputs[OUT_BTT].data(), outputs[OUT_PTT].data(), outputs[OUT_PTT1].data(),
                            outputs[OUT_RCONDF].data(), outputs[OUT_LOGLIK].data()};
    TRAMID(in, dims.T, dims.n, dims.p, out, warnings);
    host::deliver(nlhs, plhs, outputs, OUT_COUNT);
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("tramid", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
