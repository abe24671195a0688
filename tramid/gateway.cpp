// tramid(Y, Z, Q, A, H, b0, P0, T, n, p) -> [Btt, Ptt, Ptt1, rcondF]
#include "host/filter_io.hpp"
#include "tramid/tramid.hpp"

namespace {

using namespace tvp;

enum Input { IN_Y, IN_Z, IN_Q, IN_A, IN_H, IN_B0, IN_P0, IN_T, IN_N, IN_P, IN_COUNT };
enum Output { OUT_BTT, OUT_PTT, OUT_PTT1, OUT_RCOND, OUT_COUNT };

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_COUNT, IN_COUNT, nlhs, OUT_COUNT);
    const ModelDims dims = host::read_model_dims(prhs[IN_T], prhs[IN_N], prhs[IN_P]);

    // Inputs are read in place.
    TramidInputs in;
    in.measurement = host::read_measurement(dims, prhs[IN_Y], prhs[IN_Z], prhs[IN_A], prhs[IN_H], prhs[IN_B0],
                                            prhs[IN_P0]);
    in.Q = host::read_array(prhs[IN_Q], dims, shapes::Q);

    host::FilterOutputSet outputs(dims);
    FilterHealth health;
    try {
        TRAMID(in, dims.T, dims.n, dims.p, outputs.views(), health);
    } catch (...) {
        host::queue_warnings(health, warnings);  // warnings met before the stop are still raised
        throw;
    }
    outputs.finish(health, warnings, nlhs, plhs);
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("tramid", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
