// tvp_make_outputs(mode, K, T) -> [Btt, Ptt, Ptt1, seconds]: makes the three
// outputs of a filter (K × T, K × K × T, K × K × T), writes every element
// once as the routine would, and returns them, with the seconds spent
// inside the call. mode 'plugins' makes them as the plug-ins do
// (host::Output: uninitialised, huge pages advised); mode 'zeroed' as they
// did before (mxCreateNumericArray, zero-filled). What the host does after
// the call (Octave copies every returned array into its own) is in the
// time the caller measures, not in `seconds`. For make bench only.
#include <chrono>
#include <cstring>

#include "mex/gateway.hpp"

namespace {

using namespace tvp;

void write_once(mxArray* a) {
    double* data = mxGetPr(a);
    const std::size_t count = mxGetNumberOfElements(a);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<double>(i & 1023);
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const auto start = std::chrono::steady_clock::now();
    if (nrhs != 3 || !mxIsChar(prhs[0])) mexErrMsgIdAndTxt("tvp_make_outputs:usage", "tvp_make_outputs(mode, K, T)");
    char mode[16];
    mxGetString(prhs[0], mode, sizeof mode);
    const std::size_t K = static_cast<std::size_t>(mxGetScalar(prhs[1]));
    const std::size_t T = static_cast<std::size_t>(mxGetScalar(prhs[2]));
    mxArray* out[3];
    if (std::strcmp(mode, "zeroed") == 0) {
        const mwSize d2[2] = {static_cast<mwSize>(K), static_cast<mwSize>(T)};
        const mwSize d3[3] = {static_cast<mwSize>(K), static_cast<mwSize>(K), static_cast<mwSize>(T)};
        out[0] = mxCreateNumericArray(2, d2, mxDOUBLE_CLASS, mxREAL);
        out[1] = mxCreateNumericArray(3, d3, mxDOUBLE_CLASS, mxREAL);
        out[2] = mxCreateNumericArray(3, d3, mxDOUBLE_CLASS, mxREAL);
    } else {
        out[0] = host::Output::matrix(K, T, "Btt").release();
        out[1] = host::Output::array3(K, K, T, "Ptt").release();
        out[2] = host::Output::array3(K, K, T, "Ptt1").release();
    }
    for (mxArray* a : out) write_once(a);
    const int wanted = nlhs < 1 ? 1 : nlhs;
    for (int i = 0; i < 3; ++i) {
        if (i < wanted) {
            plhs[i] = out[i];
        } else {
            mxDestroyArray(out[i]);
        }
    }
    if (nlhs > 3)
        plhs[3] = mxCreateDoubleScalar(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    gateway(nlhs, plhs, nrhs, prhs);
}
