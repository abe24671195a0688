// quorvel(Btt, Ptt, Ptt1, T, n, p [, seed]) -> [Bdraw, Jflag, Jval, rcond]
//
// The deviates come from one normal stream per load of the plug-in
// (load_stream()), continued from call to call; a seed reseeds it before
// the call's first deviate.
#include "mex/gateway.hpp"
#include "numeric/normal_stream.hpp"
#include "quorvel/quorvel.hpp"

namespace {

using namespace tvp;

enum Input { IN_BTT, IN_PTT, IN_PTT1, IN_T, IN_N, IN_P, IN_SEED, IN_COUNT };
enum Output { OUT_BDRAW, OUT_JFLAG, OUT_JVAL, OUT_RCOND, OUT_COUNT };

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_SEED, IN_COUNT, nlhs, OUT_COUNT);
    const ModelDims dims = host::read_model_dims(prhs[IN_T], prhs[IN_N], prhs[IN_P]);

    // Inputs are read in place, in the order of their positions.
    QuorvelInputs in;
    in.Btt = host::read_array(prhs[IN_BTT], dims, shapes::Btt, warnings);
    in.Ptt = host::read_array(prhs[IN_PTT], dims, shapes::Ptt, warnings);
    in.Ptt1 = host::read_array(prhs[IN_PTT1], dims, shapes::Ptt1, warnings);
    const bool seeded = nrhs > IN_SEED;
    const std::uint64_t seed = seeded ? host::read_seed(prhs[IN_SEED], "seed") : 0;

    host::Output outputs[OUT_COUNT] = {host::Output::of(dims, shapes::Bdraw), host::Output::of(dims, shapes::Jflag),
                                       host::Output::of(dims, shapes::Jval), host::Output::of(dims, shapes::rcond)};
    const QuorvelOutputs out{outputs[OUT_BDRAW].data(), outputs[OUT_JFLAG].data(), outputs[OUT_JVAL].data(),
                             outputs[OUT_RCOND].data()};

    NormalStream& deviates = load_stream();
    if (seeded) deviates.reseed(seed);
    QUORVEL(in, dims.T, dims.n, dims.p, deviates, out, warnings);
    host::deliver(nlhs, plhs, outputs, OUT_COUNT);
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("quorvel", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
